/*
 * Runs the whole application window against a local HTTPS server that stands for the release
 * service, and checks how the window ties its update checker, about card and messages together.
 * The certificates and the server are set up once; each case then gets a new window and a route
 * that answers with the version already installed. The cases cover when the start-up check runs,
 * how a result is held back while slicing or saving is under way, what closing the window does to
 * a download, and the stacking of a message over the side panels. Cleanup removes the window
 * before it empties the server, so requests and pool work do not carry over into the next case.
 */
#include "https_test_server.h"
#include "overlay_probe.h"
#include "test_pki.h"
#include "update_test_support.h"

#include "../shell/window_fixture.h"

#include "update/about_overlay_widget.h"
#include "update/app_update_checker.h"
#include "update/check_update_message_overlay.h"
#include "update/https_transfer.h"
#include "update/update_available_overlay.h"

#include <QAction>
#include <QTabWidget>
#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimer>

using overlayprobe::visibleChild;
using overlayprobe::whenReady;
using updatetest::waitUntil;

namespace {

// init() sets the route for this path again before each case, because cleanup() clears all routes.
const QByteArray kReleasePath = "/api/v5/repos/TOLVEN/sinterdesk/releases/latest";

// The tag equals the local version v1.0.0, so a check finds nothing newer. The case that needs an
// offer builds its own answer with v1.0.1.
QByteArray upToDate()
{
    QJsonObject o;
    o.insert(QStringLiteral("tag_name"), QStringLiteral("v1.0.0"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TestUpdateWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wiringIsInPlace();
    void startupGate_data();
    void startupGate();
    void aboutCheckIsNeverSilent();
    void resultWaitsForSliceOrSave();
    void resultArrivingInASliceWaitsForItsEnd();
    void closingTheWindowEndsADownload();
    void messageStaysAboveThePanelsOnResize();

private:
    // The call goes by name through the meta-object system, so renaming the method still compiles
    // and shows up only as a failure here at run time.
    void startGate(AppWindow *w) { QVERIFY(QMetaObject::invokeMethod(w, "maybeCheckForUpdatesOnStartup")); }

    TestPki pki;
    HttpsTestServer server;
    // Declared last and so destroyed first, while the server it talks to still exists.
    std::unique_ptr<AppWindow> window;
};

void TestUpdateWiring::initTestCase()
{
    updatetest::bypassProxies();
    QString error;
    // The order matters: the server needs the certificate and key made here, and its port is known
    // only once it has started, so pointing the checker at it comes last.
    QVERIFY2(pki.create(&error), qPrintable(error));
    QVERIFY(server.start(pki.serverCert(), pki.serverKey()));
    httpstest::setCaFile(pki.caCert());
    httpstest::setReleaseServer(QStringLiteral("127.0.0.1"), server.serverPort());
}

void TestUpdateWiring::init()
{
    overlayprobe::watchOverlays();
    winfix::resetSettings();
    // The route is in place before the window exists, so even its earliest request gets an answer.
    server.route(kReleasePath, TestResponse::ok(upToDate()));
    window = winfix::makeWindow();
    window->resize(1200, 800);
    window->tabWidget->setCurrentIndex(2); // a page without the 3D view: no GL context offscreen
    window->show();
    // Left running, the timer would fire after 1800 ms in the middle of a slower case, adding a
    // request to the server's list and storing today's date.
    window->startupCheckTimer->stop(); // each case runs the gate itself
}

void TestUpdateWiring::cleanup()
{
    // The window goes first, then the connections are dropped so that a transfer still waiting on
    // the server can end, and the pool is waited for last. The request list is emptied because
    // cases count from zero.
    window.reset();
    server.dropConnections();
    server.clearRoutes();
    server.clearRequests();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
}

void TestUpdateWiring::wiringIsInPlace()
{
    // A window of its own, since init() has already stopped the timer of the shared one.
    auto fresh = winfix::makeWindow();
    QVERIFY(fresh->updateChecker);
    // As a child of the window the checker is deleted together with it.
    QCOMPARE(fresh->updateChecker->parent(), fresh.get());
    QCOMPARE(fresh->aboutOverlay->parentWidget(), fresh.get());
    QVERIFY(fresh->startupCheckTimer->isSingleShot());
    QCOMPARE(fresh->startupCheckTimer->interval(), 1800);
    QVERIFY(fresh->startupCheckTimer->isActive());

    QVERIFY(window->aboutOverlay->isHidden());
    window->aboutAction->trigger();
    QVERIFY(window->aboutOverlay->isVisible());
    // The open card has to follow the window by itself: 700 - 48 = 652 is cut to 440, which leaves
    // x = 130, and the veil again fills the window.
    window->resize(700, 600);
    auto *card = window->aboutOverlay->findChild<QWidget *>(QStringLiteral("aboutFloatingPanel"));
    QCOMPARE(card->width(), 440);
    QCOMPARE(card->x(), (700 - 440) / 2);
    QCOMPARE(window->aboutOverlay->geometry(), window->rect());
}

void TestUpdateWiring::startupGate_data()
{
    // For the day and ms columns, too, an invalid value means that the key is not stored.
    QTest::addColumn<QVariant>("day");
    QTest::addColumn<QVariant>("ms");
    QTest::addColumn<QVariant>("switchedOn"); // invalid: the switch was never stored
    QTest::addColumn<bool>("checks");

    const QDate today = QDate::currentDate();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 hour = 3600000;
    const QVariant none;
    const QVariant on(true);
    QTest::newRow("first start: no keys") << none << none << none << true;
    QTest::newRow("first start, switch on") << none << none << on << true;
    QTest::newRow("checked today") << QVariant(today.toString(Qt::ISODate)) << none << on << false;
    QTest::newRow("checked yesterday")
        << QVariant(today.addDays(-1).toString(Qt::ISODate)) << none << on << true;
    // A day ahead of today must not block the check, or a clock once set wrong would silence it
    // until that day came.
    QTest::newRow("day in the future")
        << QVariant(today.addDays(3).toString(Qt::ISODate)) << none << on << true;
    QTest::newRow("day not a date") << QVariant(QStringLiteral("soon")) << none << on << true;
    // With both keys present only the day counts: the ms key alone, 1 h old, would have held the
    // check back.
    QTest::newRow("day key wins over a recent ms key")
        << QVariant(today.addDays(-1).toString(Qt::ISODate)) << QVariant(now - hour) << on << true;
    // The ms key goes by time passed and not by date. At 01:00 a check 3 h ago was made yesterday,
    // yet this row expects none.
    QTest::newRow("ms 3 h ago") << none << QVariant(now - 3 * hour) << on << false;
    QTest::newRow("ms 30 h ago") << none << QVariant(now - 30 * hour) << on << true;
    QTest::newRow("ms 30 h ahead") << none << QVariant(now + 30 * hour) << on << true;
    QTest::newRow("switched off") << none << none << QVariant(false) << false;
}

void TestUpdateWiring::startupGate()
{
    QFETCH(QVariant, day);
    QFETCH(QVariant, ms);
    QFETCH(QVariant, switchedOn);
    QFETCH(bool, checks);
    {
        // The block ends the life of this QSettings object before the gate runs, so its values are
        // written out by then.
        QSettings settings;
        // The fixture stores the switch as off, so "never stored" has to be produced by removing
        // the key.
        if (switchedOn.isValid())
            settings.setValue(QStringLiteral("updates/checkOnStartup"), switchedOn);
        else
            settings.remove(QStringLiteral("updates/checkOnStartup"));
        if (day.isValid())
            settings.setValue(QStringLiteral("updates/last_startup_check_day"), day);
        if (ms.isValid())
            settings.setValue(QStringLiteral("updates/last_startup_check_ms"), ms);
    }

    startGate(window.get());
    // The gate starts the check within the call, so the checker is busy at once or not at all; no
    // waiting is needed to see that it declined.
    QCOMPARE(window->updateChecker->isBusy(), checks);
    QVERIFY(waitUntil([&] { return !window->updateChecker->isBusy(); }, 10000));
    QCOMPARE(server.requests().size(), checks ? 1 : 0);

    QSettings settings;
    // A check stores today's date and replaces an old, future or unreadable one. Without a check
    // the stored value stays as it was, and a missing key compares equal to the invalid variant of
    // the row.
    const QVariant storedDay = settings.value(QStringLiteral("updates/last_startup_check_day"));
    if (checks)
        QCOMPARE(storedDay.toString(), QDate::currentDate().toString(Qt::ISODate));
    else
        QCOMPARE(storedDay, day);                                                  // nothing written
    QCOMPARE(settings.value(QStringLiteral("updates/last_startup_check_ms")), ms); // never written
    // A silent check that finds nothing newer leaves no trace on screen.
    QVERIFY(!visibleChild<CheckUpdateMessageOverlayWidget>(window.get()));
}

void TestUpdateWiring::aboutCheckIsNeverSilent()
{
    // The start-up switch is off (the window fixture's default); the button still checks.
    QObject row;
    QString text;
    whenReady(
        &row, [this] { return visibleChild<CheckUpdateMessageOverlayWidget>(window.get()) != nullptr; },
        [&] {
            auto *overlay = visibleChild<CheckUpdateMessageOverlayWidget>(window.get());
            text = overlayprobe::labelText(overlay, "checkUpdateMessageBody");
            overlayprobe::button(overlay, "aboutCheckUpdateBtn", QStringLiteral("关闭"))->click();
        });
    window->aboutAction->trigger();
    window->aboutOverlay->findChild<QPushButton *>(QStringLiteral("aboutCheckUpdateBtn"))->click();
    // The step above runs inside this wait. Both conditions are needed, so that the case ends
    // neither before the message was read nor while the check is still in progress.
    QVERIFY(waitUntil([&] { return !text.isEmpty() && !window->updateChecker->isBusy(); }, 10000));
    QCOMPARE(text, QStringLiteral("当前已是最新版本。\n\n本地版本：v1.0.0"));
    QVERIFY(window->aboutOverlay->isVisible()); // the message lay over it
    // A check by hand does not count as the day's start-up check, so the next start may still run
    // its own.
    QVERIFY(!QSettings().contains(QStringLiteral("updates/last_startup_check_day")));
}

void TestUpdateWiring::resultWaitsForSliceOrSave()
{
    QObject row;
    bool shownDuringWork = false;
    bool shown = false;
    whenReady(
        &row, [this] { return visibleChild<CheckUpdateMessageOverlayWidget>(window.get()) != nullptr; },
        [&] {
            shownDuringWork = window->sliceOrSaveBusy;
            shown = true;
            auto *overlay = visibleChild<CheckUpdateMessageOverlayWidget>(window.get());
            overlayprobe::button(overlay, "aboutCheckUpdateBtn", QStringLiteral("关闭"))->click();
        });
    window->sliceOrSaveBusy = true; // as while a slice's progress passes process events
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onAboutCheckUpdateRequested"));
    // The request goes out although the window is busy; it is only the result that is held back.
    QVERIFY(waitUntil([&] { return !server.requests().isEmpty(); }, 10000));
    // Gives the answer time to arrive and be handled, so that the message is missing because it
    // was held and not because it was late.
    QTest::qWait(600);
    QVERIFY(!shown);
    // Only the flag changes and nothing is signalled, so the window has to notice by itself that
    // the work is over.
    window->sliceOrSaveBusy = false;
    QVERIFY(waitUntil([&] { return shown; }, 20000));
    QVERIFY(!shownDuringWork);
}

void TestUpdateWiring::resultArrivingInASliceWaitsForItsEnd()
{
    // Gives the slice a model to work on.
    QVERIFY(
        window->controller->importStl(QStringLiteral(SD_TEST_DATA_DIR "/workflow/plate_with_bosses.stl")));
    QObject row;
    bool offeredDuringSlice = false;
    bool offered = false;
    whenReady(
        &row, [this] { return visibleChild<UpdateAvailableOverlayWidget>(window.get()) != nullptr; },
        [&] {
            offeredDuringSlice = window->sliceOrSaveBusy;
            auto *overlay = visibleChild<UpdateAvailableOverlayWidget>(window.get());
            offered =
                overlayprobe::labelText(overlay, "updateHeadline") == QStringLiteral("可用更新：v1.0.1");
            overlayprobe::button(overlay, "updateDismissBtn", QStringLiteral("关闭"))->click();
        });
    // A silent check names the window (its own answer, nothing newer, may arrive before or during
    // the slice); then a newer release's answer is queued, so the slice's first progress pass is
    // what delivers it.
    window->updateChecker->checkForUpdates(window.get(), true);
    QVERIFY(waitUntil([&] { return !server.requests().isEmpty(); }, 10000));
    // The check's own answer is handled before the newer one is queued (events run while
    // waiting), so the slice's progress pass has only the newer one to hold. Waiting for the
    // whole pool instead would also wait for work of earlier tests.
    QVERIFY(waitUntil([&] { return !window->updateChecker->isBusy(); }, 30000));
    QJsonObject newer;
    newer.insert(QStringLiteral("tag_name"), QStringLiteral("v1.0.1"));
    // Queued, so the answer is delivered only when events are next processed, which is inside the
    // slice below. The arguments are the body, the status 200 and an empty error text.
    QVERIFY(QMetaObject::invokeMethod(window->updateChecker, "deliverFetchResult", Qt::QueuedConnection,
                                      Q_ARG(QByteArray, QJsonDocument(newer).toJson()), Q_ARG(int, 200),
                                      Q_ARG(QString, QString())));
    // A direct call returns when the slice has ended, hence the flag is already clear on the next
    // line. The offer must not have been shown yet; it follows once events run again.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onSliceClicked", Qt::DirectConnection));
    QVERIFY(!window->sliceOrSaveBusy);
    QVERIFY(!offered);
    QVERIFY(waitUntil([&] { return offered; }, 20000));
    QVERIFY(!offeredDuringSlice);
}

void TestUpdateWiring::closingTheWindowEndsADownload()
{
    // The server stops after the first of 4096 bytes, so the download can neither finish nor fail
    // by itself while the window closes.
    TestResponse stall = TestResponse::ok(QByteArray(4096, 'x'));
    stall.stallAfterBytes = 1;
    server.route("/files/setup.exe", stall);
    // Owned by the window and never run with exec(), so it goes away with the window during a
    // download.
    auto *offer = new UpdateAvailableOverlayWidget(window.get());
    window->updateChecker->startInstallerDownload(offer, server.url(QStringLiteral("/files/setup.exe")),
                                                  QStringLiteral("setup.exe"));
    QVERIFY(waitUntil([&] { return !server.requests().isEmpty(); }, 10000));
    QTest::qWait(200);

    QElapsedTimer sinceClose;
    sinceClose.start();
    window.reset(); // main deletes the window when its loop ends
    QVERIFY(QThreadPool::globalInstance()->waitForDone(2000));
    // The clock started before the window was destroyed, so time spent in its destructor counts
    // too, which the limit of waitForDone() alone would miss.
    QVERIFY(sinceClose.elapsed() < 2000);
    // A download cut short must not leave a file under the final name, where it could be taken for
    // a complete installer.
    QVERIFY(!QFile::exists(installerTargetPath(QStringLiteral("setup.exe"))));
}

void TestUpdateWiring::messageStaysAboveThePanelsOnResize()
{
    window->tabWidget->setCurrentIndex(0); // the side panels belong to the 3D tab
    QObject row;
    bool above = false;
    whenReady(
        &row, [this] { return visibleChild<CheckUpdateMessageOverlayWidget>(window.get()) != nullptr; },
        [&] {
            auto *overlay = visibleChild<CheckUpdateMessageOverlayWidget>(window.get());
            window->resize(1000, 700); // the window raises its side panels while it lays them out
            QTest::qWait(20);
            const QObjectList stack = window->children(); // the last child lies on top
            above = stack.indexOf(overlay) > stack.indexOf(window->rightPanel) &&
                    stack.indexOf(overlay) > stack.indexOf(window->leftPanel);
            overlayprobe::button(overlay, "aboutCheckUpdateBtn", QStringLiteral("关闭"))->click();
        });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "onAboutCheckUpdateRequested"));
    QVERIFY(waitUntil([&] { return !window->updateChecker->isBusy(); }, 10000));
    // Stays false if the step never ran, so this fails for a missing message as well as for one
    // below the panels.
    QVERIFY(above);
}

int main(int argc, char **argv)
{
    // Comes before runTests() so that the caches are redirected before any window exists; the test
    // object is passed as a factory and built only when runTests() calls it.
    winfix::isolateCaches();
    return sdtest::runTests(argc, argv, sdtest::AppKind::Widgets, [] { return new TestUpdateWiring; });
}

#include "tst_update_wiring.moc"
