#pragma once

#include "slicing/material_process_values.h"

#include <QLineF>
#include <QString>
#include <QVector>

#include <functional>

// Value records that carry a slice job from the main window through the slicing core to the
// writers. Lengths in mm, angles in degrees, speeds in mm/s, laser power in percent; geometry
// in the machine frame (platform origin at (0, 0), Z up from the plate).
//
// Segment lists are QVector<QLineF>. Closed contours are stored as their edges, one segment per
// edge including the closing one; nothing marks where one contour ends and the next begins.

// Which way each cut segment runs relative to the facet it was cut from, one entry per segment of
// the list beside it: +1 when the facet's outward side lies on the segment's right seen from +z
// (the vertex order of the facet tells outward), -1 when on its left, 0 when the facet does not
// tell (an edge lying in the plane, a facet seen edge-on). The segments themselves stay as cut.
// Outlines of material whose facets face outwards then run counter-clockwise, holes clockwise.
using SegmentSides = QVector<qint8>;

struct SliceSettings
{
    bool useOriginalContours = false;
    bool slcOutput = false;
    int contourLayers = 0;
    double contourOffsetMm = 0.0;
    double spotCompensationMm = 0.0;
    double infillSpacingMm = 0.0;
    double infillAngleDeg = 0.0;
    double infillAlternateDeg = 0.0;
    double infillGapMm = 0.0;
};

struct SliceLayer
{
    double zMm = 0.0;
    QVector<QLineF> segments;
    SegmentSides segmentSides;
    QVector<QLineF> contourSegments;
    QVector<QLineF> offsetSegments;
    QVector<QLineF> hatchSegments;
    QVector<QLineF> infillBoundarySegments;
    QVector<QLineF> orderedHatchSegments;
    QVector<QLineF> orderedOffsetSegments;
    QVector<QLineF> orderedContourSegments;
    // contourNetArea of the raw segments, found while the toolpaths were built (which nest the
    // same contours), so that a writer need not nest them again; valid only when hasNetArea.
    bool hasNetArea = false;
    double netAreaMm2 = 0.0;
};

struct SliceResult
{
    bool ok = false;
    QString error;
    QVector<SliceLayer> layers;
    double layerHeightMm = 0.1;
    double contourSpeedMmS = 0.0;
    double infillSpeedMmS = 0.0;
    bool hasToolpaths = false;
    bool hasOrderedToolpaths = false;
    SliceSettings settings;

    SliceResult() = default;
    SliceResult(const SliceResult &) = default;
    SliceResult &operator=(const SliceResult &) = default;
    // Moving hands over only the layers: callers read the error text and the numbers of a
    // result after it was moved from, which a member-wise move would have emptied.
    SliceResult(SliceResult &&other) noexcept;
    SliceResult &operator=(SliceResult &&other) noexcept;
    ~SliceResult() = default;

    // Fills the three travel-ordered lists of every layer and sets hasOrderedToolpaths;
    // does nothing unless hasToolpaths is set. Defined with the travel ordering.
    void buildOrderedToolpaths();
};

// Toolpaths of one layer; moving takes over the four lists and leaves the source empty.
struct LayerToolpaths
{
    QVector<QLineF> contourSegments;
    QVector<QLineF> offsetSegments;
    QVector<QLineF> hatchSegments;
    QVector<QLineF> infillBoundarySegments;
    // contourNetArea of the segments the toolpaths were built from.
    double netAreaMm2 = 0.0;
};

// One layer's raw contours split by nesting depth: even depths (outer boundaries, islands)
// and odd depths (holes).
struct ContourSplit
{
    QVector<QLineF> outerSegments;
    QVector<QLineF> holeSegments;
};

// Parameters of the G-code and CLP writers for one save.
struct SliceExportJob
{
    bool useOriginalContours = false;
    int contourLayers = 0;
    double contourOffsetMm = 0.0;
    double spotCompensationMm = 0.0;
    double infillSpacingMm = 0.0;
    double infillAngleDeg = 0.0;
    double infillAlternateDeg = 0.0;
    double infillGapMm = 0.0;
    double contourScanPowerPercent = 100.0;
    double infillScanPowerPercent = 100.0;
    QString deviceName;
    double formingX = 0.0;
    double formingY = 0.0;
    double formingZ = 0.0;
    QString platformOriginName;
    QString sliceProfileName;
    QString materialName;
    // Unlike a fresh MaterialProcessValues, a fresh job carries zero in all seven values.
    MaterialProcessValues processValues{0.0, 0.0, 0.0, 0, 0, 0, 0};
};

// Work done so far and total work; may be empty, so callers test it before calling.
using ProgressCallback = std::function<void(int done, int total)>;

// Integer code of a slice-file format.
enum OutputFormat : int
{
    OutputFormatGcode = 0,
    OutputFormatSlc = 1,
    OutputFormatClsp = 2,
    OutputFormatClp = 3,
};

// Code of a stored format text: trimmed and compared without regard to case with "SLC",
// "CLSP" and "CLP"; any other text means G-code.
int outputFormatCode(const QString &text);
