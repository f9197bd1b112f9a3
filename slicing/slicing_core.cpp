#include "slicing/slicing_core.h"

#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "slicing/layer_toolpaths.h"
#include "slicing/slice_progress.h"

#include <QThread>
#include <QVector>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kOnPlaneTolerance = 1e-9;
constexpr double kDegToRad = 0.017453292519943295;
// More layers than this cannot be held by one result (the layer list alone would pass the size
// a QVector can allocate), so such a stack is refused instead of crashing the allocation.
constexpr double kMaxLayerCount = 16777216.0;

struct PlacedTriangle
{
    double v[3][3]; // vertex 0, 1, 2; each x, y, z in the machine frame
};

// The double-precision placement of one slot, with the trigonometry of its angles done once.
class MachinePlacement
{
public:
    MachinePlacement(const ModelSlot &slot, double w, double d, double ox, double oy)
        : scale(double(slot.scale)), cx(std::cos(double(slot.rotX) * kDegToRad)),
          sx(std::sin(double(slot.rotX) * kDegToRad)), cy(std::cos(double(slot.rotY) * kDegToRad)),
          sy(std::sin(double(slot.rotY) * kDegToRad)), cz(std::cos(double(slot.rotZ) * kDegToRad)),
          sz(std::sin(double(slot.rotZ) * kDegToRad)), halfW(w / 2), halfD(d / 2), posX(double(slot.posX)),
          posY(double(slot.posY)), posZ(double(slot.posZ)), ox(ox), oy(oy)
    {
    }

    // toMachineFrame: the placement transform of the scene evaluated in double precision, then
    // shifted by the platform origin. The additions keep the order x4 + W/2 + posX - ox.
    void toMachineFrame(float x, float y, float z, double out[3]) const
    {
        const double x1 = (double(x) - 50.0) * scale;
        const double y1 = (double(y) - 50.0) * scale;
        const double z1 = double(z) * scale;
        const double y2 = y1 * cx - z1 * sx;
        const double z2 = y1 * sx + z1 * cx;
        const double x3 = x1 * cy + z2 * sy;
        const double z3 = z2 * cy - x1 * sy;
        const double x4 = x3 * cz - y2 * sz;
        const double y4 = x3 * sz + y2 * cz;
        out[0] = x4 + halfW + posX - ox;
        out[1] = y4 + halfD + posY - oy;
        out[2] = z3 + posZ;
    }

private:
    double scale, cx, sx, cy, sy, cz, sz;
    double halfW, halfD, posX, posY, posZ, ox, oy;
};

