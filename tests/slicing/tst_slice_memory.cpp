#include "memory_shortage.h"
#include "test_support.h"

#include "export/clp_writer.h"
#include "export/gcode_writer.h"
#include "scene/model_table.h"
#include "slicing/contour_nesting.h"
#include "slicing/layer_toolpaths.h"
#include "slicing/slice_memory.h"
#include "slicing/slicing_core.h"
#include "tests/scene/scene_fixtures.h"

#include <QTemporaryFile>

#include <cmath>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdlib>
#include <new>

using sdtest::MemoryShortage;

namespace {

// A 100 x 100 mm square, 1 mm high, in the middle of the default plate: with a hatch spacing of
// 0.01 mm each layer's hatch needs ten thousand lines, far more than a large allocation.
void addSquareBlock()
{
    scenefix::appendBox(100, 100, 1);
}

SliceSettings fineHatch()
{
    SliceSettings s;
    s.contourLayers = 2;
    s.contourOffsetMm = 0.1;
    s.infillSpacingMm = 0.01;
    s.infillAlternateDeg = 90;
    return s;
}

QVector<QLineF> rectangle(double w, double h)
{
    return {QLineF(0, 0, w, 0), QLineF(w, 0, w, h), QLineF(w, h, 0, h), QLineF(0, h, 0, 0)};
}

// A closed star of `points` corners alternating between radius r and r - 0.5 (so that no
// simplification thins it out), as the edges a cut would give.
QVector<QLineF> star(double r, int points)
{
    QVector<QPointF> corners;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * M_PI * i / points;
        const double ri = (i & 1) ? r - 0.5 : r;
        corners.append(QPointF(ri * std::cos(a), ri * std::sin(a)));
    }
    QVector<QLineF> edges;
    for (int i = 0; i < points; ++i)
        edges.append(QLineF(corners[i], corners[(i + 1) % points]));
    return edges;
}

PathD circlePath(double r, int points)
{
    PathD path;
    for (int i = 0; i < points; ++i)
        path.emplace_back(r * std::cos(2.0 * M_PI * i / points), r * std::sin(2.0 * M_PI * i / points));
    return path;
}

double keptBytes(const LayerToolpaths &t)
{
    // As the result keeps them: four lists and the ordered copies of three.
    const int lines = t.contourSegments.size() * 2 + t.offsetSegments.size() * 2 +
                      t.hatchSegments.size() * 2 + t.infillBoundarySegments.size();
    return double(lines) * double(sizeof(QLineF));
}

} // namespace

