#include "slicing/layer_toolpaths.h"

#include "slicing/contour_contacts.h"

#include <QFuture>
#include <QtConcurrent>

#include "slicing/pool_loop.h"

#include <functional>

#include <algorithm>
#include <cmath>

namespace {

constexpr double simplifyEpsilon = 2.8e-5;
constexpr double ringSimplifyEpsilon = 3.0 * simplifyEpsilon;
constexpr double degreesToRadians = 0.017453292519943295;
constexpr double maxHatchLines = 1.0e6;

// Oriented, compensated contours of a layer: each loop on its own where no two meet, their
// merged outline where they do.
struct CompensatedContours
{
    PathsD paths;
    std::vector<int> depths;
    double netArea = -1.0; // contourNetArea of the raw segments
};

// Below this many contour points a layer's steps run one after another: handing them to other
// threads would cost more than it saves.
constexpr size_t concurrentStepPoints = 4096;

// Below this many paths the offsets are cheaper than handing them to other threads.
constexpr size_t parallelCompensationPaths = 64;

// The bodies of the cut (an outline with its holes) that have no compensated material left: a
// hollow wall thinner than twice the compensation, whose grown hole swallows its shrunk outline.
// As with a single loop that vanishes, such a body is kept as cut rather than lost from the layer.
PathsD bodiesLostToCompensation(const PathsD &orientedRaw, const PathsD &compensated)
{
    PathsD lost;
    const std::vector<poly::TreeNode> nodes = poly::unionTreeNodes(orientedRaw, poly::FillRule::Positive);
    std::vector<PathBox> compensatedBoxes;
    compensatedBoxes.reserve(compensated.size());
    for (const PathD &p : compensated)
        compensatedBoxes.push_back(pathBox(p));
    PathsD nearby;
    for (size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].depth & 1)
            continue;
        // In pre-order a body's holes are the nodes one level down before the next node at its
        // own level or above.
        PathsD body{nodes[k].polygon};
        for (size_t j = k + 1; j < nodes.size() && nodes[j].depth > nodes[k].depth; ++j) {
            if (nodes[j].depth == nodes[k].depth + 1)
                body.push_back(nodes[j].polygon);
        }
        const double whole = poly::totalArea(body);
        if (!(whole > 0.0))
            continue;
        // Only the compensated loops whose boxes reach the body's can cover any of it: inside the
        // body's box the others add nothing to the winding. Clipping against the whole layer for
        // every body would make a layer of many bodies quadratic.
        const PathBox box = pathBox(nodes[k].polygon);
        nearby.clear();
        for (size_t i = 0; i < compensated.size(); ++i) {
            if (compensatedBoxes[i].overlaps(box))
                nearby.push_back(compensated[i]);
        }
        bool ok = true;
        const double uncovered =
            nearby.empty() ? whole : poly::totalArea(poly::differencePaths(body, nearby, &ok));
        if (!ok)
            continue;
        if (uncovered >= whole * (1.0 - 1e-6))
            lost.insert(lost.end(), body.begin(), body.end());
    }
    return lost;
}

