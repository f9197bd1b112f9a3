/*
 * Runs writeSliceClp over small hand-built slice results and compares the bytes with golden files,
 * with expected record lists or with the file of a reference result. Each case fills a SliceResult
 * and a SliceExportJob, and writeClp turns the pair into bytes that are compared whole or cut into
 * lines. Where ordered toolpaths must be written as stored, the result's settings come from the
 * same job through settingsOf, because a result sliced with other parameters is expected to yield
 * the job's file, not its own.
 */
#include "test_support.h"

#include "export/clp_writer.h"
#include "slicing/layer_toolpaths.h"
#include "writer_test_support.h"

#include <limits>

using namespace writertest;

namespace {

// The bytes come back even when writing fails, so a caller that needs to know passes ok; the tests
// without it rely on their content checks.
QByteArray writeClp(const SliceResult &result, const SliceExportJob &job, bool *ok = nullptr)
{
    return writeToBytes([&](QFileDevice *file) { return writeSliceClp(file, result, job, {}, nullptr); }, ok);
}

SliceExportJob fullJob()
{
    SliceExportJob job;
    job.contourLayers = 1;
    job.contourOffsetMm = 0.25;
    job.spotCompensationMm = 0.05;
    job.infillSpacingMm = 0.1;
    job.infillAngleDeg = 30.0;
    job.infillAlternateDeg = 60.0;
    job.infillGapMm = 0.15;
    // Above the range on purpose: 120 has to appear as 100 in the file, while the 80 below passes
    // unchanged.
    job.contourScanPowerPercent = 120.0;
    job.infillScanPowerPercent = 80.0;
    // Names come from editable settings; the line breaks and the tab must not reach the file.
    job.deviceName = QStringLiteral("SD-200\r\nM X0 Y0");
    job.formingX = 100.0;
    job.formingY = 100.0;
    job.formingZ = 80.0;
    job.platformOriginName = QStringLiteral("bottom_left");
    job.sliceProfileName = QStringLiteral("精细\t0.1");
    job.materialName = QStringLiteral("PA12\n白色");
    job.processValues = MaterialProcessValues{172.5, 160.0, 0.0, 3, 0, 2, 5};
    return job;
}

// Body lines of every layer: everything between "START" and the closing "#".
QStringList recordLines(const QByteArray &bytes, const QString &prefix)
{
    QStringList found;
    const QStringList all = lines(bytes);
    // Without a START line the index is -1 and the search covers the whole text from its first
    // line.
    const int start = all.indexOf(QStringLiteral("START"));
    for (int i = start + 1; i < all.size(); ++i) {
        if (all[i].startsWith(prefix))
            found << all[i];
    }
    return found;
}

} // namespace

class TestClpWriter : public QObject
{
    Q_OBJECT
private slots:
    // Stored but not travel-ordered toolpaths are ordered while writing; every process record
    // is written with 0 values when the job names nothing.
    void emptyJobMatchesGoldenFile()
    {
        SliceLayer layer = layerAt(0.1, closedEdges({QPointF(1, 2), QPointF(11, 2), QPointF(1, 12)}));
        // Stored against the travel direction: from the origin the end (2, 3) is nearer than (5,
        // 3), with squared distances 13 and 34, so ordering has to reverse this segment.
        layer.hatchSegments = {QLineF(5, 3, 2, 3)};
        layer.contourSegments = layer.segments;
        SliceResult result = resultOf({layer}, 0.1);
        result.hasToolpaths = true;

        bool ok = false;
        const QByteArray bytes = writeClp(result, SliceExportJob(), &ok);
        QVERIFY(ok);
        SD_COMPARE_TEXT(bytes, golden(QStringLiteral("empty_job.clp")));
    }

