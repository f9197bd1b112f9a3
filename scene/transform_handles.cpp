/*
 * Picks transform handles under the cursor and turns handle drags into moves, turns and scalings
 * of the selected models. Hit tests build handle geometry around the selection's bounding box,
 * project it to viewport pixels and take the nearest handle within reach. A drag is one
 * beginTransformDrag, a run of updateTransformDrag calls and one endTransformDrag, all sharing one
 * TransformDragState. Updates write straight into the models table, and the end compares snapshots
 * to push a single undo step. Turns are composed as quaternions but stored as Euler degrees.
 */
#include "scene/transform_handles.h"

#include "scene/app_controller.h"
#include "scene/camera_math.h"
#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "scene/transform_snapshot.h"
#include "scene/undo_commands.h"

#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {
constexpr float degToRad = 0.017453292f;
constexpr float radToDeg = 57.295776f;
constexpr float pi = 3.14159265358979f;

// Half the forming area's width and depth. Model posX and posY count from this centre, so world X
// is halfW + posX.
void plateCentre(float *halfW, float *halfD)
{
    double w = 0.0, d = 0.0;
    activeFormingSize(&w, &d, nullptr);
    *halfW = static_cast<float>(w) * 0.5f;
    *halfD = static_cast<float>(d) * 0.5f;
}

// Hamilton product a * b. The order matters: the result applies b first, then a.
RotationQuat multiply(const RotationQuat &a, const RotationQuat &b)
{
    RotationQuat r;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    return r;
}
bool anySelected()
{
    return modelCount > 0 && selectionMask != 0;
}

// The returned function holds references to view and frame, so it must not outlive either of them.
HandleProjection projectionFor(const ViewParams &view, const SceneFrame &frame)
{
    return [&view, &frame](float x, float y, float z, float *px, float *py) {
        return projectToViewport(view, frame, x, y, z, px, py);
    };
}

// Clamps the viewport size to at least 1 x 1, so an empty window passes no zero or negative size
// to the projection.
ViewParams makeView(int viewW, int viewH, float rotX, float rotY, float distance, float panX, float panY)
{
    ViewParams view;
    view.viewW = std::max(1, viewW);
    view.viewH = std::max(1, viewH);
    view.rotX = rotX;
    view.rotY = rotY;
    view.distance = distance;
    view.panX = panX;
    view.panY = panY;
    return view;
}

// The handle under the cursor; -1 without a selection box.
int hitTest(int mode, int x, int y, const ViewParams &view, const SceneFrame &frame)
{
    WorldBox box;
    if (!selectionWorldBounds(&box))
        return -1;
    return hitTestHandles(mode, box, static_cast<float>(x), static_cast<float>(y),
                          projectionFor(view, frame));
}
} // namespace

// Centre of the selection's world box, or the middle of the plate at height 0 when there is no
// box. The outputs are therefore set on both paths.
void selectionPivot(float *x, float *y, float *z)
{
    WorldBox box;
    if (selectionWorldBounds(&box)) {
        *x = box.centerX();
        *y = box.centerY();
        *z = box.centerZ();
        return;
    }
    float halfW, halfD;
    plateCentre(&halfW, &halfD);
    *x = halfW;
    *y = halfD;
    *z = 0.0f;
}

ModelSlot *primarySlot()
{
    if (primaryIndex < 0 || primaryIndex >= modelCount)
        return nullptr;
    return &models[primaryIndex];
}

