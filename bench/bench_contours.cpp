/*
 * Cuts the given model files once, then times the contour preparation of the cut's layers again
 * and again on the calling thread. The arguments are read first, then a temporary device is stored
 * in the settings, and only then are the files imported and cut. Cleaning, bridging and assembly
 * each take the output of the step before, while the combined prepareLayerContours starts again
 * from the raw segments. Each step gathers its times and a digest of its output in one record,
 * from which the closing lines are printed.
 */
#include "bench_contours.h"

#include "bench_common.h"
#include "scene/device_settings.h"
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "slicing/contour_assembly.h"
#include "slicing/contour_nesting.h"
#include "slicing/slicing_core.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// FNV-1a over the bits of every number, so that a digest only matches for identical output.
struct Digest
{
    std::uint64_t h = 1469598103934665603ull;
    void add(const void *data, size_t size)
    {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    // Hashing the bits makes the digest stricter than ==: 0.0 and -0.0 compare equal but give
    // different digests, and a change in the last bit of a coordinate shows as well.
    void add(double v) { add(&v, sizeof v); }
    void add(const QVector<QLineF> &s)
    {
        // The count goes in ahead of the coordinates, so where one list ends matters too: layers
        // of 2 and 1 segments hash differently from layers of 1 and 2 with the same numbers in the
        // same order.
        const qint64 n = s.size();
        add(&n, sizeof n);
        for (const QLineF &l : s) {
            add(l.x1());
            add(l.y1());
            add(l.x2());
            add(l.y2());
        }
    }
    void add(const PathsD &paths)
    {
        const qint64 n = static_cast<qint64>(paths.size());
        add(&n, sizeof n);
        for (const PathD &p : paths) {
            // The path count alone would not tell paths of 3 and 5 points from two of 4 with the
            // same points in sequence.
            const qint64 m = static_cast<qint64>(p.size());
            add(&m, sizeof m);
            for (const PointD &q : p) {
                add(q.x);
                add(q.y);
            }
        }
    }
    QString text() const { return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0')); }
};

} // namespace

int runContoursBench(const QStringList &args)
{
    QStringList files;
    double layerMm = 0.1;
    double plate[3] = {200.0, 200.0, 200.0};
    int repeat = 5;
    bool prepareOnly = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        bool ok = true;
        // An option that comes last has no value to take, fails the i + 1 test and ends in the
        // branch for unknown options, so args.at(++i) stays in range.
        if (a == QLatin1String("--layer") && i + 1 < args.size()) {
            layerMm = QLocale::c().toDouble(args.at(++i), &ok);
            ok = ok && layerMm > 0;
        } else if (a == QLatin1String("--repeat") && i + 1 < args.size()) {
            repeat = args.at(++i).toInt(&ok);
            ok = ok && repeat > 0;
        } else if (a == QLatin1String("--prepare-only")) {
            prepareOnly = true;
        } else if (a == QLatin1String("--plate") && i + 1 < args.size()) {
            const QStringList parts = args.at(++i).split(QLatin1Char(','));
            ok = parts.size() == 3;
            for (int k = 0; ok && k < 3; ++k) {
                plate[k] = QLocale::c().toDouble(parts.at(k), &ok);
                ok = ok && plate[k] > 0;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            ok = false;
        } else {
            files << a;
        }
        // A bad argument empties the list, so the one usage exit below serves both bad values and
        // a call without files.
        if (!ok)
            files.clear();
        if (!ok)
            break;
    }
    if (files.isEmpty()) {
        benchPrint(QStringLiteral(
            "usage: bench contours FILE... [--layer MM] [--plate X,Y,Z] [--repeat R] [--prepare-only]"));
        return 2;
    }
    // The folder is deleted when temp goes out of scope, so it has to live until the function
    // returns. setPath acts on QSettings objects made after it, hence its place before the first
    // one.
    QTemporaryDir temp;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, temp.path());
    {
        QSettings s;
        const QString id = QStringLiteral("bench-device");
        s.setValue(QStringLiteral("devices/active_instance_id"), id);
        s.setValue(instanceKeyFormingSizeX(id), plate[0]);
        s.setValue(instanceKeyFormingSizeY(id), plate[1]);
        s.setValue(instanceKeyFormingSizeZ(id), plate[2]);
        s.setValue(instanceKeyPlatformOrigin(id), int(PlatformOriginCenter));
        s.setValue(instanceKeyOutputFormat(id), QStringLiteral("CLP"));
        s.sync();
    }
    for (const QString &path : files) {
        if (!importModelFile(path)) {
            benchPrint(QStringLiteral("import failed: %1 %2").arg(path, lastImportError()));
            return 1;
        }
    }
    SliceSettings raw;
    raw.useOriginalContours = true;
    const SliceResult cut = sliceModels(layerMm, &raw, ProgressCallback());
    if (!cut.ok) {
        benchPrint(QStringLiteral("slice failed: %1").arg(cut.error));
        return 1;
    }
    qint64 segmentCount = 0;
    for (const SliceLayer &l : cut.layers)
        segmentCount += l.segments.size();
    benchPrint(QStringLiteral("contours: %1 layers, %2 segments, best and median of %3 runs on one thread")
                   .arg(cut.layers.size())
                   .arg(segmentCount)
                   .arg(repeat));

