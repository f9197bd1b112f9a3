#pragma once

#include "slicing/polygon_adapter.h"
#include "slicing/slice_records.h"

#include <QLineF>
#include <QVector>

#include <vector>

// Which closed contours bound material and which bound holes. Depth 0 is an outer boundary,
// 1 a hole in it, 2 an island in that hole, and so on. Depths come from a union tree of all
// paths, each path matched to the node that represents it; paths no node matches fall back to
// an area-and-containment rule. All functions are re-entrant.

// Depth of every path, in path order.
std::vector<int> computeNestingDepths(const PathsD &paths);

// Turns outer boundaries and islands counter-clockwise and holes clockwise (Y up). A path
// without a depth entry counts as depth 0; paths of zero area stay as they are.
void orientByNestingDepth(PathsD &paths, const std::vector<int> &depths);

// Net area in mm^2 of the closed contours the segments form: 0 for no segments, -1 when they
// close no contour.
double contourNetArea(const QVector<QLineF> &segments);

// The raw contours split by depth; when no contour closes, all input goes to outerSegments.
ContourSplit splitContoursByNesting(const QVector<QLineF> &segments);

// Fallback rule: a path's parent is the smallest larger path that contains its vertex centroid.
std::vector<int> containmentDepths(const PathsD &paths);

// The node of a union tree that represents the path, or null.
const poly::TreeNode *matchPathToNode(const PathD &path, const std::vector<poly::TreeNode> &nodes);

// Clean, bridge and assemble a layer's segments and simplify the closed paths: the common
// first step of the area, split and toolpath functions.
PathsD prepareLayerContours(const QVector<QLineF> &segments);

// Edges of a closed path, closing edge included; a repeated last point is left out.
void appendClosedPathSegments(const PathD &path, QVector<QLineF> &segments);