CompensatedContours compensateContours(const QVector<QLineF> &segments, const SegmentSides &sides, double c,
                                       bool withNetArea)
{
    CompensatedContours out;
    std::vector<double> votes;
    PathsD paths = prepareLayerContours(segments, sides, &votes);
    if (paths.empty())
        return out;
    LayerNesting nesting = nestLayerLoops(paths, votes);
    // Loops that the facets nest otherwise than containment (a plug in its bore, a pin across a
    // hole) bound one piece of material together: it is compensated as the outline it has, not
    // loop by loop, which would open a gap where shaft and bore meet. The net area is that same
    // union's, so it is made once for both.
    bool materialOk = false;
    PathsD material;
    if (nesting.byWinding)
        material = windingMaterial(paths, nesting, &materialOk);
    if (withNetArea)
        out.netArea = preparedContoursNetArea(paths, nesting, materialOk ? &material : nullptr);
    if (materialOk && !material.empty()) {
        paths = poly::simplifyPaths(material, simplifyEpsilon);
        nesting.depths.clear();
        for (const PathD &p : paths)
            nesting.depths.push_back(poly::area(p) < 0.0 ? 1 : 0);
    }
    const std::vector<int> &depths = nesting.depths;
    // Every path is offset on its own, so the offsets may run at once; the results are put
    // together in path order afterwards, exactly as one loop would.
    std::vector<PathsD> candidates(paths.size());
    auto compensate = [&](size_t i) {
        const PathD &p = paths[i];
        if (p.size() < 3)
            return;
        const int d = i < depths.size() ? depths[i] : 0;
        // Holes grow and outer boundaries and islands shrink: both move into the material.
        const double delta = (d & 1) ? c : -c;
        candidates[i] = poly::simplifyPaths(
            std::fabs(delta) > 1e-12 ? poly::inflatePaths(PathsD{p}, delta) : PathsD{p}, simplifyEpsilon);
    };
    if (paths.size() >= parallelCompensationPaths && std::fabs(c) > 1e-12) {
        poolLoop(paths.size(), compensate);
    } else {
        for (size_t i = 0; i < paths.size(); ++i)
            compensate(i);
    }
    out.paths.reserve(paths.size());
    out.depths.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathD &p = paths[i];
        if (p.size() < 3)
            continue;
        const int d = i < depths.size() ? depths[i] : 0;
        bool appended = false;
        for (PathD &q : candidates[i]) {
            if (q.size() < 3)
                continue;
            out.paths.push_back(std::move(q));
            out.depths.push_back(d);
            appended = true;
        }
        // A contour narrower than twice the compensation vanishes; it is kept as cut rather
        // than lost from the layer.
        if (!appended) {
            out.paths.push_back(p);
            out.depths.push_back(d);
        }
    }
    orientByNestingDepth(out.paths, out.depths);
    // Overlapping bodies, or a hole grown into or past its shrunk body: offsetting such a set
    // would count the overlap twice or let the hole's lowest point turn the whole set, and the
    // even-odd hatch would fill what lies between them. Then the contours become one outline,
    // each region counted once and a hole only inside its body. Layers whose compensated loops
    // stay apart and still nest as their cut did keep them as they are.
    const LayerNesting check = nestLayerLoops(out.paths);
    bool keep = !check.loopsMeet;
    for (size_t i = 0; keep && i < out.paths.size(); ++i)
        keep = (check.depths[i] & 1) == (out.depths[i] & 1);
    bool merging = !keep;
    PathsD merged;
    if (merging)
        merged = poly::unionPaths(out.paths, poly::FillRule::Positive, &merging);
    // Beyond the union's range (coordinates no plate holds) the loops stay as compensated:
    // better each loop on its own than none.
    if (merging) {
        PathsD raw;
        std::vector<int> rawDepths;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].size() >= 3) {
                raw.push_back(paths[i]);
                rawDepths.push_back(i < depths.size() ? depths[i] : 0);
            }
        }
        orientByNestingDepth(raw, rawDepths);
        const PathsD lost = bodiesLostToCompensation(raw, merged);
        bool ok = true;
        if (!lost.empty()) {
            merged.insert(merged.end(), lost.begin(), lost.end());
            merged = poly::unionPaths(merged, poly::FillRule::Positive, &ok);
        }
        if (ok) {
            merged = poly::simplifyPaths(merged, simplifyEpsilon);
            out.depths.clear();
            for (const PathD &p : merged)
                out.depths.push_back(poly::area(p) < 0.0 ? 1 : 0);
            out.paths = std::move(merged);
        }
    }
    return out;
}

PathsD shrunk(const PathsD &paths, double distance)
{
    return poly::simplifyPaths(poly::inflatePaths(paths, -distance), simplifyEpsilon);
}

void appendPathsSegments(const PathsD &paths, QVector<QLineF> &segments)
{
    // The result keeps these lists for the life of the job: room for exactly the closed paths'
    // edges spares the copies of growing and of squeezing the spare room out afterwards.
    size_t edges = 0;
    for (const PathD &p : paths)
        edges += closedPathEdgeCount(p);
    segments.reserve(segments.size() + static_cast<int>(edges));
    for (const PathD &p : paths)
        appendClosedPathSegments(p, segments);
}

struct HatchPiece
{
    qint64 row;
    double key;
    QPointF a;
    QPointF b;
};

} // namespace

PathsD rotatePaths(const PathsD &paths, double angleDeg)
{
    if (std::fabs(angleDeg) <= 1e-12)
        return paths;
    const double alpha = angleDeg * degreesToRadians;
    const double cs = std::cos(alpha);
    const double sn = std::sin(alpha);
    PathsD out;
    out.reserve(paths.size());
    for (const PathD &p : paths) {
        PathD q;
        q.reserve(p.size());
        for (const PointD &pt : p)
            q.emplace_back(pt.x * cs - pt.y * sn, pt.x * sn + pt.y * cs);
        out.push_back(std::move(q));
    }
    return out;
}

