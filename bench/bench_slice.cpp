/*
 * Runs one slice job from import to written file and prints the time and memory of its stages. The
 * import fills the global model table, and a single SliceSettings steers both the slice and the
 * export job. The slice is one call, so its cut, toolpath and ordering times are worked out
 * afterwards from the progress calls recorded during it. Resident memory is read before the slice
 * and the peak after it, to set against an estimate made from the finished layers. The device must
 * be stored before the import, and the profile overrides must be in place before the slice.
 */
#include "bench_slice.h"

#include "bench_common.h"
#include "export/clp_writer.h"
#include "export/clsp_writer.h"
#include "export/gcode_writer.h"
#include "export/slc_writer.h"
#include "scene/device_settings.h"
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "slicing/slice_memory.h"
#include "slicing/slicing_core.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <unistd.h>

namespace {

// The members start at the values used when an argument is absent. The negative ones work as a
// mark for not given, since parseOptions refuses negative input for them.
struct SliceBenchOptions
{
    QStringList files;
    double layerMm = 0.1;
    QString format = QStringLiteral("slc");
    double plate[3] = {200.0, 200.0, 200.0};
    // Profile values that differ from the bench profile; negative: keep the profile's.
    int rings = -1;
    double offsetMm = -1.0;
    double spacingMm = -1.0;
};

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Resident memory now, in MiB (the peak alone cannot show what one stage added).
double currentMemoryMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    // The second field of statm is the resident size in pages: 25600 pages of 4096 bytes make 100
    // MiB. Where the file cannot be opened or has too few fields the result is 0, which then shows
    // in the printed growth.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0.0;
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Fills *o as it goes, so after a false return it may be partly changed and only *error counts.
// Files and options may come in any order, and an option given twice keeps its last value.
bool parseOptions(const QStringList &args, SliceBenchOptions *o, QString *error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--layer") || a == QLatin1String("--format") ||
            a == QLatin1String("--plate") || a == QLatin1String("--rings") ||
            a == QLatin1String("--offset") || a == QLatin1String("--spacing")) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            const QString v = args.at(++i);
            bool ok = true;
            if (a == QLatin1String("--layer")) {
                o->layerMm = QLocale::c().toDouble(v, &ok);
                ok = ok && o->layerMm > 0;
            } else if (a == QLatin1String("--rings")) {
                o->rings = v.toInt(&ok);
                ok = ok && o->rings >= 0;
            } else if (a == QLatin1String("--offset")) {
                o->offsetMm = QLocale::c().toDouble(v, &ok);
                ok = ok && o->offsetMm > 0;
            } else if (a == QLatin1String("--spacing")) {
                o->spacingMm = QLocale::c().toDouble(v, &ok);
                ok = ok && o->spacingMm >= 0;
            } else if (a == QLatin1String("--format")) {
                // Lower case from here on: the format is compared with lower-case names later and
                // becomes the file's suffix, so SLC and slc act alike.
                o->format = v.toLower();
                ok = QStringList{"slc", "gcode", "clp", "clsp", "none"}.contains(o->format);
            } else {
                const QStringList parts = v.split(QLatin1Char(','));
                ok = parts.size() == 3;
                for (int k = 0; ok && k < 3; ++k) {
                    o->plate[k] = QLocale::c().toDouble(parts.at(k), &ok);
                    ok = ok && o->plate[k] > 0;
                }
            }
            if (!ok) {
                *error = QStringLiteral("bad value for %1: %2").arg(a, v);
                return false;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else {
            o->files << a;
        }
    }
    if (o->files.isEmpty()) {
        *error = QStringLiteral("no input file");
        return false;
    }
    return true;
}

// One active device with the asked forming size and its origin at the plate centre, as the
// custom machine has it; the settings live in a temporary folder so the user's stay untouched.
void setUpDevice(const SliceBenchOptions &o, const QString &settingsDir, const QString &formatText)
{
    // setPath must come before the first QSettings that should use the folder; objects made
    // earlier keep their old place.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir);
    QSettings s;
    const QString id = QStringLiteral("bench-device");
    s.setValue(QStringLiteral("devices/active_instance_id"), id);
    s.setValue(instanceKeyFormingSizeX(id), o.plate[0]);
    s.setValue(instanceKeyFormingSizeY(id), o.plate[1]);
    s.setValue(instanceKeyFormingSizeZ(id), o.plate[2]);
    s.setValue(instanceKeyPlatformOrigin(id), int(PlatformOriginCenter));
    s.setValue(instanceKeyDeviceIp(id), QString());
    s.setValue(instanceKeyOutputFormat(id), formatText);
    s.sync();
}

