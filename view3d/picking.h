#pragma once

// Which model lies under a pixel of the 3D view, by casting a ray through the same camera that
// draws the frame. Needs no OpenGL context: the matrices are built on the processor.

#include "scene/camera_math.h"
#include "view3d/render_state.h"

// Index of the model under device pixel (px, py) from the top-left corner, or -1. A miss is cast
// again 3 pixels to the left, right, above and below, in that order.
int pickAt(const ViewParams &view, const RenderState &state, int px, int py);

// One ray through pixel (px, py) (top-left origin) of the given viewport and matrices (column-major);
// the nearest model whose triangles the ray meets in front of its origin, or -1.
int castPickRay(const int viewport[4], const double modelView[16], const double projection[16], float halfW,
                float halfD, int px, int py);
