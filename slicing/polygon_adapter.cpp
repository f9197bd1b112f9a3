#include "slicing/polygon_adapter.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace poly {
namespace {

// Offsets work on a decimal grid of 1e-5 mm; the boolean operations on the nearest power of two
// above it, which keeps their scale-back exact.
constexpr double offsetScale = 100000.0;
constexpr double booleanScale = 131072.0;
// Clipper 1 rejects coordinates beyond 2^62 - 1; stay clearly inside so that products in its
// 128-bit arithmetic cannot overflow either.
constexpr double maxScaledCoordinate = 4.0e18;

bool toIntPath(const PathD &in, double scale, ClipperLib::Path *out)
{
    out->clear();
    out->reserve(in.size());
    for (const PointD &p : in) {
        const double x = p.x * scale;
        const double y = p.y * scale;
        if (!(std::fabs(x) < maxScaledCoordinate) || !(std::fabs(y) < maxScaledCoordinate))
            return false;
        // llround rounds halves away from zero, as the scale-up must.
        out->emplace_back(static_cast<ClipperLib::cInt>(std::llround(x)),
                          static_cast<ClipperLib::cInt>(std::llround(y)));
    }
    return true;
}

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
    const double inv = 1.0 / scale;
    PathD out;
    out.reserve(in.size());
    for (const ClipperLib::IntPoint &p : in)
        out.emplace_back(static_cast<double>(p.X) * inv, static_cast<double>(p.Y) * inv);
    return out;
}

void collectPreOrder(const ClipperLib::PolyNode &node, int depth, std::vector<TreeNode> *out)
{
    for (const ClipperLib::PolyNode *child : node.Childs) {
        if (child->Contour.size() >= 3)
            out->push_back(TreeNode{toDoublePath(child->Contour, booleanScale), depth});
        collectPreOrder(*child, depth + 1, out);
    }
}

