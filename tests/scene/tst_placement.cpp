#include "scene/model_table.h"
#include "scene/placement.h"
#include "scene_fixtures.h"
#include "test_support.h"

#include <QSettings>

#include <cmath>

using scenefix::appendBox;
using scenefix::resetScene;

namespace {
std::uint64_t bits(std::initializer_list<int> indexes)
{
    std::uint64_t mask = 0;
    for (int i : indexes)
        mask |= std::uint64_t(1) << i;
    return mask;
}

// An active device with the given plate; all its keys are present, so reading them writes nothing.
void setPlate(double w, double d)
{
    QSettings s;
    s.setValue(QStringLiteral("devices/active_instance_id"), QStringLiteral("plate"));
    s.setValue(QStringLiteral("devices/instance/plate/forming_size_x"), w);
    s.setValue(QStringLiteral("devices/instance/plate/forming_size_y"), d);
    s.setValue(QStringLiteral("devices/instance/plate/forming_size_z"), 100.0);
    s.setValue(QStringLiteral("devices/instance/plate/platform_origin"), 0);
    s.setValue(QStringLiteral("devices/instance/plate/device_ip"), QString());
    s.setValue(QStringLiteral("devices/instance/plate/output_format"), QStringLiteral("SLC"));
    s.setValue(QStringLiteral("devices/instance/plate/pick_id"), 20);
    s.sync();
}

// Builds a box in the free slot, places it and appends it, as import does.
ModelSlot &placeNewBox(float sx, float sy, float sz = 10)
{
    ModelSlot &slot = appendBox(sx, sy, sz);
    --modelCount;
    autoPlaceModel(&slot);
    ++modelCount;
    return slot;
}

struct Box
{
    float minX, maxX, minY, maxY;
};
Box footprint(const ModelSlot &s, float w, float d)
{
    Box b;
    modelFootprintXY(&s, w / 2, d / 2, &b.minX, &b.maxX, &b.minY, &b.maxY);
    return b;
}
} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        sdtest::clearSettings();
        resetScene();
    }
    void cleanupTestCase() { resetScene(); }

    void cubeSequence_data()
    {
        QTest::addColumn<double>("plate");
        QTest::addColumn<double>("depth");
        QTest::addColumn<float>("size");
        QTest::addColumn<QVector<QPointF>>("positions");
        // 20 mm cubes on a 100 mm plate: centre, right, above, then the grid from the bottom left.
        QTest::newRow("20 on 100") << 100.0 << 100.0 << 20.0f
                                   << QVector<QPointF>{{0, 0},     {25, 0},   {0, 25},   {-40, -40},
                                                       {-15, -40}, {10, -40}, {35, -40}, {-40, -15}};
        // 20 mm cubes on 200: a row to the right along the centre line, 25 mm apart.
        QTest::newRow("20 on 200") << 200.0 << 200.0 << 20.0f
                                   << QVector<QPointF>{{0, 0}, {25, 0}, {50, 0}, {75, 0}, {0, 25}};
        // Wide plate: four in a row, one above, then the top edge is reached and the grid
        // starts at the bottom left corner.
        QTest::newRow("20 on 200 x 100")
            << 200.0 << 100.0 << 20.0f
            << QVector<QPointF>{{0, 0}, {25, 0}, {50, 0}, {75, 0}, {0, 25}, {-90, -40}};
        // Deep plate: two in a row, then a column upwards, then the grid.
        QTest::newRow("20 on 100 x 200")
            << 100.0 << 200.0 << 20.0f
            << QVector<QPointF>{{0, 0}, {25, 0}, {0, 25}, {0, 50}, {0, 75}, {-40, -90}};
    }
    void cubeSequence()
    {
        QFETCH(double, plate);
        QFETCH(double, depth);
        QFETCH(float, size);
        QFETCH(QVector<QPointF>, positions);
        setPlate(plate, depth);
        for (int i = 0; i < positions.size(); ++i) {
            const ModelSlot &s = placeNewBox(size, size);
            QVERIFY2(s.posX == float(positions[i].x()) && s.posY == float(positions[i].y()),
                     qPrintable(
                         QStringLiteral("cube %1 at %2, %3").arg(i).arg(double(s.posX)).arg(double(s.posY))));
        }
        // Every pair keeps 5 mm apart on at least one axis.
        for (int i = 0; i < modelCount; ++i) {
            for (int j = i + 1; j < modelCount; ++j) {
                const Box a = footprint(models[i], float(plate), float(depth));
                const Box b = footprint(models[j], float(plate), float(depth));
                const float gapX = std::max(a.minX - b.maxX, b.minX - a.maxX);
                const float gapY = std::max(a.minY - b.maxY, b.minY - a.maxY);
                QVERIFY(std::max(gapX, gapY) >= 4.999f);
            }
        }
    }

    void defaultPlateCentre()
    {
        // No device at all: the custom machine's 200 x 200 plate; a cube fits at the centre.
        const ModelSlot &s = placeNewBox(30, 30);
        QCOMPARE(s.posX, 0.0f);
        QCOMPARE(s.posY, 0.0f);
        const Box b = footprint(s, 200, 200);
        QCOMPARE(b.minX, 85.0f);
        QCOMPARE(b.maxY, 115.0f);
    }

    void firstModelShiftedOntoPlate_data()
    {
        QTest::addColumn<float>("sx");
        QTest::addColumn<float>("sy");
        QTest::addColumn<float>("posX");
        QTest::addColumn<float>("posY");
        QTest::addColumn<float>("plateW");
        QTest::addColumn<float>("plateD");
        QTest::newRow("wider than the plate") << 300.0f << 20.0f << 50.0f << 0.0f << 200.0f << 200.0f;
        QTest::newRow("deeper than the plate") << 20.0f << 250.0f << 0.0f << 25.0f << 200.0f << 200.0f;
        QTest::newRow("exactly the plate") << 200.0f << 200.0f << 0.0f << 0.0f << 200.0f << 200.0f;
        QTest::newRow("wider than a 200 x 100 plate") << 300.0f << 20.0f << 50.0f << 0.0f << 200.0f << 100.0f;
        QTest::newRow("deeper than a 200 x 100 plate")
            << 20.0f << 150.0f << 0.0f << 25.0f << 200.0f << 100.0f;
        QTest::newRow("exactly a 200 x 100 plate") << 200.0f << 100.0f << 0.0f << 0.0f << 200.0f << 100.0f;
        QTest::newRow("wider than a 100 x 200 plate") << 150.0f << 20.0f << 25.0f << 0.0f << 100.0f << 200.0f;
    }
    void firstModelShiftedOntoPlate()
    {
        QFETCH(float, sx);
        QFETCH(float, sy);
        QFETCH(float, posX);
        QFETCH(float, posY);
        QFETCH(float, plateW);
        QFETCH(float, plateD);
        setPlate(plateW, plateD);
        const ModelSlot &s = placeNewBox(sx, sy);
        QCOMPARE(s.posX, posX);
        QCOMPARE(s.posY, posY);
        const Box b = footprint(s, plateW, plateD);
        if (sx > plateW)
            QCOMPARE(b.minX, 0.0f); // left edge at X = 0
        if (sy > plateD)
            QCOMPARE(b.minY, 0.0f);
        if (sx <= plateW && sy <= plateD)
            QVERIFY(b.minX >= 0 && b.maxX <= plateW && b.minY >= 0 && b.maxY <= plateD);
    }

    void offPlateModels()
    {
        setPlate(100, 100);
        // A model wider than the plate never goes through the grid: preferred spot above the first.
        placeNewBox(20, 20);
        const ModelSlot &wide = placeNewBox(120, 20);
        QCOMPARE(wide.posX, 0.0f);
        QCOMPARE(wide.posY, 25.0f);

        // A turned first model reaches into the spot above it, which the unturned boxes choose;
        // the wide model then goes beside the plate, right of every model, in the first row.
        resetScene();
        ModelSlot &turned = appendBox(60, 60, 10);
        --modelCount;
        turned.rotZ = 45;
        autoPlaceModel(&turned);
        ++modelCount;
        QCOMPARE(turned.posX, 0.0f);
        const Box first = footprint(turned, 100, 100);
        const ModelSlot &beside = placeNewBox(120, 20);
        QCOMPARE(beside.posX, first.maxX + 5.0f - (-10.0f)); // minX0 of the wide model is -10
        QCOMPARE(beside.posY, first.minY - 2.0f * 100.0f);
        --modelCount;
        QVERIFY(!overlapsPlacedModels(&models[1], 50, 50));
        ++modelCount;
    }

    void placementKeepsRotationScaleAndHeight()
    {
        setPlate(200, 200);
        placeNewBox(20, 20);
        ModelSlot &slot = appendBox(20, 20, 20);
        --modelCount;
        slot.rotX = 10;
        slot.rotZ = 45;
        slot.scale = 1.5f;
        slot.posZ = 7;
        slot.posX = 99;
        autoPlaceModel(&slot);
        ++modelCount;
        QCOMPARE(slot.rotX, 10.0f);
        QCOMPARE(slot.rotZ, 45.0f);
        QCOMPARE(slot.scale, 1.5f);
        QCOMPARE(slot.posZ, 7.0f);
        // The turned model's footprint keeps the gap to the first model.
        const Box a = footprint(models[0], 200, 200);
        const Box b = footprint(slot, 200, 200);
        QVERIFY(std::max(std::max(a.minX - b.maxX, b.minX - a.maxX),
                         std::max(a.minY - b.maxY, b.minY - a.maxY)) >= 4.999f);
    }

    void collisionMargin_data()
    {
        QTest::addColumn<float>("gap");
        QTest::addColumn<bool>("collides");
        QTest::newRow("touching") << 0.0f << true;
        QTest::newRow("4.99 apart") << 4.99f << true;
        QTest::newRow("5 apart") << 5.0f << false;
        QTest::newRow("far") << 50.0f << false;
    }
    void collisionMargin()
    {
        QFETCH(float, gap);
        QFETCH(bool, collides);
        ModelSlot &a = appendBox(10, 10, 10);
        a.posX = 0;
        ModelSlot &b = appendBox(10, 10, 10);
        --modelCount;
        QCOMPARE(overlapsPlacedModels(&b, 100, 100), true);
        b.posX = 10 + gap;
        QCOMPARE(overlapsPlacedModels(&b, 100, 100), collides);
        // On the plate and free, or not; the position stays set either way.
        QCOMPARE(tryPlacementAt(&b, 200, 200, 100, 100, 10 + gap, 0), !collides);
        QCOMPARE(b.posX, 10 + gap);
        QVERIFY(!tryPlacementAt(&b, 200, 200, 100, 100, 200, 0)); // off the plate
        ++modelCount;
    }

    void hugePlateEnds()
    {
        // On a 200 km plate a 2.5 mm step no longer changes a float near the edge; the search
        // must still move on. A block fills the grid's first points and a turned bar blocks the
        // preferred spot, so the grid has to step past the block.
        const double plate = 2e8;
        setPlate(plate, plate);
        const float half = float(plate / 2);
        ModelSlot &block = appendBox(1000, 1000, 10);
        block.posX = -half + 500;
        block.posY = -half + 500;
        ModelSlot &bar = appendBox(10, 2000, 10);
        bar.rotZ = 90;
        bar.posX = -half + 2000;
        ModelSlot &slot = placeNewBox(10, 10);
        --modelCount;
        QVERIFY(!overlapsPlacedModels(&slot, half, half));
        const Box b = footprint(slot, float(plate), float(plate));
        QVERIFY(b.minX >= -0.01f && b.maxX <= float(plate) + 0.01f);
        // Found in the grid's first row, right of the block.
        QVERIFY2(b.minY < 100.0f && b.minX >= 1000.0f && b.minX < 1100.0f,
                 qPrintable(QStringLiteral("%1, %2").arg(double(b.minX)).arg(double(b.minY))));
        ++modelCount;
    }

    // Pasting places the copy on a free spot of the plate.
    void copyDeletePaste()
    {
        ModelSlot &source = appendBox(20, 10, 5, QStringLiteral("part.stl"));
        source.rotX = 15;
        source.rotZ = 30;
        source.scale = 1.5f;
        source.posZ = 2;
        source.displayList = 77;
        const QByteArray mesh(reinterpret_cast<const char *>(source.triangles), 12 * sizeof(Triangle));
        QVERIFY(copyToClipboard(0));
        QVERIFY(hasClipboardModel());
        removeModelAt(0);
        QVERIFY(pasteFromClipboard());
        QCOMPARE(modelCount, 1);
        const ModelSlot &pasted = models[0];
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(pasted.triangles), 12 * sizeof(Triangle)), mesh);
        QCOMPARE(pasted.triangleCount, 12);
        QCOMPARE(pasted.rotX, 15.0f);
        QCOMPARE(pasted.rotZ, 30.0f);
        QCOMPARE(pasted.scale, 1.5f);
        QCOMPARE(pasted.posZ, 2.0f);
        QCOMPARE(pasted.localMaxX, 60.0f);
        QCOMPARE(pasted.displayList, 0u);
        QCOMPARE(pasted.name, QStringLiteral("part.stl"));
        QCOMPARE(quint64(selectionMask), quint64(1));
        QCOMPARE(primaryIndex, 0);
        // The clipboard keeps its own copy: a second paste works and lands elsewhere.
        QVERIFY(pasteFromClipboard());
        QCOMPARE(modelCount, 2);
        QVERIFY(models[1].triangles != models[0].triangles);
        QVERIFY(models[1].posX != models[0].posX || models[1].posY != models[0].posY);
        QCOMPARE(primaryIndex, 1);
    }

    void pasteLimit()
    {
        for (int i = 0; i < 63; ++i)
            appendBox(1, 1, 1).posX = 1000.0f + 10 * i; // far away, out of each other's way
        QVERIFY(copyToClipboard(0));
        selectOnlyModel(3);
        QVERIFY(pasteFromClipboard());
        QCOMPARE(modelCount, 64);
        QVERIFY(models[63].triangles != nullptr);
        QCOMPARE(quint64(selectionMask), quint64(bits({63})));
        QCOMPARE(primaryIndex, 63);
        QVERIFY(!pasteFromClipboard());
        QCOMPARE(modelCount, 64);
        QCOMPARE(quint64(selectionMask), quint64(bits({63})));
        QVERIFY(hasClipboardModel());
    }
};

SD_TEST_MAIN(TestPlacement)
#include "tst_placement.moc"
