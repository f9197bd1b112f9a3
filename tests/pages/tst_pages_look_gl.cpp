/*
 * Drives a real AppWindow through its tabs, overlays, two languages and two sizes, and collects
 * the labels and buttons whose text needs more room than the widget got. The one test slot first
 * looks at the empty pages, then adds devices, materials, slice profiles and a sliced model, and
 * runs shoot for each language and size. shoot opens one view after another, stores a picture
 * through keep and measures through check, which appends to two lists kept over the whole run.
 * Only texts of the three parameter pages and catalog faults fail the test, and only at the end,
 * so one run reports all of them; the rest is logged.
 */
#include "shell/app_window.h"

#include "pages/device_page.h"
#include "pages/material_page.h"
#include "pages/slice_page_widget.h"
#include "scene/app_controller.h"
#include "update/about_overlay_widget.h"
#include "update/check_update_message_overlay.h"
#include "update/update_available_overlay.h"

#include "../scene/scene_fixtures.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Pending events are processed even when no directory is set, because callers measure right after
// this call and need the layout settled. The picture is of the whole top-level window, whichever
// widget is passed. The directory has to exist already, since saving an image does not create it.
void keep(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    QCoreApplication::processEvents();
    if (!dir.isEmpty())
        w->window()->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Visible labels and buttons under root whose text needs more room than they were given.
QStringList clippedTexts(QWidget *root)
{
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // A widget on a tab or stack page that is not showing may still have the size of an
        // earlier layout, or none at all, so measuring it would report texts that no user sees
        // cut.
        if (!w->isVisibleTo(root->window()) || !w->isVisible())
            continue;
        QString text;
        bool tooSmall = false;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // A label with a picture has no text to cut. The ReturnByValue overload gives a null
            // pixmap when there is none, so the test needs no pointer check.
            if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull())
                continue;
            text = label->text();
            const QSize hint = label->sizeHint();
            // A wrapped label may break its lines at any width, so its preferred width says
            // nothing; what counts is the height its text takes at the width it has. Other labels
            // must fit in both directions. One pixel is forgiven for rounding: a hint of 101 in a
            // width of 100 passes, 102 is reported.
            if (label->wordWrap())
                tooSmall = label->heightForWidth(label->width()) > label->height() + 1;
            else
                tooSmall = hint.width() > label->width() + 1 || hint.height() > label->height() + 1;
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // Buttons that show only an icon are left out. The cast to QAbstractButton also takes
            // in check boxes and radio buttons, not just push buttons.
            if (button->text().isEmpty())
                continue;
            text = button->text();
            const QSize hint = button->sizeHint();
            tooSmall = hint.width() > button->width() + 1 || hint.height() > button->height() + 1;
        } else {
            continue;
        }
        if (tooSmall) {
            // The report gives the size the widget has and the size it needs, for example "Save
            // [okBtn] 60x24 needs 75x24". For a wrapped label the needed width is its own width,
            // paired with the height at that width, so that the line shows the same measure that
            // failed above.
            out << QStringLiteral("%1 [%2] %3x%4 needs %5x%6")
                       .arg(text, w->objectName())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(qobject_cast<QLabel *>(w) && qobject_cast<QLabel *>(w)->wordWrap()
                                ? w->width()
                                : w->sizeHint().width())
                       .arg(qobject_cast<QLabel *>(w) && qobject_cast<QLabel *>(w)->wordWrap()
                                ? qobject_cast<QLabel *>(w)->heightForWidth(w->width())
                                : w->sizeHint().height());
        }
    }
    return out;
}

// The faces a label's font stack falls to on this machine, for Latin letters and for Chinese: the
// room a text needs depends on them, so a failure must say which were used.
QString renderedFaces(const QLabel *label)
{
    // QFont::family would give the name asked for, which need not be installed. QFontInfo tells
    // the family that was matched, and QRawFont with a writing system picks a face that can draw
    // Chinese, which may differ from the Latin one.
    const QFont font = label->font();
    return QStringLiteral("Latin face \"%1\", Chinese face \"%2\"")
        .arg(QFontInfo(font).family(),
             QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese).familyName());
}

// Several widgets of a page may share an object name, so the visible one wins. Without a visible
// one the first match is returned all the same, hidden or not, and null only when the name does
// not occur; a caller that needs a visible button has to test for it.
QPushButton *button(QWidget *page, const char *name)
{
    for (QPushButton *b : page->findChildren<QPushButton *>(QString::fromLatin1(name))) {
        if (b->isVisible())
            return b;
    }
    return page->findChild<QPushButton *>(QString::fromLatin1(name));
}

