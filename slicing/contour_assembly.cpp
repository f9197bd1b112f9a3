#include "slicing/contour_assembly.h"

#include "slicing/point_key_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double collinearSine = std::sin(3.8e-5 * M_PI / 180.0);
const double collinearSineSquared = collinearSine * collinearSine;
constexpr int strictMergePasses = 26;
constexpr double looseMergeTolerance = 0.004;
constexpr int looseMergePasses = 18;
constexpr double bridgeDistance = 0.14;
constexpr int bridgeRepetitions = 4;
constexpr double closingDistance = 0.042;
// Share of a loop's (and of a whole layer's) facet-told length that may run against the loop's
// majority before its votes count for nothing: an eighth keeps a vote through a few flipped
// facets, while facets flipped at random give small loops clear votes the wrong way.
constexpr double maxFacetDissent = 0.125;

inline double squaredDistance(double ax, double ay, double bx, double by)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    return dx * dx + dy * dy;
}

inline QPointF roundedPoint(const PointKey &k)
{
    return QPointF(keyCoordinate(k.kx), keyCoordinate(k.ky));
}

// Cell of the gap-bridging grid. The cell is a little larger than the bridging distance, so every
// end within that distance lies in one of the 3 x 3 cells around a point despite rounding in the
// division; clamping keeps huge or non-finite coordinates defined without splitting near points.
inline qint64 gridCell(double v)
{
    constexpr double cellSize = bridgeDistance * 1.0625;
    constexpr double limit = 1.0e15;
    const double c = std::floor(v / cellSize);
    if (!(c > -limit))
        return static_cast<qint64>(-limit);
    if (!(c < limit))
        return static_cast<qint64>(limit);
    return static_cast<qint64>(c);
}

std::uint64_t hashCell(const PointKey &k)
{
    return hashPointKey(k);
}

using CellTable = OrderedKeyTable<PointKey, hashCell>;

} // namespace

namespace {

// Below 2^40 grid steps (1e8 mm) the point of a key rounds back to the key itself: the division
// by 10000 and the product with 10000 are each off by half a unit in the last place, far less than
// the half step that would change the rounding.
inline bool roundsBackExactly(const PointKey &k)
{
    constexpr qint64 limit = qint64(1) << 40;
    return k.kx < limit && k.kx > -limit && k.ky < limit && k.ky > -limit;
}

// A segment with the numbers of its end keys in a key table, so that the later steps look keys
// up by number instead of hashing every end again. Numbers are exact when each names the key of
// its own end, pointKeyOf(line end); the bridging and assembly steps rely on that.
struct KeyedSegment
{
    QLineF line;
    int start;
    int end;
    // Length of the segment that the facets it was cut from run along it from start to end,
    // minus the length they run against it; 0 where no facet tells.
    double side = 0.0;
    // The length along which its facets tell at all, whichever way: beside `side` it keeps how
    // much of a merged run its facets contradict each other.
    double voting = 0.0;
};

// The number of the key of p, the point of key k (numbered `known`): k itself except far beyond
// any plate.
inline int roundedNumber(const QPointF &p, const PointKey &k, int known, PointKeyTable &keys)
{
    if (roundsBackExactly(k))
        return known;
    const PointKey r = pointKeyOf(p.x(), p.y());
    return r == k ? known : keys.insert(r);
}

// Survivor counts per undirected segment, found from its lower end number: a short list per end
// (an end rarely has more than two segments), cheaper than hashing the pair.
class PairCounter
{
public:
    PairCounter(size_t segments, size_t keys)
    {
        firstAtLower.assign(keys, -1);
        undirected.reserve(segments + 8);
    }

