#include "test_support.h"

#include "slicing/polygon_adapter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

Q_DECLARE_METATYPE(PathD)
Q_DECLARE_METATYPE(PointD)
Q_DECLARE_METATYPE(poly::PointInPolygonResult)

// Every allocation of this program goes through here, so that a test can make the large ones
// fail as they would on a machine out of memory.
namespace {
std::atomic<bool> refuseLargeAllocations{false};
constexpr std::size_t largeAllocation = 1024 * 1024;

void *allocate(std::size_t size)
{
    if (size >= largeAllocation && refuseLargeAllocations.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Refuses large allocations while it lives.
struct MemoryShortage
{
    MemoryShortage() { refuseLargeAllocations = true; }
    ~MemoryShortage() { refuseLargeAllocations = false; }
};
} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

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
};

SD_TEST_MAIN(TestPolygonAdapter)
#include "tst_polygon_adapter.moc"
