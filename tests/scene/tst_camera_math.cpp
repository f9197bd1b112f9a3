/*
 * Checks the view camera's math by comparing separate routes to the same answer: pixel to plate
 * and back, camera basis against projection, matrices against projection, and a fitted view
 * against the corners it must show. The helpers at the top reduce a projected volume to one pixel
 * distance that a test can bound. Points handed to the projection are measured from the plate
 * corner, while unprojecting and the camera basis work from the device origin, so tests add the
 * frame offset between the two. Only activeFrameFollowsDevice writes device settings, and it
 * clears them before and after.
 */
#include "scene/camera_math.h"
#include "scene/view_matrices.h"

#include "test_support.h"

#include <QSettings>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr double pi = 3.14159265358979323846;

// The origin code moves the coordinates, not the volume. The offset runs from the plate corner to
// the origin: activeFrameFollowsDevice expects the full sides for code 3 and half of each side for
// code 4.
SceneFrame frameOf(double w, double d, double h, int originCode)
{
    SceneFrame f;
    f.sizeX = w;
    f.sizeY = d;
    f.sizeZ = h;
    platformOriginOffset(originCode, w, d, &f.offX, &f.offY);
    return f;
}

// Smallest distance, in pixels, between a projected volume corner and the viewport edge; a large
// negative value when a corner does not project.
float tightestCornerInset(const ViewParams &view, const SceneFrame &f)
{
    float inset = std::numeric_limits<float>::max();
    for (int c = 0; c < 8; ++c) {
        float x = 0.0f;
        float y = 0.0f;
        // The three low bits of c pick 0 or the full size for x, y and z; c = 5, for example, is
        // the corner (sizeX, 0, sizeZ).
        if (!projectToViewport(view, f, (c & 1) ? float(f.sizeX) : 0.0f, (c & 2) ? float(f.sizeY) : 0.0f,
                               (c & 4) ? float(f.sizeZ) : 0.0f, &x, &y))
            return -1e9f;
        // Distances to the left, top, right and bottom edges; a corner outside the viewport makes
        // one of them negative, so the minimum also shows whether the volume is cut off.
        inset = std::min({inset, x, y, float(view.viewW) - x, float(view.viewH) - y});
    }
    return inset;
}

// Returns 1e9 when the centre does not project, so the callers' upper bound of 0.6 pixels fails.
float volumeCentreOffsetPx(const ViewParams &view, const SceneFrame &f)
{
    float x = 0.0f;
    float y = 0.0f;
    if (!projectToViewport(view, f, float(f.sizeX) / 2, float(f.sizeY) / 2, float(f.sizeZ) / 2, &x, &y))
        return 1e9f;
    return std::hypot(x - view.viewW / 2.0f, y - view.viewH / 2.0f);
}

// Window position of a plate point through a projection and model-view matrix pair, top-left origin.
bool projectThroughMatrices(const ViewMatrices &m, double x, double y, double z, double *sx, double *sy)
{
    const double p[4] = {x, y, z, 1.0};
    double eyeSpace[4];
    double clip[4];
    // Column-major layout: row r of column c sits at index 4 * c + r, so the translation is in
    // elements 12 to 14 and p[3] = 1 switches it on.
    for (int r = 0; r < 4; ++r)
        eyeSpace[r] = m.modelView[r] * p[0] + m.modelView[4 + r] * p[1] + m.modelView[8 + r] * p[2] +
                      m.modelView[12 + r] * p[3];
    for (int r = 0; r < 4; ++r)
        clip[r] = m.projection[r] * eyeSpace[0] + m.projection[4 + r] * eyeSpace[1] +
                  m.projection[8 + r] * eyeSpace[2] + m.projection[12 + r] * eyeSpace[3];
    // clip[3] is the perspective divisor; at or below zero the point is level with or behind the
    // eye and has no place in the window. The lines after this map -1..1 to pixels and flip y,
    // since window rows count downwards: a y of 1 gives row 0.
    if (clip[3] <= 1e-9)
        return false;
    *sx = (clip[0] / clip[3] * 0.5 + 0.5) * m.viewport[2];
    *sy = m.viewport[3] - (clip[1] / clip[3] * 0.5 + 0.5) * m.viewport[3];
    return true;
}

} // namespace