bool isModelOutsideVolume(const ModelSlot &slot, const MachinePlacement &place, double w, double d, double h,
                          double ox, double oy)
{
    double lo[3] = {1e300, 1e300, 1e300};
    double hi[3] = {-1e300, -1e300, -1e300};
    for (int corner = 0; corner < 8; ++corner) {
        double p[3];
        place.toMachineFrame(corner & 1 ? slot.localMaxX : slot.localMinX,
                             corner & 2 ? slot.localMaxY : slot.localMinY,
                             corner & 4 ? slot.localMaxZ : slot.localMinZ, p);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    return hi[0] < -ox - 0.01 || lo[0] > w - ox + 0.01 || hi[1] < -oy - 0.01 || lo[1] > d - oy + 0.01 ||
           hi[2] < -0.01 || lo[2] > h + 0.01;
}

bool standsOnPlate(double zMin, double h)
{
    return zMin <= std::max(0.02 * h, 0.05) + 1e-9;
}

// Which layers can cut a triangle: exactly the layers whose plane passes the z-range test of the
// plain loop (z - 1e-9 > tMax or tMin > z + 1e-9 skips it). Planes 1 .. n-1 lie at k * h and so
// rise with k, which makes the passing planes one run found by two binary searches; plane 0 can
// lie anywhere and is tested on its own.
struct LayerRange
{
    bool hitsFirst;
    int from; // first layer >= 1 in the run
    int to;   // one past the last
};

inline bool passesRangeTest(double z, double tMin, double tMax)
{
    return !(z - kOnPlaneTolerance > tMax) && !(tMin > z + kOnPlaneTolerance);
}

class LayerIndex
{
public:
    // Triangle indices per layer, in placement order (model order, then triangle order), laid
    // out as one array with an offset per layer.
    std::vector<std::int64_t> offsets;
    std::vector<std::uint32_t> entries;

    LayerIndex(const std::vector<PlacedTriangle> &tris, const std::vector<double> &zs)
    {
        const int n = int(zs.size());
        offsets.assign(size_t(n) + 1, 0);
        for (const PlacedTriangle &t : tris) {
            const LayerRange r = rangeOf(t, zs);
            if (r.hitsFirst)
                ++offsets[1];
            for (int k = r.from; k < r.to; ++k)
                ++offsets[size_t(k) + 1];
        }
        for (int k = 0; k < n; ++k)
            offsets[size_t(k) + 1] += offsets[size_t(k)];
        entries.resize(size_t(offsets[size_t(n)]));
        std::vector<std::int64_t> fill(offsets.begin(), offsets.end() - 1);
        for (size_t i = 0; i < tris.size(); ++i) {
            const LayerRange r = rangeOf(tris[i], zs);
            if (r.hitsFirst)
                entries[size_t(fill[0]++)] = std::uint32_t(i);
            for (int k = r.from; k < r.to; ++k)
                entries[size_t(fill[size_t(k)]++)] = std::uint32_t(i);
        }
    }

private:
    static LayerRange rangeOf(const PlacedTriangle &t, const std::vector<double> &zs)
    {
        const double tMin = std::min(std::min(t.v[0][2], t.v[1][2]), t.v[2][2]);
        const double tMax = std::max(std::max(t.v[0][2], t.v[1][2]), t.v[2][2]);
        LayerRange r;
        r.hitsFirst = passesRangeTest(zs[0], tMin, tMax);
        const auto begin = zs.begin() + 1;
        const auto from =
            std::partition_point(begin, zs.end(), [tMin](double z) { return tMin > z + kOnPlaneTolerance; });
        const auto to = std::partition_point(from, zs.end(),
                                             [tMax](double z) { return !(z - kOnPlaneTolerance > tMax); });
        r.from = int(from - zs.begin());
        r.to = int(to - zs.begin());
        return r;
    }
};

SliceResult failed(double layerHeightMm, const char *text)
{
    SliceResult r;
    r.ok = false;
    r.layerHeightMm = layerHeightMm;
    r.error = QString::fromLatin1(text);
    return r;
}

// Chunks exist only so that progress can be shown: at least 12, two per ideal thread when that
// is more, never more than there are layers.
template <typename Work, typename AfterChunk> void runInChunks(int n, Work work, AfterChunk afterChunk)
{
    const int chunks = std::min(n, std::max(12, 2 * std::max(1, QThread::idealThreadCount())));
    const int perChunk = (chunks + n - 1) / chunks;
    QVector<int> indices;
    indices.reserve(perChunk);
    for (int start = 0; start < n; start += perChunk) {
        const int end = std::min(n, start + perChunk);
        indices.resize(0);
        for (int k = start; k < end; ++k)
            indices.append(k);
        QtConcurrent::blockingMap(indices, work);
        afterChunk(start, end);
    }
}

} // namespace

double sliceLayerCount(double zMin, double zMax, double h)
{
    if (standsOnPlate(zMin, h))
        return std::max(1.0, std::round((zMax - zMin) / h));
    return std::max(1.0, std::ceil(zMax / h - 1e-12));
}

double sliceLayerHeight(int k, double zMin, double zMax, double h)
{
    if (k >= 1)
        return double(k) * h;
    const double f = zMin + h / 2;
    if (f > zMax + 1e-12)
        return (zMin + zMax) / 2;
    // Half a layer above the lowest point, but never above the second plane at h: with thin
    // layers and a model resting up to 0.05 mm above the plate, zMin + h/2 would otherwise lie
    // over plane 1 and the stack would cut the same band again.
    if (standsOnPlate(zMin, h))
        return f > 1e-12 ? std::min(f, h) : 0.0;
    return std::min(f, h);
}

