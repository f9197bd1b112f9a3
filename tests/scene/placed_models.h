#pragma once

// Models put straight into the table for tests that need placed geometry but no file import.

#include "scene/model_table.h"
#include "scene/world_bounds.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

inline void clearTable()
{
    while (modelCount > 0)
        removeModelAt(modelCount - 1);
    clearSelection();
    clearWorldBoundsCache();
}

// Appends a model whose mesh is the given triangles (mesh coordinates, normalised by the caller's
// choice of values: XY centre near 50, lowest z near 0).
inline int addModel(const std::vector<Triangle> &tris)
{
    ModelSlot &slot = models[modelCount];
    slot.triangles = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * tris.size()));
    std::copy(tris.begin(), tris.end(), slot.triangles);
    slot.triangleCount = static_cast<int>(tris.size());
    slot.displayList = 0;
    slot.posX = slot.posY = slot.posZ = 0.0f;
    slot.rotX = slot.rotY = slot.rotZ = 0.0f;
    slot.scale = 1.0f;
    slot.localMinX = slot.localMinY = slot.localMinZ = 1e9f;
    slot.localMaxX = slot.localMaxY = slot.localMaxZ = -1e9f;
    for (const Triangle &t : tris) {
        for (const float *v : {t.vertex0, t.vertex1, t.vertex2}) {
            slot.localMinX = std::min(slot.localMinX, v[0]);
            slot.localMinY = std::min(slot.localMinY, v[1]);
            slot.localMinZ = std::min(slot.localMinZ, v[2]);
            slot.localMaxX = std::max(slot.localMaxX, v[0]);
            slot.localMaxY = std::max(slot.localMaxY, v[1]);
            slot.localMaxZ = std::max(slot.localMaxZ, v[2]);
        }
    }
    slot.name = QStringLiteral("m%1").arg(modelCount);
    return modelCount++;
}

// Axis-aligned box of sx x sy x sz mm standing on the plate, centred at mesh (50, 50).
inline int addBoxModel(float sx, float sy, float sz)
{
    const float x0 = 50 - sx / 2, x1 = 50 + sx / 2, y0 = 50 - sy / 2, y1 = 50 + sy / 2, z0 = 0.0001f,
                z1 = sz + 0.0001f;
    const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                           {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<Triangle> tris;
    for (const auto &f : faces) {
        Triangle t{};
        std::copy(c[f[0]], c[f[0]] + 3, t.vertex0);
        std::copy(c[f[1]], c[f[1]] + 3, t.vertex1);
        std::copy(c[f[2]], c[f[2]] + 3, t.vertex2);
        tris.push_back(t);
    }
    return addModel(tris);
}

// A lopsided mesh with no symmetry, so any wrong orientation moves some vertex.
inline int addIrregularModel()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> xy(30.0f, 70.0f), z(0.0001f, 40.0f);
    std::vector<Triangle> tris;
    for (int i = 0; i < 8; ++i) {
        Triangle t{};
        for (float *v : {t.vertex0, t.vertex1, t.vertex2}) {
            v[0] = xy(rng);
            v[1] = xy(rng);
            v[2] = z(rng);
        }
        tris.push_back(t);
    }
    return addModel(tris);
}

} // namespace
