/*
 * Drives the about card and the two kinds of update card with clicks, keys and resizes, and checks
 * their geometry, ways to close, texts, colours and keyboard focus. The update cards run through
 * exec(), which comes back once the card is closed. A case therefore first registers a step with
 * whenReady that waits for the visible card, records what it shows and closes it, then calls
 * exec() and compares the records afterwards. Rows from the _data slots vary the window size, the
 * closing action or the kind of card. Settings are cleared before each case, so a missing key is
 * the normal starting point.
 */
#include "overlay_probe.h"
#include "test_support.h"
#include "update_test_support.h"

#include "update/about_overlay_widget.h"
#include "update/app_update_checker.h"
#include "update/check_update_message_overlay.h"
#include "update/update_available_overlay.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>

using overlayprobe::visibleChild;
using overlayprobe::whenReady;

namespace {

// Shortcuts such as Escape reach only the active window, as on a desktop.
void showActive(QWidget *host)
{
    host->show();
    host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(host));
}

// Closes the update card the way `action` names: "outside" (a left click on the veil), "escape" or
// "x" (the card's × button); any other action clicks `button`.
void closeUpdateCard(QWidget *overlay, const QString &action, QPushButton *button)
{
    // The point (3, 3) lies on the veil because the card is centred: in the 900 px wide windows of
    // the callers a 440 px card starts at x = 230.
    if (action == QLatin1String("outside"))
        QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    else if (action == QLatin1String("escape"))
        overlayprobe::pressEscape(overlay);
    else if (action == QLatin1String("x"))
        overlay->findChild<QPushButton *>(QStringLiteral("aboutDialogCloseBtn"))->click();
    else
        button->click();
}

} // namespace

class TestUpdateOverlays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void aboutCardGeometry_data();
    void aboutCardGeometry();
    void aboutClosesOnlyByItsWays_data();
    void aboutClosesOnlyByItsWays();
    void aboutStartupSwitch();
    void aboutCheckButton();
    void aboutTexts();

    void updateCardFollowsWindow();
    void promptDismissals_data();
    void promptDismissals();
    void failedDownloadCloses_data();
    void failedDownloadCloses();
    void messageStyles();
    void focusStaysOnTheCard_data();
    void focusStaysOnTheCard();

private:
    // Must live as long as the test object: the environment holds only its path, and QTemporaryDir
    // deletes the directory when it is destroyed.
    QTemporaryDir cacheHome;
};

void TestUpdateOverlays::initTestCase()
{
    // Some cases start real downloads to 127.0.0.1; a proxy from the environment must not take them.
    updatetest::bypassProxies();
    // On Linux, Qt and other XDG users take the cache directory from this variable, so it is set
    // before the first case and cached files land in the temporary directory, not in the user's
    // own.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    // The title of the about card is expected to carry this version, see aboutTexts().
    QCoreApplication::setApplicationVersion(QStringLiteral("v1.0.0"));
}

void TestUpdateOverlays::init()
{
    // Runs before each data row as well as each plain case, so a switch stored by one row cannot
    // reach the next.
    overlayprobe::watchOverlays();
    sdtest::clearSettings();
}

void TestUpdateOverlays::aboutCardGeometry_data()
{
    // The width expected is the window width less 48, kept within 280 to 440, and x is half of
    // what remains. A 300 px window gives 252, raised to 280, with x = 10; a 400 px one gives 352
    // with x = 24; a 2000 px one gives 1952, cut to 440, with x = 780.
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");

    QTest::newRow("narrow window: lower bound") << QSize(300, 900) << 280 << 10;
    QTest::newRow("in between: 48 px less") << QSize(400, 900) << 352 << 24;
    QTest::newRow("wide window: upper bound") << QSize(2000, 900) << 440 << 780;
    // The width still follows the usual rule, 600 - 48 cut to 440; this row is about the height,
    // where centring a card in 60 px would put its top above the window.
    QTest::newRow("card taller than the window") << QSize(600, 60) << 440 << 80;
}

