#include "memory_shortage.h"
#include "test_support.h"

#include "export/clp_writer.h"
#include "export/gcode_writer.h"
#include "scene/device_settings.h"
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "slicing/contour_nesting.h"
#include "slicing/layer_toolpaths.h"
#include "slicing/pool_loop.h"
#include "slicing/slice_memory.h"
#include "slicing/slicing_core.h"
#include "tests/scene/scene_fixtures.h"

#include <QDataStream>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cmath>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>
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

// The part of the slicing benchmark, as scripts/make-bench-stl.py writes it with --segments
// 1300 --rows 22 --height 83 (119,600 facets): a tube whose outer wall bulges and twists with
// height around a three-lobed bore. The two facets of each quad of its walls lie nearly in one
// plane, so its cut gives several raw segments for each edge of the assembled contour, as a
// meshed part from a design program does.
using Point = std::array<double, 3>;

QByteArray binaryStl(const std::vector<std::array<Point, 3>> &facets)
{
    QByteArray stl(80, ' ');
    QDataStream out(&stl, QIODevice::WriteOnly | QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << quint32(facets.size());
    for (const auto &f : facets) {
        out << 0.0f << 0.0f << 0.0f; // the normal; import takes the vertex order
        for (const Point &p : f)
            out << float(p[0]) << float(p[1]) << float(p[2]);
        out << quint16(0);
    }
    return stl;
}

QByteArray benchTubeStl()
{
    const int n = 1300, rows = 22;
    const double height = 83.0, r0 = 30.0;
    auto outer = [&](int i, double z) {
        const double t = z / height;
        const double a = 2 * M_PI * i / n;
        return r0 * (1 + 0.25 * std::sin(M_PI * t)) + 3.0 * std::sin(6 * a + 4 * M_PI * t);
    };
    auto inner = [&](int i, double) { return 0.45 * r0 + 1.5 * std::cos(3 * (2 * M_PI * i / n)); };
    auto ring = [&](auto radius, double z) {
        std::vector<Point> points;
        for (int i = 0; i < n; ++i)
            points.push_back(
                {radius(i, z) * std::cos(2 * M_PI * i / n), radius(i, z) * std::sin(2 * M_PI * i / n), z});
        return points;
    };
    std::vector<std::vector<Point>> outerRings, innerRings;
    for (int k = 0; k <= rows; ++k) {
        outerRings.push_back(ring(outer, height * k / rows));
        innerRings.push_back(ring(inner, height * k / rows));
    }
    std::vector<std::array<Point, 3>> facets;
    for (int k = 0; k < rows; ++k) {
        const auto &lo = outerRings[k], &hi = outerRings[k + 1], &li = innerRings[k],
                   &hiI = innerRings[k + 1];
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            facets.push_back({lo[i], lo[j], hi[j]});
            facets.push_back({lo[i], hi[j], hi[i]});
            facets.push_back({li[i], hiI[j], li[j]});
            facets.push_back({li[i], hiI[i], hiI[j]});
        }
    }
    for (const bool up : {false, true}) {
        const auto &o = up ? outerRings.back() : outerRings.front();
        const auto &in = up ? innerRings.back() : innerRings.front();
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            if (up) {
                facets.push_back({in[i], o[i], o[j]});
                facets.push_back({in[i], o[j], in[j]});
            } else {
                facets.push_back({in[i], o[j], o[i]});
                facets.push_back({in[i], in[j], o[j]});
            }
        }
    }
    return binaryStl(facets);
}

// Upright walls through the loops (a loop run clockwise bounds a hole), one band of facets
// high and without top or bottom: every layer cuts the walls only.
QByteArray wallsStl(const std::vector<std::vector<std::array<double, 2>>> &loops, double height)
{
    std::vector<std::array<Point, 3>> facets;
    for (const auto &loop : loops) {
        for (size_t i = 0; i < loop.size(); ++i) {
            const auto &a = loop[i];
            const auto &b = loop[(i + 1) % loop.size()];
            const Point a0{a[0], a[1], 0.0}, b0{b[0], b[1], 0.0}, b1{b[0], b[1], height},
                a1{a[0], a[1], height};
            facets.push_back({a0, b0, b1});
            facets.push_back({a0, b1, a1});
        }
    }
    return binaryStl(facets);
}

std::vector<std::array<double, 2>> circle(double cx, double cy, double r, int n, bool clockwise)
{
    std::vector<std::array<double, 2>> points;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    if (clockwise)
        std::reverse(points.begin(), points.end());
    return points;
}

