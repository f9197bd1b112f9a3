#include "test_support.h"

#include "slicing/layer_toolpaths.h"
#include "slicing/pool_loop.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace {

// A closed star of `points` corners alternating between radius r and r - 0.3 around (cx, cy),
// as the edges a cut would give (its corners survive simplification).
QVector<QLineF> star(double cx, double cy, double r, int points)
{
    QVector<QPointF> corners;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * M_PI * i / points;
        const double ri = (i & 1) ? r - 0.3 : r;
        corners.append(QPointF(cx + ri * std::cos(a), cy + ri * std::sin(a)));
    }
    QVector<QLineF> edges;
    for (int i = 0; i < points; ++i)
        edges.append(QLineF(corners[i], corners[(i + 1) % points]));
    return edges;
}

// A layer of 100 separate stars: enough contours for the compensation, and enough points for
// the nesting, to share their work with other threads.
QVector<QLineF> manyPartsLayer()
{
    QVector<QLineF> segments;
    for (int i = 0; i < 100; ++i)
        segments += star(5 + 6 * (i % 10), 5 + 6 * (i / 10), 2.5, 50);
    return segments;
}

// Shrinks the global pool for a test and gives it back its size afterwards.
struct SmallPool
{
    explicit SmallPool(int threads) : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~SmallPool() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }
    int saved;
};

// Waits for a future; a hung pool ends the test program at once instead of at ctest's timeout.
void finishOrAbort(QFuture<void> &future, const char *what)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished()) {
        if (timer.elapsed() > 60000)
            qFatal("%s: the thread pool hangs", what);
        QThread::msleep(5);
    }
}

} // namespace

class TestPoolLoop : public QObject
{
    Q_OBJECT
private slots:
    void everyIndexOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("many") << 10000;
    }
    void everyIndexOnce()
    {
        QFETCH(int, count);
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        poolLoop(static_cast<size_t>(count), [&](size_t i) { ++seen[i]; });
        for (const std::atomic<int> &s : seen)
            QCOMPARE(s.load(), 1);
    }

    // Layers run on the pool, and a large layer shares its own work out again. When every pool
    // thread is in such a layer at once, the work must still get done.
    void layersOnEveryPoolThreadAtOnce()
    {
        const QVector<QLineF> layer = manyPartsLayer();
        const LayerToolpaths alone = buildLayerToolpaths(layer, 1, 0.1, 0.05, 0.3, 45, 0.1);
        QVERIFY(!alone.contourSegments.isEmpty());
        SmallPool pool(2);
        QVector<LayerToolpaths> built(16);
        QFuture<void> all = QtConcurrent::map(
            built, [&](LayerToolpaths &t) { t = buildLayerToolpaths(layer, 1, 0.1, 0.05, 0.3, 45, 0.1); });
        finishOrAbort(all, "layers on every pool thread");
        for (const LayerToolpaths &t : built) {
            QCOMPARE(t.contourSegments, alone.contourSegments);
            QCOMPARE(t.hatchSegments, alone.hatchSegments);
        }
    }

    // A failure on any thread reaches the caller, after the other threads have stopped.
    void failurePassedOn()
    {
        std::atomic<int> after{0};
        bool threw = false;
        try {
            poolLoop(1000, [&](size_t i) {
                if (i == 10)
                    throw std::runtime_error("no");
                ++after;
            });
        } catch (...) {
            threw = true;
        }
        QVERIFY(threw);
        const int settled = after.load();
        QThread::msleep(20);
        QCOMPARE(after.load(), settled);
    }
};

SD_TEST_MAIN(TestPoolLoop)
#include "tst_pool_loop.moc"
