#include "shell/app_window.h"

#include "scene/app_controller.h"
#include "shell/slice_path_canvas.h"
#include "view3d/gl_viewport.h"

#include <QSlider>

void AppWindow::onSliceClicked()
{
    if (!sliceDirty && hasStoredSliceResult()) {
        onSaveSliceClicked();
        return;
    }
    if (!controller || controller->modelCount() <= 0) {
        showToast(tr("请先导入模型"));
        return;
    }
    if (!sliceDirty)
        showToast(tr("切片参数未变化，无需重新切片。"));
}

void AppWindow::onSliceProgressStep(int done, int total)
{
    Q_UNUSED(done);
    Q_UNUSED(total);
}

void AppWindow::onSliceDirtyRequested()
{
    markSliceDirty();
    const bool hadResult = hasStoredSliceResult();
    sliceResult = SliceResult();
    if (hadResult) {
        if (layerSlider) {
            layerSlider->setMaximum(0);
            layerSlider->setValue(0);
            layerSlider->setEnabled(false);
        }
        if (pathProgressSlider) {
            pathProgressSlider->setRange(0, 0);
            pathProgressSlider->setValue(0);
            pathProgressSlider->setEnabled(false);
        }
        updateSlicePreview(true);
    }
    updateSliceButtonText();
}

void AppWindow::onFormingSizeSaved()
{
    markSliceDirty();
    refreshUi();
    updateSlicePreview(true);
}

void AppWindow::onDeviceParametersEdited()
{
    markSliceDirty();
    if (viewport)
        viewport->refreshCubeCenterPan();
    if (canvas)
        canvas->refreshPlate();
    refreshUi();
    updateSlicePreview(true);
}

void AppWindow::onSliceRecalculationSuggested()
{
    markSliceDirty();
    updateSlicePreview(true);
}

void AppWindow::onMaterialParametersEdited()
{
    markSliceDirty();
    refreshUi();
}
