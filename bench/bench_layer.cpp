/*
 * Times the steps that lead from loose contour segments to toolpaths on four generated layers.
 * Each generator builds its outlines from a target segment count and shuffles them before handing
 * them over. Cleaning, bridging, assembly and nesting form a chain in which each step works on the
 * output of the one before, whereas toolpaths, compensated polygons and net area start again from
 * the raw segments. Their times therefore stand beside those of the chain and are not further
 * links of it.
 */
#include "bench_layer.h"

#include "bench_common.h"

#include "slicing/contour_assembly.h"
#include "slicing/contour_nesting.h"
#include "slicing/layer_toolpaths.h"

#include <QElapsedTimer>
#include <QLineF>
#include <QRandomGenerator>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Segments = QVector<QLineF>;

// A slicer hands segments over in triangle order, not along the contour, and in either
// direction; mimic that so the key tables do real work.
void shuffleLikeAMesh(Segments &s, QRandomGenerator &rng)
{
    // Fisher-Yates from the back: bounded(i + 1) gives 0 to i, so an element may also stay where
    // it is. Leaving out i itself would rule out many orders.
    for (int i = s.size() - 1; i > 0; --i)
        std::swap(s[i], s[static_cast<int>(rng.bounded(i + 1))]);
    for (QLineF &l : s) {
        if (rng.bounded(2))
            l = QLineF(l.p2(), l.p1());
    }
}

// Adds n chords, each starting at the angle where the one before ended. The last ends at 2 pi
// instead of 0, so the loop closes only to within rounding. The direction given here does not
// outlast shuffleLikeAMesh, which turns lines round at random.
void appendCircle(Segments &s, QPointF c, double r, int n, bool clockwise)
{
    for (int k = 0; k < n; ++k) {
        const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
        QLineF l(c + QPointF(r * std::cos(a0), r * std::sin(a0)),
                 c + QPointF(r * std::cos(a1), r * std::sin(a1)));
        s.append(clockwise ? QLineF(l.p2(), l.p1()) : l);
    }
}

// Many separate round parts, every third one a tube.
Segments circlesLayer(int target, QRandomGenerator &rng)
{
    Segments s;
    const int perCircle = 96;
    // A target of 100000 gives 1041 circles on a grid of 33 x 33, filled until the count is
    // reached.
    const int count = std::max(1, target / perCircle);
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    int made = 0;
    for (int i = 0; i < side && made < count; ++i) {
        for (int j = 0; j < side && made < count; ++j, ++made) {
            // With a pitch of 3.0 and a radius of 1.2 neighbours stay 0.6 apart, so no two parts
            // touch.
            const QPointF c(i * 3.0, j * 3.0);
            if (made % 3 == 2) {
                // A tube splits the same 96 segments between its two circles, so each part costs
                // the same and the total stays near the target.
                appendCircle(s, c, 1.2, perCircle / 2, false);
                appendCircle(s, c, 0.6, perCircle / 2, true);
            } else {
                appendCircle(s, c, 1.2, perCircle, false);
            }
        }
    }
    shuffleLikeAMesh(s, rng);
    return s;
}

// Thousands of small round parts, some of them in pairs that overlap (separate shells of an
// assembly): the layer's contours are merged, while most loops stay bodies of their own.
Segments overlappingLayer(int target, QRandomGenerator &rng)
{
    Segments s;
    const int perCircle = 24;
    const int count = std::max(2, target / perCircle);
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    for (int made = 0; made < count; ++made) {
        // At a pitch of 2.0 and a radius of 0.8, parts are 0.4 apart. A shift of 0.9 brings the
        // centres to 1.1, less than the two radii of 1.6, so the pair overlaps by 0.5. The left
        // neighbour itself is never shifted, as its number leaves 3 when divided by 5.
        QPointF c((made % side) * 2.0, (made / side) * 2.0);
        // Every fifth part leans into its left neighbour.
        if (made % 5 == 4)
            c.rx() -= 0.9;
        appendCircle(s, c, 0.8, perCircle, rng.bounded(2));
    }
    shuffleLikeAMesh(s, rng);
    return s;
}