class TestCameraMath : public QObject
{
    Q_OBJECT

private slots:
    void unprojectRoundTrip_data();
    void unprojectRoundTrip();
    void horizonAndBehindEye_data();
    void horizonAndBehindEye();
    void pointsBehindTheEyeDoNotProject();
    void fieldOfViewIs42Degrees();
    void rotationAngleFollowsCursor_data();
    void rotationAngleFollowsCursor();
    void rotationPlaneBehindEyeFails();
    void fitIsTightWithMargin_data();
    void fitIsTightWithMargin();
    void fitKnownViewHasMargin28();
    void fitLimits();
    void fitStartDistanceNotANumber();
    void matricesAgreeWithProjection_data();
    void matricesAgreeWithProjection();
    void activeFrameFollowsDevice();
};

void TestCameraMath::unprojectRoundTrip_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<float>("rotX");
    QTest::addColumn<float>("rotY");
    QTest::addColumn<float>("distance");
    QTest::addColumn<float>("panX");
    QTest::addColumn<float>("panY");
    QTest::addColumn<int>("origin");

    QTest::newRow("default view") << 1000 << 800 << 20.0f << 230.0f << 250.0f << 0.0f << 0.0f << 0;
    QTest::newRow("steep, centre origin") << 640 << 480 << 70.0f << 35.0f << 400.0f << 12.0f << -7.0f << 4;
    QTest::newRow("straight down") << 800 << 800 << 89.0f << 0.0f << 300.0f << 0.0f << 0.0f << 3;
    QTest::newRow("high density") << 3840 << 2160 << 35.0f << 300.0f << 180.0f << -20.0f << 15.0f << 1;
    QTest::newRow("tall narrow") << 300 << 1200 << 45.0f << 120.0f << 900.0f << 5.0f << 40.0f << 2;
    QTest::newRow("grazing") << 1280 << 720 << 4.0f << 90.0f << 250.0f << 0.0f << -30.0f << 0;
}

void TestCameraMath::unprojectRoundTrip()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(float, rotX);
    QFETCH(float, rotY);
    QFETCH(float, distance);
    QFETCH(float, panX);
    QFETCH(float, panY);
    QFETCH(int, origin);
    const SceneFrame f = frameOf(200, 150, 120, origin);
    const ViewParams view{w, h, rotX, rotY, distance, panX, panY};

    int hits = 0;
    // Steps of h / 23 + 1 and w / 29 + 1 keep the grid at no more than 23 rows by 29 columns at
    // any view size; for 1000 x 800 both steps are 35. The + 1 keeps a step from becoming 0 on a
    // tiny view.
    for (int py = 0; py < h; py += h / 23 + 1) {
        for (int px = 0; px < w; px += w / 29 + 1) {
            float vx = 0.0f;
            float vy = 0.0f;
            // A pixel whose ray misses the plate is no error here; the hit count checked at the
            // end keeps the test from passing without a single comparison.
            if (!unprojectToPlate(view, f, px, py, &vx, &vy))
                continue;
            ++hits;
            float sx = 0.0f;
            float sy = 0.0f;
            // vx and vy count from the device origin, while the projection takes a point from the
            // plate corner, hence the added offsets.
            QVERIFY2(projectToViewport(view, f, vx + float(f.offX), vy + float(f.offY), 0.0f, &sx, &sy),
                     "a plate hit must lie in front of the eye");
            // The ray goes through the pixel's centre, so the point must come back within half a
            // pixel of (px + 0.5, py + 0.5), that is, inside the same pixel.
            QVERIFY2(
                std::fabs(sx - (px + 0.5f)) <= 0.5f && std::fabs(sy - (py + 0.5f)) <= 0.5f,
                qPrintable(QString("pixel (%1,%2) came back at (%3,%4)").arg(px).arg(py).arg(sx).arg(sy)));
        }
    }
    QVERIFY(hits > 0);
}

