/*
 * Slices a torus and checks that the written SLC, G-code and CLP bytes read back as the same
 * geometry, while for CLSP only the layer count is compared. Qt Test runs initTestCase first,
 * which imports the model into the global scene; the tests then call sliceModels, which is handed
 * no model and works on that scene. Each test slices with its own settings, so no SliceResult is
 * shared. The path is the same throughout: slice, write through writeToBytes, parse the bytes,
 * compare with the SliceResult in memory.
 */
#include "test_support.h"

#include "export/clp_writer.h"
#include "export/clsp_writer.h"
#include "export/gcode_writer.h"
#include "export/slc_writer.h"
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "slc_reader.h"
#include "slicing/layer_toolpaths.h"
#include "slicing/slicing_core.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/stl_fixtures.h"
#include "text_job_reader.h"
#include "writer_test_support.h"

#include <QTemporaryDir>

#include <cmath>

using namespace writertest;

namespace {

// A closed torus as a binary STL file: every layer through it cuts an outer contour and a hole,
// so rings, hatch and nesting all take part.
QByteArray torusStl(float majorRadius, float minorRadius, int around, int across)
{
    // The modulo makes index around (or across) give exactly the vertex of index 0. Without it the
    // last column would use cos(2π) and sin(2π), whose rounding leaves a hairline gap, and the
    // mesh would not be closed.
    const auto point = [&](int i, int j, float *out) {
        const double u = 2.0 * M_PI * (i % around) / around;
        const double v = 2.0 * M_PI * (j % across) / across;
        out[0] = float((majorRadius + minorRadius * std::cos(v)) * std::cos(u));
        out[1] = float((majorRadius + minorRadius * std::cos(v)) * std::sin(u));
        out[2] = float(minorRadius * std::sin(v));
    };
    // Each grid cell becomes two triangles that share the diagonal from (i, j) to (i + 1, j + 1),
    // both wound counter-clockwise seen from outside. 64 by 32 cells give 4096 facets.
    QVector<stlfix::Facet> facets;
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            stlfix::Facet a{};
            point(i, j, a.v[0]);
            point(i + 1, j, a.v[1]);
            point(i + 1, j + 1, a.v[2]);
            stlfix::Facet b{};
            point(i, j, b.v[0]);
            point(i + 1, j + 1, b.v[1]);
            point(i, j + 1, b.v[2]);
            facets << a << b;
        }
    }
    return stlfix::binaryStl(facets);
}

// The same values go to the slicer and, through jobOf, to the export job, so the toolpaths in the
// result are already those the job asks for.
SliceSettings toolpathSettings()
{
    SliceSettings settings;
    settings.contourLayers = 2;
    settings.contourOffsetMm = 0.2;
    settings.spotCompensationMm = 0.05;
    settings.infillSpacingMm = 0.5;
    settings.infillAngleDeg = 45.0;
    settings.infillAlternateDeg = 90.0;
    settings.infillGapMm = 0.1;
    return settings;
}

// A scan joined to the previous one without a jump starts where that one ended, up to 0.001 mm
// away from its own start; coordinates carry two decimals.
constexpr double scanTolerance = 0.0075;

} // namespace

class TestExportRoundTrip : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;