// One part with many teeth; each flank is cut into collinear pieces as a fine mesh would be.
Segments combLayer(int target, QRandomGenerator &rng)
{
    const int piecesPerFlank = 40;
    // Each tooth adds 82 points, 41 for each flank, and the base adds 3. A target of 100000 gives
    // 1219 teeth and 99961 segments.
    const int teeth = std::max(1, target / (2 * piecesPerFlank + 2));
    const double width = 0.6, gap = 0.6, length = 12.0;
    QVector<QPointF> outline;
    outline.append(QPointF(0, -2));
    outline.append(QPointF(teeth * (width + gap), -2));
    // The outline runs along the base to the right and comes back over the teeth, so they are
    // visited from the last to the first. The right flank of the last tooth stands exactly above
    // the end of the base.
    for (int t = teeth - 1; t >= 0; --t) {
        const double x0 = t * (width + gap) + gap, x1 = x0 + width;
        outline.append(QPointF(x1, 0));
        for (int k = 1; k <= piecesPerFlank; ++k)
            outline.append(QPointF(x1, length * k / piecesPerFlank));
        outline.append(QPointF(x0, length));
        for (int k = piecesPerFlank - 1; k >= 0; --k)
            outline.append(QPointF(x0, length * k / piecesPerFlank));
    }
    outline.append(QPointF(0, 0));
    Segments s;
    // The modulo joins the last point to the first, which closes the outline.
    for (int i = 0; i < outline.size(); ++i)
        s.append(QLineF(outline.at(i), outline.at((i + 1) % outline.size())));
    shuffleLikeAMesh(s, rng);
    return s;
}

// A large wavy section of a fine mesh, not quite watertight, around a round hole, with the
// open arc of a broken inner shell.
Segments meshSectionLayer(int target, QRandomGenerator &rng)
{
    Segments s;
    const int n = std::max(16, target);
    // The radius swings between 37.5 and 42.5 around (100, 100), which leaves room inside for the
    // hole of radius 10 and the broken shell.
    auto at = [n](int k) {
        const double a = 2 * M_PI * k / n;
        const double r = 40 + 2 * std::sin(7 * a) + 0.5 * std::sin(31 * a);
        return QPointF(100 + r * std::cos(a), 100 + r * std::sin(a));
    };
    for (int k = 0; k < n; ++k) {
        QLineF l(at(k), at(k + 1));
        // With 100000 edges this shortens 101 of them, spread round the outline, the first being
        // edge 0.
        if (k % 997 == 0)
            l.setP2(l.p1() + (l.p2() - l.p1()) * 0.5); // a gap of half an edge
        s.append(l);
    }
    appendCircle(s, QPointF(100, 100), 10, n / 10, true);
    // A broken shell: an arc whose ends lie too far apart to be bridged, left open.
    const int arc = n / 4;
    for (int k = 0; k < arc; ++k) {
        const double a0 = 1.9 * M_PI * k / arc, a1 = 1.9 * M_PI * (k + 1) / arc;
        s.append(QLineF(QPointF(100 + 25 * std::cos(a0), 100 + 20 * std::sin(a0) + 0.3 * std::sin(40 * a0)),
                        QPointF(100 + 25 * std::cos(a1), 100 + 20 * std::sin(a1) + 0.3 * std::sin(40 * a1))));
    }
    shuffleLikeAMesh(s, rng);
    return s;
}

