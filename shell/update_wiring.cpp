#include "shell/app_window.h"

#include "update/about_overlay_widget.h"
#include "update/app_update_checker.h"

#include <QDate>
#include <QDateTime>
#include <QSettings>
#include <QTimer>

namespace {

const char kCheckOnStartupKey[] = "updates/checkOnStartup";
const char kLastCheckDayKey[] = "updates/last_startup_check_day";
const char kLastCheckMsKey[] = "updates/last_startup_check_ms";
constexpr int kStartupCheckDelayMs = 1800;
constexpr qint64 kDayMs = 86400000;

} // namespace

void AppWindow::setupUpdateWiring()
{
    updateChecker = new AppUpdateChecker(this);
    aboutOverlay = new AboutOverlayWidget(this);
    connect(aboutOverlay, &AboutOverlayWidget::checkUpdateRequested, this, &AppWindow::onAboutCheckUpdateRequested);

    // A result that arrives inside a slice's or a save's progress pass would open an overlay whose
    // own event loop takes the keyboard there; it waits until the work is over.
    updateChecker->setResultHoldCondition([this] { return sliceOrSaveBusy; });

    startupCheckTimer = new QTimer(this);
    startupCheckTimer->setSingleShot(true);
    startupCheckTimer->setInterval(kStartupCheckDelayMs);
    connect(startupCheckTimer, &QTimer::timeout, this, &AppWindow::maybeCheckForUpdatesOnStartup);
    startupCheckTimer->start();
}

void AppWindow::maybeCheckForUpdatesOnStartup()
{
    QSettings settings;
    if (!settings.value(QLatin1String(kCheckOnStartupKey), true).toBool())
        return;

    const QDate today = QDate::currentDate();
    const QString day = settings.value(QLatin1String(kLastCheckDayKey)).toString();
    if (!day.isEmpty()) {
        const QDate last = QDate::fromString(day, Qt::ISODate);
        if (last.isValid() && last == today)
            return;
    } else {
        const qint64 lastMs = settings.value(QLatin1String(kLastCheckMsKey), 0).toLongLong();
        // A time ahead of the clock counts by its distance too, so a clock set back does not stop
        // the checks for longer than a day.
        if (lastMs > 0 && qAbs(QDateTime::currentMSecsSinceEpoch() - lastMs) < kDayMs)
            return;
    }

    // Recorded before the check, so a check that fails still counts for today.
    settings.setValue(QLatin1String(kLastCheckDayKey), today.toString(Qt::ISODate));
    settings.sync();
    if (updateChecker)
        updateChecker->checkForUpdates(this, true);
}

void AppWindow::onAboutCheckUpdateRequested()
{
    if (updateChecker)
        updateChecker->checkForUpdates(this, false);
}

void AppWindow::showAboutDialog()
{
    if (aboutOverlay)
        aboutOverlay->showOverlay();
}

void AppWindow::relayoutAboutOverlay()
{
    if (aboutOverlay && aboutOverlay->isVisible())
        aboutOverlay->relayout();
}

void AppWindow::retranslateAboutOverlay()
{
    if (aboutOverlay)
        aboutOverlay->retranslateUi();
}
