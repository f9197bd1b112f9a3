/*
 * Checks that undo and redo of scene edits made through AppController restore the model table, the
 * selection and the emitted signals. A typical test fills the global table, edits through a
 * controller, then steps its undo stack and compares table states taken with tableState() or
 * transform snapshots. The table, the selection, the drag state, the undo clock and the allocation
 * hook are globals, so init() and cleanup() reset them around every test and data row. Time stands
 * still unless a test writes to now, which decides whether successive edits merge into one entry.
 */
#include "controller_fixtures.h"
#include "scene/app_controller.h"
#include "scene/model_copy.h"
#include "scene/transform_snapshot.h"
#include "scene/undo_commands.h"

#include "test_support.h"

#include <QUndoStack>

#include <functional>

using ctlfix::SignalLog;
using ctlfix::tableState;
using Operation = std::function<void(AppController &)>;
// QTest passes column values through QVariant, so the std::function type must be known to the
// meta-type system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Operation)

class TestUndoCommands : public QObject
{
    Q_OBJECT

    qint64 now = 0;

private slots:
    // Runs before every data row too, so each row starts with an empty table, a 200 by 200 plate
    // and the clock at 100000 ms.
    void init()
    {
        scenefix::resetScene();
        ctlfix::setActiveDevice(200, 200, 100);
        now = 100000;
        // The lambda reads the member at call time, so a test moves the undo clock just by
        // assigning to now.
        setUndoClockForTests([this] { return now; });
        setModelAllocationFailureForTests({});
        transformDragState() = TransformDragState();
    }

    // Runs even when a check has left the test early. That matters for the hooks: the clock lambda
    // holds this, and an allocation hook may hold references to locals of the test that set it.
    void cleanup()
    {
        setUndoClockForTests({});
        setModelAllocationFailureForTests({});
        transformDragState() = TransformDragState();
        scenefix::resetScene();
    }

