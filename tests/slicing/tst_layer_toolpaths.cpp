#include "test_support.h"

#include "slicing/layer_toolpaths.h"

#include <QRandomGenerator>
#include <QtConcurrent>

#include <cmath>

using Segments = QVector<QLineF>;
Q_DECLARE_METATYPE(QVector<QPointF>)

namespace {

Segments polygonEdges(const QVector<QPointF> &pts)
{
    Segments out;
    for (int i = 0; i < pts.size(); ++i)
        out.append(QLineF(pts.at(i), pts.at((i + 1) % pts.size())));
    return out;
}

Segments rectEdges(double x0, double y0, double x1, double y1, bool clockwise = false)
{
    QVector<QPointF> pts{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (clockwise)
        std::reverse(pts.begin(), pts.end());
    return polygonEdges(pts);
}

Segments circleEdges(QPointF c, double r, int n, bool clockwise)
{
    QVector<QPointF> pts;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * (clockwise ? -k : k) / n;
        pts.append(c + QPointF(r * std::cos(a), r * std::sin(a)));
    }
    return polygonEdges(pts);
}

struct Loop
{
    PathD path;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
    double signedArea() const { return poly::area(path); }
};

// Splits an edge list back into its closed loops: a loop ends with the edge that returns to
// its first point.
QVector<Loop> loopsOf(const Segments &segments)
{
    QVector<Loop> loops;
    Loop current;
    QPointF start;
    bool open = false;
    for (const QLineF &s : segments) {
        if (!open) {
            current = Loop();
            start = s.p1();
            open = true;
        }
        current.path.emplace_back(s.x1(), s.y1());
        current.minX = std::min({current.minX, s.x1(), s.x2()});
        current.maxX = std::max({current.maxX, s.x1(), s.x2()});
        current.minY = std::min({current.minY, s.y1(), s.y2()});
        current.maxY = std::max({current.maxY, s.y1(), s.y2()});
        if (s.p2() == start) {
            loops.append(current);
            open = false;
        }
    }
    return loops;
}

bool near(double a, double b, double tol = 2e-5)
{
    return std::fabs(a - b) <= tol;
}

bool insideOrOn(const PointD &p, const PathsD &region)
{
    // Even-odd over all loops, with a boundary band counted as inside.
    int crossings = 0;
    for (const PathD &path : region) {
        const poly::PointInPolygonResult r = poly::pointInPolygon(p, path);
        if (r == poly::PointInPolygonResult::IsOn)
            return true;
        if (r == poly::PointInPolygonResult::IsInside)
            ++crossings;
    }
    return crossings % 2 == 1;
}

double distanceToBoundary(const PointD &p, const PathsD &region)
{
    double best = 1e300;
    for (const PathD &path : region) {
        for (size_t i = 0; i < path.size(); ++i) {
            const PointD &a = path[i];
            const PointD &b = path[(i + 1) % path.size()];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
            t = std::max(0.0, std::min(1.0, t));
            best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
        }
    }
    return best;
}

bool withinRegion(const PointD &p, const PathsD &region)
{
    return insideOrOn(p, region) || distanceToBoundary(p, region) < 1e-4;
}

PathsD pathsOf(const QVector<Loop> &loops)
{
    PathsD out;
    for (const Loop &l : loops)
        out.push_back(l.path);
    return out;
}

// Whether a horizontal hatch row passes through the point: a piece little more than half a
// spacing from it in y whose x range holds it.
bool hatchedAt(const Segments &hatch, const QPointF &p, double spacing)
{
    for (const QLineF &h : hatch) {
        if (std::fabs(h.y1() - p.y()) <= spacing * 0.6 && std::min(h.x1(), h.x2()) <= p.x() &&
            p.x() <= std::max(h.x1(), h.x2()))
            return true;
    }
    return false;
}

// The first hatch point (ends and a few points between) outside the compensated outline, if any.
QString hatchOutside(const Segments &hatch, const PathsD &outline)
{
    for (const QLineF &h : hatch) {
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const PointD p(h.x1() + f * (h.x2() - h.x1()), h.y1() + f * (h.y2() - h.y1()));
            if (!withinRegion(p, outline))
                return QStringLiteral("(%1, %2)").arg(p.x).arg(p.y);
        }
    }
    return QString();
}

// A body of a random scene: an outer loop, perhaps a hole in it and an island in the hole, each
// a regular polygon inscribed in its circle.
struct RoundLoop
{
    double cx, cy, r;
    int n;
    double phase;
    QVector<QPointF> points() const
    {
        QVector<QPointF> pts;
        for (int k = 0; k < n; ++k) {
            const double a = phase + 2 * M_PI * k / n;
            pts.append(QPointF(cx + r * std::cos(a), cy + r * std::sin(a)));
        }
        return pts;
    }
};
using Body = QVector<RoundLoop>;