void TestUpdateOverlays::aboutCardGeometry()
{
    QFETCH(QSize, window);
    QFETCH(int, width);
    QFETCH(int, x);
    QWidget host;
    host.resize(window);
    showActive(&host);
    AboutOverlayWidget about(&host);
    about.showOverlay();
    auto *card = about.findChild<QWidget *>(QStringLiteral("aboutFloatingPanel"));
    QVERIFY(card);
    // The veil has to cover the whole host, otherwise a click beside the card could reach the
    // widgets below.
    QCOMPARE(about.geometry(), host.rect());
    QCOMPARE(card->width(), width);
    QCOMPARE(card->x(), x);
    // Centring gives a negative y once the card is higher than the window, so the top is held at 0
    // and it is the lower end that runs out of view.
    QCOMPARE(card->y(), qMax(0, (window.height() - card->height()) / 2));

    // Relayout follows a resize, hidden or not.
    about.hide();
    // The overlay is hidden while the host grows, so relayout() is called by hand. The 300 px row
    // becomes 400 px and its card goes from 280 to 352; the 2000 px row stays at 440.
    host.resize(window.width() + 100, window.height());
    about.relayout();
    QCOMPARE(card->width(), qBound(280, window.width() + 100 - 48, 440));
    // Laying out again must not bring a hidden card back on screen.
    QVERIFY(about.isHidden());
}

void TestUpdateOverlays::aboutClosesOnlyByItsWays_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("closes");

    QTest::newRow("left click outside") << "left outside" << true;
    QTest::newRow("right click outside") << "right outside" << false;
    QTest::newRow("left click on the card") << "left card" << false;
    QTest::newRow("click on the check box") << "check box" << false;
    QTest::newRow("× button") << "close" << true;
    QTest::newRow("Escape") << "escape" << true;
}