    // Whether one more copy of the segment between the two key numbers may stay: at most two do,
    // in either direction.
    bool admit(int i1, int i2)
    {
        const size_t lower = static_cast<size_t>(std::min(i1, i2));
        const int higher = std::max(i1, i2);
        if (firstAtLower.size() <= lower)
            firstAtLower.resize(std::max(lower + 1, firstAtLower.size() * 2), -1);
        int entry = firstAtLower[lower];
        while (entry >= 0 && undirected[static_cast<size_t>(entry)].higher != higher)
            entry = undirected[static_cast<size_t>(entry)].next;
        if (entry < 0) {
            undirected.push_back(Undirected{higher, 0, firstAtLower[lower]});
            entry = static_cast<int>(undirected.size()) - 1;
            firstAtLower[lower] = entry;
        }
        int &count = undirected[static_cast<size_t>(entry)].count;
        if (count >= 2)
            return false;
        ++count;
        return true;
    }

private:
    struct Undirected
    {
        int higher;
        int count;
        int next;
    };
    std::vector<int> firstAtLower;
    std::vector<Undirected> undirected;
};

// The survivors of deduplication, numbered exactly in `keys`, each with the facet side of its
// segment in `sides` (one entry per segment, or none) weighted by its length.
std::vector<KeyedSegment> dedupeInto(const QVector<QLineF> &segments, PointKeyTable &keys,
                                     const SegmentSides *sides = nullptr)
{
    const bool sided = sides && sides->size() == segments.size();
    int at = -1;
    std::vector<KeyedSegment> out;
    out.reserve(static_cast<size_t>(segments.size()));
    PairCounter pairs(static_cast<size_t>(segments.size()),
                      static_cast<size_t>(keys.size()) + static_cast<size_t>(segments.size()) + 16);
    for (const QLineF &s : segments) {
        ++at;
        const PointKey k1 = pointKeyOf(s.x1(), s.y1());
        const PointKey k2 = pointKeyOf(s.x2(), s.y2());
        if (k1 == k2)
            continue;
        const QPointF p1 = roundedPoint(k1);
        const QPointF p2 = roundedPoint(k2);
        if (squaredDistance(p1.x(), p1.y(), p2.x(), p2.y()) < 1e-20)
            continue;
        const int i1 = keys.insert(k1);
        const int i2 = keys.insert(k2);
        if (!pairs.admit(i1, i2))
            continue;
        const double length = sided ? std::sqrt(squaredDistance(p1.x(), p1.y(), p2.x(), p2.y())) : 0.0;
        const double side = sided ? (*sides)[at] * length : 0.0;
        const double voting = sided && (*sides)[at] != 0 ? length : 0.0;
        out.push_back(KeyedSegment{QLineF(p1, p2), roundedNumber(p1, k1, i1, keys),
                                   roundedNumber(p2, k2, i2, keys), side, voting});
    }
    return out;
}

// dedupeInto for a list numbered exactly in `keys`: the same survivors in the same order, found
// from the numbers without hashing an end again. A list that would lose every segment stays as
// it is, as dedupeSegments leaves it.
void dedupeNumbered(std::vector<KeyedSegment> &list, PointKeyTable &keys)
{
    std::vector<KeyedSegment> out;
    out.reserve(list.size());
    PairCounter pairs(list.size(), static_cast<size_t>(keys.size()));
    for (const KeyedSegment &s : list) {
        if (s.start == s.end)
            continue;
        // Copies: a key added for a far end below may move the table's storage.
        const PointKey k1 = keys.key(s.start);
        const PointKey k2 = keys.key(s.end);
        const QPointF p1 = roundedPoint(k1);
        const QPointF p2 = roundedPoint(k2);
        if (squaredDistance(p1.x(), p1.y(), p2.x(), p2.y()) < 1e-20)
            continue;
        if (!pairs.admit(s.start, s.end))
            continue;
        out.push_back(KeyedSegment{QLineF(p1, p2), roundedNumber(p1, k1, s.start, keys),
                                   roundedNumber(p2, k2, s.end, keys), s.side, s.voting});
    }
    if (!out.empty())
        list.swap(out);
}

QVector<QLineF> plainSegments(const std::vector<KeyedSegment> &segments)
{
    QVector<QLineF> out;
    out.reserve(static_cast<int>(segments.size()));
    for (const KeyedSegment &s : segments)
        out.append(s.line);
    return out;
}

std::vector<KeyedSegment> keyedSegments(const QVector<QLineF> &segments, PointKeyTable &keys)
{
    std::vector<KeyedSegment> out;
    out.reserve(static_cast<size_t>(segments.size()));
    for (const QLineF &s : segments)
        out.push_back(KeyedSegment{s, keys.insert(pointKeyOf(s.x1(), s.y1())),
                                   keys.insert(pointKeyOf(s.x2(), s.y2()))});
    return out;
}

} // namespace

QVector<QLineF> dedupeSegments(const QVector<QLineF> &segments)
{
    PointKeyTable keys(static_cast<size_t>(segments.size()) + 8);
    const std::vector<KeyedSegment> out = dedupeInto(segments, keys);
    if (out.empty() && !segments.isEmpty())
        return segments;
    return plainSegments(out);
}

namespace {

inline bool strictlyCollinear(const QPointF &a, const QPointF &b, const QPointF &c)
{
    const double abx = b.x() - a.x();
    const double aby = b.y() - a.y();
    const double bcx = c.x() - b.x();
    const double bcy = c.y() - b.y();
    const double cross = abx * bcy - aby * bcx;
    // The rule below compares |cross| with |ab| |bc| sin as hypot computes them. Squared, the same
    // comparison needs no hypot: each side of it is then off by a few units in the last place at
    // most, so a margin of 1e-9 either way settles it exactly as the rule does. Only turns within
    // that margin, and lengths whose squares could underflow or overflow, are left to the rule.
    const double ab2 = abx * abx + aby * aby;
    const double bc2 = bcx * bcx + bcy * bcy;
    if (ab2 > 1e-100 && ab2 < 1e100 && bc2 > 1e-100 && bc2 < 1e100) {
        const double lengths2 = ab2 * bc2;
        if (lengths2 > 1e-58) {
            const double bound = lengths2 * collinearSineSquared;
            const double cross2 = cross * cross;
            if (cross2 > bound * (1.0 + 1e-9))
                return false;
            if (cross2 < bound * (1.0 - 1e-9))
                return true;
        }
    }
    const double p = std::hypot(abx, aby) * std::hypot(bcx, bcy);
    if (p < 1e-30)
        return true;
    return p * collinearSine >= std::fabs(cross);
}

inline bool nearlyCollinear(const QPointF &a, const QPointF &b, const QPointF &c, double toleranceSquared)
{
    if (strictlyCollinear(a, b, c))
        return true;
    const double d = squaredDistance(a.x(), a.y(), c.x(), c.y());
    if (d < 1e-30)
        return squaredDistance(a.x(), a.y(), b.x(), b.y()) <= toleranceSquared;
    const double t = ((b.x() - a.x()) * (c.x() - a.x()) + (b.y() - a.y()) * (c.y() - a.y())) / d;
    const double px = a.x() + t * (c.x() - a.x());
    const double py = a.y() + t * (c.y() - a.y());
    return squaredDistance(b.x(), b.y(), px, py) <= toleranceSquared;
}

} // namespace