// Projects the point onto the segment and clamps to its ends. For a segment (0,0)-(10,0), point
// (5,3) gives t = 0.5 and distance 3, while (14,3) gives t = 1.4, clamped to 1, and distance 5.
float pointSegmentDistance(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    float t = 0.5f;
    // A segment seen end-on can shrink to almost a point. Keeping t at 0.5 then avoids dividing by
    // a length near zero.
    if (len2 > 1e-6f)
        t = ((px - ax) * dx + (py - ay) * dy) / len2;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = px - (ax + t * dx);
    const float ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Handles pair up per axis: 0/1 are +X/-X, 2/3 are +Y/-Y and 4/5 are +Z/-Z. Handle 3 gives axis 1
// and the negative side, so its stub runs from the centre of the minY face to minY -
// moveStubLengthMm.
void moveStubEnds(const WorldBox &box, int handle, float a[3], float b[3])
{
    a[0] = box.centerX();
    a[1] = box.centerY();
    a[2] = box.centerZ();
    const int axis = std::clamp(handle, 0, 5) / 2;
    const bool positive = handle % 2 == 0;
    const float faceMin[3] = {box.minX, box.minY, box.minZ};
    const float faceMax[3] = {box.maxX, box.maxY, box.maxZ};
    a[axis] = positive ? faceMax[axis] : faceMin[axis];
    b[0] = a[0];
    b[1] = a[1];
    b[2] = a[2];
    b[axis] += positive ? moveStubLengthMm : -moveStubLengthMm;
}

// More than half the longest side, so a ring crosses the box's axes outside its faces. The
// constant part keeps rings around tiny models from collapsing: an extent of 100 gives 68.5, an
// extent of 0 still gives 6.5.
float rotateRingRadius(const WorldBox &box)
{
    const float extent = std::max({box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ});
    return 0.62f * extent + 6.5f;
}

void rotateRingPoint(float cx, float cy, float cz, float radius, int ring, int k, float out[3])
{
    // (u, w) per ring: X ring (+Z, -Y), Y ring (+Z, +X), Z ring (+X, +Y).
    static const float axesU[3][3] = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
    // Each U, W pair is ordered so that a growing k turns right-handed about the ring's positive
    // axis, the same sense as positive degrees in rotateModelAboutAxis.
    static const float axesW[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}};
    const int r = std::clamp(ring, 0, 2);
    // The modulo makes k = rotateRingSegments land exactly on the k = 0 point, so a closed ring
    // has no rounding gap.
    const float theta = static_cast<float>(k % rotateRingSegments) * (2.0f * pi / rotateRingSegments);
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    out[0] = cx + radius * (c * axesU[r][0] + s * axesW[r][0]);
    out[1] = cy + radius * (c * axesU[r][1] + s * axesW[r][1]);
    out[2] = cz + radius * (c * axesU[r][2] + s * axesW[r][2]);
}

// Distances are compared in viewport pixels. The best starts at the reach and must be beaten
// strictly, so a cursor exactly at the reach misses and a tie goes to the lower handle number.
int hitTestMoveHandles(const WorldBox &box, float cursorX, float cursorY, const HandleProjection &project)
{
    int best = -1;
    float bestDistance = moveStubReachPx;
    for (int handle = 0; handle < 6; ++handle) {
        float a[3], b[3];
        moveStubEnds(box, handle, a, b);
        float ax, ay, bx, by;
        // Both ends must project; a stub with one end that does not is left out of the test.
        if (!project(a[0], a[1], a[2], &ax, &ay) || !project(b[0], b[1], b[2], &bx, &by))
            continue;
        const float d = pointSegmentDistance(cursorX, cursorY, ax, ay, bx, by);
        if (d < bestDistance) {
            bestDistance = d;
            best = handle;
        }
    }
    return best;
}

int hitTestRotateHandles(const WorldBox &box, float cursorX, float cursorY, const HandleProjection &project)
{
    const float radius = rotateRingRadius(box);
    const float cx = box.centerX();
    const float cy = box.centerY();
    const float cz = box.centerZ();
    int best = -1;
    float bestDistance = rotateRingReachPx;
    for (int ring = 0; ring < 3; ++ring) {
        bool havePrevious = false;
        float prevX = 0.0f, prevY = 0.0f;
        float ringDistance = rotateRingReachPx;
        // Runs one step past the last point so that the closing segment back to the start can be
        // hit as well.
        for (int k = 0; k <= rotateRingSegments; ++k) {
            float p[3];
            rotateRingPoint(cx, cy, cz, radius, ring, k, p);
            float sx, sy;
            // A point behind the eye is left out; its neighbours are joined directly.
            if (!project(p[0], p[1], p[2], &sx, &sy))
                continue;
            if (havePrevious)
                ringDistance =
                    std::min(ringDistance, pointSegmentDistance(cursorX, cursorY, prevX, prevY, sx, sy));
            prevX = sx;
            prevY = sy;
            havePrevious = true;
        }
        if (ringDistance < bestDistance) {
            bestDistance = ringDistance;
            best = ring;
        }
    }
    return best;
}

// The scale handle is a round zone about the projected box centre. It has the single handle number
// 0, and its edge counts as a hit.
int hitTestScaleHandle(const WorldBox &box, float cursorX, float cursorY, const HandleProjection &project)
{
    float sx, sy;
    if (!project(box.centerX(), box.centerY(), box.centerZ(), &sx, &sy))
        return -1;
    const float dx = cursorX - sx;
    const float dy = cursorY - sy;
    return std::sqrt(dx * dx + dy * dy) <= scaleZoneReachPx ? 0 : -1;
}

