#include "shell/app_window.h"

#include "scene/camera_math.h"
#include "scene/device_settings.h"
#include "shell/slice_path_canvas.h"
#include "shell/slice_workflow.h"
#include "slicing/contour_nesting.h"
#include "slicing/polygon_adapter.h"
#include "slicing/layer_toolpaths.h"
#include "slicing/travel_ordering.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <new>
#include <cmath>

namespace {

bool within(double a, double b)
{
    return std::fabs(a - b) <= 1e-5;
}

// Closing edges of every polygon, in travel order from the machine origin, as the SLC writer
// scans them.
QVector<QLineF> slcContourEdges(const QVector<QLineF> &segments, const SegmentSides &sides,
                                double spotCompensationMm)
{
    QVector<QLineF> edges;
    for (const QPolygonF &polygon : buildCompensatedContourPolygons(segments, spotCompensationMm, sides)) {
        const int k = polygon.size();
        if (k < 3)
            continue;
        for (int j = 0; j < k; ++j)
            edges.append(QLineF(polygon[j], polygon[(j + 1) % k]));
    }
    double x = 0.0;
    double y = 0.0;
    bool hasPosition = false;
    return orderSegmentsNearest(edges, x, y, hasPosition);
}

void setPathSlider(QSlider *slider, int total)
{
    if (!slider)
        return;
    // Changing the range and value would emit signals, and a connected slot would run in the
    // middle of a layer change.
    const QSignalBlocker blocker(slider);
    if (total >= 1) {
        slider->setEnabled(true);
        slider->setRange(0, total);
        slider->setSingleStep(1);
        // A tenth of the path per page step, but at least one line: 57 lines give 5, and 4 lines
        // give 1.
        slider->setPageStep(std::max(1, total / 10));
        // The slider starts at its end, so a new layer is shown complete.
        slider->setValue(total);
    } else {
        slider->setEnabled(false);
        slider->setRange(0, 0);
        slider->setValue(0);
    }
}

} // namespace

void AppWindow::updateSlicePreview(bool resetView)
{
    if (!canvas || !layerValueLabel)
        return;
    const int n = sliceResult.layers.size();
    if (!sliceResult.ok || n < 1) {
        // Replaces whatever layer was on show. The fraction and count below go back to their
        // initial values, so no old playback position is left over.
        canvas->setSegments(QVector<QLineF>(), true);
        canvas->setVisibleFraction(1.0);
        canvas->setVisibleSegmentCount(-1);
        canvas->setStatusText(QString());
        layerValueLabel->setText(QStringLiteral("—"));
        return;
    }

    // A layer recomputed here runs on the window's thread: should it not fit into memory, the
    // preview shows nothing instead of the exception ending the program with the user's scene.
    try {
        showSliceLayer(resetView);
    } catch (const std::bad_alloc &) {
        // Only the display is emptied. The slice result is kept, so another layer can still be
        // picked.
        canvas->setSegments(QVector<QLineF>(), true);
        canvas->setVisibleFraction(1.0);
        canvas->setVisibleSegmentCount(-1);
        canvas->setStatusText(QString());
        setPathSlider(pathProgressSlider, 0);
        showToast(tr("内存不足，无法预览这一层。"));
    }
}

