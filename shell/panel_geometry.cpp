/*
 * Works out where the window's panels go, in the window's own pixel coordinates, and how small the
 * window may become. A resize places the side panels first, then the slice, progress and place
 * panels. That order matters: the progress panel dodges the slice panel's new geometry, and the
 * place panel hangs below the left panel.
 */
#include "shell/app_window.h"

#include "scene/app_controller.h"

#include <QFrame>
#include <QGuiApplication>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {
constexpr int panelMargin = 12;
constexpr int progressMinWidth = 1020;
constexpr int progressBottomGap = 16;
} // namespace

QSize minimumWindowSizeFor(const QVector<QSize> &availableScreenSizes)
{
    if (availableScreenSizes.isEmpty())
        return QSize(880, 520);
    int w = availableScreenSizes.first().width();
    int h = availableScreenSizes.first().height();
    // Width and height are minimised separately, so the result suits every screen: 1920x1080
    // beside 1080x1920 counts as 1080x1080.
    for (const QSize &size : availableScreenSizes) {
        w = std::min(w, size.width());
        h = std::min(h, size.height());
    }
    // The wish is 880x520, reduced to the screen less 24, but not under 320x240 unless the screen
    // less 8 is smaller still. An 800x480 area gives 776x456, a 300x200 area 292x192.
    return QSize(std::min(std::max(w - 8, 1), std::max(std::min(w - 24, 880), 320)),
                 std::min(std::max(h - 8, 1), std::max(std::min(h - 24, 520), 240)));
}

QSize minimumWindowSize()
{
    QVector<QSize> sizes;
    for (const QScreen *screen : QGuiApplication::screens())
        sizes.append(screen->availableGeometry().size());
    return minimumWindowSizeFor(sizes);
}

QRect sliceProgressPanelGeometry(int windowWidth, int windowHeight, const QSize &sizeHint,
                                 const QRect *slicePanel)
{
    const int h = sizeHint.height();
    int a = std::max(sizeHint.width(), progressMinWidth);
    if (windowWidth - 2 * progressBottomGap > 0)
        a = std::min(a, windowWidth - 2 * progressBottomGap);
    int x = (windowWidth - a) / 2;
    const int y = windowHeight - h - progressBottomGap;
    // In a 1400 wide window a 300 wide slice panel at 1088 leaves 1072 pixels of room on its left.
    // A 1020 wide bar, centred at 190, would cross it, so the bar moves to 64.
    if (slicePanel && slicePanel->intersects(QRect(x, y, a, h))) {
        const int left = slicePanel->left();
        const int right = slicePanel->right();
        const int leftRoom = std::max(left - progressBottomGap, 0);
        const int rightRoom = std::max(windowWidth - progressBottomGap - right, 0);
        int e = 0;
        if (rightRoom >= progressMinWidth) {
            x = right + 4;
            e = std::min(a, rightRoom);
        } else if (leftRoom >= progressMinWidth) {
            e = std::min(a, leftRoom);
            x = left - 4 - e;
        } else {
            e = a;
            // Neither side holds the minimum width, so the bar shrinks to the free room. In a 1200
            // wide window with the slice panel from 888 to 1187, the room is 872 and the bar
            // covers 16 to 887.
            if (leftRoom + rightRoom >= 240) {
                e = std::min(a, leftRoom + rightRoom);
                x = (leftRoom + rightRoom - e) / 2 + progressBottomGap;
            }
        }
        if (e > 0)
            a = e;
    }
    return QRect(x, y, a, h);
}

void AppWindow::placeSidePanels()
{
    if (!leftPanel || !rightPanel)
        return;
    const int menuHeight = topMenuBar ? topMenuBar->height() : 0;
    const int tabBarHeight = tabWidget && tabWidget->tabBar() ? tabWidget->tabBar()->height() : 0;
    const int top = menuHeight + tabBarHeight + panelMargin;
    const int leftHeight =
        std::min(leftPanel->sizeHint().height() + 6, std::max(height() - tabBarHeight - menuHeight - 24, 0));
    leftPanel->setGeometry(panelMargin, top, 260, leftHeight);
    rightPanel->setGeometry(width() - rightPanel->width() - panelMargin, top, rightPanel->width(),
                            std::max(rightPanel->sizeHint().height(), 104));
}

void AppWindow::layoutSliceFloatPanel()
{
    if (!sliceFloatPanel || !controller)
        return;
    if (!isViewportTabCurrent() || controller->modelCount() <= 0) {
        sliceFloatPanel->hide();
        return;
    }
    sliceFloatPanel->show();
    sliceFloatPanel->adjustSize();
    // Read after adjustSize, so the corner position follows the panel's current content.
    const QSize size = sliceFloatPanel->size();
    sliceFloatPanel->setGeometry(width() - size.width() - panelMargin, height() - size.height() - panelMargin,
                                 size.width(), size.height());
    sliceFloatPanel->raise();
}

void AppWindow::layoutPlaceFloatPanel()
{
    if (!placePanel || !controller)
        return;
    if (!isViewportTabCurrent() || controller->modelCount() <= 0) {
        placePanel->hide();
        return;
    }
    placePanel->show();
    const int menuHeight = topMenuBar ? topMenuBar->height() : 0;
    const int tabBarHeight = tabWidget && tabWidget->tabBar() ? tabWidget->tabBar()->height() : 0;
    const int top = menuHeight + tabBarHeight + panelMargin;
    const int wanted = leftPanel && leftPanel->isVisible() ? leftPanel->geometry().bottom() + 8 : top;
    placePanel->adjustSize();
    const int h = placePanel->height();
    const int limit = height() - h - panelMargin;
    // Below the left panel if that fits, else as low as the window allows, but not above top. With
    // height 700, a 200 high panel and top 62 the limit is 488, so a wanted 520 becomes 488.
    int y = top;
    if (wanted <= limit)
        y = wanted;
    else if (top < limit)
        y = limit;
    placePanel->setGeometry(panelMargin, y, 260, h);
    placePanel->raise();
}

void AppWindow::layoutSliceProgressPanel()
{
    if (!progressPanel || !progressPanel->isVisible())
        return;
    progressPanel->adjustSize();
    const QSize hint(progressPanel->sizeHint().width(), progressPanel->height());
    const bool sliceShown = sliceFloatPanel && sliceFloatPanel->isVisible();
    const QRect slice = sliceShown ? sliceFloatPanel->geometry() : QRect();
    progressPanel->setGeometry(
        sliceProgressPanelGeometry(width(), height(), hint, sliceShown ? &slice : nullptr));
    progressPanel->raise();
}

void AppWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSidePanels();
    const bool tab3D = isViewportTabCurrent();
    if (rightPanel)
        rightPanel->setVisible(tab3D);
    // Visibility has to be settled before layoutPlaceFloatPanel, which measures from the left
    // panel only while that is visible.
    if (leftPanel)
        leftPanel->setVisible(tab3D && controller && controller->hasSelection());
    if (rightPanel)
        rightPanel->raise();
    if (leftPanel)
        leftPanel->raise();
    refreshModelListTexts();
    layoutSliceFloatPanel();
    layoutSliceProgressPanel();
    layoutPlaceFloatPanel();
    if (toastPanel && toastPanel->isVisible()) {
        toastPanel->move((width() - toastPanel->width()) / 2, toastPanel->y());
        // Comes after the layouts above, since they raise their own panels.
        raiseOverlays();
    }
    relayoutAboutOverlay();
}