void generateHatch(const PathsD &region, double spacingMm, double angleDeg, QVector<QLineF> &hatch)
{
    const double b = spacingMm;
    if (!(b > 1e-9) || region.empty())
        return;
    const PathsD rotated = rotatePaths(region, -angleDeg);
    PathsD clip;
    clip.reserve(rotated.size());
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool any = false;
    for (const PathD &p : rotated) {
        if (p.size() < 3)
            continue;
        clip.push_back(p);
        for (const PointD &pt : p) {
            if (!any) {
                minX = maxX = pt.x;
                minY = maxY = pt.y;
                any = true;
            }
            minX = std::min(minX, pt.x);
            maxX = std::max(maxX, pt.x);
            minY = std::min(minY, pt.y);
            maxY = std::max(maxY, pt.y);
        }
    }
    if (!any || (maxX - minX <= 1e-9 && maxY - minY <= 1e-9))
        return;

    // Lines reach well beyond the region on both sides so that no line end falls inside it.
    const double y0 = std::floor(minY / b) * b + b / 2.0;
    // A spacing far below any laser spot (only a damaged profile holds one) would ask for more
    // lines than memory holds, or for a step that no longer moves y; such a layer gets no hatch,
    // as a spacing of zero does.
    if (!((maxY + 1e-9 - y0) / b < maxHatchLines) || !(y0 + b > y0) || !(maxY + b > maxY))
        return;
    const double reach = 10.0 * b + 1.0;
    PathsD lines;
    for (double y = y0; y <= maxY + 1e-9; y += b)
        lines.push_back(PathD{PointD(minX - reach, y), PointD(maxX + reach, y)});
    if (lines.empty())
        return;
    std::vector<poly::LinePiece> open;
    if (!poly::clipHorizontalLines(lines, clip, &open))
        return;

    const bool turn = std::fabs(angleDeg) > 1e-12;
    const double alpha = angleDeg * degreesToRadians;
    const double cs = turn ? std::cos(alpha) : 1.0;
    const double sn = turn ? std::sin(alpha) : 0.0;
    auto back = [&](const PointD &p) {
        return turn ? QPointF(p.x * cs - p.y * sn, p.x * sn + p.y * cs) : QPointF(p.x, p.y);
    };
    std::vector<HatchPiece> pieces;
    pieces.reserve(open.size());
    for (const poly::LinePiece &piece : open) {
        const PointD &p1 = piece.from;
        const PointD &p2 = piece.to;
        if (!(std::fabs(p1.x - p2.x) > 1e-15 || std::fabs(p1.y - p2.y) > 1e-15))
            continue;
        const double r = std::round(((p1.y + p2.y) / 2.0 - y0) / b);
        pieces.push_back(HatchPiece{static_cast<qint64>(r), std::min(p1.x, p2.x), back(p1), back(p2)});
    }
    const auto byRowThenX = [](const HatchPiece &l, const HatchPiece &r) {
        return l.row != r.row ? l.row < r.row : l.key < r.key;
    };
    // The scanline clip hands the pieces over row by row, along each row: then they are in
    // place already.
    if (!std::is_sorted(pieces.begin(), pieces.end(), byRowThenX))
        std::stable_sort(pieces.begin(), pieces.end(), byRowThenX);
    hatch.reserve(hatch.size() + static_cast<int>(pieces.size()));
    // Odd rows run backwards, each piece turned, which gives the serpentine scan. The parity
    // counts from the first line, so a row the clipping left empty still counts.
    size_t start = 0;
    while (start < pieces.size()) {
        size_t end = start;
        while (end < pieces.size() && pieces[end].row == pieces[start].row)
            ++end;
        if ((pieces[start].row & 1) == 0) {
            for (size_t k = start; k < end; ++k)
                hatch.append(QLineF(pieces[k].a, pieces[k].b));
        } else {
            for (size_t k = end; k > start; --k)
                hatch.append(QLineF(pieces[k - 1].b, pieces[k - 1].a));
        }
        start = end;
    }
}