int hitTestHandles(int mode, const WorldBox &box, float cursorX, float cursorY,
                   const HandleProjection &project)
{
    switch (mode) {
    case 0:
        return hitTestMoveHandles(box, cursorX, cursorY, project);
    case 1:
        return hitTestRotateHandles(box, cursorX, cursorY, project);
    case 2:
        return hitTestScaleHandle(box, cursorX, cursorY, project);
    default:
        return -1;
    }
}

// Builds Z * Y * X, so the model turns about X first, then Y, then Z. eulerDegFromQuaternion
// undoes exactly this order, so the two must change together. Angles (0, 0, 90) give w = z =
// 0.7071 and x = y = 0.
RotationQuat quaternionFromEulerDeg(float rotX, float rotY, float rotZ)
{
    const float hx = rotX * degToRad * 0.5f;
    const float hy = rotY * degToRad * 0.5f;
    const float hz = rotZ * degToRad * 0.5f;
    const float cx = std::cos(hx), sx = std::sin(hx);
    const float cy = std::cos(hy), sy = std::sin(hy);
    const float cz = std::cos(hz), sz = std::sin(hz);
    RotationQuat q;
    q.w = cz * cy * cx + sz * sy * sx;
    q.x = cz * cy * sx - sz * sy * cx;
    q.y = cz * sy * cx + sz * cy * sx;
    q.z = sz * cy * cx - cz * sy * sx;
    return q;
}