double uniform(QRandomGenerator &rng, double lo, double hi)
{
    return lo + (hi - lo) * rng.generateDouble();
}

RoundLoop loopInside(QRandomGenerator &rng, const RoundLoop &outer, double lo, double hi)
{
    const double r = outer.r * uniform(rng, lo, hi);
    const double room = std::max(0.0, outer.r * std::cos(M_PI / outer.n) - r - 0.3);
    const double a = uniform(rng, 0, 2 * M_PI), d = room * uniform(rng, 0, 0.5);
    return RoundLoop{outer.cx + d * std::cos(a), outer.cy + d * std::sin(a), r, 24 + int(rng.bounded(40)),
                     uniform(rng, 0, 1)};
}

// How the loop a lies towards the loop b: 1 wholly inside, 0 apart or crossing, -1 too close
// to tell (the polygons' sides lie up to r (1 - cos(pi / n)) inside their circles).
int wholeInside(const RoundLoop &a, const RoundLoop &b)
{
    const double d = std::hypot(a.cx - b.cx, a.cy - b.cy);
    const double margin = 0.1;
    if (d + a.r < b.r * std::cos(M_PI / b.n) - margin)
        return 1;
    if (d > a.r + b.r + margin || (d > std::fabs(a.r - b.r) + margin && d < a.r + b.r - margin))
        return 0;
    return -1;
}

// Bodies that may overlap each other. The depth of a loop counts every loop that holds it, so
// the scene keeps each loop out of the material of other bodies (an even number of another
// body's loops around it); geometry alone cannot tell a body sunk into another from a hole.
QVector<Body> randomBodies(QRandomGenerator &rng)
{
    for (;;) {
        QVector<Body> bodies;
        const int count = 2 + int(rng.bounded(3));
        for (int b = 0; b < count; ++b) {
            Body body{RoundLoop{uniform(rng, 0, 20), uniform(rng, 0, 20), uniform(rng, 3, 8),
                                32 + int(rng.bounded(40)), uniform(rng, 0, 1)}};
            if (rng.bounded(10) < 6) {
                body.append(loopInside(rng, body[0], 0.3, 0.75));
                if (rng.bounded(2))
                    body.append(loopInside(rng, body[1], 0.3, 0.6));
            }
            bodies.append(body);
        }
        bool usable = true;
        for (int b = 0; b < count && usable; ++b) {
            for (const RoundLoop &l : bodies[b]) {
                for (int o = 0; o < count && usable; ++o) {
                    if (o == b)
                        continue;
                    int around = 0;
                    for (const RoundLoop &m : bodies[o]) {
                        const int inside = wholeInside(l, m);
                        usable = usable && inside >= 0 && wholeInside(m, l) >= 0;
                        around += inside > 0 ? 1 : 0;
                    }
                    usable = usable && around % 2 == 0;
                }
            }
        }
        if (usable)
            return bodies;
    }
}

// The area of the union of the bodies on rows 0.01 mm apart: along each row a body covers the
// stretches between its loops' crossings taken in pairs, and the rows' covered lengths are
// summed.
// The first hatch point (ends and a few points between) that no body holds, each body filled
// even-odd by its own loops as drawn, if any.
QString hatchOutsideBodies(const Segments &hatch, const QVector<Body> &bodies)
{
    QVector<PathsD> loops;
    for (const Body &b : bodies) {
        PathsD body;
        for (const RoundLoop &l : b) {
            PathD path;
            for (const QPointF &q : l.points())
                path.emplace_back(q.x(), q.y());
            body.push_back(path);
        }
        loops.append(body);
    }
    for (const QLineF &h : hatch) {
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const PointD p(h.x1() + f * (h.x2() - h.x1()), h.y1() + f * (h.y2() - h.y1()));
            if (!std::any_of(loops.begin(), loops.end(),
                             [&](const PathsD &body) { return insideOrOn(p, body); }))
                return QStringLiteral("(%1, %2)").arg(p.x).arg(p.y);
        }
    }
    return QString();
}