void TestCameraMath::horizonAndBehindEye_data()
{
    QTest::addColumn<float>("rotX");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("expected");

    // viewH 601 puts the centre of row 300 exactly on the optical axis; panY -50 lifts the eye to
    // 50 mm above the plate.
    QTest::newRow("level, horizon row") << 0.0f << 300 << false;
    QTest::newRow("level, just below horizon") << 0.0f << 301 << true;
    QTest::newRow("level, bottom row") << 0.0f << 600 << true;
    // Rays above the horizon do cross the plate plane when extended backwards; a hit behind the
    // eye must be refused.
    QTest::newRow("level, just above horizon") << 0.0f << 299 << false;
    QTest::newRow("level, top row") << 0.0f << 0 << false;
    // The top edge is 21 degrees above the axis, so with a tilt of 10 degrees its rays still climb
    // by about 11.
    QTest::newRow("slightly down, top row") << 10.0f << 0 << false;
    QTest::newRow("slightly down, centre row") << 10.0f << 300 << true;
    // Here the eye is below the plate and looks up, so the plate is met in front of it; a hit does
    // not depend on the ray descending.
    QTest::newRow("from below the plate, top row") << -30.0f << 0 << true;
}

void TestCameraMath::horizonAndBehindEye()
{
    QFETCH(float, rotX);
    QFETCH(int, row);
    QFETCH(bool, expected);
    const SceneFrame f = frameOf(200, 200, 200, 0);
    const ViewParams view{801, 601, rotX, 230.0f, 250.0f, 0.0f, -50.0f};
    // The sentinel shows that a refused pixel leaves both outputs unwritten.
    const float sentinel = 12345.0f;
    float x = sentinel;
    float y = sentinel;
    QCOMPARE(unprojectToPlate(view, f, 400, row, &x, &y), expected);
    if (!expected)
        QVERIFY(x == sentinel && y == sentinel);
}

void TestCameraMath::pointsBehindTheEyeDoNotProject()
{
    const SceneFrame f = frameOf(100, 100, 100, 0);
    const ViewParams view{800, 600, 30.0f, 45.0f, 200.0f, 0.0f, 0.0f};
    const CameraBasis b = cameraBasis(view, f);
    // The basis is orthonormal and looks at the plate centre.
    QVERIFY(std::fabs(length(b.right) - 1) < 1e-9 && std::fabs(length(b.up) - 1) < 1e-9);
    QVERIFY(std::fabs(dot(b.right, b.up)) < 1e-9 && std::fabs(dot(b.up, b.forward)) < 1e-9);
    float x = 0.0f;
    float y = 0.0f;
    QVERIFY(projectToViewport(view, f, 50.0f, 50.0f, 0.0f, &x, &y));
    QVERIFY(std::fabs(x - 400.0f) < 1e-3f && std::fabs(y - 300.0f) < 1e-3f);

    const Vec3d inPlane = b.eye + 30.0 * b.right + 10.0 * b.up;
    const Vec3d behind = b.eye - 5.0 * b.forward;
    // Both calls must refuse: the first point has depth 0, where the perspective division is
    // undefined, and the second lies 5 mm behind the eye.
    QVERIFY(!projectToViewport(view, f, float(inPlane.x), float(inPlane.y), float(inPlane.z), &x, &y));
    QVERIFY(!projectToViewport(view, f, float(behind.x), float(behind.y), float(behind.z), &x, &y));
}

void TestCameraMath::fieldOfViewIs42Degrees()
{
    const SceneFrame f = frameOf(200, 200, 100, 4);
    const ViewParams view{800, 600, 35.0f, 120.0f, 300.0f, 10.0f, -5.0f};
    const CameraBasis b = cameraBasis(view, f);
    // Half the vertical angle: tan 21 degrees is about 0.384, so at 100 mm depth the view reaches
    // 38.4 mm up and, at 4:3, 51.2 mm sideways.
    const double k = std::tan(21.0 * pi / 180.0);
    // The basis is expressed from the device origin; adding the offset, here 100 mm in x and y,
    // gives the plate-corner coordinates the projection expects.
    const Vec3d offset{f.offX, f.offY, 0.0};
    // 21 degrees above the axis is the top edge; horizontally the half-angle widens by the aspect.
    const Vec3d top = b.eye + 100.0 * b.forward + (100.0 * k) * b.up + offset;
    const Vec3d right = b.eye + 100.0 * b.forward + (100.0 * k * 800.0 / 600.0) * b.right + offset;
    float x = 0.0f;
    float y = 0.0f;
    QVERIFY(projectToViewport(view, f, float(top.x), float(top.y), float(top.z), &x, &y));
    QVERIFY(std::fabs(x - 400.0f) < 0.01f && std::fabs(y) < 0.01f);
    QVERIFY(projectToViewport(view, f, float(right.x), float(right.y), float(right.z), &x, &y));
    QVERIFY(std::fabs(x - 800.0f) < 0.01f && std::fabs(y - 300.0f) < 0.01f);
}

