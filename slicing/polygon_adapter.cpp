#include "slicing/polygon_adapter.h"

#include "slicing/point_key_table.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace poly {
namespace {

// Offsets work on a decimal grid of 1e-5 mm; the boolean operations on the nearest power of two
// above it, which keeps their scale-back exact.
constexpr double offsetScale = 100000.0;
constexpr double booleanScale = 131072.0;
// Clipper 1 rejects coordinates beyond 2^62 - 1; stay clearly inside so that products in its
// 128-bit arithmetic cannot overflow either.
constexpr double maxScaledCoordinate = 4.0e18;

// Stops at the first coordinate out of range and leaves the points converted so far in out, so on
// false the output must not be used.
bool toIntPath(const PathD &in, double scale, ClipperLib::Path *out)
{
    out->clear();
    out->reserve(in.size());
    for (const PointD &p : in) {
        const double x = p.x * scale;
        const double y = p.y * scale;
        // The negated less-than makes NaN fail as well. The limit is 4e13 mm at the offset scale
        // and about 3.05e13 mm at the boolean scale.
        if (!(std::fabs(x) < maxScaledCoordinate) || !(std::fabs(y) < maxScaledCoordinate))
            return false;
        // Halves round away from zero, as the scale-up must.
        out->emplace_back(static_cast<ClipperLib::cInt>(roundHalfAwayFromZero(x)),
                          static_cast<ClipperLib::cInt>(roundHalfAwayFromZero(y)));
    }
    return true;
}

// Path i of the input stays path i of the output, short paths included. One unusable path rejects
// the whole set, since leaving it out would change the shape unnoticed.
bool toIntPaths(const PathsD &in, double scale, ClipperLib::Paths *out)
{
    out->clear();
    out->resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (!toIntPath(in[i], scale, &(*out)[i]))
            return false;
    }
    return true;
}

PathD toDoublePath(const ClipperLib::Path &in, double scale)
{
    // For the boolean scale this is exactly 2^-17; for the offset scale the inverse is itself
    // rounded, so coordinates can differ in their last bits.
    const double inv = 1.0 / scale;
    PathD out;
    out.reserve(in.size());
    for (const ClipperLib::IntPoint &p : in)
        out.emplace_back(static_cast<double>(p.X) * inv, static_cast<double>(p.Y) * inv);
    return out;
}

// Clipper's closed results back in mm; pieces of fewer than three points enclose nothing.
PathsD toDoubleAreas(const ClipperLib::Paths &solution, double scale)
{
    PathsD result;
    result.reserve(solution.size());
    for (const ClipperLib::Path &p : solution) {
        if (p.size() >= 3)
            result.push_back(toDoublePath(p, scale));
    }
    return result;
}

// Appends a node before its children, the order bodiesLostToCompensation needs to find a body's
// holes. Outer contours get depth 0, their holes 1, islands in those holes 2. A contour too short
// to keep is skipped, but its children are still visited at their own depth.
void collectPreOrder(const ClipperLib::PolyNode &node, int depth, std::vector<TreeNode> *out)
{
    for (const ClipperLib::PolyNode *child : node.Childs) {
        if (child->Contour.size() >= 3)
            out->push_back(TreeNode{toDoublePath(child->Contour, booleanScale), depth});
        collectPreOrder(*child, depth + 1, out);
    }
}

// The cross product is the base length times the height, so its square over the squared base gives
// the squared height without a root. For the point (1,3) and the line (0,0)-(4,0): cross = -12,
// 144 / 16 = 9.
double perpendicularDistanceSquared(const PointD &pt, const PointD &line1, const PointD &line2)
{
    const double a = pt.x - line1.x;
    const double b = pt.y - line1.y;
    const double c = line2.x - line1.x;
    const double d = line2.y - line1.y;
    // Both neighbours coincide, so the point is the tip of a spike; distance 0 lets the
    // simplification remove it.
    if (c == 0.0 && d == 0.0)
        return 0.0;
    const double cross = a * d - c * b;
    return cross * cross / (c * c + d * d);
}

// Steps forward around the ring, wrapping from high to 0. At least one vertex must still be kept,
// or the second loop would run past the end; a sole survivor is returned as its own neighbour.
size_t nextKept(size_t current, size_t high, const std::vector<char> &removed)
{
    ++current;
    while (current <= high && removed[current])
        ++current;
    if (current <= high)
        return current;
    current = 0;
    while (removed[current])
        ++current;
    return current;
}

