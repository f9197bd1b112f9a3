#pragma once

#include <vector>

// Double-precision polygon types (mm) and the few polygon operations the contour code needs,
// implemented over Clipper 1. Only polygon_adapter.cpp sees Clipper's integer types.
//
// Closed paths never repeat their first point at the end. Every operation is re-entrant: each
// call makes its own Clipper objects. A Clipper failure (coordinates outside its range) gives an
// empty result, never an exception; only a failed allocation is passed on (std::bad_alloc), so
// that a caller out of memory fails instead of losing the shape.

struct PointD
{
    double x = 0.0;
    double y = 0.0;
    PointD() = default;
    PointD(double px, double py) : x(px), y(py) {}
    friend bool operator==(const PointD &a, const PointD &b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const PointD &a, const PointD &b) { return !(a == b); }
};

using PathD = std::vector<PointD>;
using PathsD = std::vector<PathD>;

namespace poly {

enum class FillRule
{
    EvenOdd,
    NonZero,
    Positive,
};

enum class PointInPolygonResult
{
    IsOn,
    IsInside,
    IsOutside,
};

// Shoelace area, positive for counter-clockwise paths with Y up; 0 below 3 points.
double area(const PathD &path);

// Sum of the signed areas: the area a set of oriented paths bounds, holes counted negative.
double totalArea(const PathsD &paths);

// Crossing test on doubles; a point on an edge or vertex is reported as IsOn.
PointInPolygonResult pointInPolygon(const PointD &pt, const PathD &path);

// Grows (delta > 0) or shrinks (delta < 0) closed polygons by delta mm with miter joins
// (limit 10), on a 1e-5 mm grid. A single path grows whichever way it turns; for a set, the
// orientation of the lowest path decides which side is material. Paths of fewer than 3 points
// are dropped from the result.
PathsD inflatePaths(const PathsD &paths, double delta);

// Removes vertices closer than epsilon to the line through their neighbours, repeatedly, from
// closed paths of at least 4 points. A path is never dropped, only thinned.
PathsD simplifyPaths(const PathsD &paths, double epsilon);

// One polygon of a union tree, with its depth (the root's children have depth 0).
struct TreeNode
{
    PathD polygon;
    int depth = 0;
};

// Union of closed paths (strictly simple output) as a tree, listed in pre-order: a node, then
// its children in order. Nodes with fewer than 3 points are left out.
std::vector<TreeNode> unionTreeNodes(const PathsD &paths, FillRule fillRule);

// Union of closed paths under the fill rule, strictly simple: outer boundaries counter-clockwise,
// holes clockwise (Y up). Empty when the operation failed, which ok (when given) tells apart
// from an empty union.
PathsD unionPaths(const PathsD &paths, FillRule fillRule, bool *ok = nullptr);

// The part of the subject that lies outside the clip, both filled by non-zero winding. Empty
// when the operation failed, which ok (when given) tells apart from an empty difference.
PathsD differencePaths(const PathsD &subject, const PathsD &clip, bool *ok = nullptr);

// Intersection of open polylines with closed clip polygons under even-odd filling. Every piece
// runs the way its source line runs. Returns false (and no pieces) when the operation failed.
bool clipOpenPaths(const PathsD &lines, const PathsD &clip, PathsD *pieces);

// One straight piece of a clipped line, running the way its line runs.
struct LinePiece
{
    PointD from;
    PointD to;
};

// clipOpenPaths for the hatch, each result polyline given as its consecutive point pairs: lines of
// two points each, running towards +x at one height, reaching beyond the clip on both sides. The
// pieces are Clipper's, point for point; only their order may differ (line by line, along each
// line). A line at the height of a clip vertex, or anything else a plain crossing count cannot
// decide as Clipper does, makes the whole call go through clipOpenPaths.
bool clipHorizontalLines(const PathsD &lines, const PathsD &clip, std::vector<LinePiece> *pieces);

} // namespace poly
