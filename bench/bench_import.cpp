/*
 * Measures how long model files take to import, and makes STL files to feed that measurement. Each
 * file goes through a plain read that sets the floor, then through the application's importer,
 * whose result is read back from the shared model table, and, unless it is STEP, through Assimp
 * for comparison. The table is emptied before each import and the new model removed after its
 * figures are printed, so one file's model does not weigh on the next.
 */
#include "bench_import.h"

#include "bench_common.h"
#include "scene/model_import.h"
#include "scene/model_table.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
double millisecondsSince(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Reads every byte of the file in large pieces; the floor for any reader of it.
double plainReadMs(const QString &path, qint64 *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    // The 8 MiB buffer is allocated and the file opened before the clock starts, so only the
    // reading is timed.
    std::vector<char> buffer(8 << 20);
    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        // Zero marks the end of the file and a negative value an error; both end the loop.
        if (n <= 0)
            break;
        total += n;
    }
    *bytes = total;
    return millisecondsSince(timer);
}

// Returns -1.0 when Assimp cannot read the file, and *faces is then 0. The time covers setting up
// the importer as well as reading; the flags value 0 asks for no post-processing.
double assimpStlMs(const QString &path, unsigned *faces)
{
    QElapsedTimer timer;
    timer.start();
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(QFile::encodeName(path).constData(), 0);
    // Taken before the faces are counted, so the walk over the meshes is not part of the time. The
    // importer owns the scene and must stay alive until that walk is done.
    const double ms = millisecondsSince(timer);
    *faces = 0;
    if (!scene)
        return -1.0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        *faces += scene->mMeshes[m]->mNumFaces;
    return ms;
}
} // namespace

