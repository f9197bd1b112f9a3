#pragma once

#include "scene/world_bounds.h"

#include <functional>

struct ModelSlot;

// Handle indices by edit mode (-1 everywhere means "no handle"):
//   move   0/1 = stubs +X/-X, 2/3 = +Y/-Y, 4/5 = +Z/-Z
//   rotate 0/1/2 = rings about the world X/Y/Z axis
//   scale  0 = the zone around the pivot

// Plate-frame point to pixel; false when the point does not project (behind the eye).
using HandleProjection = std::function<bool(float x, float y, float z, float *px, float *py)>;

constexpr float moveStubLengthMm = 6.0f;
constexpr float moveStubReachPx = 16.0f;
constexpr float rotateRingReachPx = 20.0f;
constexpr float scaleZoneReachPx = 22.0f;
constexpr int rotateRingSegments = 48;

// Centre of the selection box, or (W/2, D/2, 0) of the active forming size without one.
void selectionPivot(float *x, float *y, float *z);

// The primary model's slot, or null.
ModelSlot *primarySlot();

// Pixel distance from p to the segment a-b; a degenerate segment counts from its midpoint.
float pointSegmentDistance(float px, float py, float ax, float ay, float bx, float by);

// Plate-frame ends of the move stub with the given index (0 .. 5) on the box.
void moveStubEnds(const WorldBox &box, int handle, float a[3], float b[3]);

// Ring radius around a selection box: grows with the box so the rings stay clear of it.
float rotateRingRadius(const WorldBox &box);

// Point k (0 .. 48, the last closing the loop) of ring `ring` (0 X, 1 Y, 2 Z).
void rotateRingPoint(float cx, float cy, float cz, float radius, int ring, int k, float out[3]);

// Handle of `mode` under the cursor for a selection with this box, -1 for none. Ties go to the
// lower index, so overlapping handles resolve the same way on hover and on press.
int hitTestMoveHandles(const WorldBox &box, float cursorX, float cursorY, const HandleProjection &project);
int hitTestRotateHandles(const WorldBox &box, float cursorX, float cursorY, const HandleProjection &project);
int hitTestScaleHandle(const WorldBox &box, float cursorX, float cursorY, const HandleProjection &project);
int hitTestHandles(int mode, const WorldBox &box, float cursorX, float cursorY,
                   const HandleProjection &project);

// Rotation as a unit quaternion (w, x, y, z).
struct RotationQuat
{
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

// Quaternion of Rz(rotZ) * Ry(rotY) * Rx(rotX), angles in degrees.
RotationQuat quaternionFromEulerDeg(float rotX, float rotY, float rotZ);

// Angles (degrees) for Rz * Ry * Rx. Near rotY = +-90 the X and Z turns act about the same
// line, so rotZ is set to 0 and the whole remaining turn goes into rotX.
void eulerDegFromQuaternion(const RotationQuat &q, float *rotX, float *rotY, float *rotZ);

// Turns the model about the world axis (0 X, 1 Y, 2 Z) through the pivot (plate frame), right-hand
// rule: both its position and its orientation turn. The plate centre is read from the active device.
void rotateModelAboutAxis(ModelSlot *slot, float pivotX, float pivotY, float pivotZ, int axis, float degrees);
void rotateModelAboutAxis(ModelSlot *slot, float pivotX, float pivotY, float pivotZ, int axis, float degrees,
                          float halfWidth, float halfDepth);

// Drag factors. dyPixels is the pointer's Y now minus at the press (down is positive).
// Z stub: total lift in mm; moving up raises.
float moveZDragTotal(int dyPixels, bool shift);
// Scale zone: new scale from the scale at the press; moving up enlarges, never below 0.001.
float scaleDragValue(float startScale, int dyPixels, bool shift);
// Ring: degrees to turn for a change of the ring angle (radians); the step is taken the short
// way round so crossing the +-pi seam never spins the model.
float ringDragDegrees(float angle, float lastAngle, bool shift);
