/*
 * Checks how line segments are put in travel order from a cursor that moves to the end of each
 * placed segment. One rule keeps the stored order and only reverses segments; the other repeatedly
 * picks the segment with the nearest end. Both receive the cursor and a flag by reference, so the
 * tests check these along with the returned list. Hand-worked rows fix the tie, signed-zero and
 * overflow cases, and random scenes compare the nearest rule with a plain full scan written here.
 * The last test runs whole layers and follows the cursor from one segment group and layer to the
 * next.
 */
#include "test_support.h"

#include "slicing/slice_records.h"
#include "slicing/travel_ordering.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using Segments = QVector<QLineF>;

// Compares the representation, not the value: 0.0 and -0.0 differ here although == calls them
// equal, and a NaN matches a NaN with the same bits, which == would reject.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameLine(const QLineF &a, const QLineF &b)
{
    return sameBits(a.x1(), b.x1()) && sameBits(a.y1(), b.y1()) && sameBits(a.x2(), b.x2()) &&
           sameBits(a.y2(), b.y2());
}

QString describe(const Segments &s)
{
    QStringList parts;
    for (const QLineF &l : s)
        parts << QStringLiteral("(%1,%2)-(%3,%4)").arg(l.x1()).arg(l.y1()).arg(l.x2()).arg(l.y2());
    return parts.join(QLatin1Char(' '));
}

// The size check comes first so that the loop never indexes past the end of expected. QFAIL
// returns from this helper only: the failure is recorded, but the calling test function carries on
// with its next statement.
void verifySame(const Segments &actual, const Segments &expected)
{
    bool same = actual.size() == expected.size();
    for (int i = 0; same && i < actual.size(); ++i)
        same = sameLine(actual.at(i), expected.at(i));
    if (!same)
        QFAIL(qPrintable(QStringLiteral("got %1\nwanted %2").arg(describe(actual), describe(expected))));
}

// Squared distance, which ranks points as the true distance does without a square root. Huge
// coordinates overflow to infinity and NaN coordinates give NaN; referenceNearest relies on both
// failing its comparison.
double d2(double ax, double ay, double bx, double by)
{
    return (ay - by) * (ay - by) + (ax - bx) * (ax - bx);
}

// The greedy rule written as plainly as possible: a full scan per pick. Segments that no scan
// can rank are appended forward in stored order and leave the cursor alone.
Segments referenceNearest(const Segments &in, double &cx, double &cy, bool &has)
{
    Segments out;
    if (in.isEmpty())
        return out;
    QVector<bool> taken(in.size(), false);
    for (int pick = 0; pick < in.size(); ++pick) {
        int cand = -1;
        bool rev = false;
        // An upper limit as well as a start value: a key that is infinite, NaN or at least 1e300
        // is never accepted, so such a segment stays untaken.
        double best = 1e300;
        for (int i = 0; i < in.size(); ++i) {
            if (taken[i])
                continue;
            const QLineF &s = in[i];
            const double ds = d2(cx, cy, s.x1(), s.y1());
            const double de = d2(cx, cy, s.x2(), s.y2());
            // Strict, so equal distances keep the stored direction. With a NaN start the
            // comparison is false and the key becomes NaN, so the segment cannot be ranked even if
            // its far end is finite.
            const bool r = de < ds;
            const double key = r ? de : ds;
            // Strict again: among equal keys the lowest index, which was seen first, wins.
            if (key < best) {
                best = key;
                cand = i;
                rev = r;
            }
        }
        // The cursor has not moved, so another scan would find nothing either.
        if (cand < 0)
            break;
        taken[cand] = true;
        const QLineF &s = in[cand];
        out.append(rev ? QLineF(s.p2(), s.p1()) : s);
        // A reversed segment is left at its stored start, so that point becomes the cursor for the
        // next scan.
        cx = rev ? s.x1() : s.x2();
        cy = rev ? s.y1() : s.y2();
        has = true;
    }
    for (int i = 0; i < in.size(); ++i) {
        if (!taken[i]) {
            out.append(in[i]);
            has = true;
        }
    }
    return out;
}