int runImportBench(const QStringList &files)
{
    if (files.isEmpty()) {
        benchPrint(QStringLiteral("usage: bench import FILE..."));
        return 2;
    }
    int failures = 0;
    for (const QString &path : files) {
        benchPrint(QStringLiteral("file %1").arg(path));
        // Lower case makes PART.STP count as STEP, which keeps it away from the Assimp comparison.
        const QString suffix = QFileInfo(path).suffix().trimmed().toLower();
        const bool step = suffix == QLatin1String("step") || suffix == QLatin1String("stp");
        qint64 bytes = 0;
        // A FIFO would block the plain read for ever and /dev/zero would never end it; the
        // import below refuses such paths at once.
        const double readMs = QFileInfo(path).isFile() ? plainReadMs(path, &bytes) : -1.0;
        if (readMs >= 0)
            benchPrint(
                QStringLiteral("  bytes         %1 (plain read %2 ms)").arg(bytes).arg(readMs, 0, 'f', 1));

        // Keep the table free so that any number of files can be measured in one run.
        while (modelCount > 0)
            removeModelAt(modelCount - 1);
        clearSelection();
        QElapsedTimer timer;
        timer.start();
        const bool ok = importModelFile(path);
        const double importMs = millisecondsSince(timer);
        if (!ok) {
            const QString why = lastImportError();
            benchPrint(QStringLiteral("  import failed after %1 ms%2")
                           .arg(importMs, 0, 'f', 1)
                           .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            // A failed file is counted and the run goes on; the exit code turns to 1 at the end.
            ++failures;
            continue;
        }
        // Refers to a slot of the table, so everything printed from it must come before
        // removeModelAt below.
        const ModelSlot &s = models[modelCount - 1];
        benchPrint(QStringLiteral("  triangles     %1").arg(s.triangleCount));
        benchPrint(QStringLiteral("  bounds        x %1 .. %2  y %3 .. %4  z %5 .. %6 mm")
                       .arg(double(s.localMinX), 0, 'f', 4)
                       .arg(double(s.localMaxX), 0, 'f', 4)
                       .arg(double(s.localMinY), 0, 'f', 4)
                       .arg(double(s.localMaxY), 0, 'f', 4)
                       .arg(double(s.localMinZ), 0, 'f', 4)
                       .arg(double(s.localMaxZ), 0, 'f', 4));
        benchPrint(QStringLiteral("  import        %1 ms").arg(importMs, 0, 'f', 1));
        // The peak never falls during a process, so this figure covers all files so far. Assimp
        // runs after it and can only show in the figures of later files.
        benchPrint(QStringLiteral("  peak memory   %1 MiB").arg(peakMemoryMiB(), 0, 'f', 1));
        removeModelAt(modelCount - 1);
        clearSelection();
        if (!step) {
            unsigned faces = 0;
            const double assimpMs = assimpStlMs(path, &faces);
            if (assimpMs < 0) {
                benchPrint(QStringLiteral("  assimp stl    failed"));
            } else {
                // The ratio is Assimp's time over ours: 300 ms against 100 ms prints 3.0. An
                // import time of zero prints 0.0 instead of dividing.
                benchPrint(QStringLiteral("  assimp stl    %1 ms (%2 faces), %3 x our import")
                               .arg(assimpMs, 0, 'f', 1)
                               .arg(faces)
                               .arg(importMs > 0 ? assimpMs / importMs : 0.0, 0, 'f', 1));
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

int runMakeStl(const QStringList &args)
{
    bool ok = false;
    // With a wrong number of arguments ok stays false, so the one check below covers both that and
    // a bad number.
    const long long count = args.size() == 2 ? args.at(1).toLongLong(&ok) : 0;
    if (!ok || count < 12 || count > 10000000) {
        benchPrint(QStringLiteral("usage: bench make-stl FILE COUNT (12 .. 10000000)"));
        return 2;
    }
    std::FILE *out = std::fopen(QFile::encodeName(args.at(0)).constData(), "wb");
    if (!out) {
        benchPrint(QStringLiteral("cannot write %1").arg(args.at(0)));
        return 1;
    }
    // The rest of the 80 bytes is filled with zeros. The text must not begin with "solid", the
    // word by which readers know an ASCII STL.
    char header[80] = "binary benchmark part";
    std::fwrite(header, 1, sizeof header, out);
    // Binary STL stores the count as four bytes, lowest first: 100000 is 0x0186a0 and becomes a0
    // 86 01 00.
    const unsigned char c[4] = {
        static_cast<unsigned char>(count & 0xff), static_cast<unsigned char>((count >> 8) & 0xff),
        static_cast<unsigned char>((count >> 16) & 0xff), static_cast<unsigned char>((count >> 24) & 0xff)};
    std::fwrite(c, 1, 4, out);
    // A wavy sheet of facets over 100 x 100 mm: cheap to make, every facet distinct.
    const long long perRow = 2000;
    // A facet record has 48 bytes of floats and 2 attribute bytes; the copy below never touches
    // the last two, so they stay zero.
    std::vector<char> record(50, 0);
    for (long long i = 0; i < count; ++i) {
        // Two facets share each square cell, so facets 0 and 1 lie in cell 0 and facets 2 and 3 in
        // cell 1. The height jumps from cell to cell, from 0 to 9.19 for these two.
        const long long cell = i / 2;
        const float x = float(cell % perRow) * 0.05f;
        const float y = float(cell / perRow) * 0.05f;
        const float z = float((cell * 7919) % 1000) * 0.01f;
        // The normal comes first, then the three corners. For odd facets the first corner moves to
        // the opposite corner of the cell, which gives the other half of the square.
        float f[12] = {0, 0, 1, x, y, z, x + 0.05f, y, z, x, y + 0.05f, z};
        if (i % 2) {
            f[3] = x + 0.05f;
            f[4] = y + 0.05f;
        }
        std::memcpy(record.data(), f, 48);
        std::fwrite(record.data(), 1, 50, out);
    }
    // Closing flushes the last buffered records, so a full disk may show only here; it turns into
    // exit code 1.
    const bool closed = std::fclose(out) == 0;
    return closed ? 0 : 1;
}
