/*
 * Checks the handles used to move, turn and scale models: first the hit tests and drag arithmetic
 * as plain functions, then the same logic driven through AppController. Expected positions come
 * from a separate double-precision rotation of the placed mesh vertices, so stored angles are
 * judged by where the mesh ends up and not by their values. The tests share the model table, the
 * selection and the drag state, which are global and are reset before each test and data row.
 * Controller tests follow one order: place and select models, project a handle to a pixel, begin
 * the drag there, update it, and in most cases end it.
 */
#include "scene/app_controller.h"
#include "scene/camera_math.h"
#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "scene/transform_handles.h"
#include "scene/world_bounds.h"

#include "controller_fixtures.h"
#include "placed_models.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Double precision keeps the rounding of the reference calculation far below that of the float
// results it is compared with.
struct Vec
{
    double x, y, z;
};

// Screen = plate X and Y, one pixel per mm, looking straight down; Z is dropped.
bool topDown(float x, float y, float, float *px, float *py)
{
    *px = x;
    *py = y;
    return true;
}

// Only the upper corner is set. The lower one comes from WorldBox's own defaults, and the hit rows
// that use this box count on it being the origin.
WorldBox cube100()
{
    WorldBox box;
    box.maxX = box.maxY = box.maxZ = 100.0f;
    return box;
}

// Half the plate size of the device made active in init(); transformPoint needs it to place a mesh
// on the plate.
void plateHalf(float *halfW, float *halfD)
{
    double w = 0, d = 0;
    activeFormingSize(&w, &d, nullptr);
    *halfW = float(w) * 0.5f;
    *halfD = float(d) * 0.5f;
}

// Returns three entries per triangle in table order, with shared corners repeated. The order does
// not depend on the placement, so results taken before and after a turn can be compared index by
// index.
std::vector<Vec> placedVertices(int index)
{
    float halfW, halfD;
    plateHalf(&halfW, &halfD);
    const ModelSlot &slot = models[index];
    std::vector<Vec> out;
    for (int i = 0; i < slot.triangleCount; ++i) {
        for (const float *v :
             {slot.triangles[i].vertex0, slot.triangles[i].vertex1, slot.triangles[i].vertex2}) {
            float x, y, z;
            slot.transformPoint(v[0], v[1], v[2], halfW, halfD, &x, &y, &z);
            out.push_back({x, y, z});
        }
    }
    return out;
}

// Reference rotation, right-handed about an axis parallel to X (0), Y (1) or, for any other value,
// Z. The point is moved so that the pivot is the origin, turned, and moved back. Example: axis 2
// at 90 degrees takes the offset (1, 0, 0) to (0, 1, 0); axis 1 at 90 degrees takes (0, 0, 1) to
// (1, 0, 0).
Vec rotateAbout(const Vec &p, const Vec &pivot, int axis, double degrees)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double x = p.x - pivot.x, y = p.y - pivot.y, z = p.z - pivot.z;
    Vec r{x, y, z};
    if (axis == 0)
        r = {x, c * y - s * z, s * y + c * z};
    else if (axis == 1)
        r = {c * x + s * z, y, c * z - s * x};
    else
        r = {c * x - s * y, s * x + c * y, z};
    return {r.x + pivot.x, r.y + pivot.y, r.z + pivot.z};
}

// Pairs the points by index, so b must have at least as many as a. An empty a gives 0.
double maxDistance(const std::vector<Vec> &a, const std::vector<Vec> &b)
{
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y, a[i].z - b[i].z));
    return worst;
}

// Largest distance of a mesh vertex from the model's own turning point, scaled.
double meshRadius(int index)
{
    // The turning point is (50, 50, 0) in mesh coordinates, before any placement. A vertex at (53,
    // 54, 0) is 5 away from it, which counts as 10 at scale 2.
    const ModelSlot &slot = models[index];
    double r = 0;
    for (int i = 0; i < slot.triangleCount; ++i)
        for (const float *v :
             {slot.triangles[i].vertex0, slot.triangles[i].vertex1, slot.triangles[i].vertex2})
            r = std::max(r, std::hypot(v[0] - 50.0, v[1] - 50.0, double(v[2])));
    return r * slot.scale;
}

// Within 0.57 degrees of rotY = +-90 the stored angles keep rotZ at 0, which is exact only at
// +-90 itself; elsewhere in that band it bends the orientation by about cos(rotY).
double bandSlack(int index)
{
    // The limit 0.9999 on the squared sine means |cos(rotY)| of 0.01 or less, which is the 0.57
    // degree band. Outside it no extra error is allowed.
    const double s = std::sin(models[index].rotY * M_PI / 180.0);
    if (s * s < 0.9999)
        return 0.0;
    // The root is |cos(rotY)|, and max() guards against a squared sine rounded to just above 1. At
    // rotY 89.9 the cosine is about 0.00175, which allows about 0.0038 of the mesh radius; at
    // exactly 90 the allowance is practically nothing.
    return 2.2 * std::sqrt(std::max(0.0, 1.0 - s * s)) * meshRadius(index);
}