double unionAreaByRows(const QVector<Body> &bodies)
{
    const double h = 0.01;
    double minY = 1e300, maxY = -1e300;
    QVector<QVector<QVector<QPointF>>> polygons;
    for (const Body &b : bodies) {
        QVector<QVector<QPointF>> loops;
        for (const RoundLoop &l : b) {
            loops.append(l.points());
            minY = std::min(minY, l.cy - l.r);
            maxY = std::max(maxY, l.cy + l.r);
        }
        polygons.append(loops);
    }
    double area = 0;
    for (double y = minY + h / 2; y < maxY; y += h) {
        QVector<QPair<double, double>> stretches;
        for (const QVector<QVector<QPointF>> &loops : polygons) {
            QVector<double> xs;
            for (const QVector<QPointF> &pts : loops) {
                for (int i = 0; i < pts.size(); ++i) {
                    const QPointF &a = pts[i], &b = pts[(i + 1) % pts.size()];
                    if ((a.y() > y) != (b.y() > y))
                        xs.append(a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
                }
            }
            std::sort(xs.begin(), xs.end());
            for (int i = 0; i + 1 < xs.size(); i += 2)
                stretches.append(qMakePair(xs[i], xs[i + 1]));
        }
        std::sort(stretches.begin(), stretches.end());
        double end = -1e300;
        for (const auto &st : stretches) {
            if (st.second <= end)
                continue;
            area += (st.second - std::max(st.first, end)) * h;
            end = st.second;
        }
    }
    return area;
}

} // namespace

class TestLayerToolpaths : public QObject
{
    Q_OBJECT
private slots:
    void squareWithRingsAndHatch()
    {
        const LayerToolpaths t = buildLayerToolpaths(rectEdges(0, 0, 10, 10), 2, 0.1, 0.1, 0.5, 0.0, 0.2);

        const QVector<Loop> contour = loopsOf(t.contourSegments);
        QCOMPARE(contour.size(), 1);
        QVERIFY(near(contour[0].minX, 0.1) && near(contour[0].maxX, 9.9) && near(contour[0].minY, 0.1));
        QVERIFY(near(contour[0].width(), 9.8) && near(contour[0].height(), 9.8));
        QVERIFY(contour[0].signedArea() > 0);

        const QVector<Loop> rings = loopsOf(t.offsetSegments);
        QCOMPARE(rings.size(), 2);
        QVERIFY(near(rings[0].width(), 9.6) && near(rings[0].height(), 9.6));
        QVERIFY(near(rings[1].width(), 9.4) && near(rings[1].height(), 9.4));

        const QVector<Loop> region = loopsOf(t.infillBoundarySegments);
        QCOMPARE(region.size(), 1);
        QVERIFY(near(region[0].minX, 0.5) && near(region[0].maxX, 9.5));
        QVERIFY(near(region[0].width(), 9.0) && near(region[0].height(), 9.0));

        // Rows at 0.75, 1.25, ... 9.25, each spanning the region, odd rows running backwards.
        QCOMPARE(t.hatchSegments.size(), 18);
        for (int i = 0; i < t.hatchSegments.size(); ++i) {
            const QLineF &h = t.hatchSegments.at(i);
            QVERIFY(near(h.y1(), 0.75 + 0.5 * i) && near(h.y2(), h.y1()));
            const double from = (i % 2 == 0) ? 0.5 : 9.5;
            const double to = (i % 2 == 0) ? 9.5 : 0.5;
            QVERIFY2(near(h.x1(), from) && near(h.x2(), to), qPrintable(QStringLiteral("row %1").arg(i)));
        }
        QCOMPARE(buildCompensatedContourPolygons(rectEdges(0, 0, 10, 10), 0.1).size(), 1);
    }

    void variants_data()
    {
        QTest::addColumn<Segments>("segments");
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("spot");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("gap");
        QTest::addColumn<double>("contourWidth");
        QTest::addColumn<int>("ringLoops");
        QTest::addColumn<double>("regionWidth");
        QTest::addColumn<bool>("hatch");

        QTest::newRow("no compensation, clockwise input")
            << rectEdges(0, 0, 4, 4, true) << 1 << 0.5 << 0.0 << 0.5 << 0.0 << 4.0 << 1 << 3.0 << true;
        QTest::newRow("narrower than twice the compensation")
            << rectEdges(0, 0, 0.15, 5) << 0 << 0.0 << 0.1 << 0.05 << 0.0 << 0.15 << 0 << 0.15 << true;
        QTest::newRow("thinner than its rings, gap applies")
            << rectEdges(0, 0, 0.3, 0.3) << 2 << 0.2 << 0.0 << 0.05 << 0.05 << 0.3 << 0 << 0.2 << true;
        QTest::newRow("thinner than rings and gap")
            << rectEdges(0, 0, 0.3, 0.3) << 2 << 0.2 << 0.0 << 0.05 << 0.2 << 0.3 << 0 << 0.3 << true;
        QTest::newRow("second ring vanishes")
            << rectEdges(0, 0, 1, 1) << 3 << 0.3 << 0.0 << 0.1 << 0.0 << 1.0 << 1 << 1.0 << true;
        QTest::newRow("no rings, gap only")
            << rectEdges(0, 0, 5, 5) << 0 << 0.3 << 0.1 << 0.5 << 0.2 << 4.8 << 0 << 4.4 << true;
        QTest::newRow("zero ring offset")
            << rectEdges(0, 0, 5, 5) << 3 << 0.0 << 0.0 << 0.5 << 0.5 << 5.0 << 0 << 4.0 << true;
        QTest::newRow("negative ring count")
            << rectEdges(0, 0, 5, 5) << -2 << 0.3 << 0.0 << 0.5 << 0.0 << 5.0 << 0 << 5.0 << true;
        QTest::newRow("no hatch") << rectEdges(0, 0, 5, 5) << 1 << 0.2 << 0.1 << 1e-10 << 0.1 << 4.8 << 1
                                  << 4.2 << false;
        // Ten million rows for a 10 mm part: a damaged profile, not a hatch.
        QTest::newRow("spacing below any spot")
            << rectEdges(0, 0, 10, 10) << 1 << 0.2 << 0.1 << 1e-6 << 0.1 << 9.8 << 1 << 9.2 << false;
        QTest::newRow("finest editable spacing")
            << rectEdges(0, 0, 10, 10) << 0 << 0.2 << 0.0 << 0.001 << 0.0 << 10.0 << 0 << 10.0 << true;
    }