// A smooth wall finely meshed: a 40 mm cylinder of 160,000 facets around, 1.5 mm tall. Its
// cut simplifies to few contour edges, so the cost of the raw segments alone shows.
QByteArray fineCylinderStl()
{
    return wallsStl({circle(0, 0, 40.0, 160000, false)}, 1.5);
}

// A 60 mm plate, 5 mm thick, with ten by ten holes of 0.8 mm on a 6 mm pitch: the hatch region
// inside the compensation, rings and gap has holes several times wider than the plate's own.
QByteArray perforatedPlateStl()
{
    const double pitch = 6.0, side = 10 * pitch;
    std::vector<std::vector<std::array<double, 2>>> loops{
        {{-side / 2, -side / 2}, {side / 2, -side / 2}, {side / 2, side / 2}, {-side / 2, side / 2}}};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            loops.push_back(
                circle(-side / 2 + pitch * (i + 0.5), -side / 2 + pitch * (j + 0.5), 0.4, 24, true));
    return wallsStl(loops, 5.0);
}

// The device bench slice sets up: a 200 mm cube with its origin in the middle of the plate.
void useBenchDevice()
{
    const QString id = QStringLiteral("bench-device");
    sdtest::storeSettings({{QStringLiteral("devices/active_instance_id"), id},
                           {instanceKeyFormingSizeX(id), 200.0},
                           {instanceKeyFormingSizeY(id), 200.0},
                           {instanceKeyFormingSizeZ(id), 200.0},
                           {instanceKeyPlatformOrigin(id), int(PlatformOriginCenter)}});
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
        const double inset = 0.05 + rings * 0.1 + 0.1;
        const double estimate = layerToolpathMemory(outline, rings, 0.1, inset, spacing, angle).keptBytes;
        QVERIFY2(estimate >= 0.5 * actual && estimate <= 2.0 * actual,
                 qPrintable(QStringLiteral("estimate %1, actual %2").arg(estimate).arg(actual)));
    }

    // The estimate the slice holds against its budget, against what the job really takes: the
    // growth of the process while slicing that bench slice measured on the same part and device
    // on this 15-thread machine with the bench profile (0.1 mm between rings, 0.2 mm
    // compensation and gap, 45 degree hatch turned 90 degrees every layer), on a release build
    // since the cut keeps the facet sides beside its segments; the largest of six runs each (of
    // sixteen for the cylinder, whose peak varies most from run to run):
    //   python3 scripts/make-bench-stl.py tube.stl --segments 1300 --rows 22 --height 83
    //   build/release/bench/bench slice tube.stl --format none --rings R --layer H --spacing B
    // which prints "peak while slicing ... (+G MiB)" (from the resident-set peak) and the cut's
    // segment count; the cylinder and the plate were written out as the fixtures below make them
    // and sliced the same way. The estimate stays above the growth and within 1.5 times of it, so
    // a job near the limit is neither let run into the allocator's failure nor refused while it
    // fits. All of these ran under an 8 GiB address-space limit, whose budget they must fit.
    void estimateHoldsTheMeasuredPeak_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("layer");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<qint64>("cutSegments");
        QTest::addColumn<double>("measuredMiB");
        const QString tube = QStringLiteral("tube");
        QTest::newRow("bench profile") << tube << 1 << 0.1 << 0.3 << qint64(4316000) << 411.7;
        QTest::newRow("20 rings") << tube << 20 << 0.1 << 0.3 << qint64(4316000) << 2120.2;
        QTest::newRow("10 rings, 0.05 mm layers") << tube << 10 << 0.05 << 0.3 << qint64(8632000) << 2385.1;
        QTest::newRow("3 rings, 0.02 mm layers") << tube << 3 << 0.02 << 0.3 << qint64(21580000) << 2818.5;
        QTest::newRow("0.01 mm hatch, no rings") << tube << 0 << 0.1 << 0.01 << qint64(4316000) << 871.2;
        QTest::newRow("0.01 mm hatch, 0.02 mm layers")
            << tube << 1 << 0.02 << 0.01 << qint64(21580000) << 4461.9;
        // Fifteen layers of 320,000 raw segments each, one for every thread.
        QTest::newRow("fine cylinder")
            << QStringLiteral("cylinder") << 0 << 0.1 << 0.3 << qint64(4800000) << 1661.2;
        const QString plate = QStringLiteral("plate");
        QTest::newRow("perforated plate, 0.01 mm hatch")
            << plate << 0 << 0.02 << 0.01 << qint64(1202000) << 572.6;
        QTest::newRow("perforated plate, 20 rings, 0.01 mm hatch")
            << plate << 20 << 0.02 << 0.01 << qint64(1202000) << 1729.7;
    }
    void estimateHoldsTheMeasuredPeak()
    {
        QFETCH(QString, part);
        QFETCH(int, rings);
        QFETCH(double, layer);
        QFETCH(double, spacing);
        QFETCH(qint64, cutSegments);
        QFETCH(double, measuredMiB);
        // The slice's own count on that machine: its 15 pool threads and the calling thread.
        constexpr int benchThreads = 16;
        constexpr double mib = 1024.0 * 1024.0;
        constexpr double residentBeforeMiB = 46.6; // the largest "before slicing" bench printed
        const double inset = 0.2 + rings * 0.1 + 0.2;
        useBenchDevice();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile stl(dir.filePath(QStringLiteral("part.stl")));
        const QByteArray bytes = part == QLatin1String("tube")       ? benchTubeStl()
                                 : part == QLatin1String("cylinder") ? fineCylinderStl()
                                                                     : perforatedPlateStl();
        QVERIFY(stl.open(QIODevice::WriteOnly) && stl.write(bytes) > 0);
        stl.close();
        QVERIFY2(importModelFile(stl.fileName()), qPrintable(lastImportError()));

        const SliceResult cut = sliceModels(layer, nullptr, ProgressCallback());
        QVERIFY2(cut.ok, qPrintable(cut.error));
        // What the slice holds when it checks: its layers and their cut segments as kept, each
        // with its facet side.
        double cutBytes = double(cut.layers.size()) * double(sizeof(SliceLayer));
        qint64 segments = 0;
        for (const SliceLayer &l : cut.layers) {
            cutBytes += double(l.segments.capacity()) * double(sizeof(QLineF)) +
                        double(l.segmentSides.capacity()) * double(sizeof(qint8));
            segments += l.segments.size();
        }
        QCOMPARE(segments, cutSegments); // the part bench measured

        const size_t n = size_t(cut.layers.size());
        std::vector<LayerToolpathMemory> coarse(n), counted(n);
        poolLoop(n, [&](size_t k) {
            const QVector<QLineF> &raw = cut.layers[int(k)].segments;
            const double angle = 45.0 + ((k & 1) ? 90.0 : 0.0);
            coarse[k] = layerToolpathMemory(raw, rings, 0.1, inset, spacing, angle);
            counted[k] = layerToolpathMemory(raw, rings, 0.1, inset, spacing, angle, layerContourCount(raw));
        });
        const double estimateMiB = (cutBytes + toolpathPhaseBytes(counted, benchThreads)) / mib;
        QVERIFY2(
            estimateMiB >= measuredMiB && estimateMiB <= 1.5 * measuredMiB,
            qPrintable(QStringLiteral("estimate %1 MiB, measured %2 MiB").arg(estimateMiB).arg(measuredMiB)));
        const double budgetUnder8GiBMiB = 8192.0 / 4 * 3;
        QVERIFY2(residentBeforeMiB + estimateMiB <= budgetUnder8GiBMiB,
                 qPrintable(QString::number(estimateMiB)));
        // The first estimate, from raw counts, is never below the counted one: a job it lets
        // through without counting, the counted one would let through too.
        QVERIFY(toolpathPhaseBytes(coarse, benchThreads) >= toolpathPhaseBytes(counted, benchThreads));
    }

    // Hatch the toolpath code leaves out (no spacing, or a million lines and more) counts nothing.
    void estimateWithoutHatch()
    {
        const QVector<QLineF> outline = rectangle(10, 10);
        const double outlineOnly = layerToolpathMemory(outline, 0, 0.1, 0.0, 0.0, 0.0).keptBytes;
        QCOMPARE(outlineOnly, 3.0 * 4 * double(sizeof(QLineF)));
        QCOMPARE(layerToolpathMemory(outline, 0, 0.1, 0.0, 1e-6, 0.0).keptBytes, outlineOnly);
        QVERIFY(layerToolpathMemory(outline, 0, 0.1, 0.0, 1e-4, 0.0).keptBytes >
                1e5 * double(sizeof(QLineF)));
        QCOMPARE(layerToolpathMemory({}, 3, 0.1, 0.5, 0.1, 0.0).keptBytes, 0.0);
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
