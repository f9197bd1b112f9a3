#include "scene/mesh_extent.h"

#include "slicing/pool_loop.h"

#include <QThread>
#include <QVector>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What an extent depends on. Compared bytewise (padding cleared), so a NaN in a placement
// compares by its bits; the computation from equal bits gives equal results.
struct ExtentKey
{
    const Triangle *triangles;
    int triangleCount;
    float local[6];
    float shape[4]; // rotX, rotY, rotZ, scale
};

struct ExtentEntry
{
    bool valid = false;
    ExtentKey key{};
    MeshExtent extent{};
};

ExtentEntry cache[maxModelCount];

ExtentKey keyOf(const ModelSlot &m)
{
    ExtentKey k;
    std::memset(&k, 0, sizeof k);
    k.triangles = m.triangles;
    k.triangleCount = m.triangleCount;
    const float local[6] = {m.localMinX, m.localMinY, m.localMinZ, m.localMaxX, m.localMaxY, m.localMaxZ};
    const float shape[4] = {m.rotX, m.rotY, m.rotZ, m.scale};
    std::memcpy(k.local, local, sizeof local);
    std::memcpy(k.shape, shape, sizeof shape);
    return k;
}

MeshExtent emptyExtent()
{
    return {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f, std::numeric_limits<float>::infinity()};
}

// Folds the extent of a later run of vertices into that of an earlier one with the loop's own
// strict comparisons, so that among equal values (+0 and -0) the earlier vertex wins as it does
// in one pass: the result is the single pass's, whatever the split.
void fold(MeshExtent &a, const MeshExtent &b)
{
    a.minX = b.minX < a.minX ? b.minX : a.minX;
    a.minY = b.minY < a.minY ? b.minY : a.minY;
    a.minZ = b.minZ < a.minZ ? b.minZ : a.minZ;
    a.maxX = b.maxX > a.maxX ? b.maxX : a.maxX;
    a.maxY = b.maxY > a.maxY ? b.maxY : a.maxY;
    a.maxZ = b.maxZ > a.maxZ ? b.maxZ : a.maxZ;
    a.lowestZ = b.lowestZ < a.lowestZ ? b.lowestZ : a.lowestZ;
}

// The steps of SlotPlacement::apply without its final shift, over triangles [begin, end).
MeshExtent extentOf(const SlotPlacement &p, const Triangle *triangles, int begin, int end)
{
    MeshExtent e = emptyExtent();
    for (int t = begin; t < end; ++t) {
        const Triangle &tri = triangles[t];
        const float *v[3] = {tri.vertex0, tri.vertex1, tri.vertex2};
        for (const float *q : v) {
            const float x1 = p.scale * (q[0] - 50.0f);
            const float y1 = p.scale * (q[1] - 50.0f);
            const float z1 = p.scale * q[2];
            const float y2 = y1 * p.cosX - z1 * p.sinX;
            const float z2 = y1 * p.sinX + z1 * p.cosX;
            const float x3 = x1 * p.cosY + z2 * p.sinY;
            const float z3 = z2 * p.cosY - x1 * p.sinY;
            const float x4 = x3 * p.cosZ - y2 * p.sinZ;
            const float y4 = x3 * p.sinZ + y2 * p.cosZ;
            e.minX = x4 < e.minX ? x4 : e.minX;
            e.minY = y4 < e.minY ? y4 : e.minY;
            e.minZ = z3 < e.minZ ? z3 : e.minZ;
            e.maxX = x4 > e.maxX ? x4 : e.maxX;
            e.maxY = y4 > e.maxY ? y4 : e.maxY;
            e.maxZ = z3 > e.maxZ ? z3 : e.maxZ;
            e.lowestZ = z3 < e.lowestZ ? z3 : e.lowestZ;
        }
    }
    return e;
}

