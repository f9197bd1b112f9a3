#pragma once

#include "slicing/contour_nesting.h"
#include "slicing/polygon_adapter.h"
#include "slicing/slice_records.h"

#include <QLineF>
#include <QPolygonF>
#include <QVector>

// What the laser scans in one layer: the closed contours moved into the material by the spot
// compensation, offset rings inside them and a serpentine hatch over the rest. Free functions
// without state; the slicing core runs them for many layers at once.
//
// Parameters: ring count n (negative acts as 0), ring offset o, spot compensation c, hatch
// spacing b, hatch angle theta in degrees counter-clockwise from the machine X axis, and gap g
// between the innermost ring and the hatch region; lengths in mm. With the segments' facet sides
// the material follows the facets where they nest the loops otherwise than containment does (see
// nestLayerLoops).
LayerToolpaths buildLayerToolpaths(const QVector<QLineF> &segments, int contourLayers, double contourOffsetMm,
                                   double spotCompensationMm, double infillSpacingMm, double infillAngleDeg,
                                   double infillGapMm, const SegmentSides &segmentSides = SegmentSides());

// Only the compensated, oriented contours, each with more than 2 points and no repeated closing
// point.
QVector<QPolygonF> buildCompensatedContourPolygons(const QVector<QLineF> &segments, double spotCompensationMm,
                                                   const SegmentSides &segmentSides = SegmentSides());

// Appends the serpentine hatch of the region: rows b apart at angle theta, each row's pieces
// reversed on odd rows.
void generateHatch(const PathsD &region, double spacingMm, double angleDeg, QVector<QLineF> &hatch);

// Counter-clockwise rotation about the origin.
PathsD rotatePaths(const PathsD &paths, double angleDeg);