    // Travel-ordered lists are written as stored; fill ratio, height sharing, clamped power and
    // feed and power records at changes only.
    void fullJobMatchesGoldenFile()
    {
        // The square covers 2500 of the 10000 square millimetres of the plate, a fill ratio of 25
        // percent.
        SliceLayer l0 = layerAt(0.1, rectangleEdges(0, 0, 50, 50));
        l0.orderedHatchSegments = {QLineF(10, 10, 40, 10), QLineF(40, 11, 10, 11)};
        l0.orderedOffsetSegments = {QLineF(5, 5, 45, 5)};
        // Starts at (45, 5), exactly where the offset segment ends, so the golden file also fixes
        // how a segment that needs no travel is written.
        l0.orderedContourSegments = {QLineF(45, 5, 45, 45)};
        // The unordered lists differ, so using them would show in the file.
        l0.hatchSegments = {QLineF(0, 0, 1, 1)};
        l0.contourSegments = {QLineF(1, 1, 2, 2)};
        // Only 0.0005 mm above the first layer, which makes the two share one height.
        SliceLayer l1 = layerAt(0.1005, rectangleEdges(0, 0, 50, 50));
        l1.orderedHatchSegments = {QLineF(10, 11, 40, 12)};
        // A single open edge has no area, so this layer exercises the case without a fill ratio;
        // it has no toolpaths either.
        SliceLayer l2 = layerAt(0.3, {QLineF(0, 0, 5, 0)});
        SliceLayer l3 = layerAt(0.4);
        // Begins at (40, 12), where the hatch of the second layer ended. The layer between them
        // writes no segment, so the cursor has to survive it.
        l3.orderedContourSegments = {QLineF(40, 12, 1, 1)};

        const SliceExportJob job = fullJob();
        SliceResult result = resultOf({l0, l1, l2, l3}, 0.1);
        result.contourSpeedMmS = 4000.0;
        result.infillSpeedMmS = 4500.0;
        result.hasToolpaths = true;
        result.hasOrderedToolpaths = true;
        // Must agree with the job. With other parameters the made-up ordered lists would no longer
        // count as the job's toolpaths.
        result.settings = settingsOf(job);

        bool ok = false;
        const QByteArray bytes = writeClp(result, job, &ok);
        QVERIFY(ok);
        SD_COMPARE_TEXT(bytes, golden(QStringLiteral("full_job.clp")));
    }

    // Raw mode writes only a contour section, the raw segments in nearest-rule order.
    void rawModeMatchesGoldenFile()
    {
        SliceExportJob job;
        job.useOriginalContours = true;
        // Asks for rings that raw mode has to leave out.
        job.contourLayers = 3;
        // Stored out of order: from the origin (1, 0) is nearest, its segment ends at (5, 0),
        // where the third one starts, and that ends at (5, 9), the far end of the first. The first
        // is thus written last and reversed, and the three form one unbroken path.
        SliceResult result =
            resultOf({layerAt(0.2, {QLineF(9, 9, 5, 9), QLineF(1, 0, 5, 0), QLineF(5, 0, 5, 9)})}, 0.2);

        bool ok = false;
        const QByteArray bytes = writeClp(result, job, &ok);
        QVERIFY(ok);
        SD_COMPARE_TEXT(bytes, golden(QStringLiteral("raw.clp")));
    }

    void fillRatio_data()
    {
        QTest::addColumn<double>("formingX");
        QTest::addColumn<double>("formingY");
        QTest::addColumn<QVector<QLineF>>("segments");
        QTest::addColumn<QStringList>("records");

        const QVector<QLineF> square = rectangleEdges(0, 0, 50, 50);
        // The ratio is the enclosed area over the plate area in percent: 50 x 50 over 100 x 100
        // gives 25.
        QTest::newRow("quarter of the plate") << 100.0 << 100.0 << square << QStringList{"GR25"};
        // The 10 x 10 hole is subtracted: 2500 - 100 = 2400 over 20000 gives 12.
        QTest::newRow("hole counts negative")
            << 200.0 << 100.0 << square + rectangleEdges(10, 10, 20, 20) << QStringList{"GR12"};
        QTest::newRow("fraction trimmed") << 100.0 << 80.0 << square << QStringList{"GR31.25"};
        // 2500 over 100 would be 2500 percent; the record stops at 100.
        QTest::newRow("larger than the plate") << 10.0 << 10.0 << square << QStringList{"GR100"};
        // An open contour has no defined area, so no record is expected, unlike the empty layer
        // below, whose area is known to be 0.
        QTest::newRow("open contour")
            << 100.0 << 100.0 << QVector<QLineF>{QLineF(0, 0, 30, 0)} << QStringList{};
        QTest::newRow("empty layer") << 100.0 << 100.0 << QVector<QLineF>{} << QStringList{"GR0"};
        // A plate side of 0 leaves nothing to divide by, and the record is left out.
        QTest::newRow("no forming size") << 0.0 << 100.0 << square << QStringList{};
    }