    // Each step is timed on the output of the one before, as prepareLayerContours chains them.
    const int layerCount = cut.layers.size();
    std::vector<QVector<QLineF>> cleaned(static_cast<size_t>(layerCount));
    std::vector<QVector<QLineF>> bridged(static_cast<size_t>(layerCount));
    struct Step
    {
        const char *name;
        std::vector<double> ms;
        Digest digest;
    };
    Step steps[] = {{"clean", {}, {}}, {"bridge", {}, {}}, {"assemble", {}, {}}, {"prepare", {}, {}}};
    for (int r = 0; r < repeat; ++r) {
        // Digests start afresh in each run, so the printed one covers the last run alone and can
        // be compared between calls with different --repeat values.
        for (Step &s : steps)
            s.digest = Digest();
        QElapsedTimer t;
        if (!prepareOnly) {
            t.start();
            for (int i = 0; i < layerCount; ++i)
                cleaned[static_cast<size_t>(i)] = cleanContourSegments(cut.layers.at(i).segments);
            steps[0].ms.push_back(double(t.nsecsElapsed()) / 1e6);
            for (const auto &s : cleaned)
                steps[0].digest.add(s);
            t.restart();
            for (int i = 0; i < layerCount; ++i)
                bridged[static_cast<size_t>(i)] = bridgeContourGaps(cleaned[static_cast<size_t>(i)]);
            steps[1].ms.push_back(double(t.nsecsElapsed()) / 1e6);
            for (const auto &s : bridged)
                steps[1].digest.add(s);
            // Assembled paths are not kept, so each layer is timed by itself and the times are
            // added up, which leaves the hashing between them out.
            double assembleMs = 0.0;
            for (int i = 0; i < layerCount; ++i) {
                t.start();
                const PathsD paths = assembleClosedContours(bridged[static_cast<size_t>(i)]);
                assembleMs += double(t.nsecsElapsed()) / 1e6;
                steps[2].digest.add(paths);
            }
            steps[2].ms.push_back(assembleMs);
        }
        double prepareMs = 0.0;
        for (int i = 0; i < layerCount; ++i) {
            t.start();
            const PathsD paths = prepareLayerContours(cut.layers.at(i).segments);
            prepareMs += double(t.nsecsElapsed()) / 1e6;
            steps[3].digest.add(paths);
        }
        steps[3].ms.push_back(prepareMs);
    }
    for (Step &s : steps) {
        // Under --prepare-only the first three steps have no times, and front() on an empty vector
        // would be undefined.
        if (s.ms.empty())
            continue;
        // After sorting, the front is the best time and index size / 2 the median: 5 runs give
        // index 2, the third fastest; 4 runs also give index 2, the slower of the middle two.
        std::sort(s.ms.begin(), s.ms.end());
        benchPrint(QStringLiteral("  %1 best %2 ms  median %3 ms  digest %4")
                       .arg(QString::fromLatin1(s.name).leftJustified(9))
                       .arg(s.ms.front(), 8, 'f', 1)
                       .arg(s.ms[s.ms.size() / 2], 8, 'f', 1)
                       .arg(s.digest.text()));
    }
    return 0;
}
