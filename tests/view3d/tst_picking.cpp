#include "view3d/picking.h"
#include "view3d/renderer.h"

#include "scene/camera_math.h"
#include "scene/model_table.h"
#include "scene/view_matrices.h"
#include "view_fixtures.h"

#include "test_support.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

RenderState plateState(double w, double d, double h)
{
    RenderState s;
    s.sizeX = w;
    s.sizeY = d;
    s.sizeZ = h;
    return s;
}

SceneFrame frameOfState(const RenderState &s)
{
    SceneFrame f;
    f.sizeX = s.sizeX;
    f.sizeY = s.sizeY;
    f.sizeZ = s.sizeZ;
    f.offX = s.originX;
    f.offY = s.originY;
    return f;
}

ModelSlot &placeBox(float sx, float sy, float sz, float posX, float posY, float posZ)
{
    ModelSlot &slot = viewfix::appendLitBox(sx, sy, sz);
    slot.posX = posX;
    slot.posY = posY;
    slot.posZ = posZ;
    return slot;
}

} // namespace

class TestPicking : public QObject
{
    Q_OBJECT

private slots:
    void init() { scenefix::resetScene(); }
    void cleanupTestCase() { scenefix::resetScene(); }

    void nearerSurfaceWins_data();
    void nearerSurfaceWins();
    void rayStartingInsideABox_data();
    void rayStartingInsideABox();
    void missIsRetriedAround_data();
    void missIsRetriedAround();
    void nothingToCastAt();
    void plateRotationTurnsTheFrame();
    void outOfVolumeLimits_data();
    void outOfVolumeLimits();
    void gridLines_data();
    void gridLines();
};

void TestPicking::nearerSurfaceWins_data()
{
    QTest::addColumn<float>("rotX");
    QTest::addColumn<float>("rotY");
    QTest::addColumn<bool>("stackedFirst");
    QTest::addColumn<float>("targetZ");
    QTest::addColumn<bool>("expectStacked");

    // A 20 mm cube on the plate with a second one stacked on it; the pixel shows the point
    // (100, 100, targetZ) of the pair's outer surface.
    QTest::newRow("from above, top face") << 60.0f << 230.0f << false << 40.0001f << true;
    QTest::newRow("from above, top face, stacked first") << 60.0f << 230.0f << true << 40.0001f << true;
    QTest::newRow("from below, bottom face") << -60.0f << 40.0f << false << 0.0001f << false;
    QTest::newRow("from below, bottom face, stacked first") << -60.0f << 40.0f << true << 0.0001f << false;
    QTest::newRow("steep, top face") << 85.0f << 10.0f << true << 40.0001f << true;
}

void TestPicking::nearerSurfaceWins()
{
    QFETCH(float, rotX);
    QFETCH(float, rotY);
    QFETCH(bool, stackedFirst);
    QFETCH(float, targetZ);
    QFETCH(bool, expectStacked);
    const RenderState state = plateState(200, 200, 200);
    const int stackedIndex = stackedFirst ? 0 : 1;
    if (stackedFirst) {
        placeBox(20, 20, 20, 0, 0, 20);
        placeBox(20, 20, 20, 0, 0, 0);
    } else {
        placeBox(20, 20, 20, 0, 0, 0);
        placeBox(20, 20, 20, 0, 0, 20);
    }
    const ViewParams view{640, 480, rotX, rotY, 300.0f, 0.0f, 0.0f};
    float sx = 0.0f;
    float sy = 0.0f;
    QVERIFY(projectToViewport(view, frameOfState(state), 100.0f, 100.0f, targetZ, &sx, &sy));
    const int picked = pickAt(view, state, int(sx), int(sy));
    QCOMPARE(picked, expectStacked ? stackedIndex : 1 - stackedIndex);
}

void TestPicking::rayStartingInsideABox_data()
{
    QTest::addColumn<bool>("enclosingFirst");
    QTest::newRow("enclosing model first") << true;
    QTest::newRow("enclosing model second") << false;
}

