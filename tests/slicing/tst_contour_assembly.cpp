/*
 * Holds the steps that turn loose cut segments into closed loops to tables of worked cases and to
 * slow reference versions. The steps run in a fixed order: cleaning, bridging of gaps, then the
 * assembly walk, and assembleLayerContours must give the same as all three together. The
 * references in the unnamed namespace use plain scans and follow the same tie rules, so the
 * results are compared in order and in places bit for bit. The random inputs come from generators
 * with fixed seeds, so a failing round comes back on the next run.
 */
#include "test_support.h"

#include "slicing/contour_assembly.h"

#include <QRandomGenerator>

#include <cmath>
#include <cstring>

using Segments = QVector<QLineF>;
// Lets a PathsD stand in a column of test data. The macro specialises a Qt template and so has to
// stay outside the namespaces.
Q_DECLARE_METATYPE(PathsD)

namespace {

// Edges of a closed polygon, each edge cut into `pieces` collinear parts.
Segments polygonEdges(const QVector<QPointF> &pts, int pieces = 1)
{
    // The modulo joins the last point to the first. With 4 pieces, an edge from 0 to 10 is cut at
    // 2.5, 5 and 7.5.
    Segments out;
    for (int i = 0; i < pts.size(); ++i) {
        const QPointF a = pts.at(i);
        const QPointF b = pts.at((i + 1) % pts.size());
        for (int k = 0; k < pieces; ++k)
            out.append(QLineF(a + (b - a) * (double(k) / pieces), a + (b - a) * (double(k + 1) / pieces)));
    }
    return out;
}

// Cleaning has to come before bridging: a bridge added afterwards is not merged into its
// neighbours, and both of its ends stay corners of the loop.
PathsD pipeline(const Segments &s)
{
    return assembleClosedContours(bridgeContourGaps(cleanContourSegments(s)));
}

// As text, a failed comparison prints the loops themselves. The numbers carry six significant
// digits, so smaller differences do not show here; sameBits is there for those.
QString describe(const PathsD &paths)
{
    QStringList parts;
    for (const PathD &p : paths) {
        QStringList pts;
        for (const PointD &q : p)
            pts << QStringLiteral("(%1,%2)").arg(q.x).arg(q.y);
        parts << pts.join(QLatin1Char(' '));
    }
    return parts.join(QStringLiteral(" | "));
}

// The bridging rule written as a plain scan over all open ends, to hold the grid search to it.
Segments bridgeOnceByScan(const Segments &segments)
{
    // Three lists with one index per point: its grid key, the number of segment ends on it, and
    // the first coordinates seen there.
    QVector<QPair<qint64, qint64>> keys;
    QVector<int> degree;
    QVector<QPointF> first;
    auto add = [&](const QPointF &p) {
        // A key counts steps of 0.0001, so points that round to the same step are one point:
        // 0.00004 gives 0 and 0.00006 gives 1.
        const QPair<qint64, qint64> k(std::llround(p.x() * 10000.0), std::llround(p.y() * 10000.0));
        const int i = keys.indexOf(k);
        if (i < 0) {
            keys.append(k);
            degree.append(1);
            first.append(p);
        } else {
            ++degree[i];
        }
    };
    for (const QLineF &s : segments) {
        add(s.p1());
        add(s.p2());
    }
    // A point where exactly two ends meet is passed through. Any other count leaves it open, be it
    // a loose end with 1 or a branch point with 3, and it enters the list once, in the order of
    // first sight.
    QVector<QPointF> ends;
    for (int i = 0; i < keys.size(); ++i) {
        if (degree.at(i) != 2)
            ends.append(first.at(i));
    }
    Segments out = segments;
    if (ends.size() < 2)
        return out;
    // An end takes part in at most one bridge per call; further bridges at a branch point need
    // another round.
    QVector<bool> used(ends.size(), false);
    for (int j = 0; j < ends.size(); ++j) {
        if (used.at(j))
            continue;
        int best = -1;
        double bestD = 1e300;
        for (int c = 0; c < ends.size(); ++c) {
            if (c == j || used.at(c))
                continue;
            const double dx = ends.at(c).x() - ends.at(j).x();
            const double dy = ends.at(c).y() - ends.at(j).y();
            const double d = dx * dx + dy * dy;
            // The strict comparison lets the earliest end win among equally near ones. The grid
            // search has to settle ties the same way to give the same bridges.
            if (d < bestD) {
                bestD = d;
                best = c;
            }
        }
        // Squares are compared, and the limit itself still counts: a gap of 0.1 gives 0.01 against
        // 0.0196 and is bridged, one of 0.2 gives 0.04 and is not.
        if (best >= 0 && bestD <= 0.14 * 0.14) {
            used[j] = used[best] = true;
            // Bridges go behind the given segments, in the order of the ends that asked for them,
            // and join the points as first seen, not their rounded form.
            out.append(QLineF(ends.at(j), ends.at(best)));
        }
    }
    return out;
}

// The assembly walk written plainly, without the settled dead ends, to hold the fast walk to it.
PathsD assembleByPlainWalk(const Segments &segments)
{
    QVector<QPair<qint64, qint64>> keys;
    QVector<PointD> points;
    auto vertexOf = [&](const QPointF &p) {
        const QPair<qint64, qint64> k(std::llround(p.x() * 10000.0), std::llround(p.y() * 10000.0));
        int i = keys.indexOf(k);
        if (i < 0) {
            i = keys.size();
            keys.append(k);
            points.append(PointD(p.x(), p.y()));
        }
        return i;
    };
    // A segment with both ends on one grid point makes no edge, so edge numbers can fall behind
    // segment numbers.
    QVector<QPair<int, int>> edges;
    for (const QLineF &s : segments) {
        const int a = vertexOf(s.p1());
        const int b = vertexOf(s.p2());
        if (a != b)
            edges.append(qMakePair(a, b));
    }
    // Each edge is listed at both of its points, in rising order; that order settles which edge
    // wins when two leave at the same angle.
    QVector<QVector<int>> incident(points.size());
    for (int e = 0; e < edges.size(); ++e) {
        incident[edges[e].first].append(e);
        incident[edges[e].second].append(e);
    }
    auto other = [&](int e, int v) { return edges[e].first == v ? edges[e].second : edges[e].first; };
    auto d2 = [&](int a, int b) {
        const double dx = points[a].x - points[b].x, dy = points[a].y - points[b].y;
        return dx * dx + dy * dy;
    };
    // Marks the edges of finished loops and of the chain being walked. Starts are tried in edge
    // order, so the loops come out in the order of their first edges.
    QVector<bool> taken(edges.size(), false);
    PathsD out;
    for (int first = 0; first < edges.size(); ++first) {
        if (taken[first])
            continue;
        QVector<int> chain{first};
        taken[first] = true;
        // The walk leaves along the first edge as it is stored, which fixes the direction of the
        // whole loop; later edges are followed from whichever end is reached.
        const int s = edges[first].first;
        int previous = s, current = edges[first].second;
        PathD poly{points[s], points[current]};
        bool closed = false;
        for (;;) {
            QVector<int> cand;
            // An edge back to the point just left is no way on. Of a double edge between (0, 0)
            // and (5, 0) the second copy is therefore not taken, and the chain ends open.
            for (int e : incident[current]) {
                if (!taken[e] && other(e, current) != previous)
                    cand.append(e);
            }
            if (cand.isEmpty()) {
                // A dead end still closes when it lies within 0.042 of the start: 0.04 gives
                // 0.0016 against 0.001764 and closes, 0.05 gives 0.0025 and does not.
                if (d2(current, s) <= 0.042 * 0.042) {
                    poly.push_back(points[s]);
                    closed = true;
                }
                break;
            }
            int chosen = cand.first();
            if (cand.size() > 1) {
                // Angles are measured anticlockwise from the direction back to the previous point,
                // and the smallest wins. Coming from (1, 0) to (1, 1), back points down: the edge
                // to (2, 1) lies at 90 degrees, to (1, 2) at 180 and to (0, 1) at 270, so the walk
                // turns to (2, 1).
                const double back = std::atan2(points[previous].y - points[current].y,
                                               points[previous].x - points[current].x);
                double best = 1e300;
                for (int e : cand) {
                    const int o = other(e, current);
                    double a =
                        std::atan2(points[o].y - points[current].y, points[o].x - points[current].x) - back;
                    // An angle of zero, straight back over the edge just walked, becomes a full
                    // turn and so the last choice.
                    while (a <= 1e-15)
                        a += 2 * M_PI;
                    while (a > 2 * M_PI)
                        a -= 2 * M_PI;
                    if (a < best) {
                        best = a;
                        chosen = e;
                    }
                }
            }
            taken[chosen] = true;
            chain.append(chosen);
            const int w = other(chosen, current);
            poly.push_back(points[w]);
            // Only the starting point ends the walk. Other points may be passed more than once, as
            // where two squares touch at a corner.
            if (w == s) {
                closed = true;
                break;
            }
            previous = current;
            current = w;
        }
        // Both ways of closing append the start once more; a loop is stored without that repeated
        // point.
        if (closed && poly.size() >= 2 && poly.back() == poly.front())
            poly.pop_back();
        // The edges of a failed chain are given back, so that a later start can still use them in
        // a loop. The outer loop has already moved on, so each edge is tried as a start only once.
        if (!closed || poly.size() < 3) {
            for (int e : chain)
                taken[e] = false;
            continue;
        }
        out.push_back(poly);
    }
    return out;
}

// The merge passes written plainly (a fresh incidence table per pass), to hold the incremental
// passes to them.
Segments mergeByPlainPasses(Segments list, const CollinearPredicate &predicate, int maxPasses)
{
    if (list.size() <= 1)
        return list;
    auto keyOf = [](const QPointF &p) {
        return qMakePair(std::llround(p.x() * 10000.0), std::llround(p.y() * 10000.0));
    };
    auto rounded = [&](const QPointF &p) {
        const auto k = keyOf(p);
        return QPointF(k.first / 10000.0, k.second / 10000.0);
    };
    for (int pass = 0; pass < maxPasses; ++pass) {
        // The keys are kept in order of first sight beside the hash, whose own order is
        // unspecified; which pairs merge first depends on it.
        QVector<QPair<qint64, qint64>> order;
        QHash<QPair<qint64, qint64>, QVector<int>> incidences;
        for (int i = 0; i < list.size(); ++i) {
            for (int end = 0; end < 2; ++end) {
                const auto k = keyOf(end ? list[i].p2() : list[i].p1());
                if (!incidences.contains(k))
                    order.append(k);
                // Segment and end share one number: the second end of segment 3 is 7, and 7 / 2
                // gives the segment back, 7 & 1 the end.
                incidences[k].append(i * 2 + end);
            }
        }
        QVector<bool> used(list.size(), false);
        Segments merged;
        for (const auto &k : order) {
            const QVector<int> &inc = incidences[k];
            // Only a point with exactly two ends may vanish. At a branch point a merge would take
            // away the corner the third segment hangs on.
            if (inc.size() != 2)
                continue;
            const int p = inc[0] / 2, q = inc[1] / 2;
            // A segment merges at most once per pass, so a straight run of four takes two passes:
            // 4 to 2, then 2 to 1. The first condition leaves out a segment whose two ends share
            // the point.
            if (p == q || used[p] || used[q])
                continue;
            // a and c are the far ends and b is the shared point; an odd number means that p2 lies
            // there, so p1 is the far end.
            const QPointF a = (inc[0] & 1) ? list[p].p1() : list[p].p2();
            const QPointF b = (inc[0] & 1) ? list[p].p2() : list[p].p1();
            const QPointF c = (inc[1] & 1) ? list[q].p1() : list[q].p2();
            if (!predicate(a, b, c))
                continue;
            const QPointF ra = rounded(a), rc = rounded(c);
            const double dx = rc.x() - ra.x(), dy = rc.y() - ra.y();
            // Far ends that round to the same point would make a segment without length, as when
            // two copies of one segment meet. Both are kept instead.
            if (dx * dx + dy * dy < 1e-20)
                continue;
            used[p] = used[q] = true;
            merged.append(QLineF(ra, rc));
        }
        // Without a merge the next pass would see the same list again, so stopping here changes
        // nothing.
        if (merged.isEmpty())
            break;
        Segments next;
        // The untouched segments keep their order and the merged ones follow. The next pass
        // numbers its points by this order.
        for (int i = 0; i < list.size(); ++i) {
            if (!used[i])
                next.append(list[i]);
        }
        list = next + merged;
    }
    return list;
}

// Bit for bit, so that a changed rounding or a NaN in place of another shows.
bool sameBits(const Segments &a, const Segments &b)
{
    // A QLineF is four doubles without padding, so its bytes can be compared. This tells 0.0 from
    // -0.0 and takes a NaN as equal to the same NaN, which == would not. An empty vector is
    // settled by its size alone.
    return a.size() == b.size() &&
           (a.isEmpty() || std::memcmp(a.constData(), b.constData(), sizeof(QLineF) * size_t(a.size())) == 0);
}

// The loops must agree in number, order, direction and starting point, not only in shape.
bool sameBits(const PathsD &a, const PathsD &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size() ||
            (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), sizeof(PointD) * a[i].size()) != 0))
            return false;
    }
    return true;
}

