#pragma once

// Models put straight into the table for tests that need placed geometry but no file import.

#include "scene/model_table.h"
#include "scene_fixtures.h"
#include "scene/world_bounds.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Empties the table, selection and clipboard, and forgets remembered boxes.
inline void clearTable()
{
    scenefix::resetScene();
    clearWorldBoundsCache();
}

// Appends a model whose mesh is the given triangles (mesh coordinates, normalised by the caller's
// choice of values: XY centre near 50, lowest z near 0).
inline int addModel(const std::vector<Triangle> &tris)
{
    ModelSlot &slot = models[modelCount];
    slot = ModelSlot();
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

// Axis-aligned box of sx x sy x sz mm standing on the plate at the plate centre.
inline int addBoxModel(float sx, float sy, float sz)
{
    scenefix::appendBox(sx, sy, sz);
    return modelCount - 1;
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
