#include "slicing/travel_ordering.h"

#include "slicing/slice_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

inline double squaredDistance(double ax, double ay, double bx, double by)
{
    const double dy = ay - by;
    const double dx = ax - bx;
    return dy * dy + dx * dx;
}

// The greedy key of one segment seen from the cursor: the squared distance to its nearer end,
// and whether it is written reversed (only when the far end is strictly nearer, so a tie and a
// start point that is not a number both keep the stored direction).
struct PickKey
{
    double key;
    bool reversed;
};

inline PickKey pickKey(const QLineF &s, double curX, double curY)
{
    const double dStart = squaredDistance(curX, curY, s.x1(), s.y1());
    const double dEnd = squaredDistance(curX, curY, s.x2(), s.y2());
    if (dEnd < dStart)
        return {dEnd, true};
    return {dStart, false};
}

// Endpoint index used to find segments that continue the path exactly at the cursor. A pick
// at squared distance 0 is always the greedy choice (no key can be smaller), and the lowest
// such index wins, so it is enough to find the lowest untaken segment with key 0.
//
// A squared distance is 0 when both coordinate differences square to 0, which for doubles
// means equal values, or two values so close to zero that their difference underflows. Folding
// every magnitude below 1e-100 onto 0 puts both kinds into one group: above that bound the
// spacing of doubles (about 1e-116) is far wider than any difference whose square underflows.
// Group members are still checked with the real key, since folding is coarser than the test.
constexpr double kFoldBelow = 1e-100;

inline double foldCoordinate(double v)
{
    return std::fabs(v) < kFoldBelow ? 0.0 : v;
}

inline std::uint64_t mix64(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Coordinates in mm often end in long runs of zero mantissa bits (0.25, 12.5), so every bit of
// both has to reach the low bits the table uses.
inline std::uint64_t pointHash(double x, double y)
{
    std::uint64_t bx, by;
    std::memcpy(&bx, &x, sizeof bx);
    std::memcpy(&by, &y, sizeof by);
    return mix64(bx ^ mix64(by + 0x9E3779B97F4A7C15ull));
}

// Open-addressing table from folded endpoint to the chain of segments having that endpoint,
// chained in ascending segment index.
class EndpointIndex
{
public:
    explicit EndpointIndex(const QVector<QLineF> &segments)
    {
        // At most half full: a lookup of a point that is not stored ends only at an empty slot.
        const size_t n = size_t(segments.size());
        size_t capacity = 16;
        while (capacity < n * 4)
            capacity *= 2;
        mask = capacity - 1;
        table.assign(capacity, -1);
        entrySegment.reserve(n * 2);
        entryNext.reserve(n * 2);
        groups.reserve(n + 1);
        endGroup.reserve(n * 2);
        for (int i = 0; i < segments.size(); ++i) {
            const QLineF &s = segments.at(i);
            endGroup.push_back(addEntry(s.x1(), s.y1(), i));
            endGroup.push_back(addEntry(s.x2(), s.y2(), i));
        }
    }

    // Group of the cursor's point, or -1 when no endpoint lies there.
    int groupAt(double curX, double curY) const
    {
        if (!std::isfinite(curX) || !std::isfinite(curY))
            return -1;
        return findGroup(foldCoordinate(curX), foldCoordinate(curY));
    }

    // Group of where a segment ends when written forward or reversed; the cursor after a pick
    // is that point, so the walk needs no lookup of its own.
    int groupAfter(int segment, bool reversed) const
    {
        return endGroup[size_t(segment) * 2 + (reversed ? 0 : 1)];
    }

    // Lowest untaken segment of group g whose key from the cursor is exactly 0, or -1.
    int findInGroup(int g, const QVector<QLineF> &segments, const std::vector<char> &taken, double curX,
                    double curY, bool *reversed)
    {
        if (g < 0)
            return -1;
        Group &group = groups[size_t(g)];
        while (group.first >= 0 && taken[size_t(entrySegment[size_t(group.first)])])
            group.first = entryNext[size_t(group.first)];
        for (int e = group.first; e >= 0; e = entryNext[size_t(e)]) {
            const int idx = entrySegment[size_t(e)];
            if (taken[size_t(idx)])
                continue;
            const PickKey k = pickKey(segments.at(idx), curX, curY);
            if (k.key == 0.0) {
                *reversed = k.reversed;
                return idx;
            }
        }
        return -1;
    }

private:
    struct Group
    {
        double x;
        double y;
        int first; // entries before it belong to taken segments
        int last;
    };

    int findGroup(double fx, double fy) const
    {
        for (size_t slot = pointHash(fx, fy) & mask;; slot = (slot + 1) & mask) {
            const int g = table[slot];
            if (g < 0)
                return -1;
            if (groups[size_t(g)].x == fx && groups[size_t(g)].y == fy)
                return g;
        }
    }

    // Adds one endpoint and returns its group; -1 for a point that is not finite, which is
    // never at distance 0 from anything.
    int addEntry(double x, double y, int index)
    {
        if (!std::isfinite(x) || !std::isfinite(y))
            return -1;
        const double fx = foldCoordinate(x);
        const double fy = foldCoordinate(y);
        const int e = int(entrySegment.size());
        entrySegment.push_back(index);
        entryNext.push_back(-1);
        size_t slot = pointHash(fx, fy) & mask;
        for (;; slot = (slot + 1) & mask) {
            const int g = table[slot];
            if (g < 0)
                break;
            Group &group = groups[size_t(g)];
            if (group.x == fx && group.y == fy) {
                entryNext[size_t(group.last)] = e;
                group.last = e;
                return g;
            }
        }
        table[slot] = int(groups.size());
        groups.push_back({fx, fy, e, e});
        return table[slot];
    }

    size_t mask = 0;
    std::vector<int> table;
    std::vector<int> entrySegment;
    std::vector<int> entryNext;
    std::vector<Group> groups;
    std::vector<int> endGroup;
};

} // namespace