    void variants()
    {
        QFETCH(Segments, segments);
        QFETCH(int, rings);
        QFETCH(double, offset);
        QFETCH(double, spot);
        QFETCH(double, spacing);
        QFETCH(double, gap);
        QFETCH(double, contourWidth);
        QFETCH(int, ringLoops);
        QFETCH(double, regionWidth);
        QFETCH(bool, hatch);

        const LayerToolpaths t = buildLayerToolpaths(segments, rings, offset, spot, spacing, 0.0, gap);
        const QVector<Loop> contour = loopsOf(t.contourSegments);
        QCOMPARE(contour.size(), 1);
        QVERIFY2(near(contour[0].width(), contourWidth), qPrintable(QString::number(contour[0].width())));
        QVERIFY(contour[0].signedArea() > 0);
        QCOMPARE(loopsOf(t.offsetSegments).size(), ringLoops);
        const QVector<Loop> region = loopsOf(t.infillBoundarySegments);
        QCOMPARE(region.size(), 1);
        QVERIFY2(near(region[0].width(), regionWidth), qPrintable(QString::number(region[0].width())));
        QCOMPARE(!t.hatchSegments.isEmpty(), hatch);

        const QVector<QPolygonF> polygons = buildCompensatedContourPolygons(segments, spot);
        QCOMPARE(polygons.size(), 1);
        QVERIFY(polygons[0].size() > 2 && polygons[0].first() != polygons[0].last());
        QVERIFY(near(polygons[0].boundingRect().width(), contourWidth));
    }

    void hatchAngles_data()
    {
        QTest::addColumn<double>("angle");
        QTest::newRow("45") << 45.0;
        QTest::newRow("135 (45 plus alternate 90)") << 135.0;
        QTest::newRow("-30") << -30.0;
    }

    void hatchAngles()
    {
        QFETCH(double, angle);
        const LayerToolpaths t = buildLayerToolpaths(rectEdges(0, 0, 10, 10), 0, 0.0, 0.0, 0.5, angle, 0.0);
        QVERIFY(t.hatchSegments.size() > 20);
        const double a = angle * M_PI / 180.0;
        for (int i = 0; i < t.hatchSegments.size(); ++i) {
            const QLineF &h = t.hatchSegments.at(i);
            const double dx = h.x2() - h.x1(), dy = h.y2() - h.y1();
            const double len = std::hypot(dx, dy);
            // Along the hatch direction, forwards on even rows and backwards on odd ones.
            QVERIFY(std::fabs(-dx * std::sin(a) + dy * std::cos(a)) < 1e-6 * std::max(1.0, len));
            QVERIFY(len > 0);
        }
        // Consecutive pieces run in opposite directions (one piece per row in a square).
        for (int i = 1; i < t.hatchSegments.size(); ++i) {
            const QLineF &p = t.hatchSegments.at(i - 1), &q = t.hatchSegments.at(i);
            QVERIFY((p.x2() - p.x1()) * (q.x2() - q.x1()) + (p.y2() - p.y1()) * (q.y2() - q.y1()) < 0);
        }
    }

