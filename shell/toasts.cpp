/*
 * Shows one short message at a time in a panel that slides down below the menu bar, rests, and
 * slides back up. The panel, timer and animation are built on first use and then reused, so a new
 * message replaces the current one instead of queuing. The animation's finished signal is rewired
 * for each phase: after the slide in it starts the timer, whose timeout starts the slide out,
 * whose end hides the panel.
 */
#include "shell/app_window.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int slideInMs = 220;
constexpr int stayMs = 3000;
constexpr int slideOutMs = 180;
// Pixels added to the menu bar's height: with a bar 30 pixels high the panel slides from y 46 to y
// 74 and later back to 46.
constexpr int startBelowMenu = 16;
constexpr int restBelowMenu = 44;
} // namespace

void AppWindow::ensureToastPanel()
{
    if (toastPanel)
        return;
    toastPanel = new QFrame(this);
    toastPanel->setObjectName(QStringLiteral("appToastPanel"));
    // Mouse events pass through to the widgets underneath, so the panel does not block them while
    // it rests there.
    toastPanel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    toastPanel->setAttribute(Qt::WA_StyledBackground, true);
    toastPanel->hide();
    auto *layout = new QHBoxLayout(toastPanel);
    layout->setContentsMargins(28, 18, 28, 18);
    toastLabel = new QLabel(toastPanel);
    toastLabel->setObjectName(QStringLiteral("appToastLabel"));
    toastLabel->setAlignment(Qt::AlignCenter);
    toastLabel->setWordWrap(false);
    layout->addWidget(toastLabel);
    toastTimer = new QTimer(this);
    toastTimer->setSingleShot(true);
    connect(toastTimer, &QTimer::timeout, this, &AppWindow::onToastHideTimeout);
    toastAnimation = new QPropertyAnimation(toastPanel, "pos", this);
}

void AppWindow::showToast(QString text)
{
    // Successful imports speak for themselves in the list and the view.
    if (text == QCoreApplication::translate("AppController", "导入成功"))
        return;
    ensureToastPanel();
    toastTimer->stop();
    toastAnimation->stop();
    // Drops the connection of the previous phase. Otherwise the hide connected by an earlier slide
    // out would also fire here and remove the new toast as soon as it had slid in.
    disconnect(toastAnimation, &QPropertyAnimation::finished, nullptr, nullptr);

    // A window 1000 pixels wide allows 896 pixels of text; below a width of 304 the floor of 200
    // applies.
    const int limit = std::max(width() - 104, 200);
    const QString shown = toastLabel->fontMetrics().elidedText(text, Qt::ElideRight, limit);
    toastLabel->setText(shown);
    toastLabel->setMaximumWidth(limit);
    toastLabel->setToolTip(shown != text ? text : QString());

    toastPanel->adjustSize();
    toastPanel->resize(toastPanel->sizeHint());
    const int menuHeight = topMenuBar ? topMenuBar->height() : 0;
    const int x = (width() - toastPanel->width()) / 2;
    toastPanel->move(x, menuHeight + startBelowMenu);
    toastPanel->show();
    // Must follow show(), since raiseOverlays returns early while the panel is hidden.
    raiseOverlays();

    toastAnimation->setDuration(slideInMs);
    toastAnimation->setEasingCurve(QEasingCurve::OutCubic);
    toastAnimation->setStartValue(QPoint(x, menuHeight + startBelowMenu));
    toastAnimation->setEndValue(QPoint(x, menuHeight + restBelowMenu));
    connect(toastAnimation, &QPropertyAnimation::finished, this, [this] { toastTimer->start(stayMs); });
    toastAnimation->start();
}

void AppWindow::onToastHideTimeout()
{
    if (!toastPanel || !toastPanel->isVisible() || !toastAnimation)
        return;
    toastAnimation->stop();
    disconnect(toastAnimation, &QPropertyAnimation::finished, nullptr, nullptr);
    const int menuHeight = topMenuBar ? topMenuBar->height() : 0;
    toastAnimation->setDuration(slideOutMs);
    toastAnimation->setEasingCurve(QEasingCurve::InQuad);
    // Starts from where the panel is now, so it does not jump even if it is not exactly at its
    // resting place.
    toastAnimation->setStartValue(toastPanel->pos());
    toastAnimation->setEndValue(QPoint(toastPanel->x(), menuHeight + startBelowMenu));
    connect(toastAnimation, &QPropertyAnimation::finished, toastPanel, &QWidget::hide);
    toastAnimation->start();
}

void AppWindow::raiseOverlays()
{
    if (!toastPanel || !toastPanel->isVisible())
        return;
    // The toast lies above the side and place panels, below the slice panel and the progress.
    if (leftPanel)
        leftPanel->raise();
    if (rightPanel)
        rightPanel->raise();
    if (placePanel)
        placePanel->raise();
    // raise() puts a widget above its siblings, so the order of these calls is the stacking order
    // from bottom to top.
    toastPanel->raise();
    if (sliceFloatPanel)
        sliceFloatPanel->raise();
    if (progressPanel && progressPanel->isVisible())
        progressPanel->raise();
}
