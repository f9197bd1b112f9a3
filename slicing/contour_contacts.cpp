/*
 * Classifies how closed loops meet by sweeping their edges from left to right, so that an edge is
 * tested only against those whose x ranges still reach it. Paths become edge records that refer
 * back to their path by index; these are sorted, held in active lists while the sweep passes over
 * them, and handed in pairs to a segment test based on signed distances. The box search sweeps
 * whole loops in the same way to find pairs worth testing.
 */
#include "slicing/contour_contacts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Contour points lie on a 1e-4 mm grid and offsets on a 1e-5 mm grid, so a point nearer to a line
// than this lies on it; the margin only absorbs the rounding of the products below.
constexpr double onLineMm = 1e-9;

// The index is that of the edge's start vertex; side tells which of two paths it came from and
// stays 0 for a single loop.
struct Edge
{
    double minX, maxX, minY, maxY;
    int index;
    int side;
};

Edge edgeOf(const PathD &path, size_t i, int side)
{
    const PointD &a = path[i];
    const PointD &b = path[i + 1 < path.size() ? i + 1 : 0];
    return Edge{std::min(a.x, b.x), std::max(a.x, b.x),  std::min(a.y, b.y),
                std::max(a.y, b.y), static_cast<int>(i), side};
}

// A product of two sides is negative only when both points are clearly off the line and opposite
// each other; a distance of 5e-10 counts as 0.
int sideOf(double distance)
{
    return distance > onLineMm ? 1 : (distance < -onLineMm ? -1 : 0);
}

// Whether pt, known to lie on the line through a and b, lies between them.
bool withinSegment(const PointD &pt, const PointD &a, const PointD &b, double length)
{
    // The dot product is the position along the segment times its length, so the limits scale too:
    // 1.5 along a segment of length 2 gives t = 3, inside 0 to 4.
    const double t = (pt.x - a.x) * (b.x - a.x) + (pt.y - a.y) * (b.y - a.y);
    return t >= -onLineMm * length && t <= length * length + onLineMm * length;
}

bool pointOnSegment(const PointD &pt, const PointD &a, const PointD &b)
{
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length == 0.0)
        return std::hypot(pt.x - a.x, pt.y - a.y) <= onLineMm;
    const double distance = ((b.x - a.x) * (pt.y - a.y) - (b.y - a.y) * (pt.x - a.x)) / length;
    return sideOf(distance) == 0 && withinSegment(pt, a, b, length);
}

LoopContact segmentContact(const PointD &p1, const PointD &p2, const PointD &q1, const PointD &q2)
{
    const double lp = std::hypot(p2.x - p1.x, p2.y - p1.y);
    const double lq = std::hypot(q2.x - q1.x, q2.y - q1.y);
    // A segment without length gives no line to measure from and would make the divisions below
    // divide by zero, so it is tested as a point.
    if (lp == 0.0 || lq == 0.0) {
        const bool on = lp == 0.0 ? pointOnSegment(p1, q1, q2) : pointOnSegment(q1, p1, p2);
        return on ? LoopContact::Touch : LoopContact::None;
    }
    // Signed distances of each segment's ends from the other segment's line.
    const int s1 = sideOf(((q2.x - q1.x) * (p1.y - q1.y) - (q2.y - q1.y) * (p1.x - q1.x)) / lq);
    const int s2 = sideOf(((q2.x - q1.x) * (p2.y - q1.y) - (q2.y - q1.y) * (p2.x - q1.x)) / lq);
    const int s3 = sideOf(((p2.x - p1.x) * (q1.y - p1.y) - (p2.y - p1.y) * (q1.x - p1.x)) / lp);
    const int s4 = sideOf(((p2.x - p1.x) * (q2.y - p1.y) - (p2.y - p1.y) * (q2.x - p1.x)) / lp);
    // Diagonals (0,0)-(2,2) and (0,2)-(2,0) give sides -1, 1, 1, -1, so both products are
    // negative. An end on the other's line makes a product 0.
    if (s1 * s2 < 0 && s3 * s4 < 0)
        return LoopContact::Cross;
    // Collinear segments have four zero sides and touch only if an end of one falls within the
    // other: 0 to 2 and 1 to 3 do, 0 to 1 and 2 to 3 do not.
    if ((s1 == 0 && withinSegment(p1, q1, q2, lq)) || (s2 == 0 && withinSegment(p2, q1, q2, lq)) ||
        (s3 == 0 && withinSegment(q1, p1, p2, lp)) || (s4 == 0 && withinSegment(q2, p1, p2, lp)))
        return LoopContact::Touch;
    return LoopContact::None;
}

// Only y is compared: the active edge starts no further right, and expire has removed those ending
// too far left, so the x ranges already meet.
bool boxesMeet(const Edge &a, const Edge &b)
{
    return a.minY <= b.maxY + onLineMm && b.minY <= a.maxY + onLineMm;
}

void sortBySweep(std::vector<Edge> &edges)
{
    std::sort(edges.begin(), edges.end(), [](const Edge &l, const Edge &r) {
        // Side and index break ties, so the first contact found does not depend on how std::sort
        // arranges equal elements.
        if (l.minX != r.minX)
            return l.minX < r.minX;
        if (l.side != r.side)
            return l.side < r.side;
        return l.index < r.index;
    });
}

