/*
 * Renders the complete window with its OpenGL view and checks the pictures and the layout that
 * come out. The first case imports a model from a file, tests that the view is not just
 * background, and then walks through the other tabs; the second compares the texts after a
 * language switch with those in the translation file. Both show the window and wait for its
 * exposure first, since the view cannot draw before that. Pictures are kept on disk only when an
 * environment variable names a folder.
 */
#include "shell/app_window.h"

#include "scene/app_controller.h"
#include "scene/model_table.h"
#include "shell/ui_language.h"
#include "view3d/gl_viewport.h"

#include "../scene/stl_fixtures.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

// Share of the pixels of a region that differ clearly from the view's background colour.
double shareOffBackground(const QImage &image, const QRect &region)
{
    // Must match the colour the 3D view clears with; otherwise an empty view would count as drawn.
    const QColor background(237, 240, 247);
    int off = 0;
    int total = 0;
    // Samples every second pixel in both directions, about a quarter of the region.
    // QRect::bottom() and right() still belong to the rectangle, hence <=.
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            ++total;
            // The differences of the three channels are added up. A pixel 10 lower in each channel
            // gives 30 and still counts as background; 31 counts as drawn.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                30)
                ++off;
        }
    }
    // An empty region yields no samples and returns 0 instead of dividing by zero.
    return total ? double(off) / total : 0.0;
}

// Where the screenshots go: SD_SCREENSHOT_DIR when set, else nowhere.
void keepScreenshot(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    // QImage::save() does not create folders, so the named one has to exist already.
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(name));
}

} // namespace

// Models and settings are reset around each case.
class AppWindowGlTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { winfix::resetSettings(); }
    void cleanup() { scenefix::resetScene(); }

    void windowWithOneImportedModel()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bracket.stl"));
        QVERIFY(stlfix::writeFile(path, stlfix::binaryStl(stlfix::boxFacets(60, 40, 25))));
        auto w = winfix::makeWindow();
        w->resize(1260, 980);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->controller->importStl(path));
        QCOMPARE(w->modelList->count(), 1);
        QVERIFY(w->controller->modelName(0).contains(QStringLiteral("bracket")));
        // A QOpenGLWidget becomes valid only once its context has been created, which happens
        // after the window is shown, hence the repeated check.
        QTRY_VERIFY(w->viewport->isValid());

        const QImage before = w->grab().toImage();
        QVERIFY(!before.isNull());
        w->controller->selectModel(0);
        // Lets the panels that appear with a selection settle before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shot = w->grab().toImage();
        keepScreenshot(shot, QStringLiteral("window-one-model.png"));

        // The 3D view drew the plate and the model between the floating panels.
        const QRect view = w->viewport->geometry();
        // The margins of 290 at the sides and 40 at top and bottom keep the floating panels out of
        // the count. More than 2 percent of the samples must differ from the background.
        QVERIFY(shareOffBackground(shot, view.adjusted(290, 40, -290, -40)) > 0.02);
        QVERIFY(w->leftPanel->isVisible());
        QVERIFY(w->rightPanel->isVisible());
        QVERIFY(w->sliceFloatPanel->isVisible());
        QVERIFY(w->placePanel->isVisible());
        // The floating panels stay apart and inside the window.
        const QRect left = w->leftPanel->geometry();
        const QRect place = w->placePanel->geometry();
        const QRect right = w->rightPanel->geometry();
        const QRect slice = w->sliceFloatPanel->geometry();
        QVERIFY(!left.intersects(place));
        QVERIFY(!right.intersects(slice));
        for (const QRect &r : {left, place, right, slice})
            QVERIFY(w->rect().contains(r));

        // The other tabs, for whoever looks at the pictures; the floating panels leave with the 3D tab.
        for (int tab = 1; tab < w->tabWidget->count(); ++tab) {
            w->tabWidget->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            QVERIFY(!w->rightPanel->isVisible());
            QVERIFY(!w->sliceFloatPanel->isVisible());
            keepScreenshot(w->grab().toImage(), QStringLiteral("window-tab-%1.png").arg(tab));
        }
    }

    void englishTextsAfterTheSwitch()
    {
        const QString qm =
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("translations/%1.qm").arg(englishTranslationBaseName()));
        // The translation is an optional part of the build, so its absence skips the case instead
        // of failing it.
        if (!QFile::exists(qm))
            QSKIP("no English translation built (translations/SINTERDESK_en_US.ts is missing)");
        // Never installed: it only looks up the expected texts, while the window loads its own
        // translation through the menu action.
        QTranslator expected;
        QVERIFY(expected.load(qm));
        auto w = winfix::makeWindow();
        w->resize(1260, 980);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        ctlfix::appendBoxes(2, 40, 30, 20);
        w->controller->selectModel(1);
        QCoreApplication::processEvents();
        keepScreenshot(w->grab().toImage(), QStringLiteral("window-two-models.png"));
        w->englishAction->trigger();
        const QString file = expected.translate("AppWindow", "文件");
        // An empty lookup would mean the entry is missing from the file, and the comparisons below
        // would have nothing to compare with.
        QVERIFY(!file.isEmpty());
        QCOMPARE(w->topMenuBar->actions().first()->text(), file);
        QCOMPARE(w->importButton->text(), expected.translate("AppWindow", "+ 导入模型"));
        // Model index 1 is shown one-based as 2. This text is put together at run time, so the
        // check shows that the switch rebuilds it for the current selection.
        QCOMPARE(w->selectionLabel->text(), expected.translate("AppWindow", "当前选中：#%1").arg(2));
        QCoreApplication::processEvents();
        keepScreenshot(w->grab().toImage(), QStringLiteral("window-english.png"));
        // Switching back must restore the source texts in the same window, without building a new
        // one.
        w->chineseAction->trigger();
        QCOMPARE(w->topMenuBar->actions().first()->text(), QStringLiteral("文件"));
    }
};

int main(int argc, char **argv)
{
    winfix::isolateCaches();
    return sdtest::runTests(argc, argv, sdtest::AppKind::Widgets, [] { return new AppWindowGlTest; });
}
#include "tst_app_window_gl.moc"
