#include "memory_shortage.h"
#include "test_support.h"

#include "slicing/polygon_adapter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

Q_DECLARE_METATYPE(PathD)
Q_DECLARE_METATYPE(PathsD)
Q_DECLARE_METATYPE(PointD)
Q_DECLARE_METATYPE(poly::PointInPolygonResult)

// Allocations of a megabyte or more fail while a test holds one.
struct MemoryShortage : sdtest::MemoryShortage
{
    MemoryShortage() : sdtest::MemoryShortage(1024 * 1024) {}
};

namespace {

PathD square(double x, double y, double size, bool clockwise = false)
{
    PathD p{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
    if (clockwise)
        std::reverse(p.begin(), p.end());
    return p;
}

double totalArea(const PathsD &paths)
{
    double a = 0;
    for (const PathD &p : paths)
        a += poly::area(p);
    return a;
}

// A wedge with a 12 degree tip at `tip`, pointing along +x (or -x when `left`): sharp, but not
// so sharp that the miter is squared off, so its grown tip reaches about 9.5 deltas out.
PathD wedge(PointD tip, bool left)
{
    const double s = left ? -1.0 : 1.0;
    PathD p{tip, {tip.x - s * 10, tip.y + 1.05}, {tip.x - s * 10, tip.y - 1.05}};
    if (poly::area(p) < 0)
        std::reverse(p.begin(), p.end());
    return p;
}

} // namespace

class TestPolygonAdapter : public QObject
{
    Q_OBJECT
private slots:
    void area_data()
    {
        QTest::addColumn<PathD>("path");
        QTest::addColumn<double>("area");
        QTest::newRow("ccw square") << square(1, 1, 2) << 4.0;
        QTest::newRow("cw square") << square(1, 1, 2, true) << -4.0;
        QTest::newRow("two points") << PathD{{0, 0}, {1, 1}} << 0.0;
        QTest::newRow("triangle") << PathD{{0, 0}, {4, 0}, {0, 3}} << 6.0;
    }

    void area()
    {
        QFETCH(PathD, path);
        QFETCH(double, area);
        QCOMPARE(poly::area(path), area);
    }

    void pointInPolygon_data()
    {
        QTest::addColumn<PointD>("point");
        QTest::addColumn<poly::PointInPolygonResult>("result");
        QTest::newRow("inside") << PointD(1, 1) << poly::PointInPolygonResult::IsInside;
        QTest::newRow("outside") << PointD(3, 1) << poly::PointInPolygonResult::IsOutside;
        QTest::newRow("on edge") << PointD(2, 1) << poly::PointInPolygonResult::IsOn;
        QTest::newRow("on vertex") << PointD(0, 2) << poly::PointInPolygonResult::IsOn;
        QTest::newRow("level with vertex, outside") << PointD(-1, 2) << poly::PointInPolygonResult::IsOutside;
        QTest::newRow("level with vertex, inside") << PointD(0.5, 0) << poly::PointInPolygonResult::IsOn;
        QTest::newRow("in the notch") << PointD(1, 1.8) << poly::PointInPolygonResult::IsOutside;
    }

    void pointInPolygon()
    {
        QFETCH(PointD, point);
        QFETCH(poly::PointInPolygonResult, result);
        // A square with a notch cut into its top edge.
        const PathD p{{0, 0}, {2, 0}, {2, 2}, {1.5, 2}, {1, 1.5}, {0.5, 2}, {0, 2}};
        QCOMPARE(poly::pointInPolygon(point, p), result);
        PathD reversed = p;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(poly::pointInPolygon(point, reversed), result);
    }

