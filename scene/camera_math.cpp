/*
 * Builds the orbit camera from the view parameters, projects points to pixels with it, and runs
 * the same model backwards to cast pixel rays onto the plate or a ring's plane. The camera fit
 * sits on top: it searches for a distance, centring the pan and projecting the volume's corners at
 * each try. No state is kept between calls, and the projection and ray functions leave their
 * outputs untouched when they return false.
 */
#include "scene/camera_math.h"

#include "scene/device_settings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double degToRad = 3.14159265358979323846 / 180.0;

int atLeastOne(int v)
{
    return v < 1 ? 1 : v;
}

Vec3d viewFrame(const SceneFrame &frame, double x, double y, double z)
{
    return {x - frame.offX, y - frame.offY, z};
}

// Projection that also reports the depth along the forward axis, which the pan centring needs to
// convert pixels into millimetres.
bool projectWithDepth(const ViewParams &view, const CameraBasis &basis, const Vec3d &pointInView, float *outX,
                      float *outY, double *outDepth)
{
    const Vec3d v = pointInView - basis.eye;
    const double depth = dot(v, basis.forward);
    // Points level with or behind the eye have no image; dividing by their depth would blow up or
    // mirror them.
    if (depth <= 1e-6)
        return false;
    const double w = atLeastOne(view.viewW);
    const double h = atLeastOne(view.viewH);
    // k * depth is half the visible height at that depth. At depth 100 it is about 38.4, so a
    // point 38.4 mm above the view axis lands on y = 0, the top edge.
    const double k = camera::halfFovTan;
    *outX = float((dot(v, basis.right) / ((w / h) * k * depth) * 0.5 + 0.5) * w);
    *outY = float((0.5 - dot(v, basis.up) / (k * depth) * 0.5) * h);
    if (outDepth)
        *outDepth = depth;
    return true;
}

// Unit direction of the ray through the centre of pixel (px, py); false for a zero direction.
bool pixelRay(const ViewParams &view, const CameraBasis &basis, int px, int py, Vec3d *dir)
{
    const double w = atLeastOne(view.viewW);
    const double h = atLeastOne(view.viewH);
    const double k = camera::halfFovTan;
    // Inverse of the projection above, aimed at the pixel's centre: px = 0 in a view 800 wide
    // gives 1/800 - 1 = -0.99875 before the aspect and k scaling.
    const double a = ((px + 0.5) * 2.0 / w - 1.0) * (w / h) * k;
    const double b = (1.0 - (py + 0.5) * 2.0 / h) * k;
    const Vec3d d = basis.forward + a * basis.right + b * basis.up;
    const double len = length(d);
    if (len < 1e-9)
        return false;
    *dir = (1.0 / len) * d;
    return true;
}

} // namespace

// For a 200 x 100 plate, code 1 gives (0, 100), code 3 gives (200, 100) and code 4 the middle,
// (100, 50). Either output may be null.
void platformOriginOffset(int originCode, double sizeX, double sizeY, double *offX, double *offY)
{
    double x = 0.0;
    double y = 0.0;
    switch (originCode) {
    case 1:
        y = sizeY;
        break;
    case 2:
        x = sizeX;
        break;
    case 3:
        x = sizeX;
        y = sizeY;
        break;
    case 4:
        x = sizeX / 2.0;
        y = sizeY / 2.0;
        break;
    default:
        break;
    }
    if (offX)
        *offX = x;
    if (offY)
        *offY = y;
}

SceneFrame activeSceneFrame()
{
    SceneFrame frame;
    activeFormingSize(&frame.sizeX, &frame.sizeY, &frame.sizeZ);
    platformOriginOffset(activePlatformOrigin(), frame.sizeX, frame.sizeY, &frame.offX, &frame.offY);
    return frame;
}