void TestUpdateOverlays::aboutClosesOnlyByItsWays()
{
    QFETCH(QString, action);
    QFETCH(bool, closes);
    QWidget host;
    host.resize(900, 700);
    showActive(&host);
    AboutOverlayWidget about(&host);
    about.showOverlay();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto *card = about.findChild<QWidget *>(QStringLiteral("aboutFloatingPanel"));

    // (5, 5) on the overlay is veil, since the card starts at x = 230 here, while (4, 4) is in the
    // card's own coordinates. Qt hands a mouse press that a widget ignores on to its parent, so
    // the card and check box rows show that such a click does not end up counting as one outside.
    if (action == QLatin1String("left outside"))
        QTest::mouseClick(&about, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    else if (action == QLatin1String("right outside"))
        QTest::mouseClick(&about, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    else if (action == QLatin1String("left card"))
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    else if (action == QLatin1String("check box"))
        QTest::mouseClick(about.findChild<QCheckBox *>(), Qt::LeftButton);
    else if (action == QLatin1String("close"))
        about.findChild<QPushButton *>(QStringLiteral("aboutDialogCloseBtn"))->click();
    else
        overlayprobe::pressEscape(&about);
    // Read straight after the action with no event loop in between, so closing has to take effect
    // within the click or key press itself.
    QCOMPARE(about.isVisible(), !closes);
}

void TestUpdateOverlays::aboutStartupSwitch()
{
    QWidget host;
    host.resize(900, 700);
    showActive(&host);
    AboutOverlayWidget about(&host);
    about.showOverlay();
    // The settings are empty here, so a ticked box shows that a missing key counts as switched on.
    auto *box = about.findChild<QCheckBox *>(QStringLiteral("aboutStartupUpdateCheck"));
    QVERIFY(box->isChecked());
    QVERIFY(!QSettings().contains(QStringLiteral("updates/checkOnStartup"))); // loading writes nothing

    // The single click takes the box from on to off and has to store that at once, without waiting
    // for the card to close.
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(QSettings().value(QStringLiteral("updates/checkOnStartup")), QVariant(false));

    // A value changed elsewhere shows on the next opening, again without a write.
    about.hide();
    QSettings().setValue(QStringLiteral("updates/checkOnStartup"), true);
    about.showOverlay();
    QVERIFY(box->isChecked());
    // The key is taken away while the card is open, so that the check below would notice if merely
    // measuring the height stored the box's state again.
    QSettings().remove(QStringLiteral("updates/checkOnStartup"));
    about.preferredPanelHeight();
    QVERIFY(!QSettings().contains(QStringLiteral("updates/checkOnStartup")));
}

void TestUpdateOverlays::aboutCheckButton()
{
    QWidget host;
    host.resize(900, 700);
    showActive(&host);
    AboutOverlayWidget about(&host);
    QSignalSpy requested(&about, &AboutOverlayWidget::checkUpdateRequested);
    about.showOverlay();
    auto *button = about.findChild<QPushButton *>(QStringLiteral("aboutCheckUpdateBtn"));
    // The focus starts on the check button, so the keyboard can start a check as soon as the card
    // opens.
    QCOMPARE(QApplication::focusWidget(), button);
    button->click();
    // The card only reports the wish through its signal. Nothing is connected to it here but the
    // spy, so no check runs, and the card has to stay open by itself.
    QCOMPARE(requested.count(), 1);
    QVERIFY(about.isVisible());
}

void TestUpdateOverlays::aboutTexts()
{
    QWidget host;
    AboutOverlayWidget about(&host);
    about.retranslateUi(); // before the first opening: no card, nothing to do
    QVERIFY(!about.findChild<QWidget *>(QStringLiteral("aboutFloatingPanel")));
    QVERIFY(about.isHidden());

    // The first opening is what builds the card; before it findChild() found no panel. The texts
    // must therefore be right without another retranslateUi().
    about.showOverlay();
    QCOMPARE(overlayprobe::labelText(&about, "aboutDialogTitle"), QStringLiteral("关于 SINTERDESK v1.0.0"));
    QCOMPARE(about.findChild<QCheckBox *>()->text(), QStringLiteral("启动时检查更新"));
    QCOMPARE(about.findChild<QPushButton *>(QStringLiteral("aboutCheckUpdateBtn"))->text(),
             QStringLiteral("检查更新"));
    QVERIFY(!overlayprobe::labelText(&about, "aboutBodyLabel").isEmpty());
}

void TestUpdateOverlays::updateCardFollowsWindow()
{
    QWidget host;
    host.resize(900, 700);
    showActive(&host);
    AboutOverlayWidget about(&host);

    QObject row;
    QList<QRect> cards;
    int aboutHeight = 0;
    // Registered before exec(), because exec() does not return while the card is open; the click
    // at the end of this step is what lets it return.
    whenReady(
        &row, [&] { return visibleChild<UpdateAvailableOverlayWidget>(&host) != nullptr; },
        [&] {
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(&host);
            auto *card = overlay->findChild<QWidget *>(QStringLiteral("aboutFloatingPanel"));
            // The about card is never opened in this case and serves only as a measure: the update
            // card may not be lower than it.
            aboutHeight = about.preferredPanelHeight();
            cards << card->geometry();
            // The geometry is read as soon as resize() returns, so the card has to be laid out
            // during the host's resize and not at some later event.
            host.resize(320, 900);
            cards << card->geometry();
            host.resize(1600, 1000);
            cards << card->geometry();
            overlayprobe::button(overlay, "updateDismissBtn", QStringLiteral("关闭"))->click();
        });
    UpdateAvailableOverlayWidget overlay(&host);
    overlay.exec(QStringLiteral("v2.0.0"), QStringLiteral("v1.0.0"), false, nullptr, QString(), QString());

    QCOMPARE(cards.size(), 3);
    // Must list the same sizes in the same order as the resizes in the step above. At 900 px the
    // card is 440 wide at x = 230, at 320 px it is 280 at x = 20, and at 1600 px it is 440 at x =
    // 580.
    const QList<QSize> windows{{900, 700}, {320, 900}, {1600, 1000}};
    for (int i = 0; i < 3; ++i) {
        const QRect card = cards.at(i);
        QCOMPARE(card.width(), qBound(280, windows.at(i).width() - 48, 440));
        QCOMPARE(card.x(), (windows.at(i).width() - card.width()) / 2);
        QCOMPARE(card.y(), qMax(0, (windows.at(i).height() - card.height()) / 2));
    }
    QVERIFY(cards.at(0).height() >= aboutHeight);
    QVERIFY(overlay.isHidden());
}

void TestUpdateOverlays::promptDismissals_data()
{
    QTest::addColumn<QString>("action");

    QTest::newRow("outside click") << "outside";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("×") << "x";
    QTest::newRow("dismiss button") << "dismiss";
}

void TestUpdateOverlays::promptDismissals()
{
    QFETCH(QString, action);
    QWidget host;
    host.resize(900, 700);
    showActive(&host);
    QObject row;
    bool downloadPage = false;
    QString headline;
    QString hint;
    QString body;
    whenReady(
        &row, [&] { return visibleChild<UpdateAvailableOverlayWidget>(&host) != nullptr; },
        [&] {
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(&host);
            // The texts are copied before the card is closed, since the comparison comes only
            // after exec() has returned.
            headline = overlayprobe::labelText(overlay, "updateHeadline");
            hint = overlayprobe::labelText(overlay, "updateVersionHint");
            body = overlayprobe::labelText(overlay, "updateBodyText");
            closeUpdateCard(overlay, action,
                            overlayprobe::button(overlay, "updateDismissBtn", QStringLiteral("关闭")));
            // Read after closing. The overlay is a local of the test and still exists inside
            // exec(), so the pointer stays good. Page 1 would mean that dismissing the prompt had
            // moved it on to the download.
            downloadPage = overlay->findChild<QStackedWidget *>()->currentIndex() == 1;
        });
    AppUpdateChecker checker;
    UpdateAvailableOverlayWidget overlay(&host);
    // The current version is passed with a leading space, and the hint is expected to show exactly
    // one space after its colon. The URL names the local machine, so even a download started by
    // mistake would not leave it.
    overlay.exec(QStringLiteral("v1.0.1"), QStringLiteral(" v1.0.0"), true, &checker,
                 QStringLiteral("https://127.0.0.1:1/setup.exe"), QStringLiteral("setup.exe"));
    QCOMPARE(headline, QStringLiteral("可用更新：v1.0.1"));
    QCOMPARE(hint, QStringLiteral("当前版本： v1.0.0"));
    QCOMPARE(body, QStringLiteral("有可用的更新版本。\n是否更新？"));
    QVERIFY(!downloadPage);
    QVERIFY(overlay.isHidden());
}

void TestUpdateOverlays::failedDownloadCloses_data()
{
    QTest::addColumn<QString>("action");

    QTest::newRow("close button") << "close";
    QTest::newRow("×") << "x";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("outside click") << "outside";
}

void TestUpdateOverlays::failedDownloadCloses()
{
    QFETCH(QString, action);
    QWidget host;
    host.resize(900, 700);
    showActive(&host);
    QObject row;
    QString status;
    bool barHidden = false;
    whenReady(
        &row, [&] { return visibleChild<UpdateAvailableOverlayWidget>(&host) != nullptr; },
        [&] {
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(&host);
            // One button serves the whole download and its text tells the state: 下载并安装 before it,
            // 取消 while it runs and 关闭 once it has failed. Waiting for a text is therefore waiting
            // for a state.
            overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("下载并安装"))->click();
            // The second wait is nested, because the failure can only be seen after the click
            // above. It captures overlay by value, as that local is gone when the outer step
            // returns.
            whenReady(
                &row,
                [overlay] {
                    return overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("关闭"));
                },
                [&, overlay] {
                    status = overlayprobe::labelText(overlay, "updateDownloadStatus");
                    barHidden = overlay->findChild<QProgressBar *>()->isHidden();
                    closeUpdateCard(
                        overlay, action,
                        overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("关闭")));
                });
        });
    AppUpdateChecker checker;
    UpdateAvailableOverlayWidget overlay(&host);
    // A URL without a host fails at once, before anything goes on the network.
    overlay.exec(QStringLiteral("v1.0.1"), QStringLiteral("v1.0.0"), true, &checker,
                 QStringLiteral("https:///setup.exe"), QStringLiteral("setup.exe"));
    // The status line shows the reason of the failure itself, and the progress bar is put away
    // along with it.
    QCOMPARE(status, QStringLiteral("empty host"));
    QVERIFY(barHidden);
    QVERIFY(overlay.isHidden());
    // The transfer runs on the global pool, so waiting here keeps its work from reaching into the
    // next case.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
}