double perpendicularDistanceSquared(const PointD &pt, const PointD &line1, const PointD &line2)
{
    const double a = pt.x - line1.x;
    const double b = pt.y - line1.y;
    const double c = line2.x - line1.x;
    const double d = line2.y - line1.y;
    if (c == 0.0 && d == 0.0)
        return 0.0;
    const double cross = a * d - c * b;
    return cross * cross / (c * c + d * d);
}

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
        if (next == prior)
            break;
        if (distSqr[next] < distSqr[curr]) {
            // The next vertex lies closer to its neighbours' line: drop it instead.
            removed[next] = 1;
            next = nextKept(next, high, removed);
            const size_t next2 = nextKept(next, high, removed);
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

struct IntBox
{
    ClipperLib::cInt minX, minY, maxX, maxY;
};

size_t findRoot(std::vector<size_t> &parent, size_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Splits a set of paths into groups whose boxes, each grown by its path's reach, do not meet, so that a sweep
// over each group meets only its own edges: a layer of many separate parts costs the sum of small sweeps
// instead of one sweep whose active edge list spans every part. Groups come in the order of
// their first path, each group's paths in input order. One group (nothing to gain) when the
// boxes crowd together.
std::vector<std::vector<size_t>> separateGroups(const ClipperLib::Paths &paths,
                                                const std::vector<ClipperLib::cInt> &reach)
{
    const size_t n = paths.size();
    std::vector<std::vector<size_t>> groups;
    std::vector<IntBox> boxes(n);
    std::vector<size_t> order;
    order.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (paths[i].empty())
            continue;
        IntBox b{paths[i][0].X, paths[i][0].Y, paths[i][0].X, paths[i][0].Y};
        for (const ClipperLib::IntPoint &p : paths[i]) {
            b.minX = std::min(b.minX, p.X);
            b.maxX = std::max(b.maxX, p.X);
            b.minY = std::min(b.minY, p.Y);
            b.maxY = std::max(b.maxY, p.Y);
        }
        b.minX -= reach[i];
        b.minY -= reach[i];
        b.maxX += reach[i];
        b.maxY += reach[i];
        boxes[i] = b;
        order.push_back(i);
    }
    if (order.size() < 2)
        return groups;
    std::sort(order.begin(), order.end(), [&](size_t l, size_t r) { return boxes[l].minX < boxes[r].minX; });
    std::vector<size_t> parent(n);
    for (size_t i = 0; i < n; ++i)
        parent[i] = i;
    // Sweep in x with the boxes still open; give up when the comparisons stop being few.
    std::vector<size_t> active;
    size_t comparisons = 0;
    const size_t budget = 64 * n + 1024;
    for (size_t i : order) {
        size_t kept = 0;
        for (size_t a : active) {
            if (boxes[a].maxX < boxes[i].minX)
                continue;
            active[kept++] = a;
            if (++comparisons > budget)
                return {};
            if (boxes[a].minY <= boxes[i].maxY && boxes[i].minY <= boxes[a].maxY) {
                const size_t ra = findRoot(parent, a), ri = findRoot(parent, i);
                if (ra != ri)
                    parent[std::max(ra, ri)] = std::min(ra, ri);
            }
        }
        active.resize(kept);
        active.push_back(i);
    }
    std::vector<int> groupOfRoot(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const size_t r = findRoot(parent, i);
        if (groupOfRoot[r] < 0) {
            groupOfRoot[r] = static_cast<int>(groups.size());
            groups.emplace_back();
        }
        groups[static_cast<size_t>(groupOfRoot[r])].push_back(i);
    }
    if (groups.size() < 2)
        groups.clear();
    return groups;
}

// How far the raw offset of a closed path can reach beyond its vertices, as a multiple of the
// delta: a miter point lies sqrt(2 / r) deltas out (r = 1 + cosine of the angle between the
// normals of the two edges, at least 2 / limit^2), a squared-off corner at most sqrt(2), any
// other point one delta. The raw offsets of two paths farther apart than their reaches cannot
// overlap, so their unions are independent.
double offsetReachFactor(const ClipperLib::Path &p)
{
    constexpr double miterLimit = 10.0;
    const double miterR = 2.0 / (miterLimit * miterLimit);
    double factor = std::sqrt(2.0);
    const size_t n = p.size();
    if (n < 2)
        return factor;
    auto normal = [&](size_t i) {
        const ClipperLib::IntPoint &a = p[i];
        const ClipperLib::IntPoint &b = p[(i + 1) % n];
        const double dx = static_cast<double>(b.X - a.X);
        const double dy = static_cast<double>(b.Y - a.Y);
        const double len = std::sqrt(dx * dx + dy * dy);
        return len > 0.0 ? std::make_pair(dy / len, -dx / len) : std::make_pair(0.0, 0.0);
    };
    std::pair<double, double> previous = normal(n - 1);
    for (size_t j = 0; j < n; ++j) {
        const std::pair<double, double> current = normal(j);
        const double r = 1.0 + current.first * previous.first + current.second * previous.second;
        if (r >= miterR)
            factor = std::max(factor, std::sqrt(2.0 / r));
        previous = current;
    }
    return factor;
}

// The offset turns every path of a set around when the path holding the set's lowest vertex
// (Clipper's rule: largest Y, then smallest X, the earlier path on a tie) runs clockwise. Groups
// offset apart give the same result only when that decision is the same in every group.
int lowestPathOrientation(const ClipperLib::Paths &paths, const std::vector<size_t> &group)
{
    bool found = false;
    ClipperLib::IntPoint lowest;
    size_t lowestPath = 0;
    for (size_t i : group) {
        const ClipperLib::Path &p = paths[i];
        if (p.empty())
            continue;
        size_t high = p.size() - 1;
        while (high > 0 && p[0] == p[high])
            --high;
        size_t distinct = 1;
        ClipperLib::IntPoint best = p[0];
        ClipperLib::IntPoint last = p[0];
        for (size_t k = 1; k <= high; ++k) {
            if (p[k] == last)
                continue;
            last = p[k];
            ++distinct;
            if (p[k].Y > best.Y || (p[k].Y == best.Y && p[k].X < best.X))
                best = p[k];
        }
        if (distinct < 3)
            continue;
        if (!found || best.Y > lowest.Y || (best.Y == lowest.Y && best.X < lowest.X)) {
            found = true;
            lowest = best;
            lowestPath = i;
        }
    }
    if (!found)
        return -1;
    return ClipperLib::Orientation(paths[lowestPath]) ? 1 : 0;
}

void offsetInto(const ClipperLib::Paths &input, double scaledDelta, ClipperLib::Paths *solution)
{
    ClipperLib::ClipperOffset offset(10.0, 0.0);
    offset.AddPaths(input, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    offset.Execute(*solution, scaledDelta);
}

} // namespace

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
            const double xCross = a.x + (pt.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (pt.x < xCross)
                inside = !inside;
        }
    }
    return inside ? PointInPolygonResult::IsInside : PointInPolygonResult::IsOutside;
}

