/*
 * Runs the controller's automatic arranging and turning on real box models and checks where the
 * boxes end up, which change events are emitted and what lands on the undo stack. The tests follow
 * one course: set the plate size, append boxes to the global model list, build a controller and
 * call it. Positions are then read back through the models' world bounds, not their position
 * fields. The model list is shared by the tests, so it is reset before and after each one.
 */
#include "controller_fixtures.h"
#include "scene/app_controller.h"
#include "scene/model_table.h"
#include "scene/world_bounds.h"

#include "test_support.h"

#include <QUndoStack>

#include <cmath>

using ctlfix::SignalLog;

namespace {

struct Size
{
    float x, y, z;
};

struct Corner
{
    float x, y, z;
};

// A model without bounds comes back as (-1, -1, -1), which matches no expected corner because the
// rows hold no negative coordinate, so the comparison in arrange() fails.
Corner lowerCorner(int i)
{
    WorldBox b;
    if (!modelWorldBounds(i, &b))
        return {-1, -1, -1};
    return {b.minX, b.minY, b.minZ};
}

// 2e-3 absorbs float rounding and still separates 9.95 from the 9.975 that plain centring would
// give in the row 0.05 past the margin.
bool near(float a, float b)
{
    return std::fabs(a - b) < 2e-3f;
}

} // namespace

// QtTest keeps column values by metatype, and the macro has to stand at global scope, outside the
// unnamed namespace that holds the two structs.
Q_DECLARE_METATYPE(QList<Size>)
Q_DECLARE_METATYPE(QList<Corner>)