    void fillRatio()
    {
        QFETCH(double, formingX);
        QFETCH(double, formingY);
        QFETCH(QVector<QLineF>, segments);
        QFETCH(QStringList, records);

        SliceExportJob job;
        // Raw mode lets the layers do without toolpaths, as only their raw segments matter here.
        job.useOriginalContours = true;
        job.formingX = formingX;
        job.formingY = formingY;
        // The second layer lies 0.0004 mm above the first and shares its height, so the pair
        // yields one CZ record and at most one GR record.
        const QByteArray bytes = writeClp(resultOf({layerAt(0.1, segments), layerAt(0.1004, segments)}), job);
        QCOMPARE(recordLines(bytes, QStringLiteral("GR")), records);
        QCOMPARE(recordLines(bytes, QStringLiteral("CZ")), QStringList{"CZ0.10"});
    }

    void feedAndPowerRecordsAtChangesOnly_data()
    {
        QTest::addColumn<double>("contourPower");
        QTest::addColumn<double>("infillPower");
        QTest::addColumn<double>("contourSpeed");
        QTest::addColumn<double>("infillSpeed");
        QTest::addColumn<QStringList>("records");

        // Each layer goes from infill to contour values: the first opens with F4500 and L100 and
        // changes to F4000, the second returns to F4500 and changes again. The power stays at 100
        // and is written once.
        QTest::newRow("same power, two feeds")
            << 100.0 << 100.0 << 4000.0 << 4500.0 << QStringList{"F4500", "L100", "F4000", "F4500", "F4000"};
        QTest::newRow("two powers, one feed")
            << 100.0 << 50.0 << 4000.0 << 4000.0 << QStringList{"F4000", "L50", "L100", "L50", "L100"};
        // The first values written are those of the infill; the contour's differ by 0.04 in both
        // feed and power, which is too little for a new record.
        QTest::newRow("changes within 0.05 ignored")
            << 100.0 << 99.96 << 4000.0 << 4000.04 << QStringList{"F4000.04", "L99.96"};
        // 120 becomes 100 and -5 becomes 0, and the comparison for changes works on the clamped
        // values.
        QTest::newRow("powers clamped")
            << 120.0 << -5.0 << 4000.0 << 4000.0 << QStringList{"F4000", "L0", "L100", "L0", "L100"};
        // A power that is not a number is written as 0, so the laser power record stays readable;
        // the list equals that of the clamped row.
        QTest::newRow("power not a number") << 100.0 << std::numeric_limits<double>::quiet_NaN() << 4000.0
                                            << 4000.0 << QStringList{"F4000", "L0", "L100", "L0", "L100"};
    }