// The rule of the strict predicate written plainly with hypot.
bool strictTurnByHypot(const QPointF &a, const QPointF &b, const QPointF &c)
{
    // The cross product is the product of both lengths times the sine of the turn, so the test
    // compares sines without dividing. For (0, 0), (1, 0), (2, 1e-7) it is 1e-7 against about
    // 6.6e-7 and counts as straight. A reversal has a sine of 0 and passes too, and so do points
    // that nearly coincide.
    const double p = std::hypot(b.x() - a.x(), b.y() - a.y()) * std::hypot(c.x() - b.x(), c.y() - b.y());
    if (p < 1e-30)
        return true;
    const double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
    return p * std::sin(3.8e-5 * M_PI / 180.0) >= std::fabs(cross);
}

// A soup as a fine mesh cuts it, placed at `offset`: rings of short, nearly collinear pieces with
// small gaps, stray open chains, repeats and branch points, in random order and directions.
Segments meshLikeSoup(QRandomGenerator &rng, QPointF offset)
{
    Segments s;
    const int rings = 1 + rng.bounded(4);
    for (int r = 0; r < rings; ++r) {
        const QPointF c = offset + QPointF(rng.bounded(20) * 0.5, rng.bounded(20) * 0.5);
        const double radius = 0.3 + rng.bounded(30) * 0.1;
        const int n = 6 + rng.bounded(200);
        const double wobble = rng.bounded(3) * 0.001;
        // The last piece ends at at(n), which can differ from at(0) in the last bits; rounding to
        // the grid joins them.
        auto at = [&](int k) {
            const double a = 2 * M_PI * k / n;
            const double rr = radius + wobble * std::sin(5.0 * a);
            return c + QPointF(rr * std::cos(a), rr * std::sin(a));
        };
        for (int k = 0; k < n; ++k) {
            QLineF l(at(k), at(k + 1));
            // About one piece in 40 keeps only 0.2 to 0.8 of its length. The gap grows with the
            // piece, so some gaps can be bridged and others cannot.
            if (rng.bounded(40) == 0)
                l.setP2(l.p1() + (l.p2() - l.p1()) * (0.2 + rng.bounded(7) * 0.1)); // a gap
            if (rng.bounded(30) == 0)
                s.append(l); // a repeat
            s.append(l);
        }
    }
    const int strays = rng.bounded(4);
    for (int i = 0; i < strays; ++i) {
        QPointF p = offset + QPointF(rng.bounded(40) * 0.25, rng.bounded(40) * 0.25);
        // One to six steps of at most 0.1 along each axis. Both can be 0, which gives a segment
        // without length.
        for (int k = 0, n = 1 + rng.bounded(6); k < n; ++k) {
            const QPointF q = p + QPointF((rng.bounded(5) - 2) * 0.05, (rng.bounded(5) - 2) * 0.05);
            s.append(QLineF(p, q));
            p = q;
        }
    }
    // Shuffles by swapping each place with one at or below it; then about half the segments are
    // turned round. The results may not lean on neighbours in the list being neighbours in the
    // plane.
    for (int i = s.size() - 1; i > 0; --i)
        std::swap(s[i], s[int(rng.bounded(i + 1))]);
    for (QLineF &l : s) {
        if (rng.bounded(2))
            l = QLineF(l.p2(), l.p1());
    }
    return s;
}

} // namespace

