#pragma once

#include "export/text_sink.h"
#include "slicing/slice_records.h"

#include <QFuture>
#include <QString>
#include <QVector>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <functional>

class QFileDevice;
class QIODevice;

// Pieces the slice-file writers share: the checks before anything is written, the number
// formats of the text files, the progress rule and the final write check.

// Fixed-point with two decimals, then trailing zeros and a trailing point removed
// (4000 gives "4000", 12.5 gives "12.5").
QString formatTrimmed(double value);

// The value clamped to [0, 100] (anything not above 0, NaN included, becomes 0), then trimmed.
QString formatPercent(double value);

// True when a result sliced with these settings carries the toolpaths the job asks for.
bool sameSliceParameters(const SliceExportJob &job, const SliceSettings &settings);

namespace sdexport {

// "file not writable" or "no layers" when a writer must not start; nothing is written.
bool checkWriterInputs(const QIODevice *device, const SliceResult &result, QString *error);

// Writes all size bytes. A write that comes up short (a disk filling up takes part of a block
// and reports nothing) is followed by one for the rest, so that the device's refusal, with the
// system's reason in its error string, is what ends the loop.
bool writeFully(QIODevice *device, const char *data, qint64 size);

// Pushes every buffered byte to the device and reports a failure with the device's own
// reason. A full disk shows only when the file's buffer is flushed, so the stream status
// alone would call such a file written.
bool finishWrite(QIODevice *device, bool streamFailed, QString *error);

// The scanner position after the last written move; it runs on through all layers of a job.
struct TravelCursor
{
    double x = 0.0;
    double y = 0.0;
    bool hasPosition = false;
};

// Writes segments in the given order and direction: a jump line (jumpTag + " X.. Y..") to a
// start more than 0.001 mm away from the cursor, or to any start before the first move, then a
// scan line (scanTag + " X.. Y..") to the end.
void writeScanSegments(TextBuffer &out, const QVector<QLineF> &segments, TravelCursor &cursor,
                       const char *jumpTag, const char *scanTag);

// Moves the cursor as writing the segments would, without writing them.
void skipScanSegments(const QVector<QLineF> &segments, TravelCursor &cursor);

// Toolpaths of one layer made with the job's parameters; odd layers add the alternate angle.
LayerToolpaths toolpathsForJob(const QVector<QLineF> &segments, const SliceExportJob &job, int layerIndex,
                               const SegmentSides &segmentSides = SegmentSides());

// Contour and infill scan feeds of a result, clamped to [1, 10000] mm/s.
double contourFeed(const SliceResult &result);
double infillFeed(const SliceResult &result);

// Percentage progress of the G-code and CLP writers: reports (done, total) whenever the
// rounded percentage changes and always after the last layer.
class LayerProgress
{
public:
    LayerProgress(const ProgressCallback &callback, int total);
    void layerDone(int index);

private:
    const ProgressCallback &callback;
    int total;
    int lastPercent = -1;
};

// Computes a value for every layer index that needs one on the global thread pool, a block
// at a time, and hands the values to `consume` in ascending layer order on the calling
// thread, with a null value for the layers that needed none. The output cannot depend on the
// thread count, and at most one block of values is held at a time. False when a computation
// ran out of memory; the layers from that block on are not consumed.
template <typename T>
bool forEachLayerInBlocks(int layerCount, const std::function<bool(int)> &needed,
                          const std::function<T(int)> &compute, const std::function<void(int, T *)> &consume);

// The text writers' layer loop, a block of layers at a time: `compute` makes the values the
// layers that need one must (re)compute, on the thread pool; `plan` fixes each layer's lists
// and start state in layer order on the calling thread (what a layer writes depends on where
// the previous one left the scanner); `format` turns each plan into text on the thread pool;
// `hand` takes the texts in layer order. The bytes are those of a serial run. False when the
// layer work ran out of memory; the layers from that block on are not emitted.
template <typename Work, typename Plan>
bool writeLayersInBlocks(int layerCount, const std::function<bool(int)> &needed,
                         const std::function<Work(int)> &compute,
                         const std::function<Plan(int, Work *)> &plan,
                         const std::function<void(int, const Plan &, TextBuffer &)> &format,
                         const std::function<void(int, const QByteArray &)> &hand);

// Runs fn(i) for every i in [0, count) on the global thread pool and returns when all are done.
// An allocation failure in fn must not throw through the pool: it makes the answer false.
bool parallelFor(int count, const std::function<void(int)> &fn);

// The text of a writer that ran out of memory.
QString outOfMemoryText();

// Runs a writer's work. The writers are called from the window's event handlers, which an
// exception must not reach: an allocation that fails on the calling thread (a layer's plan, a
// block of text) fails the write with outOfMemoryText(). The file keeps what reached it.
template <typename Work> bool guardedWrite(QString *error, Work work)
{
    try {
        return work();
    } catch (...) {
        if (error)
            *error = outOfMemoryText();
        return false;
    }
}

// Layers computed per block: enough to keep every thread busy, few enough to bound memory.
int layerBlockSize();

template <typename T>
bool forEachLayerInBlocks(int layerCount, const std::function<bool(int)> &needed,
                          const std::function<T(int)> &compute, const std::function<void(int, T *)> &consume)
{
    const int block = layerBlockSize();
    QVector<T> values;
    QVector<int> indices;
    for (int start = 0; start < layerCount; start += block) {
        const int end = std::min(layerCount, start + block);
        indices.clear();
        for (int i = start; i < end; ++i) {
            if (needed(i))
                indices.append(i);
        }
        values.clear();
        values.resize(indices.size());
        if (!parallelFor(indices.size(), [&](int k) { values[k] = compute(indices[k]); }))
            return false;
        int k = 0;
        for (int i = start; i < end; ++i) {
            if (k < indices.size() && indices[k] == i) {
                consume(i, &values[k]);
                values[k] = T();
                ++k;
            } else {
                consume(i, nullptr);
            }
        }
    }
    return true;
}

template <typename Work, typename Plan>
bool writeLayersInBlocks(int layerCount, const std::function<bool(int)> &needed,
                         const std::function<Work(int)> &compute,
                         const std::function<Plan(int, Work *)> &plan,
                         const std::function<void(int, const Plan &, TextBuffer &)> &format,
                         const std::function<void(int, const QByteArray &)> &hand)
{
    // The texts of one block are handed on in order while the pool formats the next block.
    QVector<QByteArray> pending;
    int pendingStart = 0;
    const auto emitPending = [&] {
        for (int k = 0; k < pending.size(); ++k) {
            hand(pendingStart + k, pending[k]);
            pending[k] = QByteArray();
        }
        pending.clear();
    };
    const int block = layerBlockSize();
    for (int start = 0; start < layerCount; start += block) {
        const int end = std::min(layerCount, start + block);
        QVector<Plan> plans;
        plans.reserve(end - start);
        if (!forEachLayerInBlocks<Work>(
                end - start, [&](int k) { return needed(start + k); },
                [&](int k) { return compute(start + k); },
                [&](int k, Work *work) { plans.append(plan(start + k, work)); })) {
            emitPending();
            return false;
        }
        QVector<QByteArray> texts(end - start);
        // An allocation failure must not throw through the pool: it ends the write.
        std::atomic<bool> outOfMemory{false};
        const auto formatOne = [&](int k) {
            if (outOfMemory.load(std::memory_order_relaxed))
                return;
            try {
                TextBuffer text;
                format(start + k, plans[k], text);
                texts[k] = std::move(text.bytes());
            } catch (...) {
                outOfMemory.store(true, std::memory_order_relaxed);
            }
        };
        // One task that shares the block out, rather than a map whose waiting cannot run it:
        // when every pool thread is taken (by another user of the pool, or by this write when
        // it runs on the pool), the wait below runs a task still queued on this thread instead
        // of waiting for a pool thread that may never come.
        QFuture<void> formatting = QtConcurrent::run([&] {
            if (!parallelFor(end - start, formatOne))
                outOfMemory.store(true, std::memory_order_relaxed);
        });
        {
            // Should emitting fail on this thread, the formatting still uses this frame's lists.
            struct WaitOnUnwind
            {
                QFuture<void> &job;
                std::atomic<bool> &outOfMemory;
                ~WaitOnUnwind()
                {
                    try {
                        job.waitForFinished();
                    } catch (...) {
                        outOfMemory.store(true);
                    }
                }
            } wait{formatting, outOfMemory};
            emitPending();
        }
        if (outOfMemory)
            return false;
        plans.clear();
        pending = std::move(texts);
        pendingStart = start;
    }
    emitPending();
    return true;
}

} // namespace sdexport
