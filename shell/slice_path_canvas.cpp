#include "shell/slice_path_canvas.h"

#include "scene/camera_math.h"
#include "scene/device_settings.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double gridStepMm = 20.0;
constexpr int areaMarginPx = 8;
constexpr double minZoom = 0.05;
constexpr double maxZoom = 80.0;
constexpr double wheelZoomStep = 1.12;

const QColor contourColor(55, 110, 210);
const QColor offsetColor(216, 121, 66);
const QColor hatchColor(76, 167, 113);
const QColor boundaryColor(149, 76, 198);
const QColor engineColor(140, 140, 150);
const QColor outerColor(0, 0, 0);
const QColor holeColor(220, 30, 30);

QPen cosmeticPen(const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCosmetic(true);
    return pen;
}

// The active plate in machine millimetres: W x D with the origin offset (ox, oy).
struct Plate
{
    double w = 0.0;
    double d = 0.0;
    double ox = 0.0;
    double oy = 0.0;
};

// Reads the settings on each call and caches nothing. The size has to come first, since the origin
// offset is derived from it.
Plate activePlate()
{
    Plate plate;
    activeFormingSize(&plate.w, &plate.d, nullptr);
    platformOriginOffset(activePlatformOrigin(), plate.w, plate.d, &plate.ox, &plate.oy);
    return plate;
}

// Lines 20 mm apart along one axis of length `length`, centred; the border lines are left out.
QVector<double> gridPositions(double length, double offset)
{
    QVector<double> positions;
    int n = 0;
    double g = 0.0;
    if (length > 1e-9) {
        // The remainder is split between both ends: a length of 210 gives n = 10 and g = 5, so the
        // lines lie at 5, 25, ... 205 before the offset is taken off.
        n = static_cast<int>(std::floor(length / gridStepMm));
        g = (length - gridStepMm * n) / 2.0;
    }
    for (int i = 0; i <= n; ++i) {
        const double v = gridStepMm * i + g - offset;
        // A multiple of 20 has g = 0 and puts the first and last candidates on the border: a
        // length of 200 keeps only 20 to 180. For a length of zero the single candidate is dropped
        // here too, so the result is empty.
        if (v <= -offset + 1e-6 || v >= length - offset - 1e-6)
            continue;
        positions.append(v);
    }
    return positions;
}

// Draws a prefix of the list, so partial playback follows the list order. The cap on the count
// keeps it from reading past the end.
void drawFirst(QPainter &painter, const QVector<QLineF> &lines, int count, const QPen &pen)
{
    if (count <= 0)
        return;
    painter.setPen(pen);
    painter.drawLines(lines.constData(), std::min(count, lines.size()));
}
} // namespace

QVector<QLineF> plateGridLines(double plateW, double plateD, double ox, double oy)
{
    QVector<QLineF> lines;
    for (double x : gridPositions(plateW, ox))
        lines.append(QLineF(x, -oy, x, plateD - oy));
    for (double y : gridPositions(plateD, oy))
        lines.append(QLineF(-ox, y, plateW - ox, y));
    return lines;
}

SlicePathCanvas::SlicePathCanvas(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(200);
    setAutoFillBackground(true);
    QPalette pal = palette();
    const QColor background(237, 240, 247);
    // Set for each colour group, so the background does not change when the window loses focus or
    // is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Window, background);
    setPalette(pal);
    // Without tracking, move events come only while a button is held, and hovering would not bring
    // up the open hand.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // The lists are still empty, so this gives the plate plus its margin and the view is usable
    // before the first layer arrives.
    recomputeBounds();
    setToolTip(tr("按住鼠标中键或右键拖动平移，滚轮缩放，双击左键还原视图"));
}

SlicePathCanvas::~SlicePathCanvas() = default;

// Plain view of a single list. The other lists are emptied because leftovers would still enter the
// bounds and the count of path items.
void SlicePathCanvas::setSegments(const QVector<QLineF> &lines, bool resetView)
{
    splitMode = false;
    contourSegments = lines;
    engineSegments.clear();
    outerSegments.clear();
    holeSegments.clear();
    offsetSegments.clear();
    hatchSegments.clear();
    infillBoundarySegments.clear();
    ringCount = 0;
    afterListsChanged(resetView);
}