void TestPicking::rayStartingInsideABox()
{
    QFETCH(bool, enclosingFirst);
    // The eye sits at (300, 200, 50) looking along -X, inside a 240 mm box whose far wall is at
    // x = 80. A small box lies just beyond that wall, its front face at x = 79.5, close enough that
    // its grown box begins before the big box's grown box ends. The wall is the nearer surface.
    const RenderState state = plateState(400, 400, 300);
    auto addEnclosing = [] { placeBox(240, 240, 100, 0, 0, 0); };
    auto addBeyond = [] { placeBox(10, 10, 10, -125.5f, 0, 45.0f - 0.0001f); };
    if (enclosingFirst) {
        addEnclosing();
        addBeyond();
    } else {
        addBeyond();
        addEnclosing();
    }
    const int enclosing = enclosingFirst ? 0 : 1;
    const ViewParams view{400, 400, 0.0f, 0.0f, 100.0f, 0.0f, -50.0f};
    QCOMPARE(pickAt(view, state, 200, 200), enclosing);

    // Without the enclosing model the small one is found straight ahead.
    removeModelAt(enclosing);
    QCOMPARE(pickAt(view, state, 200, 200), 0);
}

void TestPicking::missIsRetriedAround_data()
{
    QTest::addColumn<int>("present"); // bits: 1 left, 2 right, 4 above, 8 below
    QTest::addColumn<int>("expected");

    QTest::newRow("all four: left first") << 15 << 1;
    QTest::newRow("right, above, below: right") << 14 << 2;
    QTest::newRow("above and below: above") << 12 << 4;
    QTest::newRow("below only") << 8 << 8;
    QTest::newRow("none") << 0 << 0;
}

void TestPicking::missIsRetriedAround()
{
    QFETCH(int, present);
    QFETCH(int, expected);
    // Straight down at rotY 0: screen right is world +Y, screen up is world -X, and one pixel is
    // 0.38 mm on the plate. The clicked pixel's ray meets the plate centre (100, 100), which no
    // model covers; each model covers only the point 3 pixels off in its direction.
    const RenderState state = plateState(200, 200, 200);
    int indexOf[16] = {};
    // Added in reverse order of the retries, so that model order cannot explain the answer.
    if (present & 8) {
        indexOf[8] = modelCount;
        placeBox(8, 8, 5, 4.5f, 0, 0); // x in [100.5, 108.5]
    }
    if (present & 4) {
        indexOf[4] = modelCount;
        placeBox(8, 8, 5, -4.5f, 0, 0); // x in [91.5, 99.5]
    }
    if (present & 2) {
        indexOf[2] = modelCount;
        placeBox(8, 8, 5, 0, 4.5f, 0);
    }
    if (present & 1) {
        indexOf[1] = modelCount;
        placeBox(8, 8, 5, 0, -4.5f, 0);
    }
    const ViewParams view{400, 400, 90.0f, 0.0f, 200.0f, 0.0f, 0.0f};
    const int picked = pickAt(view, state, 200, 200);
    QCOMPARE(picked, expected ? indexOf[expected] : -1);
}

void TestPicking::nothingToCastAt()
{
    const RenderState state = plateState(200, 200, 200);
    const ViewParams view{400, 300, 60.0f, 230.0f, 300.0f, 0.0f, 0.0f};
    QCOMPARE(pickAt(view, state, 200, 150), -1); // no models

    placeBox(150, 150, 50, 0, 0, 0);
    QCOMPARE(pickAt(view, state, 200, 150), 0);
    QCOMPARE(pickAt(view, state, -1, 150), -1);
    QCOMPARE(pickAt(view, state, 400, 150), -1);
    QCOMPARE(pickAt(view, state, 200, 300), -1);
    QCOMPARE(pickAt({0, 300, 60.0f, 230.0f, 300.0f, 0.0f, 0.0f}, state, 0, 150), -1);

    // castPickRay itself refuses pixels outside its viewport.
    const ViewMatrices m = sceneViewMatrices(view, 100.0, 100.0, 0.0, 0.0, 0.0);
    QCOMPARE(castPickRay(m.viewport, m.modelView, m.projection, 100.0f, 100.0f, 200, 150), 0);
    QCOMPARE(castPickRay(m.viewport, m.modelView, m.projection, 100.0f, 100.0f, 200, 300), -1);
}

