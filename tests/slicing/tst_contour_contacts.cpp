/*
 * Checks how two closed loops meet, how one loop meets itself, and which bounding boxes overlap.
 * The loop tables expect no contact, a touch or a crossing, and each case is repeated with the
 * loops swapped or the direction reversed, since neither may change the answer. The box search is
 * compared with a plain scan over all pairs of random boxes.
 */
#include "test_support.h"

#include "slicing/contour_contacts.h"

#include <QRandomGenerator>

#include <algorithm>

Q_DECLARE_METATYPE(PathD)
Q_DECLARE_METATYPE(LoopContact)

namespace {

// Runs counter-clockwise as long as x0 < x1 and y0 < y1.
PathD rect(double x0, double y0, double x1, double y1)
{
    return PathD{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Works on its own copy, so the loop passed in keeps its direction.
PathD reversed(PathD p)
{
    std::reverse(p.begin(), p.end());
    return p;
}

} // namespace

class TestContourContacts : public QObject
{
    Q_OBJECT
private slots:
    void pairs_data()
    {
        QTest::addColumn<PathD>("a");
        QTest::addColumn<PathD>("b");
        QTest::addColumn<LoopContact>("contact");
        QTest::newRow("apart") << rect(0, 0, 1, 1) << rect(2, 0, 3, 1) << LoopContact::None;
        QTest::newRow("nested without contact")
            << rect(0, 0, 10, 10) << rect(2, 2, 3, 3) << LoopContact::None;
        // The lower side of the triangle leaves the square at (10, 1), so the expected contact is
        // a crossing.
        QTest::newRow("boxes overlap, edges apart")
            << rect(0, 0, 10, 10) << PathD{{1, 1}, {11, 1}, {1, 11}} << LoopContact::Cross;
        QTest::newRow("crossing") << rect(0, 0, 10, 10) << reversed(rect(5, 5, 15, 15)) << LoopContact::Cross;
        // Only (0, 5) lies on the left side of the square; the rest of the triangle is inside.
        QTest::newRow("vertex on an edge")
            << rect(0, 0, 10, 10) << PathD{{0, 5}, {4, 3}, {4, 7}} << LoopContact::Touch;
        QTest::newRow("shared stretch of edge")
            << rect(0, 0, 10, 10) << rect(10, 2, 12, 4) << LoopContact::Touch;
        QTest::newRow("corners touch") << rect(0, 0, 1, 1) << rect(1, 1, 2, 2) << LoopContact::Touch;
        // All edges coincide, which still counts as touching because neither loop passes to the
        // other side.
        QTest::newRow("same loop") << rect(0, 0, 4, 4) << reversed(rect(0, 0, 4, 4)) << LoopContact::Touch;
        // Coordinates of the contour grid whose products do not come out exact.
        QTest::newRow("vertex on a sloping edge, inexact")
            << PathD{{0.1, 0.1}, {10.3, 3.5}, {0.1, 7.7}} << PathD{{5.2, 1.8}, {6, 3}, {5, 3}}
            << LoopContact::Touch;
    }

    void pairs()
    {
        QFETCH(PathD, a);
        QFETCH(PathD, b);
        QFETCH(LoopContact, contact);
        QCOMPARE(loopPairContact(a, b, false), contact);
        QCOMPARE(loopPairContact(b, a, false), contact);
        // With the third argument true, only whether there is contact has to agree, not its kind.
        QCOMPARE(loopPairContact(a, b, true) != LoopContact::None, contact != LoopContact::None);
    }

    void self_data()
    {
        QTest::addColumn<PathD>("loop");
        QTest::addColumn<LoopContact>("contact");
        QTest::newRow("square") << rect(0, 0, 1, 1) << LoopContact::None;
        // The two diagonals cross at (10, 10), which is not a vertex of the loop.
        QTest::newRow("figure eight") << PathD{{0, 0}, {20, 20}, {20, 0}, {0, 20}} << LoopContact::Cross;
        QTest::newRow("passes one corner twice")
            << PathD{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}} << LoopContact::Touch;
        // Neighbouring edges share a vertex in any loop, and that alone must not count as contact.
        QTest::newRow("comb") << PathD{{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1},
                                       {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}
                              << LoopContact::None;
    }

    void self()
    {
        QFETCH(PathD, loop);
        QFETCH(LoopContact, contact);
        QCOMPARE(loopSelfContact(loop), contact);
        QCOMPARE(loopSelfContact(reversed(loop)), contact);
    }

    void boxPairsMatchAScan()
    {
        QRandomGenerator rng(5);
        std::vector<PathBox> boxes;
        for (int i = 0; i < 200; ++i) {
            const double x = rng.bounded(100.0), y = rng.bounded(100.0);
            boxes.push_back(pathBox(rect(x, y, x + rng.bounded(10.0), y + rng.bounded(10.0))));
        }
        boxes.push_back(PathBox()); // a path without points meets nothing
        // Pairs are collected with i < j in rising order, and the comparison below expects the
        // same order from the search.
        std::vector<std::pair<int, int>> scan;
        for (int i = 0; i < int(boxes.size()); ++i)
            for (int j = i + 1; j < int(boxes.size()); ++j)
                if (boxes[size_t(i)].overlaps(boxes[size_t(j)]))
                    scan.emplace_back(i, j);
        // Makes sure the comparison is not passed by a nearly empty list.
        QVERIFY(scan.size() > 50);
        QVERIFY(overlappingBoxPairs(boxes) == scan);
    }
};

SD_TEST_MAIN(TestContourContacts)
#include "tst_contour_contacts.moc"
