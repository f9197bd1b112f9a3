#pragma once

#include <QCoreApplication>
#include <QLineF>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

// Grid lines of a W x D plate whose machine origin lies at (ox, oy) on it: 20 mm apart, centred on
// the plate, the lines on the plate border left out. Vertical lines first.
QVector<QLineF> plateGridLines(double plateW, double plateD, double ox, double oy);

// How many lines of each list one paint draws. The engine segments and the infill boundary are
// drawn whole or not at all; the other lists count as path items.
struct CanvasDrawPlan
{
    bool full = false;
    int engine = 0;
    int outer = 0;
    int holes = 0;
    int contours = 0;
    int offsets = 0;
    int hatch = 0;
    int boundary = 0;
};

// The 2D view of one slice layer in machine millimetres (Y up) over the active device's plate.
// The preview control hands it the lists of the layer shown; the plate is read from the device
// settings whenever the bounds are computed and at every paint.
class SlicePathCanvas : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(SlicePathCanvas)

public:
    explicit SlicePathCanvas(QWidget *parent = nullptr);
    ~SlicePathCanvas() override;

    void setSegments(const QVector<QLineF> &lines, bool resetView);
    void setContourSplit(const QVector<QLineF> &outer, const QVector<QLineF> &holes,
                         const QVector<QLineF> &engine, bool resetView);
    void setToolpaths(const QVector<QLineF> &contour, const QVector<QLineF> &offsets,
                      const QVector<QLineF> &hatch, const QVector<QLineF> &infillBoundary, int ringCount,
                      bool resetView);
    void setVisibleSegmentCount(int count);
    void setVisibleFraction(double fraction);
    void setStatusText(const QString &text);
    void refreshPlate();

    // What the next paint shows; for the preview control and its checks.
    CanvasDrawPlan drawPlan() const;
    QRect legendRect() const;
    QString legendText(int row) const;
    int legendRowCount() const;
    QRectF currentBounds() const { return bounds; }
    double zoomFactor() const { return zoom; }
    double viewPanX() const { return panX; }
    double viewPanY() const { return panY; }
    bool isSplitMode() const { return splitMode; }
    int visibleSegmentCount() const { return visibleCount; }
    double visibleSegmentFraction() const { return visibleFraction; }
    const QString &currentStatusText() const { return statusText; }
    // Widget pixel of a machine point in the current view; (NaN, NaN) while the bounds are empty.
    QPointF mapToWidget(const QPointF &machine) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void recomputeBounds();
    void afterListsChanged(bool resetView);
    bool boundsDegenerate() const;
    // Fit scale s (pixels per mm at zoom 1) and the drawing area's centre.
    double fitScale(QPointF *centre) const;

    QVector<QLineF> contourSegments;
    QVector<QLineF> engineSegments;
    QVector<QLineF> outerSegments;
    QVector<QLineF> holeSegments;
    bool splitMode = false;
    QVector<QLineF> offsetSegments;
    QVector<QLineF> hatchSegments;
    QVector<QLineF> infillBoundarySegments;
    int ringCount = 0;
    double visibleFraction = 1.0;
    int visibleCount = -1;
    QRectF bounds;
    QString statusText;
    double panX = 0.0;
    double panY = 0.0;
    double zoom = 1.0;
    bool panning = false;
    QPoint lastMousePos;
};