class TestAutoArrange : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before and cleanup() after every data row, so the boxes of a row start
    // at index 0.
    void init() { scenefix::resetScene(); }
    void cleanup() { scenefix::resetScene(); }

    // Box lower corners after arranging models of the given sizes (in index order).
    void arrange_data()
    {
        QTest::addColumn<double>("plateW");
        QTest::addColumn<double>("plateD");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<QList<Size>>("sizes");
        QTest::addColumn<QList<Corner>>("corners");
        // Two in the first row, one in the second; the 105 x 105 layer from (5, 5) is centred.
        QTest::newRow("three on a small plate")
            << 120.0 << 120.0 << 5.0 << QList<Size>{{50, 50, 20}, {50, 50, 20}, {50, 50, 20}}
            << QList<Corner>{{7.5f, 7.5f, 0.0001f}, {62.5f, 7.5f, 0.0001f}, {7.5f, 62.5f, 0.0001f}};
        // Four fill layer 0; the fifth starts layer 1 at 20 + 5 and is centred on its own.
        QTest::newRow("fifth goes up a layer")
            << 120.0 << 120.0 << 5.0
            << QList<Size>{{50, 50, 20}, {50, 50, 20}, {50, 50, 20}, {50, 50, 20}, {50, 50, 20}}
            << QList<Corner>{{7.5f, 7.5f, 0.0001f},
                             {62.5f, 7.5f, 0.0001f},
                             {7.5f, 62.5f, 0.0001f},
                             {62.5f, 62.5f, 0.0001f},
                             {35.0f, 35.0f, 25.0f}};
        QTest::newRow("negative spacing is zero")
            << 120.0 << 100.0 << -5.0 << QList<Size>{{60, 30, 5}, {60, 30, 5}}
            << QList<Corner>{{0.0f, 35.0f, 0.0001f}, {60.0f, 35.0f, 0.0001f}};
        QTest::newRow("zero spacing") << 120.0 << 100.0 << 0.0 << QList<Size>{{60, 30, 5}, {60, 30, 5}}
                                      << QList<Corner>{{0.0f, 35.0f, 0.0001f}, {60.0f, 35.0f, 0.0001f}};
        // Spacing 10 gives a tolerance of 0.1: 0.05 past the right margin stays in the row (and the
        // centring then pulls the row back to the margin).
        QTest::newRow("0.05 past the margin stays")
            << 200.0 << 200.0 << 10.0 << QList<Size>{{100, 40, 5}, {70.05f, 40, 5}}
            << QList<Corner>{{9.95f, 80.0f, 0.0001f}, {119.95f, 80.0f, 0.0001f}};
        // The second box would end at 10 + 100 + 10 + 70.2 = 190.2, beyond the margin at 190 plus
        // 0.1, so it opens a new row. The layer is then 100 wide and 40 + 10 + 40 = 90 deep, which
        // centres it at (200 - 100) / 2 = 50 and (200 - 90) / 2 = 55.
        QTest::newRow("0.2 past the margin wraps")
            << 200.0 << 200.0 << 10.0 << QList<Size>{{100, 40, 5}, {70.2f, 40, 5}}
            << QList<Corner>{{50.0f, 55.0f, 0.0001f}, {50.0f, 105.0f, 0.0001f}};
        // A flat model counts as 0.001 mm tall, so the next layer starts at 0.001 + 5.
        QTest::newRow("flat model") << 120.0 << 120.0 << 5.0 << QList<Size>{{110, 110, 0}, {50, 50, 10}}
                                    << QList<Corner>{{5.0f, 5.0f, 0.0001f}, {35.0f, 35.0f, 5.001f}};
        // Wider than the row: still placed, and aligned to the left margin instead of centred.
        QTest::newRow("too wide for the plate")
            << 100.0 << 100.0 << 5.0 << QList<Size>{{150, 20, 5}} << QList<Corner>{{5.0f, 40.0f, 0.0001f}};
    }

    void arrange()
    {
        QFETCH(double, plateW);
        QFETCH(double, plateD);
        QFETCH(double, spacing);
        QFETCH(QList<Size>, sizes);
        QFETCH(QList<Corner>, corners);
        ctlfix::setActiveDevice(plateW, plateD, 100);
        for (int i = 0; i < sizes.size(); ++i) {
            ModelSlot &m = scenefix::appendBox(sizes[i].x, sizes[i].y, sizes[i].z);
            // The models start scattered, because the result must not depend on where they stood
            // before.
            m.posX = -30.0f + 9.0f * float(i);
            m.posY = 17.0f - 4.0f * float(i);
            m.posZ = 3.0f * float(i);
        }
        AppController controller;
        SignalLog log(&controller);
        controller.autoArrangeModels(spacing);
        for (int i = 0; i < corners.size(); ++i) {
            const Corner c = lowerCorner(i);
            QVERIFY2(
                near(c.x, corners[i].x) && near(c.y, corners[i].y) && near(c.z, corners[i].z),
                qPrintable(QStringLiteral("model %1 at (%2, %3, %4)").arg(i).arg(c.x).arg(c.y).arg(c.z)));
        }
        // However many boxes move, one call gives one model event, one dirty event and a single
        // undo step.
        QCOMPARE(log.modelEvents(), (QStringList{"model", "dirty"}));
        QCOMPARE(controller.undoStack()->count(), 1);
        QCOMPARE(controller.undoStack()->text(0), QStringLiteral("自动摆放"));
    }

    void arrangeAgainChangesNothingButStillReports()
    {
        ctlfix::setActiveDevice(120, 120, 100);
        scenefix::appendBox(50, 50, 20);
        scenefix::appendBox(50, 50, 20);
        AppController controller;
        controller.autoArrangeModels(5.0);
        SignalLog log(&controller);
        controller.autoArrangeModels(5.0);
        QCOMPARE(log.modelEvents(), (QStringList{"model", "dirty"}));
        // Still 1: the second call moved nothing and pushed no further undo step, although it
        // reported its events.
        QCOMPARE(controller.undoStack()->count(), 1);
        scenefix::resetScene();
        log.clear();
        controller.autoArrangeModels(5.0);
        // With an empty scene the call stays silent; the full event list is compared here, not
        // just the model events.
        QCOMPARE(log.events, QStringList());
    }

    void orient_data()
    {
        QTest::addColumn<float>("rotX");
        QTest::addColumn<float>("rotY");
        QTest::addColumn<float>("degX");
        QTest::addColumn<float>("degY");
        QTest::addColumn<bool>("turned");
        QTest::newRow("both within 7 degrees") << 95.0f << 3.0f << 90.0f << 0.0f << false;
        QTest::newRow("Y 10 degrees off") << 95.0f << 10.0f << 90.0f << 0.0f << true;
        // The tolerance is strict: 97 - 90 = 7 already counts as off, and the model is turned.
        QTest::newRow("X exactly 7 off") << 97.0f << 0.0f << 90.0f << 0.0f << true;
        // -175 and 180 are 355 apart as numbers but 5 on the circle, so the model counts as
        // already in place.
        QTest::newRow("wrapped across 180") << -175.0f << 20.0f << 180.0f << 20.0f << false;
        QTest::newRow("a whole turn apart") << 450.0f << -360.0f << 90.0f << 0.0f << false;
        QTest::newRow("flat to upright") << 0.0f << 0.0f << 90.0f << 0.0f << true;
    }

    void orient()
    {
        QFETCH(float, rotX);
        QFETCH(float, rotY);
        QFETCH(float, degX);
        QFETCH(float, degY);
        QFETCH(bool, turned);
        ctlfix::setActiveDevice(200, 200, 200);
        ModelSlot &m = scenefix::appendBox(40, 20, 10);
        m.rotX = rotX;
        m.rotY = rotY;
        m.posZ = 50.0f;
        WorldBox before;
        QVERIFY(modelWorldBounds(0, &before));
        AppController controller;
        SignalLog log(&controller);
        controller.rotateAllModelsWorldXAndYDeg(degX, degY);
        if (!turned) {
            // An accepted angle is kept as it was, not rewritten to the target or normalised: 450
            // stays 450.
            QCOMPARE(models[0].rotX, rotX);
            QCOMPARE(models[0].rotY, rotY);
            QCOMPARE(log.events, QStringList());
            QCOMPARE(controller.undoStack()->count(), 0);
            return;
        }
        // A turned model takes both target angles exactly, even if just one axis was out of
        // tolerance: in the row with Y 10 degrees off, X goes from 95 to 90 as well.
        QCOMPARE(models[0].rotX, degX);
        QCOMPARE(models[0].rotY, degY);
        WorldBox after;
        QVERIFY(modelWorldBounds(0, &after));
        // The box centre stays where it was (the model floats high enough not to be lifted).
        QVERIFY(near(after.centerX(), before.centerX()));
        QVERIFY(near(after.centerY(), before.centerY()));
        QVERIFY(near(after.centerZ(), before.centerZ()));
        QCOMPARE(log.modelEvents(), (QStringList{"model", "dirty"}));
        QCOMPARE(controller.undoStack()->text(0), QStringLiteral("自动角度"));
    }

    void orientLiftsEveryModel()
    {
        ctlfix::setActiveDevice(200, 200, 200);
        scenefix::appendBox(40, 20, 10);
        scenefix::appendBox(10, 10, 10).rotX = 90.0f; // already upright: not turned
        models[1].posX = 50.0f;
        models[1].posZ = -30.0f; // but below the plate
        AppController controller;
        controller.rotateAllModelsWorldXAndYDeg(90.0f, 0.0f);
        for (int i = 0; i < 2; ++i) {
            WorldBox b;
            QVERIFY(modelWorldBounds(i, &b));
            // The 1e-5 slack is for float rounding and is smaller than 0.0001, so a box resting at
            // exactly 0 would fail.
            QVERIFY(b.minZ >= 0.0001f - 1e-5f);
        }
        QCOMPARE(models[1].rotX, 90.0f);
    }
};

SD_TEST_MAIN(TestAutoArrange)
#include "tst_auto_arrange.moc"