// In contrast to button there is no fallback to a hidden match: null means that no name page is
// showing, so the QVERIFY on the result also proves that the overlay got that far.
QLineEdit *nameEdit(QWidget *page)
{
    for (QLineEdit *e : page->findChildren<QLineEdit *>(QStringLiteral("addDeviceNamePageEdit"))) {
        if (e->isVisible())
            return e;
    }
    return nullptr;
}

// Returns tile k in child order, not only the first. QList::value gives null for an index past the
// end instead of asserting.
QFrame *firstThumb(QWidget *page, int k)
{
    QList<QFrame *> thumbs = page->findChildren<QFrame *>(QStringLiteral("addDeviceVantoThumb"));
    return thumbs.value(k);
}

} // namespace

// Holds the problems found so far as members, so that helpers called many times in one run add to
// the same lists and the slot can report them together at the end.
class PagesLookTest : public QObject
{
    Q_OBJECT

private:
    // Cut texts on the three parameter pages and their overlays; the rest of the window is only listed.
    QStringList pageProblems;
    // Printed as information at the end and never a reason to fail.
    QStringList otherProblems;

    // Sorts cut texts by where they sit: what lies inside a parameter page, its overlays included,
    // goes to pageProblems, and what lies elsewhere in the window goes to otherProblems. The text
    // in where names the view, such as "zh-2200x1180 tab slice", and becomes the start of each
    // entry.
    void check(AppWindow *w, const QString &where)
    {
        for (QWidget *page : {static_cast<QWidget *>(w->devicePage), static_cast<QWidget *>(w->materialPage),
                              static_cast<QWidget *>(w->slicePage)}) {
            if (page->isVisible()) {
                for (const QString &s : clippedTexts(page))
                    pageProblems << where + QStringLiteral(": ") + s;
            }
        }
        // The window contains the pages, so this search finds their texts a second time. Comparing
        // the complete entry, place and sizes included, keeps out what the first loop has already
        // taken.
        for (const QString &s : clippedTexts(w)) {
            if (!pageProblems.contains(where + QStringLiteral(": ") + s))
                otherProblems << where + QStringLiteral(": ") + s;
        }
    }