    void feedAndPowerRecordsAtChangesOnly()
    {
        QFETCH(double, contourPower);
        QFETCH(double, infillPower);
        QFETCH(double, contourSpeed);
        QFETCH(double, infillSpeed);
        QFETCH(QStringList, records);

        SliceLayer layer = layerAt(0.1);
        layer.orderedHatchSegments = {QLineF(0, 0, 1, 0)};
        layer.orderedOffsetSegments = {QLineF(1, 0, 1, 1)};
        layer.orderedContourSegments = {QLineF(1, 1, 0, 1)};
        // A second layer with the same paths shows that feed and power carry over between layers:
        // a record appears again only where the value really changes.
        SliceLayer next = layer;
        next.zMm = 0.2;
        SliceResult result = resultOf({layer, next});
        result.contourSpeedMmS = contourSpeed;
        result.infillSpeedMmS = infillSpeed;
        result.hasToolpaths = true;
        result.hasOrderedToolpaths = true;
        SliceExportJob job;
        job.contourScanPowerPercent = contourPower;
        job.infillScanPowerPercent = infillPower;
        result.settings = settingsOf(job);

        const QByteArray bytes = writeClp(result, job);
        // F and L records are gathered in one pass to keep their order relative to each other,
        // which the expected lists include.
        QStringList found;
        for (const QString &line : lines(bytes)) {
            if (line.startsWith(QLatin1Char('F')) || line.startsWith(QLatin1Char('L')))
                found << line;
        }
        QCOMPARE(found, records);
    }

    void headerNamesStayOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");

