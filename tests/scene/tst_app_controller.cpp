/*
 * Drives an AppController against the global model table and selection, then checks what is stored
 * there and which signals came out, and in what order. The models live in globals and not in the
 * controller, so a test can fill or alter slots directly, build a controller on top and compare
 * the slots afterwards. Signal spies and logs are attached after the set-up calls, so that only
 * the action under test is recorded. Functions ending in _data supply the rows for the test of the
 * same name.
 */
#include "controller_fixtures.h"
#include "scene/app_controller.h"
#include "scene/camera_math.h"
#include "scene/model_table.h"
#include "scene/world_bounds.h"

#include "test_support.h"

#include <QDataStream>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <cmath>

using ctlfix::SignalLog;

namespace {

// What the log holds after one change to the models: the model signal first, then the request to
// slice again.
const QStringList changed{"model", "dirty"};

// A binary STL cube of the given edge, written to path.
bool writeCubeStl(const QString &path, float edge)
{
    // The slot only carries the mesh pointer here and never enters the table, so the mesh is freed
    // by hand below.
    ModelSlot cube;
    cube.triangles = scenefix::makeBoxTriangles(0, 0, 0, edge, edge, edge);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    // QDataStream writes big-endian by default and floats as 8-byte doubles; STL needs
    // little-endian, 4-byte floats, so both settings must come before the first number.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out.writeRawData(QByteArray(80, ' ').constData(), 80);
    out << quint32(12);
    for (int i = 0; i < 12; ++i) {
        // Reads 12 floats in one run from the normal on through the three vertices, so it depends
        // on Triangle keeping them adjacent and in that order. The normals are zero, as
        // makeBoxTriangles leaves them.
        const float *f = cube.triangles[i].normal;
        for (int k = 0; k < 12; ++k)
            out << f[k];
        // The 2-byte attribute word that ends a record; without it the next facet would be read 2
        // bytes off.
        out << quint16(0);
    }
    std::free(cube.triangles);
    return true;
}

} // namespace

// Qt Test runs the private slots, once per row where there is a _data partner, with init and
// cleanup around each row.
class TestAppController : public QObject
{
    Q_OBJECT

private slots:
    // Sets a 200 x 100 x 80 plate with origin code 0, the ground for the expected coordinates
    // below. The drag state is a global that resetScene doesn't touch, so it is reset separately.
    void init()
    {
        scenefix::resetScene();
        ctlfix::setActiveDevice(200, 100, 80, 0);
        transformDragState() = TransformDragState();
    }

    // Runs even when a failed comparison has left the test early, so no models carry over to the
    // next row.
    void cleanup() { scenefix::resetScene(); }