private slots:
    void initTestCase()
    {
        sdtest::clearSettings();
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("torus.stl"));
        QVERIFY(stlfix::writeFile(path, torusStl(12.0f, 4.0f, 64, 32)));
        QVERIFY2(importModelFile(path), qPrintable(lastImportError()));
        // Holds only if the scene was empty before the import; a second model would be sliced
        // along and change the contours.
        QCOMPARE(modelCount, 1);
    }

    void cleanupTestCase() { scenefix::resetScene(); }

    void slcReadsBackAsTheCompensatedContours()
    {
        SliceSettings settings = toolpathSettings();
        settings.slcOutput = true;
        const SliceResult result = sliceModels(0.2, &settings, {});
        QVERIFY2(result.ok, qPrintable(result.error));
        // The torus is 8 mm high (twice the minor radius of 4), so 0.2 mm layers give about 40;
        // the bound leaves some slack at the top and bottom.
        QVERIFY(result.layers.size() >= 35);

        bool ok = false;
        const QByteArray bytes = writeToBytes(
            [&](QFileDevice *file) {
                return writeSliceSlc(file, result, 0.2, settings.spotCompensationMm, {}, nullptr);
            },
            &ok);
        QVERIFY(ok);
        const SlcFile file = readSlc(bytes);
        QVERIFY(file.ok);
        QCOMPARE(file.thickness, 0.2f);
        // The termination height lies one thickness above the last layer. The sum is made in
        // double and narrowed once, so for a last layer at 7.9 the expected value is float(8.1).
        QCOMPARE(file.terminationZ, float(0.2 + result.layers.last().zMm));
        QCOMPARE(file.layers.size(), result.layers.size());
        // Counts the layers with exactly an outer contour and a hole. The polygon comparison alone
        // would also pass if the holes were lost on both sides, so more than half of the layers
        // must have one.
        int withHole = 0;
        for (int i = 0; i < result.layers.size(); ++i) {
            const SlcLayerRecord &record = file.layers[i];
            QCOMPARE(record.z, float(result.layers[i].zMm));
            // The expected polygons come from the raw segments with the spot compensation that was
            // given to the writer; a different value here would shift every contour.
            const QVector<QPolygonF> polygons =
                buildCompensatedContourPolygons(result.layers[i].segments, settings.spotCompensationMm);
            QCOMPARE(record.boundaries.size(), polygons.size());
            for (int b = 0; b < polygons.size(); ++b) {
                const QPolygonF &read = record.boundaries[b];
                // The file repeats the first point to close a boundary. A polygon of 4 corners
                // reads back as 5 points, and the modulo below compares point 4 with corner 0.
                QCOMPARE(read.size(), polygons[b].size() + 1);
                for (int p = 0; p <= polygons[b].size(); ++p) {
                    const QPointF &expected = polygons[b][p % polygons[b].size()];
                    // Narrowing the expected value to float first makes both sides lose the same
                    // digits. As a double, 0.1 differs from its float by about 1.5e-9, more than
                    // QCOMPARE lets pass.
                    QCOMPARE(read[p].x(), double(float(expected.x())));
                    QCOMPARE(read[p].y(), double(float(expected.y())));
                }
            }
            if (polygons.size() == 2)
                ++withHole;
        }
        QVERIFY(withHole > result.layers.size() / 2);
    }

    void textJobsReadBackAsTheToolpaths_data()
    {
        QTest::addColumn<bool>("clp");
        QTest::addColumn<bool>("raw");
        QTest::newRow("G-code") << false << false;
        QTest::newRow("G-code, raw") << false << true;
        QTest::newRow("CLP") << true << false;
        QTest::newRow("CLP, raw") << true << true;
    }

    void textJobsReadBackAsTheToolpaths()
    {
        QFETCH(bool, clp);
        QFETCH(bool, raw);
        SliceSettings settings = toolpathSettings();
        settings.useOriginalContours = raw;
        SliceResult result = sliceModels(0.2, &settings, {});
        QVERIFY2(result.ok, qPrintable(result.error));
        // Slicing with the original contours stores no toolpaths, so the raw rows compare with
        // layer.segments instead.
        QCOMPARE(result.hasToolpaths, !raw);
        // The speeds belong to the result and not to the settings, so they are set after slicing,
        // which is why the result is not const here.
        result.contourSpeedMmS = 3000.0;
        result.infillSpeedMmS = 4000.0;
        const SliceExportJob job = jobOf(settings);

        bool ok = false;
        const QByteArray bytes = writeToBytes(
            [&](QFileDevice *file) {
                return clp ? writeSliceClp(file, result, job, {}, nullptr)
                           : writeSliceGcode(file, result, job, {}, nullptr);
            },
            &ok);
        QVERIFY(ok);
        const TextJob read = clp ? readTextJob(bytes, QStringLiteral("M "), QStringLiteral("S "))
                                 : readTextJob(bytes, QStringLiteral("G0 "), QStringLiteral("G1 "));
        QVERIFY(read.ok);
        QCOMPARE(read.layers.size(), result.layers.size());
        for (int i = 0; i < result.layers.size(); ++i) {
            const SliceLayer &layer = result.layers[i];
            // Rounding to two decimals moves a height by at most 0.005.
            QVERIFY(std::fabs(read.layers[i].z - layer.zMm) <= 0.005);
            const QVector<QLineF> expected =
                raw ? layer.segments : layer.hatchSegments + layer.offsetSegments + layer.contourSegments;
            // An empty expectation would match an empty layer and prove nothing.
            QVERIFY(!expected.isEmpty());
            // Rounding takes up to 0.005 mm and a joined start up to 0.001 mm, together 0.006 on
            // one coordinate and within the tolerance. On failure the layer index is printed.
            QVERIFY2(sameSegments(read.layers[i].scans, expected, scanTolerance),
                     qPrintable(QString::number(i)));
        }
    }

    void clspCountsTheLayers()
    {
        const SliceResult result = sliceModels(0.25, nullptr, {});
        QVERIFY2(result.ok, qPrintable(result.error));
        bool ok = false;
        const QByteArray bytes =
            writeToBytes([&](QFileDevice *file) { return writeSliceClsp(file, result, {}, nullptr); }, &ok);
        QVERIFY(ok);
        // value(2) is the third line and gives an empty string when the file is shorter, so a
        // truncated file fails the comparison instead of reading out of range.
        QCOMPARE(lines(bytes).value(2), QStringLiteral("; layer_count=%1").arg(result.layers.size()));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class, for the program to link.
SD_TEST_MAIN(TestExportRoundTrip)
#include "tst_export_roundtrip.moc"