// Closed polygons as shuffled edges, some reversed, with repeated edges, zero-length edges and
// coordinates at -0.0 and next to zero mixed in: the cases where an exact endpoint lookup could
// disagree with the full scan.
Segments randomScene(std::mt19937 &rng, int polygons)
{
    std::uniform_real_distribution<double> coord(-50.0, 50.0);
    std::uniform_int_distribution<int> corners(3, 12);
    std::uniform_int_distribution<int> pct(0, 99);
    Segments s;
    for (int p = 0; p < polygons; ++p) {
        const int k = corners(rng);
        QVector<QPointF> pts;
        for (int i = 0; i < k; ++i) {
            const int roll = pct(rng);
            // The tiny values square to less than the smallest double (1e-170 squared is 1e-340)
            // and underflow to zero. Points that differ in their bits are therefore at distance
            // exactly 0 from each other, as are 0.0 and -0.0.
            if (roll < 5)
                pts << QPointF(-0.0, 0.0);
            else if (roll < 10)
                pts << QPointF(1e-170, -1e-170);
            else if (roll < 13)
                pts << QPointF(5e-200, 0.0);
            else
                pts << QPointF(std::round(coord(rng) * 4) / 4, std::round(coord(rng) * 4) / 4);
        }
        for (int i = 0; i < k; ++i) {
            // The modulo joins the last corner back to the first. Neighbouring edges share
            // bit-identical corner values, whichever way each edge is stored.
            QLineF e(pts[i], pts[(i + 1) % k]);
            if (pct(rng) < 30)
                e = QLineF(e.p2(), e.p1());
            s << e;
            if (pct(rng) < 5)
                s << e;
            if (pct(rng) < 3)
                s << QLineF(pts[i], pts[i]);
        }
    }
    std::shuffle(s.begin(), s.end(), rng);
    return s;
}

} // namespace

// Each slot with a matching _data slot runs once per row of that table; the other slots run once.
class TestTravelOrdering : public QObject
{
    Q_OBJECT
private slots:
    void flipRule_data()
    {
        QTest::addColumn<Segments>("in");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<Segments>("expected");
        QTest::addColumn<QPointF>("end");

        // Squared distances from the origin are 100 to the stored start and 1 to the stored end,
        // so the segment is turned round and the cursor finishes at x = 10.
        QTest::newRow("far start is reversed") << Segments{QLineF(10, 0, 1, 0)} << QPointF(0, 0)
                                               << Segments{QLineF(1, 0, 10, 0)} << QPointF(10, 0);
        // Both ends are at squared distance 25, and a tie must not reverse.
        QTest::newRow("tie keeps stored direction") << Segments{QLineF(-3, 4, 3, -4)} << QPointF(0, 0)
                                                    << Segments{QLineF(-3, 4, 3, -4)} << QPointF(3, -4);
        // Serpentine rows read from the cursor: each row starts where the previous one ended,
        // and the stored order is kept even when a later segment would be nearer.
        QTest::newRow("serpentine, order kept")
            << Segments{QLineF(0, 0, 10, 0), QLineF(0, 1, 10, 1), QLineF(0, 2, 10, 2), QLineF(5, 0.5, 5, 0.6)}
            << QPointF(-1, 0)
            << Segments{QLineF(0, 0, 10, 0), QLineF(10, 1, 0, 1), QLineF(0, 2, 10, 2), QLineF(5, 0.6, 5, 0.5)}
            << QPointF(5, 0.5);
        QTest::newRow("empty leaves cursor") << Segments{} << QPointF(7, 8) << Segments{} << QPointF(7, 8);
    }

    void flipRule()
    {
        QFETCH(Segments, in);
        QFETCH(QPointF, start);
        QFETCH(Segments, expected);
        QFETCH(QPointF, end);
        double x = start.x(), y = start.y();
        bool has = false;
        // Kept for the last check, that ordering returns a new list and leaves its input
        // unchanged.
        const Segments copy = in;
        verifySame(orderSegmentsFlip(in, x, y, has), expected);
        QCOMPARE(x, end.x());
        QCOMPARE(y, end.y());
        // The flag starts false and must become true exactly when there was something to order.
        QCOMPARE(has, !in.isEmpty());
        verifySame(in, copy);
    }

    void nearestRule_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<Segments>("in");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<Segments>("expected");
        QTest::addColumn<QPointF>("end");