// The view is tilted, with rotX at 60, so pixels and plate millimetres do not match as they do in
// topDown(). A test that has to look down on the plate raises rotX itself.
ViewParams topView()
{
    ViewParams view;
    view.viewW = 1000;
    view.viewH = 800;
    view.rotX = 60.0f;
    view.rotY = 230.0f;
    view.distance = 300.0f;
    return view;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TransformHandlesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so no row sees models or
    // drags of an earlier one.
    void init()
    {
        // A plate that is neither square nor 100 mm, with the origin in its centre, so that plate,
        // view and machine frames all differ.
        ctlfix::setActiveDevice(160, 120, 100, 4);
        // The models live in a global table, so indexes such as 0 and 1 in the tests hold only if
        // it starts empty.
        clearTable();
        // The drag state outlives a single test, and moveDragFollowsPlate() returns without ending
        // its drag. Without this reset the next test would start with that state.
        transformDragState() = TransformDragState();
    }
    // init() clears before a test, not after it, so the models of the last test are removed here.
    void cleanupTestCase() { clearTable(); }

    void pointSegmentDistance_data();
    void pointSegmentDistance();
    void moveStubHit_data();
    void moveStubHit();
    void ringHit_data();
    void ringHit();
    void ringSkipsPointsThatDoNotProject();
    void scaleZoneHit_data();
    void scaleZoneHit();
    void dragFactors_data();
    void dragFactors();
    void ringDeltaTakesShortWay_data();
    void ringDeltaTakesShortWay();
    void ringTurnMovesEveryVertex_data();
    void ringTurnMovesEveryVertex();
    void ringTurnRandomSweep();

    void pivotWithoutBoxIsPlateCentre();
    void hoverAndPressNeedSelectionAndMode();
    void ringsCentreOnUnionOfSelection();
    void moveDragFollowsPlate();
    void zDragLiftsAndStopsAtFloor();
    void scaleDrag();
    void ringDragThroughController();
    void dragUndoEntry();
};

void TransformHandlesTest::pointSegmentDistance_data()
{
    // The foot of the perpendicular counts only between the ends; past them the distance is to the
    // nearer end. From (13, 4) to the end (10, 0) that is the hypotenuse of 3 and 4, so 5.
    QTest::addColumn<QVector<float>>("args"); // px py ax ay bx by
    QTest::addColumn<float>("expected");
    QTest::newRow("perpendicular foot inside") << QVector<float>{5, 3, 0, 0, 10, 0} << 3.0f;
    QTest::newRow("beyond end b") << QVector<float>{13, 4, 0, 0, 10, 0} << 5.0f;
    QTest::newRow("before end a") << QVector<float>{-3, -4, 0, 0, 10, 0} << 5.0f;
    QTest::newRow("degenerate uses midpoint") << QVector<float>{3, 4, 0, 0, 0.0005f, 0} << 5.0f;
    QTest::newRow("on the segment") << QVector<float>{2, 2, 0, 0, 4, 4} << 0.0f;
}

void TransformHandlesTest::pointSegmentDistance()
{
    QFETCH(QVector<float>, args);
    QFETCH(float, expected);
    // The leading :: is required, because inside this slot the plain name finds the member
    // function, which takes no arguments.
    QVERIFY(std::abs(::pointSegmentDistance(args[0], args[1], args[2], args[3], args[4], args[5]) -
                     expected) < 1e-3f);
}

// Handles are numbered in pairs by axis, the positive direction first: 0 and 1 for X, 2 and 3 for
// Y, and from 4 on for Z. A miss is -1.
void TransformHandlesTest::moveStubHit_data()
{
    // Box [0, 100]^3 seen from above: +X stub runs x 100..106 at y 50, +Y stub x 50, y 100..106,
    // both Z stubs collapse onto the point (50, 50).
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<int>("handle");
    // The pick distance is 16 px and does not include the limit: 65.9 - 50 = 15.9 hits, while
    // exactly 16 misses in the next row.
    QTest::newRow("+X 15.9 px off") << 103.0f << 65.9f << 0;
    QTest::newRow("+X 16 px off") << 103.0f << 66.0f << -1;
    // Past the tip the distance is to the end point: 121 - 106 = 15 px, still a hit.
    QTest::newRow("+X beyond tip") << 121.0f << 50.0f << 0;
    QTest::newRow("-X") << -2.0f << 45.0f << 1;
    QTest::newRow("+Y") << 45.0f << 104.0f << 2;
    QTest::newRow("-Y") << 55.0f << -7.0f << 3;
    QTest::newRow("Z stubs tie, lower index wins") << 50.0f << 60.0f << 4;
    QTest::newRow("nothing near") << 75.0f << 75.0f << -1;
}

// The direct test and the dispatch by edit mode must agree, since both are entry points to the
// same hit test.
void TransformHandlesTest::moveStubHit()
{
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(int, handle);
    QCOMPARE(hitTestMoveHandles(cube100(), x, y, topDown), handle);
    QCOMPARE(hitTestHandles(EditModeMove, cube100(), x, y, topDown), handle);
}