    void squareWithHole()
    {
        const Segments s = rectEdges(0, 0, 10, 10) + rectEdges(4, 4, 6, 6);
        const LayerToolpaths t = buildLayerToolpaths(s, 1, 0.2, 0.1, 0.5, 0.0, 0.1);
        const QVector<Loop> contour = loopsOf(t.contourSegments);
        QCOMPARE(contour.size(), 2);
        QVERIFY(contour[0].signedArea() > 0);
        QVERIFY(contour[1].signedArea() < 0);
        QVERIFY(near(contour[1].width(), 2.2)); // the hole grows by the compensation
        const QVector<Loop> rings = loopsOf(t.offsetSegments);
        QCOMPARE(rings.size(), 2);
        // Rows through the hole (y in 3.8 .. 6.2 less the ring and gap) are cut in two pieces.
        int split = 0;
        QMap<double, int> piecesPerRow;
        for (const QLineF &h : t.hatchSegments)
            ++piecesPerRow[std::round(h.y1() * 1000) / 1000];
        for (auto it = piecesPerRow.cbegin(); it != piecesPerRow.cend(); ++it) {
            const bool crossesHole = it.key() > 3.5 && it.key() < 6.5;
            QCOMPARE(it.value(), crossesHole ? 2 : 1);
            split += crossesHole ? 1 : 0;
        }
        QCOMPARE(split, 6);
        for (const QLineF &h : t.hatchSegments) {
            const double mx = (h.x1() + h.x2()) / 2;
            const double my = (h.y1() + h.y2()) / 2;
            QVERIFY(!(mx > 3.5 && mx < 6.5 && my > 3.5 && my < 6.5));
        }
    }

    // Real parts that came out as a different part: thin walls, a hole of almost the body's
    // area, overlapping shells, a loop that crosses itself. Hatch rows are horizontal, so a
    // probe point is hatched when a row's piece passes through it.
    void materialFaults_data()
    {
        QTest::addColumn<Segments>("segments");
        QTest::addColumn<int>("contourLoops");
        QTest::addColumn<QVector<QPointF>>("material");
        QTest::addColumn<QVector<QPointF>>("empty");
        const QVector<QPointF> tubeWall{{9.95, 0}, {-9.95, 0}};
        QTest::newRow("thin tube, same direction")
            << circleEdges({0, 0}, 10, 720, false) + circleEdges({0, 0}, 9.9, 720, false) << 2 << tubeWall
            << QVector<QPointF>{{0, 0}, {5, 5}, {-8, 3}};
        QTest::newRow("thin tube, opposite directions")
            << circleEdges({0, 0}, 10, 720, false) + circleEdges({0, 0}, 9.9, 720, true) << 2 << tubeWall
            << QVector<QPointF>{{0, 0}, {5, 5}, {-8, 3}};
        QTest::newRow("hole of 95 % of the box")
            << rectEdges(0, 0, 20, 20) + rectEdges(0.25, 0.25, 19.75, 19.75) << 2
            << QVector<QPointF>{{0.125, 10}, {19.875, 10}} << QVector<QPointF>{{10, 10}, {1, 1}, {18, 5}};
        QTest::newRow("island in a hole, all one direction")
            << rectEdges(0, 0, 10, 10) + rectEdges(1, 1, 9, 9) + rectEdges(3, 3, 7, 7) << 3
            << QVector<QPointF>{{0.5, 5}, {5, 5}} << QVector<QPointF>{{2, 5}, {8, 5}};
        QTest::newRow("two overlapping boxes")
            << rectEdges(0, 0, 10, 10) + rectEdges(5, 5, 15, 15, true) << 1
            << QVector<QPointF>{{2, 2}, {7, 7}, {12, 12}, {9.5, 7}} << QVector<QPointF>{{12, 2}, {2, 12}};
        QTest::newRow("three rectangles, one crossing both others")
            << rectEdges(0, 0, 10, 4) + rectEdges(0, 6, 10, 10, true) + rectEdges(4, -2, 6, 12) << 1
            << QVector<QPointF>{{2, 2}, {5, 2}, {5, 5}, {5, 8}, {5, 11}, {8, 8}}
            << QVector<QPointF>{{2, 5}, {8, 5}};
        QTest::newRow("figure eight")
            << polygonEdges({{0, 0}, {20, 20}, {20, 0}, {0, 20}}) << 2 << QVector<QPointF>{{3, 10}, {17, 10}}
            << QVector<QPointF>{{10, 3}, {10, 17}};
    }