    // Each row changes one field of one model and gives the expected mask, in which bit i stands
    // for model i: model 1 gives 0x2, model 2 gives 0x4.
    void snapshotComparison_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("field");
        QTest::addColumn<float>("change");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<quint64>("mask");
        // field 0..6: posX posY posZ rotX rotY rotZ scale
        QTest::newRow("no change") << 0 << 0 << 0.0f << true << quint64(0);
        // The test sets rotY of model 1 to 10, where neighbouring floats lie about 9.5e-7 apart.
        // Adding 5e-7 therefore rounds up to one such step, still within 1e-6.
        QTest::newRow("within 1e-6") << 1 << 4 << 5e-7f << true << quint64(0);
        // Near 10 this change becomes three float steps, about 2.9e-6, which is clearly over the
        // tolerance.
        QTest::newRow("beyond 1e-6") << 1 << 4 << 3e-6f << false << quint64(0x2);
        QTest::newRow("scale of last model") << 2 << 6 << 0.5f << false << quint64(0x4);
        QTest::newRow("posZ of first model") << 0 << 2 << -1.0f << false << quint64(0x1);
    }

    void snapshotComparison()
    {
        QFETCH(int, model);
        QFETCH(int, field);
        QFETCH(float, change);
        QFETCH(bool, equal);
        QFETCH(quint64, mask);
        ctlfix::appendBoxes(3);
        models[1].rotY = 10.0f;
        const TransformSnapshot a = captureTransformSnapshot();
        ModelSlot &m = models[model];
        // The order of these pointers gives the field numbers in the data rows their meaning, so
        // both must change together.
        float *fields[7] = {&m.posX, &m.posY, &m.posZ, &m.rotX, &m.rotY, &m.rotZ, &m.scale};
        *fields[field] += change;
        const TransformSnapshot b = captureTransformSnapshot();
        QCOMPARE(snapshotsEqual(a, b), equal);
        QCOMPARE(quint64(changedModelMask(a, b)), mask);
        // Slots past the three models must hold zeros, so that nothing left over from unused slots
        // gets into a snapshot.
        for (int i = 3; i < 64; ++i)
            QCOMPARE(b.posX[i], 0.0f);

        // Writing back the first snapshot undoes the change exactly.
        QVERIFY(applyTransformSnapshot(a));
        QVERIFY(snapshotsEqual(captureTransformSnapshot(), a));
        QCOMPARE(changedModelMask(captureTransformSnapshot(), a), std::uint64_t(0));
    }

    // A snapshot fits only a table with as many models as it was taken from. With three models
    // against four, every mask bit is set, the two compare unequal and applying is refused.
    void snapshotOfOtherCountIsRefused()
    {
        ctlfix::appendBoxes(3);
        const TransformSnapshot three = captureTransformSnapshot();
        scenefix::appendBox(5, 5, 5);
        // Changed after the first snapshot, so a refused apply that had still written some models
        // would show up as the old posX.
        models[0].posX = 77.0f;
        QCOMPARE(changedModelMask(three, captureTransformSnapshot()), ~std::uint64_t(0));
        QVERIFY(!snapshotsEqual(three, captureTransformSnapshot()));
        QVERIFY(!applyTransformSnapshot(three));
        QCOMPARE(models[0].posX, 77.0f);
    }

    // Edits of one model each, at the given clock times; how many undo entries they leave.
    void mergeWindow_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<int>>("targets");
        QTest::addColumn<int>("entries");
        QTest::newRow("three 300 ms apart") << QList<qint64>{1000, 1300, 1600} << QList<int>{0, 0, 0} << 1;
        // The limit is inclusive: a gap of exactly 700 ms still merges, one more millisecond
        // starts a new entry.
        QTest::newRow("700 ms merges") << QList<qint64>{1000, 1700} << QList<int>{0, 0} << 1;
        QTest::newRow("701 ms does not") << QList<qint64>{1000, 1701} << QList<int>{0, 0} << 2;
        QTest::newRow("same instant") << QList<qint64>{1000, 1000} << QList<int>{0, 0} << 1;
        // The gap is measured from the latest merged edit, not from the first. These edits span
        // 1800 ms, but each follows the previous one by 600 ms, so one entry remains.
        QTest::newRow("a chain keeps merging")
            << QList<qint64>{1000, 1600, 2200, 2800} << QList<int>{0, 0, 0, 0} << 1;
        // The first gap of 600 ms merges and the second of 800 ms does not, which leaves two
        // entries.
        QTest::newRow("a pause ends the chain")
            << QList<qint64>{1000, 1600, 2400} << QList<int>{0, 0, 0} << 2;
        // A negative gap of -1000 ms is below the limit as a plain number, yet it must not merge.
        QTest::newRow("clock ran backwards") << QList<qint64>{5000, 4000} << QList<int>{0, 0} << 2;
        // Only 100 ms apart, but an entry for model 0 must not absorb an edit of model 1.
        QTest::newRow("different models") << QList<qint64>{1000, 1100} << QList<int>{0, 1} << 2;
    }

    void mergeWindow()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<int>, targets);
        QFETCH(int, entries);
        ctlfix::appendBoxes(3);
        AppController controller;
        const ctlfix::TableState start = tableState();
        // Every step moves the chosen model by 5, so each one is a real change. Selecting a model
        // must not add an entry itself, or the count below would be too high.
        for (int i = 0; i < times.size(); ++i) {
            now = times.at(i);
            selectModel(controller, targets.at(i));
            controller.setPosX(controller.posX() + 5.0f);
        }
        QCOMPARE(controller.undoStack()->count(), entries);
        for (int i = 0; i < entries; ++i)
            controller.undo();
        // Undoing every entry returns to the positions before the first edit.
        QVERIFY(snapshotsEqual(captureTransformSnapshot(), start.transforms));
    }

    // Position, rotation and scale edits 200 ms apart on the same model share one entry. It keeps
    // the text and start state of the first edit and takes the end state of the last.
    void mergeKeepsFirstTextAndStart()
    {
        ctlfix::appendBoxes(2);
        AppController controller;
        controller.selectModel(0);
        const TransformSnapshot start = captureTransformSnapshot();
        now = 1000;
        controller.setPosY(controller.posY() + 3.0f);
        now = 1200;
        controller.setRotZ(45.0f);
        now = 1400;
        controller.setScale(2.0f);
        QCOMPARE(controller.undoStack()->count(), 1);
        QCOMPARE(controller.undoStack()->text(0), QStringLiteral("移动"));
        controller.undo();
        QVERIFY(snapshotsEqual(captureTransformSnapshot(), start));
        controller.redo();
        QCOMPARE(models[0].scale, 2.0f);
        QCOMPARE(models[0].rotZ, 45.0f);
    }

    // Each operation must leave exactly one entry with the given text, even where it touches
    // several models or, like paste, takes two controller calls.
    void roundTrip_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("text");
        QTest::newRow("move") << Operation([](AppController &c) { c.setPosX(c.posX() + 7.0f); })
                              << QStringLiteral("移动");
        QTest::newRow("lift") << Operation([](AppController &c) { c.setPosZ(12.0f); })
                              << QStringLiteral("移动");
        QTest::newRow("rotate") << Operation([](AppController &c) { c.setRotZ(30.0f); })
                                << QStringLiteral("旋转");
        QTest::newRow("tilt") << Operation([](AppController &c) { c.setRotX(60.0f); })
                              << QStringLiteral("旋转");
        QTest::newRow("scale") << Operation([](AppController &c) { c.setScale(2.0f); })
                               << QStringLiteral("缩放");
        QTest::newRow("arrange") << Operation([](AppController &c) { c.autoArrangeModels(5.0); })
                                 << QStringLiteral("自动摆放");
        QTest::newRow("orient") << Operation([](AppController &c) {
            c.rotateAllModelsWorldXAndYDeg(90.0f, 0.0f);
        }) << QStringLiteral("自动角度");
        QTest::newRow("paste") << Operation([](AppController &c) {
            c.copySelectedModel();
            c.pasteModel();
        }) << QStringLiteral("粘贴");
        QTest::newRow("delete") << Operation([](AppController &c) { c.deleteSelected(); })
                                << QStringLiteral("删除");
        QTest::newRow("delete out of bounds") << Operation([](AppController &c) {
            // Written straight into the table, so this adds no entry. With a plate 200 wide, an
            // offset of 150 from the centre puts the model outside, and the deletion is the one
            // step recorded.
            models[4].posX = 150.0f;
            c.deleteOutOfBoundsModels();
        }) << QStringLiteral("删除");
    }

    // Takes the same entry through undo, redo and undo again. Models 1 and 3 are selected with 3
    // as primary, and undo must bring back that selection along with the five models.
    void roundTrip()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, text);
        ctlfix::appendBoxes(2, 10, 20, 30);
        ctlfix::appendBoxes(3, 15, 5, 8);
        AppController controller;
        controller.applyMultiSelection((1u << 1) | (1u << 3), 3);
        operation(controller);
        const ctlfix::TableState done = tableState();
        QCOMPARE(controller.undoStack()->count(), 1);
        QCOMPARE(controller.undoStack()->text(0), text);

        SignalLog log(&controller);
        controller.undo();
        // One undo announces the model change and the dirty state once each, in this order, and
        // the redo below does the same.
        QCOMPARE(log.modelEvents(), (QStringList{"model", "dirty"}));
        const ctlfix::TableState undone = tableState();
        // Without this check an undo that did nothing could pass for operations that leave names
        // and selection alone.
        QVERIFY(!(undone == done));
        QCOMPARE(undone.names, (QStringList{"m0", "m1", "m2", "m3", "m4"}));
        QCOMPARE(undone.mask, std::uint64_t((1u << 1) | (1u << 3)));
        QCOMPARE(undone.primary, 3);

        log.clear();
        controller.redo();
        QCOMPARE(log.modelEvents(), (QStringList{"model", "dirty"}));
        QCOMPARE(tableState(), done);

        // And once more through the same entry.
        controller.undo();
        QCOMPARE(tableState(), undone);
    }

    // Compares with the state from before the edit, selection included, whereas the round trip
    // only checks names and selection after an undo.
    void transformUndoRestoresValuesBeforeTheChange()
    {
        ctlfix::appendBoxes(2, 10, 20, 30);
        AppController controller;
        controller.selectModel(1);
        const ctlfix::TableState start = tableState();
        controller.setRotY(33.0f);
        controller.undo();
        QCOMPARE(tableState(), start);
    }

    // Deleting slots 1 and 3 closes the gaps, so undo has to insert the models at their old
    // indices instead of appending them.
    void deleteTwoOfFive()
    {
        ctlfix::appendBoxes(5);
        AppController controller;
        controller.applyMultiSelection((1u << 1) | (1u << 3), 1);
        controller.deleteSelected();
        QCOMPARE(tableState().names, (QStringList{"m0", "m2", "m4"}));
        QCOMPARE(selectionMask, std::uint64_t(0));
        QCOMPARE(primaryIndex, -1);

        controller.undo();
        QCOMPARE(tableState().names, (QStringList{"m0", "m1", "m2", "m3", "m4"}));
        QCOMPARE(selectionMask, std::uint64_t((1u << 1) | (1u << 3)));
        QCOMPARE(primaryIndex, 1);
        // A restored model comes back with display list number 0, not with the number of a list
        // from before the deletion.
        QCOMPARE(models[1].displayList, 0u);
        QCOMPARE(models[3].posX, -40.0f + 45.0f);

        controller.redo();
        QCOMPARE(tableState().names, (QStringList{"m0", "m2", "m4"}));
    }

    // A failed undo of a deletion must put back nothing at all: a half-restored table would make
    // the redo remove models by indices that no longer name them.
    void deleteUndoIsAllOrNothing_data()
    {
        // The hook is installed after the deletion, so the count starts with the copies made by
        // the undo and not with those the deletion made.
        QTest::addColumn<int>("failingBlock"); // 1-based allocation that fails, 0 = none
        QTest::addColumn<int>("fillTo");       // models added after the deletion
        QTest::newRow("second block cannot be allocated") << 2 << 0;
        QTest::newRow("first block cannot be allocated") << 1 << 0;
        // The table holds 64 models. With 63 in use one of the two deleted models would fit, and
        // even that one must stay out.
        QTest::newRow("room for one of two") << 0 << 63;
        QTest::newRow("table full") << 0 << 64;
    }

    void deleteUndoIsAllOrNothing()
    {
        QFETCH(int, failingBlock);
        QFETCH(int, fillTo);
        ctlfix::appendBoxes(5);
        AppController controller;
        controller.applyMultiSelection((1u << 1) | (1u << 3), 3);
        controller.deleteSelected();
        // Three models are left after the deletion, so a fillTo of 0 adds none.
        while (modelCount < fillTo)
            scenefix::appendBox(4, 4, 4, QStringLiteral("f%1").arg(modelCount));
        const ctlfix::TableState afterDelete = tableState();
        int allocations = 0;
        if (failingBlock > 0)
            setModelAllocationFailureForTests([&] { return ++allocations == failingBlock; });

        SignalLog log(&controller);
        controller.undo();
        QCOMPARE(tableState(), afterDelete);
        // A failed undo drops the whole history, leaving neither direction available. The signals
        // still go out, so that listeners learn about the changed undo state.
        QVERIFY(!controller.canUndo());
        QVERIFY(!controller.canRedo());
        QCOMPARE(controller.undoStack()->count(), 0);
        QCOMPARE(log.modelEvents(), (QStringList{"model", "dirty"}));
        QVERIFY(log.events.contains("undo"));

        setModelAllocationFailureForTests({});
        // With the history gone, redo has nothing to run and must leave the table as it is, even
        // though allocation works again.
        controller.redo();
        QCOMPARE(tableState(), afterDelete);
    }

    // When the models to be deleted cannot be copied, the deletion still goes ahead but cannot be
    // undone. The earlier move entry has to go as well, since it was made for three models and
    // only one remains.
    void failedCopyClearsHistoryButStillDeletes()
    {
        ctlfix::appendBoxes(3);
        AppController controller;
        controller.selectModel(0);
        controller.setPosX(controller.posX() + 1.0f);
        QVERIFY(controller.canUndo());
        // Mask 0x6 selects models 1 and 2, so m0 is the one that stays.
        controller.applyMultiSelection(0x6, 2);
        setModelAllocationFailureForTests([] { return true; });
        controller.deleteSelected();
        QCOMPARE(tableState().names, (QStringList{"m0"}));
        QVERIFY(!controller.canUndo());
    }

    // A paste entry first puts its model at index 5. After two models are removed behind the
    // stack's back only three remain, so redo must append at index 3 instead of using the old
    // index.
    void pasteRedoGoesToTheEndWhenTheTableShrank()
    {
        ctlfix::appendBoxes(5);
        AppController controller;
        controller.selectModel(2);
        controller.copySelectedModel();
        controller.pasteModel();
        QCOMPARE(modelCount, 6);
        QCOMPARE(models[5].name, QStringLiteral("m2 (副本)"));
        const SelectionState afterPaste = captureSelectionState();
        controller.undo();
        QCOMPARE(modelCount, 5);
        QCOMPARE(primaryIndex, 2);

        controller.redo();
        QCOMPARE(modelCount, 6);
        QCOMPARE(models[5].name, QStringLiteral("m2 (副本)"));
        QCOMPARE(selectionMask, afterPaste.mask);
        QCOMPARE(primaryIndex, afterPaste.primaryIndex);

        controller.undo();
        // Removing directly from the table pushes no entry, which keeps the undone paste available
        // for redo.
        removeModelAt(0);
        removeModelAt(0);
        controller.redo();
        QCOMPARE(modelCount, 4);
        QCOMPARE(models[3].name, QStringLiteral("m2 (副本)"));
    }

    // With all 64 slots taken, redo has no room for the pasted model. The table stays the same and
    // no model or dirty signal is sent.
    void pasteRedoIntoFullTableDoesNothing()
    {
        ctlfix::appendBoxes(5);
        AppController controller;
        controller.selectModel(0);
        controller.copySelectedModel();
        controller.pasteModel();
        controller.undo();
        while (modelCount < 64)
            scenefix::appendBox(4, 4, 4);
        const ctlfix::TableState full = tableState();
        SignalLog log(&controller);
        controller.redo();
        QCOMPARE(tableState(), full);
        QCOMPARE(log.modelEvents(), QStringList());
    }

    // While a handle drag runs, its entry starts from the transforms of the press; stepping the
    // history beneath it would make that entry restore a state that never existed.
    void undoAndRedoWaitForTheDrag()
    {
        ctlfix::appendBoxes(2);
        AppController controller;
        controller.selectModel(0);
        controller.setPosX(controller.posX() + 4.0f);
        // 5000 ms is well past the merge window, so the two moves become two entries.
        now += 5000;
        controller.setPosX(controller.posX() + 4.0f);
        // Leaves the stack at index 1 of 2, where both undo and redo would have something to do.
        // Otherwise a call ignored during the drag could not be told from one with nothing to
        // step.
        controller.undo();
        const ctlfix::TableState middle = tableState();

        transformDragState().active = true;
        SignalLog log(&controller);
        controller.undo();
        controller.redo();
        QCOMPARE(tableState(), middle);
        QCOMPARE(log.events, QStringList());
        QCOMPARE(controller.undoStack()->index(), 1);

        // Once the drag state is reset, the same undo call works again and goes to index 0.
        transformDragState() = TransformDragState();
        controller.undo();
        QCOMPARE(controller.undoStack()->index(), 0);
    }

    // Setting a value that is already there adds no history entry, but each setter call still
    // sends its model and dirty signals.
    void unchangedEditPushesNothing()
    {
        ctlfix::appendBoxes(1);
        AppController controller;
        controller.selectModel(0);
        SignalLog log(&controller);
        controller.setPosX(controller.posX());
        controller.setScale(models[0].scale);
        QCOMPARE(controller.undoStack()->count(), 0);
        QCOMPARE(log.modelEvents(), (QStringList{"model", "dirty", "model", "dirty"}));
    }

private:
    static void selectModel(AppController &controller, int index) { controller.selectModel(index); }
};

SD_TEST_MAIN(TestUndoCommands)
#include "tst_undo_commands.moc"