#if defined(__SSE2__)
// Four triangles at a time, one lane each, with the scalar loop's operations in the same order
// (SSE arithmetic rounds like the scalar one) and its comparisons: _mm_min_ps(x, m) is exactly
// x < m ? x : m and _mm_max_ps(x, m) is x > m ? x : m, NaN included. Folding the lanes in
// order can differ from one pass only in which of two equal values wins, that is, in the sign
// of a zero extreme; a run whose extent has a zero is therefore done again by the scalar loop.
MeshExtent extentOfSimd(const SlotPlacement &p, const Triangle *triangles, int begin, int end)
{
    const int whole = begin + (end - begin) / 4 * 4;
    const __m128 scale = _mm_set1_ps(p.scale), fifty = _mm_set1_ps(50.0f);
    const __m128 cosX = _mm_set1_ps(p.cosX), sinX = _mm_set1_ps(p.sinX);
    const __m128 cosY = _mm_set1_ps(p.cosY), sinY = _mm_set1_ps(p.sinY);
    const __m128 cosZ = _mm_set1_ps(p.cosZ), sinZ = _mm_set1_ps(p.sinZ);
    __m128 minX = _mm_set1_ps(1e30f), minY = minX, minZ = minX;
    __m128 maxX = _mm_set1_ps(-1e30f), maxY = maxX, maxZ = maxX;
    __m128 lowest = _mm_set1_ps(std::numeric_limits<float>::infinity());
    auto vertex = [&](__m128 x, __m128 y, __m128 z) {
        const __m128 x1 = _mm_mul_ps(scale, _mm_sub_ps(x, fifty));
        const __m128 y1 = _mm_mul_ps(scale, _mm_sub_ps(y, fifty));
        const __m128 z1 = _mm_mul_ps(scale, z);
        const __m128 y2 = _mm_sub_ps(_mm_mul_ps(y1, cosX), _mm_mul_ps(z1, sinX));
        const __m128 z2 = _mm_add_ps(_mm_mul_ps(y1, sinX), _mm_mul_ps(z1, cosX));
        const __m128 x3 = _mm_add_ps(_mm_mul_ps(x1, cosY), _mm_mul_ps(z2, sinY));
        const __m128 z3 = _mm_sub_ps(_mm_mul_ps(z2, cosY), _mm_mul_ps(x1, sinY));
        const __m128 x4 = _mm_sub_ps(_mm_mul_ps(x3, cosZ), _mm_mul_ps(y2, sinZ));
        const __m128 y4 = _mm_add_ps(_mm_mul_ps(x3, sinZ), _mm_mul_ps(y2, cosZ));
        minX = _mm_min_ps(x4, minX);
        minY = _mm_min_ps(y4, minY);
        minZ = _mm_min_ps(z3, minZ);
        maxX = _mm_max_ps(x4, maxX);
        maxY = _mm_max_ps(y4, maxY);
        maxZ = _mm_max_ps(z3, maxZ);
        lowest = _mm_min_ps(z3, lowest);
    };
    static_assert(sizeof(Triangle) == 12 * sizeof(float), "a triangle is twelve packed floats");
    for (int t = begin; t < whole; t += 4) {
        const float *f = triangles[t].normal;
        // Rows of twelve floats: (n, n, n, v0x) (v0y, v0z, v1x, v1y) (v1z, v2x, v2y, v2z).
        __m128 a0 = _mm_loadu_ps(f), b0 = _mm_loadu_ps(f + 4), c0 = _mm_loadu_ps(f + 8);
        __m128 a1 = _mm_loadu_ps(f + 12), b1 = _mm_loadu_ps(f + 16), c1 = _mm_loadu_ps(f + 20);
        __m128 a2 = _mm_loadu_ps(f + 24), b2 = _mm_loadu_ps(f + 28), c2 = _mm_loadu_ps(f + 32);
        __m128 a3 = _mm_loadu_ps(f + 36), b3 = _mm_loadu_ps(f + 40), c3 = _mm_loadu_ps(f + 44);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3); // a3 = v0x
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3); // v0y, v0z, v1x, v1y
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3); // v1z, v2x, v2y, v2z
        vertex(a3, b0, b1);
        vertex(b2, b3, c0);
        vertex(c1, c2, c3);
    }
    float lanes[7][4];
    _mm_storeu_ps(lanes[0], minX);
    _mm_storeu_ps(lanes[1], minY);
    _mm_storeu_ps(lanes[2], minZ);
    _mm_storeu_ps(lanes[3], maxX);
    _mm_storeu_ps(lanes[4], maxY);
    _mm_storeu_ps(lanes[5], maxZ);
    _mm_storeu_ps(lanes[6], lowest);
    MeshExtent e = emptyExtent();
    for (int l = 0; l < 4; ++l)
        fold(e, {lanes[0][l], lanes[1][l], lanes[2][l], lanes[3][l], lanes[4][l], lanes[5][l], lanes[6][l]});
    for (float v : {e.minX, e.minY, e.minZ, e.maxX, e.maxY, e.maxZ, e.lowestZ}) {
        if (v == 0.0f)
            return extentOf(p, triangles, begin, end);
    }
    fold(e, extentOf(p, triangles, whole, end));
    return e;
}
#endif

// The extent of triangles [begin, end), as one scalar pass over them would give it.
MeshExtent extentOfRun(const SlotPlacement &p, const Triangle *triangles, int begin, int end)
{
#if defined(__SSE2__)
    return extentOfSimd(p, triangles, begin, end);
#else
    return extentOf(p, triangles, begin, end);
#endif
}

// Below this a pass takes well under a millisecond and is not worth handing to other threads.
constexpr int kParallelFrom = 65536;

MeshExtent computeExtent(const ModelSlot &m)
{
    const SlotPlacement p = SlotPlacement::of(m);
    const int n = m.triangleCount;
    const int threads = std::max(1, QThread::idealThreadCount());
    if (n < kParallelFrom || threads == 1)
        return extentOfRun(p, m.triangles, 0, n);
    const int parts = std::min(threads, n / (kParallelFrom / 4));
    QVector<MeshExtent> partial(parts);
    const Triangle *triangles = m.triangles;
    MeshExtent *out = partial.data();
    // Not a blocking map: its wait cannot run its own queued work, so it would wait for as long
    // as another user holds every pool thread.
    poolLoop(std::size_t(parts), [&](std::size_t si) {
        const int i = int(si);
        const int begin = int(std::int64_t(n) * i / parts);
        const int end = int(std::int64_t(n) * (i + 1) / parts);
        out[i] = extentOfRun(p, triangles, begin, end);
    });
    MeshExtent e = partial.at(0);
    for (int i = 1; i < parts; ++i)
        fold(e, partial.at(i));
    return e;
}

} // namespace

bool modelMeshExtent(int index, MeshExtent *extent)
{
    if (index < 0 || index >= modelCount || index >= maxModelCount)
        return false;
    const ModelSlot &m = models[index];
    if (!m.triangles || m.triangleCount <= 0)
        return false;
    ExtentEntry &e = cache[index];
    const ExtentKey key = keyOf(m);
    if (!e.valid || std::memcmp(&e.key, &key, sizeof key) != 0) {
        e.extent = computeExtent(m);
        e.key = key;
        e.valid = true;
    }
    if (extent)
        *extent = e.extent;
    return true;
}

void clearMeshExtentCache()
{
    for (ExtentEntry &e : cache)
        e = ExtentEntry();
}

void forgetMeshExtent(const Triangle *triangles)
{
    if (!triangles)
        return;
    for (ExtentEntry &e : cache) {
        if (e.valid && e.key.triangles == triangles)
            e = ExtentEntry();
    }
}