void TestCameraMath::rotationAngleFollowsCursor_data()
{
    QTest::addColumn<float>("rotX");
    QTest::addColumn<float>("rotY");
    QTest::addColumn<int>("axis");

    QTest::newRow("Z ring, straight down") << 90.0f << 0.0f << 2;
    QTest::newRow("Z ring, straight down, turned") << 90.0f << 137.0f << 2;
    QTest::newRow("Z ring, oblique") << 50.0f << 230.0f << 2;
    QTest::newRow("X ring, from the side") << 10.0f << 20.0f << 0;
    QTest::newRow("Y ring, from the front") << 15.0f << 250.0f << 1;
}

void TestCameraMath::rotationAngleFollowsCursor()
{
    QFETCH(float, rotX);
    QFETCH(float, rotY);
    QFETCH(int, axis);
    const SceneFrame f = frameOf(200, 200, 100, 4);
    const ViewParams view{900, 700, rotX, rotY, 350.0f, 0.0f, 0.0f};
    const Vec3d pivot{120.0, 80.0, 20.0};
    // The reference direction u and the quarter turn w = n x u the angle is measured with.
    const Vec3d u = axis == 0 ? Vec3d{0, 1, 0} : Vec3d{1, 0, 0};
    // The negative z for axis 1 follows from the cross product: (0, 1, 0) x (1, 0, 0) = (0, 0,
    // -1). With +z the expected angle would run the wrong way round for the Y ring.
    const Vec3d w = axis == 0 ? Vec3d{0, 0, 1} : axis == 1 ? Vec3d{0, 0, -1} : Vec3d{0, 1, 0};
    for (int step = 0; step < 12; ++step) {
        // The half step gives -165, -135 and so on to 165 degrees, which keeps clear of the jump
        // at plus or minus 180.
        const double theta = -pi + (step + 0.5) * 2 * pi / 12;
        const Vec3d p = pivot + 40.0 * (std::cos(theta) * u + std::sin(theta) * w);
        float sx = 0.0f;
        float sy = 0.0f;
        QVERIFY(projectToViewport(view, f, float(p.x), float(p.y), float(p.z), &sx, &sy));
        float angle = 0.0f;
        // The cursor arrives as whole pixels, so flooring shifts the ray slightly. At 350 mm a
        // pixel covers about 0.38 mm, small against the 40 mm ring; the 0.05 rad allowed below,
        // about 2.9 degrees, leaves room for slanted views.
        QVERIFY(rotationPlaneAngle(view, f, int(std::floor(sx)), int(std::floor(sy)), axis, float(pivot.x),
                                   float(pivot.y), float(pivot.z), &angle));
        // remainder() brings the difference into -pi to pi, so equal directions written a full
        // turn apart compare as equal.
        double diff = std::remainder(angle - theta, 2 * pi);
        QVERIFY2(std::fabs(diff) < 0.05, qPrintable(QString("theta %1 gave %2").arg(theta).arg(angle)));
    }
}