// Drops the edges that end left of x from an active list.
void expire(std::vector<Edge> &active, double x)
{
    active.erase(
        std::remove_if(active.begin(), active.end(), [x](const Edge &e) { return e.maxX + onLineMm < x; }),
        active.end());
}

} // namespace

PathBox pathBox(const PathD &path)
{
    PathBox b;
    if (path.empty())
        return b;
    b.minX = b.maxX = path.front().x;
    b.minY = b.maxY = path.front().y;
    for (const PointD &p : path) {
        b.minX = std::min(b.minX, p.x);
        b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

LoopContact loopPairContact(const PathD &a, const PathD &b, bool stopAtTouch)
{
    if (a.size() < 2 || b.size() < 2)
        return LoopContact::None;
    const PathBox ba = pathBox(a);
    const PathBox bb = pathBox(b);
    // Only edges inside the common part of the two boxes can meet.
    PathBox window;
    window.minX = std::max(ba.minX, bb.minX) - onLineMm;
    window.maxX = std::min(ba.maxX, bb.maxX) + onLineMm;
    window.minY = std::max(ba.minY, bb.minY) - onLineMm;
    window.maxY = std::min(ba.maxY, bb.maxY) + onLineMm;
    // PathBox::empty looks at x alone, so the y range needs its own test.
    if (window.empty() || window.minY > window.maxY)
        return LoopContact::None;
    std::vector<Edge> edges;
    auto collect = [&](const PathD &path, int side) {
        bool any = false;
        for (size_t i = 0; i < path.size(); ++i) {
            const Edge e = edgeOf(path, i, side);
            if (e.maxX < window.minX || e.minX > window.maxX || e.maxY < window.minY || e.minY > window.maxY)
                continue;
            edges.push_back(e);
            any = true;
        }
        return any;
    };
    // A loop well inside another ends here: for squares spanning 0 to 10 and 4 to 6, no edge of
    // the larger one reaches the window.
    if (!collect(a, 0) || !collect(b, 1))
        return LoopContact::None;
    sortBySweep(edges);
    const PathD *paths[2] = {&a, &b};
    std::vector<Edge> active[2];
    LoopContact found = LoopContact::None;
    for (const Edge &e : edges) {
        std::vector<Edge> &other = active[1 - e.side];
        expire(other, e.minX);
        const PathD &own = *paths[e.side];
        const PathD &far = *paths[1 - e.side];
        const PointD &p1 = own[static_cast<size_t>(e.index)];
        const PointD &p2 = own[(static_cast<size_t>(e.index) + 1) % own.size()];
        for (const Edge &o : other) {
            if (!boxesMeet(e, o))
                continue;
            const LoopContact c = segmentContact(p1, p2, far[static_cast<size_t>(o.index)],
                                                 far[(static_cast<size_t>(o.index) + 1) % far.size()]);
            // Nothing outranks a crossing, so it ends the search; a touch is only remembered,
            // since a later pair may still cross.
            if (c == LoopContact::Cross || (c == LoopContact::Touch && stopAtTouch))
                return c;
            if (c == LoopContact::Touch)
                found = c;
        }
        // Added after its own comparisons, so a pair is met once, by the edge later in the sweep.
        active[e.side].push_back(e);
    }
    return found;
}

LoopContact loopSelfContact(const PathD &loop)
{
    const size_t n = loop.size();
    if (n < 4)
        return LoopContact::None;
    std::vector<Edge> edges;
    edges.reserve(n);
    for (size_t i = 0; i < n; ++i)
        edges.push_back(edgeOf(loop, i, 0));
    sortBySweep(edges);
    std::vector<Edge> active;
    for (const Edge &e : edges) {
        expire(active, e.minX);
        const size_t i = static_cast<size_t>(e.index);
        for (const Edge &o : active) {
            const size_t j = static_cast<size_t>(o.index);
            // Neighbouring edges share an end by construction.
            if ((i + 1) % n == j || (j + 1) % n == i || !boxesMeet(e, o))
                continue;
            const LoopContact c = segmentContact(loop[i], loop[(i + 1) % n], loop[j], loop[(j + 1) % n]);
            // A Touch here does not rule out a crossing further along the sweep;
            // prepareLayerContours compares areas in that case.
            if (c != LoopContact::None)
                return c;
        }
        active.push_back(e);
    }
    return LoopContact::None;
}

std::vector<std::pair<int, int>> overlappingBoxPairs(const std::vector<PathBox> &boxes)
{
    std::vector<std::pair<int, int>> pairs;
    std::vector<int> order(boxes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int l, int r) {
        return boxes[static_cast<size_t>(l)].minX < boxes[static_cast<size_t>(r)].minX;
    });
    for (size_t k = 0; k < order.size(); ++k) {
        const PathBox &a = boxes[static_cast<size_t>(order[k])];
        if (a.empty())
            continue;
        for (size_t m = k + 1; m < order.size(); ++m) {
            const PathBox &b = boxes[static_cast<size_t>(order[m])];
            // With boxes sorted by minX, no later one can reach back to this box either.
            if (b.minX > a.maxX)
                break;
            if (a.overlaps(b))
                pairs.emplace_back(std::min(order[k], order[m]), std::max(order[k], order[m]));
        }
    }
    // Pairs arise in sweep order, so index order has to be restored.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}