CameraBasis cameraBasis(const ViewParams &view, const SceneFrame &frame)
{
    const double el = double(view.rotX) * degToRad;
    const double az = double(view.rotY) * degToRad;
    CameraBasis b;
    b.forward = {-std::cos(el) * std::cos(az), -std::cos(el) * std::sin(az), -std::sin(el)};
    // Depends on the azimuth alone, so it stays horizontal and defined even when looking straight
    // down, where a cross product of forward with the vertical would vanish.
    b.right = {-std::sin(az), std::cos(az), 0.0};
    const double rl = length(b.right);
    if (rl > 1e-9)
        b.right = (1.0 / rl) * b.right;
    b.up = cross(b.right, b.forward);
    const double ul = length(b.up);
    if (ul > 1e-9)
        b.up = (1.0 / ul) * b.up;
    else
        b.up = {0.0, 0.0, 1.0};
    // The orbit centre is the middle of the plate at Z = 0, not of the volume, so a volume with
    // height appears off-centre until the pan makes up for it.
    const Vec3d centre = {frame.sizeX / 2.0 - frame.offX, frame.sizeY / 2.0 - frame.offY, 0.0};
    const Vec3d toEye = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
    // The pan is subtracted from the eye, so a positive panX moves the image right and a positive
    // panY moves it up. centreVolumePan relies on these signs.
    b.eye = centre + double(view.distance) * toEye - (double(view.panX) * b.right + double(view.panY) * b.up);
    return b;
}

CameraBasis cameraBasis(const ViewParams &view)
{
    return cameraBasis(view, activeSceneFrame());
}

bool projectToViewport(const ViewParams &view, const SceneFrame &frame, float x, float y, float z,
                       float *outX, float *outY)
{
    float sx = 0.0f;
    float sy = 0.0f;
    if (!projectWithDepth(view, cameraBasis(view, frame), viewFrame(frame, x, y, z), &sx, &sy, nullptr))
        return false;
    if (outX)
        *outX = sx;
    if (outY)
        *outY = sy;
    return true;
}

bool projectToViewport(const ViewParams &view, float x, float y, float z, float *outX, float *outY)
{
    return projectToViewport(view, activeSceneFrame(), x, y, z, outX, outY);
}

bool unprojectToPlate(const ViewParams &view, const SceneFrame &frame, int px, int py, float *outX,
                      float *outY)
{
    const CameraBasis basis = cameraBasis(view, frame);
    Vec3d d;
    if (!pixelRay(view, basis, px, py, &d))
        return false;
    if (std::fabs(d.z) < 1e-9)
        return false; // parallel to the plate
    // Solves eye.z + t * d.z = 0. An eye 100 mm up with d.z = -0.5 gives t = 200, in mm because d
    // has unit length.
    const double t = -basis.eye.z / d.z;
    // A hit behind the eye is the mirror image of where the pointer aims; a drag near the horizon
    // would otherwise move the model the wrong way.
    if (!(t > 0.0))
        return false;
    if (outX)
        *outX = float(basis.eye.x + t * d.x);
    if (outY)
        *outY = float(basis.eye.y + t * d.y);
    return true;
}

bool unprojectToPlate(const ViewParams &view, int px, int py, float *outX, float *outY)
{
    return unprojectToPlate(view, activeSceneFrame(), px, py, outX, outY);
}