// The engine lines are a backdrop here: they widen the bounds but do not count as path items.
void SlicePathCanvas::setContourSplit(const QVector<QLineF> &outer, const QVector<QLineF> &holes,
                                      const QVector<QLineF> &engine, bool resetView)
{
    splitMode = true;
    outerSegments = outer;
    holeSegments = holes;
    engineSegments = engine;
    contourSegments.clear();
    offsetSegments.clear();
    hatchSegments.clear();
    infillBoundarySegments.clear();
    ringCount = 0;
    afterListsChanged(resetView);
}

// The ring number only feeds the legend; the rings themselves are in the offsets.
void SlicePathCanvas::setToolpaths(const QVector<QLineF> &contour, const QVector<QLineF> &offsets,
                                   const QVector<QLineF> &hatch, const QVector<QLineF> &infillBoundary,
                                   int rings, bool resetView)
{
    splitMode = false;
    contourSegments = contour;
    offsetSegments = offsets;
    hatchSegments = hatch;
    infillBoundarySegments = infillBoundary;
    engineSegments.clear();
    outerSegments.clear();
    holeSegments.clear();
    ringCount = rings;
    afterListsChanged(resetView);
}

// Common end of the list setters. The visible count and fraction stay as they were, so a caller
// whose number of lines changes sets them afterwards.
void SlicePathCanvas::afterListsChanged(bool resetView)
{
    // A new layer's status is the caller's to set after the lists.
    statusText.clear();
    recomputeBounds();
    if (resetView) {
        panX = panY = 0.0;
        zoom = 1.0;
    }
    update();
}

// Zero or more overrides the fraction; a negative count, such as the initial -1, hands control
// back to it.
void SlicePathCanvas::setVisibleSegmentCount(int count)
{
    visibleCount = count;
    update();
}

// Takes effect only while the visible count is negative.
void SlicePathCanvas::setVisibleFraction(double fraction)
{
    visibleFraction = std::clamp(fraction, 0.0, 1.0);
    update();
}

void SlicePathCanvas::setStatusText(const QString &text)
{
    if (text == statusText)
        return;
    statusText = text;
    update();
}

// A paint reads the plate anew, but the bounds, and with them the fit scale, do not. Call this
// when the plate changes while the lists stay.
void SlicePathCanvas::refreshPlate()
{
    recomputeBounds();
    update();
}

void SlicePathCanvas::recomputeBounds()
{
    const Plate plate = activePlate();
    bounds = QRectF(-plate.ox, -plate.oy, plate.w, plate.d);
    for (const QVector<QLineF> *list : {&contourSegments, &engineSegments, &outerSegments, &holeSegments,
                                        &offsetSegments, &hatchSegments, &infillBoundarySegments}) {
        // A line running left or down gives a rectangle of negative size, hence normalized(). A
        // horizontal or vertical line gives a flat one, which united() still takes in.
        for (const QLineF &line : *list)
            bounds = bounds.united(QRectF(line.p1(), line.p2()).normalized());
    }
    // Bounds of 200 x 100 get 200 * 0.06 + 0.5 = 12.5 mm on each side. The constant part gives
    // even an empty rectangle some size.
    const double pad = std::max(bounds.width(), bounds.height()) * 0.06 + 0.5;
    bounds.adjust(-pad, -pad, pad, pad);
}

// fitScale divides by both sides of the bounds, so its callers ask this first.
bool SlicePathCanvas::boundsDegenerate() const
{
    return bounds.width() <= 1e-12 || bounds.height() <= 1e-12;
}