// The mirror of nextKept. The first loop stops at 0 without having tested it, because the unsigned
// index cannot go below, hence the check after it before wrapping to high.
size_t priorKept(size_t current, size_t high, const std::vector<char> &removed)
{
    if (current == 0)
        current = high;
    else
        --current;
    while (current > 0 && removed[current])
        --current;
    if (!removed[current])
        return current;
    current = high;
    while (removed[current])
        --current;
    return current;
}

// Removes vertices that lie within epsilon of the line through their current neighbours, until a
// full round finds none. The kept points are input points, unmoved and in order. A sliver can
// shrink to two points, as four collinear ones do, so callers that need an area must check the
// size.
PathD simplifyClosedPath(const PathD &path, double epsilon)
{
    const size_t len = path.size();
    if (len < 4)
        return path;
    const size_t high = len - 1;
    const double epsSqr = epsilon * epsilon;
    std::vector<char> removed(len, 0);
    std::vector<double> distSqr(len);
    distSqr[0] = perpendicularDistanceSquared(path[0], path[high], path[1]);
    distSqr[high] = perpendicularDistanceSquared(path[high], path[0], path[high - 1]);
    for (size_t i = 1; i < high; ++i)
        distSqr[i] = perpendicularDistanceSquared(path[i], path[i - 1], path[i + 1]);

    size_t curr = 0;
    for (;;) {
        // This vertex stays, so walk on to one within tolerance; coming back to the start means
        // that none is left.
        if (distSqr[curr] > epsSqr) {
            const size_t start = curr;
            do {
                curr = nextKept(curr, high, removed);
            } while (curr != start && distSqr[curr] > epsSqr);
            if (curr == start)
                break;
        }
        const size_t prior = priorKept(curr, high, removed);
        size_t next = nextKept(curr, high, removed);
        // Only two vertices remain, and neither has a line to be measured against.
        if (next == prior)
            break;
        if (distSqr[next] < distSqr[curr]) {
            // The next vertex lies closer to its neighbours' line: drop it instead.
            removed[next] = 1;
            next = nextKept(next, high, removed);
            const size_t next2 = nextKept(next, high, removed);
            // Only the two vertices beside the gap have a new neighbour, so only their distances
            // are recomputed. Stale values here would let later removals exceed the tolerance.
            distSqr[curr] = perpendicularDistanceSquared(path[curr], path[prior], path[next]);
            distSqr[next] = perpendicularDistanceSquared(path[next], path[curr], path[next2]);
            curr = next;
        } else {
            removed[curr] = 1;
            curr = next;
            next = nextKept(next, high, removed);
            const size_t prior2 = priorKept(prior, high, removed);
            distSqr[curr] = perpendicularDistanceSquared(path[curr], path[prior], path[next]);
            distSqr[prior] = perpendicularDistanceSquared(path[prior], path[prior2], path[curr]);
        }
    }
    PathD result;
    result.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        if (!removed[i])
            result.push_back(path[i]);
    }
    return result;
}

ClipperLib::PolyFillType clipperFill(FillRule fillRule)
{
    switch (fillRule) {
    case FillRule::NonZero:
        return ClipperLib::pftNonZero;
    case FillRule::Positive:
        return ClipperLib::pftPositive;
    case FillRule::EvenOdd:
        break;
    }
    return ClipperLib::pftEvenOdd;
}

// A null clip means that there is no second operand, as for a union. The flag is what tells a
// truly empty result (ok true) from a failed operation (ok false).
PathsD booleanPaths(ClipperLib::ClipType type, const PathsD &subject, const PathsD *clip, FillRule fillRule,
                    bool *ok)
{
    PathsD result;
    if (ok)
        *ok = false;
    ClipperLib::Paths subjectPaths;
    ClipperLib::Paths clipPaths;
    if (!toIntPaths(subject, booleanScale, &subjectPaths) ||
        (clip && !toIntPaths(*clip, booleanScale, &clipPaths)))
        return result;
    const ClipperLib::PolyFillType fill = clipperFill(fillRule);
    ClipperLib::Paths solution;
    try {
        ClipperLib::Clipper clipper;
        // Has Clipper split result polygons that touch themselves at a vertex.
        clipper.StrictlySimple(true);
        // Degenerate paths are refused by AddPath without harm.
        for (const ClipperLib::Path &p : subjectPaths)
            clipper.AddPath(p, ClipperLib::ptSubject, true);
        for (const ClipperLib::Path &p : clipPaths)
            clipper.AddPath(p, ClipperLib::ptClip, true);
        if (!clipper.Execute(type, solution, fill, fill))
            return result;
    } catch (const std::bad_alloc &) {
        throw; // the slice must fail, not lose the shape
    } catch (...) {
        return result;
    }
    result = toDoubleAreas(solution, booleanScale);
    if (ok)
        *ok = true;
    return result;
}