// The cut of one triangle with plane z, edge by edge (v0-v1, v1-v2, v2-v0):
//
//       A above        A on plane          both on plane      A, B same side
//      A                 A-----B             A=====B            A   B
//   ---*-----  z    -----A---------   ------------------   -----------------
//       \               (point A)         (no point: the
//        B                                 neighbour edges     (no point)
//   (crossing point)                       give the ends)
//
// A vertex on the plane is taken as the point itself rather than as two crossings of its
// edges, and points closer than 1e-7 to an earlier one are dropped, so a triangle touching the
// plane at one vertex gives one point and no segment, while a vertex on the plane with the other
// two on opposite sides gives the vertex and the crossing of the opposite edge.
bool cutTriangle(const double a[3], const double b[3], const double c[3], double z, QLineF *segment)
{
    if (std::fabs(a[2] - z) < kOnPlaneTolerance && std::fabs(b[2] - z) < kOnPlaneTolerance &&
        std::fabs(c[2] - z) < kOnPlaneTolerance)
        return false; // lying in the plane: its neighbours' edges outline it
    const double *edges[3][2] = {{a, b}, {b, c}, {c, a}};
    double px[3], py[3];
    int count = 0;
    for (const auto &edge : edges) {
        const double *p = edge[0];
        const double *q = edge[1];
        const double da = p[2] - z;
        const double db = q[2] - z;
        const bool pOn = std::fabs(da) < kOnPlaneTolerance;
        const bool qOn = std::fabs(db) < kOnPlaneTolerance;
        double x, y;
        if (pOn && qOn)
            continue;
        if (pOn) {
            x = p[0];
            y = p[1];
        } else if (qOn) {
            x = q[0];
            y = q[1];
        } else {
            if (da * db > 0)
                continue;
            const double t = da / (da - db);
            x = p[0] + (q[0] - p[0]) * t;
            y = p[1] + (q[1] - p[1]) * t;
        }
        bool duplicate = false;
        for (int i = 0; i < count && !duplicate; ++i) {
            const double ex = px[i] - x;
            const double ey = py[i] - y;
            duplicate = std::sqrt(ex * ex + ey * ey) < 1e-7;
        }
        if (duplicate)
            continue;
        px[count] = x;
        py[count] = y;
        ++count;
        if (count == 2)
            break; // a third point would be ignored anyway
    }
    if (count < 2)
        return false;
    *segment = QLineF(px[0], py[0], px[1], py[1]);
    return true;
}