bool isStrictlyCollinear(const QPointF &a, const QPointF &b, const QPointF &c)
{
    return strictlyCollinear(a, b, c);
}

bool isNearlyCollinear(const QPointF &a, const QPointF &b, const QPointF &c, double toleranceSquared)
{
    return nearlyCollinear(a, b, c, toleranceSquared);
}

namespace {

// Runs up to maxPasses merge passes over `current` (replaced by the result) and tells whether the
// result is numbered exactly, given whether `current` was.
//
// A pass walks the keys in the order they first appear in its list and merges the two segments
// meeting alone at a key when the predicate accepts them. Rather than rebuilding the list and
// its incidence table for every pass, the passes after the first look only at the ends of the
// segments merged in the pass before: at every other key the same two segments meet again, so
// the same answer would come out. The list order stays implicit: survivors keep their place and
// merged segments are appended, so the position in `all` orders the list of every pass. Incidence
// counts change only at the middle key of a merge (it disappears), so a key keeps its count and
// only the incidences of two-segment keys need to be held.
template <typename Predicate>
bool mergePasses(std::vector<KeyedSegment> &current, PointKeyTable &keys, const Predicate &predicate,
                 int maxPasses, bool exact)
{
    if (current.size() <= 1 || maxPasses <= 0)
        return exact;
    std::vector<KeyedSegment> all = current;
    const size_t n = all.size();
    std::vector<char> alive(n, 1);
    std::vector<int> usedInPass(n, -1);
    const size_t keyCount = static_cast<size_t>(keys.size());
    // Incidence = segment * 2, plus 1 for the end point; its value orders incidences as the
    // list does.
    std::vector<int> incidenceCount(keyCount, 0);
    std::vector<int> incidenceA(keyCount, -1);
    std::vector<int> incidenceB(keyCount, -1);
    std::vector<int> candidates;
    candidates.reserve(keyCount);
    for (size_t i = 0; i < n; ++i) {
        for (int end = 0; end < 2; ++end) {
            const size_t k = static_cast<size_t>(end ? all[i].end : all[i].start);
            const int incidence = static_cast<int>(i) * 2 + end;
            if (incidenceCount[k] == 0) {
                incidenceA[k] = incidence;
                candidates.push_back(static_cast<int>(k));
            } else if (incidenceCount[k] == 1) {
                incidenceB[k] = incidence;
            }
            ++incidenceCount[k];
        }
    }

    struct Merge
    {
        int keyA, keyB, keyC;
        int p, q;
    };
    std::vector<Merge> merges;
    std::vector<int> dirtySeen(keyCount, -1);
    // Next candidates as (first appearance, key): one key per incidence, so the order is total.
    std::vector<std::uint64_t> ordered;
    bool incremental = true;
    int passesRun = 0;
    for (int pass = 0; pass < maxPasses; ++pass) {
        passesRun = pass + 1;
        merges.clear();
        for (int key : candidates) {
            const size_t k = static_cast<size_t>(key);
            if (incidenceCount[k] != 2)
                continue;
            const int ip = std::min(incidenceA[k], incidenceB[k]);
            const int iq = std::max(incidenceA[k], incidenceB[k]);
            const int p = ip / 2;
            const int q = iq / 2;
            if (p == q || usedInPass[static_cast<size_t>(p)] == pass ||
                usedInPass[static_cast<size_t>(q)] == pass)
                continue;
            const KeyedSegment &sp = all[static_cast<size_t>(p)];
            const KeyedSegment &sq = all[static_cast<size_t>(q)];
            const bool pAtEnd = (ip & 1) != 0;
            const bool qAtEnd = (iq & 1) != 0;
            const QPointF a = pAtEnd ? sp.line.p1() : sp.line.p2();
            const QPointF b = pAtEnd ? sp.line.p2() : sp.line.p1();
            const QPointF c = qAtEnd ? sq.line.p1() : sq.line.p2();
            if (!predicate(a, b, c))
                continue;
            const PointKey ka = pointKeyOf(a.x(), a.y());
            const PointKey kc = pointKeyOf(c.x(), c.y());
            const QPointF ra = roundedPoint(ka);
            const QPointF rc = roundedPoint(kc);
            if (squaredDistance(ra.x(), ra.y(), rc.x(), rc.y()) < 1e-20)
                continue;
            usedInPass[static_cast<size_t>(p)] = pass;
            usedInPass[static_cast<size_t>(q)] = pass;
            const int keyA = pAtEnd ? sp.start : sp.end;
            const int keyC = qAtEnd ? sq.start : sq.end;
            // A rounded end off its own key (only far beyond any build plate) would move the
            // merged segment to another key; the table below could not follow that.
            if (keys.key(keyA) != pointKeyOf(ra.x(), ra.y()) || keys.key(keyC) != pointKeyOf(rc.x(), rc.y()))
                incremental = false;
            merges.push_back(Merge{keyA, key, keyC, p, q});
            // The merged segment runs from P's far end to Q's: P keeps its way when it ended at
            // the shared key, Q when it started there.
            const double side = (pAtEnd ? sp.side : -sp.side) + (qAtEnd ? -sq.side : sq.side);
            all.push_back(KeyedSegment{QLineF(ra, rc), keyA, keyC, side, sp.voting + sq.voting});
        }
        if (merges.empty())
            break;
        const int firstMerged = static_cast<int>(all.size() - merges.size());
        alive.resize(all.size(), 1);
        usedInPass.resize(all.size(), -1);
        for (size_t m = 0; m < merges.size(); ++m) {
            const Merge &mg = merges[m];
            alive[static_cast<size_t>(mg.p)] = 0;
            alive[static_cast<size_t>(mg.q)] = 0;
            const int merged = firstMerged + static_cast<int>(m);
            incidenceCount[static_cast<size_t>(mg.keyB)] = 0;
            auto replace = [&](int key, int segment, int incidence) {
                const size_t k = static_cast<size_t>(key);
                if (incidenceA[k] / 2 == segment)
                    incidenceA[k] = incidence;
                else if (incidenceB[k] / 2 == segment)
                    incidenceB[k] = incidence;
            };
            replace(mg.keyA, mg.p, merged * 2);
            replace(mg.keyC, mg.q, merged * 2 + 1);
        }
        if (!incremental)
            break;
        // The next pass looks at the ends of this pass's merged segments, in the order those keys
        // first appear in the next list.
        ordered.clear();
        for (const Merge &mg : merges) {
            for (int key : {mg.keyA, mg.keyC}) {
                const size_t k = static_cast<size_t>(key);
                if (dirtySeen[k] == pass)
                    continue;
                dirtySeen[k] = pass;
                if (incidenceCount[k] != 2)
                    continue;
                const int firstAppearance = std::min(incidenceA[k], incidenceB[k]);
                ordered.push_back((static_cast<std::uint64_t>(firstAppearance) << 32) |
                                  static_cast<std::uint32_t>(key));
            }
        }
        std::sort(ordered.begin(), ordered.end());
        candidates.clear();
        for (std::uint64_t v : ordered)
            candidates.push_back(static_cast<int>(v & 0xffffffffu));
    }
    std::vector<KeyedSegment> result;
    result.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        if (alive[i])
            result.push_back(all[i]);
    }
    current.swap(result);
    if (!incremental && passesRun == maxPasses)
        return false;
    if (incremental)
        return exact;
    {
        // Finish the remaining passes on a fresh key table, then number the ends in the
        // caller's table again.
        PointKeyTable fresh(current.size() * 2 + 8);
        std::vector<KeyedSegment> rekeyed = current;
        for (KeyedSegment &k : rekeyed) {
            k.start = fresh.insert(pointKeyOf(k.line.x1(), k.line.y1()));
            k.end = fresh.insert(pointKeyOf(k.line.x2(), k.line.y2()));
        }
        mergePasses(rekeyed, fresh, predicate, maxPasses - passesRun, true);
        for (KeyedSegment &k : rekeyed) {
            k.start = keys.insert(pointKeyOf(k.line.x1(), k.line.y1()));
            k.end = keys.insert(pointKeyOf(k.line.x2(), k.line.y2()));
        }
        current.swap(rekeyed);
    }
    return true;
}