    void inflateSinglePathEitherTurn()
    {
        for (bool cw : {false, true}) {
            const PathsD grown = poly::inflatePaths({square(0, 0, 10, cw)}, 0.5);
            QCOMPARE(grown.size(), size_t(1));
            QVERIFY(std::fabs(std::fabs(poly::area(grown[0])) - 121.0) < 1e-6);
            const PathsD shrunk = poly::inflatePaths({square(0, 0, 10, cw)}, -0.5);
            QCOMPARE(shrunk.size(), size_t(1));
            QVERIFY(std::fabs(std::fabs(poly::area(shrunk[0])) - 81.0) < 1e-6);
        }
        QVERIFY(poly::inflatePaths({square(0, 0, 1)}, -0.6).empty());
        QVERIFY(poly::inflatePaths({square(0, 0, 1e20)}, 1).empty()); // beyond Clipper's range
        QVERIFY(poly::inflatePaths({square(0, 0, 1)}, std::nan("")).empty());
    }

    void inflateOrientedSetShrinksMaterial()
    {
        // Outer counter-clockwise, hole clockwise: shrinking the material grows the hole.
        const PathsD r = poly::inflatePaths({square(0, 0, 10), square(4, 4, 2, true)}, -0.5);
        QCOMPARE(r.size(), size_t(2));
        QVERIFY(std::fabs(totalArea(r) - (81.0 - 9.0)) < 1e-6);
    }

    void inflateKeepsNearbyPartsTogether()
    {
        // Far apart, each part grows on its own; with the tips 1 mm apart, the grown tips
        // (1.9 mm long) meet and the parts merge.
        const double delta = 0.2;
        const PathsD apart = poly::inflatePaths({wedge({0, 0}, false), wedge({50, 0}, true)}, delta);
        QCOMPARE(apart.size(), size_t(2));
        const PathsD near = poly::inflatePaths({wedge({0, 0}, false), wedge({1, 0}, true)}, delta);
        QCOMPARE(near.size(), size_t(1));
        QVERIFY(totalArea(near) < totalArea(apart));

        // Many separate squares give the same total as each grown alone.
        PathsD many;
        double alone = 0;
        for (int i = 0; i < 40; ++i) {
            many.push_back(square((i % 8) * 3.0, (i / 8) * 3.0, 1 + (i % 3) * 0.5));
            alone += totalArea(poly::inflatePaths({many.back()}, 0.1));
        }
        const PathsD grown = poly::inflatePaths(many, 0.1);
        QCOMPARE(grown.size(), many.size());
        QVERIFY(std::fabs(totalArea(grown) - alone) < 1e-6);
        // Growing by 0.6 joins the neighbours that are 0.5 apart.
        QVERIFY(poly::inflatePaths(many, 0.6).size() < many.size());
    }

    void inflateOrderFollowsTheSweepNotTheInput_data()
    {
        QTest::addColumn<double>("delta");
        QTest::newRow("grow") << 0.5;
        QTest::newRow("shrink") << -0.5;
    }

    void inflateOrderFollowsTheSweepNotTheInput()
    {
        // The rings and the hatch region of a layer list their paths in the order the offset
        // gives them, which comes from the sweep over the plane: separate parts at different
        // heights must come back in the same order whichever part the layer lists first.
        QFETCH(double, delta);
        const PathsD parts{square(0, 0, 10), square(40, 20, 10), wedge({80, 45}, false), square(0, 70, 5)};
        const PathsD forward = poly::inflatePaths(parts, delta);
        QCOMPARE(forward.size(), parts.size());
        for (const std::vector<int> &order : {std::vector<int>{3, 2, 1, 0}, std::vector<int>{2, 0, 3, 1}}) {
            PathsD shuffled;
            for (int i : order)
                shuffled.push_back(parts[size_t(i)]);
            QCOMPARE(poly::inflatePaths(shuffled, delta), forward);
        }
    }

