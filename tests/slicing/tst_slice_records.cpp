/*
 * Checks the slicing record types with Qt Test: the values a fresh record starts with, what a move
 * leaves on both sides, and the mapping from format text to a numeric code. The move tests share
 * one helper that builds a record with telling values and another that looks for those values in
 * source and target alike. The rule they hold is that moving a SliceResult hands over the layer
 * list while the other checked fields stay readable in the source. The test class keeps no state,
 * so its tests do not depend on their order.
 */
#include "test_support.h"

#include "slicing/slice_records.h"

#include <utility>

namespace {
// The values checked later all differ from the defaults, such as 0.25 against 0.1 for the layer
// height, so a field lost in a move shows up.
SliceResult failedResult()
{
    SliceResult r;
    r.ok = false;
    r.error = QStringLiteral("no mesh");
    r.layerHeightMm = 0.25;
    r.contourSpeedMmS = 120.0;
    r.hasToolpaths = true;
    r.settings.contourLayers = 3;
    SliceLayer layer;
    layer.zMm = 0.05;
    layer.segments.append(QLineF(0, 0, 1, 1));
    r.layers = {layer, layer};
    return r;
}

// A failing QCOMPARE returns from this helper only; the calling test is marked as failed but runs
// on.
void verifyEverythingButLayersKept(const SliceResult &r)
{
    QCOMPARE(r.error, QStringLiteral("no mesh"));
    QCOMPARE(r.layerHeightMm, 0.25);
    QCOMPARE(r.contourSpeedMmS, 120.0);
    QVERIFY(r.hasToolpaths);
    QCOMPARE(r.settings.contourLayers, 3);
}
} // namespace

class TestSliceRecords : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        const SliceResult r;
        QVERIFY(!r.ok);
        QVERIFY(r.error.isEmpty());
        QVERIFY(r.layers.isEmpty());
        QCOMPARE(r.layerHeightMm, 0.1);
        QCOMPARE(r.contourSpeedMmS, 0.0);
        QCOMPARE(r.infillSpeedMmS, 0.0);
        QVERIFY(!r.hasToolpaths && !r.hasOrderedToolpaths);
        QCOMPARE(r.settings.contourLayers, 0);
        QCOMPARE(r.settings.spotCompensationMm, 0.0);

        const MaterialProcessValues v;
        QCOMPARE(v.printTempC, 0.0);
        QCOMPARE(v.preheatTempC, 0.0);
        QCOMPARE(v.chamberTempC, 0.0);
        QCOMPARE(v.overhangPreheatLayers, 10);
        QCOMPARE(v.overhangFrontLayers, 10);
        QCOMPARE(v.overhangBackLayers, 10);
        QCOMPARE(v.overhangWaitS, 5);

        const SliceExportJob job;
        QCOMPARE(job.contourScanPowerPercent, 100.0);
        QCOMPARE(job.infillScanPowerPercent, 100.0);
        QCOMPARE(job.contourLayers, 0);
        // QCOMPARE on doubles is a relative comparison, so against 0.0 it passes only for an exact
        // zero.
        QCOMPARE(job.formingX + job.formingY + job.formingZ + job.infillGapMm + job.spotCompensationMm, 0.0);
        QCOMPARE(job.processValues.printTempC + job.processValues.preheatTempC +
                     job.processValues.chamberTempC,
                 0.0);
        // A job starts with zeros here, unlike the stand-alone MaterialProcessValues above with
        // its 10, 10, 10 and 5.
        QCOMPARE(job.processValues.overhangPreheatLayers, 0);
        QCOMPARE(job.processValues.overhangFrontLayers, 0);
        QCOMPARE(job.processValues.overhangBackLayers, 0);
        QCOMPARE(job.processValues.overhangWaitS, 0);
    }

    void moveConstructionTakesOnlyLayers()
    {
        SliceResult source = failedResult();
        SliceResult target(std::move(source));
        QCOMPARE(target.layers.size(), 2);
        QCOMPARE(target.layers.at(1).segments.size(), 1);
        verifyEverythingButLayersKept(target);
        QVERIFY(source.layers.isEmpty());
        verifyEverythingButLayersKept(source);
    }

    void moveAssignmentReplacesTargetLayers()
    {
        SliceResult source = failedResult();
        SliceResult target;
        // Seven old layers tell the outcomes apart: a swap would leave them in the source, and an
        // append would give 9 in the target instead of 2.
        target.layers.resize(7);
        target = std::move(source);
        QCOMPARE(target.layers.size(), 2);
        verifyEverythingButLayersKept(target);
        QVERIFY(source.layers.isEmpty());
        verifyEverythingButLayersKept(source);

        // Resetting by assigning a fresh result clears everything.
        target = SliceResult();
        QVERIFY(target.layers.isEmpty());
        QVERIFY(target.error.isEmpty());
        QCOMPARE(target.layerHeightMm, 0.1);
    }

    void moveOfToolpathsEmptiesSource()
    {
        // One segment goes into each of the four lists, so the sums below are 4 and then 0. As a
        // size is never negative, a sum of 0 means each list was emptied.
        LayerToolpaths a;
        a.contourSegments.append(QLineF(0, 0, 1, 0));
        a.offsetSegments.append(QLineF(0, 0, 1, 0));
        a.hatchSegments.append(QLineF(0, 0, 1, 0));
        a.infillBoundarySegments.append(QLineF(0, 0, 1, 0));
        LayerToolpaths b(std::move(a));
        QCOMPARE(b.contourSegments.size() + b.offsetSegments.size() + b.hatchSegments.size() +
                     b.infillBoundarySegments.size(),
                 4);
        QCOMPARE(a.contourSegments.size() + a.offsetSegments.size() + a.hatchSegments.size() +
                     a.infillBoundarySegments.size(),
                 0);
        LayerToolpaths c;
        c = std::move(b);
        QCOMPARE(c.hatchSegments.size(), 1);
        QVERIFY(b.hatchSegments.isEmpty());
    }

    void formatCode_data()
    {
        // Code 0 stands for text that is not recognised. Case and outer white space are ignored,
        // so a padded "Slc" gives 1, but the rest must match whole: "SLC2" and "C LP" give 0.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("SLC") << QStringLiteral("SLC") << 1;
        QTest::newRow("slc lower") << QStringLiteral("slc") << 1;
        QTest::newRow("Slc padded") << QStringLiteral("  Slc\t") << 1;
        QTest::newRow("CLSP") << QStringLiteral("CLSP") << 2;
        QTest::newRow("clsp padded") << QStringLiteral("\nclsp ") << 2;
        QTest::newRow("clp padded") << QStringLiteral(" clp ") << 3;
        QTest::newRow("CLP") << QStringLiteral("CLP") << 3;
        QTest::newRow("gcode") << QStringLiteral("gcode") << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("blank") << QStringLiteral("   ") << 0;
        QTest::newRow("prefix SLC2") << QStringLiteral("SLC2") << 0;
        QTest::newRow("prefix CLPX") << QStringLiteral("CLPX") << 0;
        QTest::newRow("inner blank") << QStringLiteral("C LP") << 0;
    }

    void formatCode()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QCOMPARE(outputFormatCode(text), code);
    }
};

SD_TEST_MAIN(TestSliceRecords)
#include "tst_slice_records.moc"