// The merge stages' predicates as types of their own, so that the passes call them inline.
struct StrictlyCollinear
{
    bool operator()(const QPointF &a, const QPointF &b, const QPointF &c) const
    {
        return strictlyCollinear(a, b, c);
    }
};

struct LooselyCollinear
{
    bool operator()(const QPointF &a, const QPointF &b, const QPointF &c) const
    {
        return nearlyCollinear(a, b, c, looseMergeTolerance * looseMergeTolerance);
    }
};

} // namespace

QVector<QLineF> mergeCollinearPairs(const QVector<QLineF> &segments, const CollinearPredicate &predicate,
                                    int maxPasses)
{
    if (segments.size() <= 1)
        return segments;
    PointKeyTable keys(static_cast<size_t>(segments.size()) + 8);
    std::vector<KeyedSegment> current = keyedSegments(segments, keys);
    mergePasses(current, keys, predicate, maxPasses, true);
    return plainSegments(current);
}

namespace {

// Cleaning into an exactly numbered list; false when it leaves nothing, in which case callers
// go on with the input as it came.
bool cleanNumbered(const QVector<QLineF> &segments, PointKeyTable &keys, std::vector<KeyedSegment> &list,
                   const SegmentSides *sides = nullptr)
{
    // Deduplication and both merge stages share one key table: merging only ever joins
    // existing ends.
    list = dedupeInto(segments, keys, sides);
    if (list.empty())
        return false;
    bool exact = mergePasses(list, keys, StrictlyCollinear(), strictMergePasses, true);
    exact = mergePasses(list, keys, LooselyCollinear(), looseMergePasses, exact);
    if (exact) {
        dedupeNumbered(list, keys);
        return true;
    }
    // Only far beyond any plate: number the merged list afresh.
    const QVector<QLineF> merged = plainSegments(list);
    PointKeyTable fresh(list.size() + 8);
    list = dedupeInto(merged, fresh);
    if (list.empty())
        list = keyedSegments(merged, fresh);
    keys = std::move(fresh);
    return true;
}

// The points of an exactly numbered list in the order they first appear in it (start before
// end), which is how the bridging and assembly steps number them, each with the point first seen
// and how many segment ends it holds.
struct ListPoints
{
    std::vector<int> ofKey; // point number of each key number, -1 for keys not in the list
    std::vector<int> keyOf;
    std::vector<QPointF> first;
    std::vector<int> degree;
};

ListPoints numberListPoints(const std::vector<KeyedSegment> &list, int keyCount)
{
    ListPoints points;
    points.ofKey.assign(static_cast<size_t>(keyCount), -1);
    points.keyOf.reserve(list.size() + 8);
    points.first.reserve(list.size() + 8);
    points.degree.reserve(list.size() + 8);
    auto add = [&](int key, const QPointF &p) {
        int &v = points.ofKey[static_cast<size_t>(key)];
        if (v < 0) {
            v = static_cast<int>(points.first.size());
            points.keyOf.push_back(key);
            points.first.push_back(p);
            points.degree.push_back(0);
        }
        ++points.degree[static_cast<size_t>(v)];
    };
    for (const KeyedSegment &s : list) {
        add(s.start, s.line.p1());
        add(s.end, s.line.p2());
    }
    return points;
}

// One round of gap bridging on an exactly numbered list; whether it added a bridge. A bridge
// joins two points already in the list, first seen points at that, so the list stays exactly
// numbered, its points keep their numbers and only the two ends' degrees change: the next round
// sees what bridging the list written out as lines would see.
bool bridgeOnce(std::vector<KeyedSegment> &list, ListPoints &points)
{
    std::vector<int> endPoint;
    for (size_t v = 0; v < points.degree.size(); ++v) {
        if (points.degree[v] != 2)
            endPoint.push_back(static_cast<int>(v));
    }
    if (endPoint.size() < 2)
        return false;
    std::vector<QPointF> ends;
    ends.reserve(endPoint.size());
    for (int v : endPoint)
        ends.push_back(points.first[static_cast<size_t>(v)]);

    // The nearest unused end only matters when it lies within the bridging distance, so a
    // grid of that cell size finds the same partner as a scan over all ends; ties go to the
    // earliest end, as in the scan.
    const int m = static_cast<int>(ends.size());
    CellTable cells(ends.size());
    std::vector<int> cellOfEnd(ends.size());
    std::vector<int> cellCount;
    for (int j = 0; j < m; ++j) {
        bool added = false;
        const int c = cells.insert(PointKey{gridCell(ends[j].x()), gridCell(ends[j].y())}, &added);
        if (added)
            cellCount.push_back(0);
        ++cellCount[static_cast<size_t>(c)];
        cellOfEnd[static_cast<size_t>(j)] = c;
    }
    // Ends listed by cell, each cell's ends in ascending order.
    std::vector<int> cellStart(cellCount.size() + 1, 0);
    for (size_t c = 0; c < cellCount.size(); ++c)
        cellStart[c + 1] = cellStart[c] + cellCount[c];
    std::vector<int> byCell(ends.size());
    std::vector<int> fill(cellStart.begin(), cellStart.end() - 1);
    for (int j = 0; j < m; ++j)
        byCell[static_cast<size_t>(fill[static_cast<size_t>(cellOfEnd[static_cast<size_t>(j)])]++)] = j;

    const double limit2 = bridgeDistance * bridgeDistance;
    std::vector<char> used(ends.size(), 0);
    bool bridged = false;
    for (int j = 0; j < m; ++j) {
        if (used[static_cast<size_t>(j)])
            continue;
        const QPointF pj = ends[static_cast<size_t>(j)];
        const PointKey home = cells.key(cellOfEnd[static_cast<size_t>(j)]);
        int best = -1;
        double bestD2 = std::numeric_limits<double>::infinity();
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                const int c = cells.find(PointKey{home.kx + dx, home.ky + dy});
                if (c < 0)
                    continue;
                for (int at = cellStart[static_cast<size_t>(c)]; at < cellStart[static_cast<size_t>(c) + 1];
                     ++at) {
                    const int cand = byCell[static_cast<size_t>(at)];
                    if (cand == j || used[static_cast<size_t>(cand)])
                        continue;
                    const QPointF pc = ends[static_cast<size_t>(cand)];
                    const double d2 = squaredDistance(pj.x(), pj.y(), pc.x(), pc.y());
                    if (d2 < bestD2 || (d2 == bestD2 && cand < best)) {
                        bestD2 = d2;
                        best = cand;
                    }
                }
            }
        }
        if (best >= 0 && bestD2 <= limit2) {
            used[static_cast<size_t>(j)] = 1;
            used[static_cast<size_t>(best)] = 1;
            const size_t vj = static_cast<size_t>(endPoint[static_cast<size_t>(j)]);
            const size_t vb = static_cast<size_t>(endPoint[static_cast<size_t>(best)]);
            list.push_back(KeyedSegment{QLineF(pj, ends[static_cast<size_t>(best)]), points.keyOf[vj],
                                        points.keyOf[vb]});
            ++points.degree[vj];
            ++points.degree[vb];
            bridged = true;
        }
    }
    return bridged;
}