void TestUpdateOverlays::messageStyles()
{
    QWidget host;
    host.resize(900, 700);
    showActive(&host);
    QObject row;
    QList<QColor> colours;
    QList<QString> texts;
    // One call registers the step for one card, so it is repeated before each exec(). Results are
    // appended, which makes their order that of the cards: warning first, normal second.
    auto readAndClose = [&] {
        whenReady(
            &row, [&] { return visibleChild<CheckUpdateMessageOverlayWidget>(&host) != nullptr; },
            [&] {
                auto *overlay = visibleChild<CheckUpdateMessageOverlayWidget>(&host);
                auto *card = overlay->findChild<QWidget *>(QStringLiteral("aboutFloatingPanel"));
                QLabel *body = nullptr;
                // The body label is found by the start of its object name; the title label is
                // named differently and is read on its own below.
                for (QLabel *l : card->findChildren<QLabel *>())
                    if (l->objectName().startsWith(QLatin1String("checkUpdateMessage")))
                        body = l;
                // Colours from a style sheet reach the palette only when the widget is polished,
                // so without this the default text colour could be read.
                body->ensurePolished();
                colours << body->palette().color(QPalette::WindowText);
                texts << body->text() + QLatin1Char('|') +
                             overlayprobe::labelText(overlay, "aboutDialogTitle");
                overlayprobe::pressEscape(overlay);
            });
    };
    readAndClose();
    {
        // The block destroys the first card before the second wait is registered, so that wait
        // cannot pick up the old one.
        CheckUpdateMessageOverlayWidget warning(&host);
        warning.exec(QStringLiteral("检查更新"), QStringLiteral("坏"), true);
    }
    readAndClose();
    {
        CheckUpdateMessageOverlayWidget normal(&host);
        normal.exec(QStringLiteral("检查更新"), QStringLiteral("好"), false);
    }
    QCOMPARE(texts, (QList<QString>{QStringLiteral("坏|检查更新"), QStringLiteral("好|检查更新")}));
    QCOMPARE(colours, (QList<QColor>{QColor(QStringLiteral("#9b2c2c")), QColor(QStringLiteral("#4a5568"))}));
}

