/*
 * Turns a set of model files into a folder of slice results and export files for comparison
 * between builds. Options are parsed first, a temporary settings store then describes one device,
 * and the files are imported into the shared model table and, for a nonzero seed, moved about. The
 * scene is sliced three times, as toolpaths, as an SLC cut and as raw contours, and each result is
 * dumped and handed to the exporters. One ok flag runs through all of it, so after the first
 * failed write the later ones are skipped.
 */
#include "bench_dump.h"

#include "bench_common.h"
#include "bench_slice.h"
#include "export/clp_writer.h"
#include "export/clsp_writer.h"
#include "export/gcode_writer.h"
#include "export/slc_writer.h"
#include "scene/device_settings.h"
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "slicing/slicing_core.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <random>

namespace {

// Zero has a meaning of its own in two fields: seed 0 leaves the models as imported, and threads 0
// leaves the limit of the global thread pool alone.
struct DumpOptions
{
    QString dir;
    QStringList files;
    double layerMm = 0.1;
    double plate[3] = {200.0, 200.0, 200.0};
    unsigned seed = 0;
    int threads = 0;
};

// The first bare argument is the output folder and later ones are input files; options may stand
// anywhere between them. For example "out a.stl --seed 3 b.stl" gives the folder out, two files
// and seed 3. On false, *error holds the message and *o may be partly filled.
bool parseDumpOptions(const QStringList &args, DumpOptions *o, QString *error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a.startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            // Stepping i here consumes the value, so the next round does not take it for a folder
            // or file name.
            const QString v = args.at(++i);
            bool ok = true;
            if (a == QLatin1String("--layer")) {
                o->layerMm = QLocale::c().toDouble(v, &ok);
                ok = ok && o->layerMm > 0;
            } else if (a == QLatin1String("--seed")) {
                // toUInt also refuses negative numbers and values too large for the type, so those
                // end as a bad value.
                o->seed = v.toUInt(&ok);
            } else if (a == QLatin1String("--threads")) {
                o->threads = v.toInt(&ok);
                ok = ok && o->threads > 0;
            } else if (a == QLatin1String("--plate")) {
                const QStringList parts = v.split(QLatin1Char(','));
                ok = parts.size() == 3;
                // With ok in the loop condition, the first bad part ends the loop and its failure
                // is not overwritten by a good part after it.
                for (int k = 0; ok && k < 3; ++k) {
                    o->plate[k] = QLocale::c().toDouble(parts.at(k), &ok);
                    ok = ok && o->plate[k] > 0;
                }
            } else {
                *error = QStringLiteral("unknown option %1").arg(a);
                return false;
            }
            if (!ok) {
                *error = QStringLiteral("bad value for %1: %2").arg(a, v);
                return false;
            }
        } else if (o->dir.isEmpty()) {
            o->dir = a;
        } else {
            o->files << a;
        }
    }
    if (o->dir.isEmpty() || o->files.isEmpty()) {
        *error = QStringLiteral("need an output folder and at least one input file");
        return false;
    }
    return true;
}

SliceExportJob jobFor(const SliceSettings &s, const DumpOptions &o)
{
    // The powers are constants, so two jobs differ only where their slice settings or plates do.
    SliceExportJob job = benchExportJob(s, o.plate);
    job.contourScanPowerPercent = 80.0;
    job.infillScanPowerPercent = 95.0;
    return job;
}

void writeLines(QDataStream &out, const QVector<QLineF> &lines)
{
    // The count goes first, so an empty list still leaves a mark and lines cannot move from one
    // list to the next unnoticed. Two lines take 8 + 2 x 32 = 72 bytes.
    out << qint64(lines.size());
    for (const QLineF &l : lines)
        out << l.x1() << l.y1() << l.x2() << l.y2();
}