void TestCameraMath::rotationPlaneBehindEyeFails()
{
    // Looking down at 30 degrees, every ray descends; a horizontal ring plane above the eye can
    // only be met behind it.
    const SceneFrame f = frameOf(200, 200, 200, 0);
    // Tilted by 30 degrees at 250 mm, the eye is 250 * sin 30 = 125 mm up, far under the ring
    // plane at 2000. The top edge is 21 degrees above the axis, so even its rays go down.
    const ViewParams view{800, 600, 30.0f, 230.0f, 250.0f, 0.0f, 0.0f};
    for (int py = 0; py < 600; py += 75) {
        for (int px = 0; px < 800; px += 100) {
            float angle = 0.0f;
            QVERIFY(!rotationPlaneAngle(view, f, px, py, 2, 100.0f, 100.0f, 2000.0f, &angle));
        }
    }
    // The same plane below the eye is met in front of it.
    float angle = 0.0f;
    QVERIFY(rotationPlaneAngle(view, f, 400, 300, 2, 100.0f, 100.0f, 10.0f, &angle));
}

void TestCameraMath::fitIsTightWithMargin_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("h");
    QTest::addColumn<int>("origin");
    QTest::addColumn<int>("viewW");
    QTest::addColumn<int>("viewH");
    QTest::addColumn<float>("rotX");
    QTest::addColumn<float>("rotY");

    QTest::newRow("default camera") << 200.0 << 200.0 << 200.0 << 4 << 1000 << 800 << 20.0f << 230.0f;
    QTest::newRow("wide plate") << 400.0 << 250.0 << 150.0 << 0 << 1280 << 720 << 35.0f << 200.0f;
    QTest::newRow("tall volume, portrait") << 150.0 << 150.0 << 450.0 << 3 << 600 << 1000 << 10.0f << 45.0f;
    QTest::newRow("small device, 4K") << 50.0 << 50.0 << 50.0 << 0 << 3840 << 2160 << 20.0f << 230.0f;
    QTest::newRow("small device, 5K") << 40.0 << 30.0 << 25.0 << 1 << 5120 << 2880 << 25.0f << 300.0f;
    QTest::newRow("tiny device, retina laptop")
        << 20.0 << 20.0 << 20.0 << 2 << 2880 << 1800 << 30.0f << 60.0f;
    QTest::newRow("small view") << 100.0 << 100.0 << 100.0 << 0 << 160 << 120 << 20.0f << 230.0f;
    QTest::newRow("from below") << 200.0 << 200.0 << 100.0 << 4 << 900 << 900 << -40.0f << 10.0f;
}

void TestCameraMath::fitIsTightWithMargin()
{
    QFETCH(double, w);
    QFETCH(double, d);
    QFETCH(double, h);
    QFETCH(int, origin);
    QFETCH(int, viewW);
    QFETCH(int, viewH);
    QFETCH(float, rotX);
    QFETCH(float, rotY);
    const SceneFrame f = frameOf(w, d, h, origin);
    float distance = 250.0f;
    // The pans start far from a sensible result, so a fit that did not write them would miss the
    // centre check.
    float panX = 99.0f;
    float panY = -99.0f;
    computeFitView(viewW, viewH, rotX, rotY, f, &distance, &panX, &panY);
    QVERIFY(distance > 20.0f && distance < 2000.0f);
    // 3.5 % of the shorter side with a floor of 10 pixels: 1000 x 800 gives 28, while 160 x 120
    // would give 4.2 and takes 10.
    const float margin = std::max(10.0f, 0.035f * std::min(viewW, viewH));

    const ViewParams fitted{viewW, viewH, rotX, rotY, distance, panX, panY};
    QVERIFY2(
        volumeCentreOffsetPx(fitted, f) < 0.6f,
        qPrintable(QString("volume centre %1 px off the view centre").arg(volumeCentreOffsetPx(fitted, f))));
    QVERIFY(tightestCornerInset(fitted, f) >= margin);

    // The fitted distance carries 7 % slack over the tightest fit; a hair closer than that, a corner
    // comes nearer to the edge than the margin.
    const float tightest = distance / 1.07f;
    FitContext ctx;
    ctx.viewW = viewW;
    ctx.viewH = viewH;
    ctx.rotX = rotX;
    ctx.rotY = rotY;
    ctx.frame = f;
    ctx.margin = margin;
    float px = 0.0f;
    float py = 0.0f;
    // The two factors bracket the tightest distance: 0.1 % farther must fit and 0.5 % nearer must
    // not, which also bounds how exact computeFitView has to be.
    QVERIFY(volumeFitsView(ctx, tightest * 1.001f, &px, &py));
    QVERIFY(!volumeFitsView(ctx, tightest * 0.995f, &px, &py));
    const ViewParams closer{viewW, viewH, rotX, rotY, tightest * 0.995f, px, py};
    QVERIFY(tightestCornerInset(closer, f) < margin);
}