// Returns the shortest of the runs, the one least disturbed by other work on the machine. The step
// runs anew each time and must overwrite its output, not add to it; repeat must be at least 1, or
// the start value comes back.
double timeMs(const std::function<void()> &step, int repeat)
{
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int runLayerBench(const QStringList &args)
{
    int target = 100000;
    int repeat = 3;
    for (int i = 0; i < args.size(); ++i) {
        bool ok = true;
        // An option without a value fails the second half of the test and falls through to the
        // usage text, like an unknown word.
        if (args.at(i) == QLatin1String("--segments") && i + 1 < args.size())
            target = args.at(++i).toInt(&ok);
        else if (args.at(i) == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = args.at(++i).toInt(&ok);
        else
            ok = false;
        if (!ok || target < 16 || repeat < 1) {
            std::fputs("usage: bench layer [--segments N (at least 16)] [--repeat R]\n", stderr);
            return 2;
        }
    }

    // Pairs the name printed in the table with the function that makes the layer; a further layer
    // needs only one more entry below.
    struct Generated
    {
        const char *name;
        Segments (*make)(int, QRandomGenerator &);
    };
    const Generated layers[] = {{"circles", circlesLayer},
                                {"comb", combLayer},
                                {"mesh-section", meshSectionLayer},
                                {"overlapping", overlappingLayer}};
    benchPrint(QStringLiteral("layer: best of %1 runs, times in ms").arg(repeat));
    // Pads each cell to 14 characters; a longer one is not cut but pushes the rest of its row to
    // the right.
    auto row = [](const QStringList &cells) {
        QString line;
        for (const QString &c : cells)
            line += c.leftJustified(14);
        return line.trimmed();
    };
    benchPrint(row({QStringLiteral("layer"), QStringLiteral("segments"), QStringLiteral("clean"),
                    QStringLiteral("bridge"), QStringLiteral("assemble"), QStringLiteral("nest"),
                    QStringLiteral("toolpaths"), QStringLiteral("compensated"), QStringLiteral("net-area")}));
    auto ms = [](double v) { return QString::number(v, 'f', 1); };
    for (const Generated &g : layers) {
        // A new generator with the same seed for each layer makes its data independent of the
        // layers before it and equal from run to run.
        QRandomGenerator rng(20261221);
        const Segments raw = g.make(target, rng);
        Segments cleaned, bridged;
        PathsD paths;
        // The lambdas leave their last output in the variables outside, where the next step finds
        // it, so the order of these calls matters.
        const double tClean = timeMs([&] { cleaned = cleanContourSegments(raw); }, repeat);
        const double tBridge = timeMs([&] { bridged = bridgeContourGaps(cleaned); }, repeat);
        const double tAssemble = timeMs([&] { paths = assembleClosedContours(bridged); }, repeat);
        std::vector<int> depths;
        // Done outside the timers: the nesting time does not include the simplification.
        const PathsD simplified = poly::simplifyPaths(paths, 2.8e-5);
        const double tNest = timeMs([&] { depths = computeNestingDepths(simplified); }, repeat);
        LayerToolpaths t;
        // The slice page's default profile: 1 ring 0.1 apart, spot 0.2, hatch 0.3 at 45, gap 0.2.
        const double tToolpaths =
            timeMs([&] { t = buildLayerToolpaths(raw, 1, 0.1, 0.2, 0.3, 45.0, 0.2); }, repeat);
        QVector<QPolygonF> polygons;
        const double tPolygons =
            timeMs([&] { polygons = buildCompensatedContourPolygons(raw, 0.2); }, repeat);
        double area = 0;
        const double tArea = timeMs([&] { area = contourNetArea(raw); }, repeat);
        // The cells must keep the order of the heading row above, since nothing else ties a time
        // to its column.
        benchPrint(row({QString::fromLatin1(g.name), QString::number(raw.size()), ms(tClean), ms(tBridge),
                        ms(tAssemble), ms(tNest), ms(tToolpaths), ms(tPolygons), ms(tArea)}));
        benchPrint(
            QStringLiteral("  %1 contours; %2 contour, %3 ring, %4 hatch segments; %5 compensated polygons; "
                           "net area %6 mm2")
                .arg(paths.size())
                .arg(t.contourSegments.size())
                .arg(t.offsetSegments.size())
                .arg(t.hatchSegments.size())
                .arg(polygons.size())
                .arg(QString::number(area, 'f', 2)));
    }
    // The peak covers the whole run, so it reflects the most demanding layer and not the last one.
    benchPrint(QStringLiteral("peak memory %1 MiB").arg(QString::number(peakMemoryMiB(), 'f', 1)));
    return 0;
}
