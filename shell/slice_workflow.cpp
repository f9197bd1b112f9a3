/*
 * Runs a slice from the button click to the preview and handles the events that put a finished
 * slice out of date. A click either saves a current result or slices in one blocking call, whose
 * progress callback updates the bar and lets Qt process events. Those nested passes are why
 * sliceOrSaveBusy guards against re-entry and sliceDirty is read again after the run. The handlers
 * at the end mark the slice dirty; one of them also drops the stored result.
 */
#include "shell/app_window.h"

#include "pages/slice_page_widget.h"
#include "scene/app_controller.h"
#include "shell/slice_path_canvas.h"
#include "shell/slice_workflow.h"
#include "slicing/slicing_core.h"
#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "view3d/gl_viewport.h"
#include "view3d/renderer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

int workflowProgressPercent(int done, int total)
{
    const double divisor = total > 1 ? double(total) : 1.0;
    // The product is a double, so large counts cannot overflow an int, and lround takes halves
    // away from zero: 505 of 1000 is 50.5 and shows 51. With a total of 0, a done of 5 gives 500
    // and is clamped to 100.
    return int(std::clamp(std::lround(done * 100.0 / divisor), 0L, 100L));
}

int previewStartLayer(const QVector<SliceLayer> &layers)
{
    if (layers.isEmpty() || !layers.first().segments.isEmpty())
        return 0;
    int best = 0;
    for (int i = 1; i < layers.size(); ++i) {
        // Strictly greater, so a tie keeps the lower layer: segment counts 0, 0, 40, 40, 12 give
        // layer 2. If every layer is empty, best stays 0.
        if (layers[i].segments.size() > layers[best].segments.size())
            best = i;
    }
    return best;
}

int modelsBeyondBuildVolume()
{
    double w = 0.0;
    double d = 0.0;
    double h = 0.0;
    activeFormingSize(&w, &d, &h);
    int beyond = 0;
    for (int i = 0; i < std::min(modelCount, maxModelCount); ++i)
        beyond += modelDrawnOutsideVolume(i, w, d, h) ? 1 : 0;
    return beyond;
}

void AppWindow::onSliceClicked()
{
    // A click can only arrive here during a run from a nested event loop; the run owns the
    // result until it ends.
    if (sliceOrSaveBusy)
        return;
    // The same button saves once a current result is stored, so this test has to come before those
    // that lead to a new slice.
    if (!sliceDirty && hasStoredSliceResult()) {
        onSaveSliceClicked();
        return;
    }
    if (!controller || controller->modelCount() < 1) {
        showToast(tr("请先导入模型"));
        return;
    }
    if (!sliceDirty) {
        showToast(tr("切片参数未变化，无需重新切片。"));
        return;
    }

    const double layerHeight = slicePage ? slicePage->layerHeightMm() : 0.1;
    sliceOrSaveBusy = true;
    if (sliceButton) {
        sliceButton->setEnabled(false);
        sliceButton->setText(tr("正在切片…"));
    }
    if (progressPanel && progressBar) {
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        if (progressLabel)
            progressLabel->setText(tr("正在切片… %1%").arg(0));
        progressPanel->show();
        layoutSliceProgressPanel();
        progressPanel->raise();
        // Lets the panel paint before the slice occupies this thread; user input stays queued
        // meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const SliceSettings settings = buildSliceSettings();
    // Cleared for the run: whoever marks the slice out of date while it runs (timers still fire
    // in the progress passes) sets it again, and the result then does not count as current.
    sliceDirty = false;
    SliceResult result =
        sliceModels(layerHeight, &settings, [this](int done, int total) { onSliceProgressStep(done, total); });
    if (progressPanel)
        progressPanel->hide();
    const bool changedWhileSlicing = sliceDirty;
    sliceOrSaveBusy = false;

    // Evaluated after the run, since the tab or the models may have changed during the event
    // passes.
    const bool viewportShowsModels = isViewportTabCurrent() && controller && controller->modelCount() > 0;
    if (!result.ok || result.layers.isEmpty()) {
        showToast(tr("切片失败：%1").arg(result.error.isEmpty() ? tr("无有效层") : result.error));
        // The previous sliceResult is left untouched on failure, so the flag must be set again or
        // the next click could save that older result.
        sliceDirty = true;
        if (sliceButton) {
            sliceButton->setText(tr("切片"));
            sliceButton->setEnabled(true);
            sliceButton->setVisible(viewportShowsModels);
        }
        return;
    }

    sliceResult = std::move(result);
    sliceDirty = changedWhileSlicing;
    // The speeds are set after the move, which replaces the whole record and would overwrite them.
    sliceResult.contourSpeedMmS = slicePage ? slicePage->contourSpeedMmS() : 0.0;
    sliceResult.infillSpeedMmS = slicePage ? slicePage->infillSpeedMmS() : 0.0;
    if (sliceButton)
        sliceButton->setText(sliceDirty ? tr("切片") : saveButtonText(currentOutputFormat()));
    if (sliceFloatPanel) {
        sliceFloatPanel->adjustSize();
        layoutSliceFloatPanel();
        sliceFloatPanel->show();
        sliceFloatPanel->update();
    }
    if (sliceButton) {
        sliceButton->setEnabled(true);
        sliceButton->setVisible(viewportShowsModels);
    }
    const int n = sliceResult.layers.size();
    if (layerSlider) {
        // Blocked so that changing the range and the value does not set off a preview for each;
        // the single call below draws it. The maximum goes first because a slider clips its value
        // to its range: with an old maximum of 0, start layer 12 would become 0.
        const QSignalBlocker blocker(layerSlider);
        layerSlider->setMaximum(std::max(0, n - 1));
        layerSlider->setValue(previewStartLayer(sliceResult.layers));
        layerSlider->setEnabled(n >= 1);
    }
    updateSlicePreview(true);
    // Sliced whole, as every model is; saving waits until the models are moved or removed.
    if (const int beyond = modelsBeyondBuildVolume())
        showToast(tr("切片完成：%n 个模型超出成型范围，移动或删除后才能保存", nullptr, beyond));
    // Runs once control is back in the event loop, after the panel has been shown, and resets the
    // view again. With this as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
        updateSlicePreview(true);
        if (canvas)
            canvas->update();
    });
}

void AppWindow::onSliceProgressStep(int done, int total)
{
    showProgressStep(done, total, tr("正在切片… %1%"));
}

void AppWindow::showProgressStep(int done, int total, const QString &labelPattern)
{
    // A hidden panel also means no event pass, so work reported without it runs through without
    // nested events.
    if (!progressBar || !progressPanel || progressPanel->isHidden())
        return;
    const int percent = workflowProgressPercent(done, total);
    // The bar moves once per whole percent. Work that moves it no further (the travel ordering
    // at the end of a large slice) still gets an event pass now and then, so that the window
    // repaints instead of standing still.
    if (percent == progressBar->value()) {
        if (progressPassClock.isValid() && progressPassClock.elapsed() < progressPassIntervalMs)
            return;
    } else {
        progressBar->setValue(percent);
        if (progressLabel)
            progressLabel->setText(labelPattern.arg(percent));
    }
    // Restarted before the pass, so time spent in the handlers counts towards the interval.
    progressPassClock.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void AppWindow::onSliceDirtyRequested()
{
    markSliceDirty();
    const bool hadResult = hasStoredSliceResult();
    // Emptied before the sliders move, so a handler they trigger already finds no layers. Whether
    // a result existed has to be read before this.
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
    // The result itself is not dropped here; the redraw matters because the status text gives the
    // layer's share of the plate, which follows the forming size.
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
