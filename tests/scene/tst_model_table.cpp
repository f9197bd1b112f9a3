/*
 * Exercises the global model table: removing and shifting models, the 64-bit selection mask with
 * its primaryIndex, mesh normalisation, point transforms, the lift above the floor, the clipboard
 * and the import error text. The functions under test work on shared globals such as models,
 * modelCount and selectionMask, so init() puts settings and scene back before each test and each
 * data row. A test then fills slots through appendBox or writes the globals directly, calls one
 * operation and compares the globals afterwards. Slots ending in _data supply the rows that the
 * slot of the same base name fetches.
 */
#include "scene/model_table.h"
#include "scene_fixtures.h"
#include "test_support.h"

#include <cmath>

using scenefix::appendBox;
using scenefix::resetScene;

namespace {
// Builds the expected masks from bit numbers, so bits({0, 2, 5}) is 1 + 4 + 32 = 37. Indexes must
// lie in 0 to 63, as shifting a 64-bit value by anything else is undefined. The one is widened
// before the shift because an int could not reach bit 63.
std::uint64_t bits(std::initializer_list<int> indexes)
{
    std::uint64_t mask = 0;
    for (int i : indexes)
        mask |= std::uint64_t(1) << i;
    return mask;
}

// Compares the stored bytes instead of using ==, so even a difference in the last bit, or between
// 0 and -0, counts.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A Qt message handler is a plain function pointer without a context argument, so what it records
// has to live at namespace scope.
int warningCount = 0;
QString lastWarning;
// Passes nothing on: while it is installed, messages of other types are dropped.
void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg) {
        ++warningCount;
        lastWarning = text;
    }
}
} // namespace