class TestSliceMemory : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        sdtest::clearSettings();
        scenefix::resetScene();
    }
    void cleanup() { scenefix::resetScene(); }

    // An allocation that fails while layers are built on the pool ends the slice with an error;
    // the process lives on and the next slice works.
    void allocationFailureFailsTheSlice()
    {
        addSquareBlock();
        const SliceSettings s = fineHatch();
        SliceResult failed;
        {
            MemoryShortage shortage;
            failed = sliceModels(0.25, &s, ProgressCallback());
        }
        QVERIFY(!failed.ok);
        QCOMPARE(failed.error, QStringLiteral("out of memory"));
        QVERIFY(failed.layers.isEmpty() && !failed.hasToolpaths);

        const SliceResult r = sliceModels(0.25, &s, ProgressCallback());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.layers.size(), 4);
        QVERIFY(r.layers[0].hatchSegments.size() > 9000);
    }

    // The text writers compute toolpaths on the pool when the result's do not fit the job.
    void allocationFailureFailsTheWriter_data()
    {
        QTest::addColumn<bool>("clp");
        QTest::newRow("G-code") << false;
        QTest::newRow("CLP") << true;
    }
    void allocationFailureFailsTheWriter()
    {
        QFETCH(bool, clp);
        addSquareBlock();
        const SliceResult raw = sliceModels(0.25, nullptr, ProgressCallback());
        QVERIFY(raw.ok);
        SliceExportJob job;
        job.infillSpacingMm = 0.01;
        QTemporaryFile file;
        QVERIFY(file.open());
        QString error;
        bool written = true;
        {
            MemoryShortage shortage;
            written = clp ? writeSliceClp(&file, raw, job, {}, &error)
                          : writeSliceGcode(&file, raw, job, {}, &error);
        }
        QVERIFY(!written);
        QCOMPARE(error, QStringLiteral("out of memory"));
        QVERIFY(file.resize(0) && file.seek(0));
        QVERIFY(clp ? writeSliceClp(&file, raw, job, {}, &error)
                    : writeSliceGcode(&file, raw, job, {}, &error));
    }

    // A raw CLP layer is put in travel order on the calling thread, which is the window's: an
    // allocation that fails there fails the write with a text instead of throwing into the
    // window's event loop.
    void allocationFailureOnTheCallingThreadFailsTheWriter()
    {
        SliceResult result;
        result.ok = true;
        result.layerHeightMm = 0.1;
        SliceLayer layer;
        layer.zMm = 0.1;
        // Enough segments for the ordering's index to pass the refused size.
        for (int i = 0; i < 20000; ++i)
            layer.segments.append(QLineF(0.01 * i, 0, 0.01 * (i + 1), 0));
        result.layers.append(layer);
        SliceExportJob job;
        job.useOriginalContours = true;
        QTemporaryFile file;
        QVERIFY(file.open());
        QString error;
        bool written = true;
        {
            MemoryShortage shortage;
            written = writeSliceClp(&file, result, job, {}, &error);
        }
        QVERIFY(!written);
        QCOMPARE(error, QStringLiteral("out of memory"));
        QVERIFY(file.resize(0) && file.seek(0));
        QVERIFY(writeSliceClp(&file, result, job, {}, &error));
    }

    // A large layer runs its rings on other threads while this one makes the hatch. When the
    // hatch cannot get its memory, the failure leaves the layer only after those jobs are done
    // with the lists they fill (a sanitizer build sees any late write).
    void largeLayerFailsAfterItsJobs()
    {
        const QVector<QLineF> outline = star(100, 4200);
        bool threw = false;
        {
            // The list of hatch lines 0.0002 mm apart passes 4 MiB; nothing else of the layer does,
            // and the many rings are still being offset when the hatch gives up.
            MemoryShortage shortage(4 << 20);
            try {
                buildLayerToolpaths(outline, 70, 0.1, 0.05, 0.0002, 0.0, 0.1);
            } catch (const std::bad_alloc &) {
                threw = true;
            }
        }
        QVERIFY(threw);
        const LayerToolpaths t = buildLayerToolpaths(outline, 3, 0.1, 0.05, 0.5, 0.0, 0.1);
        QVERIFY(!t.offsetSegments.isEmpty() && !t.hatchSegments.isEmpty());
    }

    // Nesting a large layer finds the fallback depths on another thread while this one builds
    // the union tree; when the union cannot get its memory, the fallback is waited for before
    // the paths it reads go away (a sanitizer build sees any late read or write).
    void nestingFailsAfterItsFallback()
    {
        auto paths = std::make_unique<PathsD>();
        // The union's edges of the first path pass 256 KiB; the fallback's lists stay below it.
        paths->push_back(circlePath(40, 5000));
        for (int i = 0; i < 3000; ++i) {
            const double x = 100 + 3 * (i % 60);
            const double y = 3 * (i / 60);
            const double side = 1 + i * 1e-4; // all areas differ: each square tries every larger one
            paths->push_back(
                PathD{PointD(x, y), PointD(x + side, y), PointD(x + side, y + side), PointD(x, y + side)});
        }
        std::vector<int> depths;
        bool threw = false;
        {
            MemoryShortage shortage(256 << 10);
            try {
                depths = computeNestingDepths(*paths);
            } catch (const std::bad_alloc &) {
                threw = true;
            }
        }
        paths.reset();
        // Either the shortage ended the nesting, or every path lies outside every other one.
        QVERIFY(threw || (depths.size() == 3001 && std::count(depths.begin(), depths.end(), 0) == 3001));
    }

    // The estimate that guards the toolpath phase stays near what the toolpaths really take.
    void estimateFollowsTheToolpaths_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("angle");
        QTest::newRow("square") << 10.0 << 10.0 << 2 << 0.5 << 0.0;
        QTest::newRow("long strip, lines along it") << 100.0 << 5.0 << 1 << 0.1 << 0.0;
        QTest::newRow("long strip, lines across it") << 100.0 << 5.0 << 1 << 0.1 << 90.0;
        QTest::newRow("turned hatch") << 40.0 << 20.0 << 3 << 0.2 << 45.0;
        QTest::newRow("fine hatch") << 50.0 << 50.0 << 0 << 0.02 << 0.0;
    }
    void estimateFollowsTheToolpaths()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(int, rings);
        QFETCH(double, spacing);
        QFETCH(double, angle);
        const QVector<QLineF> outline = rectangle(w, h);
        const LayerToolpaths t = buildLayerToolpaths(outline, rings, 0.1, 0.05, spacing, angle, 0.1);
        const double actual = keptBytes(t);
        const double estimate = layerToolpathMemory(outline, rings, 0.1, spacing, angle).keptBytes;
        QVERIFY2(estimate >= 0.5 * actual && estimate <= 2.0 * actual,
                 qPrintable(QStringLiteral("estimate %1, actual %2").arg(estimate).arg(actual)));
    }

    // Hatch the toolpath code leaves out (no spacing, or a million lines and more) counts nothing.
    void estimateWithoutHatch()
    {
        const QVector<QLineF> outline = rectangle(10, 10);
        const double outlineOnly = layerToolpathMemory(outline, 0, 0.1, 0.0, 0.0).keptBytes;
        QCOMPARE(outlineOnly, 3.0 * 4 * double(sizeof(QLineF)));
        QCOMPARE(layerToolpathMemory(outline, 0, 0.1, 1e-6, 0.0).keptBytes, outlineOnly);
        QVERIFY(layerToolpathMemory(outline, 0, 0.1, 1e-4, 0.0).keptBytes > 1e5 * double(sizeof(QLineF)));
        QCOMPARE(layerToolpathMemory({}, 3, 0.1, 0.1, 0.0).keptBytes, 0.0);
    }

    void budgetIsPlausible()
    {
        const std::int64_t budget = sliceMemoryBudgetBytes();
        QVERIFY(budget > std::int64_t(64) << 20);
        QVERIFY(residentMemoryBytes() > 0);
        QVERIFY(residentMemoryBytes() < budget);
    }
};

SD_TEST_MAIN(TestSliceMemory)
#include "tst_slice_memory.moc"