// The delta is in grid units, not mm. Mitred corners reach at most 10 times the delta before they
// are cut off; the second argument matters only for round joins. Clipper turns the set by the
// contour with the lowest point, so a lone loop grows with a positive delta whichever way it runs.
void offsetInto(const ClipperLib::Paths &input, double scaledDelta, ClipperLib::Paths *solution)
{
    ClipperLib::ClipperOffset offset(10.0, 0.0);
    offset.AddPaths(input, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    offset.Execute(*solution, scaledDelta);
}

} // namespace

// Shoelace sum, positive for counter-clockwise paths and negative for clockwise ones;
// compensateContours tells holes by this sign.
double area(const PathD &path)
{
    const size_t n = path.size();
    if (n < 3)
        return 0.0;
    double a = 0.0;
    size_t prev = n - 1;
    for (size_t i = 0; i < n; ++i) {
        a += (path[prev].y + path[i].y) * (path[prev].x - path[i].x);
        prev = i;
    }
    return a * 0.5;
}

// Holes running against their outline subtract themselves, which gives the net material area.
double totalArea(const PathsD &paths)
{
    double sum = 0.0;
    for (const PathD &p : paths)
        sum += area(p);
    return sum;
}

// Counts the edges crossed by a ray towards positive x; an odd count means inside. The boundary
// test is exact, without a tolerance.
PointInPolygonResult pointInPolygon(const PointD &pt, const PathD &path)
{
    const size_t n = path.size();
    if (n < 3)
        return PointInPolygonResult::IsOutside;
    bool inside = false;
    size_t prev = n - 1;
    for (size_t i = 0; i < n; ++i) {
        const PointD &a = path[prev];
        const PointD &b = path[i];
        prev = i;
        if (pt == b)
            return PointInPolygonResult::IsOn;
        const double minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
        const double minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
        if (pt.x >= minX && pt.x <= maxX && pt.y >= minY && pt.y <= maxY) {
            const double cross = (b.x - a.x) * (pt.y - a.y) - (b.y - a.y) * (pt.x - a.x);
            if (cross == 0.0)
                return PointInPolygonResult::IsOn;
        }
        // Half-open rule on y, so a vertex at the ray's height is counted once.
        if ((a.y > pt.y) != (b.y > pt.y)) {
            // The ends lie on different sides of the ray, so the divisor is not zero. For the
            // point (1,1) and the edge (0,0)-(4,2), xCross = 2, which is to the right and flips
            // the state.
            const double xCross = a.x + (pt.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (pt.x < xCross)
                inside = !inside;
        }
    }
    return inside ? PointInPolygonResult::IsInside : PointInPolygonResult::IsOutside;
}

// A positive delta grows the material and a negative one shrinks it. An empty result can mean that
// the shape vanished or that the offset failed; callers cannot tell which.
PathsD inflatePaths(const PathsD &paths, double delta)
{
    PathsD result;
    ClipperLib::Paths input;
    if (!std::isfinite(delta) || !toIntPaths(paths, offsetScale, &input))
        return result;
    ClipperLib::Paths solution;
    try {
        // One offset over the whole set: the union inside it orders the result by its sweep,
        // which the rings and the hatch region of a layer keep.
        offsetInto(input, delta * offsetScale, &solution);
    } catch (const std::bad_alloc &) {
        throw; // the slice must fail, not lose the shape
    } catch (...) {
        return result;
    }
    return toDoubleAreas(solution, offsetScale);
}

PathsD simplifyPaths(const PathsD &paths, double epsilon)
{
    PathsD result;
    result.reserve(paths.size());
    for (const PathD &p : paths)
        result.push_back(simplifyClosedPath(p, epsilon));
    return result;
}

// An empty list stands for an empty union as well as for a failure.
std::vector<TreeNode> unionTreeNodes(const PathsD &paths, FillRule fillRule)
{
    std::vector<TreeNode> nodes;
    ClipperLib::Paths input;
    if (!toIntPaths(paths, booleanScale, &input))
        return nodes;
    const ClipperLib::PolyFillType fill = clipperFill(fillRule);
    try {
        ClipperLib::Clipper clipper;
        clipper.StrictlySimple(true);
        for (const ClipperLib::Path &p : input) {
            // Degenerate paths are refused by AddPath without harm.
            clipper.AddPath(p, ClipperLib::ptSubject, true);
        }
        ClipperLib::PolyTree tree;
        if (!clipper.Execute(ClipperLib::ctUnion, tree, fill, fill))
            return nodes;
        collectPreOrder(tree, 0, &nodes);
    } catch (const std::bad_alloc &) {
        throw; // the slice must fail, not lose the shape
    } catch (...) {
        nodes.clear();
    }
    return nodes;
}

PathsD unionPaths(const PathsD &paths, FillRule fillRule, bool *ok)
{
    return booleanPaths(ClipperLib::ctUnion, paths, nullptr, fillRule, ok);
}

// With the non-zero rule, holes in either operand must run against their outlines; otherwise they
// count as filled.
PathsD differencePaths(const PathsD &subject, const PathsD &clip, bool *ok)
{
    return booleanPaths(ClipperLib::ctDifference, subject, &clip, FillRule::NonZero, ok);
}

namespace {

// Clipper's open-path intersection on paths already on its grid, each piece running the way its
// source line runs; false when the operation failed.
bool clipIntOpenPaths(const ClipperLib::Paths &subject, const ClipperLib::Paths &clipPaths,
                      ClipperLib::Paths *open)
{
    try {
        ClipperLib::Clipper clipper;
        for (const ClipperLib::Path &p : subject)
            clipper.AddPath(p, ClipperLib::ptSubject, false);
        for (const ClipperLib::Path &p : clipPaths)
            clipper.AddPath(p, ClipperLib::ptClip, true);
        // The Paths overload refuses open subjects; only the tree carries open results.
        ClipperLib::PolyTree tree;
        if (!clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd,
                             ClipperLib::pftEvenOdd))
            return false;
        ClipperLib::OpenPathsFromPolyTree(tree, *open);
    } catch (const std::bad_alloc &) {
        throw; // the slice must fail, not lose the shape
    } catch (...) {
        return false;
    }
    // Clipper 1 hands each clipped piece back running against its source line.
    for (ClipperLib::Path &p : *open)
        ClipperLib::ReversePath(p);
    return true;
}

} // namespace

