#include "slicing/contour_assembly.h"

#include "slicing/point_key_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double collinearSine = std::sin(3.8e-5 * M_PI / 180.0);
constexpr int strictMergePasses = 26;
constexpr double looseMergeTolerance = 0.004;
constexpr int looseMergePasses = 18;
constexpr double bridgeDistance = 0.14;
constexpr int bridgeRepetitions = 4;
constexpr double closingDistance = 0.042;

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

// Undirected identity of a segment: its two end-point numbers, the larger first.
struct EdgeKey
{
    int a = 0;
    int b = 0;
    friend bool operator==(const EdgeKey &l, const EdgeKey &r) { return l.a == r.a && l.b == r.b; }
};

std::uint64_t hashEdgeKey(const EdgeKey &k)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.a)) << 32) ^
           static_cast<std::uint32_t>(k.b);
}

using EdgeKeyTable = OrderedKeyTable<EdgeKey, hashEdgeKey>;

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

QVector<QLineF> dedupeSegments(const QVector<QLineF> &segments)
{
    QVector<QLineF> out;
    out.reserve(segments.size());
    PointKeyTable points(static_cast<size_t>(segments.size()) * 2 + 8);
    EdgeKeyTable edges(static_cast<size_t>(segments.size()) + 8);
    std::vector<int> survivors;
    survivors.reserve(static_cast<size_t>(segments.size()) + 8);
    for (const QLineF &s : segments) {
        const PointKey k1 = pointKeyOf(s.x1(), s.y1());
        const PointKey k2 = pointKeyOf(s.x2(), s.y2());
        if (k1 == k2)
            continue;
        const QPointF p1 = roundedPoint(k1);
        const QPointF p2 = roundedPoint(k2);
        if (squaredDistance(p1.x(), p1.y(), p2.x(), p2.y()) < 1e-20)
            continue;
        const int i1 = points.insert(k1);
        const int i2 = points.insert(k2);
        bool added = false;
        const int e = edges.insert(EdgeKey{std::max(i1, i2), std::min(i1, i2)}, &added);
        if (added)
            survivors.push_back(0);
        int &count = survivors[static_cast<size_t>(e)];
        if (count >= 2)
            continue;
        ++count;
        out.append(QLineF(p1, p2));
    }
    if (out.isEmpty() && !segments.isEmpty())
        return segments;
    return out;
}

bool isStrictlyCollinear(const QPointF &a, const QPointF &b, const QPointF &c)
{
    const double ab = std::hypot(b.x() - a.x(), b.y() - a.y());
    const double bc = std::hypot(c.x() - b.x(), c.y() - b.y());
    const double p = ab * bc;
    if (p < 1e-30)
        return true;
    const double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
    return p * collinearSine >= std::fabs(cross);
}

bool isNearlyCollinear(const QPointF &a, const QPointF &b, const QPointF &c, double toleranceSquared)
{
    if (isStrictlyCollinear(a, b, c))
        return true;
    const double d = squaredDistance(a.x(), a.y(), c.x(), c.y());
    if (d < 1e-30)
        return squaredDistance(a.x(), a.y(), b.x(), b.y()) <= toleranceSquared;
    const double t = ((b.x() - a.x()) * (c.x() - a.x()) + (b.y() - a.y()) * (c.y() - a.y())) / d;
    const double px = a.x() + t * (c.x() - a.x());
    const double py = a.y() + t * (c.y() - a.y());
    return squaredDistance(b.x(), b.y(), px, py) <= toleranceSquared;
}

