/*
 * Pins the pixel positions of the window's floating panels and the timing, texts and stacking of
 * its toast. The two sizing functions are called with plain numbers; the other tests build a real
 * AppWindow and read the geometry of its panels. Boxes are appended after winfix::makeWindow,
 * because that call empties the scene. The scene lives outside the window, so cleanup resets it
 * again after each row. Slots are called by name through the meta-object and run before the call
 * returns.
 */
#include "shell/app_window.h"

#include "scene/app_controller.h"

#include "window_fixture.h"

#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

class WindowPanelsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { winfix::resetSettings(); }
    void cleanup() { scenefix::resetScene(); }

    // Width and height are worked out apart, each from the smallest screen: 600 - 24 = 576, 300 -
    // 8 = 292, and screens of 2560x380 and 700x1440 count as 700x380, giving 676x356. Without a
    // screen 880x520 stands, and a 5x5 screen gives 1x1 rather than a negative size.
    void minimumSizeFollowsTheSmallestScreen_data()
    {
        QTest::addColumn<QVector<QSize>>("screens");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1280x720") << QVector<QSize>{{1280, 720}} << QSize(880, 520);
        QTest::newRow("600x400") << QVector<QSize>{{600, 400}} << QSize(576, 376);
        QTest::newRow("300x200") << QVector<QSize>{{300, 200}} << QSize(292, 192);
        QTest::newRow("no screen") << QVector<QSize>{} << QSize(880, 520);
        QTest::newRow("smallest of each") << QVector<QSize>{{2560, 380}, {700, 1440}} << QSize(676, 356);
        QTest::newRow("tiny") << QVector<QSize>{{5, 5}} << QSize(1, 1);
    }
    void minimumSizeFollowsTheSmallestScreen()
    {
        QFETCH(QVector<QSize>, screens);
        QFETCH(QSize, expected);
        QCOMPARE(minimumWindowSizeFor(screens), expected);
    }

    // At 1100 a centred panel of 1020 would run from 40 to 1060, over the slice panel that begins
    // at 828. It starts at 16 instead and is 828 - 16 = 812 wide. At 2200 there is room to centre
    // it: (2200 - 1020) / 2 = 590.
    void progressPanelAvoidsTheSlicePanel_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QRect>("expected");
        // The slice panel sits at the bottom right, 260 wide and 12 from the edges.
        QTest::newRow("1100") << 1100 << QRect(16, 900 - 50 - 16, 812, 50);
        QTest::newRow("2200") << 2200 << QRect(590, 900 - 50 - 16, 1020, 50);
        QTest::newRow("2600, room on the left") << 2600 << QRect(790, 900 - 50 - 16, 1020, 50);
        QTest::newRow("1700, room on the left") << 1700 << QRect(340, 834, 1020, 50);
    }
    void progressPanelAvoidsTheSlicePanel()
    {
        QFETCH(int, windowWidth);
        QFETCH(QRect, expected);
        // Covers rows 728 to 887, which include the progress panel's 834 to 883, so the two can
        // only be kept apart sideways.
        const QRect slice(windowWidth - 260 - 12, 900 - 160 - 12, 260, 160);
        QCOMPARE(sliceProgressPanelGeometry(windowWidth, 900, QSize(400, 50), &slice), expected);
    }

    void progressPanelInTheWindow()
    {
        auto w = winfix::makeWindow();
        w->resize(1100, 900);
        w->show();
        ctlfix::appendBoxes(1);
        w->controller->selectModel(0);
        QVERIFY(w->sliceFloatPanel->isVisible());
        // QRect::right is the last pixel inside, x + width - 1, hence the final - 1 here and in
        // the later checks of bottom and topRight.
        QCOMPARE(w->sliceFloatPanel->geometry().right(), 1100 - 12 - 1);
        w->progressPanel->show();
        w->layoutSliceProgressPanel();
        QCOMPARE(w->progressPanel->x(), 16);
        QCOMPARE(w->progressPanel->width(), w->sliceFloatPanel->x() - 16);
        QCOMPARE(w->progressPanel->geometry().bottom(), 900 - 16 - 1);

        // No layout call this time: the resize alone must move a visible progress panel.
        w->resize(2200, 1180);
        QCOMPARE(w->progressPanel->width(), 1020);
        QCOMPARE(w->progressPanel->x(), 590);
    }

    void sidePanelsAndPlacePanel()
    {
        auto w = winfix::makeWindow();
        w->resize(1600, 900);
        w->show();
        ctlfix::appendBoxes(2);
        w->controller->selectModel(0);
        const int top = w->topMenuBar->height() + w->tabWidget->tabBar()->height() + 12;
        QCOMPARE(w->leftPanel->geometry().topLeft(), QPoint(12, top));
        QCOMPARE(w->rightPanel->geometry().topRight(), QPoint(1600 - 12 - 1, top));
        QVERIFY(w->rightPanel->height() >= 104);
        QVERIFY(w->placePanel->isVisible());
        QCOMPARE(w->placePanel->y(), w->leftPanel->geometry().bottom() + 8);

        // Without a selection the left panel goes and the place panel moves up to the top line.
        w->controller->applyMultiSelection(0, -1);
        QVERIFY(!w->leftPanel->isVisible());
        QCOMPARE(w->placePanel->y(), top);

        // Not enough room below the left panel: pushed up to stay 12 above the bottom.
        w->controller->selectModel(0);
        w->resize(1600, w->leftPanel->geometry().bottom() + 40);
        // The expected end is the larger of two values: 12 above the window's bottom, or the
        // panel's height below the top line. The second wins in a low window, where the panel
        // stays at the top line and gives up the lower margin.
        QCOMPARE(w->placePanel->geometry().bottom() + 1, w->height() - 12 > top + w->placePanel->height()
                                                             ? w->height() - 12
                                                             : top + w->placePanel->height());

        // Other tabs hide every floating panel.
        w->tabWidget->setCurrentIndex(1);
        QVERIFY(!w->rightPanel->isVisible());
        QVERIFY(!w->placePanel->isVisible());
        QVERIFY(!w->sliceFloatPanel->isVisible());
    }

    // The limit is the window width less 104, but not below 200: 800 - 104 = 696, while 250 - 104
    // = 146 is raised to 200.
    void toastIsElidedToTheWindow_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("limit");
        QTest::newRow("800") << 800 << 696;
        QTest::newRow("250") << 250 << 200;
    }
    void toastIsElidedToTheWindow()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, limit);
        auto w = winfix::makeWindow();
        w->resize(windowWidth, 600);
        w->show();
        const QString text = QString(300, QLatin1Char('x'));
        QMetaObject::invokeMethod(w.get(), "showToast", Q_ARG(QString, text));
        QVERIFY(w->toastPanel && w->toastPanel->isVisible());
        QCOMPARE(w->toastLabel->maximumWidth(), limit);
        QVERIFY(w->toastLabel->text() != text);
        QVERIFY(w->toastLabel->fontMetrics().horizontalAdvance(w->toastLabel->text()) <= limit);
        QCOMPARE(w->toastLabel->toolTip(), text);
        QCOMPARE(w->toastPanel->x(), (windowWidth - w->toastPanel->width()) / 2);
        // The two negations cancel out: this holds when the attribute is set, so mouse events pass
        // through the toast to what lies below.
        QVERIFY(!w->toastPanel->testAttribute(Qt::WA_TransparentForMouseEvents) == false);

        // A short one replaces it, whole and without tool tip.
        QMetaObject::invokeMethod(w.get(), "showToast", Q_ARG(QString, QStringLiteral("已复制模型")));
        QCOMPARE(w->toastLabel->text(), QStringLiteral("已复制模型"));
        QVERIFY(w->toastLabel->toolTip().isEmpty());
    }

    void toastSlidesInWaitsAndSlidesOut()
    {
        auto w = winfix::makeWindow();
        w->show();
        const int menu = w->topMenuBar->height();
        QMetaObject::invokeMethod(w.get(), "showToast", Q_ARG(QString, QStringLiteral("没有范围外模型")));
        QCOMPARE(w->toastAnimation->duration(), 220);
        QCOMPARE(w->toastAnimation->easingCurve().type(), QEasingCurve::OutCubic);
        QCOMPARE(w->toastAnimation->endValue().toPoint().y(), menu + 44);
        // The timer is expected to start once the slide-in has ended, so waiting for it also
        // ensures that the panel has arrived before its position is checked.
        QTRY_VERIFY(w->toastTimer->isActive());
        QCOMPARE(w->toastTimer->interval(), 3000);
        QCOMPARE(w->toastPanel->y(), menu + 44);
        QMetaObject::invokeMethod(w.get(), "onToastHideTimeout");
        QCOMPARE(w->toastAnimation->duration(), 180);
        QCOMPARE(w->toastAnimation->easingCurve().type(), QEasingCurve::InQuad);
        QTRY_VERIFY(!w->toastPanel->isVisible());
        QCOMPARE(w->toastPanel->y(), menu + 16);
    }

    void importSuccessShowsNoToast()
    {
        auto w = winfix::makeWindow();
        w->show();
        QMetaObject::invokeMethod(w.get(), "showToast", Q_ARG(QString, QStringLiteral("导入成功")));
        // The panel may not exist before a toast has been shown, so null counts as hidden.
        QVERIFY(!w->toastPanel || !w->toastPanel->isVisible());
        emit w->controller->toastRequested(QStringLiteral("导入失败"));
        QVERIFY(w->toastPanel && w->toastPanel->isVisible());
        QCOMPARE(w->toastLabel->text(), QStringLiteral("导入失败"));
    }

    void toastLiesBetweenThePanels()
    {
        auto w = winfix::makeWindow();
        w->show();
        ctlfix::appendBoxes(1);
        w->controller->selectModel(0);
        QMetaObject::invokeMethod(w.get(), "showToast", Q_ARG(QString, QStringLiteral("提示")));
        // Qt paints overlapping siblings in the order of their parent's child list, so a later
        // index lies on top. The comparison needs the panels to be direct children of the window;
        // one with another parent would give -1.
        const QObjectList &children = w->children();
        auto z = [&](QObject *o) { return children.indexOf(o); };
        QVERIFY(z(w->toastPanel) > z(w->leftPanel));
        QVERIFY(z(w->toastPanel) > z(w->rightPanel));
        QVERIFY(z(w->toastPanel) > z(w->placePanel));
        QVERIFY(z(w->sliceFloatPanel) > z(w->toastPanel));
    }
};

int main(int argc, char **argv)
{
    winfix::isolateCaches();
    return sdtest::runTests(argc, argv, sdtest::AppKind::Widgets, [] { return new WindowPanelsTest; });
}
#include "tst_window_panels.moc"