// With `votes`, each closed polygon also gets its facet vote: the length along which the facets of
// its edges run the way it was walked, minus the length they run against it, over its perimeter.
PathsD assembleNumbered(const std::vector<KeyedSegment> &list, const ListPoints &points,
                        std::vector<double> *votes = nullptr)
{
    PathsD paths;
    if (votes)
        votes->clear();
    if (list.empty())
        return paths;
    std::vector<PointD> vertexPoint;
    vertexPoint.reserve(points.first.size());
    for (const QPointF &p : points.first)
        vertexPoint.emplace_back(p.x(), p.y());
    std::vector<int> edgeFrom;
    std::vector<int> edgeTo;
    std::vector<double> edgeSide;
    std::vector<double> edgeVoting;
    edgeFrom.reserve(list.size());
    edgeTo.reserve(list.size());
    if (votes) {
        edgeSide.reserve(list.size());
        edgeVoting.reserve(list.size());
    }
    for (const KeyedSegment &s : list) {
        const int a = points.ofKey[static_cast<size_t>(s.start)];
        const int b = points.ofKey[static_cast<size_t>(s.end)];
        if (a == b)
            continue;
        edgeFrom.push_back(a);
        edgeTo.push_back(b);
        if (votes) {
            edgeSide.push_back(s.side);
            edgeVoting.push_back(s.voting);
        }
    }
    const int edgeCount = static_cast<int>(edgeFrom.size());
    const int vertexCount = static_cast<int>(vertexPoint.size());
    // Incidence lists in one flat array, each vertex's edges in edge order.
    std::vector<int> incStart(static_cast<size_t>(vertexCount) + 1, 0);
    for (int e = 0; e < edgeCount; ++e) {
        ++incStart[static_cast<size_t>(edgeFrom[static_cast<size_t>(e)]) + 1];
        ++incStart[static_cast<size_t>(edgeTo[static_cast<size_t>(e)]) + 1];
    }
    for (int v = 0; v < vertexCount; ++v)
        incStart[static_cast<size_t>(v) + 1] += incStart[static_cast<size_t>(v)];
    std::vector<int> incidence(static_cast<size_t>(edgeCount) * 2);
    {
        std::vector<int> fill(incStart.begin(), incStart.end() - 1);
        for (int e = 0; e < edgeCount; ++e) {
            incidence[static_cast<size_t>(fill[static_cast<size_t>(edgeFrom[static_cast<size_t>(e)])]++)] = e;
            incidence[static_cast<size_t>(fill[static_cast<size_t>(edgeTo[static_cast<size_t>(e)])]++)] = e;
        }
    }

    std::vector<char> taken(static_cast<size_t>(edgeCount), 0);
    std::vector<int> chainEdges;
    std::vector<char> chainForward; // whether each chain edge was walked from its start to its end
    std::vector<int> candidates;
    const double closing2 = closingDistance * closingDistance;
    // Over all closed polygons: the length along which facets tell, and the part of it that runs
    // against its own polygon's majority.
    double layerVoting = 0.0;
    double layerDissent = 0.0;

    // An open chain would make every one of its edges start a walk to the same dead end, which
    // costs the square of its length. A failed walk whose vertices were all distinct settles the
    // walks of its later edges (those it crossed from start to end): each would meet the same
    // candidates and end at the same dead end, since the only edges whose state differs lie
    // behind it. Such an answer holds until a kept polygon takes one of the walk's edges (in
    // either direction): polygons only ever take edges, and losing a candidate that was not
    // chosen changes no choice.
    std::vector<int> deadEndOf(static_cast<size_t>(edgeCount), -1);
    std::vector<int> walkOf(static_cast<size_t>(edgeCount), -1);
    std::vector<char> walkStillValid;
    // Every settled walk through each edge (either direction), as linked lists in flat arrays.
    std::vector<int> walksThroughHead(static_cast<size_t>(edgeCount), -1);
    std::vector<int> walksThroughWalk;
    std::vector<int> walksThroughNext;
    std::vector<int> vertexSeen(static_cast<size_t>(vertexCount), -1);
    int walkNumber = 0;

    auto otherEnd = [&](int e, int v) {
        return edgeFrom[static_cast<size_t>(e)] == v ? edgeTo[static_cast<size_t>(e)]
                                                     : edgeFrom[static_cast<size_t>(e)];
    };
    // The facet side of an edge walked away from vertex v.
    auto walkedSide = [&](int e, int v) {
        const double side = edgeSide[static_cast<size_t>(e)];
        return edgeFrom[static_cast<size_t>(e)] == v ? side : -side;
    };
    auto releaseChain = [&]() {
        for (int e : chainEdges)
            taken[static_cast<size_t>(e)] = 0;
    };
    for (int first = 0; first < edgeCount; ++first) {
        if (taken[static_cast<size_t>(first)])
            continue;
        const int start = edgeFrom[static_cast<size_t>(first)];
        const int known = walkOf[static_cast<size_t>(first)];
        if (known >= 0 && walkStillValid[static_cast<size_t>(known)]) {
            const PointD &d = vertexPoint[static_cast<size_t>(deadEndOf[static_cast<size_t>(first)])];
            const PointD &s = vertexPoint[static_cast<size_t>(start)];
            if (!(squaredDistance(d.x, d.y, s.x, s.y) <= closing2))
                continue;
        }
        ++walkNumber;
        bool distinct = true;
        auto visit = [&](int v) {
            if (vertexSeen[static_cast<size_t>(v)] == walkNumber)
                distinct = false;
            vertexSeen[static_cast<size_t>(v)] = walkNumber;
        };
        chainEdges.clear();
        chainForward.clear();
        taken[static_cast<size_t>(first)] = 1;
        double chainAlong = votes ? edgeSide[static_cast<size_t>(first)] : 0.0;
        double chainVoting = votes ? edgeVoting[static_cast<size_t>(first)] : 0.0;
        chainEdges.push_back(first);
        chainForward.push_back(1);
        int previous = start;
        int current = edgeTo[static_cast<size_t>(first)];
        visit(start);
        visit(current);
        PathD polygon;
        polygon.push_back(vertexPoint[static_cast<size_t>(start)]);
        polygon.push_back(vertexPoint[static_cast<size_t>(current)]);
        bool closed = false;
        for (;;) {
            candidates.clear();
            for (int at = incStart[static_cast<size_t>(current)];
                 at < incStart[static_cast<size_t>(current) + 1]; ++at) {
                const int e = incidence[static_cast<size_t>(at)];
                if (taken[static_cast<size_t>(e)] || otherEnd(e, current) == previous)
                    continue;
                candidates.push_back(e);
            }
            if (candidates.empty()) {
                const PointD &c = vertexPoint[static_cast<size_t>(current)];
                const PointD &s = vertexPoint[static_cast<size_t>(start)];
                if (squaredDistance(c.x, c.y, s.x, s.y) <= closing2) {
                    polygon.push_back(s);
                    closed = true;
                }
                break;
            }
            int chosen = candidates.front();
            if (candidates.size() > 1) {
                // The first edge met when turning counter-clockwise from the way back (Y up).
                const PointD &cp = vertexPoint[static_cast<size_t>(current)];
                const PointD &pp = vertexPoint[static_cast<size_t>(previous)];
                const double back = std::atan2(pp.y - cp.y, pp.x - cp.x);
                double bestAngle = std::numeric_limits<double>::infinity();
                // Two shells that share an outline (a shaft in its bore) leave two copies of each
                // edge, whose facets run opposite ways; between copies the walk stays with the
                // shell it came along, so that each loop keeps one shell's direction. Only a copy
                // (an edge to the same point) may be preferred, so the choice never changes where
                // a walk goes: collinear edges of different lengths leave the same angle too, and
                // choosing between them would change the loops of parts the facets do not decide.
                // The way the chain's facets have run so far decides: a facet flipped here and
                // there on one shell does not move the walk onto the other.
                const double along = chainAlong;
                bool bestAgrees = false;
                for (int e : candidates) {
                    const int to = otherEnd(e, current);
                    const PointD &op = vertexPoint[static_cast<size_t>(to)];
                    double a = std::atan2(op.y - cp.y, op.x - cp.x) - back;
                    while (a <= 1e-15)
                        a += 2.0 * M_PI;
                    while (a > 2.0 * M_PI)
                        a -= 2.0 * M_PI;
                    const bool agrees = along != 0.0 && walkedSide(e, current) * along > 0.0;
                    if (a < bestAngle ||
                        (a == bestAngle && agrees && !bestAgrees && to == otherEnd(chosen, current))) {
                        bestAngle = a;
                        chosen = e;
                        bestAgrees = agrees;
                    }
                }
            }
            taken[static_cast<size_t>(chosen)] = 1;
            if (votes) {
                chainAlong += walkedSide(chosen, current);
                chainVoting += edgeVoting[static_cast<size_t>(chosen)];
            }
            chainEdges.push_back(chosen);
            chainForward.push_back(edgeFrom[static_cast<size_t>(chosen)] == current ? 1 : 0);
            const int w = otherEnd(chosen, current);
            polygon.push_back(vertexPoint[static_cast<size_t>(w)]);
            if (w == start) {
                closed = true;
                break;
            }
            visit(w);
            previous = current;
            current = w;
        }
        if (!closed) {
            releaseChain();
            if (distinct) {
                const int id = static_cast<int>(walkStillValid.size());
                walkStillValid.push_back(1);
                for (size_t k = 0; k < chainEdges.size(); ++k) {
                    const size_t e = static_cast<size_t>(chainEdges[k]);
                    walksThroughWalk.push_back(id);
                    walksThroughNext.push_back(walksThroughHead[e]);
                    walksThroughHead[e] = static_cast<int>(walksThroughWalk.size()) - 1;
                    if (k == 0 || !chainForward[k])
                        continue;
                    deadEndOf[e] = current;
                    walkOf[e] = id;
                }
            }
            continue;
        }
        if (polygon.size() >= 2 && polygon.back() == polygon.front())
            polygon.pop_back();
        if (polygon.size() < 3) {
            releaseChain();
            continue;
        }
        for (int e : chainEdges) {
            for (int at = walksThroughHead[static_cast<size_t>(e)]; at >= 0;
                 at = walksThroughNext[static_cast<size_t>(at)])
                walkStillValid[static_cast<size_t>(walksThroughWalk[static_cast<size_t>(at)])] = 0;
            walksThroughHead[static_cast<size_t>(e)] = -1;
        }
        if (votes) {
            const double length = voteLength(polygon);
            // A loop whose own facets contradict each other beyond the same share casts no vote
            // either: on a loop of a few facets, a few flipped ones could carry it the wrong way.
            const double dissent = std::max(0.0, chainVoting - std::fabs(chainAlong)) / 2.0;
            const bool trusted = length > 0.0 && dissent <= maxFacetDissent * chainVoting;
            votes->push_back(trusted ? chainAlong / length : 0.0);
            layerVoting += chainVoting;
            layerDissent += dissent;
        }
        paths.push_back(std::move(polygon));
    }
    // Facets flipped at random (a damaged mesh) leave some small loops with a clear vote the wrong
    // way; a layer whose facets contradict their loops that often tells nothing, and containment
    // nests it as it would without them. A sound cut contradicts itself nowhere, a mesh with a
    // few flipped facets little.
    if (votes && layerDissent > maxFacetDissent * layerVoting)
        std::fill(votes->begin(), votes->end(), 0.0);
    return paths;
}

} // namespace