void AppWindow::showSliceLayer(bool resetView)
{
    const int n = sliceResult.layers.size();
    const int i = std::clamp(layerSlider ? layerSlider->value() : 0, 0, n - 1);
    // A copy shares the lists: the layer stays whole even if a handler drops the result later.
    const SliceLayer layer = sliceResult.layers.at(i);
    const SliceParameters p = readSliceParameters();

    if (previewCompensated) {
        const bool slc = currentOutputFormat().compare(QLatin1String("SLC"), Qt::CaseInsensitive) == 0;
        LayerToolpaths paths;
        int ringCount = p.contourLayers;
        if (slc) {
            paths.contourSegments = slcContourEdges(layer.segments, layer.segmentSides, p.spotCompensationMm);
            ringCount = 0;
        } else {
            const SliceSettings &made = sliceResult.settings;
            // While the slice is out of date the stored toolpaths stay on show until the next
            // slice; otherwise they are shown only when the page still holds their parameters.
            const bool reusable =
                sliceResult.hasToolpaths &&
                (sliceDirty || (!made.useOriginalContours && made.contourLayers == p.contourLayers &&
                                within(made.contourOffsetMm, p.contourOffsetMm) &&
                                within(made.spotCompensationMm, p.spotCompensationMm) &&
                                within(made.infillSpacingMm, p.infillSpacingMm) &&
                                within(made.infillAngleDeg, p.infillAngleDeg) &&
                                within(made.infillAlternateDeg, p.infillAlternateDeg) &&
                                within(made.infillGapMm, p.infillGapMm)));
            if (reusable) {
                paths.contourSegments = layer.contourSegments;
                paths.offsetSegments = layer.offsetSegments;
                paths.hatchSegments = layer.hatchSegments;
                paths.infillBoundarySegments = layer.infillBoundarySegments;
            } else {
                const double angle = p.infillAngleDeg + ((i & 1) ? p.infillAlternateDeg : 0.0);
                paths = buildLayerToolpaths(layer.segments, p.contourLayers, p.contourOffsetMm,
                                            p.spotCompensationMm, p.infillSpacingMm, angle, p.infillGapMm,
                                            layer.segmentSides);
            }
        }
        const int total =
            paths.contourSegments.size() + paths.offsetSegments.size() + paths.hatchSegments.size();
        setPathSlider(pathProgressSlider, total);
        canvas->setToolpaths(paths.contourSegments, paths.offsetSegments, paths.hatchSegments,
                             paths.infillBoundarySegments, ringCount, resetView);
        canvas->setVisibleSegmentCount(total >= 1 ? total : -1);
        if (previewModeButton)
            previewModeButton->setText(slc ? tr("预览：SLC（光斑补偿）") : tr("预览：补偿轮廓"));
    } else {
        const ContourSplit split = splitContoursByNesting(layer.segments, layer.segmentSides);
        // One cursor for both lists: the holes are scanned from where the outer boundaries end.
        double x = 0.0;
        double y = 0.0;
        bool hasPosition = false;
        const QVector<QLineF> outer = orderSegmentsNearest(split.outerSegments, x, y, hasPosition);
        const QVector<QLineF> holes = orderSegmentsNearest(split.holeSegments, x, y, hasPosition);
        const int total = outer.size() + holes.size();
        setPathSlider(pathProgressSlider, total);
        canvas->setContourSplit(outer, holes, layer.segments, resetView);
        canvas->setVisibleSegmentCount(total >= 1 ? total : -1);
        if (previewModeButton)
            previewModeButton->setText(tr("预览：原始轮廓"));
    }

    layerValueLabel->setText(
        tr("层 %1 / %2\n层高 %3 mm").arg(i + 1).arg(n).arg(sliceResult.layerHeightMm, 0, 'f', 3));

    QString status;
    // The slice already nested this layer's contours for the area; reuse it where it is kept.
    const double area =
        layer.hasNetArea ? layer.netAreaMm2 : contourNetArea(layer.segments, layer.segmentSides);
    if (area >= 0.0) {
        double w = 0.0;
        double d = 0.0;
        double h = 0.0;
        activeFormingSize(&w, &d, &h);
        if (w * d > 1e-18) {
            double ox = 0.0;
            double oy = 0.0;
            platformOriginOffset(activePlatformOrigin(), w, d, &ox, &oy);
            // A share that cannot be told (the material beyond the polygon library's range) is
            // left out, as an area that cannot be told is.
            const double onPlate =
                layerAreaOnPlate(layer.segments, layer.segmentSides, area, QRectF(-ox, -oy, w, d));
            if (onPlate >= 0.0) {
                const double percent = std::clamp(onPlate * 100.0 / (w * d), 0.0, 100.0);
                status = tr("占平台 %1%").arg(percent, 0, 'f', 1);
            }
        }
    }
    canvas->setStatusText(status);
}

double layerAreaOnPlate(const QVector<QLineF> &segments, const SegmentSides &sides, double netArea,
                        const QRectF &plate)
{
    if (netArea <= 0.0 || segments.isEmpty())
        return netArea;
    QRectF reach;
    for (const QLineF &s : segments)
        reach |= QRectF(s.p1(), s.p2()).normalized();
    if (plate.contains(reach))
        return netArea;
    // The material as the net area counts it (overlapping bodies once), less what lies outside.
    std::vector<double> votes;
    const PathsD paths = prepareLayerContours(segments, sides, &votes);
    if (paths.empty())
        return -1.0;
    bool ok = false;
    const PathsD material = windingMaterial(paths, nestLayerLoops(paths, votes), &ok);
    if (!ok)
        return -1.0;
    const PathsD rectangle{{PointD(plate.left(), plate.top()), PointD(plate.right(), plate.top()),
                            PointD(plate.right(), plate.bottom()), PointD(plate.left(), plate.bottom())}};
    const PathsD beyond = poly::differencePaths(material, rectangle, &ok);
    if (!ok)
        return -1.0;
    return std::clamp(poly::totalArea(material) - poly::totalArea(beyond), 0.0, netArea);
}

// The layer is read from the slider itself in showSliceLayer. The view is not reset, so pan and
// zoom hold while stepping through layers.
void AppWindow::onSliceLayerSliderChanged(int value)
{
    Q_UNUSED(value);
    updateSlicePreview(false);
}

// Cheap compared with a layer change: the lists stay as they are and only the count moves.
void AppWindow::onSliceProgressChanged(int value)
{
    Q_UNUSED(value);
    if (canvas && pathProgressSlider)
        canvas->setVisibleSegmentCount(pathProgressSlider->value());
}

void AppWindow::onPreviewModeClicked()
{
    // buildSliceSettings reads this flag too, so it also picks the contour kind of the next slice.
    previewCompensated = !previewCompensated;
    updateSlicePreview(false);
}