// The order of the fields is the file format: a change here makes dumps from before and after it
// differ even if the slices are equal. The state and error text come first, so a failed slice
// leaves a comparable file too.
bool dumpResult(const QString &path, const SliceResult &r)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&f);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out << r.ok << r.error << r.layerHeightMm << r.hasToolpaths << r.hasOrderedToolpaths
        << qint64(r.layers.size());
    for (const SliceLayer &l : r.layers) {
        out << l.zMm;
        // The lists are visited through pointers, which avoids copies, in an order that must stay
        // fixed.
        for (const QVector<QLineF> *list :
             {&l.segments, &l.contourSegments, &l.offsetSegments, &l.hatchSegments, &l.infillBoundarySegments,
              &l.orderedHatchSegments, &l.orderedOffsetSegments, &l.orderedContourSegments})
            writeLines(out, *list);
    }
    return f.error() == QFile::NoError;
}

// Opens the file and lets the callable fill it; the callable gets the device and a string for its
// error, and its result is passed on. Truncating drops the content of an earlier run, so no old
// tail can remain behind a shorter file.
template <typename Write> bool writeFile(const QString &path, Write write)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString error;
    const bool ok = write(&f, &error);
    if (!ok)
        benchPrint(QStringLiteral("write failed: %1 %2").arg(path, error));
    return ok;
}

} // namespace

