#include "shell/app_window.h"

void AppWindow::onSaveSliceClicked()
{
    if (!hasStoredSliceResult())
        return;
}

void AppWindow::onSaveProgressStep(int done, int total)
{
    Q_UNUSED(done);
    Q_UNUSED(total);
}