bool clipOpenPaths(const PathsD &lines, const PathsD &clip, PathsD *pieces)
{
    pieces->clear();
    ClipperLib::Paths subject;
    ClipperLib::Paths clipPaths;
    if (!toIntPaths(lines, booleanScale, &subject) || !toIntPaths(clip, booleanScale, &clipPaths))
        return false;
    ClipperLib::Paths open;
    if (!clipIntOpenPaths(subject, clipPaths, &open))
        return false;
    pieces->reserve(open.size());
    for (const ClipperLib::Path &p : open)
        pieces->push_back(toDoublePath(p, booleanScale));
    return true;
}

namespace {

// A clip edge as Clipper holds it: bot is the end with the larger y, and a line's crossing is
// found from bot with Clipper's slope and rounding, so the same integer comes out.
struct CrossingEdge
{
    ClipperLib::cInt botX, botY, topY;
    double dx;
};

inline ClipperLib::cInt clipperRound(double v)
{
    return v < 0.0 ? static_cast<ClipperLib::cInt>(v - 0.5) : static_cast<ClipperLib::cInt>(v + 0.5);
}

// Clipper merges a vertex that lies exactly on the line through its neighbours; the merged edge
// would round its crossings differently, so such a clip is left to Clipper.
bool exactlyCollinear(const ClipperLib::IntPoint &a, const ClipperLib::IntPoint &b,
                      const ClipperLib::IntPoint &c)
{
    __extension__ typedef __int128 Wide;
    return Wide(a.Y - b.Y) * Wide(b.X - c.X) == Wide(a.X - b.X) * Wide(b.Y - c.Y);
}

// Collects the edges of the clip that a line can cross. False when a path holds what a plain
// crossing count would treat apart from Clipper.
bool crossingEdges(const ClipperLib::Paths &clip, std::vector<CrossingEdge> *edges,
                   std::vector<ClipperLib::cInt> *vertexYs)
{
    ClipperLib::Path ring;
    for (const ClipperLib::Path &path : clip) {
        // Repeated points are dropped, as Clipper does; they make no edge.
        ring.clear();
        for (const ClipperLib::IntPoint &p : path) {
            if (ring.empty() || !(p == ring.back()))
                ring.push_back(p);
        }
        while (ring.size() > 1 && ring.front() == ring.back())
            ring.pop_back();
        if (ring.size() < 3) {
            // Clipper drops such a path; its vertices must still not sit on a line.
            for (const ClipperLib::IntPoint &p : ring)
                vertexYs->push_back(p.Y);
            continue;
        }
        const size_t n = ring.size();
        for (size_t i = 0; i < n; ++i) {
            const ClipperLib::IntPoint &prev = ring[(i + n - 1) % n];
            const ClipperLib::IntPoint &cur = ring[i];
            const ClipperLib::IntPoint &next = ring[(i + 1) % n];
            if (exactlyCollinear(prev, cur, next))
                return false;
            vertexYs->push_back(cur.Y);
            if (cur.Y == next.Y)
                continue;
            const ClipperLib::IntPoint &bot = cur.Y > next.Y ? cur : next;
            const ClipperLib::IntPoint &top = cur.Y > next.Y ? next : cur;
            const double dx = static_cast<double>(top.X - bot.X) / static_cast<double>(top.Y - bot.Y);
            edges->push_back(CrossingEdge{bot.X, bot.Y, top.Y, dx});
        }
    }
    return true;
}

// The scanline clip proper; false when the case must go to Clipper.
bool clipLinesByCrossings(const ClipperLib::Paths &lines, const ClipperLib::Paths &clip,
                          std::vector<LinePiece> *pieces)
{
    struct Line
    {
        ClipperLib::cInt y, left, right;
    };
    std::vector<Line> rows;
    rows.reserve(lines.size());
    for (const ClipperLib::Path &l : lines) {
        if (l.size() != 2 || l[0].Y != l[1].Y || !(l[0].X < l[1].X))
            return false;
        rows.push_back(Line{l[0].Y, l[0].X, l[1].X});
    }
    std::sort(rows.begin(), rows.end(), [](const Line &a, const Line &b) { return a.y < b.y; });
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].y == rows[i - 1].y)
            return false;
    }
    std::vector<CrossingEdge> edges;
    std::vector<ClipperLib::cInt> vertexYs;
    if (!crossingEdges(clip, &edges, &vertexYs))
        return false;
    // A vertex at a line's height is where Clipper's own order of events decides.
    for (ClipperLib::cInt y : vertexYs) {
        const auto at = std::lower_bound(rows.begin(), rows.end(), y,
                                         [](const Line &r, ClipperLib::cInt v) { return r.y < v; });
        if (at != rows.end() && at->y == y)
            return false;
    }
    std::sort(edges.begin(), edges.end(),
              [](const CrossingEdge &a, const CrossingEdge &b) { return a.topY < b.topY; });
    std::vector<CrossingEdge> active;
    std::vector<ClipperLib::cInt> xs;
    size_t nextEdge = 0;
    const double inv = 1.0 / booleanScale;
    for (const Line &row : rows) {
        while (nextEdge < edges.size() && edges[nextEdge].topY < row.y)
            active.push_back(edges[nextEdge++]);
        xs.clear();
        size_t kept = 0;
        for (size_t i = 0; i < active.size(); ++i) {
            const CrossingEdge &e = active[i];
            if (e.botY < row.y)
                continue;
            active[kept++] = e;
            xs.push_back(e.botX + clipperRound(e.dx * static_cast<double>(row.y - e.botY)));
        }
        active.resize(kept);
        if (xs.empty())
            continue;
        if (xs.size() & 1)
            return false;
        std::sort(xs.begin(), xs.end());
        for (size_t i = 1; i < xs.size(); ++i) {
            if (xs[i] == xs[i - 1])
                return false;
        }
        if (!(xs.front() > row.left) || !(xs.back() < row.right))
            return false;
        const double y = static_cast<double>(row.y) * inv;
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            pieces->push_back(LinePiece{PointD(static_cast<double>(xs[i]) * inv, y),
                                        PointD(static_cast<double>(xs[i + 1]) * inv, y)});
    }
    return true;
}

} // namespace

bool clipHorizontalLines(const PathsD &lines, const PathsD &clip, std::vector<LinePiece> *pieces)
{
    pieces->clear();
    ClipperLib::Paths subject;
    ClipperLib::Paths clipPaths;
    if (!toIntPaths(lines, booleanScale, &subject) || !toIntPaths(clip, booleanScale, &clipPaths))
        return false;
    if (clipLinesByCrossings(subject, clipPaths, pieces))
        return true;
    pieces->clear();
    ClipperLib::Paths open;
    if (!clipIntOpenPaths(subject, clipPaths, &open))
        return false;
    for (const ClipperLib::Path &p : open) {
        const PathD path = toDoublePath(p, booleanScale);
        for (size_t i = 1; i < path.size(); ++i)
            pieces->push_back(LinePiece{path[i - 1], path[i]});
    }
    return true;
}

} // namespace poly