    // Scrolled to its end, a catalog shows the whole of its last caption, and a scroll bar tells that
    // there was more to see.
    void checkCatalogEnd(AppWindow *w, QWidget *page, const QString &where)
    {
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("addDeviceTopScroll"));
        // A failing QVERIFY marks the test as failed but returns only from this helper; the caller
        // goes on with its next step.
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // replace works in place, so it needs a copy of the constant argument. Spaces become
        // hyphens for the file name: "zh-2200x1180 device catalog end" is stored as
        // "zh-2200x1180-device-catalog-end.png".
        QString name = where;
        keep(w, name.replace(QLatin1Char(' '), QLatin1Char('-')));
        const QRect view = scroll->viewport()->rect();
        QLabel *last = nullptr;
        // The last caption is the lowest one in viewport coordinates. With >= the later child wins
        // among captions of one row, which all have the same y. These coordinates already include
        // the scroll position, so the rectangle below can be compared with the view directly.
        for (QLabel *caption : scroll->findChildren<QLabel *>(QStringLiteral("addDeviceVantoCaption"))) {
            if (caption->isVisible() && (!last || caption->mapTo(scroll->viewport(), QPoint()).y() >=
                                                      last->mapTo(scroll->viewport(), QPoint()).y()))
                last = caption;
        }
        if (last) {
            const QRect at(last->mapTo(scroll->viewport(), QPoint()), last->size());
            // contains asks for the whole rectangle: in a view 600 high, a caption 20 high at y
            // 590 would end at 610 and is reported, although its upper half can be seen.
            if (!view.contains(at))
                pageProblems << QStringLiteral(
                                    "%1: %2 [addDeviceVantoCaption] at %3,%4 %5x%6 outside the %7x%8 view")
                                    .arg(where, last->text())
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(at.width())
                                    .arg(at.height())
                                    .arg(view.width())
                                    .arg(view.height());
        }
        // A maximum above 0 means that the content is taller than the view. A catalog that fits
        // has a maximum of 0 and needs no bar.
        if (bar->maximum() > 0 && !bar->isVisible())
            pageProblems << QStringLiteral("%1: more to scroll to, and no scroll bar says so").arg(where);
        // Without a horizontal bar nothing can be scrolled into view sideways: the vertical bar may
        // take the content's blank right margin, never a part of a tile.
        if (!scroll->horizontalScrollBar()->isVisible()) {
            for (QFrame *tile : scroll->findChildren<QFrame *>(QStringLiteral("addDeviceVantoThumb"))) {
                if (!tile->isVisible())
                    continue;
                // Both edges are tested: in a view 800 wide, a tile 120 wide at x 700 reaches 820
                // and is reported, while one at x 680 ends exactly at 800 and passes.
                const int left = tile->mapTo(scroll->viewport(), QPoint()).x();
                if (left < 0 || left + tile->width() > view.width())
                    pageProblems << QStringLiteral("%1: a tile at x %2 to %3 outside the %4 px wide view")
                                        .arg(where)
                                        .arg(left)
                                        .arg(left + tile->width())
                                        .arg(view.width());
            }
        }
        // The catalog goes back to its top, since shoot next opens the name page from the first
        // tile.
        bar->setValue(0);
    }

    // Walks through all views once for the present language and size. Each overlay is closed
    // before the next step, because one left open would cover the following pictures and be
    // measured with them. The tag starts the names of the pictures and the entries of the report.
    void shoot(AppWindow *w, const QString &tag)
    {
        QTabWidget *tabs = w->tabWidget;
        // Indexed by tab position, so the entries must follow the order of the tabs and there must
        // be one for each: a tab added to the window needs a name here, as the loop runs to
        // tabs->count().
        const char *names[] = {"3d", "preview", "device", "slice", "material"};
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            QTest::qWait(30);
            keep(w, tag + QStringLiteral("-tab-") + QString::fromLatin1(names[i]));
            check(w, tag + QStringLiteral(" tab ") + QString::fromLatin1(names[i]));
        }
        // Device overlay: catalog, then the name page of the first template.
        tabs->setCurrentWidget(w->devicePage);
        button(w->devicePage, "panelPrimaryBtn")->click();
        QTest::qWait(60);
        keep(w, tag + QStringLiteral("-device-catalog"));
        check(w, tag + QStringLiteral(" device catalog"));
        checkCatalogEnd(w, w->devicePage, tag + QStringLiteral(" device catalog end"));
        // Device tiles are sent a press alone and material tiles further down a release alone;
        // each catalog is expected to open its name page on that single event.
        QTest::mousePress(firstThumb(w->devicePage, 0), Qt::LeftButton);
        QTest::qWait(30);
        keep(w, tag + QStringLiteral("-device-name"));
        check(w, tag + QStringLiteral(" device name"));
        button(w->devicePage, "addDeviceNamePageCancelBtn")->click();
        button(w->devicePage, "addDeviceDialogCloseBtn")->click();
        // Material overlay.
        tabs->setCurrentWidget(w->materialPage);
        button(w->materialPage, "panelPrimaryBtn")->click();
        QTest::qWait(60);
        keep(w, tag + QStringLiteral("-material-catalog"));
        check(w, tag + QStringLiteral(" material catalog"));
        checkCatalogEnd(w, w->materialPage, tag + QStringLiteral(" material catalog end"));
        QTest::mouseRelease(firstThumb(w->materialPage, 0), Qt::LeftButton);
        QTest::qWait(30);
        keep(w, tag + QStringLiteral("-material-name"));
        check(w, tag + QStringLiteral(" material name"));
        button(w->materialPage, "addDeviceNamePageCancelBtn")->click();
        // The button helper also returns a hidden button, hence the test for visibility: after the
        // cancel above, the material overlay may be gone already, and then there is nothing to
        // close.
        if (auto *close = button(w->materialPage, "addDeviceDialogCloseBtn"); close && close->isVisible())
            close->click();
        // Slice overlay.
        tabs->setCurrentWidget(w->slicePage);
        // Slices have no catalog: the button leads straight to the name page, so no tile is chosen
        // here.
        button(w->slicePage, "panelPrimaryBtn")->click();
        QTest::qWait(30);
        keep(w, tag + QStringLiteral("-slice-add"));
        check(w, tag + QStringLiteral(" slice add"));
        button(w->slicePage, "addDeviceNamePageCancelBtn")->click();
        // About overlay from the help menu.
        tabs->setCurrentIndex(0);
        w->aboutAction->trigger();
        QTest::qWait(60);
        keep(w, tag + QStringLiteral("-about"));
        check(w, tag + QStringLiteral(" about"));
        // Escape goes to the widget with the focus, or to the window when none has it. Should the
        // overlay still be visible after that, it is hidden directly, so that the update overlays
        // are not shown on top of it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
        if (w->aboutOverlay && w->aboutOverlay->isVisible())
            w->aboutOverlay->hide();
        // Update overlays: modal with loops of their own.
        {
            CheckUpdateMessageOverlayWidget message(w);
            // exec does not return until its dialog is closed, so the timer has to be started
            // before it. It fires inside that inner loop, takes the picture and then clicks the
            // button that ends the loop; the captured references are still valid at that time.
            QTimer::singleShot(80, [&] {
                keep(w, tag + QStringLiteral("-update-message"));
                check(w, tag + QStringLiteral(" update message"));
                message.findChild<QPushButton *>(QStringLiteral("aboutDialogCloseBtn"))->click();
            });
            // The longest form of the message is used: the inner text gets its reason first and
            // then fills the outer one. The source strings must match the translated ones exactly,
            // as translate returns the Chinese source for a string it does not know, and the
            // English run would then measure the wrong text.
            message.exec(QCoreApplication::translate("AppUpdateChecker", "检查更新"),
                         QCoreApplication::translate("AppUpdateChecker", "无法获取版本信息。\n\n%1")
                             .arg(QCoreApplication::translate(
                                      "AppUpdateChecker", "网络错误：%1\n\n请检查网络连接、系统代理、防火墙/"
                                                          "安全软件，以及本机时间是否正确。")
                                      .arg(QStringLiteral("Connection refused"))),
                         true);
        }
        {
            UpdateAvailableOverlayWidget offer(w);
            QTimer::singleShot(80, [&] {
                keep(w, tag + QStringLiteral("-update-offer"));
                check(w, tag + QStringLiteral(" update offer"));
                offer.findChild<QPushButton *>(QStringLiteral("updateDismissBtn"))->click();
            });
            offer.exec(QStringLiteral("v1.2.0"), QStringLiteral("v1.0.0"), true, w->updateChecker,
                       QStringLiteral("https://127.0.0.1/x.exe"), QStringLiteral("x.exe"));
        }
    }

