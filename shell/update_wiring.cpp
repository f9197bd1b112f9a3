#include "shell/app_window.h"

void AppWindow::setupUpdateWiring() {}

void AppWindow::maybeCheckForUpdatesOnStartup() {}

void AppWindow::onAboutCheckUpdateRequested() {}

void AppWindow::showAboutDialog() {}

void AppWindow::relayoutAboutOverlay() {}

void AppWindow::retranslateAboutOverlay() {}