bool rotationPlaneAngle(const ViewParams &view, const SceneFrame &frame, int px, int py, int axis,
                        float pivotX, float pivotY, float pivotZ, float *outAngle)
{
    const Vec3d n = axis == 0   ? Vec3d{1.0, 0.0, 0.0}
                    : axis == 1 ? Vec3d{0.0, 1.0, 0.0}
                                : Vec3d{0.0, 0.0, 1.0};
    const CameraBasis basis = cameraBasis(view, frame);
    Vec3d d;
    if (!pixelRay(view, basis, px, py, &d))
        return false; // a direction of no length meets no plane
    const double dn = dot(d, n);
    if (std::fabs(dn) < 1e-9)
        return false;
    const Vec3d pivot = viewFrame(frame, pivotX, pivotY, pivotZ);
    const double t = dot(pivot - basis.eye, n) / dn;
    if (!(t > 0.0))
        return false; // the ring plane lies behind the eye along this ray
    const Vec3d rel = (basis.eye + t * d) - pivot;
    Vec3d u = std::fabs(n.x) > 0.9 ? Vec3d{0.0, 1.0, 0.0} : Vec3d{1.0, 0.0, 0.0};
    u = u - dot(u, n) * n;
    const double ul = length(u);
    if (ul < 1e-9)
        return false;
    u = (1.0 / ul) * u;
    // With w = n x u the angle grows by the right-hand rule about n: from +X towards +Y for the Z
    // ring, from +X towards -Z for the Y ring.
    const Vec3d w = cross(n, u);
    // The result jumps by a full turn in the direction opposite u, so a caller that sums steps has
    // to unwrap each difference.
    if (outAngle)
        *outAngle = float(std::atan2(dot(w, rel), dot(u, rel)));
    return true;
}

bool rotationPlaneAngle(const ViewParams &view, int px, int py, int axis, float pivotX, float pivotY,
                        float pivotZ, float *outAngle)
{
    return rotationPlaneAngle(view, activeSceneFrame(), px, py, axis, pivotX, pivotY, pivotZ, outAngle);
}

void centreVolumePan(int viewW, int viewH, float rotX, float rotY, float distance, const SceneFrame &frame,
                     float *panX, float *panY)
{
    if (!panX || !panY || viewW <= 3 || viewH <= 3)
        return;
    const float targetZ = frame.sizeZ < 1e-6 ? 0.5f : float(frame.sizeZ) / 2.0f;
    const Vec3d target = viewFrame(frame, float(frame.sizeX) / 2.0f, float(frame.sizeY) / 2.0f, targetZ);
    ViewParams view{viewW, viewH, rotX, rotY, distance, *panX, *panY};
    for (int i = 0; i < camera::panCentreIterations; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        double depth = 0.0;
        if (!projectWithDepth(view, cameraBasis(view, frame), target, &x, &y, &depth))
            break;
        const float dx = float(viewW) / 2.0f - x;
        const float dy = float(viewH) / 2.0f - y;
        if (dx * dx + dy * dy < camera::panCentreToleranceSq)
            break;
        // Panning moves the camera across its own axes, so the target's depth stays fixed and the
        // image moves by viewH / (2 k depth) pixels per millimetre. Stepping by the inverse reaches
        // the centre at once; a fixed step overshoots and oscillates once the volume is close.
        const float mmPerPx = float(2.0 * camera::halfFovTan * depth / double(viewH));
        // At depth 250 in a view 800 high, a pixel is about 0.24 mm, so an error of 100 pixels
        // moves the pan by 24 mm. The Y step is negated because pixels count downwards.
        view.panX += mmPerPx * dx;
        view.panY -= mmPerPx * dy;
    }
    *panX = view.panX;
    *panY = view.panY;
}

void centreVolumePan(int viewW, int viewH, float rotX, float rotY, float distance, float *panX, float *panY)
{
    centreVolumePan(viewW, viewH, rotX, rotY, distance, activeSceneFrame(), panX, panY);
}

bool volumeFitsView(const FitContext &context, float distance, float *panX, float *panY)
{
    float px = 0.0f;
    float py = 0.0f;
    // Starts from zero pan, so the answer does not depend on where the user had panned. The pan is
    // reported even when a corner then fails.
    centreVolumePan(context.viewW, context.viewH, context.rotX, context.rotY, distance, context.frame, &px,
                    &py);
    if (panX)
        *panX = px;
    if (panY)
        *panY = py;
    const ViewParams view{context.viewW, context.viewH, context.rotX, context.rotY, distance, px, py};
    const CameraBasis basis = cameraBasis(view, context.frame);
    const float w = float(context.frame.sizeX);
    const float d = float(context.frame.sizeY);
    const float h = float(context.frame.sizeZ);
    const float m = context.margin;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the counter pick the far side in X, Y and Z: corner 5 is (W, 0, H).
        const float cx = (corner & 1) ? w : 0.0f;
        const float cy = (corner & 2) ? d : 0.0f;
        const float cz = (corner & 4) ? h : 0.0f;
        float sx = 0.0f;
        float sy = 0.0f;
        if (!projectWithDepth(view, basis, viewFrame(context.frame, cx, cy, cz), &sx, &sy, nullptr))
            return false;
        // Written as a negated test so that a NaN pixel counts as not fitting.
        if (!(sx >= m && sx <= float(context.viewW) - m && sy >= m && sy <= float(context.viewH) - m))
            return false;
    }
    return true;
}