namespace {

// The flip rule, handing each segment as written to emit.
template <typename Emit>
void flipInto(const QVector<QLineF> &segments, double &curX, double &curY, bool &hasPosition, Emit emit)
{
    for (const QLineF &s : segments) {
        const double dStart = squaredDistance(curX, curY, s.x1(), s.y1());
        const double dEnd = squaredDistance(curX, curY, s.x2(), s.y2());
        if (dStart > dEnd) {
            emit(QLineF(s.p2(), s.p1()));
            curX = s.x1();
            curY = s.y1();
        } else {
            emit(s);
            curX = s.x2();
            curY = s.y2();
        }
        hasPosition = true;
    }
}

// The nearest rule, handing each segment as written to emit; every segment is emitted once.
template <typename Emit>
void nearestInto(const QVector<QLineF> &segments, double &curX, double &curY, bool &hasPosition, Emit emit)
{
    const int n = segments.size();
    if (n == 0)
        return;

    std::vector<char> taken(static_cast<size_t>(n), 0);
    EndpointIndex index(segments);
    // Untaken segments in ascending index order for the full scan; taken ones are dropped
    // lazily while scanning, so each scan costs what is left, not the whole list.
    std::vector<int> alive(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        alive[size_t(i)] = i;

    int cursorGroup = index.groupAt(curX, curY);
    for (int pick = 0; pick < n; ++pick) {
        bool reversed = false;
        int chosen = index.findInGroup(cursorGroup, segments, taken, curX, curY, &reversed);
        if (chosen < 0) {
            // No segment continues the path: the greedy rule over everything left. Among
            // equal keys the first one visited (lowest index) wins.
            double best = 1e300;
            size_t keep = 0;
            for (size_t a = 0; a < alive.size(); ++a) {
                const int idx = alive[a];
                if (taken[size_t(idx)])
                    continue;
                alive[keep++] = idx;
                const PickKey k = pickKey(segments.at(idx), curX, curY);
                if (k.key < best) {
                    best = k.key;
                    chosen = idx;
                    reversed = k.reversed;
                }
            }
            alive.resize(keep);
            if (chosen < 0)
                break;
        }
        taken[size_t(chosen)] = 1;
        cursorGroup = index.groupAfter(chosen, reversed);
        const QLineF &s = segments.at(chosen);
        if (reversed) {
            emit(QLineF(s.p2(), s.p1()));
            curX = s.x1();
            curY = s.y1();
        } else {
            emit(s);
            curX = s.x2();
            curY = s.y2();
        }
        hasPosition = true;
    }

    // Segments the greedy rule cannot rank (a distance that is not a number or overflows) are
    // kept rather than lost; having no usable distance, they leave the cursor where it is.
    for (int i = 0; i < n; ++i) {
        if (!taken[size_t(i)]) {
            emit(segments.at(i));
            hasPosition = true;
        }
    }
}

} // namespace

QVector<QLineF> orderSegmentsFlip(const QVector<QLineF> &segments, double &curX, double &curY,
                                  bool &hasPosition)
{
    QVector<QLineF> out;
    out.reserve(segments.size());
    flipInto(segments, curX, curY, hasPosition, [&out](const QLineF &s) { out.append(s); });
    return out;
}

QVector<QLineF> orderSegmentsNearest(const QVector<QLineF> &segments, double &curX, double &curY,
                                     bool &hasPosition)
{
    QVector<QLineF> out;
    out.reserve(segments.size());
    nearestInto(segments, curX, curY, hasPosition, [&out](const QLineF &s) { out.append(s); });
    return out;
}

namespace {

// Writes one ordered list into the room that TravelWalk::prepareLayer made for it, or into a
// fresh list when there is none of the right size.
template <typename Rule> void orderList(const QVector<QLineF> &source, QVector<QLineF> &ordered, Rule rule)
{
    if (ordered.size() != source.size() || source.isEmpty()) {
        QVector<QLineF> fresh;
        fresh.reserve(source.size());
        rule([&fresh](const QLineF &s) { fresh.append(s); });
        ordered = std::move(fresh);
        return;
    }
    QLineF *out = ordered.data();
    rule([&out](const QLineF &s) { *out++ = s; });
}

} // namespace

void TravelWalk::prepareLayer(SliceLayer &layer)
{
    layer.orderedHatchSegments.resize(layer.hatchSegments.size());
    layer.orderedOffsetSegments.resize(layer.offsetSegments.size());
    layer.orderedContourSegments.resize(layer.contourSegments.size());
}

void TravelWalk::orderLayer(SliceLayer &layer)
{
    orderList(layer.hatchSegments, layer.orderedHatchSegments,
              [&](auto emit) { flipInto(layer.hatchSegments, curX, curY, hasPosition, emit); });
    orderList(layer.offsetSegments, layer.orderedOffsetSegments,
              [&](auto emit) { nearestInto(layer.offsetSegments, curX, curY, hasPosition, emit); });
    orderList(layer.contourSegments, layer.orderedContourSegments,
              [&](auto emit) { nearestInto(layer.contourSegments, curX, curY, hasPosition, emit); });
}

void SliceResult::buildOrderedToolpaths()
{
    if (!hasToolpaths)
        return;
    // One cursor for the whole job, visiting each layer's lists in the order the writers
    // emit them (hatch, offset rings, contour), so every distance is the scanner's real jump.
    TravelWalk walk;
    for (SliceLayer &layer : layers)
        walk.orderLayer(layer);
    hasOrderedToolpaths = true;
}