// Qt Test runs the slots in the order of declaration, and a slot with a _data partner runs once
// per row. The worked tables come first, then the comparisons with the reference versions, then
// the coordinates at the edge of what the grid can hold.
class TestContourAssembly : public QObject
{
    Q_OBJECT
private slots:
    void cleaning_data()
    {
        QTest::addColumn<Segments>("input");
        QTest::addColumn<Segments>("expected");

        const QLineF s(0, 0, 1, 0);
        QTest::newRow("three copies keep two")
            << Segments{s, QLineF(1, 0, 0, 0), s} << Segments{s, QLineF(1, 0, 0, 0)};
        // In grid steps the coordinates are 0.4, -0.5, 20000.6 and 0.49; halves round away from
        // zero, so -0.5 becomes -1 and y comes out as -0.0001.
        QTest::newRow("ends snapped to the grid") << Segments{QLineF(0.00004, -0.00005, 2.00006, 0.000049)}
                                                  << Segments{QLineF(0, -0.0001, 2.0001, 0)};
        QTest::newRow("collinear run merges")
            << Segments{QLineF(0, 0, 1, 0), QLineF(1, 0, 2, 0), QLineF(2, 0, 3, 0), QLineF(3, 0, 4, 0)}
            << Segments{QLineF(0, 0, 4, 0)};
        // The middle point lies 0.003 off the line between the outer ones, under the loose
        // tolerance of 0.004; the next row's 0.005 is over it. The strict rule refuses both.
        QTest::newRow("0.003 deviation merges")
            << Segments{QLineF(0, 0, 1, 0.003), QLineF(1, 0.003, 2, 0)} << Segments{QLineF(0, 0, 2, 0)};
        QTest::newRow("0.005 deviation stays") << Segments{QLineF(0, 0, 1, 0.005), QLineF(1, 0.005, 2, 0)}
                                               << Segments{QLineF(0, 0, 1, 0.005), QLineF(1, 0.005, 2, 0)};
        QTest::newRow("branch point blocks merging")
            << Segments{QLineF(0, 0, 1, 0), QLineF(1, 0, 2, 0), QLineF(1, 0, 1, 1)}
            << Segments{QLineF(0, 0, 1, 0), QLineF(1, 0, 2, 0), QLineF(1, 0, 1, 1)};
        // The merge at (1, 0) makes a third copy of (0, 0)-(2, 0), which only the last
        // deduplication can drop.
        QTest::newRow("merged copy beyond two dropped")
            << Segments{QLineF(0, 0, 1, 0), QLineF(1, 0, 2, 0), QLineF(0, 0, 2, 0), QLineF(2, 0, 0, 0)}
            << Segments{QLineF(0, 0, 2, 0), QLineF(2, 0, 0, 0)};
        // Each segment has both ends on one grid point, so nothing would be left after cleaning.
        // The input then comes back as it was, not even snapped to the grid.
        QTest::newRow("sub-grid segments returned unchanged")
            << Segments{QLineF(0, 0, 0.00001, 0), QLineF(5, 5, 5.00002, 5.00001)}
            << Segments{QLineF(0, 0, 0.00001, 0), QLineF(5, 5, 5.00002, 5.00001)};
        QTest::newRow("empty") << Segments{} << Segments{};
    }

