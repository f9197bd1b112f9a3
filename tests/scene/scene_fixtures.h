#pragma once

#include "scene/model_table.h"

#include <QString>

#include <cstdlib>
#include <cstring>

namespace scenefix {

// An axis-aligned box mesh (12 outward facets) from (x0, y0, z0) to (x1, y1, z1), malloc'd.
inline Triangle *makeBoxTriangles(float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                           {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Counter-clockwise seen from outside.
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    auto *tris = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * 12));
    for (int i = 0; i < 12; ++i) {
        Triangle &t = tris[i];
        std::memset(&t, 0, sizeof t);
        std::memcpy(t.vertex0, c[f[i][0]], sizeof t.vertex0);
        std::memcpy(t.vertex1, c[f[i][1]], sizeof t.vertex1);
        std::memcpy(t.vertex2, c[f[i][2]], sizeof t.vertex2);
    }
    return tris;
}

// Appends a normalised box of the given size as model modelCount (no placement, no selection change).
inline ModelSlot &appendBox(float sx, float sy, float sz, const QString &name = QStringLiteral("box"))
{
    ModelSlot &slot = models[modelCount];
    slot = ModelSlot();
    slot.triangles = makeBoxTriangles(0, 0, 0, sx, sy, sz);
    slot.triangleCount = 12;
    slot.scale = 1.0f;
    slot.name = name;
    normalizeModelMesh(&slot);
    ++modelCount;
    return slot;
}

// Empties the table, the selection, the clipboard and the error text.
inline void resetScene()
{
    while (modelCount > 0)
        removeModelAt(modelCount - 1);
    clearSelection();
    std::free(modelClipboard.triangles);
    modelClipboard = ModelClipboard();
    lastImportErrorText.clear();
}

} // namespace scenefix