        // Indexes 1 and 2 both have key 25, so index 1 goes first. From its end (0, 9) the key of
        // (5, 0) is 106, against 4181 for (50, 50).
        QTest::newRow("equal keys take lowest index")
            << Segments{QLineF(50, 50, 60, 60), QLineF(0, 5, 0, 9), QLineF(5, 0, 9, 0)} << QPointF(0, 0)
            << Segments{QLineF(0, 5, 0, 9), QLineF(5, 0, 9, 0), QLineF(50, 50, 60, 60)} << QPointF(60, 60);
        QTest::newRow("reversed only when far end nearer")
            << Segments{QLineF(10, 0, 1, 0), QLineF(10, 2, 10, 1)} << QPointF(0, 0)
            << Segments{QLineF(1, 0, 10, 0), QLineF(10, 1, 10, 2)} << QPointF(10, 2);
        // Both ends of the zero-length segment are at distance 0, a tie, so it stays forward and
        // the cursor does not move.
        QTest::newRow("degenerate segment at cursor forward")
            << Segments{QLineF(4, 4, 5, 5), QLineF(0, 0, 0, 0)} << QPointF(0, 0)
            << Segments{QLineF(0, 0, 0, 0), QLineF(4, 4, 5, 5)} << QPointF(5, 5);
        // A square stored with its edges shuffled and two of them reversed comes back as one
        // closed walk from the corner nearest the cursor.
        QTest::newRow("shuffled square is walked") << Segments{QLineF(10, 10, 0, 10), QLineF(10, 0, 0, 0),
                                                               QLineF(10, 0, 10, 10), QLineF(0, 10, 0, 0)}
                                                   << QPointF(11, 11)
                                                   << Segments{QLineF(10, 10, 0, 10), QLineF(0, 10, 0, 0),
                                                               QLineF(0, 0, 10, 0), QLineF(10, 0, 10, 10)}
                                                   << QPointF(10, 10);
        // From (1.5, 0) the end (2, 0) is nearest, so that segment is reversed and leaves the
        // cursor at -0.0. The segment ending at 0.0 is then at distance 0 and must follow,
        // although the two zeros have different bits.
        QTest::newRow("-0.0 continues a path at 0.0")
            << Segments{QLineF(3, 3, 4, 4), QLineF(-0.0, -0.0, 2, 0), QLineF(5, 5, 0, 0)} << QPointF(1.5, 0)
            << Segments{QLineF(2, 0, -0.0, -0.0), QLineF(0, 0, 5, 5), QLineF(4, 4, 3, 3)} << QPointF(3, 3);
        // These segments have no finite distance; they must not be lost.
        QTest::newRow("not-a-number segment kept")
            << Segments{QLineF(nan, 0, 1, 1), QLineF(2, 2, 3, 3), QLineF(0, nan, nan, 0)} << QPointF(0, 0)
            << Segments{QLineF(2, 2, 3, 3), QLineF(nan, 0, 1, 1), QLineF(0, nan, nan, 0)} << QPointF(3, 3);
        // 1e200 squared exceeds the range of a double, so the key is infinite. The segment is
        // appended last in its stored direction, and the cursor stays at (2, 0), where the ranked
        // segment ended.
        QTest::newRow("overflowing distance kept")
            << Segments{QLineF(1e200, 0, 2e200, 0), QLineF(1, 0, 2, 0)} << QPointF(0, 0)
            << Segments{QLineF(1, 0, 2, 0), QLineF(1e200, 0, 2e200, 0)} << QPointF(2, 0);
        QTest::newRow("empty leaves cursor") << Segments{} << QPointF(7, 8) << Segments{} << QPointF(7, 8);
        // Eight (and sixteen) segments without a shared end point, none at the cursor: as many
        // distinct end points as the endpoint lookup has room for at those sizes.
        for (int count : {8, 16}) {
            Segments in, expected;
            // Stored back to front and each reversed, so both order and direction must change. For
            // 8 segments the first stored one runs from x = 72 to 71, and the walk must finish at
            // 72.
            for (int i = count - 1; i >= 0; --i)
                in << QLineF(10 * i + 2, 0, 10 * i + 1, 0);
            for (int i = 0; i < count; ++i)
                expected << QLineF(10 * i + 1, 0, 10 * i + 2, 0);
            QTest::newRow(qPrintable(QStringLiteral("%1 separate segments").arg(count)))
                << in << QPointF(0, 0) << expected << QPointF(10 * (count - 1) + 2, 0);
        }
    }

    void nearestRule()
    {
        QFETCH(Segments, in);
        QFETCH(QPointF, start);
        QFETCH(Segments, expected);
        QFETCH(QPointF, end);
        double x = start.x(), y = start.y();
        bool has = false;
        verifySame(orderSegmentsNearest(in, x, y, has), expected);
        // Compared by bits because a cursor of -0.0 in place of 0.0 would pass an ordinary
        // comparison.
        QVERIFY(sameBits(x, end.x()));
        QVERIFY(sameBits(y, end.y()));
        QCOMPARE(has, !in.isEmpty());
    }

    // The endpoint lookup must give exactly what the full scan per pick gives.
    void nearestMatchesFullScan()
    {
        // The fixed seed makes a failing round repeatable with the same standard library.
        std::mt19937 rng(20261221);
        std::uniform_real_distribution<double> coord(-60.0, 60.0);
        for (int round = 0; round < 300; ++round) {
            const Segments in = randomScene(rng, 1 + round % 9);
            double sx = std::round(coord(rng) * 4) / 4, sy = std::round(coord(rng) * 4) / 4;
            // Makes the first pick start at distance exactly 0 in every fifth round. first() is
            // valid because each scene has at least one polygon of three or more edges.
            if (round % 5 == 0) {
                sx = in.first().x1(); // start exactly on a stored point
                sy = in.first().y1();
            }
            // Each ordering moves its own copy of the cursor, so both begin at the same point.
            double ax = sx, ay = sy, bx = sx, by = sy;
            bool ha = false, hb = false;
            const Segments fast = orderSegmentsNearest(in, ax, ay, ha);
            const Segments slow = referenceNearest(in, bx, by, hb);
            verifySame(fast, slow);
            QVERIFY(sameBits(ax, bx) && sameBits(ay, by));
            QCOMPARE(ha, hb);
        }
    }

    void wholeResult()
    {
        SliceResult r;
        SliceLayer a;
        a.hatchSegments = {QLineF(10, 0, 1, 0)};
        a.offsetSegments = {QLineF(20, 5, 20, 0)};
        // Offset ordering ends at (20, 5). The second contour segment starts at squared distance
        // 17 from there and goes first; its end (30, 30) then meets the start of the other.
        a.contourSegments = {QLineF(30, 30, 30, 40), QLineF(21, 1, 30, 30)};
        SliceLayer b; // no contour: the next layer starts from its last ring segment
        b.hatchSegments = {QLineF(30, 45, 30, 41)};
        b.offsetSegments = {QLineF(0, 0, 29, 40)};
        SliceLayer c;
        // The previous layer's offset ends at (0, 0), so the first segment stays forward. From
        // (28, 39), (6, 6) has key 1573 and (5, 5) has 1685, so the second is reversed.
        c.hatchSegments = {QLineF(0, 0, 28, 39), QLineF(5, 5, 6, 6)};
        r.layers = {a, b, c};

        // This copy is taken before hasToolpaths is set; building must then leave the flag and the
        // ordered lists as they were.
        SliceResult untouched = r;
        untouched.buildOrderedToolpaths();
        QVERIFY(!untouched.hasOrderedToolpaths);
        for (const SliceLayer &l : untouched.layers)
            QVERIFY(l.orderedHatchSegments.isEmpty() && l.orderedContourSegments.isEmpty());

        r.hasToolpaths = true;
        r.layers[0].orderedHatchSegments = {QLineF(9, 9, 9, 9)}; // replaced, not appended to
        r.buildOrderedToolpaths();
        QVERIFY(r.hasOrderedToolpaths);
        verifySame(r.layers[0].orderedHatchSegments, {QLineF(1, 0, 10, 0)});
        verifySame(r.layers[0].orderedOffsetSegments, {QLineF(20, 0, 20, 5)});
        verifySame(r.layers[0].orderedContourSegments, {QLineF(21, 1, 30, 30), QLineF(30, 30, 30, 40)});
        verifySame(r.layers[1].orderedHatchSegments, {QLineF(30, 41, 30, 45)});
        verifySame(r.layers[1].orderedOffsetSegments, {QLineF(29, 40, 0, 0)});
        QVERIFY(r.layers[1].orderedContourSegments.isEmpty());
        verifySame(r.layers[2].orderedHatchSegments, {QLineF(0, 0, 28, 39), QLineF(6, 6, 5, 5)});
        // The source segments must keep their stored direction after the ordered copy was
        // reversed.
        verifySame(r.layers[0].hatchSegments, {QLineF(10, 0, 1, 0)});
    }
};

SD_TEST_MAIN(TestTravelOrdering)
#include "tst_travel_ordering.moc"
