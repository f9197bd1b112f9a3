/*
 * Builds the camera matrices in double precision, column by column. The translate and rotate
 * helpers multiply on the right of the matrix they are given, so the step added last acts first on
 * a point. The scene camera relies on this: a plate point is turned about the plate centre,
 * shifted by the machine origin, then taken into eye space by the look-at matrix.
 */
#include "scene/view_matrices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double pi = 3.14159265358979323846;

Vec3d normalised(const Vec3d &v)
{
    const double len = length(v);
    // A zero vector is returned unchanged, which avoids a division by zero.
    return len > 0.0 ? (1.0 / len) * v : v;
}
} // namespace

void identityMatrix(double out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void multiplyMatrix(const double a[16], const double b[16], double out[16])
{
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = s;
        }
    }
}

void translateMatrix(double m[16], double x, double y, double z)
{
    // Only the last column is written and the other three are only read, so the update works in
    // place.
    for (int row = 0; row < 4; ++row)
        m[12 + row] += m[row] * x + m[4 + row] * y + m[8 + row] * z;
}

void rotateMatrixZ(double m[16], double degrees)
{
    const double c = std::cos(degrees * pi / 180.0);
    const double s = std::sin(degrees * pi / 180.0);
    for (int row = 0; row < 4; ++row) {
        // Both old columns feed both results, so they are saved before either is overwritten. On
        // an identity matrix, 90 degrees turns column 0 into +Y and column 1 into -X.
        const double c0 = m[row];
        const double c1 = m[4 + row];
        m[row] = c0 * c + c1 * s;
        m[4 + row] = -c0 * s + c1 * c;
    }
}

void perspectiveMatrix(double fovYDeg, double aspect, double zNear, double zFar, double out[16])
{
    std::memset(out, 0, 16 * sizeof(double));
    const double half = fovYDeg / 2.0 * pi / 180.0;
    const double cotangent = std::cos(half) / std::sin(half);
    const double deltaZ = zFar - zNear;
    out[0] = cotangent / aspect;
    out[5] = cotangent;
    out[10] = -(zFar + zNear) / deltaZ;
    // Puts the negated eye-space z into w, so the later division shrinks distant points. With
    // out[10] and out[14], depth zNear maps to -1 and zFar to +1.
    out[11] = -1.0;
    out[14] = -2.0 * zNear * zFar / deltaZ;
}

void lookAtMatrix(const Vec3d &eye, const Vec3d &centre, const Vec3d &up, double out[16])
{
    const Vec3d forward = normalised(centre - eye);
    // An up vector parallel to the view direction gives a zero side vector and a collapsed matrix,
    // so callers must pass one that is not.
    const Vec3d side = normalised(cross(forward, up));
    const Vec3d trueUp = cross(side, forward);
    identityMatrix(out);
    out[0] = side.x;
    out[4] = side.y;
    out[8] = side.z;
    out[1] = trueUp.x;
    out[5] = trueUp.y;
    out[9] = trueUp.z;
    out[2] = -forward.x;
    out[6] = -forward.y;
    out[10] = -forward.z;
    translateMatrix(out, -eye.x, -eye.y, -eye.z);
}

ViewMatrices sceneViewMatrices(const ViewParams &view, double halfW, double halfD, double originX,
                               double originY, double plateRotationDeg)
{
    ViewMatrices m;
    // A view of zero size counts as one pixel, which keeps the aspect ratio finite.
    const int w = std::max(1, view.viewW);
    const int h = std::max(1, view.viewH);
    m.viewport[0] = 0;
    m.viewport[1] = 0;
    m.viewport[2] = w;
    m.viewport[3] = h;

    // The far plane grows with the camera distance: 100 gives 3700, raised to 5000, while 400
    // gives 7300.
    const double farPlane = std::max(5000.0, double(std::max(view.distance, 1.0f)) * 12.0 + 2500.0);
    perspectiveMatrix(camera::fieldOfViewYDeg, double(w) / double(h), 0.5, farPlane, m.projection);

    const double e = double(view.rotX) * pi / 180.0;
    const double a = double(view.rotY) * pi / 180.0;
    // The origin is subtracted here because the model-view matrix shifts the plate by the same
    // amount; without it the camera would miss the plate centre.
    const Vec3d base{halfW - originX, halfD - originY, 0.0};
    const Vec3d right = normalised(Vec3d{-std::sin(a), std::cos(a), 0.0});
    // This up vector is perpendicular to the eye direction at every elevation, so looking straight
    // down (e = 90 degrees) still gives a valid look-at.
    Vec3d up{-std::sin(e) * std::cos(a), -std::sin(e) * std::sin(a), std::cos(e)};
    const double upLen = length(up);
    up = upLen > 1e-9 ? (1.0 / upLen) * up : Vec3d{0.0, 0.0, 1.0};
    // The target moves against the pan, so a positive pan moves the picture right and up.
    const Vec3d centre = base - double(view.panY) * up - double(view.panX) * right;
    m.eye = centre +
            double(view.distance) * Vec3d{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
    lookAtMatrix(m.eye, centre, up, m.modelView);
    translateMatrix(m.modelView, -originX, -originY, 0.0);
    if (plateRotationDeg != 0.0) {
        translateMatrix(m.modelView, halfW, halfD, 0.0);
        rotateMatrixZ(m.modelView, plateRotationDeg);
        translateMatrix(m.modelView, -halfW, -halfD, 0.0);
    }
    return m;
}