void TransformHandlesTest::ringHit_data()
{
    // From above the Z ring is a 48-gon of radius 68.5 around (50, 50); the X and Y rings are the
    // lines x = 50 and y = 50. The cursor goes radially out from the Z ring's vertex at 45 degrees.
    QTest::addColumn<float>("outside");
    QTest::addColumn<int>("handle");
    // Straight out from a vertex, that vertex is the nearest point of the polygon, so the column
    // is the true distance. The X and Y rings are over 48 px away and cannot answer instead. The
    // last two rows enclose a pick distance of 20 px.
    QTest::newRow("on the ring") << 0.0f << 2;
    QTest::newRow("19.9 px outside") << 19.9f << 2;
    QTest::newRow("20.05 px outside") << 20.05f << -1;
}

void TransformHandlesTest::ringHit()
{
    QFETCH(float, outside);
    QFETCH(int, handle);
    const WorldBox box = cube100();
    // The radius comes from the widest side of the box, 0.62 * 100 + 6.5. It is checked first
    // because the cursor positions below are built from it.
    QCOMPARE(rotateRingRadius(box), 68.5f);
    const float r = 68.5f + outside;
    // The 48 vertices are 7.5 degrees apart, so 45 degrees falls exactly on one of them.
    const float c = std::cos(float(M_PI) / 4);
    QCOMPARE(hitTestRotateHandles(box, 50 + r * c, 50 + r * c, topDown), handle);
    QCOMPARE(hitTestHandles(EditModeRotate, box, 50 + r * c, 50 + r * c, topDown), handle);
}

void TransformHandlesTest::ringSkipsPointsThatDoNotProject()
{
    // Points of the Z ring in the first quadrant do not project: the points on either side,
    // (118.5, 50) and (50, 118.5), are joined by a chord whose midpoint is 20.06 px inside the ring.
    auto partly = [](float x, float y, float z, float *px, float *py) {
        // The half-pixel margin keeps the two points on the axes, whose coordinates may be
        // slightly off 50 through rounding. The X and Y rings lose nothing, as their x or y stays
        // at 50.
        if (std::abs(z - 50.0f) < 1e-3f && x > 50.5f && y > 50.5f)
            return false;
        return topDown(x, y, z, px, py);
    };
    // The chord's midpoint is (84.25, 84.25), about 48.44 from the centre. It is a hit only if the
    // ring is closed across the gap; a test that dropped the segment would return -1.
    const float mid = 50 + 68.5f / 2;
    QCOMPARE(hitTestRotateHandles(cube100(), mid, mid, partly), 2);
    // Without the gap the same cursor is more than 20 px from every ring.
    QCOMPARE(hitTestRotateHandles(cube100(), mid, mid, topDown), -1);
}

void TransformHandlesTest::scaleZoneHit_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<bool>("projects");
    QTest::addColumn<int>("handle");
    // Unlike the move stubs, the scale zone includes its limit: 22 px is a hit and 22.1 px is not.
    QTest::newRow("at the pivot") << 0.0f << true << 0;
    QTest::newRow("22 px") << 22.0f << true << 0;
    QTest::newRow("22.1 px") << 22.1f << true << -1;
    QTest::newRow("pivot behind the eye") << 0.0f << false << -1;
}

void TransformHandlesTest::scaleZoneHit()
{
    QFETCH(float, distance);
    QFETCH(bool, projects);
    QFETCH(int, handle);
    // When projects is false the && stops before topDown(), so the outputs stay unwritten, as they
    // may for a point that has no place on the screen.
    auto project = [projects](float x, float y, float z, float *px, float *py) {
        return projects && topDown(x, y, z, px, py);
    };
    QCOMPARE(hitTestScaleHandle(cube100(), 50.0f, 50.0f + distance, project), handle);
    QCOMPARE(hitTestHandles(EditModeScale, cube100(), 50.0f, 50.0f + distance, project), handle);
    // An unknown mode gives no handle even right on the pivot, where scale mode would find one.
    QCOMPARE(hitTestHandles(-1, cube100(), 50.0f, 50.0f, project), -1);
}

void TransformHandlesTest::dragFactors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<float>("expected");
    // Screen y grows downwards, so a negative dy lifts. One pixel is 0.15 mm, or 0.05 mm with
    // Shift: 20 px give 3 mm or 1 mm.
    QTest::newRow("Z 20 px up") << "z" << -20 << false << 3.0f;
    QTest::newRow("Z 20 px up, Shift") << "z" << -20 << true << 1.0f;
    QTest::newRow("Z 10 px down") << "z" << 10 << false << -1.5f;
    QTest::newRow("scale 100 px down") << "scale" << 100 << false << 1.0f;
    QTest::newRow("scale 100 px down, Shift") << "scale" << 100 << true << 1.7f;
    // From scale 2, 100 px take off 1.0, or 0.3 with Shift. At that rate 300 px would reach -1, so
    // the value is held at 0.001 and the model can neither vanish nor turn inside out.
    QTest::newRow("scale 300 px down hits the limit") << "scale" << 300 << false << 0.001f;
    QTest::newRow("scale 100 px up") << "scale" << -100 << false << 3.0f;
}

