/*
 * Feeds hand-made slice results to the G-code writer and checks the text, without importing or
 * slicing a model. Two tests compare with golden files, one checks the feed limits through the
 * header and the feed lines, and one checks when stored toolpaths are replaced. The writer uses
 * the stored segments only if the settings in the result agree with the job, so tests that rely on
 * their own segments copy the job into result.settings through settingsOf.
 */
#include "test_support.h"

#include "export/gcode_writer.h"
#include "slicing/layer_toolpaths.h"
#include "writer_test_support.h"

using namespace writertest;

namespace {

// Callers that pass no ok pointer see a failed write only through the text they compare.
QByteArray writeGcode(const SliceResult &result, const SliceExportJob &job, bool *ok = nullptr)
{
    return writeToBytes([&](QFileDevice *file) { return writeSliceGcode(file, result, job, {}, nullptr); },
                        ok);
}

// Shared by the golden tests and the recompute test. The stored result copies these values into
// its settings, so both sides change together, but a golden file that shows them would have to
// change too.
SliceExportJob toolpathJob()
{
    SliceExportJob job;
    job.contourLayers = 2;
    job.contourOffsetMm = 0.3;
    job.spotCompensationMm = 0.05;
    job.infillSpacingMm = 0.2;
    job.infillAngleDeg = 45.0;
    job.infillAlternateDeg = 90.0;
    job.infillGapMm = 0.1;
    return job;
}

// Layers made so that one file shows the travel and feed rules: a reversed first hatch
// segment, a start exactly at the cursor, one 0.002 mm away, a negative zero, two layers
// 0.0005 mm apart and a feed that changes between sections and layers.
SliceResult storedToolpathResult()
{
    SliceLayer first = layerAt(0.0, rectangleEdges(0, 0, 20, 20));
    // The two rows run in opposite directions: the first goes from x 10 to 1, the second from 1 to
    // 10, so the second starts 1 mm above the end of the first.
    first.hatchSegments = {QLineF(10, 0, 1, 0), QLineF(1, 1, 10, 1)};
    first.offsetSegments = {QLineF(1, 1, 1, 5)};
    // The ring ended at (1, 5), so a start at x 1.002 is a gap smaller than the two printed
    // decimals can show. The second edge starts exactly where the first ends, and its end checks
    // how -0.0 is printed.
    first.contourSegments = {QLineF(1.002, 5, 0, 5), QLineF(0, 5, -0.0, -0.0)};
    SliceLayer second = layerAt(0.0005, rectangleEdges(0, 0, 20, 20));
    // Starts at (0, 0), where the contour of the first layer ended, and ends at (3, 0), where the
    // third layer starts. The golden file thus also covers the position carried from one layer to
    // the next.
    second.hatchSegments = {QLineF(0, 0, 3, 0)};
    SliceLayer third = layerAt(0.2, rectangleEdges(0, 0, 20, 20));
    third.contourSegments = {QLineF(3, 0, 3, 3)};

    SliceResult result = resultOf({first, second, third}, 0.1);
    // Both speeds lie below the 10000 limit, so they are not clamped, and they differ, so a change
    // of feed shows. The second layer holds only hatch and the third only a contour, which forces
    // a change between layers.
    result.contourSpeedMmS = 4000.0;
    result.infillSpeedMmS = 4500.0;
    result.hasToolpaths = true;
    // Without matching settings the writer would rebuild the toolpaths from the rectangles, and
    // the special segments above would never reach the file.
    result.settings = settingsOf(toolpathJob());
    return result;
}

// Returns the rest of the first line that starts with the key. The marker for a missing line keeps
// it apart from a key with an empty value.
QString headerValue(const QStringList &lines, const QString &key)
{
    for (const QString &line : lines) {
        if (line.startsWith(key))
            return line.mid(key.size());
    }
    return QStringLiteral("<missing>");
}

} // namespace

class TestGcodeWriter : public QObject
{
    Q_OBJECT
private slots:
    void storedToolpathsMatchGoldenFile()
    {
        bool ok = false;
        const QByteArray bytes = writeGcode(storedToolpathResult(), toolpathJob(), &ok);
        QVERIFY(ok);
        SD_COMPARE_TEXT(bytes, golden(QStringLiteral("toolpaths.gcode")));
    }

