#pragma once

#include "slicing/slice_records.h"

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QLineF>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVector>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <utility>

namespace writertest {

// The slice parameters of a job, as a result sliced with that job would hold them.
inline SliceSettings settingsOf(const SliceExportJob &job)
{
    SliceSettings settings;
    settings.useOriginalContours = job.useOriginalContours;
    settings.contourLayers = job.contourLayers;
    settings.contourOffsetMm = job.contourOffsetMm;
    settings.spotCompensationMm = job.spotCompensationMm;
    settings.infillSpacingMm = job.infillSpacingMm;
    settings.infillAngleDeg = job.infillAngleDeg;
    settings.infillAlternateDeg = job.infillAlternateDeg;
    settings.infillGapMm = job.infillGapMm;
    return settings;
}

// The other way round: a job on a 200 x 200 mm plate carrying the slice parameters of `settings`,
// as the window would hand it to a writer after slicing with them.
inline SliceExportJob jobOf(const SliceSettings &settings)
{
    SliceExportJob job;
    job.useOriginalContours = settings.useOriginalContours;
    job.contourLayers = settings.contourLayers;
    job.contourOffsetMm = settings.contourOffsetMm;
    job.spotCompensationMm = settings.spotCompensationMm;
    job.infillSpacingMm = settings.infillSpacingMm;
    job.infillAngleDeg = settings.infillAngleDeg;
    job.infillAlternateDeg = settings.infillAlternateDeg;
    job.infillGapMm = settings.infillGapMm;
    job.formingX = 200.0;
    job.formingY = 200.0;
    return job;
}

// Runs a writer on a fresh temporary file and returns what reached the file; `ok` receives the
// writer's answer. The file is read by name while the writer's file object still holds its
// buffer, so a writer that leaves bytes unflushed is caught.
inline QByteArray writeToBytes(const std::function<bool(QFileDevice *)> &write, bool *ok = nullptr)
{
    QTemporaryFile file;
    if (!file.open())
        qFatal("cannot create a temporary file");
    const bool answer = write(&file);
    if (ok)
        *ok = answer;
    QFile onDisk(file.fileName());
    if (!onDisk.open(QIODevice::ReadOnly))
        qFatal("cannot read back the temporary file");
    return onDisk.readAll();
}

inline QByteArray golden(const QString &name)
{
    QFile file(QStringLiteral(SD_TEST_DATA_DIR "/export/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return file.readAll();
}

// Lines of a text file, so that a mismatch names the first differing line.
inline QStringList lines(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'));
}

// Empty when both texts are equal; otherwise the first line that differs, for the failure message.
inline QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return QString();
    const QStringList a = lines(actual);
    const QStringList e = lines(expected);
    for (int i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QString left = i < a.size() ? a[i] : QStringLiteral("<end>");
        const QString right = i < e.size() ? e[i] : QStringLiteral("<end>");
        if (left != right)
            return QStringLiteral("line %1: written '%2', expected '%3'").arg(i + 1).arg(left, right);
    }
    return QStringLiteral("the bytes differ outside the lines");
}

// Edges of a closed polygon, one segment per edge including the closing one.
inline QVector<QLineF> closedEdges(const QVector<QPointF> &points)
{
    QVector<QLineF> edges;
    for (int i = 0; i < points.size(); ++i)
        edges.append(QLineF(points[i], points[(i + 1) % points.size()]));
    return edges;
}

inline QVector<QLineF> rectangleEdges(double x0, double y0, double x1, double y1)
{
    return closedEdges({QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)});
}

inline SliceLayer layerAt(double z, QVector<QLineF> segments = {})
{
    SliceLayer layer;
    layer.zMm = z;
    layer.segments = std::move(segments);
    return layer;
}

inline SliceResult resultOf(QVector<SliceLayer> layers, double layerHeight = 0.1)
{
    SliceResult result;
    result.ok = true;
    result.layers = std::move(layers);
    result.layerHeightMm = layerHeight;
    return result;
}

// One ring and a coarse hatch at the same angle on every layer: few toolpaths, each of which a test can
// account for.
inline SliceSettings oneRingSettings()
{
    SliceSettings s;
    s.contourLayers = 1;
    s.contourOffsetMm = 0.2;
    s.spotCompensationMm = 0.05;
    s.infillSpacingMm = 0.5;
    s.infillAngleDeg = 0.0;
    s.infillAlternateDeg = 0.0;
    s.infillGapMm = 0.1;
    return s;
}

// Records every progress call.
struct ProgressLog
{
    QVector<QPair<int, int>> calls;
    ProgressCallback callback()
    {
        return [this](int done, int total) { calls.append(qMakePair(done, total)); };
    }
};

} // namespace writertest

// Compares two text files and names the first differing line on failure.
#define SD_COMPARE_TEXT(actual, expected)                                                                    \
    do {                                                                                                     \
        const QString difference_ = writertest::firstDifference(actual, expected);                           \
        QVERIFY2(difference_.isEmpty(), qPrintable(difference_));                                            \
    } while (false)