void eulerDegFromQuaternion(const RotationQuat &q, float *rotX, float *rotY, float *rotZ)
{
    // Sine of rotY. Rounding can push it slightly past 1, where asin would return NaN, hence the
    // clamp.
    const float s = std::clamp(2.0f * (q.w * q.y - q.z * q.x), -1.0f, 1.0f);
    const float ry = std::asin(s);
    float rx, rz;
    // Below about 89.4 degrees of tilt, X and Z can still be told apart; closer to the pole both
    // atan2 calls would work on values near zero.
    if (s * s < 0.9999f) {
        rz = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
        rx = std::atan2(2.0f * (q.y * q.z + q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    } else {
        // At rotY = +-90 a Z turn equals an X turn of -+ the same angle, so with rotZ = 0 the
        // combined turn is read from the first row/column pair; for negative sine both
        // arguments change sign, which keeps atan2 in the right half-plane.
        rz = 0.0f;
        // With rotX = 30, rotY = 90 and rotZ = 20, a is sin 10 and b is cos 10, so the result is
        // rotX = 10 and rotZ = 0: other angles, same orientation.
        const float a = 2.0f * (q.x * q.y - q.w * q.z);
        const float b = 2.0f * (q.x * q.z + q.w * q.y);
        rx = s > 0.0f ? std::atan2(a, b) : std::atan2(-a, -b);
    }
    *rotX = rx * radToDeg;
    *rotY = ry * radToDeg;
    *rotZ = rz * radToDeg;
}

void rotateModelAboutAxis(ModelSlot *slot, float pivotX, float pivotY, float pivotZ, int axis, float degrees)
{
    float halfW, halfD;
    plateCentre(&halfW, &halfD);
    rotateModelAboutAxis(slot, pivotX, pivotY, pivotZ, axis, degrees, halfW, halfD);
}

// Turns both the position about the pivot and the orientation by the same angle. With half sizes
// 100, pivot (100, 100), axis 2 and 90 degrees, a model at posX 10, posY 0 ends at posX 0, posY
// 10.
void rotateModelAboutAxis(ModelSlot *slot, float pivotX, float pivotY, float pivotZ, int axis, float degrees,
                          float halfWidth, float halfDepth)
{
    if (!slot)
        return;
    const float angle = degrees * degToRad;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // X and Y go from plate-centred to world coordinates before the pivot is subtracted; posZ is
    // used as it is. The write-back below reverses these same steps.
    float x = halfWidth + slot->posX - pivotX;
    float y = halfDepth + slot->posY - pivotY;
    float z = slot->posZ - pivotZ;
    float rx = x, ry = y, rz = z;
    RotationQuat turn;
    const float hc = std::cos(angle * 0.5f);
    const float hs = std::sin(angle * 0.5f);
    turn.w = hc;
    if (axis == 0) {
        ry = c * y - s * z;
        rz = s * y + c * z;
        turn.x = hs;
    } else if (axis == 1) {
        rx = c * x + s * z;
        rz = c * z - s * x;
        turn.y = hs;
    } else {
        rx = c * x - s * y;
        ry = s * x + c * y;
        turn.z = hs;
    }
    slot->posX = rx + pivotX - halfWidth;
    slot->posY = ry + pivotY - halfDepth;
    slot->posZ = rz + pivotZ;

    // The world turn comes after the model's own rotation.
    RotationQuat q = multiply(turn, quaternionFromEulerDeg(slot->rotX, slot->rotY, slot->rotZ));
    // The Euler formulas assume a unit quaternion, so rounding error is divided out first. The
    // floor on len2 keeps the division finite.
    float len2 = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    if (len2 < 1e-10f)
        len2 = 1.0f;
    const float inv = 1.0f / std::sqrt(len2);
    q.w *= inv;
    q.x *= inv;
    q.y *= inv;
    q.z *= inv;
    eulerDegFromQuaternion(q, &slot->rotX, &slot->rotY, &slot->rotZ);
}

// Total height change since the press, not a step. Pixel y grows downwards, hence the minus: 20
// pixels up gives 3 mm, or 1 mm with shift.
float moveZDragTotal(int dyPixels, bool shift)
{
    const float mmPerPixel = shift ? 0.05f : 0.15f;
    return -static_cast<float>(dyPixels) * mmPerPixel;
}

// Works from the scale at the press: 100 pixels up gives 1.5 times startScale. 200 pixels down
// would reach zero, so the result stops at 0.001.
float scaleDragValue(float startScale, int dyPixels, bool shift)
{
    const float k = shift ? 0.0015f : 0.005f;
    return std::max(0.001f, (1.0f - k * static_cast<float>(dyPixels)) * startScale);
}

// Takes the short way round where the angle jumps between pi and -pi. From 3.1 to -3.1 the raw
// difference is -6.2; adding 2 pi leaves 0.083 rad, about 4.8 degrees. One correction is enough
// for angles within +-pi.
float ringDragDegrees(float angle, float lastAngle, bool shift)
{
    float delta = angle - lastAngle;
    if (delta > pi)
        delta -= 2.0f * pi;
    else if (delta < -pi)
        delta += 2.0f * pi;
    float degrees = delta * radToDeg;
    if (shift)
        degrees *= 0.25f;
    return degrees;
}

int AppController::hoverGizmoHandle(int mode, int x, int y, int viewW, int viewH, float rotX, float rotY,
                                    float distance, float panX, float panY)
{
    if (mode < 0 || !anySelected())
        return -1;
    const ViewParams view = makeView(viewW, viewH, rotX, rotY, distance, panX, panY);
    return hitTest(mode, x, y, view, activeSceneFrame());
}

// Each test that can refuse the drag comes before the shared state is touched, so a false return
// leaves that state and handleOut as they were.
bool AppController::beginTransformDrag(int mode, int x, int y, int viewW, int viewH, float rotX, float rotY,
                                       float distance, float panX, float panY, int *handleOut)
{
    if (mode < 0 || !anySelected())
        return false;
    const ViewParams view = makeView(viewW, viewH, rotX, rotY, distance, panX, panY);
    const SceneFrame frame = activeSceneFrame();
    float pivotX, pivotY, pivotZ;
    selectionPivot(&pivotX, &pivotY, &pivotZ);
    float px, py;
    if (!projectToViewport(view, frame, pivotX, pivotY, pivotZ, &px, &py))
        return false;
    const int handle = hitTest(mode, x, y, view, frame);
    if (handle < 0)
        return false;
    float angle = 0.0f;
    if (mode == EditModeRotate &&
        !rotationPlaneAngle(view, frame, x, y, handle, pivotX, pivotY, pivotZ, &angle))
        return false;
    if (!primarySlot())
        return false;

    TransformDragState &drag = transformDragState();
    drag = TransformDragState();
    drag.active = true;
    drag.mode = mode;
    drag.handle = handle;
    drag.lastX = x;
    drag.lastY = y;
    // The pivot is frozen for the whole drag. The selection's box changes as the models turn, so a
    // pivot taken afresh on each update would wander.
    if (mode == EditModeRotate) {
        drag.pivotX = pivotX;
        drag.pivotY = pivotY;
        drag.pivotZ = pivotZ;
        drag.lastAngle = angle;
    }
    for (int i = 0; i < ::modelCount; ++i) {
        if (isModelSelected(i))
            drag.startScale[i] = models[i].scale;
    }
    // Must be taken before the first update changes a model, since endTransformDrag compares
    // against it and undo returns to it.
    drag.before = captureTransformSnapshot();
    if (handleOut)
        *handleOut = handle;
    return true;
}

// In move and scale drags lastX and lastY stay at the press point and amounts are totals from
// there; a rotate drag advances by the step since the previous angle.
void AppController::updateTransformDrag(int mode, int handle, int x, int y, int viewW, int viewH, float rotX,
                                        float rotY, float distance, float panX, float panY, bool shift)
{
    TransformDragState &drag = transformDragState();
    if (!drag.active || !anySelected())
        return;
    const ViewParams view = makeView(viewW, viewH, rotX, rotY, distance, panX, panY);
    bool changed = false;

    if (mode == EditModeMove) {
        const SceneFrame frame = activeSceneFrame();
        float pressX, pressY, nowX, nowY;
        // If either point misses the plate, the totals stay as they were, so the next update that
        // succeeds makes up the whole distance.
        if (!unprojectToPlate(view, frame, drag.lastX, drag.lastY, &pressX, &pressY) ||
            !unprojectToPlate(view, frame, x, y, &nowX, &nowY))
            return;
        float delta = 0.0f;
        int axis = 2;
        if (handle == 0 || handle == 1) {
            const float total = nowX - pressX;
            // Applies just the part of the total not yet applied: totals of 3 and then 5 add 3 and
            // then 2. Shift pressed during a Z drag recomputes the whole total at the finer rate.
            delta = total - drag.accumX;
            drag.accumX = total;
            axis = 0;
        } else if (handle == 2 || handle == 3) {
            const float total = nowY - pressY;
            delta = total - drag.accumY;
            drag.accumY = total;
            axis = 1;
        } else if (handle == 4 || handle == 5) {
            const float total = moveZDragTotal(y - drag.lastY, shift);
            delta = total - drag.accumZ;
            drag.accumZ = total;
        } else {
            return;
        }
        if (delta != 0.0f) {
            for (int i = 0; i < ::modelCount; ++i) {
                if (!isModelSelected(i))
                    continue;
                float *field = axis == 0 ? &models[i].posX : axis == 1 ? &models[i].posY : &models[i].posZ;
                *field += delta;
            }
            changed = true;
        }
    } else if (mode == EditModeRotate) {
        float angle = 0.0f;
        if (rotationPlaneAngle(view, activeSceneFrame(), x, y, handle, drag.pivotX, drag.pivotY, drag.pivotZ,
                               &angle)) {
            const float degrees = ringDragDegrees(angle, drag.lastAngle, shift);
            if (degrees != 0.0f) {
                float halfW, halfD;
                plateCentre(&halfW, &halfD);
                const int axis = std::clamp(handle, 0, 2);
                for (int i = 0; i < ::modelCount; ++i) {
                    if (!isModelSelected(i))
                        continue;
                    rotateModelAboutAxis(&models[i], drag.pivotX, drag.pivotY, drag.pivotZ, axis, degrees,
                                         halfW, halfD);
                    changed = true;
                }
            }
            // Stored only when an angle was found, so after a failed update the next step is
            // measured from the last usable angle.
            drag.lastAngle = angle;
        }
        drag.lastX = x;
        drag.lastY = y;
    } else {
        const int dy = y - drag.lastY;
        for (int i = 0; i < ::modelCount; ++i) {
            if (!isModelSelected(i))
                continue;
            // Computed from the start scale instead of the current one, so repeated updates do not
            // compound and each model keeps its own proportion.
            const float next = scaleDragValue(drag.startScale[i], dy, shift);
            if (next != models[i].scale)
                changed = true;
            models[i].scale = next;
        }
    }

    if (!changed)
        return;
    drag.changed = true;
    // Runs before modelChanged, so receivers see the models after the floor correction.
    liftSelectedAboveFloor();
    emit modelChanged();
    emit sliceDirtyRequested();
}

// Ends the drag whether or not it changed anything; the state is cleared last because the undo
// step still reads its mode and snapshot.
void AppController::endTransformDrag()
{
    TransformDragState &drag = transformDragState();
    if (drag.active && drag.changed && stack) {
        const TransformSnapshot after = captureTransformSnapshot();
        // A drag that returns to its starting values set the changed flag but adds no undo step.
        if (!snapshotsEqual(drag.before, after)) {
            const QString text = drag.mode == EditModeMove     ? tr("移动")
                                 : drag.mode == EditModeRotate ? tr("旋转")
                                                               : tr("缩放");
            // QUndoStack takes ownership of the command and calls its redo at once, at a point
            // where the models already hold the after state.
            stack->push(new TransformUndoCommand(this, text, drag.before, after,
                                                 changedModelMask(drag.before, after), undoClockMs()));
        }
    }
    drag = TransformDragState();
    emit sliceDirtyRequested();
}