LayerToolpaths buildLayerToolpaths(const QVector<QLineF> &segments, int contourLayers, double contourOffsetMm,
                                   double spotCompensationMm, double infillSpacingMm, double infillAngleDeg,
                                   double infillGapMm, const SegmentSides &segmentSides)
{
    LayerToolpaths out;
    if (segments.isEmpty())
        return out;
    const CompensatedContours contours = compensateContours(segments, segmentSides, spotCompensationMm, true);
    out.netAreaMm2 = contours.netArea;
    const PathsD &l = contours.paths;
    if (l.empty())
        return out;
    const int n = std::max(0, contourLayers);
    const double o = contourOffsetMm;
    const bool rings = n > 0 && o > 1e-12;

    // The contour segments, the rings and the hatch region only read L and each fill their own
    // list, so on a large layer they run at once; the lists are joined in their fixed order.
    size_t points = 0;
    for (const PathD &p : l)
        points += p.size();
    const bool concurrent = points >= concurrentStepPoints;
    // What the jobs use besides out and l is made ahead of the jobs and of the guard below, so
    // that it outlasts the wait on the way out.
    std::vector<QVector<QLineF>> ringSegments(rings ? static_cast<size_t>(n) : 0);
    PathsD innermost;
    // Every ring is offset from the compensated contour itself, so ring i lies i * o inside it; a
    // vanished ring adds nothing and the later ones are still tried.
    auto addRing = [&](int i, const PathsD &s) {
        if (!s.empty())
            appendPathsSegments(poly::simplifyPaths(s, ringSimplifyEpsilon),
                                ringSegments[static_cast<size_t>(i - 1)]);
    };
    std::vector<QFuture<void>> jobs;
    // The contour job and one per ring: a push that had to grow the list could fail after its
    // job was started and lose the future that the guard waits for.
    if (concurrent)
        jobs.reserve(ringSegments.size() + 1);
    // Should a step on this thread run out of memory, the jobs still use this frame's lists:
    // they are waited for before it unwinds.
    struct WaitOnUnwind
    {
        std::vector<QFuture<void>> &jobs;
        ~WaitOnUnwind()
        {
            for (QFuture<void> &job : jobs) {
                try {
                    job.waitForFinished();
                } catch (...) {
                }
            }
        }
    } waitOnUnwind{jobs};
    auto launch = [&](const std::function<void()> &job) {
        if (concurrent)
            jobs.push_back(QtConcurrent::run(job));
        else
            job();
    };

    launch([&] { appendPathsSegments(l, out.contourSegments); });

    if (rings) {
        for (int i = 1; i < n; ++i)
            launch([&, i] { addRing(i, shrunk(l, i * o)); });
    }

    // The innermost ring and the ring shrink of the region are the same offset: made once.
    PathsD region = l;
    if (rings) {
        innermost = shrunk(l, n * o);
        launch([&] { addRing(n, innermost); });
        if (!innermost.empty())
            region = innermost;
    }
    // A shrink that leaves nothing is not applied: the region keeps its previous extent.
    if (infillGapMm > 1e-12) {
        PathsD s = shrunk(region, infillGapMm);
        if (!s.empty())
            region = std::move(s);
    }
    appendPathsSegments(region, out.infillBoundarySegments);
    generateHatch(region, infillSpacingMm, infillAngleDeg, out.hatchSegments);

    for (QFuture<void> &job : jobs)
        job.waitForFinished();
    for (const QVector<QLineF> &ring : ringSegments)
        out.offsetSegments += ring;
    return out;
}

QVector<QPolygonF> buildCompensatedContourPolygons(const QVector<QLineF> &segments, double spotCompensationMm,
                                                   const SegmentSides &segmentSides)
{
    QVector<QPolygonF> polygons;
    if (segments.isEmpty())
        return polygons;
    const CompensatedContours contours =
        compensateContours(segments, segmentSides, spotCompensationMm, false);
    polygons.reserve(static_cast<int>(contours.paths.size()));
    for (const PathD &p : contours.paths) {
        if (p.size() < 3)
            continue;
        size_t count = p.size();
        if (count >= 2 && p.back() == p.front())
            --count;
        if (count <= 2)
            continue;
        QPolygonF polygon;
        polygon.reserve(static_cast<int>(count));
        for (size_t i = 0; i < count; ++i)
            polygon.append(QPointF(p[i].x, p[i].y));
        polygons.append(polygon);
    }
    return polygons;
}