// Counts the segments in use, not the vectors' spare capacity. At four doubles or 32 bytes per
// QLineF, a million segments come to about 30.5 MiB, to which one SliceLayer per layer is added.
qint64 resultBytes(const SliceResult &r)
{
    qint64 segments = 0;
    for (const SliceLayer &l : r.layers)
        segments += l.segments.size() + l.contourSegments.size() + l.offsetSegments.size() +
                    l.hatchSegments.size() + l.infillBoundarySegments.size() + l.orderedHatchSegments.size() +
                    l.orderedOffsetSegments.size() + l.orderedContourSegments.size();
    return segments * qint64(sizeof(QLineF)) + qint64(r.layers.size()) * qint64(sizeof(SliceLayer));
}

} // namespace

// Fields not named here keep the defaults of SliceSettings. A change here reaches every bench that
// calls this, and times taken before and after it no longer compare.
SliceSettings benchSliceProfile()
{
    SliceSettings s;
    s.contourLayers = 1;
    s.contourOffsetMm = 0.1;
    s.spotCompensationMm = 0.2;
    s.infillSpacingMm = 0.3;
    s.infillAngleDeg = 45.0;
    s.infillAlternateDeg = 90.0;
    s.infillGapMm = 0.2;
    return s;
}

// Copies the slice parameters one by one because the CLP writer compares them with those of the
// result. If one differed, it would compute the toolpaths again instead of using the stored ones,
// and that work would land in the write time. plate must point to three values.
SliceExportJob benchExportJob(const SliceSettings &s, const double plate[3])
{
    SliceExportJob job;
    job.useOriginalContours = s.useOriginalContours;
    job.contourLayers = s.contourLayers;
    job.contourOffsetMm = s.contourOffsetMm;
    job.spotCompensationMm = s.spotCompensationMm;
    job.infillSpacingMm = s.infillSpacingMm;
    job.infillAngleDeg = s.infillAngleDeg;
    job.infillAlternateDeg = s.infillAlternateDeg;
    job.infillGapMm = s.infillGapMm;
    job.deviceName = QStringLiteral("bench");
    job.formingX = plate[0];
    job.formingY = plate[1];
    job.formingZ = plate[2];
    job.platformOriginName = QStringLiteral("center");
    job.sliceProfileName = QStringLiteral("default");
    job.materialName = QStringLiteral("PA12");
    return job;
}

