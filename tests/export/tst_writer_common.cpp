/*
 * Puts the four slice writers through the same failing devices, progress checks and thread-pool
 * conditions, and pins down the number text and parameter comparison beside them. A test row
 * carries a format number; writeAs turns it into a call of the matching writer, fed with layers
 * from manyLayers or a small hand-made result and usually the job from toolpathJob. The bytes go
 * to a temporary file through writeToBytes, or to a file that refuses them. Some tests change the
 * global pool's thread count or the process's file-size limit; they put it back before checking
 * results, because a failing QtTest check returns at once.
 */
#include "test_support.h"

#include "export/clp_writer.h"
#include "export/clsp_writer.h"
#include "export/gcode_writer.h"
#include "export/slc_writer.h"
#include "export/text_sink.h"
#include "export/writer_common.h"
#include "writer_test_support.h"

#include <QFile>
#include <QRandomGenerator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>

using namespace writertest;

namespace {

// Rows store this as an int in their "format" column, which needs no metatype registration, and
// the test bodies cast it back for writeAs.
enum class Format
{
    Slc,
    Clsp,
    Gcode,
    Clp,
};

// Gives the writers one signature, so a test body depends only on the format of its row. Arguments
// a writer does not take are dropped: CLSP receives nothing of the job, and SLC only its spot
// compensation.
bool writeAs(Format format, QFileDevice *file, const SliceResult &result, const SliceExportJob &job,
             const ProgressCallback &progress, QString *error)
{
    switch (format) {
    case Format::Slc:
        return writeSliceSlc(file, result, 0.1, job.spotCompensationMm, progress, error);
    case Format::Clsp:
        return writeSliceClsp(file, result, progress, error);
    case Format::Gcode:
        return writeSliceGcode(file, result, job, progress, error);
    case Format::Clp:
        return writeSliceClp(file, result, job, progress, error);
    }
    // Reached only by a value outside the enumeration, which a cast from a row's int could
    // produce. The switch has no default, so a compiler can warn when a new format lacks its case.
    return false;
}

// Adds one row per format, named for example "SLC, closed". The format is streamed first, so
// "format" must be the first column a caller declares; `rest` then streams the remaining columns
// in the order they were added.
void addFormatRows(const char *situation, const std::function<void(QTestData &)> &rest)
{
    const QVector<QPair<const char *, Format>> formats{
        {"SLC", Format::Slc}, {"CLSP", Format::Clsp}, {"G-code", Format::Gcode}, {"CLP", Format::Clp}};
    for (const auto &f : formats) {
        QTestData &row = QTest::addRow("%s, %s", f.first, situation) << int(f.second);
        rest(row);
    }
}

// Gives every length, angle and count of the slice parameters an explicit value.
// useOriginalContours keeps its default here; tests that want raw contours set it on their copy.
SliceExportJob toolpathJob()
{
    SliceExportJob job;
    job.contourLayers = 2;
    job.contourOffsetMm = 0.2;
    job.spotCompensationMm = 0.05;
    job.infillSpacingMm = 0.3;
    job.infillAngleDeg = 30.0;
    job.infillAlternateDeg = 90.0;
    job.infillGapMm = 0.1;
    job.formingX = 100.0;
    job.formingY = 100.0;
    return job;
}

// Layers that differ from each other, so that a layer written out of order shows.
SliceResult manyLayers(int count)
{
    QVector<SliceLayer> layers;
    for (int i = 0; i < count; ++i) {
        // Widths cycle through 17 values and depths through 5, so neighbours differ: layer 0 is
        // 5.0 by 4, layer 16 is 13.0 by 5, and layer 17 is 5.0 wide again but 6 deep. Complete
        // outlines repeat after 255 layers, where only the height still tells them apart.
        const double w = 5.0 + (i % 17) * 0.5;
        QVector<QLineF> segments = rectangleEdges(0, 0, w, 4.0 + (i % 5));
        // Every third layer gets a second, inner square, so the segment count changes between 4
        // and 8 as well.
        if (i % 3 == 0)
            segments += rectangleEdges(1, 1, 2, 2);
        layers.append(layerAt(0.1 * (i + 1), segments));
    }
    return resultOf(layers);
}

// A file on a disk that fills up after `room` bytes: the write that crosses the limit takes
// part of its bytes and reports nothing, the next one is refused with the system's reason, as
// write(2) behaves on a full disk.
class FillingFile : public QFile
{
public:
    FillingFile(const QString &name, qint64 room) : QFile(name), room(room) {}

protected:
    // With room for 100 bytes, a call with 250 returns 100 and leaves no room, and the next call
    // returns -1. A caller that takes the first, positive answer as success loses the remaining
    // 150 bytes.
    qint64 writeData(const char *data, qint64 len) override
    {
        if (room <= 0) {
            // The return value alone carries no reason, so the text is left in errorString, where
            // the writer can find it. The test builds its expected message from the same strerror
            // call.
            setErrorString(QString::fromLocal8Bit(std::strerror(ENOSPC)));
            return -1;
        }
        const qint64 n = QFile::writeData(data, std::min(len, room));
        // Only accepted bytes use up room; subtracting a failed write's -1 would enlarge it.
        if (n > 0)
            room -= n;
        return n;
    }

private:
    // Bytes that can still be accepted. It stops at zero, since no write passes on more than this.
    qint64 room;
};

// Lowers the file-size limit of this process while it lives; the kernel then writes a file up
// to the limit in part and refuses the rest (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    // The object must outlive the write and the closing of the file, because both can still send
    // bytes to the kernel.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ok = ::getrlimit(RLIMIT_FSIZE, &saved) == 0;
        // Ignored before the limit is lowered: the default action of SIGXFSZ ends the process,
        // which would take the whole test run with it.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft
        // one again without special rights.
        lowered.rlim_cur = bytes;
        ok = ok && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Undoes the constructor in reverse: the limit goes up first, so no write can meet the lowered
    // limit with the old signal handling back in place.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    // False when the limit could not be read or lowered. A test must check it before writing,
    // otherwise an unlimited write would look like a writer that misses the error.
    bool ok = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

// Lets a SliceResult travel through addColumn and QFETCH. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(SliceResult)

class TestWriterCommon : public QObject
{
    Q_OBJECT
private slots:
    void nothingIsWrittenWhenAWriterMustNotStart_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("openMode");
        QTest::addColumn<SliceResult>("result");
        QTest::addColumn<QString>("message");