    void cleaning()
    {
        QFETCH(Segments, input);
        QFETCH(Segments, expected);
        const Segments got = cleanContourSegments(input);
        // The sizes are compared first because the loop reads expected by the indexes of got.
        // Order and direction of the segments count as well.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QVERIFY2(std::fabs(got.at(i).x1() - expected.at(i).x1()) < 1e-12 &&
                         std::fabs(got.at(i).y1() - expected.at(i).y1()) < 1e-12 &&
                         std::fabs(got.at(i).x2() - expected.at(i).x2()) < 1e-12 &&
                         std::fabs(got.at(i).y2() - expected.at(i).y2()) < 1e-12,
                     qPrintable(QStringLiteral("segment %1").arg(i)));
        }
    }

    void dedupeCountsEitherDirection()
    {
        const QLineF s(0, 0, 1, 1);
        const QLineF r(1, 1, 0, 0);
        // Both directions count as one segment. The first two arrivals, r and s, stay as they are
        // stored, and the later s and r are dropped.
        const Segments got = dedupeSegments(Segments{r, s, s, r, QLineF(2, 2, 3, 3)});
        QCOMPARE(got, (Segments{r, s, QLineF(2, 2, 3, 3)}));
    }

    void squareOfPiecesCleansToFourSides()
    {
        // The 148 pieces meet at points that are mostly off the grid, but snapping moves them only
        // along their side, so each side stays straight. The corners refuse to merge, and four
        // segments remain.
        const Segments cleaned = cleanContourSegments(polygonEdges({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 37));
        QCOMPARE(cleaned.size(), 4);
        const PathsD paths = assembleClosedContours(cleaned);
        QCOMPARE(paths.size(), size_t(1));
        QCOMPARE(paths[0].size(), size_t(4));
    }

    void predicates_data()
    {
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<QPointF>("c");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<bool>("loose");
        QTest::newRow("straight") << QPointF(0, 0) << QPointF(1, 0) << QPointF(3, 0) << true << true;
        // The path runs out to 2 and back to 1. Both predicates look at the distance from the
        // line, not at the direction along it.
        QTest::newRow("reversal") << QPointF(0, 0) << QPointF(2, 0) << QPointF(1, 0) << true << true;
        QTest::newRow("tiny turn") << QPointF(0, 0) << QPointF(1, 0) << QPointF(2, 1e-7) << true << true;
        QTest::newRow("0.003 off") << QPointF(0, 0) << QPointF(1, 0.003) << QPointF(2, 0) << false << true;
        QTest::newRow("0.005 off") << QPointF(0, 0) << QPointF(1, 0.005) << QPointF(2, 0) << false << false;
        QTest::newRow("right angle") << QPointF(0, 0) << QPointF(1, 0) << QPointF(1, 1) << false << false;
    }

    void predicates()
    {
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(QPointF, c);
        QFETCH(bool, strict);
        QFETCH(bool, loose);
        QCOMPARE(isStrictlyCollinear(a, b, c), strict);
        // The tolerance is handed over squared, so the limit here is a deviation of 0.004.
        QCOMPARE(isNearlyCollinear(a, b, c, 0.004 * 0.004), loose);
    }

    void assembly_data()
    {
        QTest::addColumn<Segments>("input");
        QTest::addColumn<PathsD>("expected");

        Segments gap01 = polygonEdges({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        // The first side now stops 0.1 before the corner. The bridge joins (9.9, 0) to (10, 0),
        // and both stay in the loop, which therefore has five points.
        gap01[0] = QLineF(0, 0, 9.9, 0);
        QTest::newRow("0.1 gap bridged") << gap01 << PathsD{{{0, 0}, {9.9, 0}, {10, 0}, {10, 10}, {0, 10}}};
        Segments gap02 = gap01;
        gap02[0] = QLineF(0, 0, 9.8, 0);
        QTest::newRow("0.2 gap dropped") << gap02 << PathsD{};
        // This gap is also below the closing distance of 0.042. Without a bridge the walk would
        // close only from the second side and the loop would begin at (10, 0); the expected start
        // at (0, 0) shows that the bridge was made first.
        Segments gap003 = gap01;
        gap003[0] = QLineF(0, 0, 9.97, 0);
        QTest::newRow("0.03 gap bridged")
            << gap003 << PathsD{{{0, 0}, {9.97, 0}, {10, 0}, {10, 10}, {0, 10}}};

        // Four ends meet at (1, 1). The walk goes from one square into the other and back, giving
        // a single loop of eight points that holds (1, 1) twice.
        QTest::newRow("corner-touching squares")
            << Segments{QLineF(0, 0, 1, 0), QLineF(1, 0, 1, 1), QLineF(1, 1, 0, 1), QLineF(0, 1, 0, 0),
                        QLineF(1, 1, 2, 1), QLineF(2, 1, 2, 2), QLineF(2, 2, 1, 2), QLineF(1, 2, 1, 1)}
            << PathsD{{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}};
        QTest::newRow("open polyline")
            << Segments{QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 5), QLineF(5, 5, 10, 5)} << PathsD{};
        QTest::newRow("double edge") << Segments{QLineF(0, 0, 5, 0), QLineF(5, 0, 0, 0)} << PathsD{};
        // The first edge runs from (0, 0) to (4, 0) and sets the direction; the others are partly
        // stored against it and do not turn the loop.
        QTest::newRow("reversed pieces follow the first edge")
            << Segments{QLineF(0, 0, 4, 0), QLineF(4, 4, 4, 0), QLineF(4, 4, 0, 4), QLineF(0, 0, 0, 4)}
            << PathsD{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}};
        // The farther square has the earlier segments and comes out first: position in the plane
        // plays no part in the order of the loops.
        QTest::newRow("two squares in segment order")
            << (polygonEdges({{20, 20}, {21, 20}, {21, 21}, {20, 21}}) +
                polygonEdges({{0, 0}, {3, 0}, {3, 3}, {0, 3}}))
            << PathsD{{{20, 20}, {21, 20}, {21, 21}, {20, 21}}, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}};
        // Two open chains ending 0.1 from a branch point at the origin, their four ends 0.141
        // from each other: the branch point stays open after each bridge, so each round adds one
        // bridge and the fourth closes the lower chain.
        QTest::newRow("branch point bridged in all four rounds")
            << Segments{QLineF(0, 0.1, 0, 2),   QLineF(0, 2, -2, 2),    QLineF(-2, 2, -2, 0),
                        QLineF(-2, 0, -0.1, 0), QLineF(0, -0.1, 0, -2), QLineF(0, -2, 2, -2),
                        QLineF(2, -2, 2, 0),    QLineF(2, 0, 0.1, 0),   QLineF(0, 0, 2, 1),
                        QLineF(2, 1, 1, 2),     QLineF(1, 2, 0, 0),     QLineF(0, 0, -1, -1)}
            << PathsD{{{0, 0}, {2, 1}, {1, 2}},
                      {{0, 0.1}, {0, 0}, {-0.1, 0}, {-2, 0}, {-2, 2}, {0, 2}},
                      {{0, -0.1}, {0, 0}, {0.1, 0}, {2, 0}, {2, -2}, {0, -2}}};
        QTest::newRow("empty") << Segments{} << PathsD{};
    }

    void assembly()
    {
        QFETCH(Segments, input);
        QFETCH(PathsD, expected);
        // The three steps called one after another and the single call below have to give the same
        // loops.
        QCOMPARE(describe(pipeline(input)), describe(expected));
        QCOMPARE(describe(assembleLayerContours(input)), describe(expected));
    }

    void closingDistanceClosesChain()
    {
        // No bridging step here: the chain ends 0.04 mm from its start and closes by itself.
        const Segments s{QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 5), QLineF(5, 5, 0, 0.04)};
        // The end at (0, 0.04) stays in the loop as a corner of its own and is not moved onto the
        // start. At 0.05 the chain is beyond the closing distance and gives nothing.
        const PathsD got = assembleClosedContours(s);
        QCOMPARE(describe(got), describe(PathsD{{{0, 0}, {5, 0}, {5, 5}, {0, 0.04}}}));
        const Segments far{QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 5), QLineF(5, 5, 0, 0.05)};
        QVERIFY(assembleClosedContours(far).empty());
    }

    void mergingMatchesPlainPasses()
    {
        // Lattice polylines with long straight runs, corners, branches, reversals and repeats.
        QRandomGenerator rng(5150);
        const CollinearPredicate loose = [](const QPointF &a, const QPointF &b, const QPointF &c) {
            return isNearlyCollinear(a, b, c, 0.004 * 0.004);
        };
        for (int round = 0; round < 300; ++round) {
            Segments s;
            QPointF p(rng.bounded(10) * 0.01, rng.bounded(10) * 0.01);
            QPointF dir(0.01, 0);
            const int count = 2 + rng.bounded(80);
            for (int i = 0; i < count; ++i) {
                // Five times in eight the line runs straight on, which builds long runs to merge.
                // The other cases turn it a quarter to the left, give it a new direction or let it
                // start elsewhere.
                switch (rng.bounded(8)) {
                case 0:
                    dir = QPointF(-dir.y(), dir.x());
                    break;
                case 1:
                    // The added 0.003 keeps the step from being zero, as its y is -0.007, 0.003 or
                    // 0.013, and gives slopes that bend slightly where runs meet.
                    dir = QPointF(0.01 * (rng.bounded(3) - 1), 0.01 * (rng.bounded(3) - 1) + 0.003);
                    break;
                case 2:
                    p = QPointF(rng.bounded(10) * 0.01, rng.bounded(10) * 0.01);
                    break;
                default:
                    break;
                }
                const QPointF q = p + dir;
                s.append(rng.bounded(2) ? QLineF(p, q) : QLineF(q, p));
                if (rng.bounded(10) == 0)
                    s.append(s.last());
                p = q;
            }
            for (int i = s.size() - 1; i > 0; --i)
                std::swap(s[i], s[int(rng.bounded(i + 1))]);
            const Segments d = dedupeSegments(s);
            QCOMPARE(mergeCollinearPairs(d, isStrictlyCollinear, 26),
                     mergeByPlainPasses(d, isStrictlyCollinear, 26));
            // Three passes can be too few for a long run, so the state at the pass limit is
            // compared as well. The call after it takes the list with its repeats still in.
            QCOMPARE(mergeCollinearPairs(d, loose, 3), mergeByPlainPasses(d, loose, 3));
            QCOMPARE(mergeCollinearPairs(s, loose, 18), mergeByPlainPasses(s, loose, 18));
        }
    }

    void assemblyMatchesPlainWalk()
    {
        // Segment soups on a small lattice: open chains, branch points, double edges, loops and
        // near-closed ends, in random order and directions.
        QRandomGenerator rng(99);
        for (int round = 0; round < 300; ++round) {
            Segments s;
            const int count = 3 + rng.bounded(40);
            // Lattice neighbours are 0.03 apart, within the closing distance of 0.042, while
            // diagonal ones are about 0.0424 apart and just beyond it. Chains thus stop on both
            // sides of the limit.
            QPointF p(rng.bounded(6) * 0.03, rng.bounded(6) * 0.03);
            for (int i = 0; i < count; ++i) {
                // One step in four jumps to any lattice point; the others go to a neighbour or
                // stay put, and a segment that stays put makes no edge.
                const QPointF q = rng.bounded(4) == 0
                                      ? QPointF(rng.bounded(6) * 0.03, rng.bounded(6) * 0.03)
                                      : p + QPointF((rng.bounded(3) - 1) * 0.03, (rng.bounded(3) - 1) * 0.03);
                s.append(rng.bounded(2) ? QLineF(p, q) : QLineF(q, p));
                p = q;
            }
            for (int i = s.size() - 1; i > 0; --i)
                std::swap(s[i], s[int(rng.bounded(i + 1))]);
            QCOMPARE(describe(assembleClosedContours(s)), describe(assembleByPlainWalk(s)));
        }
    }

    void bridgingMatchesFullScan()
    {
        // Random open ends on a coarse lattice produce many ties; the grid must choose the
        // same partners in the same order as the scan over all ends.
        QRandomGenerator rng(1234);
        for (int round = 0; round < 40; ++round) {
            Segments s;
            const int count = 5 + rng.bounded(60);
            for (int i = 0; i < count; ++i) {
                const double x = rng.bounded(40) * 0.05 - 1.0;
                const double y = rng.bounded(40) * 0.05 - 1.0;
                // Both steps can be 0. Such a segment puts two ends on one point, which on its own
                // then counts as passed through and not as open.
                const double dx = (rng.bounded(9) - 4) * 0.03;
                const double dy = (rng.bounded(9) - 4) * 0.03;
                s.append(QLineF(x, y, x + dx, y + dy));
            }
            // Compares a single round, where the choice of partners shows directly; repeated
            // rounds are checked with the layer assembly.
            QCOMPARE(bridgeGapsOnce(s), bridgeOnceByScan(s));
        }
    }

    void strictPredicateKeepsTheHypotRule()
    {
        // Turns at and around the limit angle, over lengths from far below the grid to far
        // beyond any plate: wherever the predicate decides without hypot it must agree with it.
        QRandomGenerator rng(2718);
        const double limit = 3.8e-5 * M_PI / 180.0;
        int accepted = 0;
        int refused = 0;
        for (int i = 0; i < 200000; ++i) {
            QPointF b((rng.generateDouble() - 0.5) * std::pow(10.0, rng.bounded(8)),
                      (rng.generateDouble() - 0.5) * std::pow(10.0, rng.bounded(8)));
            const double heading = rng.generateDouble() * 2 * M_PI;
            // Lengths run from 1e-18 to 1e6. The shortest pairs fall under the 1e-30 bound on the
            // product of the lengths, where the rule accepts any turn.
            const double l1 = std::pow(10.0, rng.generateDouble() * 24 - 18);
            const double l2 = rng.bounded(4) == 0 ? l1 : std::pow(10.0, rng.generateDouble() * 24 - 18);
            // The closeness runs from 1 down to 1e-16, so seven turns in eight lie between 0 and
            // twice the limit, many of them within rounding of it. The eighth is any turn up to 3
            // radians.
            const double closeness = std::pow(10.0, -rng.generateDouble() * 16);
            const double turn = rng.bounded(8) == 0
                                    ? rng.generateDouble() * 3.0
                                    : limit * (1.0 + (rng.bounded(2) ? closeness : -closeness));
            QPointF a, c;
            if (i % 2 == 0) {
                const double back = heading + M_PI;
                a = b + l1 * QPointF(std::cos(back), std::sin(back));
                c = b + l2 * QPointF(std::cos(heading + turn), std::sin(heading + turn));
            } else {
                // About the origin along an axis, where the turn comes out within a few units in
                // the last place of the one asked for, so that it lies as close to the limit as
                // the closeness says.
                const double slope = std::tan(turn);
                const int quarter = rng.bounded(4);
                // Quarter turns only swap coordinates and change signs, so they bring in no
                // rounding and the turn keeps its closeness to the limit.
                auto axis = [quarter](double x, double y) {
                    return quarter == 0   ? QPointF(x, y)
                           : quarter == 1 ? QPointF(-y, x)
                           : quarter == 2 ? QPointF(-x, -y)
                                          : QPointF(y, -x);
                };
                a = axis(-l1, 0);
                c = axis(l2, l2 * slope);
                b = QPointF(0, 0);
            }
            const bool expected = strictTurnByHypot(a, b, c);
            (expected ? accepted : refused) += 1;
            // The coordinates are printed with 17 significant digits, enough to restore the exact
            // doubles and repeat the case.
            if (isStrictlyCollinear(a, b, c) != expected)
                QFAIL(qPrintable(QStringLiteral("(%1, %2) (%3, %4) (%5, %6)")
                                     .arg(a.x(), 0, 'g', 17)
                                     .arg(a.y(), 0, 'g', 17)
                                     .arg(b.x(), 0, 'g', 17)
                                     .arg(b.y(), 0, 'g', 17)
                                     .arg(c.x(), 0, 'g', 17)
                                     .arg(c.y(), 0, 'g', 17)));
        }
        // Both answers came up often, so the cases near the limit were really met.
        QVERIFY(accepted > 20000 && refused > 20000);
    }

    void layerAssemblyMatchesTheSteps_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("near the origin") << QPointF(0, 0);
        QTest::newRow("negative coordinates") << QPointF(-173.25, -0.5);
        // Grid numbers beyond 2^40, where a rounded point is checked against its key.
        QTest::newRow("1.5e8 mm away") << QPointF(1.5e8, -1.5e8);
        // Far beyond 2^40 grid steps, where the points are no longer exact multiples of the grid.
        QTest::newRow("1e12 mm away") << QPointF(1e12, 3e12);
    }

    void layerAssemblyMatchesTheSteps()
    {
        QFETCH(QPointF, offset);
        QRandomGenerator rng(4242);
        for (int round = 0; round < 150; ++round) {
            const Segments s = meshLikeSoup(rng, offset);
            // The steps run separately here, and the single call has to match them to the last
            // bit. Any other rounding or order of operations on its way shows as a failure.
            const Segments cleaned = cleanContourSegments(s);
            const Segments bridged = bridgeContourGaps(cleaned);
            QVERIFY2(sameBits(assembleLayerContours(s), assembleClosedContours(bridged)),
                     qPrintable(QStringLiteral("round %1").arg(round)));
            // Bridging rounds go on from the bridges of the round before.
            Segments byRounds = cleaned;
            // At most four rounds, as in the bridging itself. Each works on the list with the
            // earlier bridges in it, so an end joined before now has two segments and is no longer
            // open. A round that adds nothing ends the loop, since the next would add nothing
            // either.
            for (int r = 0; r < 4; ++r) {
                const Segments next = bridgeOnceByScan(byRounds);
                if (next.size() == byRounds.size())
                    break;
                byRounds = next;
            }
            QVERIFY2(sameBits(bridged, byRounds), qPrintable(QStringLiteral("round %1").arg(round)));
        }
        // Inputs that cleaning gives back unchanged, that hold undefined coordinates, or (the
        // triangle 3e11 mm away) whose corner ends lie in neighbouring grid cells such that the
        // point of the first cell rounds into the second: there the two ends are one point.
        const double nan = std::nan("");
        // Traced for the triangle: doubles near 3e11 lie about 0.00006 apart, and the keys of the
        // two ends finish in 4 and 5. The point made from the key finishing in 4 is stored about
        // 0.00043 past 3e11, and its own key finishes in 5.
        const QVector<Segments> special{
            Segments{QLineF(0, 0, 0.00001, 0), QLineF(5, 5, 5.00002, 5.00001)},
            Segments{QLineF(299999999998, 0, 300000000003, 0), QLineF(300000000003, 0, 300000000000.00037, 1),
                     QLineF(300000000000.00049, 1, 299999999998, 0)},
            Segments{QLineF(1e300, 0, 1e300, 1), QLineF(nan, 0, 1, 1), QLineF(-1e300, -1e300, 0, 0),
                     QLineF(0, 0, 1, 0)} +
                polygonEdges({QPointF(10, 10), QPointF(20, 10), QPointF(20, 20), QPointF(10, 20)}, 3),
            Segments{}};
        for (const Segments &s : special)
            QVERIFY(sameBits(assembleLayerContours(s), pipeline(s)));
    }

    // Bodies side by side, each cut with its facets facing outwards: the facets nest nothing
    // otherwise than containment does, so the loops are the ones assembled without them. The
    // second body's edge lies along part of the first one's, so that the walk meets edges in the
    // same direction that end at different points.
    void facetSidesKeepTheWalkOfSoundBodies()
    {
        const QVector<QVector<QPointF>> bodies{
            {QPointF(0, 0), QPointF(20, 0), QPointF(20, 10), QPointF(0, 10)},
            {QPointF(20, 0), QPointF(25, 0), QPointF(25, 4), QPointF(20, 4)},
            {QPointF(20, 10), QPointF(20, 6), QPointF(24, 6), QPointF(24, 10)}};
        Segments cut;
        // sides[i] belongs to cut[i]. The bodies all run anticlockwise, so the outside is on the
        // right of each edge and they all start with the same sign.
        SegmentSides sides;
        for (const QVector<QPointF> &b : bodies) {
            for (const QLineF &l : polygonEdges(b)) {
                cut.append(l);
                sides.append(1);
            }
        }
        QRandomGenerator rng(77);
        for (int round = 0; round < 64; ++round) {
            // Any order, each segment stored either way as the cut may store it.
            Segments s = cut;
            SegmentSides d = sides;
            // Segments and sides are swapped together; a side left behind would describe another
            // segment.
            for (int i = s.size() - 1; i > 0; --i) {
                const int j = int(rng.bounded(i + 1));
                std::swap(s[i], s[j]);
                std::swap(d[i], d[j]);
            }
            for (int i = 0; i < s.size(); ++i) {
                if (rng.bounded(2)) {
                    s[i] = QLineF(s[i].p2(), s[i].p1());
                    // Turning a segment round puts the outside on its other hand, so the sign has
                    // to change with it. The cast is there because negation gives an int.
                    d[i] = qint8(-d[i]);
                }
            }
            std::vector<double> votes;
            // The sides may not change a single bit of the loops of such bodies, and votes gets
            // one entry for each loop returned.
            const PathsD sided = assembleLayerContours(s, d, &votes);
            QVERIFY2(sameBits(sided, assembleLayerContours(s)),
                     qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(votes.size(), sided.size());
        }
    }

    void cleaningMatchesItsSteps_data()
    {
        // Only where rounded points keep their keys: farther away the steps on their own number
        // the points afresh between the merge stages, which cleaning does not.
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("near the origin") << QPointF(0, 0);
        QTest::newRow("negative coordinates") << QPointF(-173.25, -0.5);
        QTest::newRow("1.5e8 mm away") << QPointF(1.5e8, -1.5e8);
    }

    void cleaningMatchesItsSteps()
    {
        // Deduplication, strict and loose merging and deduplication again, each on its own.
        QFETCH(QPointF, offset);
        QRandomGenerator rng(777);
        const CollinearPredicate loose = [](const QPointF &a, const QPointF &b, const QPointF &c) {
            return isNearlyCollinear(a, b, c, 0.004 * 0.004);
        };
        for (int round = 0; round < 150; ++round) {
            const Segments s = meshLikeSoup(rng, offset);
            // The order matters: repeats beyond two would turn plain joints into branch points and
            // block merging, and a merge can itself make a new copy, which the outer deduplication
            // drops. The pass limits of 26 and 18 belong to the result, as a long run may reach
            // them.
            const Segments steps = dedupeSegments(mergeCollinearPairs(
                mergeCollinearPairs(dedupeSegments(s), isStrictlyCollinear, 26), loose, 18));
            QVERIFY2(sameBits(cleanContourSegments(s), steps),
                     qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    void hugeAndNonFiniteCoordinatesStayDefined()
    {
        const double nan = std::nan("");
        // Beside a sound square, far away from it, segments no cut of a real mesh gives.
        Segments s{QLineF(1e300, 0, 1e300, 1), QLineF(nan, 0, 1, 1), QLineF(-1e300, -1e300, 0, 0),
                   QLineF(0, 0, 1, 0)};
        s += polygonEdges({QPointF(10, 10), QPointF(20, 10), QPointF(20, 20), QPointF(10, 20)});
        const Segments cleaned = cleanContourSegments(s);
        QVERIFY(!cleaned.isEmpty());
        const PathsD paths = assembleClosedContours(bridgeContourGaps(cleaned));
        // The square comes out whole and nothing else closes; no point of it is undefined.
        QCOMPARE(int(paths.size()), 1);
        QCOMPARE(int(paths[0].size()), 4);
        // The bounds show that no far or undefined point got into the loop in place of a corner.
        for (const PointD &p : paths[0])
            QVERIFY(std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 10 && p.x <= 20 && p.y >= 10 &&
                    p.y <= 20);
        // The area carries a sign for the direction of the loop, and only its size of 10 x 10
        // matters here.
        QCOMPARE(std::fabs(poly::area(paths[0])), 100.0);
        // The walk has to cope with the raw segments too, without cleaning or bridging before it.
        QCOMPARE(int(assembleClosedContours(s).size()), 1);
    }
};

// The moc file below has to be included because the class with Q_OBJECT is defined in this source
// file and not in a header.
SD_TEST_MAIN(TestContourAssembly)
#include "tst_contour_assembly.moc"