PathsD inflatePaths(const PathsD &paths, double delta)
{
    PathsD result;
    ClipperLib::Paths input;
    if (!std::isfinite(delta) || !toIntPaths(paths, offsetScale, &input))
        return result;
    ClipperLib::Paths solution;
    try {
        const double scaledDelta = delta * offsetScale;
        std::vector<std::vector<size_t>> groups;
        if (input.size() > 1) {
            std::vector<ClipperLib::cInt> reach(input.size());
            bool bounded = true;
            for (size_t i = 0; i < input.size() && bounded; ++i) {
                // A margin for the rounding of the offset points and of the normals.
                const double r =
                    std::ceil(std::fabs(scaledDelta) * offsetReachFactor(input[i]) * 1.01) + 16.0;
                bounded = r < maxScaledCoordinate / 4;
                reach[i] = bounded ? static_cast<ClipperLib::cInt>(r) : 0;
            }
            if (bounded)
                groups = separateGroups(input, reach);
        }
        bool split = !groups.empty();
        if (split) {
            const int first = lowestPathOrientation(input, groups.front());
            for (const std::vector<size_t> &g : groups) {
                const int o = lowestPathOrientation(input, g);
                if (o >= 0 && o != first) {
                    split = false;
                    break;
                }
            }
        }
        if (!split) {
            offsetInto(input, scaledDelta, &solution);
        } else {
            ClipperLib::Paths part;
            ClipperLib::Paths piece;
            for (const std::vector<size_t> &g : groups) {
                part.clear();
                for (size_t i : g)
                    part.push_back(input[i]);
                piece.clear();
                offsetInto(part, scaledDelta, &piece);
                solution.insert(solution.end(), piece.begin(), piece.end());
            }
        }
    } catch (...) {
        return result;
    }
    result.reserve(solution.size());
    for (const ClipperLib::Path &p : solution) {
        if (p.size() >= 3)
            result.push_back(toDoublePath(p, offsetScale));
    }
    return result;
}

PathsD simplifyPaths(const PathsD &paths, double epsilon)
{
    PathsD result;
    result.reserve(paths.size());
    for (const PathD &p : paths)
        result.push_back(simplifyClosedPath(p, epsilon));
    return result;
}

std::vector<TreeNode> unionTreeNodes(const PathsD &paths, FillRule fillRule)
{
    std::vector<TreeNode> nodes;
    ClipperLib::Paths input;
    if (!toIntPaths(paths, booleanScale, &input))
        return nodes;
    const ClipperLib::PolyFillType fill =
        fillRule == FillRule::NonZero ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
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
    } catch (...) {
        nodes.clear();
    }
    return nodes;
}

bool clipOpenPaths(const PathsD &lines, const PathsD &clip, PathsD *pieces)
{
    pieces->clear();
    ClipperLib::Paths subject;
    ClipperLib::Paths clipPaths;
    if (!toIntPaths(lines, booleanScale, &subject) || !toIntPaths(clip, booleanScale, &clipPaths))
        return false;
    ClipperLib::Paths open;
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
        ClipperLib::OpenPathsFromPolyTree(tree, open);
    } catch (...) {
        return false;
    }
    pieces->reserve(open.size());
    for (ClipperLib::Path &p : open) {
        // Clipper 1 hands each clipped piece back running against its source line.
        ClipperLib::ReversePath(p);
        pieces->push_back(toDoublePath(p, booleanScale));
    }
    return true;
}

} // namespace poly