void TestCameraMath::fitKnownViewHasMargin28()
{
    const SceneFrame f = frameOf(120, 120, 120, 0);
    float distance = 250.0f;
    float panX = 0.0f;
    float panY = 0.0f;
    computeFitView(1000, 800, 20.0f, 230.0f, f, &distance, &panX, &panY);
    float px = 0.0f;
    float py = 0.0f;
    FitContext ctx;
    ctx.viewW = 1000;
    ctx.viewH = 800;
    ctx.rotX = 20.0f;
    ctx.rotY = 230.0f;
    ctx.frame = f;
    // 0.035 * 800 = 28, written out so that the expected margin does not come from the formula
    // used in fitIsTightWithMargin.
    ctx.margin = 28.0f;
    QVERIFY(volumeFitsView(ctx, distance / 1.07f * 1.0001f, &px, &py));
    const float inset = tightestCornerInset({1000, 800, 20.0f, 230.0f, distance / 1.07f, px, py}, f);
    // At distance / 1.07 the closest corner sits on the margin to within 0.2 pixel, which pins
    // both the margin and the 7 % slack.
    QVERIFY2(inset >= 28.0f && inset < 28.2f, qPrintable(QString::number(inset)));
}

void TestCameraMath::fitLimits()
{
    const SceneFrame f = frameOf(120, 120, 120, 0);
    float distance = 321.0f;
    float panX = 4.0f;
    float panY = 5.0f;
    // A view 3 pixels wide is too small to fit, and the call must leave all three values as they
    // were.
    computeFitView(3, 100, 20.0f, 230.0f, f, &distance, &panX, &panY);
    QCOMPARE(distance, 321.0f);
    QCOMPARE(panX, 4.0f);
    QCOMPARE(panY, 5.0f);

    // A 10 x 10 view with 10-pixel margins has no room at any distance.
    panX = 4.0f;
    panY = 5.0f;
    computeFitView(10, 10, 20.0f, 230.0f, f, &distance, &panX, &panY);
    QCOMPARE(distance, 2000.0f);
    QVERIFY(volumeCentreOffsetPx({10, 10, 20.0f, 230.0f, distance, panX, panY}, f) < 0.6f);

    // A volume that fits only farther away than 2000 mm is shown from 2000 mm.
    const SceneFrame huge = frameOf(3000, 3000, 3000, 0);
    distance = 250.0f;
    computeFitView(1000, 800, 20.0f, 230.0f, huge, &distance, &panX, &panY);
    QCOMPARE(distance, 2000.0f);
    QVERIFY(volumeCentreOffsetPx({1000, 800, 20.0f, 230.0f, distance, panX, panY}, huge) < 0.6f);
}

void TestCameraMath::fitStartDistanceNotANumber()
{
    const SceneFrame f = frameOf(200, 200, 200, 4);
    // Ordered comparisons with NaN are false, so a plain range test may let it through; the result
    // has to equal the one from a start of 5.
    float fromNan = std::numeric_limits<float>::quiet_NaN();
    float fromSmall = 5.0f;
    float panX = 0.0f;
    float panY = 0.0f;
    computeFitView(1000, 800, 20.0f, 230.0f, f, &fromNan, &panX, &panY);
    computeFitView(1000, 800, 20.0f, 230.0f, f, &fromSmall, &panX, &panY);
    QVERIFY(std::isfinite(fromNan));
    QCOMPARE(fromNan, fromSmall);
}

