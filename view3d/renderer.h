#pragma once

// Fixed-function drawing of the build scene (desktop OpenGL 1.x/2.1 compatibility profile).
// Everything runs on the GUI thread with the view's context current.

#include "scene/camera_math.h"
#include "scene/world_bounds.h"
#include "view3d/render_state.h"

#include <QVector>

// OpenGL errors are queried and logged only while this is false; every frame sets it at its end.
extern bool rendererFirstFrameDone;

// Draws one frame into the current context: background, camera, plate grid and volume box, the
// lit models, the selection box with the handles of the edit mode, and the axes at the origin.
// Compiles a display list for each slot that has none and deletes the lists of removed slots.
void legacyRenderScene(const ViewParams &view, const RenderState &state);

// Deletes every display list the renderer made (when the context that holds them is current) and
// resets the list id of every slot, so that the next frame compiles them afresh.
void releaseRendererDisplayLists();

void drawMoveHandleArrow(const float origin[3], const float direction[3], const float colour[3],
                         int handleIndex, int activeHandle);
void drawRotateHandleRing(const float centre[3], const float axis[3], float radius, const float colour[3],
                          bool highlighted);

// Positions of the 20 mm plate grid lines along one side of length size, centred on the plate.
QVector<float> plateGridLinePositions(float size);

// Box of every placed vertex of a slot; false for a slot without triangles.
bool placedModelBox(int index, float halfW, float halfD, WorldBox *box);

// Whether a placed model reaches more than 0.01 mm outside the build volume [0,W]x[0,D]x[0,H].
bool boxOutsideVolume(const WorldBox &box, float sizeX, float sizeY, float sizeZ);

// Whether a frame with the build volume sizeX x sizeY x sizeZ (as RenderState holds it) colours
// model index as out of bounds; false for a model without triangles. The save refuses a job with
// such a model, so what the user sees and what is refused agree.
bool modelDrawnOutsideVolume(int index, double sizeX, double sizeY, double sizeZ);