    void materialFaults()
    {
        QFETCH(Segments, segments);
        QFETCH(int, contourLoops);
        QFETCH(QVector<QPointF>, material);
        QFETCH(QVector<QPointF>, empty);
        const double spacing = 0.05;
        const LayerToolpaths t = buildLayerToolpaths(segments, 1, 0.1, 0.01, spacing, 0.0, 0.01);
        const PathsD outline = pathsOf(loopsOf(t.contourSegments));
        QCOMPARE(int(outline.size()), contourLoops);
        for (const QPointF &p : material)
            QVERIFY2(hatchedAt(t.hatchSegments, p, spacing),
                     qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
        for (const QPointF &p : empty)
            QVERIFY2(!hatchedAt(t.hatchSegments, p, spacing),
                     qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
        const QString outside = hatchOutside(t.hatchSegments, outline);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        // What the SLC file gets is the same outline.
        const QVector<QPolygonF> polygons = buildCompensatedContourPolygons(segments, 0.01);
        QCOMPARE(polygons.size(), contourLoops);
    }

    void thinWallBesideABlock()
    {
        // A hollow wall 0.26 mm thick whose hole runs the same way and holds 95 % of its area, in
        // one layer with a thick block: the block keeps its ring and gap, the wall keeps its two
        // compensated loops, and nothing is hatched outside the compensated outline.
        const Segments s =
            rectEdges(0, 0, 10, 10) + rectEdges(15, 0, 25, 10) + rectEdges(15.26, 0.26, 24.74, 9.74);
        const LayerToolpaths t = buildLayerToolpaths(s, 1, 0.1, 0.1, 0.2, 0.0, 0.05);
        const QVector<Loop> contour = loopsOf(t.contourSegments);
        QCOMPARE(contour.size(), 3);
        QVERIFY(near(contour[0].width(), 9.8) && contour[0].signedArea() > 0);
        QVERIFY(near(contour[1].width(), 9.8) && contour[1].signedArea() > 0);
        QVERIFY(near(contour[2].width(), 9.68) && contour[2].signedArea() < 0);
        const QVector<Loop> rings = loopsOf(t.offsetSegments);
        QCOMPARE(rings.size(), 1);
        QVERIFY(near(rings[0].width(), 9.6) && near(rings[0].minX, 0.2));
        const QVector<Loop> region = loopsOf(t.infillBoundarySegments);
        QCOMPARE(region.size(), 1);
        QVERIFY(near(region[0].width(), 9.5) && near(region[0].minX, 0.25));
        QVERIFY(!t.hatchSegments.isEmpty());
        const QString outside = hatchOutside(t.hatchSegments, pathsOf(contour));
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        QVERIFY(!hatchedAt(t.hatchSegments, QPointF(20, 5), 0.2));

        // A wall thinner than twice the compensation: its grown hole passes its shrunk outline
        // without touching it. Nothing between the two may be hatched, and the block is built
        // as before.
        const Segments thinner = rectEdges(0, 0, 10, 10) + circleEdges({20, 5}, 5, 180, false) +
                                 circleEdges({20, 5}, 4.85, 180, false);
        const LayerToolpaths u = buildLayerToolpaths(thinner, 1, 0.1, 0.1, 0.2, 0.0, 0.05);
        QVERIFY(!hatchedAt(u.hatchSegments, QPointF(20, 5), 0.2));
        QVERIFY(!hatchedAt(u.hatchSegments, QPointF(24.9, 5), 0.2));
        const QString beyond = hatchOutside(u.hatchSegments, pathsOf(loopsOf(u.contourSegments)));
        QVERIFY2(beyond.isEmpty(), qPrintable(beyond));
        const QVector<Loop> blockRing = loopsOf(u.offsetSegments);
        QCOMPARE(blockRing.size(), 1);
        QVERIFY(near(blockRing[0].width(), 9.6));
    }

    void layersWhoseLoopsStayApartKeepTheirLoops()
    {
        // Only where compensated loops meet does the outline change: a body with a hole and a
        // separate box keep every loop, in order and as offset.
        const Segments s = rectEdges(0, 0, 10, 10) + rectEdges(3, 3, 6, 6) + rectEdges(12, 0, 14, 2);
        const LayerToolpaths t = buildLayerToolpaths(s, 1, 0.1, 0.1, 0.5, 0.0, 0.1);
        const QVector<Loop> contour = loopsOf(t.contourSegments);
        QCOMPARE(contour.size(), 3);
        QVERIFY(near(contour[0].minX, 0.1) && near(contour[1].minX, 2.9) && near(contour[2].minX, 12.1));
        // Shrinking two loops until they meet merges them: the overlap is scanned once.
        const Segments meeting = rectEdges(0, 0, 10, 10) + rectEdges(9.9, 0, 20, 10);
        const QVector<Loop> merged =
            loopsOf(buildLayerToolpaths(meeting, 0, 0, 0.01, 0.5, 0.0, 0).contourSegments);
        QCOMPARE(merged.size(), 1);
        QVERIFY(near(merged[0].width(), 19.98) && near(merged[0].height(), 9.98));
    }

    void crossingLoopsBeyondTheBooleanRange()
    {
        // Coordinates no plate holds but the contour grid still keys: the union cannot merge the
        // loops, so each keeps its own outline rather than the layer losing both.
        const double far = 5e13;
        const Segments s =
            rectEdges(far, far, far + 10, far + 10) + rectEdges(far + 5, far + 5, far + 15, far + 15);
        const LayerToolpaths t = buildLayerToolpaths(s, 1, 0.1, 0.05, 0.5, 0.0, 0.1);
        QCOMPARE(t.contourSegments.size(), 8);
        const QVector<QPolygonF> polygons = buildCompensatedContourPolygons(s, 0.05);
        QCOMPARE(polygons.size(), 2);
        QVERIFY(polygons[0].size() == 4 && polygons[1].size() == 4);
        QCOMPARE(contourNetArea(s), 200.0);
    }

    void randomOverlappingBodies()
    {
        // Bodies with holes and islands that overlap each other, every loop cut in a random
        // direction and the segments in random order: the net area is the union's, and the hatch
        // stays inside the compensated outline, on any number of threads.
        QRandomGenerator rng(20261226);
        QVector<Segments> layers;
        int overlapping = 0;
        for (int scene = 0; scene < 40; ++scene) {
            const QVector<Body> bodies = randomBodies(rng);
            Segments s;
            for (const Body &b : bodies) {
                for (const RoundLoop &l : b) {
                    QVector<QPointF> pts = l.points();
                    if (rng.bounded(2))
                        std::reverse(pts.begin(), pts.end());
                    s += polygonEdges(pts);
                }
            }
            for (int i = s.size() - 1; i > 0; --i)
                std::swap(s[i], s[int(rng.bounded(i + 1))]);
            layers.append(s);
            overlapping += nestLayerLoops(prepareLayerContours(s)).loopsMeet ? 1 : 0;

            const double expected = unionAreaByRows(bodies);
            const double area = contourNetArea(s);
            // The rows and the contour grid agree to about 0.015 mm²; the smallest island of a
            // scene covers more than 0.2 mm², so losing or doubling any loop shows.
            QVERIFY2(
                std::fabs(area - expected) <= 1e-4 * expected + 0.02,
                qPrintable(QStringLiteral("scene %1: %2 instead of %3").arg(scene).arg(area).arg(expected)));

            const LayerToolpaths t = buildLayerToolpaths(s, 1, 0.15, 0.05, 0.3, uniform(rng, 0, 180), 0.1);
            QVERIFY(!t.hatchSegments.isEmpty());
            const QString outside = hatchOutside(t.hatchSegments, pathsOf(loopsOf(t.contourSegments)));
            QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("scene %1: %2").arg(scene).arg(outside)));
            // And, judged by the bodies as drawn rather than by the outline built from them,
            // nothing is hatched in a hole or between bodies.
            const QString stray = hatchOutsideBodies(t.hatchSegments, bodies);
            QVERIFY2(stray.isEmpty(), qPrintable(QStringLiteral("scene %1: %2").arg(scene).arg(stray)));
        }
        QVERIFY2(overlapping >= 20, qPrintable(QString::number(overlapping)));
        auto build = [](const Segments &s) {
            const LayerToolpaths t = buildLayerToolpaths(s, 2, 0.1, 0.05, 0.3, 45.0, 0.1);
            return t.contourSegments + t.offsetSegments + t.hatchSegments + t.infillBoundarySegments;
        };
        QVector<Segments> serial;
        for (const Segments &s : layers)
            serial.append(build(s));
        QCOMPARE(QtConcurrent::blockingMapped(layers, std::function<Segments(const Segments &)>(build)),
                 serial);
    }