SliceResult sliceModels(double layerHeightMm, const SliceSettings *settings, const ProgressCallback &progress)
{
    const double h = layerHeightMm;
    if (!(h > 1e-9))
        return failed(h, "bad layer height");

    const int count = std::clamp(modelCount, 0, maxModelCount);
    bool anyMesh = false;
    for (int i = 0; i < count; ++i)
        anyMesh = anyMesh || (models[i].triangles && models[i].triangleCount > 0);
    if (!anyMesh)
        return failed(h, "no mesh");

    double w = 0, d = 0, hv = 0;
    activeFormingSize(&w, &d, &hv);
    double ox = 0, oy = 0;
    switch (activePlatformOrigin()) {
    case PlatformOriginTopLeft:
        oy = d;
        break;
    case PlatformOriginBottomRight:
        ox = w;
        break;
    case PlatformOriginTopRight:
        ox = w;
        oy = d;
        break;
    case PlatformOriginCenter:
        ox = w / 2;
        oy = d / 2;
        break;
    default:
        break;
    }

    bool skipped[maxModelCount] = {};
    bool anyKept = false;
    std::int64_t triangleSum = 0;
    std::int64_t placedEstimate = 0;
    for (int i = 0; i < count; ++i) {
        const ModelSlot &slot = models[i];
        if (!slot.triangles || slot.triangleCount < 1) {
            skipped[i] = true;
            continue;
        }
        skipped[i] = isModelOutsideVolume(slot, MachinePlacement(slot, w, d, ox, oy), w, d, hv, ox, oy);
        if (!skipped[i]) {
            anyKept = true;
            triangleSum += slot.triangleCount;
            placedEstimate += slot.triangleCount;
        }
    }
    if (!anyKept)
        return failed(h, "no in-bounds mesh");

    // Every triangle is placed once per slice. A triangle with a vertex that is not a finite
    // number (a broken mesh or an absurd transform) cannot be cut meaningfully and would carry
    // NaN into the contour code, so it is left out, also from the height of the stack.
    std::vector<PlacedTriangle> placed;
    placed.reserve(size_t(placedEstimate));
    double zMin = 1e300;
    double zMax = -1e300;
    for (int i = 0; i < count; ++i) {
        if (skipped[i])
            continue;
        const ModelSlot &slot = models[i];
        const MachinePlacement place(slot, w, d, ox, oy);
        for (int t = 0; t < slot.triangleCount; ++t) {
            const Triangle &src = slot.triangles[t];
            PlacedTriangle p;
            place.toMachineFrame(src.vertex0[0], src.vertex0[1], src.vertex0[2], p.v[0]);
            place.toMachineFrame(src.vertex1[0], src.vertex1[1], src.vertex1[2], p.v[1]);
            place.toMachineFrame(src.vertex2[0], src.vertex2[1], src.vertex2[2], p.v[2]);
            bool finite = true;
            for (int v = 0; v < 3; ++v)
                for (int a = 0; a < 3; ++a)
                    finite = finite && std::isfinite(p.v[v][a]);
            if (!finite)
                continue;
            for (int v = 0; v < 3; ++v) {
                zMin = std::min(zMin, p.v[v][2]);
                zMax = std::max(zMax, p.v[v][2]);
            }
            placed.push_back(p);
        }
    }
    if (!(zMax > zMin) || zMax + 1e-7 < 0)
        return failed(h, "empty bounds");
    const double layerCount = sliceLayerCount(zMin, zMax, h);
    if (!(layerCount <= kMaxLayerCount) || placed.size() > size_t(UINT32_MAX))
        return failed(h, "too many layers");
    const int n = int(layerCount);

    const std::int64_t tris = std::max<std::int64_t>(1, triangleSum);
    const bool toolpaths = settings && !settings->useOriginalContours && !settings->slcOutput;
    const std::int64_t total = std::max<std::int64_t>(1, n * tris + (toolpaths ? n : 0));
    std::int64_t done = 0;
    SliceProgress reporter(progress, total);
    reporter.report(0);

    SliceResult result;
    result.layerHeightMm = h;
    result.layers.resize(n);

    {
        std::vector<double> zs(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            zs[size_t(k)] = sliceLayerHeight(k, zMin, zMax, h);
        const LayerIndex index(placed, zs);
        SliceLayer *layers = result.layers.data();
        auto intersectLayer = [&](int k) {
            const std::int64_t begin = index.offsets[size_t(k)];
            const std::int64_t end = index.offsets[size_t(k) + 1];
            const double z = zs[size_t(k)];
            QVector<QLineF> segments;
            segments.reserve(int(end - begin));
            QLineF s;
            for (std::int64_t e = begin; e < end; ++e) {
                const PlacedTriangle &t = placed[index.entries[size_t(e)]];
                if (cutTriangle(t.v[0], t.v[1], t.v[2], z, &s))
                    segments.append(s);
            }
            if (segments.capacity() - segments.size() > segments.size() / 4)
                segments.squeeze();
            layers[k].zMm = z;
            layers[k].segments = std::move(segments);
        };
        runInChunks(n, intersectLayer, [&](int start, int end) {
            done += std::int64_t(end - start) * tris;
            reporter.report(done);
        });
    }
    placed.clear();
    placed.shrink_to_fit();
    if (settings)
        result.settings = *settings;

    if (toolpaths) {
        const SliceSettings s = *settings;
        const int cl = std::max(0, s.contourLayers);
        QVector<LayerToolpaths> paths(n);
        const SliceLayer *layers = result.layers.constData();
        LayerToolpaths *built = paths.data();
        auto toolpathsForLayer = [&](int k) {
            const double angle = s.infillAngleDeg + ((k & 1) ? s.infillAlternateDeg : 0.0);
            built[k] = buildLayerToolpaths(layers[k].segments, cl, s.contourOffsetMm, s.spotCompensationMm,
                                           s.infillSpacingMm, angle, s.infillGapMm);
            // The lists grow by appending; the result keeps them for the life of the job, so
            // their spare room would be a lasting share of its memory.
            LayerToolpaths &t = built[k];
            t.contourSegments.squeeze();
            t.offsetSegments.squeeze();
            t.hatchSegments.squeeze();
            t.infillBoundarySegments.squeeze();
        };
        runInChunks(n, toolpathsForLayer, [&](int start, int end) {
            for (int k = start; k < end; ++k) {
                SliceLayer &layer = result.layers[k];
                LayerToolpaths &lp = paths[k];
                layer.contourSegments = std::move(lp.contourSegments);
                layer.offsetSegments = std::move(lp.offsetSegments);
                layer.hatchSegments = std::move(lp.hatchSegments);
                layer.infillBoundarySegments = std::move(lp.infillBoundarySegments);
            }
            done += end - start;
            reporter.report(done);
        });
        result.hasToolpaths = true;
        result.buildOrderedToolpaths();
    }

    reporter.reportAlways(total);
    result.ok = true;
    return result;
}
