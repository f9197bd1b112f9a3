/*
 * Carries the steps the slice-file writers share: refusing unusable input, formatting numbers,
 * emitting jump and scan lines, throttling progress and checking the final flush. One TravelCursor
 * runs through the segment functions, so whether a layer opens with a jump depends on where the
 * previous one ended, and layers must pass through in order. Pool work goes through parallelFor,
 * which turns an exception into a false result that the header's block templates hand on to their
 * callers.
 */
#include "export/writer_common.h"

#include "slicing/pool_loop.h"

#include "export/text_sink.h"
#include "slicing/layer_toolpaths.h"

#include <QFileDevice>
#include <QIODevice>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <cmath>

QString formatTrimmed(double value)
{
    // Two decimals guarantee a point in finite numbers, so the zero loop stops there and never
    // eats integer digits: 100 goes "100.00", "100.", "100".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString formatPercent(double value)
{
    // NaN fails both comparisons; the negated second test is what sends it to 0, where value <=
    // 0.0 would let it through.
    if (value > 100.0)
        value = 100.0;
    else if (!(value > 0.0))
        value = 0.0;
    return formatTrimmed(value);
}

bool sameSliceParameters(const SliceExportJob &job, const SliceSettings &settings)
{
    if (job.useOriginalContours != settings.useOriginalContours)
        return false;
    // With original contours on both sides the contour and infill values are not compared, so
    // differences in them do not matter.
    if (job.useOriginalContours)
        return true;
    // Absolute tolerance: 0.1 and 0.100004 count as equal, 0.1 and 0.1001 do not.
    const auto within = [](double a, double b) { return std::fabs(a - b) <= 1e-5; };
    return job.contourLayers == settings.contourLayers &&
           within(job.contourOffsetMm, settings.contourOffsetMm) &&
           within(job.spotCompensationMm, settings.spotCompensationMm) &&
           within(job.infillSpacingMm, settings.infillSpacingMm) &&
           within(job.infillAngleDeg, settings.infillAngleDeg) &&
           within(job.infillAlternateDeg, settings.infillAlternateDeg) &&
           within(job.infillGapMm, settings.infillGapMm);
}

namespace sdexport {

bool checkWriterInputs(const QIODevice *device, const SliceResult &result, QString *error)
{
    if (!device || !device->isOpen() || !device->isWritable()) {
        if (error)
            *error = QStringLiteral("file not writable");
        return false;
    }
    if (!result.ok || result.layers.isEmpty()) {
        if (error)
            *error = QStringLiteral("no layers");
        return false;
    }
    return true;
}

bool writeFully(QIODevice *device, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = device->write(data, size);
        // A write of 0 bytes counts as failure too; otherwise the loop would repeat forever
        // without progress.
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool finishWrite(QIODevice *device, bool streamFailed, QString *error)
{
    bool failed = streamFailed;
    // For a device that is not a file, streamFailed alone decides the result.
    if (auto *file = qobject_cast<QFileDevice *>(device)) {
        // A flush that moves only part of the buffer sets no reason; flushing again hands over
        // the rest, and the system's refusal of that names it.
        if (!file->flush()) {
            failed = true;
            // Each retry must shrink the buffer, or the loop ends. The retries only bring out the
            // reason; failed stays true even if they empty the buffer.
            qint64 left = file->bytesToWrite();
            while (left > 0 && !file->flush() && file->bytesToWrite() < left)
                left = file->bytesToWrite();
        }
        if (file->error() != QFileDevice::NoError)
            failed = true;
    }
    if (!failed)
        return true;
    if (error)
        *error = device->errorString();
    return false;
}

void writeScanSegments(TextBuffer &out, const QVector<QLineF> &segments, TravelCursor &cursor,
                       const char *jumpTag, const char *scanTag)
{
    for (const QLineF &segment : segments) {
        const QPointF s = segment.p1();
        const QPointF e = segment.p2();
        const double dx = s.x() - cursor.x;
        const double dy = s.y() - cursor.y;
        // Compares squared distances: a start 0.0005 mm away gives 2.5e-7 and needs no jump, one
        // 0.002 mm away gives 4e-6 and does.
        if (!cursor.hasPosition || dx * dx + dy * dy > 1e-6) {
            out << jumpTag << " X" << Fixed2{s.x()} << " Y" << Fixed2{s.y()} << '\n';
            cursor.hasPosition = true;
        }
        out << scanTag << " X" << Fixed2{e.x()} << " Y" << Fixed2{e.y()} << '\n';
        // Keeps the exact end, not the two decimals written, so rounding does not add up in the
        // distance test.
        cursor.x = e.x();
        cursor.y = e.y();
    }
}

void skipScanSegments(const QVector<QLineF> &segments, TravelCursor &cursor)
{
    if (segments.isEmpty())
        return;
    // Only the last end point matters to the next layer; an empty list leaves the cursor where it
    // was.
    cursor.x = segments.last().x2();
    cursor.y = segments.last().y2();
    cursor.hasPosition = true;
}

LayerToolpaths toolpathsForJob(const QVector<QLineF> &segments, const SliceExportJob &job, int layerIndex,
                               const SegmentSides &segmentSides)
{
    // With angle 45 and alternate 90, layers 0 and 2 use 45 and layers 1 and 3 use 135.
    const double angle = job.infillAngleDeg + ((layerIndex & 1) ? job.infillAlternateDeg : 0.0);
    return buildLayerToolpaths(segments, std::max(0, job.contourLayers), job.contourOffsetMm,
                               job.spotCompensationMm, job.infillSpacingMm, angle, job.infillGapMm,
                               segmentSides);
}

double contourFeed(const SliceResult &result)
{
    const double feed = result.contourSpeedMmS > 1e-9 ? result.contourSpeedMmS : 10.0;
    return std::clamp(feed, 1.0, 10000.0);
}

double infillFeed(const SliceResult &result)
{
    // A missing infill speed takes the contour speed before the default: infill 0 with contour 800
    // gives 800.
    double feed = 10.0;
    if (result.infillSpeedMmS > 1e-9)
        feed = result.infillSpeedMmS;
    else if (result.contourSpeedMmS > 1e-9)
        feed = result.contourSpeedMmS;
    return std::clamp(feed, 1.0, 10000.0);
}

// The callback is held by reference, so the caller's object must outlive this one.
LayerProgress::LayerProgress(const ProgressCallback &callback, int total) : callback(callback), total(total)
{
}

void LayerProgress::layerDone(int index)
{
    const int done = index + 1;
    // With 300 layers, the first gives 0 and is reported, the second rounds 0.67 to 1 and is
    // reported, the third is 1 again and stays silent.
    const long rounded = std::lround(done * 100.0 / std::max(total, 1));
    const int percent = int(std::clamp(rounded, 0L, 100L));
    if (percent == lastPercent && done != total)
        return;
    lastPercent = percent;
    if (callback)
        callback(done, total);
}

bool parallelFor(int count, const std::function<void(int)> &fn)
{
    if (count <= 0)
        return true;
    // Our code and the polygon adapter throw nothing but allocation failures, also when a
    // nested job hands one back wrapped by Qt.
    std::atomic<bool> outOfMemory{false};
    // After one failure the indices not yet started are skipped, so a false result means the
    // output is incomplete.
    auto guarded = [&fn, &outOfMemory](int i) {
        if (outOfMemory.load(std::memory_order_relaxed))
            return;
        try {
            fn(i);
        } catch (...) {
            outOfMemory.store(true, std::memory_order_relaxed);
        }
    };
    if (count == 1) {
        guarded(0);
        return !outOfMemory;
    }
    try {
        // Not a blocking map: its wait cannot run its own queued work, so with every pool thread
        // taken (the formatting of a block runs on the pool and calls this) it would never end.
        poolLoop(std::size_t(count), [&guarded](std::size_t i) { guarded(int(i)); });
    } catch (...) {
        return false;
    }
    return !outOfMemory;
}

QString outOfMemoryText()
{
    return QStringLiteral("out of memory");
}

int layerBlockSize()
{
    return std::max(16, QThread::idealThreadCount() * 4);
}

} // namespace sdexport