        const SliceResult good = resultOf({layerAt(0.1, rectangleEdges(0, 0, 5, 5))});
        // A copy that keeps its one layer, so the refusal can only come from the ok flag.
        SliceResult failed = good;
        failed.ok = false;
        const SliceResult empty = resultOf({});
        const int write = int(QIODevice::WriteOnly);
        addFormatRows("closed", [&](QTestData &row) {
            row << int(QIODevice::NotOpen) << good << QStringLiteral("file not writable");
        });
        addFormatRows("read-only", [&](QTestData &row) {
            row << int(QIODevice::ReadOnly) << good << QStringLiteral("file not writable");
        });
        // Two faults at once, a read-only device and a result without layers. Expecting the device
        // message fixes the order of the two checks.
        addFormatRows("device checked first", [&](QTestData &row) {
            row << int(QIODevice::ReadOnly) << empty << QStringLiteral("file not writable");
        });
        addFormatRows("failed slice",
                      [&](QTestData &row) { row << write << failed << QStringLiteral("no layers"); });
        addFormatRows("no layers",
                      [&](QTestData &row) { row << write << empty << QStringLiteral("no layers"); });
    }

    void nothingIsWrittenWhenAWriterMustNotStart()
    {
        QFETCH(int, format);
        QFETCH(int, openMode);
        QFETCH(SliceResult, result);
        QFETCH(QString, message);

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("out")));
        // Creates the file empty, so that the read-only rows have something to open and the size
        // can be read at the end even when the writer never had an open device.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (openMode != QIODevice::NotOpen)
            QVERIFY(file.open(QIODevice::OpenMode(openMode)));
        ProgressLog log;
        // Starting from a known text shows that the writer replaces the message rather than
        // leaving or extending it.
        QString error = QStringLiteral("untouched");
        QVERIFY(!writeAs(Format(format), &file, result, SliceExportJob(), log.callback(), &error));
        QCOMPARE(error, message);
        QVERIFY(log.calls.isEmpty());
        // The same refusal without a place for the message: the error pointer is optional.
        QVERIFY(!writeAs(Format(format), &file, result, SliceExportJob(), log.callback(), nullptr));
        // Closing flushes whatever a writer may have left in the buffer, so such bytes would show
        // in the size below.
        file.close();
        QCOMPARE(QFileInfo(file.fileName()).size(), qint64(0));
    }

    // Covers the null pointer, which must give the same message as a closed file. The result has a
    // layer, so the message cannot stem from the check for layers, and the progress callback is
    // empty.
    void missingDeviceIsNotWritable()
    {
        const SliceResult good = resultOf({layerAt(0.1)});
        for (Format format : {Format::Slc, Format::Clsp, Format::Gcode, Format::Clp}) {
            QString error;
            QVERIFY(!writeAs(format, nullptr, good, SliceExportJob(), {}, &error));
            QCOMPARE(error, QStringLiteral("file not writable"));
        }
    }

    // A full device accepts the bytes into the file's buffer and refuses them only when the
    // buffer is flushed; the writer must report that, with the system's reason.
    void fullDeviceFailsWithAReason_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("layers");
        // One layer is meant to stay in the buffers until the last flush, while 400 layers should
        // meet the refusal in the middle of writing.
        addFormatRows("small file", [](QTestData &row) { row << 1; });
        addFormatRows("larger than the buffers", [](QTestData &row) { row << 400; });
    }

    void fullDeviceFailsWithAReason()
    {
        QFETCH(int, format);
        QFETCH(int, layers);
        // This Linux device opens like an ordinary file and answers each write with ENOSPC.
        QFile full(QStringLiteral("/dev/full"));
        QVERIFY2(full.open(QIODevice::WriteOnly), qPrintable(full.errorString()));
        SliceResult result = manyLayers(layers);
        QString error;
        QVERIFY(!writeAs(Format(format), &full, result, toolpathJob(), {}, &error));
        // "Unknown error" is what QIODevice::errorString gives when no error text was set, so it
        // would mean the writer asked a device that had not recorded the failure.
        QVERIFY2(!error.isEmpty() && error != QLatin1String("Unknown error"), qPrintable(error));
        QVERIFY(!writeAs(Format(format), &full, result, toolpathJob(), {}, nullptr));
    }

    // A disk that fills up in the middle of a write takes part of it without a word; the writer
    // retries the rest and reports the system's refusal, with the file kept up to the limit.
    void shortWritesGiveTheSystemsReason_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("kernel");
        QTest::addColumn<bool>("early");
        // Within the file's own buffer, then within the writers' large blocks.
        addFormatRows("filling disk, early", [](QTestData &row) { row << false << true; });
        addFormatRows("filling disk, late", [](QTestData &row) { row << false << false; });
        addFormatRows("file size limit, early", [](QTestData &row) { row << true << true; });
        addFormatRows("file size limit, late", [](QTestData &row) { row << true << false; });
    }

    void shortWritesGiveTheSystemsReason()
    {
        QFETCH(int, format);
        QFETCH(bool, kernel);
        QFETCH(bool, early);
        // Raw contours keep the text writers cheap; the late rows need more than one large block.
        const SliceResult result = manyLayers(format == int(Format::Clsp) ? 1 : early ? 50 : 6000);
        SliceExportJob job = toolpathJob();
        job.useOriginalContours = true;
        bool ok = false;
        // A first, unhindered write measures the complete file, so the limit can be placed
        // relative to its real size for each format.
        const qint64 whole =
            writeToBytes(
                [&](QFileDevice *file) { return writeAs(Format(format), file, result, job, {}, nullptr); },
                &ok)
                .size();
        QVERIFY(ok);
        // Ensures that a late limit lies beyond the first 262144 bytes: 1000 bytes are taken off
        // the end below, and more than 1 << 18 must remain.
        QVERIFY(early || format == int(Format::Clsp) || whole > (1 << 18) + 1000);
        // A file of 300000 bytes gets room for 100 early and 299000 late. For a short file of 120
        // bytes the fractions take over, giving 60 and 90, so the limit always falls inside the
        // file.
        const qint64 room =
            early ? std::min<qint64>(100, whole / 2) : whole - std::min<qint64>(1000, whole / 4);
        QVERIFY(room > 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out"));
        QString error;
        bool written = true;
        QString reason;
        if (kernel) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Applies to the whole process, so it starts only after the measuring write and ends
            // with this block, before the results are checked.
            FileSizeLimit limit{rlim_t(room)};
            QVERIFY(limit.ok);
            written = writeAs(Format(format), &file, result, job, {}, &error);
            file.close(); // still under the limit, as a disk that stays full
            reason = QString::fromLocal8Bit(std::strerror(EFBIG));
        } else {
            FillingFile file(path, room);
            QVERIFY(file.open(QIODevice::WriteOnly));
            written = writeAs(Format(format), &file, result, job, {}, &error);
            file.close();
            reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
        }
        QVERIFY(!written);
        // Both texts come from strerror, so the comparison holds in any system language. It also
        // catches a writer that reports a general message of its own.
        QCOMPARE(error, reason);
        // Fewer bytes would mean that the part accepted before the refusal was lost or removed.
        QCOMPARE(QFileInfo(path).size(), room);
    }

    // Layers computed on the thread pool are written in order: the bytes do not depend on the
    // number of threads.
    void bytesDoNotDependOnThreadCount_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("raw");
        QTest::newRow("SLC") << int(Format::Slc) << false;
        QTest::newRow("G-code, recomputed") << int(Format::Gcode) << false;
        QTest::newRow("CLP, recomputed") << int(Format::Clp) << false;
        QTest::newRow("CLP, raw with fill ratio") << int(Format::Clp) << true;
    }

    void bytesDoNotDependOnThreadCount()
    {
        QFETCH(int, format);
        QFETCH(bool, raw);
        SliceExportJob job = toolpathJob();
        job.useOriginalContours = raw;
        const SliceResult result = manyLayers(300);
        // Shared by both runs, so they differ in nothing but the pool's thread count.
        const auto write = [&] {
            bool ok = false;
            const QByteArray bytes = writeToBytes(
                [&](QFileDevice *file) { return writeAs(Format(format), file, result, job, {}, nullptr); },
                &ok);
            // QVERIFY cannot be used here, because on failure it returns without a value and this
            // lambda returns the bytes.
            if (!ok)
                qFatal("writing failed");
            return bytes;
        };
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const QByteArray serial = write();
        // At least four threads even on a machine with fewer cores, so layers get a chance to
        // finish out of order.
        pool->setMaxThreadCount(std::max(threads, 4));
        const QByteArray parallel = write();
        // Restored before the checks, since a failing one would leave the changed count to the
        // tests that follow.
        pool->setMaxThreadCount(threads);
        // Guards against two equal but nearly empty outputs: 300 layers must give more than 6000
        // bytes.
        QVERIFY(serial.size() > 300 * 20);
        QCOMPARE(parallel, serial);
    }

    // The text writers format a block on the pool while the calling thread writes the last
    // one. With every pool thread taken (another user of the pool, or a write that itself runs
    // on the pool), the write must go on without a pool thread rather than wait for one.
    void textWritersDoNotWaitForATakenPool_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("G-code") << int(Format::Gcode);
        QTest::newRow("CLP") << int(Format::Clp);
    }

    void textWritersDoNotWaitForATakenPool()
    {
        QFETCH(int, format);
        const SliceExportJob job = toolpathJob();
        const SliceResult result = manyLayers(300);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // With a single thread, one blocking task is enough to occupy the whole pool.
        pool->setMaxThreadCount(1);
        // `started` tells that the blocker holds the thread; `release` lets it go once the write
        // is over.
        QSemaphore started, release;
        std::atomic<bool> gaveUp{false};
        QFuture<void> blocker = QtConcurrent::run([&] {
            started.release();
            // The time limit turns a deadlock into a failure. If the writer waits for the pool,
            // the blocker gives up after five seconds, the write can finish and gaveUp records it.
            // A write must therefore take less than five seconds to pass.
            gaveUp = !release.tryAcquire(1, 5000);
        });
        // Without this wait the write could begin while the pool thread is still free, and the
        // test would prove nothing.
        started.acquire();
        bool ok = false;
        const QByteArray bytes = writeToBytes(
            [&](QFileDevice *file) { return writeAs(Format(format), file, result, job, {}, nullptr); }, &ok);
        // Read before the release, while it still shows only what happened during the write.
        const bool waited = gaveUp.load();
        release.release();
        // The task uses local variables by reference, so it has to end before this function
        // returns.
        blocker.waitForFinished();
        pool->setMaxThreadCount(threads);
        QVERIFY(ok);
        QVERIFY(bytes.size() > 300 * 20);
        QVERIFY2(!waited, "the write waited for the pool thread");
    }

    // A writer reports a layer when the rounded percentage changes, and the first and last layer
    // in any case. The last two columns hold the layer number in the second and in the last but
    // one call; -1 marks them unused when there is only one call.
    void percentProgress_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("secondDone");
        QTest::addColumn<int>("lastButOneDone");
        for (int format : {int(Format::Gcode), int(Format::Clp)}) {
            const char *name = format == int(Format::Gcode) ? "G-code" : "CLP";
            QTest::addRow("%s, 1 layer", name) << format << 1 << 1 << -1 << -1;
            QTest::addRow("%s, 3 layers", name) << format << 3 << 3 << 2 << 2;
            // 0.5 % per layer: every second layer rounds to a new percentage; 199 layers
            // already round to 100 and the last layer is reported anyway.
            QTest::addRow("%s, 200 layers", name) << format << 200 << 101 << 3 << 199;
            // At 0.1 % per layer, layer 1 is reported while still at 0 %, then layers 5, 15 and so
            // on up to 995 each reach a new percentage. These 100 calls plus the first and the
            // last layer make 102.
            QTest::addRow("%s, 1000 layers", name) << format << 1000 << 102 << 5 << 995;
        }
    }

    void percentProgress()
    {
        QFETCH(int, format);
        QFETCH(int, layers);
        QFETCH(int, calls);
        QFETCH(int, secondDone);
        QFETCH(int, lastButOneDone);

        QVector<SliceLayer> list;
        for (int i = 0; i < layers; ++i)
            list.append(layerAt(0.1 * (i + 1)));
        SliceExportJob job;
        // Raw contours of layers without segments keep even 1000 layers cheap; only their number
        // matters here.
        job.useOriginalContours = true;
        ProgressLog log;
        bool ok = false;
        writeToBytes(
            [&](QFileDevice *file) {
                return writeAs(Format(format), file, resultOf(list), job, log.callback(), nullptr);
            },
            &ok);
        QVERIFY(ok);
        QCOMPARE(log.calls.size(), calls);
        QCOMPARE(log.calls.first(), qMakePair(1, layers));
        QCOMPARE(log.calls.last(), qMakePair(layers, layers));
        // With a single call, the first and last checks already cover it, and calls - 2 would be a
        // negative index.
        if (calls > 1) {
            QCOMPARE(log.calls[1].first, secondDone);
            QCOMPARE(log.calls[calls - 2].first, lastButOneDone);
        }
    }

    // Both functions round to two decimals and drop trailing zeros and an empty fraction.
    // formatPercent also clamps to 0 to 100 and turns a NaN into 0, so -2.5 gives "0" and 120
    // gives "100".
    void numberFormats_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<QString>("percent");

        QTest::newRow("integer") << 4000.0 << "4000"
                                 << "100";
        QTest::newRow("one decimal") << 12.5 << "12.5"
                                     << "12.5";
        QTest::newRow("two decimals") << 0.05 << "0.05"
                                      << "0.05";
        QTest::newRow("rounded to two decimals") << 99.996 << "100"
                                                 << "100";
        QTest::newRow("hundred") << 100.0 << "100"
                                 << "100";
        // Zeros before the decimal point must survive the trimming; cutting them would turn 10
        // into 1.
        QTest::newRow("ten") << 10.0 << "10"
                             << "10";
        QTest::newRow("zero") << 0.0 << "0"
                              << "0";
        // Compares equal to zero but carries a sign bit, which must not reach the text as "-0".
        QTest::newRow("negative zero") << -0.0 << "0"
                                       << "0";
        QTest::newRow("negative") << -2.5 << "-2.5"
                                  << "0";
        QTest::newRow("above a hundred") << 120.0 << "120"
                                         << "100";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "nan"
                                      << "0";
    }

    void numberFormats()
    {
        QFETCH(double, value);
        QFETCH(QString, trimmed);
        QFETCH(QString, percent);
        QCOMPARE(formatTrimmed(value), trimmed);
        QCOMPARE(formatPercent(value), percent);
    }

    // Coordinates are formatted without Qt's number conversion for speed; the text must be
    // exactly what QString::number gives, ties, signs and large values included.
    void fixedTwoDecimalsAsQtWritesThem_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");

        // 0.125 is exact in binary and therefore a true tie, unlike most decimal values that end
        // in 5.
        QTest::newRow("tie rounds away from zero") << 0.125 << "0.13";
        QTest::newRow("negative tie") << -0.125 << "-0.13";
        QTest::newRow("tie in a large value") << 123456789.125 << "123456789.13";
        // The nearest double to 2.675 is slightly smaller, so it rounds down although the decimal
        // notation looks like a tie.
        QTest::newRow("just below a tie") << 2.675 << "2.67";
        QTest::newRow("carry into the integer part") << 99.995 << "100.00";
        QTest::newRow("negative zero") << -0.0 << "0.00";
        // A value below zero keeps its minus sign even when its digits round to zero, whereas
        // negative zero in the row above loses it.
        QTest::newRow("negative, rounds to zero") << -0.001 << "-0.00";
        QTest::newRow("tiny negative") << -1e-300 << "-0.00";
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("integer") << 4000.0 << "4000.00";
        // Doubles of this size are 1/128 apart, so .875 is still exact and a tie. Its lower
        // neighbour in the next row ends in .8671875 and must give .87.
        QTest::newRow("tie near the end of the fast range") << 39999999999999.875 << "39999999999999.88";
        QTest::newRow("below a tie near the end of the fast range")
            << std::nextafter(39999999999999.875, 0.0) << "39999999999999.87";
        // The stored value ends in .0078125, the nearest multiple of 1/128 to .005, which rounds
        // to .01.
        QTest::newRow("above the fast range") << 40000000000000.005 << "40000000000000.01";
        QTest::newRow("beyond the fast range") << 1e16 + 2.0 << "10000000000000002.00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "nan";
    }

    void fixedTwoDecimalsAsQtWritesThem()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QByteArray bytes;
        sdexport::appendFixed2(bytes, value);
        QCOMPARE(QString::fromLatin1(bytes), text);
        // The literal fixes the expected text, and this second comparison shows that the Qt in use
        // agrees with it.
        QCOMPARE(QString::fromLatin1(bytes), QString::number(value, 'f', 2));
    }

    // The generator has a fixed seed, so every run tests the same values and a failure can be
    // repeated.
    void fixedTwoDecimalsOverManyValues()
    {
        // Random magnitudes over the range of machine coordinates and beyond, every exact
        // binary tie of the third decimal (multiples of 1/8), and values next to ties.
        QRandomGenerator random(20261221);
        QByteArray bytes;
        for (int i = 0; i < 300000; ++i) {
            double value = 0.0;
            switch (i % 4) {
            case 0:
                // The upper bound is exclusive: exponents run from -4 to 15, giving magnitudes up
                // to 5e14 with either sign.
                value = (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-4, 16));
                break;
            case 1:
                value = double(qint64(random.bounded(2000001)) - 1000000) / 8.0;
                break;
            case 2:
                // The next double upwards leaves the tie on either side of zero: from 0.125 it
                // must round to 0.13, from -0.125 to -0.12.
                value = std::nextafter(double(qint64(random.bounded(200001)) - 100000) / 8.0, 1e300);
                break;
            default:
                // Multiples of 0.005 look like ties in decimal, but most are not exact in binary;
                // moving one double down tests the values right beside them.
                value = std::nextafter(double(qint64(random.bounded(200001)) - 100000) / 200.0, -1e300);
                break;
            }
            // appendFixed2 adds to what is there, so the previous number has to go first.
            bytes.resize(0);
            sdexport::appendFixed2(bytes, value);
            // Seventeen significant digits in the message identify the failing double exactly.
            if (bytes != QString::number(value, 'f', 2).toLatin1())
                QFAIL(qPrintable(QStringLiteral("%1 written as %2")
                                     .arg(value, 0, 'g', 17)
                                     .arg(QString::fromLatin1(bytes))));
        }
    }

    void sameSliceParameters_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<double>("by");
        QTest::addColumn<bool>("same");

        // change: 0 none, 1 ring count, 2..7 the six lengths and angles, 8 raw job, 9 both raw
        QTest::newRow("identical") << 0 << 0.0 << true;
        QTest::newRow("ring count") << 1 << 1.0 << false;
        for (int field = 2; field <= 7; ++field) {
            // The steps lie on either side of the tolerance and not on it, because adding exactly
            // 1e-5 could land on either side through rounding.
            QTest::addRow("field %d within 1e-5", field) << field << 0.9e-5 << true;
            QTest::addRow("field %d beyond 1e-5", field) << field << 2e-5 << false;
        }
        QTest::newRow("raw job, toolpath slice") << 8 << 0.0 << false;
        QTest::newRow("both raw, other numbers") << 9 << 0.0 << true;
    }

    // `other` is the job about to be written and `settings` describes the finished slice. Only
    // `other` is changed, so each row tests one difference.
    void sameSliceParameters()
    {
        QFETCH(int, change);
        QFETCH(double, by);
        QFETCH(bool, same);

        const SliceExportJob job = toolpathJob();
        SliceExportJob other = job;
        switch (change) {
        case 1:
            other.contourLayers += 1;
            break;
        case 2:
            other.contourOffsetMm += by;
            break;
        case 3:
            other.spotCompensationMm += by;
            break;
        case 4:
            other.infillSpacingMm += by;
            break;
        case 5:
            other.infillAngleDeg += by;
            break;
        case 6:
            other.infillAlternateDeg += by;
            break;
        case 7:
            other.infillGapMm += by;
            break;
        case 8:
            other.useOriginalContours = true;
            break;
        case 9:
            // Once both sides use raw contours, the toolpath numbers play no part: 7 rings against
            // 2 and a compensation of 3 against 0.05 still count as the same.
            other.useOriginalContours = true;
            other.contourLayers = 7;
            other.spotCompensationMm = 3;
            break;
        default:
            break;
        }
        SliceSettings settings = settingsOf(job);
        // Raw only for change 9. In change 8 the job is raw and the slice is not, which must count
        // as different.
        settings.useOriginalContours = change == 9;
        // The leading colons are needed because this test method has the same name and hides the
        // free function inside the class.
        QCOMPARE(::sameSliceParameters(other, settings), same);
    }
};

SD_TEST_MAIN(TestWriterCommon)
#include "tst_writer_common.moc"