void TestCameraMath::matricesAgreeWithProjection_data()
{
    QTest::addColumn<float>("rotX");
    QTest::addColumn<float>("rotY");
    QTest::addColumn<float>("panX");
    QTest::addColumn<float>("panY");
    QTest::addColumn<int>("origin");

    QTest::newRow("default") << 20.0f << 230.0f << 0.0f << 0.0f << 0;
    QTest::newRow("panned, centre origin") << 45.0f << 10.0f << 30.0f << -12.0f << 4;
    QTest::newRow("top right origin, low") << 5.0f << 300.0f << -8.0f << 20.0f << 3;
    QTest::newRow("from below, top left origin") << -35.0f << 100.0f << 0.0f << 5.0f << 1;
}

void TestCameraMath::matricesAgreeWithProjection()
{
    QFETCH(float, rotX);
    QFETCH(float, rotY);
    QFETCH(float, panX);
    QFETCH(float, panY);
    QFETCH(int, origin);
    const SceneFrame f = frameOf(250, 180, 140, origin);
    const ViewParams view{1100, 700, rotX, rotY, 420.0f, panX, panY};
    // 125 and 90 are the middle of the 250 x 180 plate, the point the camera looks at when both
    // pans are 0.
    const ViewMatrices m = sceneViewMatrices(view, 125.0, 90.0, f.offX, f.offY, 0.0);
    for (int c = 0; c < 27; ++c) {
        // c counts in base 3 over x, y and z, which visits corners, edge middles and the centre: c
        // = 14 is (250, 90, 70).
        const double x = (c % 3) * 125.0;
        const double y = ((c / 3) % 3) * 90.0;
        const double z = (c / 9) * 70.0;
        float sx = 0.0f;
        float sy = 0.0f;
        double gx = 0.0;
        double gy = 0.0;
        const bool camOk = projectToViewport(view, f, float(x), float(y), float(z), &sx, &sy);
        QCOMPARE(projectThroughMatrices(m, x, y, z, &gx, &gy), camOk);
        if (camOk)
            QVERIFY2(std::fabs(sx - gx) < 0.01 && std::fabs(sy - gy) < 0.01,
                     qPrintable(QString("(%1,%2) vs (%3,%4)").arg(sx).arg(sy).arg(gx).arg(gy)));
    }
}

void TestCameraMath::activeFrameFollowsDevice()
{
    sdtest::clearSettings();
    {
        QSettings s;
        s.setValue("devices/active_instance_id", "dev-a");
        s.setValue("devices/instance/dev-a/forming_size_x", 300.0);
        s.setValue("devices/instance/dev-a/forming_size_y", 180.0);
        s.setValue("devices/instance/dev-a/forming_size_z", 90.0);
        s.setValue("devices/instance/dev-a/platform_origin", 3);
        s.setValue("devices/instance/dev-a/output_format", "SLC");
    }
    SceneFrame f = activeSceneFrame();
    QCOMPARE(f.sizeX, 300.0);
    QCOMPARE(f.sizeY, 180.0);
    QCOMPARE(f.sizeZ, 90.0);
    QCOMPARE(f.offX, 300.0);
    QCOMPARE(f.offY, 180.0);

    // The wrappers read the device at every call: a change behind them is seen at once.
    const ViewParams view{800, 600, 30.0f, 45.0f, 300.0f, 0.0f, 0.0f};
    float x = 0.0f;
    float y = 0.0f;
    // This overload takes no frame and uses the active device; (150, 90) is the middle of the 300
    // x 180 plate.
    QVERIFY(projectToViewport(view, 150.0f, 90.0f, 0.0f, &x, &y));
    QVERIFY(std::fabs(x - 400.0f) < 1e-3f && std::fabs(y - 300.0f) < 1e-3f);
    QSettings().setValue("devices/instance/dev-a/platform_origin", 4);
    QSettings().setValue("devices/instance/dev-a/forming_size_x", 100.0);
    f = activeSceneFrame();
    QCOMPARE(f.offX, 50.0);
    QCOMPARE(f.offY, 90.0);
    QVERIFY(projectToViewport(view, 50.0f, 90.0f, 0.0f, &x, &y));
    QVERIFY(std::fabs(x - 400.0f) < 1e-3f && std::fabs(y - 300.0f) < 1e-3f);
    sdtest::clearSettings();
}

SD_TEST_MAIN(TestCameraMath)
#include "tst_camera_math.moc"
