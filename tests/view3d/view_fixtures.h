#pragma once

#include "scene/model_table.h"
#include "tests/scene/scene_fixtures.h"

#include <cmath>

namespace viewfix {

// A normalised box model of the given size with outward unit facet normals, so that it lights.
inline ModelSlot &appendLitBox(float sx, float sy, float sz)
{
    ModelSlot &slot = scenefix::appendBox(sx, sy, sz);
    for (int i = 0; i < slot.triangleCount; ++i) {
        Triangle &t = slot.triangles[i];
        const float e1[3] = {t.vertex1[0] - t.vertex0[0], t.vertex1[1] - t.vertex0[1],
                             t.vertex1[2] - t.vertex0[2]};
        const float e2[3] = {t.vertex2[0] - t.vertex0[0], t.vertex2[1] - t.vertex0[1],
                             t.vertex2[2] - t.vertex0[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                      e1[0] * e2[1] - e1[1] * e2[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            t.normal[k] = len > 0.0f ? n[k] / len : 0.0f;
    }
    return slot;
}

} // namespace viewfix