int runSliceBench(const QStringList &args)
{
    SliceBenchOptions o;
    QString error;
    if (!parseOptions(args, &o, &error)) {
        benchPrint(error);
        benchPrint(
            QStringLiteral("usage: bench slice FILE... [--layer MM] [--format slc|gcode|clp|clsp|none] "
                           "[--plate X,Y,Z] [--rings N] [--offset MM] [--spacing MM]"));
        return 2;
    }
    QTemporaryDir temp;
    if (!temp.isValid()) {
        benchPrint(QStringLiteral("no temporary folder"));
        return 1;
    }
    const QString formatText =
        o.format == QLatin1String("none") ? QStringLiteral("gcode") : o.format.toUpper();
    setUpDevice(o, temp.filePath(QStringLiteral("settings")), formatText);

    benchPrint(QStringLiteral("slice %1 file(s), layer %2 mm, format %3, plate %4 x %5 x %6 mm, %7 threads")
                   .arg(o.files.size())
                   .arg(o.layerMm)
                   .arg(o.format)
                   .arg(o.plate[0])
                   .arg(o.plate[1])
                   .arg(o.plate[2])
                   .arg(QThread::idealThreadCount()));

    // all runs through to the end while timer is restarted per stage, so the total also holds what
    // lies between stages, such as the memory estimate.
    QElapsedTimer all;
    all.start();
    QElapsedTimer timer;
    timer.start();
    qint64 stlBytes = 0;
    qint64 triangles = 0;
    for (const QString &path : o.files) {
        stlBytes += QFileInfo(path).size();
        if (!importModelFile(path)) {
            benchPrint(QStringLiteral("import failed: %1 %2").arg(path, lastImportError()));
            return 1;
        }
        // Takes the last entry of the table as the model just imported, so this has to stay inside
        // the loop, right after the import.
        triangles += models[modelCount - 1].triangleCount;
    }
    const double importMs = msSince(timer);
    benchPrint(QStringLiteral("  import       %1 ms  (%2 triangles, %3 bytes)")
                   .arg(importMs, 8, 'f', 1)
                   .arg(triangles)
                   .arg(stlBytes));

    SliceSettings settings = benchSliceProfile();
    if (o.rings >= 0)
        settings.contourLayers = o.rings;
    if (o.offsetMm > 0)
        settings.contourOffsetMm = o.offsetMm;
    if (o.spacingMm >= 0)
        settings.infillSpacingMm = o.spacingMm;
    settings.slcOutput = o.format == QLatin1String("slc");
    benchPrint(QStringLiteral("  profile      %1 rings %2 mm apart, hatch %3 mm apart")
                   .arg(settings.contourLayers)
                   .arg(settings.contourOffsetMm)
                   .arg(settings.infillSpacingMm));
    // The cut ends at the progress call that reaches layers x triangles, the toolpaths at the
    // first one that reaches the total; ordering runs between that and the return.
    struct Mark
    {
        qint64 done, total;
        double ms;
    };
    QVector<Mark> marks;
    const double memoryBefore = currentMemoryMiB();
    timer.restart();
    // The callback just notes the numbers and the time, since the cut's share is not known until
    // the layer count is. timer is restarted right before, so marks and sliceMs count from the
    // same moment.
    SliceResult result = sliceModels(o.layerMm, &settings, [&](int done, int total) {
        marks.append({done, total, msSince(timer)});
    });
    const double sliceMs = msSince(timer);
    // This peak covers the process from its start, import included, not the slice alone.
    const double memoryAfterSlice = peakMemoryMiB();
    if (!result.ok) {
        benchPrint(QStringLiteral("slice failed: %1").arg(result.error));
        return 1;
    }
    const qint64 n = result.layers.size();
    qint64 tris = 0;
    for (int i = 0; i < modelCount; ++i)
        tris += models[i].triangleCount;
    // One unit for each layer and triangle, plus one per layer for toolpaths: 100 layers of 9
    // triangles give 900 + 100 = 1000.
    const qint64 total = n * tris + (result.hasToolpaths ? n : 0);
    // Without toolpaths, or without a progress call, the whole slice counts as cutting and the
    // other two stay 0.
    double cutMs = sliceMs;
    double toolpathMs = 0;
    double orderMs = 0;
    if (result.hasToolpaths && !marks.isEmpty()) {
        // Compared as a share, so the callback may report on another scale than the 64-bit total
        // here. With 900 of 1000 units for the cut and a reported total of 100, the bound is 90 -
        // 0.5 = 89.5, so the call with 90 ends the cut; the half unit takes up rounding.
        const double cutShare = double(n * tris) / double(total);
        for (const Mark &m : marks)
            if (double(m.done) >= cutShare * double(m.total) - 0.5) {
                cutMs = m.ms;
                break;
            }
        // Starting at cutMs makes the toolpath time 0 if no call reaches the total; the rest then
        // goes to ordering.
        double toolpathEnd = cutMs;
        for (const Mark &m : marks)
            if (m.done == m.total) {
                toolpathEnd = m.ms;
                break;
            }
        // The three parts add up to sliceMs: a cut ending at 400 ms, toolpaths at 900 and a return
        // at 1000 give 400, 500 and 100.
        toolpathMs = toolpathEnd - cutMs;
        orderMs = sliceMs - toolpathEnd;
    }
    qint64 segments = 0;
    for (const SliceLayer &l : result.layers)
        segments += l.segments.size();
    benchPrint(QStringLiteral("  cut          %1 ms  (%2 layers, %3 segments)")
                   .arg(cutMs, 8, 'f', 1)
                   .arg(n)
                   .arg(segments));
    benchPrint(QStringLiteral("  toolpaths    %1 ms").arg(toolpathMs, 8, 'f', 1));
    benchPrint(QStringLiteral("  ordering     %1 ms").arg(orderMs, 8, 'f', 1));
    if (result.hasToolpaths) {
        // What the slice's memory check expects it to add, to hold against the growth measured
        // below: the cut segments and their facet sides as kept, and the toolpath phase from raw
        // segment counts and from counted contour edges.
        double cutBytes = double(result.layers.size()) * double(sizeof(SliceLayer));
        std::vector<LayerToolpathMemory> coarse, counted;
        // With the bench profile this is 0.2 + 1 x 0.1 + 0.2 = 0.5 mm.
        const double inset = settings.spotCompensationMm + settings.contourLayers * settings.contourOffsetMm +
                             settings.infillGapMm;
        for (int k = 0; k < result.layers.size(); ++k) {
            const QVector<QLineF> &raw = result.layers[k].segments;
            cutBytes += double(raw.capacity()) * double(sizeof(QLineF)) +
                        double(result.layers[k].segmentSides.capacity()) * double(sizeof(qint8));
            // Odd layers add the alternate angle: with the bench profile 45 degrees for layer 0,
            // 135 for layer 1 and 45 again for layer 2.
            const double angle = settings.infillAngleDeg + ((k & 1) ? settings.infillAlternateDeg : 0.0);
            coarse.push_back(layerToolpathMemory(raw, settings.contourLayers, settings.contourOffsetMm, inset,
                                                 settings.infillSpacingMm, angle));
            counted.push_back(layerToolpathMemory(raw, settings.contourLayers, settings.contourOffsetMm,
                                                  inset, settings.infillSpacingMm, angle,
                                                  layerContourCount(raw)));
        }
        // One above the pool's limit, which counts as at least 1: a pool of 8 gives 9.
        const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount()) + 1;
        const double mib = 1024.0 * 1024.0;
        benchPrint(QStringLiteral("  estimate     cut %1 MiB + toolpaths %2 MiB (%3 MiB from raw counts)")
                       .arg(cutBytes / mib, 0, 'f', 1)
                       .arg(toolpathPhaseBytes(counted, threads) / mib, 0, 'f', 1)
                       .arg(toolpathPhaseBytes(coarse, threads) / mib, 0, 'f', 1));
    }

    // Restarted here so that the estimate stays out of the write time. With format none nothing is
    // written and the size stays 0.
    timer.restart();
    qint64 written = 0;
    if (o.format != QLatin1String("none")) {
        QFile file(temp.filePath(QStringLiteral("job.") + o.format));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            benchPrint(QStringLiteral("cannot write %1").arg(file.fileName()));
            return 1;
        }
        const SliceExportJob job = benchExportJob(settings, o.plate);
        bool ok = false;
        if (o.format == QLatin1String("slc"))
            ok = writeSliceSlc(&file, result, result.layerHeightMm, settings.spotCompensationMm,
                               ProgressCallback(), &error);
        else if (o.format == QLatin1String("gcode"))
            ok = writeSliceGcode(&file, result, job, ProgressCallback(), &error);
        else if (o.format == QLatin1String("clp"))
            ok = writeSliceClp(&file, result, job, ProgressCallback(), &error);
        else
            ok = writeSliceClsp(&file, result, ProgressCallback(), &error);
        // Closed before the size is read, so that no bytes are left in the buffer.
        file.close();
        if (!ok) {
            benchPrint(QStringLiteral("write failed: %1").arg(error));
            return 1;
        }
        written = QFileInfo(file.fileName()).size();
    }
    const double writeMs = msSince(timer);
    const double totalMs = msSince(all);
    const double peak = peakMemoryMiB();
    const double resultMiB = double(resultBytes(result)) / (1024.0 * 1024.0);
    const double stlMiB = double(stlBytes) / (1024.0 * 1024.0);
    benchPrint(QStringLiteral("  write        %1 ms  (%2 bytes)").arg(writeMs, 8, 'f', 1).arg(written));
    benchPrint(QStringLiteral("  total        %1 ms").arg(totalMs, 8, 'f', 1));
    benchPrint(QStringLiteral("  memory       peak %1 MiB; before slicing %2 MiB, peak while slicing %3 MiB "
                              "(+%4 MiB); binary STL %5 MiB, result %6 MiB, 3 x STL + result %7 MiB")
                   .arg(peak, 0, 'f', 1)
                   .arg(memoryBefore, 0, 'f', 1)
                   .arg(memoryAfterSlice, 0, 'f', 1)
                   .arg(memoryAfterSlice - memoryBefore, 0, 'f', 1)
                   .arg(stlMiB, 0, 'f', 1)
                   .arg(resultMiB, 0, 'f', 1)
                   .arg(3 * stlMiB + resultMiB, 0, 'f', 1));
    return 0;
}