void TransformHandlesTest::dragFactors()
{
    QFETCH(QString, kind);
    QFETCH(int, dy);
    QFETCH(bool, shift);
    QFETCH(float, expected);
    // Scale rows start from scale 2.
    const float got = kind == "z" ? moveZDragTotal(dy, shift) : scaleDragValue(2.0f, dy, shift);
    QVERIFY2(std::abs(got - expected) < 1e-5f, qPrintable(QString::number(got)));
}

void TransformHandlesTest::ringDeltaTakesShortWay_data()
{
    QTest::addColumn<float>("angle");
    QTest::addColumn<float>("last");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<float>("degrees");
    QTest::newRow("plain") << 0.5f << 0.25f << false << float(0.25 * 180 / M_PI);
    // The raw difference is -6.2 rad, almost a full turn backwards. Adding 2 pi leaves 0.083 rad,
    // about 4.8 degrees forwards, which is what the pointer really did.
    QTest::newRow("across +pi") << -3.1f << 3.1f << false << float((2 * M_PI - 6.2) * 180 / M_PI);
    QTest::newRow("across -pi") << 3.1f << -3.1f << false << float(-(2 * M_PI - 6.2) * 180 / M_PI);
    // Shift keeps a quarter of the angle: 0.4 rad becomes 0.1 rad, about 5.7 degrees.
    QTest::newRow("Shift quarters") << 0.4f << 0.0f << true << float(0.1 * 180 / M_PI);
}

void TransformHandlesTest::ringDeltaTakesShortWay()
{
    QFETCH(float, angle);
    QFETCH(float, last);
    QFETCH(bool, shift);
    QFETCH(float, degrees);
    QVERIFY(std::abs(ringDragDegrees(angle, last, shift) - degrees) < 1e-3f);
}

void TransformHandlesTest::ringTurnMovesEveryVertex_data()
{
    QTest::addColumn<float>("rotX");
    QTest::addColumn<float>("rotY");
    QTest::addColumn<float>("rotZ");
    QTest::addColumn<int>("axis");
    QTest::addColumn<float>("step");
    QTest::addColumn<int>("steps");
    // The turn is step times steps, here 90 degrees in all. Many rows start at rotY +-90 or pass
    // through it, because there rotX and rotZ turn about the same line and the stored angles are
    // no longer unique.
    QTest::newRow("Y ring up to +90") << 0.0f << 0.0f << 0.0f << 1 << 10.0f << 9;
    QTest::newRow("Y ring down to -90") << 0.0f << 0.0f << 0.0f << 1 << -10.0f << 9;
    QTest::newRow("Y ring through +90 to 120") << 0.0f << 0.0f << 0.0f << 1 << 7.5f << 16;
    QTest::newRow("Y ring into the band, tilted") << 30.0f << 80.0f << 0.0f << 1 << 0.95f << 10;
    QTest::newRow("Y ring through -90, tilted") << -40.0f << -70.0f << 0.0f << 1 << -2.5f << 16;
    QTest::newRow("Z ring at rotY 90") << 0.0f << 90.0f << 0.0f << 2 << 12.0f << 5;
    QTest::newRow("Z ring at rotY -90") << 25.0f << -90.0f << 0.0f << 2 << -12.0f << 5;
    QTest::newRow("X ring at rotY 90") << 10.0f << 90.0f << 0.0f << 0 << 15.0f << 4;
    QTest::newRow("X ring at rotY -89.9") << 0.0f << -89.9f << 0.0f << 0 << 15.0f << 4;
    QTest::newRow("generic X") << 20.0f << 30.0f << 40.0f << 0 << 11.0f << 7;
    QTest::newRow("generic Y") << 20.0f << 30.0f << 40.0f << 1 << -13.0f << 7;
    QTest::newRow("generic Z") << 20.0f << 30.0f << 40.0f << 2 << 17.0f << 7;
    // Eight steps of 45 degrees make 360, so the mesh must come back to where it began.
    QTest::newRow("full turn") << -50.0f << 10.0f << 170.0f << 0 << 45.0f << 8;
}

void TransformHandlesTest::ringTurnMovesEveryVertex()
{
    QFETCH(float, rotX);
    QFETCH(float, rotY);
    QFETCH(float, rotZ);
    QFETCH(int, axis);
    QFETCH(float, step);
    QFETCH(int, steps);
    const int m = addIrregularModel();
    models[m].posX = 12.0f;
    models[m].posY = -7.0f;
    models[m].posZ = 20.0f;
    models[m].rotX = rotX;
    models[m].rotY = rotY;
    models[m].rotZ = rotZ;
    // The pivot is apart from the model's own turning point, so each turn has to shift the
    // position as well as change the angles.
    const Vec pivot{40.0, 55.0, 30.0};
    // Taken once, before the loop. Each expected position is the start turned by step * i, so
    // errors that build up from step to step are caught.
    const std::vector<Vec> start = placedVertices(m);
    for (int i = 1; i <= steps; ++i) {
        rotateModelAboutAxis(&models[m], float(pivot.x), float(pivot.y), float(pivot.z), axis, step);
        std::vector<Vec> expected;
        for (const Vec &p : start)
            expected.push_back(rotateAbout(p, pivot, axis, double(step) * i));
        const double err = maxDistance(placedVertices(m), expected);
        // The basic tolerance grows with the mesh, since a given angular error moves a distant
        // vertex further: 0.002 of the radius matches about 0.11 degrees. The band allowance
        // follows the rotY stored after this step.
        QVERIFY2(err < 2e-3 * meshRadius(m) + bandSlack(m),
                 qPrintable(QStringLiteral("step %1: off by %2 mm at rot (%3, %4, %5)")
                                .arg(i)
                                .arg(err)
                                .arg(models[m].rotX)
                                .arg(models[m].rotY)
                                .arg(models[m].rotZ)));
    }
}