QVector<QLineF> mergeCollinearPairs(const QVector<QLineF> &segments, const CollinearPredicate &predicate,
                                    int maxPasses)
{
    if (segments.size() <= 1)
        return segments;
    QVector<QLineF> current = segments;
    // Per key: number of incidences and the first two of them (segment * 2 + 1 for the end point).
    std::vector<int> incidenceCount;
    std::vector<int> firstIncidence;
    std::vector<int> secondIncidence;
    std::vector<char> used;
    QVector<QLineF> merged;
    QVector<QLineF> next;
    for (int pass = 0; pass < maxPasses; ++pass) {
        const int n = current.size();
        PointKeyTable keys(static_cast<size_t>(n) * 2 + 8);
        incidenceCount.assign(static_cast<size_t>(n) * 2 + 8, 0);
        firstIncidence.resize(incidenceCount.size());
        secondIncidence.resize(incidenceCount.size());
        used.assign(static_cast<size_t>(n), 0);
        auto addIncidence = [&](const PointKey &k, int incidence) {
            const int index = keys.insert(k);
            int &count = incidenceCount[static_cast<size_t>(index)];
            if (count == 0)
                firstIncidence[static_cast<size_t>(index)] = incidence;
            else if (count == 1)
                secondIncidence[static_cast<size_t>(index)] = incidence;
            ++count;
        };
        for (int i = 0; i < n; ++i) {
            const QLineF &s = current.at(i);
            addIncidence(pointKeyOf(s.x1(), s.y1()), i * 2);
            addIncidence(pointKeyOf(s.x2(), s.y2()), i * 2 + 1);
        }
        merged.clear();
        for (int k = 0; k < keys.size(); ++k) {
            if (incidenceCount[static_cast<size_t>(k)] != 2)
                continue;
            const int ip = firstIncidence[static_cast<size_t>(k)];
            const int iq = secondIncidence[static_cast<size_t>(k)];
            const int p = ip / 2;
            const int q = iq / 2;
            if (p == q || used[static_cast<size_t>(p)] || used[static_cast<size_t>(q)])
                continue;
            const QLineF &sp = current.at(p);
            const QLineF &sq = current.at(q);
            const bool pAtEnd = (ip & 1) != 0;
            const bool qAtEnd = (iq & 1) != 0;
            const QPointF a = pAtEnd ? sp.p1() : sp.p2();
            const QPointF b = pAtEnd ? sp.p2() : sp.p1();
            const QPointF c = qAtEnd ? sq.p1() : sq.p2();
            if (!predicate(a, b, c))
                continue;
            const QPointF ra = roundedPoint(pointKeyOf(a.x(), a.y()));
            const QPointF rc = roundedPoint(pointKeyOf(c.x(), c.y()));
            if (squaredDistance(ra.x(), ra.y(), rc.x(), rc.y()) < 1e-20)
                continue;
            used[static_cast<size_t>(p)] = 1;
            used[static_cast<size_t>(q)] = 1;
            merged.append(QLineF(ra, rc));
        }
        if (merged.isEmpty())
            break;
        next.clear();
        next.reserve(n - merged.size());
        for (int i = 0; i < n; ++i) {
            if (!used[static_cast<size_t>(i)])
                next.append(current.at(i));
        }
        next.append(merged);
        current.swap(next);
    }
    return current;
}

QVector<QLineF> cleanContourSegments(const QVector<QLineF> &segments)
{
    if (segments.isEmpty())
        return segments;
    QVector<QLineF> d = dedupeSegments(segments);
    if (d.isEmpty())
        return segments;
    d = mergeCollinearPairs(d, isStrictlyCollinear, strictMergePasses);
    const double tol2 = looseMergeTolerance * looseMergeTolerance;
    d = mergeCollinearPairs(
        d,
        [tol2](const QPointF &a, const QPointF &b, const QPointF &c) {
            return isNearlyCollinear(a, b, c, tol2);
        },
        looseMergePasses);
    d = dedupeSegments(d);
    if (d.isEmpty())
        return segments;
    return d;
}

QVector<QLineF> bridgeGapsOnce(const QVector<QLineF> &segments)
{
    if (segments.isEmpty())
        return segments;
    const int n = segments.size();
    PointKeyTable keys(static_cast<size_t>(n) * 2);
    std::vector<int> degree;
    std::vector<QPointF> firstSeen;
    degree.reserve(static_cast<size_t>(n) * 2);
    firstSeen.reserve(static_cast<size_t>(n) * 2);
    auto addEnd = [&](const QPointF &p) {
        bool added = false;
        const int index = keys.insert(pointKeyOf(p.x(), p.y()), &added);
        if (added) {
            degree.push_back(0);
            firstSeen.push_back(p);
        }
        ++degree[static_cast<size_t>(index)];
    };
    for (const QLineF &s : segments) {
        addEnd(s.p1());
        addEnd(s.p2());
    }
    std::vector<QPointF> ends;
    for (int k = 0; k < keys.size(); ++k) {
        if (degree[static_cast<size_t>(k)] != 2)
            ends.push_back(firstSeen[static_cast<size_t>(k)]);
    }
    if (ends.size() < 2)
        return segments;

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
    QVector<QLineF> out = segments;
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
            out.append(QLineF(pj, ends[static_cast<size_t>(best)]));
        }
    }
    return out;
}