        QTest::newRow("plain") << QStringLiteral("SD-200 白色") << QStringLiteral("SD-200 白色");
        // Left as it is, the name would put a line CZ5 into the file that reads as a height
        // record; in the next row the line would read END.
        QTest::newRow("line feed") << QStringLiteral("a\nCZ5") << QStringLiteral("a CZ5");
        QTest::newRow("carriage return") << QStringLiteral("a\rEND") << QStringLiteral("a END");
        // Each control character becomes one space, hence two here. The literal is split because b
        // is a hex digit and would otherwise be taken into the \x7f escape; the rows below split
        // theirs for the same reason.
        QTest::newRow("escape and delete") << QStringLiteral("a\x1b\x7f"
                                                             "b")
                                           << QStringLiteral("a  b");
        // The two bytes are the UTF-8 form of U+0085, a line break outside ASCII; the following
        // rows use U+2028 and U+2029.
        QTest::newRow("next line") << QString::fromUtf8("a\xc2\x85"
                                                        "b")
                                   << QStringLiteral("a b");
        QTest::newRow("line separator") << QString::fromUtf8("a\xe2\x80\xa8"
                                                             "b")
                                        << QStringLiteral("a b");
        QTest::newRow("paragraph separator") << QString::fromUtf8("a\xe2\x80\xa9"
                                                                  "b")
                                             << QStringLiteral("a b");
    }

    void headerNamesStayOnOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);

        SliceExportJob job;
        job.useOriginalContours = true;
        job.deviceName = name;
        job.platformOriginName = name;
        job.sliceProfileName = name;
        job.materialName = name;
        const QStringList text = lines(writeClp(resultOf({layerAt(0.1)}), job));
        const QStringList expected{"# device=" + written, "# device_origin=" + written, "# slice=" + written,
                                   "# process=" + written};
        QStringList header;
        for (const QString &line : text) {
            if (line.startsWith(QLatin1String("# device=")) ||
                line.startsWith(QLatin1String("# device_origin=")) ||
                line.startsWith(QLatin1String("# slice=")) || line.startsWith(QLatin1String("# process=")))
                header << line;
        }
        QCOMPARE(header, expected);
        // The header filter above cannot see a stray line with another beginning, but the total
        // can: a name that broke its line would raise it above 27.
        QCOMPARE(text.size(), 27);
    }

    // Whatever the result holds, the file is that of a result sliced with the job's parameters
    // and travel-ordered after slicing.
    void sameFileWhateverTheResultHolds_data()
    {
        QTest::addColumn<bool>("hasToolpaths");
        QTest::addColumn<bool>("hasOrdered");
        QTest::addColumn<double>("spot");
        QTest::addColumn<int>("contourLayers");

        QTest::newRow("stored, not ordered") << true << false << 0.05 << 2;
        // Both this row and the next hold ordered lists that belong to other parameters, so the
        // writer has to go back to the raw segments instead of using them.
        QTest::newRow("other spot compensation") << true << true << 0.2 << 2;
        QTest::newRow("other ring count") << true << true << 0.05 << 0;
        // The layers still carry fitting lists here; only the flag says that there are none.
        QTest::newRow("no toolpaths") << false << false << 0.05 << 2;
    }

    void sameFileWhateverTheResultHolds()
    {
        QFETCH(bool, hasToolpaths);
        QFETCH(bool, hasOrdered);
        QFETCH(double, spot);
        QFETCH(int, contourLayers);

        SliceExportJob job;
        job.contourLayers = 2;
        job.contourOffsetMm = 0.3;
        job.spotCompensationMm = 0.05;
        job.infillSpacingMm = 0.4;
        job.infillAngleDeg = 45.0;
        job.infillAlternateDeg = 90.0;
        job.infillGapMm = 0.1;
        job.formingX = 100.0;
        job.formingY = 100.0;

        // A plain rectangle, one with a hole, and two separate rectangles, so that rings and hatch
        // meet different shapes.
        const QVector<QVector<QLineF>> raw{rectangleEdges(0, 0, 10, 6),
                                           rectangleEdges(0, 0, 10, 6) + rectangleEdges(3, 2, 5, 4),
                                           rectangleEdges(20, 20, 30, 25) + rectangleEdges(1, 1, 8, 5)};
        SliceResult sliced = resultOf({});
        sliced.contourSpeedMmS = 3000.0;
        sliced.infillSpeedMmS = 3500.0;
        // Copied before any flag is set, so both results share the speeds and differ only in what
        // follows.
        SliceResult held = sliced;
        sliced.hasToolpaths = true;
        sliced.settings = settingsOf(job);
        held.hasToolpaths = hasToolpaths;
        held.settings = settingsOf(job);
        held.settings.spotCompensationMm = spot;
        held.settings.contourLayers = contourLayers;
        for (int i = 0; i < raw.size(); ++i) {
            // Odd layers turn by the alternate angle: layers 0 and 2 are hatched at 45 degrees,
            // layer 1 at 135.
            const double angle = job.infillAngleDeg + (i % 2 ? job.infillAlternateDeg : 0.0);
            const LayerToolpaths paths =
                buildLayerToolpaths(raw[i], job.contourLayers, job.contourOffsetMm, job.spotCompensationMm,
                                    job.infillSpacingMm, angle, job.infillGapMm);
            SliceLayer layer = layerAt(0.1 * (i + 1), raw[i]);
            layer.contourSegments = paths.contourSegments;
            layer.offsetSegments = paths.offsetSegments;
            layer.hatchSegments = paths.hatchSegments;
            sliced.layers.append(layer);
            // Gives the held result toolpaths that match its own differing settings. Their hatch
            // runs at 0 degrees, so using them by mistake would show in the file.
            if (spot != job.spotCompensationMm || contourLayers != job.contourLayers) {
                const LayerToolpaths other =
                    buildLayerToolpaths(raw[i], contourLayers, 0.3, spot, 0.4, 0.0, 0.1);
                layer.contourSegments = other.contourSegments;
                layer.offsetSegments = other.offsetSegments;
                layer.hatchSegments = other.hatchSegments;
            }
            held.layers.append(layer);
        }
        sliced.buildOrderedToolpaths();
        QVERIFY(sliced.hasOrderedToolpaths);
        if (hasOrdered)
            held.buildOrderedToolpaths();
        QCOMPARE(held.hasOrderedToolpaths, hasOrdered);

        const QByteArray expected = writeClp(sliced, job);
        // Makes sure the reference holds rings and infill; without them the comparison could pass
        // on files that lack both.
        QVERIFY(expected.contains("# offset contour(s)"));
        QVERIFY(expected.contains("# infill"));
        bool ok = false;
        const QByteArray written = writeClp(held, job, &ok);
        QVERIFY(ok);
        SD_COMPARE_TEXT(written, expected);
    }
};

SD_TEST_MAIN(TestClpWriter)
#include "tst_clp_writer.moc"
