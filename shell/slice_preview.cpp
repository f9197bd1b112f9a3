#include "shell/app_window.h"

#include "shell/slice_path_canvas.h"

#include <QLabel>
#include <QSlider>

void AppWindow::updateSlicePreview(bool resetView)
{
    Q_UNUSED(resetView);
    if (!canvas || !layerValueLabel)
        return;
    canvas->setSegments({}, true);
    canvas->setVisibleFraction(1.0);
    canvas->setVisibleSegmentCount(-1);
    canvas->setStatusText(QString());
    layerValueLabel->setText(QStringLiteral("—"));
}

void AppWindow::onSliceLayerSliderChanged(int value)
{
    Q_UNUSED(value);
    updateSlicePreview(false);
}

void AppWindow::onSliceProgressChanged(int value)
{
    if (canvas && pathProgressSlider)
        canvas->setVisibleSegmentCount(value);
}

void AppWindow::onPreviewModeClicked()
{
    previewCompensated = !previewCompensated;
    updateSlicePreview(false);
}