QVector<QLineF> cleanContourSegments(const QVector<QLineF> &segments)
{
    if (segments.isEmpty())
        return segments;
    PointKeyTable keys(static_cast<size_t>(segments.size()) + 8);
    std::vector<KeyedSegment> list;
    if (!cleanNumbered(segments, keys, list))
        return segments;
    return plainSegments(list);
}

QVector<QLineF> bridgeGapsOnce(const QVector<QLineF> &segments)
{
    if (segments.isEmpty())
        return segments;
    PointKeyTable keys(static_cast<size_t>(segments.size()) + 8);
    std::vector<KeyedSegment> list = keyedSegments(segments, keys);
    ListPoints points = numberListPoints(list, keys.size());
    if (!bridgeOnce(list, points))
        return segments;
    return plainSegments(list);
}

QVector<QLineF> bridgeContourGaps(const QVector<QLineF> &segments)
{
    if (segments.isEmpty())
        return segments;
    PointKeyTable keys(static_cast<size_t>(segments.size()) + 8);
    std::vector<KeyedSegment> list = keyedSegments(segments, keys);
    ListPoints points = numberListPoints(list, keys.size());
    bool bridged = false;
    for (int i = 0; i < bridgeRepetitions && bridgeOnce(list, points); ++i)
        bridged = true;
    return bridged ? plainSegments(list) : segments;
}