    void nothingToBuild_data()
    {
        QTest::addColumn<Segments>("segments");
        QTest::newRow("empty") << Segments{};
        QTest::newRow("open polyline") << Segments{QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 5)};
        QTest::newRow("double edge") << Segments{QLineF(0, 0, 5, 0), QLineF(5, 0, 0, 0)};
    }

    void nothingToBuild()
    {
        QFETCH(Segments, segments);
        const LayerToolpaths t = buildLayerToolpaths(segments, 2, 0.1, 0.1, 0.5, 0.0, 0.2);
        QVERIFY(t.contourSegments.isEmpty() && t.offsetSegments.isEmpty() && t.hatchSegments.isEmpty() &&
                t.infillBoundarySegments.isEmpty());
        QVERIFY(buildCompensatedContourPolygons(segments, 0.1).isEmpty());
    }

    void rotateAndEdges()
    {
        const PathsD r = rotatePaths({{{1, 0}, {0, 2}}}, 90.0);
        QVERIFY(near(r[0][0].x, 0, 1e-12) && near(r[0][0].y, 1, 1e-12));
        QVERIFY(near(r[0][1].x, -2, 1e-12) && near(r[0][1].y, 0, 1e-12));
        QCOMPARE(rotatePaths({{{1, 2}}}, 1e-13)[0][0], PointD(1, 2));

        Segments out;
        appendClosedPathSegments({{0, 0}, {1, 0}, {1, 1}, {0, 0}}, out);
        QCOMPARE(out, (Segments{QLineF(0, 0, 1, 0), QLineF(1, 0, 1, 1), QLineF(1, 1, 0, 0)}));
        out.clear();
        appendClosedPathSegments({{0, 0}, {0, 0}}, out);
        appendClosedPathSegments({{3, 3}}, out);
        QVERIFY(out.isEmpty());
        appendClosedPathSegments({{0, 0}, {2, 0}}, out);
        QCOMPARE(out, (Segments{QLineF(0, 0, 2, 0), QLineF(2, 0, 0, 0)}));
    }

    void sameOnManyThreads()
    {
        // The slicing core builds many layers at once; no call may see another's state.
        QVector<Segments> layers;
        for (int i = 0; i < 48; ++i) {
            Segments s = rectEdges(0, 0, 5 + i * 0.1, 4) + rectEdges(1, 1, 2, 2 + i * 0.02);
            std::rotate(s.begin(), s.begin() + i % s.size(), s.end());
            layers.append(s);
        }
        auto build = [](const Segments &s) {
            const LayerToolpaths t = buildLayerToolpaths(s, 2, 0.1, 0.1, 0.3, 45.0, 0.1);
            return t.contourSegments + t.offsetSegments + t.hatchSegments + t.infillBoundarySegments;
        };
        QVector<Segments> serial;
        for (const Segments &s : layers)
            serial.append(build(s));
        for (int round = 0; round < 3; ++round)
            QCOMPARE(QtConcurrent::blockingMapped(layers, std::function<Segments(const Segments &)>(build)),
                     serial);
    }

    void hatchAndRingsStayInside()
    {
        // Random sets of rectangles and star-shaped polygons, some with holes: every hatch piece lies
        // in the hatch region, the region and every ring lie inside the compensated contour.
        QRandomGenerator rng(4242);
        for (int round = 0; round < 25; ++round) {
            Segments s;
            const int count = 1 + rng.bounded(4);
            for (int i = 0; i < count; ++i) {
                // One rectangle per 12 mm cell, so that contours never cross each other.
                const double x = i * 12.0 + rng.bounded(20) / 10.0, y = rng.bounded(200) / 10.0;
                const double w = 2 + rng.bounded(80) / 10.0, h = 2 + rng.bounded(80) / 10.0;
                if (rng.bounded(2)) {
                    s += rectEdges(x, y, x + w, y + h);
                    if (rng.bounded(2))
                        s += rectEdges(x + w * 0.3, y + h * 0.3, x + w * 0.6, y + h * 0.7);
                    continue;
                }
                // A star-shaped polygon around its centre, sometimes with a round hole.
                const QPointF c(x + 5, y + 5);
                const int m = 5 + rng.bounded(40);
                QVector<QPointF> star;
                for (int k = 0; k < m; ++k) {
                    const double r = 2.0 + rng.bounded(300) / 100.0;
                    star.append(c + QPointF(r * std::cos(2 * M_PI * k / m), r * std::sin(2 * M_PI * k / m)));
                }
                s += polygonEdges(star);
                if (rng.bounded(2)) {
                    QVector<QPointF> hole;
                    for (int k = 0; k < 24; ++k)
                        hole.append(c + QPointF(0.8 * std::cos(-2 * M_PI * k / 24),
                                                0.8 * std::sin(-2 * M_PI * k / 24)));
                    s += polygonEdges(hole);
                }
            }
            const double angle = rng.bounded(180);
            const LayerToolpaths t = buildLayerToolpaths(s, 1 + rng.bounded(3), 0.15, 0.1, 0.4, angle, 0.1);
            const PathsD region = pathsOf(loopsOf(t.infillBoundarySegments));
            const PathsD contour = pathsOf(loopsOf(t.contourSegments));
            QVERIFY(!contour.empty());
            for (const QLineF &h : t.hatchSegments) {
                for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                    const PointD p(h.x1() + f * (h.x2() - h.x1()), h.y1() + f * (h.y2() - h.y1()));
                    QVERIFY2(withinRegion(p, region), qPrintable(QStringLiteral("round %1").arg(round)));
                }
            }
            for (const Segments *list : {&t.offsetSegments, &t.infillBoundarySegments}) {
                for (const QLineF &r : *list) {
                    const PointD mid((r.x1() + r.x2()) / 2, (r.y1() + r.y2()) / 2);
                    QVERIFY2(withinRegion(PointD(r.x1(), r.y1()), contour) && withinRegion(mid, contour),
                             qPrintable(QStringLiteral("round %1").arg(round)));
                }
            }
        }
    }
};

SD_TEST_MAIN(TestLayerToolpaths)
#include "tst_layer_toolpaths.moc"
