#include "scene/world_bounds.h"

#include "scene/device_settings.h"
#include "scene/model_table.h"

#include <cstring>

namespace {

// What a box depends on. Compared bytewise, so a NaN in a placement never matches and is
// simply recomputed.
struct BoundsKey
{
    const Triangle *triangles;
    int triangleCount;
    float local[6];
    float placement[7];
    float halfWidth;
    float halfDepth;
};

struct BoundsEntry
{
    bool valid = false;
    BoundsKey key{};
    WorldBox box;
};

BoundsEntry cache[maxModelCount];

BoundsKey keyOf(const ModelSlot &m, float halfWidth, float halfDepth)
{
    BoundsKey k{};
    std::memset(&k, 0, sizeof k); // padding too, for the bytewise comparison
    k.triangles = m.triangles;
    k.triangleCount = m.triangleCount;
    const float local[6] = {m.localMinX, m.localMinY, m.localMinZ, m.localMaxX, m.localMaxY, m.localMaxZ};
    const float placement[7] = {m.posX, m.posY, m.posZ, m.rotX, m.rotY, m.rotZ, m.scale};
    std::memcpy(k.local, local, sizeof local);
    std::memcpy(k.placement, placement, sizeof placement);
    k.halfWidth = halfWidth;
    k.halfDepth = halfDepth;
    return k;
}

// The box of the turned and scaled mesh first, the plate offset added to its corners last. That
// is the same, bit for bit, as adding the offset to every vertex: a rounded sum is monotonic in
// each operand, so the extreme vertex stays the extreme one, and the sums are formed in the same
// order ((x + halfWidth) + posX) as ModelSlot::transformPoint forms them.
WorldBox computeBox(const ModelSlot &m, float halfWidth, float halfDepth)
{
    const SlotPlacement p = SlotPlacement::of(m);
    float minX = 1e30f, minY = 1e30f, minZ = 1e30f;
    float maxX = -1e30f, maxY = -1e30f, maxZ = -1e30f;
    for (int t = 0; t < m.triangleCount; ++t) {
        const Triangle &tri = m.triangles[t];
        const float *v[3] = {tri.vertex0, tri.vertex1, tri.vertex2};
        for (const float *q : v) {
            // The steps of SlotPlacement::apply without its final shift.
            const float x1 = p.scale * (q[0] - 50.0f);
            const float y1 = p.scale * (q[1] - 50.0f);
            const float z1 = p.scale * q[2];
            const float y2 = y1 * p.cosX - z1 * p.sinX;
            const float z2 = y1 * p.sinX + z1 * p.cosX;
            const float x3 = x1 * p.cosY + z2 * p.sinY;
            const float z3 = z2 * p.cosY - x1 * p.sinY;
            const float x4 = x3 * p.cosZ - y2 * p.sinZ;
            const float y4 = x3 * p.sinZ + y2 * p.cosZ;
            minX = x4 < minX ? x4 : minX;
            minY = y4 < minY ? y4 : minY;
            minZ = z3 < minZ ? z3 : minZ;
            maxX = x4 > maxX ? x4 : maxX;
            maxY = y4 > maxY ? y4 : maxY;
            maxZ = z3 > maxZ ? z3 : maxZ;
        }
    }
    WorldBox b;
    b.minX = minX + halfWidth + p.posX;
    b.minY = minY + halfDepth + p.posY;
    b.minZ = minZ + p.posZ;
    b.maxX = maxX + halfWidth + p.posX;
    b.maxY = maxY + halfDepth + p.posY;
    b.maxZ = maxZ + p.posZ;
    return b;
}

void activeHalfSize(float *halfWidth, float *halfDepth)
{
    double w = 0.0, d = 0.0, h = 0.0;
    activeFormingSize(&w, &d, &h);
    *halfWidth = static_cast<float>(w) * 0.5f;
    *halfDepth = static_cast<float>(d) * 0.5f;
}

} // namespace

bool modelWorldBounds(int index, float halfWidth, float halfDepth, WorldBox *box)
{
    if (index < 0 || index >= modelCount || index >= maxModelCount)
        return false;
    const ModelSlot &m = models[index];
    if (!m.triangles || m.triangleCount <= 0)
        return false;
    BoundsEntry &e = cache[index];
    const BoundsKey key = keyOf(m, halfWidth, halfDepth);
    if (!e.valid || std::memcmp(&e.key, &key, sizeof key) != 0) {
        e.box = computeBox(m, halfWidth, halfDepth);
        e.key = key;
        e.valid = true;
    }
    if (box)
        *box = e.box;
    return true;
}

bool modelWorldBounds(int index, WorldBox *box)
{
    float halfWidth = 0.0f, halfDepth = 0.0f;
    activeHalfSize(&halfWidth, &halfDepth);
    return modelWorldBounds(index, halfWidth, halfDepth, box);
}

bool selectionWorldBounds(WorldBox *box)
{
    if (selectionMask == 0)
        return false;
    float halfWidth = 0.0f, halfDepth = 0.0f;
    activeHalfSize(&halfWidth, &halfDepth);
    bool any = false;
    WorldBox u;
    for (int i = 0; i < modelCount && i < maxModelCount; ++i) {
        WorldBox b;
        if (!isModelSelected(i) || !modelWorldBounds(i, halfWidth, halfDepth, &b))
            continue;
        if (!any) {
            u = b;
            any = true;
            continue;
        }
        u.minX = b.minX < u.minX ? b.minX : u.minX;
        u.minY = b.minY < u.minY ? b.minY : u.minY;
        u.minZ = b.minZ < u.minZ ? b.minZ : u.minZ;
        u.maxX = b.maxX > u.maxX ? b.maxX : u.maxX;
        u.maxY = b.maxY > u.maxY ? b.maxY : u.maxY;
        u.maxZ = b.maxZ > u.maxZ ? b.maxZ : u.maxZ;
    }
    if (any && box)
        *box = u;
    return any;
}

void clearWorldBoundsCache()
{
    for (BoundsEntry &e : cache)
        e = BoundsEntry();
}