private slots:
    // A user's road through the pages, in both languages, at a large window and at the smallest one:
    // no text of a page or of its overlays may need more room than it got. With SD_SCREENSHOT_DIR set,
    // a picture of every tab and overlay goes there.
    void textsFitInBothLanguagesAndSizes()
    {
        // Stored entries have to be gone before the window is built, or the pass over the empty
        // pages would show old ones. The check for updates at startup is turned off so that no
        // notice of it covers the pages while they are measured.
        sdtest::clearSettings();
        {
            QSettings settings;
            settings.setValue(QStringLiteral("updates/checkOnStartup"), false);
        }
        scenefix::resetScene();
        auto w = std::make_unique<AppWindow>();
        w->resize(2200, 1180);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        // What a new user sees first: the pages without entries.
        for (const bool english : {false, true}) {
            (english ? w->englishAction : w->chineseAction)->trigger();
            // The minimum size is asked for anew in each language, because longer texts can raise
            // it.
            for (const QSize &size : {QSize(2200, 1180), w->minimumSize()}) {
                w->resize(size);
                QTest::qWait(40);
                for (QWidget *page :
                     {static_cast<QWidget *>(w->devicePage), static_cast<QWidget *>(w->slicePage),
                      static_cast<QWidget *>(w->materialPage)}) {
                    w->tabWidget->setCurrentWidget(page);
                    QTest::qWait(20);
                    // The tag carries the size the window really has, which can differ from the
                    // one asked for. A device tab at index 2 gives "zh-2200x1180-empty-tab-2".
                    const QString tag = QStringLiteral("%1-%2x%3-empty-tab-%4")
                                            .arg(english ? QStringLiteral("en") : QStringLiteral("zh"))
                                            .arg(w->width())
                                            .arg(w->height())
                                            .arg(w->tabWidget->currentIndex());
                    keep(w.get(), tag);
                    check(w.get(), tag);
                }
            }
        }
        w->chineseAction->trigger();
        w->resize(2200, 1180);

        // Two devices, the first one selected.
        w->tabWidget->setCurrentWidget(w->devicePage);
        // Two different tiles and one name in each script, so that cards with Chinese and with
        // Latin titles are both measured later.
        for (int k = 0; k < 2; ++k) {
            button(w->devicePage, "panelPrimaryBtn")->click();
            QTest::qWait(30);
            QTest::mousePress(firstThumb(w->devicePage, k), Qt::LeftButton);
            QLineEdit *edit = nameEdit(w->devicePage);
            QVERIFY(edit);
            edit->setText(k == 0 ? QStringLiteral("车间一号") : QStringLiteral("Lab printer B"));
            button(w->devicePage, "addDeviceNamePageOkBtn")->click();
        }
        QCOMPARE(w->devicePage->deviceDisplayNames().size(), 2);
        QVERIFY(w->devicePage->selectDevice(0));
        const auto *cardTitle = w->devicePage->findChild<QLabel *>(QStringLiteral("deviceOptionCardTitle"));
        QVERIFY(cardTitle);
        const QString faces = renderedFaces(cardTitle);
        qInfo().noquote() << "rendered with" << faces;
        // Each run names the Latin face it is meant for, so a run cannot pass with the other face: the
        // default one where the install script's faces are missing would only repeat the second run,
        // and a fontconfig file that hides nothing would repeat the first.
        const QString expectedLatin = qEnvironmentVariable("SD_EXPECT_LATIN_FACE");
        // Compared with the expected name as an exact string. With SD_EXPECT_LATIN_FACE unset the
        // comparison is left out and any face is accepted.
        const QString gotLatin = QFontInfo(cardTitle->font()).family();
        const QString hiding = qEnvironmentVariable("FONTCONFIG_FILE");
        QString why =
            QStringLiteral("this run is meant for the Latin face \"%1\" and got \"%2\": \"%1\" is not "
                           "installed (scripts/install-deps.sh installs the faces the look is made for)")
                .arg(expectedLatin, gotLatin);
        // The second possible cause is named only when a fontconfig file is in use, since without
        // one nothing could have been hidden.
        if (!hiding.isEmpty())
            why += QStringLiteral(", or the fontconfig file %1 did not hide \"%2\"").arg(hiding, gotLatin);
        if (!expectedLatin.isEmpty())
            QVERIFY2(gotLatin == expectedLatin, qPrintable(why));
        // Two materials.
        w->tabWidget->setCurrentWidget(w->materialPage);
        for (int k = 0; k < 2; ++k) {
            button(w->materialPage, "panelPrimaryBtn")->click();
            QTest::qWait(30);
            QTest::mouseRelease(firstThumb(w->materialPage, k), Qt::LeftButton);
            QLineEdit *edit = nameEdit(w->materialPage);
            QVERIFY(edit);
            edit->setText(k == 0 ? QStringLiteral("尼龙批次A") : QStringLiteral("PA12 batch 2"));
            button(w->materialPage, "addDeviceNamePageOkBtn")->click();
        }
        QCOMPARE(w->materialPage->materialDisplayNames().size(), 2);
        // Two slice profiles.
        w->tabWidget->setCurrentWidget(w->slicePage);
        for (int k = 0; k < 2; ++k) {
            button(w->slicePage, "panelPrimaryBtn")->click();
            QLineEdit *edit = nameEdit(w->slicePage);
            QVERIFY(edit);
            edit->setText(k == 0 ? QStringLiteral("0.1") : QStringLiteral("0.12"));
            button(w->slicePage, "addDeviceNamePageOkBtn")->click();
        }
        QCOMPARE(w->slicePage->profileDisplayNames().size(), 2);
        // A model, sliced.
        w->tabWidget->setCurrentIndex(0);
        // With a model and a slice result the 3D and preview tabs have content to show. The result
        // is asked for directly after the click, so slicing must be finished when click returns.
        QVERIFY(w->controller->importStl(QStringLiteral(SD_TEST_DATA_DIR "/workflow/plate_with_bosses.stl")));
        w->controller->selectModel(0);
        QTest::qWait(50);
        w->sliceButton->click();
        QVERIFY(w->hasStoredSliceResult());

        const QList<QSize> sizes = {QSize(2200, 1180), w->minimumSize()};
        // The window is in Chinese at this point, so only the second round has to switch the
        // language.
        for (const bool english : {false, true}) {
            if (english)
                w->englishAction->trigger();
            for (const QSize &size : sizes) {
                w->resize(size);
                QTest::qWait(80);
                const QString tag = QStringLiteral("%1-%2x%3")
                                        .arg(english ? QStringLiteral("en") : QStringLiteral("zh"))
                                        .arg(w->width())
                                        .arg(w->height());
                shoot(w.get(), tag);
            }
        }
        w->chineseAction->trigger();
        for (const QString &p : qAsConst(otherProblems))
            qInfo().noquote() << "outside the pages:" << p;
        // Joined into one failure, one problem a line. The fonts are named with it because the
        // same text may fit with one face and be cut with another.
        if (!pageProblems.isEmpty())
            QFAIL(qPrintable(QStringLiteral("rendered with %1:\n").arg(faces) +
                             pageProblems.join(QLatin1Char('\n'))));
    }
};

// The version and the cache directory are set before runTests creates the application, so that
// everything started there sees them. The directory is static and is thus removed only when the
// program ends, after the last use of the cache.
int main(int argc, char **argv)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("v1.0.0"));
    static QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    return sdtest::runTests(argc, argv, sdtest::AppKind::Widgets, [] { return new PagesLookTest; });
}
#include "tst_pages_look_gl.moc"