void TransformHandlesTest::ringTurnRandomSweep()
{
    // Many short drags from random orientations, a third of them starting near rotY = +-90.
    std::mt19937 rng(2024);
    // The offset of up to 1.5 degrees reaches beyond the 0.57 degree band on both sides, so trials
    // start inside it as well as just outside.
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f), near(-1.5f, 1.5f), step(-20.0f, 20.0f);
    std::uniform_int_distribution<int> axisOf(0, 2);
    const int m = addIrregularModel();
    const Vec pivot{-10.0, 80.0, 5.0};
    for (int trial = 0; trial < 300; ++trial) {
        models[m].rotX = angle(rng);
        // Every third trial starts near a pole, with even trials at -90 and odd ones at +90: trial
        // 0 is near -90, trial 3 near +90. The others are halved to stay within -90 to 90.
        models[m].rotY = trial % 3 == 0 ? (trial % 2 ? 90.0f : -90.0f) + near(rng) : angle(rng) / 2;
        models[m].rotZ = angle(rng);
        const std::vector<Vec> start = placedVertices(m);
        // One axis serves all six steps. Turns about the same line simply add up, so a single
        // reference rotation by the total is enough.
        const int axis = axisOf(rng);
        double total = 0, slack = 0;
        for (int i = 0; i < 6; ++i) {
            const float d = step(rng);
            rotateModelAboutAxis(&models[m], float(pivot.x), float(pivot.y), float(pivot.z), axis, d);
            total += d;
            // Each step that ends inside the band may bend the orientation again, so the
            // allowances are summed and not just taken from the last step.
            slack += bandSlack(m);
        }
        std::vector<Vec> expected;
        for (const Vec &p : start)
            expected.push_back(rotateAbout(p, pivot, axis, total));
        const double err = maxDistance(placedVertices(m), expected);
        QVERIFY2(err < 2e-3 * meshRadius(m) + slack,
                 qPrintable(QStringLiteral("trial %1 off by %2").arg(trial).arg(err)));
    }
}

void TransformHandlesTest::pivotWithoutBoxIsPlateCentre()
{
    float halfW, halfD;
    plateHalf(&halfW, &halfD);
    float x, y, z;
    // With an empty table there is no selection box, and the pivot falls back to the plate centre
    // at height 0.
    selectionPivot(&x, &y, &z);
    QCOMPARE(x, halfW);
    QCOMPARE(y, halfD);
    QCOMPARE(z, 0.0f);
    QVERIFY(!primarySlot());
    addBoxModel(10, 20, 30);
    selectOnlyModel(0);
    selectionPivot(&x, &y, &z);
    // With a model selected the pivot is the centre of its box. The expected height is half of 30
    // plus 0.0001.
    QVERIFY(std::abs(x - halfW) < 1e-4f && std::abs(y - halfD) < 1e-4f && std::abs(z - 15.0001f) < 1e-4f);
    QCOMPARE(primarySlot(), &models[0]);
}

void TransformHandlesTest::hoverAndPressNeedSelectionAndMode()
{
    AppController controller;
    addBoxModel(20, 20, 20);
    const ViewParams v = topView();
    float pivotX, pivotY, pivotZ, sx, sy;
    // The scale zone sits on the pivot, so the pivot pixel is a handle whenever one may be found.
    selectOnlyModel(0);
    selectionPivot(&pivotX, &pivotY, &pivotZ);
    QVERIFY(projectToViewport(v, pivotX, pivotY, pivotZ, &sx, &sy));
    // Rounding to whole pixels moves the cursor by less than 1 px, which is small against the 22
    // px zone.
    const int x = qRound(sx), y = qRound(sy);
    auto hover = [&](int mode) {
        return controller.hoverGizmoHandle(mode, x, y, v.viewW, v.viewH, v.rotX, v.rotY, v.distance, v.panX,
                                           v.panY);
    };
    auto press = [&](int mode, int *handle) {
        return controller.beginTransformDrag(mode, x, y, v.viewW, v.viewH, v.rotX, v.rotY, v.distance, v.panX,
                                             v.panY, handle);
    };
    QCOMPARE(hover(EditModeScale), 0);
    QCOMPARE(hover(EditModeNone), -1);
    // The value 7 is no valid handle here, so finding it again after the refused press shows that
    // the output was left untouched.
    int handle = 7;
    QVERIFY(!press(EditModeNone, &handle));
    QCOMPARE(handle, 7);
    QVERIFY(!transformDragState().active);

    clearSelection();
    QCOMPARE(hover(EditModeScale), -1);
    QVERIFY(!press(EditModeScale, &handle));
    QVERIFY(!transformDragState().active);

    selectOnlyModel(0);
    // The spy is set up after selecting, so it counts only the press. Beginning a drag must not
    // report a model change, as nothing has moved yet.
    QSignalSpy changed(&controller, &AppController::modelChanged);
    QVERIFY(press(EditModeScale, &handle));
    QCOMPARE(handle, 0);
    QVERIFY(transformDragState().active);
    QCOMPARE(transformDragState().handle, 0);
    QCOMPARE(changed.count(), 0);
    controller.endTransformDrag();
    QVERIFY(!transformDragState().active);
}