    // Fixes the names and the order of what the meta-object exposes; adding, renaming or moving a
    // signal, invokable method or property fails here.
    void signalsAndPropertiesInOrder()
    {
        // Starting at methodOffset leaves out what QObject itself declares. pickModel is expected
        // twice because the meta-object holds two signatures of that name.
        const QMetaObject &mo = AppController::staticMetaObject;
        QStringList methods;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            methods << QString::fromLatin1(mo.method(i).name());
        QCOMPARE(methods, (QStringList{"toastRequested",
                                       "modelChanged",
                                       "sliceDirtyRequested",
                                       "undoRedoStateChanged",
                                       "importStl",
                                       "deleteSelected",
                                       "deleteOutOfBoundsModels",
                                       "copySelectedModel",
                                       "pasteModel",
                                       "autoArrangeModels",
                                       "rotateAllModelsWorldXAndYDeg",
                                       "canPasteModel",
                                       "pickModel",
                                       "pickModel",
                                       "selectModel",
                                       "applyMultiSelection",
                                       "isModelIndexSelected",
                                       "selectedCount",
                                       "modelLabel",
                                       "modelName",
                                       "modelTriangleCount",
                                       "undo",
                                       "redo",
                                       "canUndo",
                                       "canRedo"}));
        QStringList properties;
        for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
            properties << QString::fromLatin1(mo.property(i).name());
            // All properties share one notify signal, so a single modelChanged refreshes every
            // binding to them.
            QCOMPARE(mo.property(i).notifySignal().name(), QByteArray("modelChanged"));
        }
        QCOMPARE(properties, (QStringList{"modelCount", "selectedIndex", "hasSelection", "posX", "posY",
                                          "posZ", "rotX", "rotY", "rotZ", "scale", "editMode"}));
        AppController controller;
        // With nothing selected the getters fall back to neutral values: no edit mode, scale 1 and
        // position 0.
        QCOMPARE(controller.editMode(), -1);
        QCOMPARE(controller.scale(), 1.0f);
        QCOMPARE(controller.posX(), 0.0f);
    }

    // Shown positions are machine coordinates: plate coordinates minus the origin offset.
    void machineCoordinates_data()
    {
        QTest::addColumn<int>("origin");
        QTest::addColumn<float>("shownX");
        QTest::addColumn<float>("shownY");
        // A model at the plate centre of a 200 x 100 plate.
        QTest::newRow("bottom left") << 0 << 100.0f << 50.0f;
        // Shown = stored + half the plate - origin offset. With the origin at the top, y is 0 + 50
        // - 100 = -50.
        QTest::newRow("top left") << 1 << 100.0f << -50.0f;
        // With the origin on the right, x is 0 + 100 - 200 = -100.
        QTest::newRow("bottom right") << 2 << -100.0f << 50.0f;
        QTest::newRow("top right") << 3 << -100.0f << -50.0f;
        QTest::newRow("centre") << 4 << 0.0f << 0.0f;
        // An origin code outside 0 to 4 behaves like bottom left.
        QTest::newRow("unknown code") << 9 << 100.0f << 50.0f;
    }

    void machineCoordinates()
    {
        QFETCH(int, origin);
        QFETCH(float, shownX);
        QFETCH(float, shownY);
        // Replaces the device from init, since the origin is what varies here.
        ctlfix::setActiveDevice(200, 100, 80, origin);
        ctlfix::appendBoxes(1);
        models[0].posX = 0.0f;
        AppController controller;
        controller.selectModel(0);
        QCOMPARE(controller.posX(), shownX);
        QCOMPARE(controller.posY(), shownY);

        // Setting the shown value back and forth lands on the same stored position.
        controller.setPosX(shownX + 12.5f);
        // Shown and stored values differ by a constant, so a step passes through unchanged: for
        // bottom right, -100 + 12.5 = -87.5 is shown and 12.5 is stored.
        controller.setPosY(shownY - 4.0f);
        QCOMPARE(models[0].posX, 12.5f);
        QCOMPARE(models[0].posY, -4.0f);
        QCOMPARE(controller.posX(), shownX + 12.5f);

        controller.setPosX(0.0f);
        // Shown 0 is the machine origin, so the stored value is the negated shownX: -100 with the
        // origin on the left, 100 on the right, 0 in the centre.
        QCOMPARE(models[0].posX, shownX == 100.0f ? -100.0f : (shownX == 0.0f ? 0.0f : 100.0f));
    }

    void multiSelectionMovesRigidly_data()
    {
        QTest::addColumn<int>("axis");
        QTest::newRow("x") << 0;
        QTest::newRow("y") << 1;
        QTest::newRow("z") << 2;
    }

    void multiSelectionMovesRigidly()
    {
        QFETCH(int, axis);
        ctlfix::appendBoxes(3);
        // A member pointer lets the same checks serve all three axes; only the setter has to be
        // chosen by hand.
        float ModelSlot::*field =
            axis == 0 ? &ModelSlot::posX : (axis == 1 ? &ModelSlot::posY : &ModelSlot::posZ);
        models[0].*field = 10.0f;
        models[1].*field = 30.0f;
        models[2].*field = 50.0f;
        AppController controller;
        // Mask 0x3 selects models 0 and 1 with 0 as primary; model 2 stays unselected to show that
        // it isn't moved.
        controller.applyMultiSelection(0x3, 0);
        SignalLog log(&controller);
        if (axis == 0)
            controller.setPosX(controller.posX() + 5.0f);
        else if (axis == 1)
            controller.setPosY(controller.posY() + 5.0f);
        else
            controller.setPosZ(controller.posZ() + 5.0f);
        // The setter takes the primary's new position and applies the difference to the whole
        // selection: 10 to 15 is +5, so 30 becomes 35 and the gap of 20 stays.
        QCOMPARE(models[0].*field, 15.0f);
        QCOMPARE(models[1].*field, 35.0f);
        QCOMPARE(models[2].*field, 50.0f);
        QCOMPARE(log.modelEvents(), changed);
        // Moving two models is one undo step, so a single undo takes both back.
        QCOMPARE(controller.undoStack()->count(), 1);
        QCOMPARE(controller.undoStack()->text(0), QStringLiteral("移动"));
    }

    void liftBringsModelBackToTheFloor()
    {
        ctlfix::appendBoxes(1);
        // The model must rest on the floor already, so that being lifted back returns it exactly
        // to where it started.
        liftModelAboveFloor(0);
        AppController controller;
        controller.selectModel(0);
        QSignalSpy modelSpy(&controller, &AppController::modelChanged);
        QSignalSpy dirtySpy(&controller, &AppController::sliceDirtyRequested);
        const float before = models[0].posZ;
        // Asks for a place well below the plate; the setter stores it and the lift then raises the
        // model again.
        controller.setPosZ(-20.0f);
        WorldBox box;
        QVERIFY(modelWorldBounds(0, &box));
        // The lift leaves the bottom 0.0001 above the plate rather than at exactly zero.
        QVERIFY(std::fabs(box.minZ - 0.0001f) < 1e-5f);
        QVERIFY(std::fabs(models[0].posZ - before) <= 1e-6f);
        // Start and end position agree, so there is nothing to undo, yet both signals still go out
        // once. A view that shows the typed -20 needs modelChanged to return to the real value.
        QCOMPARE(controller.undoStack()->count(), 0);
        QCOMPARE(modelSpy.count(), 1);
        QCOMPARE(dirtySpy.count(), 1);
    }

    // The range 0.001 to 1000 includes its ends. Raising zero and negative values to the lower
    // limit keeps a mesh from collapsing to a point or being mirrored.
    void scaleIsClamped_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("stored");
        QTest::newRow("zero") << 0.0f << 0.001f;
        QTest::newRow("negative") << -3.0f << 0.001f;
        QTest::newRow("lower limit") << 0.001f << 0.001f;
        QTest::newRow("in range") << 2.5f << 2.5f;
        QTest::newRow("upper limit") << 1000.0f << 1000.0f;
        QTest::newRow("too large") << 5000.0f << 1000.0f;
    }

    void scaleIsClamped()
    {
        QFETCH(float, value);
        QFETCH(float, stored);
        ctlfix::appendBoxes(2);
        models[1].posX = 60.0f;
        AppController controller;
        // Both models are selected with 1 as primary, so the checks on model 0 show that the
        // others in the selection follow.
        controller.applyMultiSelection(0x3, 1);
        const float x0 = models[0].posX;
        controller.setScale(value);
        QCOMPARE(models[0].scale, stored);
        QCOMPARE(models[1].scale, stored);
        QCOMPARE(controller.scale(), stored);
        QCOMPARE(models[0].posX, x0); // scaling moves nothing sideways
        QCOMPARE(controller.undoStack()->text(0), QStringLiteral("缩放"));
    }

    // A turn keeps the centre of the model's box where it was (the lift may only raise it).
    void rotationKeepsBoxCentre_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<float>("degrees");
        QTest::newRow("z 90") << 2 << 90.0f;
        // The angle is kept as entered and not reduced to 40, so the field shows what was typed.
        QTest::newRow("z 400, stored unwrapped") << 2 << 400.0f;
        QTest::newRow("x 45") << 0 << 45.0f;
        QTest::newRow("y -30") << 1 << -30.0f;
    }

    void rotationKeepsBoxCentre()
    {
        QFETCH(int, axis);
        QFETCH(float, degrees);
        scenefix::appendBox(40, 10, 20, QStringLiteral("bar"));
        models[0].posX = 15.0f;
        // High enough that the lift stays out of it: at y -30 the 40 x 10 x 20 bar reaches 20 *
        // 0.5 + 10 * 0.866 = 18.7 below its centre. That is why centre z can be compared too.
        models[0].posZ = 30.0f;
        AppController controller;
        controller.selectModel(0);
        WorldBox before, after;
        QVERIFY(modelWorldBounds(0, &before));
        if (axis == 0)
            controller.setRotX(degrees);
        else if (axis == 1)
            controller.setRotY(degrees);
        else
            controller.setRotZ(degrees);
        QVERIFY(modelWorldBounds(0, &after));
        // Read from the slot and not through the controller, so a getter that wraps the angle
        // couldn't hide a wrong stored value.
        const float stored[3] = {models[0].rotX, models[0].rotY, models[0].rotZ};
        QCOMPARE(stored[axis], degrees);
        QVERIFY(std::fabs(after.centerX() - before.centerX()) < 1e-3f);
        QVERIFY(std::fabs(after.centerY() - before.centerY()) < 1e-3f);
        QVERIFY(std::fabs(after.centerZ() - before.centerZ()) < 1e-3f);
        QCOMPARE(controller.undoStack()->text(0), QStringLiteral("旋转"));
    }

    void settersWithoutPrimaryDoNothing()
    {
        ctlfix::appendBoxes(2);
        AppController controller;
        // A snapshot of the table to compare with after all seven setters have run without a
        // primary.
        const ctlfix::TableState start = ctlfix::tableState();
        SignalLog log(&controller);
        controller.setPosX(5);
        controller.setPosY(5);
        controller.setPosZ(5);
        controller.setRotX(5);
        controller.setRotY(5);
        controller.setRotZ(5);
        controller.setScale(5);
        QCOMPARE(ctlfix::tableState(), start);
        // Checks the full log and not just modelEvents, so a stray undo signal would fail too.
        QCOMPARE(log.events, QStringList());
    }

    // Modes run from -1 (none) to 2, and values outside are pulled to the nearer end.
    void editMode_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("move") << -1 << 0 << 0 << true;
        QTest::newRow("too high") << -1 << 7 << 2 << true;
        QTest::newRow("too low") << 1 << -5 << -1 << true;
        QTest::newRow("same again") << 1 << 1 << 1 << false;
        // The value is clamped before it is compared: 9 becomes 2, which is already set, so
        // nothing is emitted.
        QTest::newRow("clamped to the same") << 2 << 9 << 2 << false;
    }

    void editMode()
    {
        QFETCH(int, start);
        QFETCH(int, value);
        QFETCH(int, stored);
        QFETCH(bool, emitted);
        AppController controller;
        controller.setEditMode(start);
        QSignalSpy spy(&controller, &AppController::modelChanged);
        // Goes through the property system, as a QML binding would, so the property's write
        // accessor is tested as well.
        controller.setProperty("editMode", value);
        QCOMPARE(controller.editMode(), stored);
        QCOMPARE(spy.count(), emitted ? 1 : 0);
    }

    void selectModel_data()
    {
        QTest::addColumn<quint64>("mask");
        QTest::addColumn<int>("primary");
        QTest::addColumn<int>("index");
        QTest::addColumn<quint64>("newMask");
        QTest::addColumn<int>("newPrimary");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("select one") << quint64(0) << -1 << 2 << quint64(0x4) << 2 << true;
        QTest::newRow("already the only one") << quint64(0x4) << 2 << 2 << quint64(0x4) << 2 << false;
        // Mask 0x6 holds models 1 and 2. Model 2 is already primary, but model 1 drops out, so
        // this counts as a change.
        QTest::newRow("one of several") << quint64(0x6) << 2 << 2 << quint64(0x4) << 2 << true;
        QTest::newRow("none") << quint64(0x6) << 1 << -1 << quint64(0) << -1 << true;
        QTest::newRow("none when nothing selected") << quint64(0) << -1 << -1 << quint64(0) << -1 << false;
        // Only -1 means "select none"; lower values are ignored and leave the selection alone.
        QTest::newRow("below -1") << quint64(0x2) << 1 << -2 << quint64(0x2) << 1 << false;
        // With four models the last valid index is 3, so 4 is the first one to be refused.
        QTest::newRow("past the count") << quint64(0x2) << 1 << 4 << quint64(0x2) << 1 << false;
    }

    void selectModel()
    {
        QFETCH(quint64, mask);
        QFETCH(int, primary);
        QFETCH(int, index);
        QFETCH(quint64, newMask);
        QFETCH(int, newPrimary);
        QFETCH(bool, emitted);
        ctlfix::appendBoxes(4);
        // Written straight to the globals, so the starting state doesn't depend on the selection
        // functions under test.
        selectionMask = mask;
        primaryIndex = primary;
        AppController controller;
        QSignalSpy spy(&controller, &AppController::modelChanged);
        controller.selectModel(index);
        QCOMPARE(quint64(selectionMask), newMask);
        QCOMPARE(primaryIndex, newPrimary);
        QCOMPARE(controller.selectedIndex(), newPrimary);
        QCOMPARE(controller.hasSelection(), newMask != 0);
        QCOMPARE(spy.count(), emitted ? 1 : 0);
    }

    // The primary is the given one if it is selected, else the old one if it still is, else the
    // highest selected model. Mask 0xA is models 1 and 3, so with neither usable the result is 3.
    void applyMultiSelection_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("oldPrimary");
        QTest::addColumn<quint64>("mask");
        QTest::addColumn<int>("primary");
        QTest::addColumn<quint64>("newMask");
        QTest::addColumn<int>("newPrimary");
        QTest::newRow("primary not selected, old one neither")
            << 4 << 2 << quint64(0xA) << 0 << quint64(0xA) << 3;
        QTest::newRow("old primary still selected") << 4 << 1 << quint64(0xA) << 0 << quint64(0xA) << 1;
        QTest::newRow("given primary") << 4 << 1 << quint64(0xA) << 3 << quint64(0xA) << 3;
        QTest::newRow("primary out of range") << 4 << -1 << quint64(0xA) << 9 << quint64(0xA) << 3;
        // Four models leave only the low four bits: 0xF1 becomes 0x1, and model 0 is the one
        // primary left.
        QTest::newRow("bits past the count are cut")
            << 4 << -1 << quint64(0xF0 | 0x1) << 5 << quint64(0x1) << 0;
        QTest::newRow("empty mask") << 4 << 1 << quint64(0) << 1 << quint64(0) << -1;
        QTest::newRow("no models") << 0 << -1 << quint64(0x3) << 0 << quint64(0) << -1;
        // A full table uses the whole 64-bit mask. This is the edge for any cut built by shifting,
        // since a shift by 64 is undefined.
        QTest::newRow("all 64") << 64 << -1 << ~quint64(0) << 0 << ~quint64(0) << 0;
    }

    void applyMultiSelection()
    {
        QFETCH(int, count);
        QFETCH(int, oldPrimary);
        QFETCH(quint64, mask);
        QFETCH(int, primary);
        QFETCH(quint64, newMask);
        QFETCH(int, newPrimary);
        ctlfix::appendBoxes(count, 2, 2, 2);
        if (oldPrimary >= 0)
            selectOnlyModel(oldPrimary);
        AppController controller;
        QSignalSpy spy(&controller, &AppController::modelChanged);
        controller.applyMultiSelection(mask, primary);
        QCOMPARE(quint64(selectionMask), newMask);
        QCOMPARE(primaryIndex, newPrimary);
        // Emitted once even if nothing changes, as in the row without models; selectModel stays
        // silent in such a case.
        QCOMPARE(spy.count(), 1);
        int bits = 0;
        // m &= m - 1 clears the lowest set bit, so the loop runs once per selected model: 0xA,
        // 0x8, 0 makes two.
        for (quint64 m = newMask; m; m &= m - 1)
            ++bits;
        QCOMPARE(controller.selectedCount(), bits);
        // Includes one index on either side of the valid range. The range tests come first so that
        // the shift is never made by -1 or 64.
        for (int i = -1; i <= count; ++i)
            QCOMPARE(controller.isModelIndexSelected(i), i >= 0 && i < count && ((newMask >> i) & 1));
    }

    void modelTexts_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("triangles");
        QTest::newRow("named") << 0 << QStringLiteral("m0") << 12;
        // A model without a name shows its position counted from one, so index 2 gives #3.
        QTest::newRow("unnamed third") << 2 << QStringLiteral("#3") << 12;
        // An index outside the table yields an empty text and no triangles instead of reading a
        // slot.
        QTest::newRow("minus one") << -1 << QString() << 0;
        QTest::newRow("past the count") << 3 << QString() << 0;
    }

    void modelTexts()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, triangles);
        ctlfix::appendBoxes(3);
        models[2].name.clear();
        AppController controller;
        QCOMPARE(controller.modelName(index), name);
        QCOMPARE(controller.modelLabel(index), name);
        QCOMPARE(controller.modelTriangleCount(index), triangles);
        QCOMPARE(controller.modelCount(), 3);
    }

    // Out of bounds means beyond a face of the build volume by more than 0.01 mm.
    void deleteOutOfBounds_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<bool>("maxSide");
        QTest::addColumn<float>("overhang");
        QTest::addColumn<bool>("removed");
        for (int axis = 0; axis < 3; ++axis) {
            // Pointer arithmetic on the literal: axis 1 points at "YZ", so name[0] is 'Y'.
            const char *name = "XYZ" + axis;
            for (bool maxSide : {false, true}) {
                const QByteArray side = QByteArray(1, name[0]) + (maxSide ? " max" : " min");
                // The two overhangs lie on either side of the 0.01 tolerance, one for being kept
                // and one for being removed.
                QTest::newRow((side + " 0.005 kept").constData()) << axis << maxSide << 0.005f << false;
                QTest::newRow((side + " 0.02 removed").constData()) << axis << maxSide << 0.02f << true;
            }
        }
    }

    void deleteOutOfBounds()
    {
        QFETCH(int, axis);
        QFETCH(bool, maxSide);
        QFETCH(float, overhang);
        QFETCH(bool, removed);
        ctlfix::appendBoxes(3);
        // Lifted clear of the floor, so that only the face under test can put the model out of
        // bounds.
        models[1].posZ = 20.0f;
        WorldBox box;
        QVERIFY(modelWorldBounds(1, &box));
        const float limits[3] = {200.0f, 100.0f, 80.0f};
        const float lo[3] = {box.minX, box.minY, box.minZ};
        const float hi[3] = {box.maxX, box.maxY, box.maxZ};
        // Moves the box until it sticks out by exactly the overhang. A right side at 110 needs 200
        // + 0.02 - 110 = 90.02; a left side at 90 needs -0.02 - 90 = -90.02.
        const float shift = maxSide ? limits[axis] + overhang - hi[axis] : -overhang - lo[axis];
        (axis == 0 ? models[1].posX : (axis == 1 ? models[1].posY : models[1].posZ)) += shift;
        // Selects the model behind the one to be removed, because its index has to drop by one.
        selectOnlyModel(2);

        AppController controller;
        SignalLog log(&controller);
        controller.deleteOutOfBoundsModels();
        if (removed) {
            QCOMPARE(ctlfix::tableState().names, (QStringList{"m0", "m2"}));
            QCOMPARE(log.modelEvents(),
                     (QStringList{"model", "dirty", QStringLiteral("toast:已删除范围外模型：1")}));
            QCOMPARE(primaryIndex, 1); // the selected model followed its slot
            QCOMPARE(controller.undoStack()->count(), 1);
        } else {
            // Within the tolerance the only reaction is a message: no change signal and no undo
            // step.
            QCOMPARE(modelCount, 3);
            QCOMPARE(log.modelEvents(), (QStringList{QStringLiteral("toast:没有范围外模型")}));
            QCOMPARE(controller.undoStack()->count(), 0);
        }
    }

    void deleteSeveralOutOfBounds()
    {
        ctlfix::appendBoxes(5);
        models[0].posX = -300.0f;
        models[2].posY = 300.0f;
        models[4].posZ = 500.0f;
        AppController controller;
        // Mask 0x1A is models 1, 3 and 4. Model 4 is primary and also one of those to be deleted.
        controller.applyMultiSelection(0x1A, 4);
        SignalLog log(&controller);
        controller.deleteOutOfBoundsModels();
        QCOMPARE(ctlfix::tableState().names, (QStringList{"m1", "m3"}));
        QCOMPARE(log.modelEvents().last(), QStringLiteral("toast:已删除范围外模型：3"));
        // m1 and m3 move down to slots 0 and 1 and take their selection bits along, so 0x1A
        // becomes 0x3.
        QCOMPARE(quint64(selectionMask), quint64(0x3));
        // One undo brings back all three models at their old indices, together with the selection
        // and the primary.
        controller.undo();
        QCOMPARE(ctlfix::tableState().names, (QStringList{"m0", "m1", "m2", "m3", "m4"}));
        QCOMPARE(quint64(selectionMask), quint64(0x1A));
        QCOMPARE(primaryIndex, 4);
    }

    void deleteWithNothingSelectedDoesNothing()
    {
        ctlfix::appendBoxes(2);
        AppController controller;
        SignalLog log(&controller);
        controller.deleteSelected();
        QCOMPARE(modelCount, 2);
        QCOMPARE(log.events, QStringList());
        // An empty table gives no message at all, unlike a table whose models are all within
        // bounds.
        scenefix::resetScene();
        controller.deleteOutOfBoundsModels();
        QCOMPARE(log.events, QStringList());
    }

    // The table holds 64 models: with 63 there is room for one more, with 64 there is none.
    void paste_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("pasted");
        QTest::newRow("nothing copied") << 3 << false << false;
        QTest::newRow("63 models") << 63 << true << true;
        QTest::newRow("64 models") << 64 << true << false;
    }

    void paste()
    {
        QFETCH(int, count);
        QFETCH(bool, copied);
        QFETCH(bool, pasted);
        ctlfix::appendBoxes(count, 2, 2, 2);
        AppController controller;
        if (copied) {
            controller.selectModel(0);
            controller.copySelectedModel();
        }
        // Tells only whether something was copied. It is true with a full table as well, where the
        // paste below then fails.
        QCOMPARE(controller.canPasteModel(), copied);
        SignalLog log(&controller);
        controller.pasteModel();
        if (pasted) {
            QCOMPARE(modelCount, count + 1);
            // The copy goes to the end of the table, gets a suffix to its name and becomes the
            // primary.
            QCOMPARE(models[count].name, QStringLiteral("m0 (副本)"));
            QCOMPARE(primaryIndex, count);
            QCOMPARE(log.modelEvents(), (QStringList{"model", "dirty", QStringLiteral("toast:已粘贴模型")}));
            QCOMPARE(controller.undoStack()->text(0), QStringLiteral("粘贴"));
        } else {
            QCOMPARE(modelCount, count);
            // Both causes of failure share one message, and nothing else is emitted.
            QCOMPARE(log.events, (QStringList{QStringLiteral("toast:无法粘贴（场景已满或未复制模型）")}));
        }
    }

    void copyToasts_data()
    {
        QTest::addColumn<int>("select");
        QTest::addColumn<bool>("emptyMesh");
        QTest::addColumn<QStringList>("events");
        // Copying without a selection is silent; a message appears only when there was a model to
        // copy.
        QTest::newRow("nothing selected") << -1 << false << QStringList();
        QTest::newRow("copied") << 1 << false << QStringList{QStringLiteral("toast:已复制模型")};
        QTest::newRow("model without triangles")
            << 1 << true << QStringList{QStringLiteral("toast:复制失败")};
    }

    void copyToasts()
    {
        QFETCH(int, select);
        QFETCH(bool, emptyMesh);
        QFETCH(QStringList, events);
        ctlfix::appendBoxes(2);
        // Only the count is set to zero while the mesh stays allocated, so the refusal rests on
        // the count.
        if (emptyMesh)
            models[1].triangleCount = 0;
        AppController controller;
        controller.selectModel(select);
        SignalLog log(&controller);
        controller.copySelectedModel();
        QCOMPARE(log.events, events);
        // Restores the count that belongs to the 12-facet mesh before cleanup removes the slot.
        models[1].triangleCount = 12;
    }

    void importToasts_data()
    {
        QTest::addColumn<QString>("argument"); // %1 = the temporary folder
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty") << QString() << false << QStringLiteral("未选择文件");
        QTest::newRow("missing") << QStringLiteral("%1/nothing.stl") << false << QStringLiteral("文件不存在");
        QTest::newRow("path") << QStringLiteral("%1/cube.stl") << true << QStringLiteral("导入成功");
        // "url:" is a marker of this test only; the body turns the rest into a real file URL, the
        // form in which QML file dialogs hand over a path.
        QTest::newRow("file url") << QStringLiteral("url:%1/cube.stl") << true << QStringLiteral("导入成功");
        // The STL reader leaves no text, the STEP readers do.
        QTest::newRow("unreadable STL")
            << QStringLiteral("%1/broken.stl") << false << QStringLiteral("导入失败");
        // %2 stands for the reader's own error text, which is known only after the import has
        // failed.
        QTest::newRow("unreadable STEP")
            << QStringLiteral("%1/broken.step") << false << QStringLiteral("导入失败：%2");
    }

    void importToasts()
    {
        QFETCH(QString, argument);
        QFETCH(bool, ok);
        QFETCH(QString, toast);
        QTemporaryDir dir;
        QVERIFY(writeCubeStl(dir.filePath("cube.stl"), 10));
        // Both files hold the same text, so the extension alone decides which reader gets to
        // refuse it.
        for (const char *name : {"broken.stl", "broken.step"}) {
            QFile broken(dir.filePath(name));
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("not a model");
        }
        QString path = argument.arg(dir.path());
        if (path.startsWith("url:"))
            path = QUrl::fromLocalFile(path.mid(4)).toString();

        ctlfix::appendBoxes(1);
        AppController controller;
        controller.selectModel(0);
        // Leaves an undo step behind, to see whether the import drops it or keeps it.
        controller.setPosX(controller.posX() + 3.0f);
        QVERIFY(controller.canUndo());
        SignalLog log(&controller);
        QCOMPARE(controller.importStl(path), ok);
        if (ok) {
            QCOMPARE(modelCount, 2);
            QCOMPARE(primaryIndex, 1);
            // A successful import empties the undo history; a failed one, below, must leave it
            // usable.
            QVERIFY(!controller.canUndo());
            QCOMPARE(log.events.first(), QStringLiteral("toast:") + toast);
            // The toast comes first and the two change signals last; the undo signal may stand
            // anywhere, so it is only looked for.
            QCOMPARE(log.events.mid(log.events.size() - 2), changed);
            QVERIFY(log.events.contains("undo"));
            WorldBox box;
            QVERIFY(modelWorldBounds(1, &box));
            QVERIFY(box.minZ >= 0.0001f - 1e-5f);
        } else {
            // arg() replaces the lowest-numbered marker present, which is %2 here, so one argument
            // is enough.
            const QString text = toast.contains("%2") ? toast.arg(lastImportError()) : toast;
            // For the row with %2 the error text must not be empty, or the comparison would pass
            // with nothing after the colon.
            QVERIFY(!lastImportError().isEmpty() || !toast.contains("%2"));
            QCOMPARE(log.events, QStringList{QStringLiteral("toast:") + text});
            QCOMPARE(modelCount, 1);
            QVERIFY(controller.canUndo());
        }
    }

    void pick_data()
    {
        QTest::addColumn<int>("dx"); // pixels from the model's projected centre, or from its right edge
        QTest::addColumn<bool>("fromEdge");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<quint64>("mask");
        QTest::addColumn<int>("primary");
        QTest::addColumn<bool>("hit");
        QTest::addColumn<int>("signalCount");
        // Model 1 starts selected and primary; the target is model 0.
        QTest::newRow("click selects only it") << 0 << false << false << quint64(0x1) << 0 << true << 1;
        // Model 1 keeps its bit and model 0 is added, 0x2 | 0x1 = 0x3, and the clicked model takes
        // over as primary.
        QTest::newRow("ctrl adds it as primary") << 0 << false << true << quint64(0x3) << 0 << true << 1;
        // A click slightly outside the outline still counts: 3 pixels off hits, 12 pixels off
        // misses.
        QTest::newRow("three pixels beside the edge") << 3 << true << false << quint64(0x1) << 0 << true << 1;
        QTest::newRow("miss clears") << 12 << true << false << quint64(0) << -1 << false << 1;
        // With ctrl held a miss changes nothing, so no signal is sent either.
        QTest::newRow("ctrl miss keeps") << 12 << true << true << quint64(0x2) << 1 << false << 0;
    }

    void pick()
    {
        QFETCH(int, dx);
        QFETCH(bool, fromEdge);
        QFETCH(bool, ctrl);
        QFETCH(quint64, mask);
        QFETCH(int, primary);
        QFETCH(bool, hit);
        QFETCH(int, signalCount);
        ctlfix::appendBoxes(2, 20, 20, 20);
        models[0].posX = 0.0f;
        // The boxes are 20 wide and 60 apart, which leaves a gap of 40, so the click that misses
        // model 0 doesn't land on model 1.
        models[1].posX = 60.0f;
        selectOnlyModel(1);
        // Looking straight down, so the right edge of the box projects onto a column.
        ViewParams view;
        view.viewW = 800;
        view.viewH = 600;
        view.rotX = 89.0f;
        view.rotY = 270.0f;
        view.distance = 300.0f;
        WorldBox box;
        QVERIFY(modelWorldBounds(0, &box));
        float cx = 0, cy = 0, ex = 0, ey = 0;
        // Projected at the height of the top face, the one seen from above, since perspective
        // would put points lower down on other pixels.
        QVERIFY(projectToViewport(view, box.centerX(), box.centerY(), box.maxZ, &cx, &cy));
        QVERIFY(projectToViewport(view, box.maxX, box.centerY(), box.maxZ, &ex, &ey));
        QVERIFY(ex > cx + 10.0f); // the camera's right is the plate's +X
        // Rounding the edge up makes dx count from the first column not inside it: an edge at
        // 437.2 gives 438, and 3 more is 441.
        const int x = (fromEdge ? int(std::ceil(ex)) : int(cx)) + dx;
        AppController controller;
        QSignalSpy spy(&controller, &AppController::modelChanged);
        // Gets the same view values as the projection above; otherwise the pixel would belong to a
        // different camera.
        const bool result = controller.pickModel(x, int(cy), view.viewW, view.viewH, view.rotX, view.rotY,
                                                 view.distance, view.panX, view.panY, ctrl);
        QCOMPARE(result, hit);
        QCOMPARE(quint64(selectionMask), mask);
        QCOMPARE(primaryIndex, primary);
        QCOMPARE(spy.count(), signalCount);
    }
};

// The class is declared in a .cpp, so the meta-object code for its Q_OBJECT has to be included
// after it, in this same source.
SD_TEST_MAIN(TestAppController)
#include "tst_app_controller.moc"