    // Raw mode writes the raw segments in their stored direction even when the result also
    // carries toolpaths; one layer ends without an empty line.
    void rawModeMatchesGoldenFile()
    {
        SliceLayer layer = layerAt(1.25, {QLineF(5, 5, 0, 5), QLineF(0, 5, 0, 0)});
        // The hatch starts at (0, 0), where the raw path ends, so if it were written it would
        // simply continue that path; only the golden text tells the two apart.
        layer.hatchSegments = {QLineF(0, 0, 1, 1)};
        layer.contourSegments = {QLineF(2, 2, 3, 3)};
        SliceResult result = resultOf({layer}, 0.05);
        result.hasToolpaths = true;
        SliceExportJob job = toolpathJob();
        // The switch is set on the job alone; result.settings keeps its defaults, so the job
        // decides about raw output.
        job.useOriginalContours = true;

        bool ok = false;
        const QByteArray bytes = writeGcode(result, job, &ok);
        QVERIFY(ok);
        SD_COMPARE_TEXT(bytes, golden(QStringLiteral("raw.gcode")));
    }

    void feedsAreClamped_data()
    {
        QTest::addColumn<double>("contourSpeed");
        QTest::addColumn<double>("infillSpeed");
        QTest::addColumn<QString>("contourFeed");
        QTest::addColumn<QString>("infillFeed");

        // A contour speed of 0 or less becomes 10 and one above 10000 becomes 10000. An infill
        // speed of 0 or less takes the resulting contour feed, so 50000 and 0 give 10000 for both.
        // A positive infill speed stands alone and is raised to at least 1, so 0.05 becomes 1.
        QTest::newRow("no speeds") << 0.0 << 0.0 << "10"
                                   << "10";
        QTest::newRow("contour too fast") << 50000.0 << 0.0 << "10000"
                                          << "10000";
        QTest::newRow("infill from contour") << 2000.0 << 0.0 << "2000"
                                             << "2000";
        QTest::newRow("contour default, infill own") << 0.0 << 2000.0 << "10"
                                                     << "2000";
        QTest::newRow("fractions trimmed") << 12.5 << 0.05 << "12.5"
                                           << "1";
        QTest::newRow("negative speeds") << -3.0 << -3.0 << "10"
                                         << "10";
    }

    void feedsAreClamped()
    {
        QFETCH(double, contourSpeed);
        QFETCH(double, infillSpeed);
        QFETCH(QString, contourFeed);
        QFETCH(QString, infillFeed);

        SliceLayer layer = layerAt(0.1);
        layer.hatchSegments = {QLineF(0, 0, 1, 0)};
        layer.contourSegments = {QLineF(1, 0, 1, 1)};
        SliceResult result = resultOf({layer});
        result.hasToolpaths = true;
        result.contourSpeedMmS = contourSpeed;
        result.infillSpeedMmS = infillSpeed;
        // The settings match the default job passed below, which keeps the two stored segments in
        // use.
        result.settings = settingsOf(SliceExportJob());

        const QStringList text = lines(writeGcode(result, SliceExportJob()));
        QCOMPARE(headerValue(text, QStringLiteral("# contour_feed_mm_s=")), contourFeed);
        QCOMPARE(headerValue(text, QStringLiteral("# infill_feed_mm_s=")), infillFeed);
        // A feed line is "G1 F" with the value behind it, so mid(4) leaves the number. Scan lines
        // also start with G1 but go on with a coordinate.
        QStringList feedLines;
        for (const QString &line : text) {
            if (line.startsWith(QLatin1String("G1 F")))
                feedLines << line.mid(4);
        }
        // Hatch is written before the contour, so the infill feed comes first. A feed line appears
        // only when the value changes: 12.5 and 0.05 give "1" then "12.5", while 2000 and 0 give a
        // single "2000".
        QStringList expected{infillFeed};
        if (contourFeed != infillFeed)
            expected << contourFeed;
        QCOMPARE(feedLines, expected);
    }