// Returns 2 for bad arguments, 1 when an import, the folder or a write fails, and otherwise 0. A
// slice that fails is recorded in its .result file and its exports are left out.
int runDumpBench(const QStringList &args)
{
    DumpOptions o;
    QString error;
    if (!parseDumpOptions(args, &o, &error)) {
        benchPrint(error);
        benchPrint(QStringLiteral(
            "usage: bench dump DIR FILE... [--layer MM] [--plate X,Y,Z] [--seed S] [--threads N]"));
        return 2;
    }
    // Set before any import or slicing, so that work on the global pool runs under this limit from
    // the start.
    if (o.threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(o.threads);
    // The folder is deleted when this object goes out of scope, so it has to live as long as the
    // settings are used. The paths must be set before the first QSettings object is made, because
    // setPath does not affect existing ones.
    QTemporaryDir temp;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, temp.path());
    {
        QSettings s;
        const QString id = QStringLiteral("bench-device");
        s.setValue(QStringLiteral("devices/active_instance_id"), id);
        s.setValue(instanceKeyFormingSizeX(id), o.plate[0]);
        s.setValue(instanceKeyFormingSizeY(id), o.plate[1]);
        s.setValue(instanceKeyFormingSizeZ(id), o.plate[2]);
        s.setValue(instanceKeyPlatformOrigin(id), int(PlatformOriginCenter));
        s.setValue(instanceKeyOutputFormat(id), QStringLiteral("CLP"));
        // Writes the device out before import and slicing begin.
        s.sync();
    }
    // The sequence of mt19937 is fixed by the C++ standard, but the distributions are left to the
    // library, so a seed gives equal scenes for builds that share a standard library.
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    std::uniform_real_distribution<float> scale(0.6f, 1.3f);
    std::uniform_real_distribution<float> shift(-30.0f, 30.0f);
    for (const QString &path : o.files) {
        if (!importModelFile(path)) {
            benchPrint(QStringLiteral("import failed: %1 %2").arg(path, lastImportError()));
            return 1;
        }
        if (o.seed == 0)
            continue;
        // The model just imported is taken to be the last slot of the table.
        ModelSlot &m = models[modelCount - 1];
        // About one model in four keeps its orientation. The number and order of draws belong to
        // the scene: one more draw here would change every later value for the same seed.
        if (rng() % 4 != 0) {
            m.rotX = angle(rng);
            m.rotY = angle(rng);
            m.rotZ = angle(rng);
        }
        m.scale = scale(rng);
        m.posX += shift(rng);
        m.posY += shift(rng);
        // Raises the model by 0, 1 or 2, so models start at different heights.
        m.posZ += float(rng() % 3);
        // Has to follow the turn, scale and shift, since they decide how low the model reaches.
        liftModelAboveFloor(modelCount - 1);
    }
    if (!QDir().mkpath(o.dir)) {
        benchPrint(QStringLiteral("cannot make %1").arg(o.dir));
        return 1;
    }
    const QDir dir(o.dir);
    const auto at = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    bool ok = true;

    SliceSettings paths = benchSliceProfile();
    const SliceResult full = sliceModels(o.layerMm, &paths, ProgressCallback());
    ok = ok && dumpResult(at("toolpaths.result"), full);
    if (full.ok) {
        const SliceExportJob job = jobFor(paths, o);
        ok = ok && writeFile(at("toolpaths.clp"), [&](QFileDevice *f, QString *e) {
                 return writeSliceClp(f, full, job, ProgressCallback(), e);
             });
        ok = ok && writeFile(at("toolpaths.gcode"), [&](QFileDevice *f, QString *e) {
                 return writeSliceGcode(f, full, job, ProgressCallback(), e);
             });
        ok = ok && writeFile(at("toolpaths.clsp"), [&](QFileDevice *f, QString *e) {
                 return writeSliceClsp(f, full, ProgressCallback(), e);
             });
        // The result was sliced with one contour ring and infill at 45 degrees, while this job
        // asks for two rings and 30 degrees, so its stored toolpaths do not match what the
        // exporters are told.
        SliceSettings other = paths;
        other.contourLayers = 2;
        other.infillAngleDeg = 30.0;
        const SliceExportJob otherJob = jobFor(other, o);
        ok = ok && writeFile(at("recomputed.clp"), [&](QFileDevice *f, QString *e) {
                 return writeSliceClp(f, full, otherJob, ProgressCallback(), e);
             });
        ok = ok && writeFile(at("recomputed.gcode"), [&](QFileDevice *f, QString *e) {
                 return writeSliceGcode(f, full, otherJob, ProgressCallback(), e);
             });
    }

    SliceSettings slc = benchSliceProfile();
    slc.slcOutput = true;
    const SliceResult cut = sliceModels(o.layerMm, &slc, ProgressCallback());
    ok = ok && dumpResult(at("slc.result"), cut);
    if (cut.ok) {
        ok = ok && writeFile(at("job.slc"), [&](QFileDevice *f, QString *e) {
                 return writeSliceSlc(f, cut, cut.layerHeightMm, slc.spotCompensationMm, ProgressCallback(),
                                      e);
             });
        ok = ok && writeFile(at("slc.clsp"), [&](QFileDevice *f, QString *e) {
                 return writeSliceClsp(f, cut, ProgressCallback(), e);
             });
        // The default profile serves here because the only setting changed for this slice,
        // slcOutput, is not part of an export job.
        const SliceExportJob job = jobFor(benchSliceProfile(), o);
        ok = ok && writeFile(at("fromcut.clp"), [&](QFileDevice *f, QString *e) {
                 return writeSliceClp(f, cut, job, ProgressCallback(), e);
             });
    }

    SliceSettings raw = benchSliceProfile();
    // The flag is also copied into the job below, so slicer and exporters agree on the use of raw
    // contours.
    raw.useOriginalContours = true;
    const SliceResult rawCut = sliceModels(o.layerMm, &raw, ProgressCallback());
    ok = ok && dumpResult(at("raw.result"), rawCut);
    if (rawCut.ok) {
        const SliceExportJob job = jobFor(raw, o);
        ok = ok && writeFile(at("raw.clp"), [&](QFileDevice *f, QString *e) {
                 return writeSliceClp(f, rawCut, job, ProgressCallback(), e);
             });
        ok = ok && writeFile(at("raw.gcode"), [&](QFileDevice *f, QString *e) {
                 return writeSliceGcode(f, rawCut, job, ProgressCallback(), e);
             });
    }
    // The layer count is that of the toolpath slice alone, while the final word covers the writes
    // of all three.
    benchPrint(QStringLiteral("dump %1: %2 layers, %3")
                   .arg(o.dir)
                   .arg(full.layers.size())
                   .arg(ok ? "ok" : "FAILED"));
    return ok ? 0 : 1;
}