class TestModelTable : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        sdtest::clearSettings();
        resetScene();
    }
    void cleanupTestCase() { resetScene(); }

    // Twelve floats without padding: a normal, then three vertices, which is the float part of a
    // binary STL facet. vertex2 starts at 12 + 2 * 12 = 36. Adding or reordering members of
    // Triangle breaks this layout.
    void triangleMatchesStlFacetBody()
    {
        QCOMPARE(sizeof(Triangle), std::size_t(48));
        QCOMPARE(offsetof(Triangle, vertex0), std::size_t(12));
        QCOMPARE(offsetof(Triangle, vertex2), std::size_t(36));
    }

    void removeSelectionBit_data()
    {
        QTest::addColumn<quint64>("mask");
        QTest::addColumn<int>("index");
        QTest::addColumn<quint64>("expected");
        // Bit 0 goes and the bits above it move down one: 2 becomes 1 and 5 becomes 4, just as the
        // models behind a removed one move down. The casts matter because QFETCH needs the exact
        // column type, and std::uint64_t may be a different type from quint64 of the same size.
        QTest::newRow("remove 0 of 0,2,5") << quint64(bits({0, 2, 5})) << 0 << quint64(bits({1, 4}));
        QTest::newRow("remove 2 of 0,2,5") << quint64(bits({0, 2, 5})) << 2 << quint64(bits({0, 4}));
        // Removing an unselected model still shifts the mask: 5 becomes 4, while 0 and 2 lie below
        // the index and stay.
        QTest::newRow("remove unset 3 of 0,2,5") << quint64(bits({0, 2, 5})) << 3 << quint64(bits({0, 2, 4}));
        QTest::newRow("remove 63 alone") << quint64(bits({63})) << 63 << quint64(0);
        QTest::newRow("remove 63 keeps others") << quint64(bits({1, 62, 63})) << 63 << quint64(bits({1, 62}));
        QTest::newRow("remove 62 moves 63 down") << quint64(bits({62, 63})) << 62 << quint64(bits({62}));
        // Both full-mask rows end with bits 0 to 62 set. Removing 0 shifts everything down and
        // leaves the top bit empty; removing 63 has nothing above it to shift, and a shift by 64
        // to reach those bits would be undefined.
        QTest::newRow("all bits remove 0") << ~quint64(0) << 0 << (~quint64(0) >> 1);
        QTest::newRow("all bits remove 63") << ~quint64(0) << 63 << (~quint64(0) >> 1);
        // With 0 and 63 both set, an index that wrapped around to either end of the mask would
        // change the result.
        QTest::newRow("index 64 ignored") << quint64(bits({0, 63})) << 64 << quint64(bits({0, 63}));
        QTest::newRow("index -1 ignored") << quint64(bits({0, 63})) << -1 << quint64(bits({0, 63}));
    }
    void removeSelectionBit()
    {
        QFETCH(quint64, mask);
        QFETCH(int, index);
        QFETCH(quint64, expected);
        selectionMask = mask;
        // An arbitrary value that has to survive: the function edits the mask alone and leaves the
        // primary to its caller. The call below needs the leading :: because this slot has the
        // same name and would hide the free function.
        primaryIndex = 7;
        ::removeSelectionBit(index);
        QCOMPARE(quint64(selectionMask), expected);
        QCOMPARE(primaryIndex, 7);
    }

    void clampSelection_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<quint64>("mask");
        QTest::addColumn<int>("primary");
        QTest::addColumn<quint64>("expectedMask");
        QTest::addColumn<int>("expectedPrimary");
        // With 64 models all bits are valid. A keep mask computed as (1 << count) - 1 would shift
        // by the full width here, so this count needs its own case.
        QTest::newRow("64 models keep all bits") << 64 << ~quint64(0) << 63 << ~quint64(0) << 63;
        QTest::newRow("64 models bit 63 only")
            << 64 << quint64(bits({63})) << -1 << quint64(bits({63})) << 63;
        QTest::newRow("no models") << 0 << quint64(bits({0, 1})) << 1 << quint64(0) << -1;
        QTest::newRow("primary kept") << 5 << quint64(bits({1, 3, 7})) << 1 << quint64(bits({1, 3})) << 1;
        // Five models allow bits 0 to 4, so 7 is dropped from {1, 3, 7}. The primary was 7, and
        // the highest remaining bit, 3, takes over.
        QTest::newRow("primary dropped, highest")
            << 5 << quint64(bits({1, 3, 7})) << 7 << quint64(bits({1, 3})) << 3;
        // A primary inside the model range is still replaced when its own bit is not set: 2 gives
        // way to 3.
        QTest::newRow("primary unselected") << 5 << quint64(bits({1, 3})) << 2 << quint64(bits({1, 3})) << 3;
        QTest::newRow("all dropped") << 3 << quint64(bits({3, 9})) << 3 << quint64(0) << -1;
    }
    void clampSelection()
    {
        QFETCH(int, count);
        QFETCH(quint64, mask);
        QFETCH(int, primary);
        for (int i = 0; i < count; ++i)
            appendBox(10, 10, 10);
        // Written directly, since the selection functions refuse indexes beyond modelCount and
        // could not set up these stale bits.
        selectionMask = mask;
        primaryIndex = primary;
        clampSelectionToModelCount();
        QFETCH(quint64, expectedMask);
        QFETCH(int, expectedPrimary);
        QCOMPARE(quint64(selectionMask), expectedMask);
        QCOMPARE(primaryIndex, expectedPrimary);
    }

    void selectAndToggle()
    {
        for (int i = 0; i < 6; ++i)
            appendBox(10, 10, 10);
        selectOnlyModel(2);
        QCOMPARE(quint64(selectionMask), quint64(bits({2})));
        QCOMPARE(primaryIndex, 2);
        // Switching a model on makes it the primary, so after 4 and then 1 the primary is 1,
        // although 4 is the highest selected.
        toggleModelSelection(4);
        toggleModelSelection(1);
        QCOMPARE(primaryIndex, 1);
        // Toggling the primary off leaves 2 and 4: the highest becomes the primary.
        toggleModelSelection(1);
        QCOMPARE(quint64(selectionMask), quint64(bits({2, 4})));
        QCOMPARE(primaryIndex, 4);
        // Toggling a non-primary off keeps the primary.
        toggleModelSelection(2);
        QCOMPARE(primaryIndex, 4);
        toggleModelSelection(4);
        QCOMPARE(quint64(selectionMask), quint64(0));
        QCOMPARE(primaryIndex, -1);
        toggleModelSelection(6); // beyond modelCount
        QCOMPARE(quint64(selectionMask), quint64(0));
        // Selecting 3 first gives the invalid call something to lose: selectOnlyModel(6) with six
        // models clears the selection instead of keeping the old one.
        selectOnlyModel(3);
        selectOnlyModel(6);
        QCOMPARE(quint64(selectionMask), quint64(0));
        QCOMPARE(primaryIndex, -1);

        // Only six models exist, yet 63 reads as selected: isModelSelected looks at the mask and
        // not at modelCount. The bits at both ends would expose 64 or -1 wrapping round to a valid
        // shift.
        selectionMask = bits({0, 63});
        QVERIFY(isModelSelected(63));
        QVERIFY(isModelSelected(0));
        QVERIFY(!isModelSelected(64));
        QVERIFY(!isModelSelected(-1));
    }

    // Covers the top bit with a full table. Toggling 0 on makes it the primary, so toggling 63 off
    // afterwards leaves both the mask and the primary at 0.
    void selectionAtSixtyFourModels()
    {
        for (int i = 0; i < 64; ++i)
            appendBox(10, 10, 10);
        selectOnlyModel(63);
        QCOMPARE(quint64(selectionMask), quint64(bits({63})));
        toggleModelSelection(0);
        toggleModelSelection(63);
        QCOMPARE(quint64(selectionMask), quint64(bits({0})));
        QCOMPARE(primaryIndex, 0);
    }

    void removeOnlyModel()
    {
        ModelSlot &slot = appendBox(10, 10, 10, QStringLiteral("only"));
        // A nonzero marker, so the check for 0 below proves that the freed slot was reset.
        slot.displayList = 9;
        removeModelAt(0);
        QCOMPARE(modelCount, 0);
        QVERIFY(models[0].triangles == nullptr);
        QCOMPARE(models[0].triangleCount, 0);
        QCOMPARE(models[0].displayList, 0u);
        QVERIFY(models[0].name.isEmpty());
    }

    void removeShiftsFollowers()
    {
        // Remembers each mesh pointer by original index, to tell a moved block from a copied one
        // after the removal.
        Triangle *blocks[4];
        for (int i = 0; i < 4; ++i) {
            ModelSlot &slot = appendBox(10 + i, 10, 10, QStringLiteral("m%1").arg(i));
            slot.posX = float(i);
            slot.rotZ = 10.0f * i;
            slot.displayList = 100 + i;
            blocks[i] = slot.triangles;
        }
        removeModelAt(1);
        QCOMPARE(modelCount, 3);
        const char *names[] = {"m0", "m2", "m3"};
        // Original index of the model now in each slot: after removing 1, slot 1 holds former
        // model 2 and slot 2 holds former model 3.
        const int source[] = {0, 2, 3};
        for (int j = 0; j < 3; ++j) {
            QCOMPARE(models[j].name, QString::fromLatin1(names[j]));
            QCOMPARE(models[j].posX, float(source[j]));
            QCOMPARE(models[j].rotZ, 10.0f * source[j]);
            QCOMPARE(models[j].displayList, std::uint32_t(100 + source[j]));
            QVERIFY(models[j].triangles == blocks[source[j]]); // the block moves, it is not copied
        }
        // The vacated last slot must let go of its pointer, because slot 2 now holds that block
        // and two slots would otherwise share it.
        QVERIFY(models[3].triangles == nullptr);
        QCOMPARE(models[3].displayList, 0u);
        QVERIFY(models[3].name.isEmpty());
        // With three models left, 3 is the first index past the end, so this call and the next
        // must change nothing.
        removeModelAt(3);
        removeModelAt(-1);
        QCOMPARE(modelCount, 3);
    }

    void normalisationAndBox()
    {
        ModelSlot &slot = models[0];
        slot = ModelSlot();
        // The box measures 20 x 30 x 10. Normalising centres it on (50, 50), giving X 40 to 60 and
        // Y 35 to 65, and puts its bottom at Z = 0.0001.
        slot.triangles = scenefix::makeBoxTriangles(-7, 3, -2, 13, 33, 8);
        slot.triangleCount = 12;
        normalizeModelMesh(&slot);
        QCOMPARE(slot.localMinX, 40.0f);
        QCOMPARE(slot.localMaxX, 60.0f);
        QCOMPARE(slot.localMinY, 35.0f);
        QCOMPARE(slot.localMaxY, 65.0f);
        QCOMPARE(slot.localMinZ, 0.0001f);
        // 10 + 0.0001 is rounded in float, so the top is compared with a tolerance.
        QVERIFY(std::fabs(slot.localMaxZ - 10.0001f) < 1e-5f);
        // The slot was filled without raising modelCount, so the test frees the block itself and
        // then resets the slot to leave no dangling pointer.
        std::free(slot.triangles);
        slot = ModelSlot();

        // Without triangles the box stays inverted, with minimum 1e9 above maximum -1e9, so
        // callers can't treat it as a real extent.
        ModelSlot empty;
        normalizeModelMesh(&empty);
        QCOMPARE(empty.localMinX, 1e9f);
        QCOMPARE(empty.localMaxZ, -1e9f);
    }

    void transformPoint_data()
    {
        QTest::addColumn<float>("rotX");
        QTest::addColumn<float>("rotY");
        QTest::addColumn<float>("rotZ");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QVector<float>>("point");
        QTest::addColumn<QVector<float>>("expected");
        // Plate 200 x 100 (half 100, 50); position (1, 2, 3).
        QTest::newRow("identity") << 0.f << 0.f << 0.f << 1.f << QVector<float>{60, 50, 0}
                                  << QVector<float>{111, 52, 3};
        // The mesh centre (50, 50) is subtracted before scaling: (60, 45, 4) becomes (10, -5, 4),
        // then (20, -10, 8). Adding half the plate and the position, (101, 52, 3), gives (121, 42,
        // 11).
        QTest::newRow("scale 2") << 0.f << 0.f << 0.f << 2.f << QVector<float>{60, 45, 4}
                                 << QVector<float>{121, 42, 11};
        QTest::newRow("z 90") << 0.f << 0.f << 90.f << 1.f << QVector<float>{60, 50, 0}
                              << QVector<float>{101, 62, 3};
        QTest::newRow("x 90") << 90.f << 0.f << 0.f << 1.f << QVector<float>{50, 60, 0}
                              << QVector<float>{101, 52, 13};
        QTest::newRow("y 90") << 0.f << 90.f << 0.f << 1.f << QVector<float>{60, 50, 0}
                              << QVector<float>{101, 52, -7};
        // X first, then Y: (0, 10, 0) -> X90 -> (0, 0, 10) -> Y90 -> (10, 0, 0).
        QTest::newRow("x then y") << 90.f << 90.f << 0.f << 1.f << QVector<float>{50, 60, 0}
                                  << QVector<float>{111, 52, 3};
        // Y first then Z: (10, 0, 0) -> Y90 -> (0, 0, -10) stays under Z.
        QTest::newRow("y then z") << 0.f << 90.f << 90.f << 1.f << QVector<float>{60, 50, 0}
                                  << QVector<float>{101, 52, -7};
    }
    void transformPoint()
    {
        QFETCH(float, rotX);
        QFETCH(float, rotY);
        QFETCH(float, rotZ);
        QFETCH(float, scale);
        QFETCH(QVector<float>, point);
        QFETCH(QVector<float>, expected);
        ModelSlot slot;
        slot.posX = 1;
        slot.posY = 2;
        slot.posZ = 3;
        slot.rotX = rotX;
        slot.rotY = rotY;
        slot.rotZ = rotZ;
        slot.scale = scale;
        float out[3];
        slot.transformPoint(point[0], point[1], point[2], 100.0f, 50.0f, &out[0], &out[1], &out[2]);
        // The tolerance is needed because the sine and cosine of a float right angle are not
        // exactly 1 and 0.
        for (int k = 0; k < 3; ++k)
            QVERIFY2(std::fabs(out[k] - expected[k]) < 1e-4f,
                     qPrintable(QStringLiteral("axis %1: %2").arg(k).arg(double(out[k]))));
    }

    void floorLift_data()
    {
        QTest::addColumn<float>("rotX");
        QTest::addColumn<float>("rotY");
        QTest::addColumn<float>("scale");
        QTest::addColumn<float>("posZ");
        QTest::addColumn<bool>("lifted");
        // The lowest vertex sits at exactly 0.0001, which is not below the limit, so posZ must
        // stay untouched.
        QTest::newRow("upright on the floor") << 0.f << 0.f << 1.f << 0.f << false;
        QTest::newRow("below the floor") << 0.f << 0.f << 1.f << -5.f << true;
        QTest::newRow("turned 37 about X") << 37.f << 0.f << 1.f << 0.f << true;
        QTest::newRow("turned 120 about Y, scaled") << 0.f << 120.f << 2.5f << 1.f << true;
        QTest::newRow("above the floor stays") << 0.f << 0.f << 1.f << 20.f << false;
    }
    void floorLift()
    {
        QFETCH(float, rotX);
        QFETCH(float, rotY);
        QFETCH(float, scale);
        QFETCH(float, posZ);
        QFETCH(bool, lifted);
        ModelSlot &slot = appendBox(20, 30, 40);
        slot.rotX = rotX;
        slot.rotY = rotY;
        slot.scale = scale;
        slot.posZ = posZ;
        // The lift computed through transformPoint, vertex by vertex.
        float lowest = 1e30f;
        for (int t = 0; t < slot.triangleCount; ++t) {
            for (const float *v :
                 {slot.triangles[t].vertex0, slot.triangles[t].vertex1, slot.triangles[t].vertex2}) {
                float x, y, z;
                // The half plate sizes only shift X and Y, so their values do not affect the Z
                // searched for here.
                slot.transformPoint(v[0], v[1], v[2], 50.0f, 50.0f, &x, &y, &z);
                lowest = std::fmin(lowest, z);
            }
        }
        // Only models below 0.0001 are raised, and by just the missing amount. For posZ -5 the
        // lowest point is about -4.9999, so the lift is about 5 and posZ ends near 0. The grouping
        // of the sum matters, as the result is compared bit for bit.
        const float expected = lowest < 0.0001f ? posZ + (0.0001f - lowest) : posZ;
        liftModelAboveFloor(0);
        // Nine significant digits are enough to tell any two floats apart in the failure text.
        QVERIFY2(sameBits(slot.posZ, expected), qPrintable(QString::number(double(slot.posZ), 'g', 9)));
        // Checks the row as well: a case meant to be lifted must really have moved.
        QCOMPARE(slot.posZ != posZ, lifted);
        liftModelAboveFloor(5); // out of range: nothing
    }

    void liftSelectedOnly()
    {
        // Both boxes start equally low, so only the selection can explain a different result. The
        // lift is 0.0001 - (-2.9999) = 3, up to rounding.
        appendBox(10, 10, 10).posZ = -3;
        appendBox(10, 10, 10).posZ = -3;
        selectOnlyModel(1);
        liftSelectedAboveFloor();
        QCOMPARE(models[0].posZ, -3.0f);
        QVERIFY(std::fabs(models[1].posZ - 0.0f) < 1e-6f);
    }

    void failedCopyKeepsClipboard()
    {
        appendBox(10, 10, 10, QStringLiteral("first"));
        QVERIFY(copyToClipboard(0));
        Triangle *kept = modelClipboard.triangles;
        // Index 1 is just past the only model. The unchanged pointer below shows that a rejected
        // copy neither frees nor replaces the earlier clipboard mesh.
        QVERIFY(!copyToClipboard(1));
        QVERIFY(!copyToClipboard(-1));
        QVERIFY(hasClipboardModel());
        QVERIFY(modelClipboard.triangles == kept);
        QCOMPARE(modelClipboard.name, QStringLiteral("first"));
    }

    void importErrorText()
    {
        warningCount = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
        setImportError(QStringLiteral("路径为空"));
        // Results are saved in locals while the handler is installed and compared only after the
        // old one is back. A failing QCOMPARE returns from the function at once and would leave
        // countWarnings in place for later tests.
        const int afterFirst = warningCount;
        const QString logged = lastWarning;
        setImportError(QString());
        qInstallMessageHandler(previous);
        QCOMPARE(afterFirst, 1);
        QCOMPARE(logged, QStringLiteral("[model_ops] 路径为空"));
        QCOMPARE(warningCount, 1); // clearing logs nothing
        QVERIFY(lastImportError().isEmpty());
    }
};

// Q_OBJECT is used in a .cpp here, so the moc output has to be included after the class is
// complete.
SD_TEST_MAIN(TestModelTable)
#include "tst_model_table.moc"