void computeFitView(int viewW, int viewH, float rotX, float rotY, const SceneFrame &frame, float *distance,
                    float *panX, float *panY)
{
    if (!distance || !panX || !panY || viewW < 4 || viewH < 4)
        return;
    FitContext context;
    context.viewW = viewW;
    context.viewH = viewH;
    context.rotX = rotX;
    context.rotY = rotY;
    context.frame = frame;
    context.frame.sizeX = frame.sizeX < 1e-6 ? 1.0 : frame.sizeX;
    context.frame.sizeY = frame.sizeY < 1e-6 ? 1.0 : frame.sizeY;
    context.frame.sizeZ = frame.sizeZ < 1e-6 ? 1.0 : frame.sizeZ;
    // An 800 x 600 view gets 0.035 * 600 = 21 pixels; with a short side of 200 the fraction gives
    // 7 and the minimum of 10 applies.
    context.margin =
        std::max(camera::fitMinMarginPx, camera::fitMarginFraction * float(std::min(viewW, viewH)));

    float d = *distance;
    if (!(d > camera::fitStartDistance)) // also catches NaN
        d = camera::fitStartDistance;

    bool fits = volumeFitsView(context, d, nullptr, nullptr);
    // From 120 it tries 180, 270, 405 and so on. The last try may lie beyond the limit, since the
    // limit is checked before growing.
    while (!fits && d < camera::fitSearchLimit) {
        d *= camera::fitGrowFactor;
        fits = volumeFitsView(context, d, nullptr, nullptr);
    }

    float chosen = 0.0f;
    if (!fits) {
        // Reached, for example, when a side is shorter than 20 pixels and the margins leave no
        // room. d is at least 16000 by now, so the clamp yields 2000.
        chosen = std::clamp(d, camera::fitNoFitMinDistance, camera::fitNoFitMaxDistance);
    } else {
        // hi stays a distance that passed the test, while lo starts at a lower bound that is not
        // tested itself. This runs even when the starting distance fits, so a camera that was far
        // away is brought closer. Halving relies on every distance beyond a fitting one fitting
        // too.
        float lo = camera::fitBisectionLow;
        float hi = d;
        for (int i = 0; i < camera::fitBisectionSteps; ++i) {
            const float mid = (lo + hi) / 2.0f;
            if (volumeFitsView(context, mid, nullptr, nullptr))
                hi = mid;
            else
                lo = mid;
        }
        // Uses hi, which passed the test, and not the last mid, which may have failed. The slack
        // turns 300 into 321.
        chosen = std::clamp(hi * camera::fitSlackFactor, camera::fitMinDistance, camera::fitMaxDistance);
    }
    float px = 0.0f;
    float py = 0.0f;
    // The search discarded the pans of its tries, so the pan for the chosen distance is worked out
    // here.
    centreVolumePan(viewW, viewH, rotX, rotY, chosen, context.frame, &px, &py);
    *distance = chosen;
    *panX = px;
    *panY = py;
}

void computeFitView(int viewW, int viewH, float rotX, float rotY, float *distance, float *panX, float *panY)
{
    if (!distance || !panX || !panY || viewW < 4 || viewH < 4)
        return;
    computeFitView(viewW, viewH, rotX, rotY, activeSceneFrame(), distance, panX, panY);
}