void TransformHandlesTest::ringsCentreOnUnionOfSelection()
{
    AppController controller;
    addBoxModel(20, 20, 20);
    addBoxModel(10, 10, 40);
    models[0].posX = -30.0f;
    models[1].posX = 25.0f;
    models[1].posY = 10.0f;
    // Bits 0 and 1 select both models. The union's centre lies 5 mm left of the plate centre,
    // while the primary model is 25 mm right of it, so the two possible ring centres are well
    // apart.
    selectionMask = 3;
    primaryIndex = 1;
    WorldBox a, b;
    QVERIFY(modelWorldBounds(0, &a) && modelWorldBounds(1, &b));
    WorldBox u;
    u.minX = std::min(a.minX, b.minX);
    u.minY = std::min(a.minY, b.minY);
    u.minZ = std::min(a.minZ, b.minZ);
    u.maxX = std::max(a.maxX, b.maxX);
    u.maxY = std::max(a.maxY, b.maxY);
    u.maxZ = std::max(a.maxZ, b.maxZ);
    // Widest extent is X: from -40 + W/2 to 30 + W/2, 70 mm; radius 0.62 * 70 + 6.5.
    QVERIFY(std::abs(rotateRingRadius(u) - (0.62f * 70.0f + 6.5f)) < 1e-3f);
    const ViewParams v = topView();
    for (int ring = 0; ring < 3; ++ring) {
        float p[3], sx, sy;
        rotateRingPoint(u.centerX(), u.centerY(), u.centerZ(), rotateRingRadius(u), ring, 5, p);
        QVERIFY(projectToViewport(v, p[0], p[1], p[2], &sx, &sy));
        QCOMPARE(controller.hoverGizmoHandle(EditModeRotate, qRound(sx), qRound(sy), v.viewW, v.viewH, v.rotX,
                                             v.rotY, v.distance, v.panX, v.panY),
                 ring);
    }
}

void TransformHandlesTest::moveDragFollowsPlate()
{
    AppController controller;
    addBoxModel(20, 20, 20);
    addBoxModel(20, 20, 20);
    models[1].posX = 30.0f;
    selectionMask = 3;
    primaryIndex = 0;
    const ViewParams v = topView();
    WorldBox box;
    // With two models selected the stubs stand on the box around both, so the press point must
    // come from that box and not from a single model.
    QVERIFY(selectionWorldBounds(&box));
    float a[3], b[3], ax, ay, bx, by;
    moveStubEnds(box, 0, a, b);
    QVERIFY(projectToViewport(v, a[0], a[1], a[2], &ax, &ay));
    QVERIFY(projectToViewport(v, b[0], b[1], b[2], &bx, &by));
    const int px = qRound((ax + bx) / 2), py = qRound((ay + by) / 2);
    int handle = -1;
    QVERIFY(controller.beginTransformDrag(EditModeMove, px, py, v.viewW, v.viewH, v.rotX, v.rotY, v.distance,
                                          v.panX, v.panY, &handle));
    QCOMPARE(handle, 0);
    const float x0 = models[0].posX, x1 = models[1].posX, y0 = models[0].posY;
    QSignalSpy changed(&controller, &AppController::modelChanged);
    QSignalSpy dirty(&controller, &AppController::sliceDirtyRequested);
    // The plate point under the press is the reference. The expected shift is the current plate
    // point minus this one, however many updates came between.
    float pressX, pressY;
    QVERIFY(unprojectToPlate(v, px, py, &pressX, &pressY));
    // Two steps: the second applies only the difference to the first.
    for (int dx : {40, 90}) {
        // The pointer also moves 25 px down the screen, yet handle 0 may shift the models along X
        // only, which the posY check confirms.
        controller.updateTransformDrag(EditModeMove, 0, px + dx, py + 25, v.viewW, v.viewH, v.rotX, v.rotY,
                                       v.distance, v.panX, v.panY, false);
        float nowX, nowY;
        QVERIFY(unprojectToPlate(v, px + dx, py + 25, &nowX, &nowY));
        QVERIFY(std::abs(models[0].posX - (x0 + nowX - pressX)) < 1e-3f);
        QVERIFY(std::abs(models[1].posX - (x1 + nowX - pressX)) < 1e-3f);
        QCOMPARE(models[0].posY, y0);
    }
    // Each update that moves something sends one signal of each kind, however many models are
    // selected.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(dirty.count(), 2);
    QVERIFY(transformDragState().changed);
}

