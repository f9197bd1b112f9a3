#include "test_support.h"

#include "slicing/contour_nesting.h"
#include "slicing/layer_toolpaths.h"

#include <QRandomGenerator>

#include <cmath>

using Segments = QVector<QLineF>;
using Depths = std::vector<int>;
Q_DECLARE_METATYPE(PathsD)
Q_DECLARE_METATYPE(Depths)

namespace {

PathD square(double x, double y, double size, bool clockwise = false)
{
    // The corners start at (x, y) and run counter-clockwise; when reversed, the path starts at (x,
    // y + size).
    PathD p{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
    if (clockwise)
        std::reverse(p.begin(), p.end());
    return p;
}

PathD rect(double x0, double y0, double x1, double y1)
{
    return PathD{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

PathD circle(double r, int n, bool clockwise)
{
    PathD p;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * (clockwise ? -k : k) / n;
        p.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return p;
}

double regularPolygonArea(double r, int n)
{
    // The polygon consists of n triangles with two sides r and the angle 2 pi / n between them.
    // This is the area of the drawn polygon rather than of the round circle.
    return 0.5 * n * r * r * std::sin(2 * M_PI / n);
}

Segments edgesOf(const PathsD &paths)
{
    Segments s;
    for (const PathD &p : paths)
        appendClosedPathSegments(p, s);
    return s;
}

// Averages the corners, which is not the centre of area for every shape, though it is for the
// squares this is used on.
PointD centroidOf(const PathD &p)
{
    double x = 0, y = 0;
    for (const PointD &q : p) {
        x += q.x;
        y += q.y;
    }
    return PointD(x / p.size(), y / p.size());
}

// The fallback rule as a scan over every pair, to hold the prefiltered version to it.
Depths containmentByScan(const PathsD &paths)
{
    const size_t n = paths.size();
    std::vector<int> parent(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const double ai = std::fabs(poly::area(paths[i]));
        const PointD c = centroidOf(paths[i]);
        double best = 0;
        for (size_t j = 0; j < n; ++j) {
            const double aj = std::fabs(poly::area(paths[j]));
            // A parent must be larger by more than 1e-12, so two equal squares never contain each
            // other. Areas therefore grow along each chain of parents, which is why the counting
            // loop below comes to an end.
            if (j == i || paths[j].size() < 3 || !(aj > ai + 1e-12))
                continue;
            // A centre lying on the edge of the other path does not count as inside.
            if (poly::pointInPolygon(c, paths[j]) != poly::PointInPolygonResult::IsInside)
                continue;
            // The smallest enclosing path becomes the parent, and among equal areas the one listed
            // first.
            if (parent[i] < 0 || aj < best) {
                parent[i] = int(j);
                best = aj;
            }
        }
    }
    Depths d(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Counts the steps up to a path without a parent. With nested squares of areas 100, 36 and
        // 4, the smallest goes to 36 and then to 100, so its depth is 2.
        for (int p = parent[i]; p >= 0; p = parent[size_t(p)])
            ++d[i];
    }
    return d;
}

// A layer as the cut leaves it from loops given in their facets' direction (material on the
// left): every edge in `pieces` parts, every other part stored backwards as the cut may store it,
// each with the side of its facet; the parts listed in `flipped` (indices along each loop) come
// from facets facing the wrong way.
struct CutLayer
{
    Segments segments;
    SegmentSides sides;
};

CutLayer cutOf(const PathsD &facetLoops, int pieces = 1, const std::vector<int> &flipped = {})
{
    CutLayer cut;
    for (const PathD &loop : facetLoops) {
        int part = 0;
        for (size_t i = 0; i < loop.size(); ++i) {
            const PointD &a = loop[i];
            const PointD &b = loop[(i + 1) % loop.size()];
            for (int k = 0; k < pieces; ++k, ++part) {
                const QPointF p(a.x + (b.x - a.x) * k / pieces, a.y + (b.y - a.y) * k / pieces);
                const QPointF q(a.x + (b.x - a.x) * (k + 1) / pieces, a.y + (b.y - a.y) * (k + 1) / pieces);
                const bool backwards = (part & 1) != 0;
                qint8 side = backwards ? -1 : 1;
                if (std::find(flipped.begin(), flipped.end(), part) != flipped.end())
                    side = qint8(-side);
                cut.segments.append(backwards ? QLineF(q, p) : QLineF(p, q));
                cut.sides.append(side);
            }
        }
    }
    return cut;
}

} // namespace

Q_DECLARE_METATYPE(CutLayer)

namespace {

// The cut lists segments in the order of their facets, which interleaves the shells.
CutLayer shuffled(CutLayer cut, quint32 seed)
{
    QRandomGenerator rng(seed);
    for (int i = cut.segments.size() - 1; i > 0; --i) {
        const int j = int(rng.bounded(i + 1));
        std::swap(cut.segments[i], cut.segments[j]);
        std::swap(cut.sides[i], cut.sides[j]);
    }
    return cut;
}

void checkFacetNesting(const CutLayer &cut, double netArea, int holeEdges)
{
    const double area = contourNetArea(cut.segments, cut.sides);
    QVERIFY2(std::fabs(area - netArea) < 1e-6, qPrintable(QString::number(area, 'f', 6)));
    const ContourSplit split = splitContoursByNesting(cut.segments, cut.sides);
    QCOMPARE(split.holeSegments.size(), holeEdges);
    // The toolpaths bound and fill the same material.
    const LayerToolpaths t = buildLayerToolpaths(cut.segments, 0, 0.0, 0.0, 0.5, 0.0, 0.0, cut.sides);
    QVERIFY(std::fabs(t.netAreaMm2 - netArea) < 1e-6);
    double hatched = 0.0;
    for (const QLineF &h : t.hatchSegments)
        hatched += h.length() * 0.5;
    QVERIFY2(std::fabs(hatched - netArea) < 0.05 * netArea, qPrintable(QString::number(hatched)));
}

// One layer from the cuts of several shells.
CutLayer joined(const QVector<CutLayer> &parts)
{
    CutLayer cut;
    for (const CutLayer &c : parts) {
        cut.segments += c.segments;
        cut.sides += c.sides;
    }
    return cut;
}

// The cut of edges that lie in the plane: their facets tell nothing.
CutLayer inPlane(CutLayer cut)
{
    cut.sides.fill(0);
    return cut;
}

PathsD reversed(PathsD loops)
{
    for (PathD &p : loops)
        std::reverse(p.begin(), p.end());
    return loops;
}

} // namespace

class TestContourNesting : public QObject
{
    Q_OBJECT
private slots:
    void nesting_data()
    {
        QTest::addColumn<PathsD>("paths");
        QTest::addColumn<Depths>("depths");
        QTest::addColumn<double>("netArea");
        QTest::newRow("square with hole")
            << PathsD{square(0, 0, 10), square(3, 3, 4)} << Depths{0, 1} << 84.0;
        // Depths belong to positions in the input, so the hole listed first has its 1 in front.
        // The area is 100 - 16 either way.
        QTest::newRow("hole listed first, same turn")
            << PathsD{square(3, 3, 4), square(0, 0, 10)} << Depths{1, 0} << 84.0;
        QTest::newRow("two separate squares")
            << PathsD{square(0, 0, 2), square(5, 0, 3)} << Depths{0, 0} << 13.0;
        QTest::newRow("island in hole") << PathsD{square(0, 0, 10), square(2, 2, 6, true), square(4, 4, 2)}
                                        << Depths{0, 1, 2} << 100.0 - 36.0 + 4.0;
        // Two coincident shells are one body: its area counts once.
        QTest::newRow("same square twice")
            << PathsD{square(0, 0, 4), square(0, 0, 4)} << Depths{0, 0} << 16.0;
        QTest::newRow("two holes") << PathsD{square(0, 0, 10), square(1, 1, 2), square(6, 6, 3)}
                                   << Depths{0, 1, 1} << 100.0 - 4.0 - 9.0;
    }

    void nesting()
    {
        QFETCH(PathsD, paths);
        QFETCH(Depths, depths);
        QFETCH(double, netArea);
        QCOMPARE(computeNestingDepths(paths), depths);
        // On these loops, which do not cross, the containment rule has to give the same depths as
        // the main function.
        QCOMPARE(containmentDepths(paths), depths);

        PathsD oriented = paths;
        orientByNestingDepth(oriented, depths);
        for (size_t i = 0; i < oriented.size(); ++i) {
            const double a = poly::area(oriented[i]);
            QVERIFY2((depths[i] & 1) ? a < 0 : a > 0, qPrintable(QString::number(i)));
        }
        // The area is computed from the loops as given, not from the oriented copy, so directions
        // in the input must not matter.
        QVERIFY(qAbs(contourNetArea(edgesOf(paths)) - netArea) < 1e-9);
    }

    // Layers the cut of real parts gives: thin walls whose hole runs the same way as the body,
    // holes of almost the body's area, overlapping shells and a loop that crosses itself.
    void materialRegions_data()
    {
        QTest::addColumn<PathsD>("paths");
        QTest::addColumn<Depths>("depths"); // empty: the loops are taken apart first
        QTest::addColumn<double>("netArea");
        QTest::addColumn<double>("tolerance");
        // The wall is 0.1 thick and its area about 6.25, tiny beside the roughly 314 of the outer
        // polygon, so a hole counted as material would be far outside the tolerance.
        const double tube = regularPolygonArea(10, 720) - regularPolygonArea(9.9, 720);
        QTest::newRow("thin tube, same direction")
            << PathsD{circle(10, 720, false), circle(9.9, 720, false)} << Depths{0, 1} << tube << 2e-3;
        QTest::newRow("thin tube, opposite directions")
            << PathsD{circle(9.9, 720, true), circle(10, 720, false)} << Depths{1, 0} << tube << 2e-3;
        // The hole measures 19.5 by 19.5, or 380.25, which leaves a rim of 19.75.
        QTest::newRow("hole of 95 % of the box") << PathsD{rect(0, 0, 20, 20), rect(0.25, 0.25, 19.75, 19.75)}
                                                 << Depths{0, 1} << 400.0 - 380.25 << 1e-9;
        QTest::newRow("island in a hole, all one direction")
            << PathsD{rect(0, 0, 10, 10), rect(1, 1, 9, 9), rect(3, 3, 7, 7)} << Depths{0, 1, 2}
            << 100.0 - 64.0 + 16.0 << 1e-9;
        // The triangle has a base of 4 and a height of 4, so it takes 8 from the 100. Touching the
        // outline does not stop it from being a hole.
        QTest::newRow("hole touching the outline at a vertex")
            << PathsD{rect(0, 0, 10, 10), PathD{{0, 5}, {4, 3}, {4, 7}}} << Depths{0, 1} << 92.0 << 1e-6;
        QTest::newRow("two overlapping boxes")
            << PathsD{square(0, 0, 10), square(5, 5, 10)} << Depths{0, 0} << 175.0 << 1e-6;
        // The small square reaches from x = 8 to 11, so a strip of 2 by 3 lies in the large one
        // and must count once: 100 + 9 - 6 = 103. Its clockwise turn does not make it a hole.
        QTest::newRow("smaller box crossing a larger one")
            << PathsD{square(0, 0, 10), square(8, 4, 3, true)} << Depths{0, 0}
            << 100.0 + 3.0 * 3.0 - 2.0 * 3.0 << 1e-6;
        // The upright rectangle overlaps each of the others in 2 by 4, so 16 of its 28 is already
        // counted.
        QTest::newRow("three rectangles, one crossing both others")
            << PathsD{rect(0, 0, 10, 4), rect(0, 6, 10, 10), rect(4, -2, 6, 12)} << Depths{0, 0, 0}
            << 40.0 + 40.0 + 28.0 - 16.0 << 1e-6;
        // The bodies share 4 by 10, so together they cover 160. Both holes lie outside the shared
        // part and are taken off in full.
        QTest::newRow("overlapping bodies, each with a hole")
            << PathsD{rect(0, 0, 10, 10), rect(2, 2, 4, 4), rect(6, 0, 16, 10), rect(12, 6, 14, 8)}
            << Depths{0, 1, 0, 1} << 160.0 - 4.0 - 4.0 << 1e-6;
        // The two lobes are triangles of area 100 that run opposite ways, so the signed area of
        // the whole loop is 0 and cannot be used directly.
        QTest::newRow("figure eight")
            << PathsD{PathD{{0, 0}, {20, 20}, {20, 0}, {0, 20}}} << Depths{} << 200.0 << 1e-6;
    }

    void materialRegions()
    {
        QFETCH(PathsD, paths);
        QFETCH(Depths, depths);
        QFETCH(double, netArea);
        QFETCH(double, tolerance);
        if (!depths.empty())
            QCOMPARE(computeNestingDepths(paths), depths);
        const double area = contourNetArea(edgesOf(paths));
        QVERIFY2(std::fabs(area - netArea) <= tolerance,
                 qPrintable(QStringLiteral("%1 instead of %2").arg(area, 0, 'f', 6).arg(netArea, 0, 'f', 6)));
        // Whatever the loops' directions, the split shows the material's outlines as outer and
        // the holes' as holes.
        const ContourSplit split = splitContoursByNesting(edgesOf(paths));
        // Only odd depths are holes. The figure eight has no depths listed, so it is expected to
        // give no hole segments.
        int holes = 0;
        for (int d : depths)
            holes += d & 1;
        QCOMPARE(split.holeSegments.isEmpty(), holes == 0);
    }

    // Loops given in their facets' direction, so that containment and the facets may disagree.
    // The expected area is the Positive-winding material; `holeEdges` the edges the split shows
    // as holes.
    void facetNesting_data()
    {
        QTest::addColumn<PathsD>("loops");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<std::vector<int>>("flipped");
        QTest::addColumn<double>("netArea");
        QTest::addColumn<int>("holeEdges");
        const PathsD plug{square(0, 0, 20), square(5, 5, 10, true), square(5, 5, 10)};
        QTest::newRow("plug in its bore") << plug << 1 << std::vector<int>{} << 400.0 << 4;
        QTest::newRow("plug in its bore, cut in many parts")
            << plug << 10 << std::vector<int>{} << 400.0 << 4;
        QTest::newRow("doubled hole")
            << PathsD{square(0, 0, 20), square(5, 5, 10, true), square(5, 5, 10, true)} << 1
            << std::vector<int>{} << 300.0 << 8;
        // The pin reaches from x 12 to 16 across the bore's edge at 15: the bore is open only
        // where the pin is not.
        QTest::newRow("pin crossing its bore")
            << PathsD{square(0, 0, 20), square(5, 5, 10, true), square(12, 8, 4)} << 1 << std::vector<int>{}
            << 400.0 - 100.0 + 12.0 << 4;
        QTest::newRow("body inside another body's outline")
            << PathsD{square(0, 0, 20), square(4, 4, 6)} << 1 << std::vector<int>{} << 400.0 << 0;
        QTest::newRow("body in another body's hole")
            << PathsD{square(0, 0, 20), square(4, 4, 12, true), square(8, 8, 4)} << 1 << std::vector<int>{}
            << 400.0 - 144.0 + 16.0 << 4;
        QTest::newRow("every facet flipped") << reversed(plug) << 1 << std::vector<int>{} << 400.0 << 4;
        QTest::newRow("every facet flipped, body inside a body")
            << reversed({square(0, 0, 20), square(4, 4, 6)}) << 1 << std::vector<int>{} << 400.0 << 0;
        // One of the ten parts of each side of every loop comes from a facet facing the wrong way.
        QTest::newRow("a few flipped facets") << plug << 10 << std::vector<int>{3, 17, 25, 36} << 400.0 << 4;
        // Outermost loops facing both ways: the facets cannot be trusted, containment decides.
        QTest::newRow("shells facing both ways")
            << PathsD{square(0, 0, 20), square(5, 5, 10, true), square(5, 5, 10), square(30, 0, 5, true)} << 1
            << std::vector<int>{} << 300.0 + 25.0 << 8;
    }

    void facetNesting()
    {
        QFETCH(PathsD, loops);
        QFETCH(int, pieces);
        QFETCH(std::vector<int>, flipped);
        QFETCH(double, netArea);
        QFETCH(int, holeEdges);
        for (quint32 seed = 0; seed < 8; ++seed) {
            const CutLayer cut =
                seed == 0 ? cutOf(loops, pieces, flipped) : shuffled(cutOf(loops, pieces, flipped), seed);
            checkFacetNesting(cut, netArea, holeEdges);
            if (QTest::currentTestFailed())
                qWarning("segment order %u", seed);
        }
    }

    // Layers whose facets cannot be trusted nest by containment, as they would without them.
    void untrustedFacetsNestByContainment_data()
    {
        QTest::addColumn<CutLayer>("cut");
        QTest::addColumn<double>("netArea");
        QTest::addColumn<int>("holeEdges");
        // Three of the hole's four facets face the wrong way: a clear majority, but one its own
        // facets contradict.
        QTest::newRow("a small hole whose facets mostly face the wrong way")
            << joined({cutOf({square(0, 0, 20)}), cutOf({square(5, 5, 4, true)}, 1, {0, 1, 2})})
            << 400.0 - 16.0 << 4;
        // Facets flipped at random on one body; the other body's hole is flipped whole, which
        // alone would read as a body inside it.
        QTest::newRow("facets flipped at random in the layer")
            << joined({cutOf({square(0, 0, 20)}, 10,
                             {1, 3, 5, 7, 11, 13, 15, 17, 21, 23, 25, 27, 31, 33, 35, 37}),
                       cutOf({square(30, 0, 20), square(35, 5, 4)})})
            << 800.0 - 16.0 << 4;
        // Only the hole crosses facets; with no outermost loop to say which way they face, an
        // inverted mesh would fill it.
        QTest::newRow("an inverted mesh cut where its outline lies in the plane")
            << joined({inPlane(cutOf({square(0, 0, 20)})), cutOf({square(5, 5, 4)})}) << 400.0 - 16.0 << 4;
    }

    void untrustedFacetsNestByContainment()
    {
        QFETCH(CutLayer, cut);
        QFETCH(double, netArea);
        QFETCH(int, holeEdges);
        for (quint32 seed = 0; seed < 8; ++seed) {
            checkFacetNesting(seed == 0 ? cut : shuffled(cut, seed), netArea, holeEdges);
            if (QTest::currentTestFailed())
                qWarning("segment order %u", seed);
        }
    }

    void figureEightBecomesTwoLoops()
    {
        const PathsD loops = prepareLayerContours(edgesOf({PathD{{0, 0}, {20, 20}, {20, 0}, {0, 20}}}));
        QCOMPARE(loops.size(), size_t(2));
        for (const PathD &p : loops)
            QVERIFY(std::fabs(std::fabs(poly::area(p)) - 100.0) < 1e-6);
        QCOMPARE(computeNestingDepths(loops), (Depths{0, 0}));
        // Corners that merely touch stay one loop, as assembled.
        const PathsD touching = prepareLayerContours(edgesOf({square(0, 0, 1), square(1, 1, 1)}));
        QCOMPARE(touching.size(), size_t(1));
        // The shared corner (1, 1) is listed twice, once for each pass through it.
        QCOMPARE(touching[0].size(), size_t(8));
        // The shared corner is reached by different sums, such as 0.1234 + 0.3, which need not
        // equal 0.4234 to the last bit but must still be one vertex.
        const PathsD small =
            prepareLayerContours(edgesOf({square(0.1234, 0.5678, 0.3), square(0.4234, 0.8678, 0.3)}));
        QCOMPARE(small.size(), size_t(1));
        QCOMPARE(small[0].size(), size_t(8));
        // Lobes cut to run opposite ways through one point: both are material.
        const PathD bow{{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}, {0, 1}};
        QVERIFY(std::fabs(contourNetArea(edgesOf({bow})) - 2.0) < 1e-6);
    }

    void netAreaWithoutContours()
    {
        // The two results differ on purpose: no segments at all give 0, while segments that close
        // no loop give -1, so a caller can tell empty from open.
        QCOMPARE(contourNetArea(Segments{}), 0.0);
        QCOMPARE(contourNetArea(Segments{QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 5)}), -1.0);
    }

    void orientationKeepsMissingDepthsOuter()
    {
        PathsD paths{square(0, 0, 1, true), square(5, 5, 1), PathD{{0, 0}, {1, 1}, {2, 2}}};
        orientByNestingDepth(paths, Depths{});
        QVERIFY(poly::area(paths[0]) > 0);
        QVERIFY(poly::area(paths[1]) > 0);
        // Had the path been reversed, its first point would be (2, 2).
        QCOMPARE(paths[2].front().x, 0.0); // zero area: untouched
    }

    void split()
    {
        const ContourSplit s = splitContoursByNesting(edgesOf({square(0, 0, 10), square(3, 3, 4)}));
        QCOMPARE(s.outerSegments.size(), 4);
        QCOMPARE(s.holeSegments.size(), 4);
        QCOMPARE(s.holeSegments.first().p1(), QPointF(3, 3));

        const Segments open{QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 5)};
        const ContourSplit o = splitContoursByNesting(open);
        // Segments that form no loop come back unchanged as outer ones rather than being lost.
        QCOMPARE(o.outerSegments, open);
        QVERIFY(o.holeSegments.isEmpty());

        const ContourSplit e = splitContoursByNesting(Segments{});
        QVERIFY(e.outerSegments.isEmpty() && e.holeSegments.isEmpty());
    }

    void matchPicksRepresentingNode()
    {
        // The hole has to run clockwise here: under the non-zero rule the two turns cancel to 0
        // inside it, whereas two equal turns would add to 2 and fill it.
        const std::vector<poly::TreeNode> nodes =
            poly::unionTreeNodes({square(0, 0, 10), square(3, 3, 4, true)}, poly::FillRule::NonZero);
        QCOMPARE(nodes.size(), size_t(2));
        const poly::TreeNode *outer = matchPathToNode(square(0, 0, 10), nodes);
        const poly::TreeNode *hole = matchPathToNode(square(3, 3, 4, true), nodes);
        QVERIFY(outer && hole);
        QCOMPARE(outer->depth, 0);
        QCOMPARE(hole->depth, 1);
        // A path of an area no node comes near matches nothing.
        QVERIFY(!matchPathToNode(square(20, 20, 1), nodes));
        // Two points enclose no area, so there is nothing to match and the result is null.
        QVERIFY(!matchPathToNode(PathD{{0, 0}, {1, 0}}, nodes));
    }

    void containmentMatchesFullScan()
    {
        // Random squares overlap, nest and repeat areas; the sorted search must give the scan's
        // parents, ties included.
        QRandomGenerator rng(77);
        for (int round = 0; round < 30; ++round) {
            PathsD paths;
            const int n = 2 + rng.bounded(25);
            // Sides are whole numbers from 1 to 8, so among up to 26 squares equal areas are
            // common and the rule for ties is really used.
            for (int i = 0; i < n; ++i)
                paths.push_back(square(rng.bounded(10), rng.bounded(10), 1 + rng.bounded(8), rng.bounded(2)));
            QCOMPARE(containmentDepths(paths), containmentByScan(paths));
        }
    }
};

SD_TEST_MAIN(TestContourNesting)
#include "tst_contour_nesting.moc"