void TestPicking::plateRotationTurnsTheFrame()
{
    // A box off-centre along +X; the camera looks straight down. Turning the frame by 180 degrees
    // about the plate centre brings the box to the mirrored pixel.
    RenderState state = plateState(200, 200, 100);
    placeBox(20, 20, 10, 50, 0, 0);
    const ViewParams view{400, 400, 90.0f, 0.0f, 300.0f, 0.0f, 0.0f};
    float sx = 0.0f;
    float sy = 0.0f;
    QVERIFY(projectToViewport(view, frameOfState(state), 150.0f, 100.0f, 10.0f, &sx, &sy));
    const int mirrorX = 400 - int(sx);
    const int mirrorY = 400 - int(sy);
    QCOMPARE(pickAt(view, state, int(sx), int(sy)), 0);
    QCOMPARE(pickAt(view, state, mirrorX, mirrorY), -1);
    state.plateRotationDeg = 180.0f;
    QCOMPARE(pickAt(view, state, int(sx), int(sy)), -1);
    QCOMPARE(pickAt(view, state, mirrorX, mirrorY), 0);
}

void TestPicking::outOfVolumeLimits_data()
{
    QTest::addColumn<int>("face"); // 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z
    QTest::addColumn<float>("beyond");
    QTest::addColumn<bool>("outside");

    const char *names[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
    for (int f = 0; f < 6; ++f) {
        QTest::addRow("%s touching within 0.01", names[f]) << f << 0.005f << false;
        QTest::addRow("%s 0.02 beyond", names[f]) << f << 0.02f << true;
    }
}

void TestPicking::outOfVolumeLimits()
{
    QFETCH(int, face);
    QFETCH(float, beyond);
    QFETCH(bool, outside);
    const float w = 100.0f;
    const float d = 80.0f;
    const float h = 60.0f;
    // The 10 mm cube spans [W/2 + posX - 5, W/2 + posX + 5] and [posZ + 0.0001, posZ + 10.0001].
    float px = 0.0f;
    float py = 0.0f;
    float pz = 20.0f;
    switch (face) {
    case 0:
        px = w / 2 + beyond - 5;
        break;
    case 1:
        px = -w / 2 - beyond + 5;
        break;
    case 2:
        py = d / 2 + beyond - 5;
        break;
    case 3:
        py = -d / 2 - beyond + 5;
        break;
    case 4:
        pz = h + beyond - 10.0001f;
        break;
    default:
        pz = -beyond - 0.0001f;
        break;
    }
    placeBox(10, 10, 10, px, py, pz);
    WorldBox box;
    QVERIFY(placedModelBox(0, w / 2, d / 2, &box));
    QCOMPARE(boxOutsideVolume(box, w, d, h), outside);
}

void TestPicking::gridLines_data()
{
    QTest::addColumn<float>("size");
    QTest::addColumn<QVector<float>>("expected");

    QTest::newRow("125 mm, centred") << 125.0f
                                     << QVector<float>{2.5f, 22.5f, 42.5f, 62.5f, 82.5f, 102.5f, 122.5f};
    QTest::newRow("100 mm, edge to edge") << 100.0f << QVector<float>{0, 20, 40, 60, 80, 100};
    QTest::newRow("below one cell") << 12.0f << QVector<float>{6.0f};
    QTest::newRow("just under 60") << 59.99f << QVector<float>{9.995f, 29.995f, 49.995f};
    QTest::newRow("too large for a grid") << 5e10f << QVector<float>{};
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << QVector<float>{};
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << QVector<float>{};
}

void TestPicking::gridLines()
{
    QFETCH(float, size);
    QFETCH(QVector<float>, expected);
    const QVector<float> lines = plateGridLinePositions(size);
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(std::fabs(lines[i] - expected[i]) < 1e-4f, qPrintable(QString::number(lines[i])));
}

SD_TEST_MAIN(TestPicking)
#include "tst_picking.moc"
