/*
 * Tracks whether the stored slice is current and gathers the settings for the next one. The slice
 * button offers saving only while sliceDirty is false and a result with layers is stored. Page
 * values pass through readSliceParameters, which the preview uses as well, into
 * buildSliceSettings, which adds the contour mode and output format.
 */
#include "shell/app_window.h"

#include "pages/slice_page_widget.h"
#include "scene/app_controller.h"
#include "scene/device_settings.h"

#include <QPushButton>
#include <QSettings>

#include <algorithm>

bool AppWindow::hasStoredSliceResult() const
{
    return sliceResult.ok && !sliceResult.layers.isEmpty();
}

void AppWindow::markSliceDirty()
{
    // Set before the early return, so the flag holds even without the button. The stored result is
    // left alone.
    sliceDirty = true;
    if (!sliceButton || !controller)
        return;
    sliceButton->setVisible(isViewportTabCurrent() && controller->modelCount() > 0);
    sliceButton->setText(tr("切片"));
}

void AppWindow::updateSliceButtonText()
{
    if (!sliceButton)
        return;
    if (sliceDirty || !hasStoredSliceResult())
        sliceButton->setText(tr("切片"));
    else
        sliceButton->setText(saveButtonText(currentOutputFormat()));
}

SliceParameters AppWindow::readSliceParameters() const
{
    SliceParameters p;
    // Without the page the struct's own defaults apply.
    if (!slicePage)
        return p;
    p.contourLayers = slicePage->contourLayers();
    p.contourOffsetMm = slicePage->contourOffsetMm();
    p.spotCompensationMm = slicePage->spotCompensationMm();
    p.infillSpacingMm = slicePage->infillSpacingMm();
    p.infillAngleDeg = slicePage->infillAngleDeg();
    p.infillAlternateDeg = slicePage->infillAlternateDeg();
    p.infillGapMm = slicePage->infillGapMm();
    return p;
}

SliceSettings AppWindow::buildSliceSettings() const
{
    const SliceParameters p = readSliceParameters();
    SliceSettings settings;
    settings.useOriginalContours = !previewCompensated;
    settings.slcOutput = currentOutputFormat().compare(QLatin1String("SLC"), Qt::CaseInsensitive) == 0;
    // A negative number of rings from the page becomes 0.
    settings.contourLayers = std::max(p.contourLayers, 0);
    settings.contourOffsetMm = p.contourOffsetMm;
    settings.spotCompensationMm = p.spotCompensationMm;
    settings.infillSpacingMm = p.infillSpacingMm;
    settings.infillAngleDeg = p.infillAngleDeg;
    settings.infillAlternateDeg = p.infillAlternateDeg;
    settings.infillGapMm = p.infillGapMm;
    return settings;
}

QString AppWindow::currentOutputFormat() const
{
    const QSettings settings;
    const QString id = activeInstanceId();
    if (!id.isEmpty()) {
        const QString own =
            settings.value(instanceKeyOutputFormat(id), QStringLiteral("SLC")).toString().trimmed();
        // A missing key already gave SLC above; only a value stored blank goes on to the legacy
        // key.
        if (!own.isEmpty())
            return own;
    }
    return trimmedOrSlc(settings.value(QLatin1String(kLegacyOutputFormat), QStringLiteral("SLC")).toString());
}

QString AppWindow::saveButtonText(const QString &format) const
{
    switch (outputFormatCode(format)) {
    case OutputFormatSlc:
        return tr("保存SLC");
    case OutputFormatClsp:
        return tr("保存CLSP");
    case OutputFormatClp:
        return tr("保存CLP");
    // Any other format code gets the GCODE label.
    default:
        return tr("保存GCODE");
    }
}
