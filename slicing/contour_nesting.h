#pragma once

#include "slicing/polygon_adapter.h"
#include "slicing/slice_records.h"

#include <QLineF>
#include <QVector>

#include <vector>

// Which closed contours bound material and which bound holes. Depth 0 is an outer boundary,
// 1 a hole in it, 2 an island in that hole, and so on. A loop's depth is the number of other
// loops that hold it wholly, whatever the directions in which the cut left them and however
// close their areas are; loops that cross each other (overlapping bodies) are siblings, and
// material lies where the depth is even. Containment alone cannot tell a shaft filling its bore
// from a doubled hole, nor a body inside another's outline from a hole in it; the facets the
// loops were cut from can, and where the caller hands their sides over (SegmentSides) they decide
// such layers. All functions are re-entrant.

// Depth of every path, in path order.
std::vector<int> computeNestingDepths(const PathsD &paths);

// The depths, and whether the boundaries of any two loops touch or cross, in which case the
// layer's material is the union of its bodies rather than a set of nested loops.
struct LayerNesting
{
    std::vector<int> depths;
    bool loopsMeet = false;
    // The depths' parity follows the facets rather than containment: the material is then the
    // Positive-winding union of the loops turned by depth (windingMaterial), never the loops one
    // by one. loopsMeet is set with it.
    bool byWinding = false;
};
LayerNesting nestLayerLoops(const PathsD &paths);

// The same, with the facet vote of every path (prepareLayerContours gives them). Where the loops'
// clear votes all say what containment says, the answer is nestLayerLoops' own. Where they say
// otherwise (bodies inside bodies, a plug in its bore, a pin across a hole), the facets decide
// each loop with a clear vote and containment the others, and byWinding is set. Votes of a layer
// whose outermost loops vote for holes are read reversed (a mesh facing inwards); a layer where
// outermost loops still vote both ways, or where none of them votes, keeps nestLayerLoops' answer.
LayerNesting nestLayerLoops(const PathsD &paths, const std::vector<double> &votes);

// The Positive-winding union of the paths, each turned as its depth says (orientByNestingDepth).
PathsD windingMaterial(const PathsD &paths, const LayerNesting &nesting, bool *ok);

// Turns outer boundaries and islands counter-clockwise and holes clockwise (Y up). A path
// without a depth entry counts as depth 0; paths of zero area stay as they are.
void orientByNestingDepth(PathsD &paths, const std::vector<int> &depths);

// Net area in mm^2 of the material the closed contours bound (overlapping bodies counted once):
// 0 for no segments, -1 when they close no contour.
double contourNetArea(const QVector<QLineF> &segments, const SegmentSides &sides = SegmentSides());
// The same for contours that prepareLayerContours gave (not empty) and their nesting, for
// callers that have nested them already. `material`: windingMaterial of them, where the caller
// has made it already (and it succeeded); counted for overlapping loops instead of a union anew.
double preparedContoursNetArea(const PathsD &paths, const LayerNesting &nesting,
                               const PathsD *material = nullptr);

// The raw contours split by depth; when no contour closes, all input goes to outerSegments. With
// the segments' facet sides the depths follow them as for the area.
ContourSplit splitContoursByNesting(const QVector<QLineF> &segments,
                                    const SegmentSides &sides = SegmentSides());

// The quicker rules depths once came from, kept for their callers. Centroid rule: a path's parent
// is the smallest larger path that contains its vertex centroid, which makes a hole of a smaller
// body that overlaps a larger one. A non-zero union tree loses a hole that runs the way its body
// does, so no node represents it.
std::vector<int> containmentDepths(const PathsD &paths);

// The node of a union tree that represents the path, or null.
const poly::TreeNode *matchPathToNode(const PathD &path, const std::vector<poly::TreeNode> &nodes);

// Clean, bridge and assemble a layer's segments and simplify the closed paths, a loop that
// crosses itself taken apart into simple loops: the common first step of the area, split and
// toolpath functions.
// Given the segments' facet sides and `votes`, the facet vote of every path goes to `votes` (0 for
// the pieces of a loop taken apart).
PathsD prepareLayerContours(const QVector<QLineF> &segments, const SegmentSides &sides = SegmentSides(),
                            std::vector<double> *votes = nullptr);

// Edges of a closed path, closing edge included; a repeated last point is left out.
void appendClosedPathSegments(const PathD &path, QVector<QLineF> &segments);

// How many edges appendClosedPathSegments appends for the path.
size_t closedPathEdgeCount(const PathD &path);