PathsD assembleClosedContours(const QVector<QLineF> &segments)
{
    if (segments.isEmpty())
        return PathsD();
    PointKeyTable keys(static_cast<size_t>(segments.size()) + 8);
    const std::vector<KeyedSegment> list = keyedSegments(segments, keys);
    return assembleNumbered(list, numberListPoints(list, keys.size()));
}

double voteLength(const PathD &path)
{
    double length = 0.0;
    for (size_t i = 0; i < path.size(); ++i) {
        const PointD &a = path[i];
        const PointD &b = path[(i + 1) % path.size()];
        length += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    }
    return length;
}

PathsD assembleLayerContours(const QVector<QLineF> &segments, const SegmentSides &sides,
                             std::vector<double> *votes)
{
    if (votes)
        votes->clear();
    if (segments.isEmpty())
        return PathsD();
    // One key table for all three steps: hashing the ends once is most of what numbering costs.
    PointKeyTable keys(static_cast<size_t>(segments.size()) + 8);
    std::vector<KeyedSegment> list;
    const bool sided = votes && sides.size() == segments.size();
    if (!cleanNumbered(segments, keys, list, sided ? &sides : nullptr))
        list = keyedSegments(segments, keys);
    ListPoints points = numberListPoints(list, keys.size());
    for (int i = 0; i < bridgeRepetitions; ++i) {
        if (!bridgeOnce(list, points))
            break;
    }
    return assembleNumbered(list, points, sided ? votes : nullptr);
}