QVector<QLineF> bridgeContourGaps(const QVector<QLineF> &segments)
{
    QVector<QLineF> r = segments;
    for (int i = 0; i < bridgeRepetitions; ++i) {
        QVector<QLineF> n = bridgeGapsOnce(r);
        if (n.size() <= r.size())
            break;
        r.swap(n);
    }
    return r;
}

PathsD assembleClosedContours(const QVector<QLineF> &segments)
{
    PathsD paths;
    if (segments.isEmpty())
        return paths;
    const int n = segments.size();
    PointKeyTable keys(static_cast<size_t>(n) * 2);
    std::vector<PointD> vertexPoint;
    vertexPoint.reserve(static_cast<size_t>(n) * 2);
    std::vector<int> edgeFrom;
    std::vector<int> edgeTo;
    edgeFrom.reserve(static_cast<size_t>(n));
    edgeTo.reserve(static_cast<size_t>(n));
    auto vertexOf = [&](const QPointF &p) {
        bool added = false;
        const int v = keys.insert(pointKeyOf(p.x(), p.y()), &added);
        if (added)
            vertexPoint.emplace_back(p.x(), p.y());
        return v;
    };
    for (const QLineF &s : segments) {
        const int a = vertexOf(s.p1());
        const int b = vertexOf(s.p2());
        if (a == b)
            continue;
        edgeFrom.push_back(a);
        edgeTo.push_back(b);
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
    std::vector<int> candidates;
    const double closing2 = closingDistance * closingDistance;
    auto releaseChain = [&]() {
        for (int e : chainEdges)
            taken[static_cast<size_t>(e)] = 0;
    };
    for (int first = 0; first < edgeCount; ++first) {
        if (taken[static_cast<size_t>(first)])
            continue;
        chainEdges.clear();
        taken[static_cast<size_t>(first)] = 1;
        chainEdges.push_back(first);
        const int start = edgeFrom[static_cast<size_t>(first)];
        int previous = start;
        int current = edgeTo[static_cast<size_t>(first)];
        PathD polygon;
        polygon.push_back(vertexPoint[static_cast<size_t>(start)]);
        polygon.push_back(vertexPoint[static_cast<size_t>(current)]);
        bool closed = false;
        for (;;) {
            candidates.clear();
            for (int at = incStart[static_cast<size_t>(current)];
                 at < incStart[static_cast<size_t>(current) + 1]; ++at) {
                const int e = incidence[static_cast<size_t>(at)];
                if (taken[static_cast<size_t>(e)])
                    continue;
                const int other = edgeFrom[static_cast<size_t>(e)] == current
                                      ? edgeTo[static_cast<size_t>(e)]
                                      : edgeFrom[static_cast<size_t>(e)];
                if (other == previous)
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
                for (int e : candidates) {
                    const int other = edgeFrom[static_cast<size_t>(e)] == current
                                          ? edgeTo[static_cast<size_t>(e)]
                                          : edgeFrom[static_cast<size_t>(e)];
                    const PointD &op = vertexPoint[static_cast<size_t>(other)];
                    double a = std::atan2(op.y - cp.y, op.x - cp.x) - back;
                    while (a <= 1e-15)
                        a += 2.0 * M_PI;
                    while (a > 2.0 * M_PI)
                        a -= 2.0 * M_PI;
                    if (a < bestAngle) {
                        bestAngle = a;
                        chosen = e;
                    }
                }
            }
            taken[static_cast<size_t>(chosen)] = 1;
            chainEdges.push_back(chosen);
            const int w = edgeFrom[static_cast<size_t>(chosen)] == current
                              ? edgeTo[static_cast<size_t>(chosen)]
                              : edgeFrom[static_cast<size_t>(chosen)];
            polygon.push_back(vertexPoint[static_cast<size_t>(w)]);
            if (w == start) {
                closed = true;
                break;
            }
            previous = current;
            current = w;
        }
        if (!closed) {
            releaseChain();
            continue;
        }
        if (polygon.size() >= 2 && polygon.back() == polygon.front())
            polygon.pop_back();
        if (polygon.size() < 3) {
            releaseChain();
            continue;
        }
        paths.push_back(std::move(polygon));
    }
    return paths;
}