double SlicePathCanvas::fitScale(QPointF *centre) const
{
    const QRectF area = QRectF(rect()).adjusted(areaMarginPx, areaMarginPx, -areaMarginPx, -areaMarginPx);
    if (centre)
        *centre = area.center();
    // The smaller ratio lets the whole bounds fit. A 400 x 300 widget leaves 384 x 284 inside the
    // margins; for bounds of 200 x 100 the scale is min(1.92, 2.84) = 1.92.
    return std::min(area.width() / bounds.width(), area.height() / bounds.height());
}

// Must agree with the transform built in paintEvent and with the inverse in wheelEvent; change all
// three together. The Y term is subtracted because widget Y runs down.
QPointF SlicePathCanvas::mapToWidget(const QPointF &machine) const
{
    if (boundsDegenerate()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return QPointF(nan, nan);
    }
    QPointF c;
    const double k = fitScale(&c) * zoom;
    return QPointF(c.x() + panX + (machine.x() - bounds.center().x()) * k,
                   c.y() + panY - (machine.y() - bounds.center().y()) * k);
}

CanvasDrawPlan SlicePathCanvas::drawPlan() const
{
    CanvasDrawPlan plan;
    const int pathLists = splitMode ? outerSegments.size() + holeSegments.size() : contourSegments.size();
    // Offsets and hatch are empty in split mode, so the sum then holds only outer boundaries and
    // holes.
    const int total = pathLists + offsetSegments.size() + hatchSegments.size();
    int shown = 0;
    if (total >= 1) {
        // The small epsilon keeps a fraction such as 0.3 of 10 from flooring to 2.
        shown =
            visibleCount >= 0 ? visibleCount : static_cast<int>(std::floor(total * visibleFraction + 1e-9));
        // A count kept from a layer with more lines is cut down to this one.
        shown = std::min(shown, total);
        if (shown < 1)
            shown = 0;
        plan.full = shown >= total;
    }
    if (plan.full) {
        if (splitMode) {
            plan.engine = engineSegments.size();
            plan.outer = outerSegments.size();
            plan.holes = holeSegments.size();
        } else {
            plan.contours = contourSegments.size();
        }
        plan.offsets = offsetSegments.size();
        plan.boundary = infillBoundarySegments.size();
        plan.hatch = hatchSegments.size();
        return plan;
    }
    // Partial drawing replays the scan order: outer before holes, hatch before rings before contours.
    if (splitMode) {
        // The engine backdrop stays whole at each step of the playback, even when no path item is
        // shown yet.
        plan.engine = engineSegments.size();
        plan.outer = std::min(outerSegments.size(), shown);
        plan.holes = std::min(holeSegments.size(), shown - plan.outer);
    } else {
        // The count is dealt out list by list. With 50 hatch lines, 30 offsets, 20 contours and
        // shown = 60, this gives 50, 10 and 0. The boundary stays at 0 until the layer is full.
        plan.hatch = std::min(hatchSegments.size(), shown);
        plan.offsets = std::min(offsetSegments.size(), shown - plan.hatch);
        plan.contours = std::min(contourSegments.size(), shown - plan.hatch - plan.offsets);
    }
    return plan;
}

// legendRect and legendText test the same conditions. A new row needs all three changed, and the
// colour arrays in paintEvent too.
int SlicePathCanvas::legendRowCount() const
{
    if (splitMode)
        return 3;
    return infillBoundarySegments.isEmpty() ? 3 : 4;
}

QRect SlicePathCanvas::legendRect() const
{
    int h = 70;
    if (splitMode)
        h = 80;
    else if (!infillBoundarySegments.isEmpty())
        h = 88;
    // Keeps the box clear of the status line. At a height of 400 with a status, the bottom is 400
    // - 12 - 22 = 366.
    const int statusRoom = statusText.isEmpty() ? 0 : 22;
    const int bottom = height() - 12 - statusRoom;
    return QRect(12, bottom - h, 260, h);
}