void TransformHandlesTest::zDragLiftsAndStopsAtFloor()
{
    AppController controller;
    addBoxModel(20, 20, 20);
    selectOnlyModel(0);
    const ViewParams v = topView();
    WorldBox box;
    QVERIFY(selectionWorldBounds(&box));
    float a[3], b[3], ax, ay, bx, by;
    moveStubEnds(box, 4, a, b);
    QVERIFY(projectToViewport(v, a[0], a[1], a[2], &ax, &ay));
    QVERIFY(projectToViewport(v, b[0], b[1], b[2], &bx, &by));
    const int px = qRound((ax + bx) / 2), py = qRound((ay + by) / 2);
    int handle = -1;
    QVERIFY(controller.beginTransformDrag(EditModeMove, px, py, v.viewW, v.viewH, v.rotX, v.rotY, v.distance,
                                          v.panX, v.panY, &handle));
    QCOMPARE(handle, 4);
    const float z0 = models[0].posZ;
    // y is a screen position, not a step. The travel is counted from the press, so pressing Shift
    // re-rates the whole distance: at the same pixel the lift drops from 3 mm to 1 mm.
    auto step = [&](int y, bool shift) {
        controller.updateTransformDrag(EditModeMove, 4, px, y, v.viewW, v.viewH, v.rotX, v.rotY, v.distance,
                                       v.panX, v.panY, shift);
    };
    step(py - 20, false);
    QVERIFY(std::abs(models[0].posZ - (z0 + 3.0f)) < 1e-4f);
    step(py - 20, true); // Shift: the same 20 px are now 1 mm
    QVERIFY(std::abs(models[0].posZ - (z0 + 1.0f)) < 1e-4f);
    step(py + 200, false); // 30 mm down: the floor lift keeps the lowest vertex on the plate
    QVERIFY(std::abs(models[0].posZ - z0) < 1e-4f);
    controller.endTransformDrag();
}

void TransformHandlesTest::scaleDrag()
{
    AppController controller;
    addBoxModel(20, 20, 20);
    addBoxModel(20, 20, 20);
    models[1].posX = 30.0f;
    // The different starting scales make it visible whether the drag keeps the ratio between the
    // models. The primary model's scale is the one dragFactors() uses, so the same numbers apply.
    models[1].scale = 2.0f;
    selectionMask = 3;
    primaryIndex = 1;
    const ViewParams v = topView();
    float pivot[3], sx, sy;
    selectionPivot(&pivot[0], &pivot[1], &pivot[2]);
    QVERIFY(projectToViewport(v, pivot[0], pivot[1], pivot[2], &sx, &sy));
    const int px = qRound(sx), py = qRound(sy);
    // The handle output is optional and is left out here.
    QVERIFY(controller.beginTransformDrag(EditModeScale, px, py, v.viewW, v.viewH, v.rotX, v.rotY, v.distance,
                                          v.panX, v.panY));
    QSignalSpy changed(&controller, &AppController::modelChanged);
    auto step = [&](int dy, bool shift) {
        controller.updateTransformDrag(EditModeScale, 0, px, py + dy, v.viewW, v.viewH, v.rotX, v.rotY,
                                       v.distance, v.panX, v.panY, shift);
    };
    step(100, false);
    // Both models shrink in the same ratio: the primary goes from 2 to 1, the other from 1 to 0.5.
    QVERIFY(std::abs(models[0].scale - 0.5f) < 1e-6f && std::abs(models[1].scale - 1.0f) < 1e-6f);
    step(100, true);
    // Values are worked out from the scales at the press, not from the step before: 1 * 0.85 and 2
    // * 0.85, although the models stood at 0.5 and 1.
    QVERIFY(std::abs(models[0].scale - 0.85f) < 1e-6f && std::abs(models[1].scale - 1.7f) < 1e-6f);
    step(300, false);
    // The lower limit applies to each model by itself, so both end at 0.001 and their 1 to 2 ratio
    // is not kept at this point.
    QCOMPARE(models[0].scale, 0.001f);
    QCOMPARE(models[1].scale, 0.001f);
    QCOMPARE(changed.count(), 3);
    step(400, false); // still at the limit: nothing changes, nothing is emitted
    QCOMPARE(changed.count(), 3);
    controller.endTransformDrag();
}