    // Toolpaths that were not made with the job's parameters are rebuilt with them, the odd
    // layers at the hatch angle plus the alternate angle.
    void otherParametersAreRecomputed_data()
    {
        QTest::addColumn<bool>("hasToolpaths");
        QTest::addColumn<int>("contourLayers");
        QTest::addColumn<double>("spot");
        QTest::addColumn<bool>("rawSettings");

        // Each row departs from the job in one setting or flag. In the last two rows the ring
        // count and the spot equal the job's, so only the flag can tell the writer that the stored
        // toolpaths do not fit.
        QTest::newRow("other spot compensation") << true << 2 << 0.2 << false;
        QTest::newRow("other ring count") << true << 1 << 0.05 << false;
        QTest::newRow("sliced without toolpaths") << false << 2 << 0.05 << false;
        QTest::newRow("sliced raw") << true << 2 << 0.05 << true;
    }

    void otherParametersAreRecomputed()
    {
        QFETCH(bool, hasToolpaths);
        QFETCH(int, contourLayers);
        QFETCH(double, spot);
        QFETCH(bool, rawSettings);

        const SliceExportJob job = toolpathJob();
        // A plain rectangle, one with a 2 x 2 mm hole and a smaller one. The different shapes show
        // if a layer is rebuilt from the raw segments of another.
        const QVector<QVector<QLineF>> raw{rectangleEdges(0, 0, 10, 6),
                                           rectangleEdges(0, 0, 10, 6) + rectangleEdges(3, 2, 5, 4),
                                           rectangleEdges(1, 1, 8, 5)};
        SliceResult expected = resultOf({});
        expected.hasToolpaths = true;
        expected.settings = settingsOf(job);
        SliceResult other = resultOf({});
        other.hasToolpaths = hasToolpaths;
        other.settings = settingsOf(job);
        other.settings.contourLayers = contourLayers;
        other.settings.spotCompensationMm = spot;
        other.settings.useOriginalContours = rawSettings;
        for (int i = 0; i < raw.size(); ++i) {
            // Layers 0 and 2 are hatched at 45 degrees and layer 1 at 45 + 90 = 135.
            const double angle = job.infillAngleDeg + (i % 2 ? job.infillAlternateDeg : 0.0);
            const LayerToolpaths right =
                buildLayerToolpaths(raw[i], job.contourLayers, job.contourOffsetMm, job.spotCompensationMm,
                                    job.infillSpacingMm, angle, job.infillGapMm);
            SliceLayer layer = layerAt(0.1 * (i + 1), raw[i]);
            layer.contourSegments = right.contourSegments;
            layer.offsetSegments = right.offsetSegments;
            layer.hatchSegments = right.hatchSegments;
            expected.layers.append(layer);
            // What the other parameters stored: toolpaths of another spot compensation.
            const LayerToolpaths wrong = buildLayerToolpaths(raw[i], contourLayers, 0.3, spot, 0.2, 0.0, 0.1);
            // The hatch angle here is 0 instead of 45 or 135, so the stored toolpaths are wrong in
            // every row, even where ring count and spot match the job. If the writer kept them,
            // the texts would differ.
            layer.contourSegments = wrong.contourSegments;
            layer.offsetSegments = wrong.offsetSegments;
            layer.hatchSegments = wrong.hatchSegments;
            other.layers.append(layer);
        }
        // Layer 1 is the only one with the alternate angle; without hatch there, that angle would
        // go untested.
        QVERIFY(!expected.layers[1].hatchSegments.isEmpty());

        bool ok = false;
        const QByteArray fromOther = writeGcode(other, job, &ok);
        QVERIFY(ok);
        // The reference goes through the same writer, with its matching toolpaths already stored.
        // Equal texts mean that the writer rebuilt the same paths that buildLayerToolpaths gives
        // for the job.
        const QByteArray fromExpected = writeGcode(expected, job);
        SD_COMPARE_TEXT(fromOther, fromExpected);
    }
};

SD_TEST_MAIN(TestGcodeWriter)
#include "tst_gcode_writer.moc"