QString SlicePathCanvas::legendText(int row) const
{
    if (splitMode) {
        switch (row) {
        case 0:
            return tr("引擎交线");
        case 1:
            return tr("外轮廓");
        case 2:
            return tr("内轮廓");
        default:
            return QString();
        }
    }
    switch (row) {
    case 0:
        return tr("原始线段");
    case 1:
        // The count picks the translation's plural form.
        return ringCount < 1 ? tr("偏移轮廓") : tr("偏移轮廓（+%1 圈）", nullptr, ringCount).arg(ringCount);
    case 2:
        return tr("填充线");
    case 3:
        return infillBoundarySegments.isEmpty() ? QString() : tr("填充域轮廓");
    default:
        return QString();
    }
}

void SlicePathCanvas::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (boundsDegenerate())
        return;

    QPointF c;
    const double k = fitScale(&c) * zoom;
    // The calls apply to a point in reverse order: the bounds centre moves to zero, then comes the
    // scale with the Y flip, then the shift to the area's centre plus the pan.
    QTransform view;
    view.translate(c.x() + panX, c.y() + panY);
    view.scale(k, -k);
    view.translate(-bounds.center().x(), -bounds.center().y());
    painter.setTransform(view);

    // The plate may have changed since the bounds were computed; grid and outline follow it now.
    const Plate plate = activePlate();
    QPen gridPen = cosmeticPen(QColor(148, 158, 189), 1.0);
    // Dash lengths are in units of the pen width, so these are pixels at width 1 whatever the
    // zoom.
    gridPen.setDashPattern({16.0, 7.0});
    painter.setPen(gridPen);
    painter.setBrush(Qt::NoBrush);
    const QVector<QLineF> grid = plateGridLines(plate.w, plate.d, plate.ox, plate.oy);
    if (!grid.isEmpty())
        painter.drawLines(grid);
    painter.setPen(cosmeticPen(QColor(174, 184, 209), 1.5));
    painter.drawRect(QRectF(-plate.ox, -plate.oy, plate.w, plate.d));

    const CanvasDrawPlan plan = drawPlan();
    const QPen enginePen = cosmeticPen(engineColor, 0.9);
    const QPen outerPen = cosmeticPen(outerColor, 1.25);
    const QPen holePen = cosmeticPen(holeColor, 1.25);
    const QPen contourPen = cosmeticPen(contourColor, 1.25);
    const QPen offsetPen = cosmeticPen(offsetColor, 1.05);
    const QPen boundaryPen = cosmeticPen(boundaryColor, 1.15);
    const QPen hatchPen = cosmeticPen(hatchColor, 0.9);
    if (splitMode) {
        // The engine lines go first so that the outer and hole lines cover them.
        drawFirst(painter, engineSegments, plan.engine, enginePen);
        drawFirst(painter, outerSegments, plan.outer, outerPen);
        drawFirst(painter, holeSegments, plan.holes, holePen);
    }
    if (plan.full) {
        if (!splitMode)
            drawFirst(painter, contourSegments, plan.contours, contourPen);
        drawFirst(painter, offsetSegments, plan.offsets, offsetPen);
        drawFirst(painter, infillBoundarySegments, plan.boundary, boundaryPen);
        // Hatch last, so it lies on top of rings and boundary.
        drawFirst(painter, hatchSegments, plan.hatch, hatchPen);
    } else if (!splitMode) {
        // The list drawn later in the scan lies on top here, unlike in the full picture.
        drawFirst(painter, hatchSegments, plan.hatch, hatchPen);
        drawFirst(painter, offsetSegments, plan.offsets, offsetPen);
        drawFirst(painter, contourSegments, plan.contours, contourPen);
    }

    // Legend and status are laid out in widget pixels, so the view transform has to go before
    // them.
    painter.resetTransform();
    const QRect box = legendRect();
    painter.setPen(Qt::NoPen);
    painter.fillRect(box, QColor(255, 255, 255, 185));
    painter.setPen(QPen(QColor(70, 70, 70)));
    // A one pixel outline reaches one pixel past the rectangle's size, so it is shrunk to stay on
    // the filled box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    QFont legendFont = painter.font();
    legendFont.setPointSize(9);
    painter.setFont(legendFont);
    const QColor toolpathColors[] = {contourColor, offsetColor, hatchColor, boundaryColor};
    const QColor splitColors[] = {engineColor, outerColor, holeColor};
    for (int row = 0; row < legendRowCount(); ++row) {
        // The sample line sits 4 pixels above the text baseline of its row: for row 1 they are at
        // 34 and 38 below the top of the box.
        const int y = box.top() + 16 + 18 * row;
        painter.setPen(cosmeticPen(splitMode ? splitColors[row] : toolpathColors[row], 2.0));
        painter.drawLine(QPointF(box.left() + 12, y), QPointF(box.left() + 38, y));
        painter.setPen(QColor(70, 70, 70));
        painter.drawText(QPointF(box.left() + 46, box.top() + 20 + 18 * row), legendText(row));
    }

    if (!statusText.isEmpty()) {
        QFont statusFont = painter.font();
        statusFont.setPointSize(9);
        statusFont.setWeight(QFont::Bold);
        painter.setFont(statusFont);
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QRect(12, height() - 24, std::min(width() - 24, 420), 20),
                         Qt::AlignLeft | Qt::AlignVCenter, statusText);
    }
}

void SlicePathCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        panning = true;
        lastMousePos = event->pos();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SlicePathCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const bool panButton = event->buttons() & (Qt::RightButton | Qt::MiddleButton);
    if (panning && panButton) {
        const QPoint delta = event->pos() - lastMousePos;
        // The pan is kept in widget pixels, so the mouse step is added without dividing by the
        // scale.
        panX += delta.x();
        panY += delta.y();
        lastMousePos = event->pos();
        update();
        event->accept();
        return;
    }
    if (!panning && rect().contains(event->pos()))
        setCursor(Qt::OpenHandCursor);
    QWidget::mouseMoveEvent(event);
}

void SlicePathCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // On a release, buttons() no longer holds the button that was let go, so it tells whether the
    // other one is still down.
    if (panning && (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton)) {
        // Pressing right, then middle, then releasing one keeps the pan going with the other.
        if (!(event->buttons() & (Qt::RightButton | Qt::MiddleButton))) {
            panning = false;
            // The button may be let go outside the widget, since a press keeps the mouse events
            // coming here.
            setCursor(rect().contains(event->pos()) ? Qt::OpenHandCursor : Qt::ArrowCursor);
        }
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SlicePathCanvas::leaveEvent(QEvent *event)
{
    // A drag may leave the widget; the closed hand then stays until the release.
    if (!panning)
        setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

void SlicePathCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        panX = panY = 0.0;
        zoom = 1.0;
        update();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void SlicePathCanvas::wheelEvent(QWheelEvent *event)
{
    if (boundsDegenerate()) {
        event->ignore();
        return;
    }
    QPointF c;
    const double s = fitScale(&c);
    const double k = s * zoom;
    // A widget no larger than its margins gives a scale of zero or less, and the scale is a
    // divisor below.
    if (k <= 1e-18) {
        event->ignore();
        return;
    }
    const QPointF pos = event->position();
    const QPointF bc = bounds.center();
    // Inverse of mapToWidget: the machine point under the cursor at the old zoom.
    const double wx = (pos.x() - c.x() - panX) / k + bc.x();
    const double wy = bc.y() - (pos.y() - c.y() - panY) / k;
    // One wheel notch is 120, so two notches up multiply the zoom by 1.12 * 1.12 = 1.2544 and
    // notches down divide it.
    double next = zoom * std::pow(wheelZoomStep, event->angleDelta().y() / 120.0);
    next = std::max(std::min(next, maxZoom), minZoom);
    if (!qFuzzyCompare(next, zoom)) {
        // Shift the pan so that the machine point under the cursor stays where it is.
        panY += (wy - bc.y()) * s * (next - zoom);
        // For a point 10 mm right of the centre, s = 2 and a zoom going from 1 to 1.12, the pan
        // drops by 10 * 2 * 0.12 = 2.4 pixels. Both shifts need the old zoom, so it is assigned
        // after them.
        panX -= (wx - bc.x()) * s * (next - zoom);
        zoom = next;
        update();
    }
    event->accept();
}