void TransformHandlesTest::ringDragThroughController()
{
    // Looking down on the Z ring, the pointer goes three quarters round in short steps: the
    // model must end up turned about the pivot by the angle the pointer swept.
    AppController controller;
    addIrregularModel();
    selectOnlyModel(0);
    ViewParams v = topView();
    // Almost straight down, so the Z ring appears nearly as a circle and the pointer can follow it
    // all the way.
    v.rotX = 89.0f;
    float pivot[3];
    selectionPivot(&pivot[0], &pivot[1], &pivot[2]);
    WorldBox box;
    QVERIFY(selectionWorldBounds(&box));
    const float radius = rotateRingRadius(box);
    // Gives the pixel nearest to the point of the Z ring at angle theta, in radians.
    auto ringPixel = [&](double theta, int *x, int *y) {
        float p[3] = {pivot[0] + radius * float(std::cos(theta)), pivot[1] + radius * float(std::sin(theta)),
                      pivot[2]};
        float sx, sy;
        QVERIFY(projectToViewport(v, p[0], p[1], p[2], &sx, &sy));
        *x = qRound(sx);
        *y = qRound(sy);
    };
    int x = 0, y = 0;
    ringPixel(0.3, &x, &y);
    int handle = -1;
    QVERIFY(controller.beginTransformDrag(EditModeRotate, x, y, v.viewW, v.viewH, v.rotX, v.rotY, v.distance,
                                          v.panX, v.panY, &handle));
    QCOMPARE(handle, 2);
    float first = 0, last = 0;
    // The angle is read back from the rounded pixel and not taken as 0.3, so the reference has the
    // same rounding as the pixels handed to the controller.
    QVERIFY(rotationPlaneAngle(v, x, y, 2, pivot[0], pivot[1], pivot[2], &first));
    const std::vector<Vec> start = placedVertices(0);
    double swept = 0;
    float previous = first;
    for (int i = 1; i <= 30; ++i) {
        // Each step is 0.16 rad, about 9 degrees. It must stay well under half a turn, or the
        // short way round would be the wrong way. Thirty steps make 4.8 rad, about 275 degrees.
        ringPixel(0.3 + i * 0.16, &x, &y);
        controller.updateTransformDrag(EditModeRotate, 2, x, y, v.viewW, v.viewH, v.rotX, v.rotY, v.distance,
                                       v.panX, v.panY, false);
        QVERIFY(rotationPlaneAngle(v, x, y, 2, pivot[0], pivot[1], pivot[2], &last));
        swept += ringDragDegrees(last, previous, false);
        previous = last;
    }
    // Proves that the sum went on past the jump at +-180 degrees. A plain difference of first and
    // last angle would give about -85.
    QVERIFY(swept > 250.0);
    std::vector<Vec> expected;
    for (const Vec &p : start)
        expected.push_back(rotateAbout(p, {pivot[0], pivot[1], pivot[2]}, 2, swept));
    QVERIFY(maxDistance(placedVertices(0), expected) < 2e-3 * meshRadius(0));
    controller.endTransformDrag();
    // The thirty updates form one undo entry, written when the drag ends.
    QCOMPARE(controller.undoStack()->count(), 1);
    QCOMPARE(controller.undoStack()->text(0), QStringLiteral("旋转"));
}

void TransformHandlesTest::dragUndoEntry()
{
    AppController controller;
    addBoxModel(20, 20, 20);
    selectOnlyModel(0);
    const ViewParams v = topView();
    WorldBox box;
    QVERIFY(selectionWorldBounds(&box));
    float a[3], b[3], sx, sy;
    moveStubEnds(box, 0, a, b);
    // The +X stub runs along X, so only x has to be averaged; y and z are the same at both ends.
    QVERIFY(projectToViewport(v, (a[0] + b[0]) / 2, a[1], a[2], &sx, &sy));
    const int px = qRound(sx), py = qRound(sy);
    auto begin = [&] {
        return controller.beginTransformDrag(EditModeMove, px, py, v.viewW, v.viewH, v.rotX, v.rotY,
                                             v.distance, v.panX, v.panY);
    };
    auto step = [&](int x) {
        controller.updateTransformDrag(EditModeMove, 0, x, py, v.viewW, v.viewH, v.rotX, v.rotY, v.distance,
                                       v.panX, v.panY, false);
    };
    QSignalSpy dirty(&controller, &AppController::sliceDirtyRequested);

    // A drag that comes back to where it started changes nothing in the end: no entry.
    QVERIFY(begin());
    step(px + 40);
    step(px);
    // The comparison tolerance is relative, so against 0 this is in effect exact: returning to the
    // press pixel must restore the position without any rounding left over.
    QCOMPARE(models[0].posX, 0.0f);
    // The updates have sent the signal too. Clearing the spy leaves only what ending the drag
    // sends.
    dirty.clear();
    controller.endTransformDrag();
    QCOMPARE(dirty.count(), 1);
    QCOMPARE(controller.undoStack()->count(), 0);

    // Ending with no drag still reports the slice as out of date.
    controller.endTransformDrag();
    QCOMPARE(dirty.count(), 2);

    // The same press pixel works again because the model is back at its starting place.
    QVERIFY(begin());
    step(px + 40);
    const float moved = models[0].posX;
    // Only the size of the shift is checked. Which way +X points on the screen depends on the view
    // angle, so moving right may lower posX.
    QVERIFY(moved > 1.0f || moved < -1.0f);
    controller.endTransformDrag();
    QCOMPARE(controller.undoStack()->count(), 1);
    QCOMPARE(controller.undoStack()->text(0), QStringLiteral("移动"));
    // Undo and redo must restore the exact positions before and after the drag, not repeat the
    // pointer movement.
    controller.undo();
    QCOMPARE(models[0].posX, 0.0f);
    controller.redo();
    QCOMPARE(models[0].posX, moved);
    QVERIFY(!transformDragState().active);
}

// A Q_OBJECT class defined in a .cpp needs its moc output included after the class; without it the
// meta-object code for the test slots is missing.
SD_TEST_MAIN(TransformHandlesTest)
#include "tst_transform_handles.moc"