    void simplify_data()
    {
        QTest::addColumn<PathD>("path");
        QTest::addColumn<double>("epsilon");
        QTest::addColumn<PathD>("expected");
        QTest::newRow("collinear point dropped")
            << PathD{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}} << 1e-6 << PathD{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
        QTest::newRow("bump within epsilon") << PathD{{0, 0}, {1, 0.00002}, {2, 0}, {2, 2}, {0, 2}} << 2.8e-5
                                             << PathD{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
        QTest::newRow("bump beyond epsilon") << PathD{{0, 0}, {1, 0.00004}, {2, 0}, {2, 2}, {0, 2}} << 2.8e-5
                                             << PathD{{0, 0}, {1, 0.00004}, {2, 0}, {2, 2}, {0, 2}};
        QTest::newRow("triangle untouched")
            << PathD{{0, 0}, {1, 0}, {2, 0}} << 1.0 << PathD{{0, 0}, {1, 0}, {2, 0}};
        QTest::newRow("closer neighbour goes first")
            << PathD{{0, 0}, {1, 0.00001}, {2, 0.000001}, {3, 0}, {3, 3}, {0, 3}} << 2.8e-5
            << PathD{{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    }

    void simplify()
    {
        QFETCH(PathD, path);
        QFETCH(double, epsilon);
        QFETCH(PathD, expected);
        const PathsD r = poly::simplifyPaths({path}, epsilon);
        QCOMPARE(r.size(), size_t(1));
        QCOMPARE(r[0].size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(r[0][i], expected[i]);
    }

    void simplifyNeverDropsAPath()
    {
        // A sliver whose every vertex lies within epsilon of its neighbours' line.
        const PathsD r = poly::simplifyPaths({PathD{{0, 0}, {1, 1e-6}, {2, 0}, {1, -1e-6}}}, 1e-3);
        QCOMPARE(r.size(), size_t(1));
        QVERIFY(!r[0].empty());
    }

    void unionTree()
    {
        const std::vector<poly::TreeNode> nodes =
            poly::unionTreeNodes({square(0, 0, 10), square(2, 2, 6, true), square(4, 4, 2), square(20, 0, 1)},
                                 poly::FillRule::NonZero);
        QCOMPARE(nodes.size(), size_t(4));
        std::vector<std::pair<double, int>> byArea;
        for (const poly::TreeNode &n : nodes)
            byArea.emplace_back(std::round(std::fabs(poly::area(n.polygon))), n.depth);
        std::sort(byArea.begin(), byArea.end());
        QCOMPARE(byArea, (std::vector<std::pair<double, int>>{{1, 0}, {4, 2}, {36, 1}, {100, 0}}));
        // Pre-order: every node follows its parent.
        for (size_t i = 0; i < nodes.size(); ++i)
            QVERIFY(nodes[i].depth == 0 || (i > 0 && nodes[i - 1].depth >= nodes[i].depth - 1));
        // Even-odd sees the same-turn inner square as a hole; non-zero fills it.
        QCOMPARE(poly::unionTreeNodes({square(0, 0, 10), square(2, 2, 6)}, poly::FillRule::EvenOdd).size(),
                 size_t(2));
        QCOMPARE(poly::unionTreeNodes({square(0, 0, 10), square(2, 2, 6)}, poly::FillRule::NonZero).size(),
                 size_t(1));
    }

    void booleansTellFailureFromEmpty()
    {
        bool ok = false;
        const PathsD both =
            poly::unionPaths({square(0, 0, 10), square(5, 5, 10)}, poly::FillRule::Positive, &ok);
        QVERIFY(ok);
        QCOMPARE(totalArea(both), 175.0);
        // Inside the other, nothing is left: an empty answer that is not a failure.
        QVERIFY(poly::differencePaths({square(2, 2, 2)}, {square(0, 0, 10)}, &ok).empty());
        QVERIFY(ok);
        QCOMPARE(totalArea(poly::differencePaths({square(0, 0, 10)}, {square(5, 5, 10)}, &ok)), 75.0);
        QVERIFY(ok);
        // Beyond the integer range of the operations.
        QVERIFY(poly::unionPaths({square(5e13, 5e13, 10), square(0, 0, 1)}, poly::FillRule::Positive, &ok)
                    .empty());
        QVERIFY(!ok);
        QVERIFY(poly::differencePaths({square(0, 0, 1)}, {square(5e13, 5e13, 10)}, &ok).empty());
        QVERIFY(!ok);
    }

    // A boolean operation that runs out of memory must not look like an empty region: the
    // slice fails instead of losing the shape.
    void booleansPassOnAllocationFailure()
    {
        PathD fine;
        for (int k = 0; k < 20000; ++k) {
            const double a = 2 * M_PI * k / 20000;
            fine.emplace_back(10 * std::cos(a), 10 * std::sin(a));
        }
        const PathsD paths{fine, square(5, 5, 10)};
        bool unionThrew = false, differenceThrew = false;
        {
            MemoryShortage shortage;
            try {
                poly::unionPaths(paths, poly::FillRule::Positive);
            } catch (const std::bad_alloc &) {
                unionThrew = true;
            }
            try {
                poly::differencePaths({fine}, {square(5, 5, 10)});
            } catch (const std::bad_alloc &) {
                differenceThrew = true;
            }
        }
        QVERIFY(unionThrew);
        QVERIFY(differenceThrew);
        bool ok = false;
        QVERIFY(!poly::unionPaths(paths, poly::FillRule::Positive, &ok).empty());
        QVERIFY(ok);
    }

    void clipOpenPathsKeepsLineDirection()
    {
        const PathsD region{square(0, 0, 10), square(4, 4, 2, true)};
        PathsD pieces;
        QVERIFY(poly::clipOpenPaths({PathD{{-5, 5}, {15, 5}}, PathD{{15, 1}, {-5, 1}}}, region, &pieces));
        QCOMPARE(pieces.size(), size_t(3));
        std::sort(pieces.begin(), pieces.end(), [](const PathD &a, const PathD &b) {
            return std::make_pair(a.front().y, std::min(a.front().x, a.back().x)) <
                   std::make_pair(b.front().y, std::min(b.front().x, b.back().x));
        });
        QCOMPARE(pieces[0], (PathD{{10, 1}, {0, 1}}));
        QCOMPARE(pieces[1], (PathD{{0, 5}, {4, 5}}));
        QCOMPARE(pieces[2], (PathD{{6, 5}, {10, 5}}));
        QVERIFY(!poly::clipOpenPaths({PathD{{-1e300, 5}, {15, 5}}}, region, &pieces));
        QVERIFY(pieces.empty());
    }

    // The hatch's own clip must give Clipper's pieces point for point, also where it hands the
    // case to Clipper (a vertex at a line's height, a vertex exactly on its neighbours' line).
    void clipHorizontalLinesMatchesClipper_data()
    {
        QTest::addColumn<int>("seed");
        // Each round draws new random regions from the one seed.
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<int>("special");
        QTest::addColumn<PathsD>("fixture");
        QTest::newRow("coarse star") << 1 << 1 << 12 << 0.7 << 0 << PathsD();
        QTest::newRow("fine star") << 2 << 1 << 900 << 0.05 << 0 << PathsD();
        QTest::newRow("many seeds") << 3 << 40 << 200 << 0.3 << 0 << PathsD();
        QTest::newRow("vertex on a line") << 4 << 1 << 60 << 0.5 << 1 << PathsD();
        QTest::newRow("collinear vertex") << 5 << 1 << 60 << 0.5 << 2 << PathsD();
        QTest::newRow("touching squares") << 6 << 1 << 0 << 0.25 << 3 << PathsD();
        // Lines run along the squares' lower and upper edges, where Clipper's pieces hang on the
        // order of its events at that height; here it keeps none of them.
        QTest::newRow("edges on lines")
            << 0 << 1 << 0 << 0.08 << 0 << PathsD{square(-4, -41.56, 0.32), square(-2.56, -42.52, 0.32)};
        // Even-odd: where the squares overlap is outside, as is the twice given square, whose
        // crossings come in equal pairs.
        QTest::newRow("overlap is outside")
            << 0 << 1 << 0 << 0.25 << 0 << PathsD{square(0, 0, 2), square(1, 1, 2)};
        QTest::newRow("square given twice")
            << 0 << 1 << 0 << 0.25 << 0 << PathsD{square(0, 0, 1), square(0, 0, 1), square(2, 0, 1)};
        // On Clipper's grid (units of 2^-17 mm): b lies exactly on the line from a to c, which
        // Clipper merges into one edge. The line 51 units below a crosses that edge at 110.5
        // units, a tie that rounds to 110 from a but to 111 from b.
        {
            const double u = 1.0 / 131072.0;
            QTest::newRow("collinear vertex rounding")
                << 0 << 1 << 0 << 6 * u << 0
                << PathsD{PathD{{0, 0}, {13 * u, -6 * u}, {117 * u, -54 * u}, {-50 * u, -54 * u}}};
        }
    }

    void clipHorizontalLinesMatchesClipper()
    {
        QFETCH(int, seed);
        QFETCH(int, rounds);
        QFETCH(int, vertices);
        QFETCH(double, spacing);
        QFETCH(int, special);
        QFETCH(PathsD, fixture);
        std::srand(unsigned(seed));
        const auto random = [] { return double(std::rand()) / RAND_MAX; };
        const auto star = [&](double cx, double cy, double r, int n, bool clockwise) {
            PathD p;
            for (int i = 0; i < n; ++i) {
                const double a = 2.0 * M_PI * i / n;
                const double rr = r * (0.55 + 0.45 * random());
                p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
            }
            if (clockwise)
                std::reverse(p.begin(), p.end());
            return p;
        };
        for (int round = 0; round < rounds; ++round) {
            PathsD region;
            if (!fixture.empty()) {
                region = fixture;
            } else if (special == 3) {
                region = {square(0, 0, 4), square(4, 4, 4)};
            } else {
                region = {star(0, 0, 20, vertices, false), star(0.3, -0.2, 8, vertices / 2 + 3, true),
                          star(31, 5, 6, vertices / 3 + 3, false)};
            }
            double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
            for (const PathD &p : region) {
                for (const PointD &q : p) {
                    minX = std::min(minX, q.x);
                    maxX = std::max(maxX, q.x);
                    minY = std::min(minY, q.y);
                    maxY = std::max(maxY, q.y);
                }
            }
            const double y0 = std::floor(minY / spacing) * spacing + spacing / 2.0;
            PathsD lines;
            for (double y = y0; y <= maxY + 1e-9; y += spacing)
                lines.push_back(PathD{PointD(minX - 10, y), PointD(maxX + 10, y)});
            if (special == 1) {
                // A local extreme and a flat stretch, both at a line's height.
                region[0][3].y = lines[lines.size() / 2].front().y;
                region[0][3].x = region[0][2].x + 0.5;
                region[0][2].y = region[0][3].y - 0.7;
                region[0][4].y = region[0][3].y - 0.7;
                region[1][5].y = lines[lines.size() / 2 + 2].front().y;
                region[1][6].y = region[1][5].y;
            }
            if (special == 2) {
                PathD &p = region[0];
                p.insert(p.begin() + 1, PointD((p[0].x + p[1].x) / 2.0, (p[0].y + p[1].y) / 2.0));
                p[0] = {16.0, 0.0};
                p[1] = {17.0, 0.5};
                p[2] = {18.0, 1.0};
            }
            std::vector<poly::LinePiece> flat;
            PathsD theirs;
            QVERIFY(poly::clipHorizontalLines(lines, region, &flat));
            QVERIFY(poly::clipOpenPaths(lines, region, &theirs));
            PathsD ours;
            for (const poly::LinePiece &piece : flat)
                ours.push_back(PathD{piece.from, piece.to});
            QVERIFY(!theirs.empty());
            const auto order = [](const PathD &a, const PathD &b) {
                return std::make_pair(a.front().y, a.front().x) < std::make_pair(b.front().y, b.front().x);
            };
            std::sort(ours.begin(), ours.end(), order);
            std::sort(theirs.begin(), theirs.end(), order);
            QCOMPARE(ours, theirs);
        }
        // What Clipper refuses fails the same way.
        std::vector<poly::LinePiece> pieces;
        QVERIFY(!poly::clipHorizontalLines({PathD{{-1e300, 5}, {15, 5}}}, {square(0, 0, 10)}, &pieces));
        QVERIFY(pieces.empty());
    }
};

SD_TEST_MAIN(TestPolygonAdapter)
#include "tst_polygon_adapter.moc"