void TestUpdateOverlays::focusStaysOnTheCard_data()
{
    QTest::addColumn<QString>("card");

    QTest::newRow("update prompt") << "prompt";
    QTest::newRow("running download") << "download";
    QTest::newRow("message") << "message";
}

void TestUpdateOverlays::focusStaysOnTheCard()
{
    QFETCH(QString, card);
    QWidget host;
    host.resize(900, 700);
    showActive(&host);
    // The about card stays open under the update cards, its check button live.
    AboutOverlayWidget about(&host);
    // Counts presses of the about card's check button. Any count above 0 means a key got through
    // to the card below.
    QSignalSpy requested(&about, &AboutOverlayWidget::checkUpdateRequested);
    about.showOverlay();
    // Accepts the download's connection and never answers, so the download keeps running.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which the download URL below reads back with
    // serverPort().
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));

    QObject row;
    QWidget *overlay = nullptr;
    QSet<QWidget *> visited;
    // Holds each stop outside the card, and a null pointer when a key left no widget with the
    // focus.
    QList<QWidget *> strays;
    // Besides answering, this sets overlay, which the step below relies on. For the download row a
    // visible card is not enough: the button must read 取消, so the keys are tried while the
    // transfer runs.
    const auto ready = [&] {
        overlay = card == QLatin1String("message")
                      ? static_cast<QWidget *>(visibleChild<CheckUpdateMessageOverlayWidget>(&host))
                      : static_cast<QWidget *>(visibleChild<UpdateAvailableOverlayWidget>(&host));
        if (overlay && card == QLatin1String("download"))
            return overlayprobe::button(overlay, "updateDownloadBtn", QStringLiteral("取消")) != nullptr;
        return overlay != nullptr;
    };
    whenReady(&row, ready, [&] {
        // Tab and Backtab round the card and past it, with Space at every stop.
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                QWidget *now = QApplication::focusWidget();
                visited.insert(now);
                if (!now || !overlay->isAncestorOf(now)) {
                    strays << now;
                    // Space goes only to a widget outside the card. If that were the about card's
                    // check button, the press would show up in requested as well as in strays.
                    if (now)
                        QTest::keyClick(now, Qt::Key_Space);
                }
            }
        }
        // Closes the card and so ends exec(). In the download row the transfer is still running at
        // this point, so Escape has to work in that state too.
        overlayprobe::pressEscape(overlay);
    });
    // Should the keys have left the card unable to close, it is closed by force and the row fails,
    // rather than the suite waiting on it for good.
    bool stuck = false;
    // With row as context, the timer dies with it: a case that ends in time never runs this, and
    // it cannot fire into a later case.
    QTimer::singleShot(10000, &row, [&] {
        stuck = true;
        if (auto *message = visibleChild<CheckUpdateMessageOverlayWidget>(&host))
            message->findChild<QPushButton *>(QStringLiteral("aboutDialogCloseBtn"))->click();
        if (auto *offer = visibleChild<UpdateAvailableOverlayWidget>(&host)) {
            offer->findChild<QPushButton *>(QStringLiteral("aboutDialogCloseBtn"))->click();
            offer->finishInstallerDownloadUi(QString(), QStringLiteral("已取消下载"));
        }
    });
    if (card == QLatin1String("message")) {
        CheckUpdateMessageOverlayWidget message(&host);
        message.exec(QStringLiteral("检查更新"), QStringLiteral("好"), false);
    } else {
        // This wait is registered after the one above yet comes true first: it needs the button to
        // read 下载并安装, and its click turns the text into the 取消 that the other one waits for.
        if (card == QLatin1String("download"))
            whenReady(
                &row,
                [&] {
                    auto *offer = visibleChild<UpdateAvailableOverlayWidget>(&host);
                    return offer &&
                           overlayprobe::button(offer, "updateDownloadBtn", QStringLiteral("下载并安装"));
                },
                [&] {
                    overlayprobe::button(visibleChild<UpdateAvailableOverlayWidget>(&host),
                                         "updateDownloadBtn", QStringLiteral("下载并安装"))
                        ->click();
                });
        // The checker is declared before the card, so the card is destroyed first and never
        // outlives the checker it was given.
        AppUpdateChecker checker;
        UpdateAvailableOverlayWidget offer(&host);
        offer.exec(QStringLiteral("v1.0.1"), QStringLiteral("v1.0.0"), true, &checker,
                   QStringLiteral("https://127.0.0.1:%1/setup.exe").arg(silent.serverPort()),
                   QStringLiteral("setup.exe"));
        // The server never answers, so the pool can only be idle within 5 s if closing the card
        // also ended the transfer.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    }
    QVERIFY(!stuck);
    // Once the card is gone the focus is free again: on a widget still shown, and Tab moves it on.
    QWidget *after = QApplication::focusWidget();
    QVERIFY(after && after->isVisible());
    QTest::keyClick(after, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
    // value(0) is null for an empty list as well as for a stop without focus; both read as "none",
    // while a real stray is reported by its object name.
    QVERIFY2(strays.isEmpty(),
             qPrintable(strays.value(0) ? strays.value(0)->objectName() : QStringLiteral("none")));
    QCOMPARE(requested.count(), 0);
    // The download row is left out, so it passes even if the focus stays on a single widget
    // throughout.
    if (card != QLatin1String("download"))
        QVERIFY(visited.size() >= 2); // the keys did move the focus
}

SD_TEST_MAIN_WIDGETS(TestUpdateOverlays)
#include "tst_update_overlays.moc"
