#include "test_support.h"

#include "slicing/contour_nesting.h"

#include <QRandomGenerator>

#include <cmath>

using Segments = QVector<QLineF>;
using Depths = std::vector<int>;
Q_DECLARE_METATYPE(PathsD)
Q_DECLARE_METATYPE(Depths)

namespace {

PathD square(double x, double y, double size, bool clockwise = false)
{
    PathD p{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
    if (clockwise)
        std::reverse(p.begin(), p.end());
    return p;
}

Segments edgesOf(const PathsD &paths)
{
    Segments s;
    for (const PathD &p : paths)
        appendClosedPathSegments(p, s);
    return s;
}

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
            if (j == i || paths[j].size() < 3 || !(aj > ai + 1e-12))
                continue;
            if (poly::pointInPolygon(c, paths[j]) != poly::PointInPolygonResult::IsInside)
                continue;
            if (parent[i] < 0 || aj < best) {
                parent[i] = int(j);
                best = aj;
            }
        }
    }
    Depths d(n, 0);
    for (size_t i = 0; i < n; ++i) {
        for (int p = parent[i]; p >= 0; p = parent[size_t(p)])
            ++d[i];
    }
    return d;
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
        QCOMPARE(containmentDepths(paths), depths);

        PathsD oriented = paths;
        orientByNestingDepth(oriented, depths);
        for (size_t i = 0; i < oriented.size(); ++i) {
            const double a = poly::area(oriented[i]);
            QVERIFY2((depths[i] & 1) ? a < 0 : a > 0, qPrintable(QString::number(i)));
        }
        QVERIFY(qAbs(contourNetArea(edgesOf(paths)) - netArea) < 1e-9);
    }

    void netAreaWithoutContours()
    {
        QCOMPARE(contourNetArea(Segments{}), 0.0);
        QCOMPARE(contourNetArea(Segments{QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 5)}), -1.0);
    }

    void orientationKeepsMissingDepthsOuter()
    {
        PathsD paths{square(0, 0, 1, true), square(5, 5, 1), PathD{{0, 0}, {1, 1}, {2, 2}}};
        orientByNestingDepth(paths, Depths{});
        QVERIFY(poly::area(paths[0]) > 0);
        QVERIFY(poly::area(paths[1]) > 0);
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
        QCOMPARE(o.outerSegments, open);
        QVERIFY(o.holeSegments.isEmpty());

        const ContourSplit e = splitContoursByNesting(Segments{});
        QVERIFY(e.outerSegments.isEmpty() && e.holeSegments.isEmpty());
    }

    void matchPicksRepresentingNode()
    {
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
            for (int i = 0; i < n; ++i)
                paths.push_back(square(rng.bounded(10), rng.bounded(10), 1 + rng.bounded(8), rng.bounded(2)));
            QCOMPARE(containmentDepths(paths), containmentByScan(paths));
        }
    }
};

SD_TEST_MAIN(TestContourNesting)
#include "tst_contour_nesting.moc"
