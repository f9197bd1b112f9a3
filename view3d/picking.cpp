/*
 * Finds the model under a pixel without reading back the picture. The pixel becomes a ray, models
 * whose enlarged box the ray misses are dropped, and the others are tested triangle by triangle,
 * nearest box first, until no remaining box can hold a closer hit. pickAt builds the matrices from
 * the view and render state and repeats the cast for neighbouring pixels when the exact one hits
 * nothing. Results are indexes into the shared model table, which is only read here, or -1 for no
 * hit.
 */
#include "view3d/picking.h"

#include "scene/model_table.h"
#include "scene/view_matrices.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace {

struct Candidate
{
    int index = -1;
    float distance = 0.0f;
};

constexpr int maxCandidates = 64;

struct Vec3f
{
    float x, y, z;
};

Vec3f sub(const Vec3f &a, const Vec3f &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3f crossf(const Vec3f &a, const Vec3f &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dotf(const Vec3f &a, const Vec3f &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Entry distance of the ray into the model's box grown by 1 mm, clamped to 0 when the ray starts
// inside it; false when the ray misses the box or the box lies wholly behind the origin.
bool grownBoxDistance(const ModelSlot &slot, float halfW, float halfD, const Vec3f &o, const Vec3f &d,
                      float *distance)
{
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    // The bits of c choose the corner: 5 takes maximum X, minimum Y and maximum Z. All eight are
    // placed because a rotation can make a different corner the outermost one.
    for (int c = 0; c < 8; ++c) {
        float p[3];
        slot.transformPoint((c & 1) ? slot.localMaxX : slot.localMinX,
                            (c & 2) ? slot.localMaxY : slot.localMinY,
                            (c & 4) ? slot.localMaxZ : slot.localMinZ, halfW, halfD, &p[0], &p[1], &p[2]);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    const float origin[3] = {o.x, o.y, o.z};
    const float dir[3] = {d.x, d.y, d.z};
    float entry = -1e9f;
    float exit = 1e9f;
    for (int a = 0; a < 3; ++a) {
        const float bmin = lo[a] - 1.0f;
        const float bmax = hi[a] + 1.0f;
        // A ray nearly parallel to these two planes would divide by almost zero; it then only
        // matters whether it starts between them.
        if (std::fabs(dir[a]) > 1e-6f) {
            float t0 = (bmin - origin[a]) / dir[a];
            float t1 = (bmax - origin[a]) / dir[a];
            if (t0 > t1)
                std::swap(t0, t1);
            // The ray is inside the box where its stretches on all axes overlap: 2 to 8 and 5 to 9
            // leave 5 to 8, while 2 to 8 and 9 to 12 leave entry 9 behind exit 8, a miss.
            entry = std::max(entry, t0);
            exit = std::min(exit, t1);
        } else if (origin[a] < bmin || origin[a] > bmax) {
            return false;
        }
    }
    if (!(entry <= exit) || exit < 0.0f)
        return false;
    // From inside the box the surface can be anywhere ahead; ranking such a model by its exit
    // distance would let a farther model win, so it ranks as nearest possible.
    *distance = std::max(entry, 0.0f);
    return true;
}

// Nearest intersection distance of the ray with the model's placed triangles below best, or -1.
float nearestTriangleHit(const ModelSlot &slot, float halfW, float halfD, const Vec3f &o, const Vec3f &d,
                         float best)
{
    const SlotPlacement placement = SlotPlacement::of(slot);
    float found = -1.0f;
    for (int t = 0; t < slot.triangleCount; ++t) {
        const Triangle &tri = slot.triangles[t];
        Vec3f c[3];
        const float *vs[3] = {tri.vertex0, tri.vertex1, tri.vertex2};
        for (int k = 0; k < 3; ++k)
            placement.apply(vs[k][0], vs[k][1], vs[k][2], halfW, halfD, &c[k].x, &c[k].y, &c[k].z);
        const Vec3f e1 = sub(c[1], c[0]);
        const Vec3f e2 = sub(c[2], c[0]);
        const Vec3f p = crossf(d, e2);
        const float det = dotf(e1, p);
        // Near zero the ray runs along the triangle's plane or the triangle has no area. Both
        // signs pass otherwise, so a triangle is hit from behind as well.
        if (det > -1e-7f && det < 1e-7f)
            continue;
        const Vec3f s = sub(o, c[0]);
        const float u = dotf(s, p) / det;
        if (u < 0.0f || u > 1.0f)
            continue;
        const Vec3f q = crossf(s, e1);
        const float v = dotf(d, q) / det;
        // u and v weigh the two edges from the first corner. Each can be in range and the point
        // still lie outside: 0.7 and 0.5 add up to 1.2, beyond the third edge.
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float tt = dotf(e2, q) / det;
        // The direction has unit length, so this is a true distance and can be compared with the
        // box distances. At equal distance the earlier hit stays.
        if (tt >= 0.0f && tt < best) {
            best = tt;
            found = tt;
        }
    }
    return found;
}

} // namespace

int castPickRay(const int viewport[4], const double modelView[16], const double projection[16], float halfW,
                float halfD, int px, int py)
{
    if (px < 0 || py < 0 || px >= viewport[2] || py >= viewport[3])
        return -1;
    // OpenGL counts window rows from the bottom: row 0 of a view 600 high becomes 600.
    const double winY = double(viewport[3] - py);
    double n[3];
    double f[3];
    // Depth 0 is the near plane and depth 1 the far one, so the ray starts at the near plane. The
    // call fails when the matrices cannot be inverted, which counts as no hit.
    if (gluUnProject(px, winY, 0.0, modelView, projection, viewport, &n[0], &n[1], &n[2]) != GL_TRUE ||
        gluUnProject(px, winY, 1.0, modelView, projection, viewport, &f[0], &f[1], &f[2]) != GL_TRUE)
        return -1;
    const Vec3f o{float(n[0]), float(n[1]), float(n[2])};
    Vec3f d{float(f[0] - n[0]), float(f[1] - n[1]), float(f[2] - n[2])};
    const float len = std::sqrt(dotf(d, d));
    if (len < 1e-6f)
        return -1;
    d = {d.x / len, d.y / len, d.z / len};

    Candidate candidates[maxCandidates];
    int count = 0;
    for (int i = 0; i < modelCount && i < maxModelCount && count < maxCandidates; ++i) {
        const ModelSlot &slot = models[i];
        if (!slot.triangles || slot.triangleCount <= 0)
            continue;
        float distance = 0.0f;
        if (grownBoxDistance(slot, halfW, halfD, o, d, &distance))
            candidates[count++] = {i, distance};
    }
    // Several boxes can share distance 0 when the ray starts inside them; the stable sort then
    // keeps table order, so repeated picks agree.
    std::stable_sort(candidates, candidates + count,
                     [](const Candidate &a, const Candidate &b) { return a.distance < b.distance; });

    float best = 1e9f;
    int result = -1;
    for (int c = 0; c < count; ++c) {
        // Every later box starts behind the nearest surface found so far.
        if (best < candidates[c].distance)
            break;
        const float t = nearestTriangleHit(models[candidates[c].index], halfW, halfD, o, d, best);
        if (t >= 0.0f) {
            best = t;
            result = candidates[c].index;
        }
    }
    return result;
}

int pickAt(const ViewParams &view, const RenderState &state, int px, int py)
{
    if (modelCount <= 0 || view.viewW <= 0 || view.viewH <= 0)
        return -1;
    // Tested before the offsets are applied: otherwise a position at -1 would reach column 2
    // through the +3 offset and hit a model from outside the view.
    if (px < 0 || py < 0 || px >= view.viewW || py >= view.viewH)
        return -1;
    const float halfW = renderSize(state.sizeX) / 2.0f;
    const float halfD = renderSize(state.sizeY) / 2.0f;
    const ViewMatrices m =
        sceneViewMatrices(view, halfW, halfD, state.originX, state.originY, state.plateRotationDeg);
    // The exact pixel goes first, then 3 pixels to each side, which makes thin models easier to
    // hit. The first hit wins, even if a later offset would find a nearer model. Offsets that
    // leave the view simply give -1.
    const int offsets[5][2] = {{0, 0}, {-3, 0}, {3, 0}, {0, -3}, {0, 3}};
    for (const auto &off : offsets) {
        const int hit =
            castPickRay(m.viewport, m.modelView, m.projection, halfW, halfD, px + off[0], py + off[1]);
        if (hit >= 0)
            return hit;
    }
    return -1;
}
