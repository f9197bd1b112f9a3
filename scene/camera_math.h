#pragma once

// The orbit camera of the 3D view and the conversions between device pixels and scene points.
// Drawing, picking, the transform handles and the camera fit all go through these functions, so
// what the user sees and what the pointer touches can never disagree.
//
// Frames: model data live in the plate frame ([0, W] x [0, D], Z up). The camera works in the view
// frame, the plate frame shifted by the machine-origin offset: view = plate - (offX, offY, 0).
// Pixels count from the top-left corner of the viewport, X to the right, Y downwards.

#include <cmath>

// Camera parameters, built by the view for each frame and each pointer event.
struct ViewParams
{
    int viewW = 1; // device pixels, at least 1
    int viewH = 1;
    float rotX = 20.0f;      // elevation above the plate, degrees
    float rotY = 230.0f;     // azimuth about the vertical axis, degrees
    float distance = 250.0f; // orbit centre to eye, mm
    float panX = 0.0f;       // sideways shift of the camera, mm
    float panY = 0.0f;       // upward shift of the camera, mm
};

struct Vec3d
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline Vec3d operator+(const Vec3d &a, const Vec3d &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3d operator-(const Vec3d &a, const Vec3d &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d operator*(double s, const Vec3d &a)
{
    return {s * a.x, s * a.y, s * a.z};
}
inline double dot(const Vec3d &a, const Vec3d &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3d cross(const Vec3d &a, const Vec3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Vec3d &a)
{
    return std::sqrt(dot(a, a));
}

// Eye point and unit right, up and forward vectors, in the view frame.
struct CameraBasis
{
    Vec3d eye;
    Vec3d right;
    Vec3d up;
    Vec3d forward;
};

// The build volume and the machine-origin offset the camera works with.
struct SceneFrame
{
    double sizeX = 100.0; // W
    double sizeY = 100.0; // D
    double sizeZ = 100.0; // H
    double offX = 0.0;
    double offY = 0.0;
};

// Offset of the machine origin on a W x D plate for a platform-origin code (unknown codes: (0, 0)).
void platformOriginOffset(int originCode, double sizeX, double sizeY, double *offX, double *offY);

// The active device's forming size and origin offset, read from the settings at every call.
SceneFrame activeSceneFrame();

namespace camera {
constexpr double fieldOfViewYDeg = 42.0;
// tan of half the vertical field of view, the k of every projection below.
const double halfFovTan = std::tan(21.0 * 3.14159265358979323846 / 180.0);

// Fit search.
constexpr float fitMarginFraction = 0.035f; // of the shorter viewport side
constexpr float fitMinMarginPx = 10.0f;
constexpr float fitStartDistance = 120.0f;
constexpr float fitGrowFactor = 1.5f;
constexpr float fitSearchLimit = 16000.0f;
constexpr float fitNoFitMinDistance = 400.0f;
constexpr float fitNoFitMaxDistance = 2000.0f;
constexpr int fitBisectionSteps = 34;
constexpr float fitBisectionLow = 20.0f;
constexpr float fitSlackFactor = 1.07f;
constexpr float fitMinDistance = 20.0f;
constexpr float fitMaxDistance = 2000.0f;

// Pan centring.
constexpr int panCentreIterations = 36;
constexpr float panCentreToleranceSq = 0.36f; // (0.6 px)^2
} // namespace camera

// Each function below exists twice: with an explicit SceneFrame (pure, for tests and for callers
// that already hold the frame) and without, reading the active device at every call.

CameraBasis cameraBasis(const ViewParams &view, const SceneFrame &frame);
CameraBasis cameraBasis(const ViewParams &view);

// Pixel of a plate-frame point; false when the point is not in front of the eye.
bool projectToViewport(const ViewParams &view, const SceneFrame &frame, float x, float y, float z,
                       float *outX, float *outY);
bool projectToViewport(const ViewParams &view, float x, float y, float z, float *outX, float *outY);

// View-frame point where the ray through the centre of pixel (px, py) meets the plate plane Z = 0.
// False when the ray runs parallel to the plate or meets it behind the eye.
bool unprojectToPlate(const ViewParams &view, const SceneFrame &frame, int px, int py, float *outX,
                      float *outY);
bool unprojectToPlate(const ViewParams &view, int px, int py, float *outX, float *outY);

// Angle (radians) of the cursor around a plate-frame pivot, in the plane through the pivot
// perpendicular to world axis `axis` (0 X, 1 Y, other Z). False when the ray runs parallel to that
// plane or meets it behind the eye.
bool rotationPlaneAngle(const ViewParams &view, const SceneFrame &frame, int px, int py, int axis,
                        float pivotX, float pivotY, float pivotZ, float *outAngle);
bool rotationPlaneAngle(const ViewParams &view, int px, int py, int axis, float pivotX, float pivotY,
                        float pivotZ, float *outAngle);

// Moves the pan so that the centre of the build volume lands in the middle of the viewport.
void centreVolumePan(int viewW, int viewH, float rotX, float rotY, float distance, const SceneFrame &frame,
                     float *panX, float *panY);
void centreVolumePan(int viewW, int viewH, float rotX, float rotY, float distance, float *panX, float *panY);

struct FitContext
{
    int viewW = 1;
    int viewH = 1;
    float rotX = 0.0f;
    float rotY = 0.0f;
    float margin = camera::fitMinMarginPx; // pixels every volume corner must stay inside the edges
    SceneFrame frame;
};

// Whether all eight corners of the build volume lie at least the margin inside the viewport at
// this distance once the pan is centred; the centred pan is returned as well.
bool volumeFitsView(const FitContext &context, float distance, float *panX, float *panY);

// Chooses distance and pan so that the whole build volume is visible with a margin. `distance`
// is read as the starting point and written back. The scene controller's fit calls this.
void computeFitView(int viewW, int viewH, float rotX, float rotY, const SceneFrame &frame, float *distance,
                    float *panX, float *panY);
void computeFitView(int viewW, int viewH, float rotX, float rotY, float *distance, float *panX, float *panY);
