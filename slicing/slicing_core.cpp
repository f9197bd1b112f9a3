#include "slicing/slicing_core.h"

#include "slicing/pool_loop.h"

#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "slicing/layer_toolpaths.h"
#include "slicing/slice_memory.h"
#include "slicing/slice_progress.h"
#include "slicing/travel_ordering.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QVector>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr double kOnPlaneTolerance = 1e-9;
constexpr double kDegToRad = 0.017453292519943295;
// No real job comes near a million layers (100 m at 0.1 mm); a stack that needs more is a model
// drawn in other units or a layer height typed into the wrong field, and slicing it would keep
// the window busy for minutes before running out of memory.
constexpr double kMaxLayerCount = 1000000.0;

struct PlacedTriangle
{
    double v[3][3]; // vertex 0, 1, 2; each x, y, z in the machine frame
};

// The double-precision placement of one slot, with the trigonometry of its angles done once.
class MachinePlacement
{
public:
    MachinePlacement(const ModelSlot &slot, double w, double d, double ox, double oy)
        : scale(double(slot.scale)), cx(std::cos(double(slot.rotX) * kDegToRad)),
          sx(std::sin(double(slot.rotX) * kDegToRad)), cy(std::cos(double(slot.rotY) * kDegToRad)),
          sy(std::sin(double(slot.rotY) * kDegToRad)), cz(std::cos(double(slot.rotZ) * kDegToRad)),
          sz(std::sin(double(slot.rotZ) * kDegToRad)), halfW(w / 2), halfD(d / 2), posX(double(slot.posX)),
          posY(double(slot.posY)), posZ(double(slot.posZ)), ox(ox), oy(oy)
    {
    }

    // toMachineFrame: the placement transform of the scene evaluated in double precision, then
    // shifted by the platform origin. The additions keep the order x4 + W/2 + posX - ox.
    void toMachineFrame(float x, float y, float z, double out[3]) const
    {
        const double x1 = (double(x) - 50.0) * scale;
        const double y1 = (double(y) - 50.0) * scale;
        const double z1 = double(z) * scale;
        const double y2 = y1 * cx - z1 * sx;
        const double z2 = y1 * sx + z1 * cx;
        const double x3 = x1 * cy + z2 * sy;
        const double z3 = z2 * cy - x1 * sy;
        const double x4 = x3 * cz - y2 * sz;
        const double y4 = x3 * sz + y2 * cz;
        out[0] = x4 + halfW + posX - ox;
        out[1] = y4 + halfD + posY - oy;
        out[2] = z3 + posZ;
    }

private:
    double scale, cx, sx, cy, sy, cz, sz;
    double halfW, halfD, posX, posY, posZ, ox, oy;
};

bool isModelOutsideVolume(const ModelSlot &slot, const MachinePlacement &place, double w, double d, double h,
                          double ox, double oy)
{
    double lo[3] = {1e300, 1e300, 1e300};
    double hi[3] = {-1e300, -1e300, -1e300};
    for (int corner = 0; corner < 8; ++corner) {
        double p[3];
        place.toMachineFrame(corner & 1 ? slot.localMaxX : slot.localMinX,
                             corner & 2 ? slot.localMaxY : slot.localMinY,
                             corner & 4 ? slot.localMaxZ : slot.localMinZ, p);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    return hi[0] < -ox - 0.01 || lo[0] > w - ox + 0.01 || hi[1] < -oy - 0.01 || lo[1] > d - oy + 0.01 ||
           hi[2] < -0.01 || lo[2] > h + 0.01;
}

bool standsOnPlate(double zMin, double h)
{
    return zMin <= std::max(0.02 * h, 0.05) + 1e-9;
}

// Which layers can cut a triangle: exactly the layers whose plane passes the z-range test of the
// plain loop (z - 1e-9 > tMax or tMin > z + 1e-9 skips it). Planes 1 .. n-1 lie at k * h and so
// rise with k, which makes the passing planes one run found by two binary searches; plane 0 can
// lie anywhere and is tested on its own.
struct LayerRange
{
    bool hitsFirst;
    int from; // first layer >= 1 in the run
    int to;   // one past the last
};

inline bool passesRangeTest(double z, double tMin, double tMax)
{
    return !(z - kOnPlaneTolerance > tMax) && !(tMin > z + kOnPlaneTolerance);
}

// Runs of consecutive triangles for the passes that are split over the thread pool; the
// results of the runs are put together in run order, so they equal one pass in triangle order.
std::vector<std::pair<size_t, size_t>> splitIntoRuns(size_t count, size_t minimumRun)
{
    const size_t threads = size_t(std::max(1, QThread::idealThreadCount()));
    const size_t runs = std::max<size_t>(1, std::min(threads * 4, count / std::max<size_t>(1, minimumRun)));
    std::vector<std::pair<size_t, size_t>> out;
    out.reserve(runs);
    for (size_t r = 0; r < runs; ++r)
        out.emplace_back(count * r / runs, count * (r + 1) / runs);
    return out;
}

template <typename Work> void forEachRun(const std::vector<std::pair<size_t, size_t>> &runs, Work work)
{
    if (runs.size() == 1) {
        work(0);
        return;
    }
    // Not a blocking map, whose wait cannot run its own queued work: a slice started on a pool
    // thread while every other one is taken would never end.
    poolLoop(runs.size(), [&work](size_t r) { work(int(r)); });
}

template <typename Item, typename Work> void forEachRunOf(std::vector<Item> &items, Work work)
{
    if (items.size() == 1) {
        work(items[0]);
        return;
    }
    poolLoop(items.size(), [&items, &work](size_t i) { work(items[i]); });
}

bool isFinite(const PlacedTriangle &p)
{
    bool finite = true;
    for (int v = 0; v < 3; ++v)
        for (int a = 0; a < 3; ++a)
            finite = finite && std::isfinite(p.v[v][a]);
    return finite;
}

class LayerIndex
{
public:
    // Triangle indices per layer, in placement order (model order, then triangle order), laid
    // out as one array with an offset per layer. The offsets come first, so that the size of
    // the array is known (and can be refused) before it is allocated.
    std::vector<std::int64_t> offsets;
    std::vector<std::uint32_t> entries;

    LayerIndex() = default;

    LayerIndex(const PlacedTriangle *tris, size_t count, const std::vector<double> &zs)
    {
        const int n = int(zs.size());
        // Each run counts its own triangles per layer; where run r starts writing in layer k is
        // then the layer's offset plus what runs 0 .. r-1 put there. The counts take one int
        // per layer and run, so runs are fewer when there are very many layers.
        const size_t perRunLayers = size_t(n) + 1;
        const size_t maxRunsByMemory = std::max<size_t>(1, (size_t(1) << 20) / perRunLayers);
        runs = splitIntoRuns(count, 8192);
        if (runs.size() > maxRunsByMemory)
            runs = splitIntoRuns(count, (count + maxRunsByMemory - 1) / maxRunsByMemory);
        starts.assign(runs.size() * perRunLayers, 0);
        forEachRun(runs, [&](int r) {
            // Counted as differences, one step per triangle, whatever the number of layers it spans.
            std::int64_t *steps = starts.data() + size_t(r) * perRunLayers;
            for (size_t i = runs[size_t(r)].first; i < runs[size_t(r)].second; ++i) {
                const LayerRange range = rangeOf(tris[i], zs);
                if (range.hitsFirst) {
                    ++steps[0];
                    --steps[1];
                }
                if (range.from < range.to) {
                    ++steps[size_t(range.from)];
                    --steps[size_t(range.to)];
                }
            }
            std::int64_t perLayer = 0;
            for (int k = 0; k < n; ++k) {
                perLayer += steps[size_t(k)];
                steps[size_t(k)] = perLayer;
            }
        });
        offsets.assign(size_t(n) + 1, 0);
        for (int k = 0; k < n; ++k) {
            std::int64_t at = offsets[size_t(k)];
            for (size_t r = 0; r < runs.size(); ++r) {
                std::int64_t &c = starts[r * perRunLayers + size_t(k)];
                const std::int64_t here = c;
                c = at;
                at += here;
            }
            offsets[size_t(k) + 1] = at;
        }
    }

    std::int64_t entryCount() const { return offsets.back(); }

    void fill(const PlacedTriangle *tris, const std::vector<double> &zs)
    {
        const int n = int(zs.size());
        const size_t perRunLayers = size_t(n) + 1;
        entries.resize(size_t(offsets[size_t(n)]));
        std::uint32_t *out = entries.data();
        forEachRun(runs, [&](int r) {
            std::int64_t *next = starts.data() + size_t(r) * perRunLayers;
            for (size_t i = runs[size_t(r)].first; i < runs[size_t(r)].second; ++i) {
                const LayerRange range = rangeOf(tris[i], zs);
                if (range.hitsFirst)
                    out[size_t(next[0]++)] = std::uint32_t(i);
                for (int k = range.from; k < range.to; ++k)
                    out[size_t(next[size_t(k)]++)] = std::uint32_t(i);
            }
        });
        starts.clear();
        starts.shrink_to_fit();
    }

private:
    static LayerRange rangeOf(const PlacedTriangle &t, const std::vector<double> &zs)
    {
        const double tMin = std::min(std::min(t.v[0][2], t.v[1][2]), t.v[2][2]);
        const double tMax = std::max(std::max(t.v[0][2], t.v[1][2]), t.v[2][2]);
        LayerRange r;
        r.hitsFirst = passesRangeTest(zs[0], tMin, tMax);
        const auto begin = zs.begin() + 1;
        const auto from =
            std::partition_point(begin, zs.end(), [tMin](double z) { return tMin > z + kOnPlaneTolerance; });
        const auto to = std::partition_point(from, zs.end(),
                                             [tMax](double z) { return !(z - kOnPlaneTolerance > tMax); });
        r.from = int(from - zs.begin());
        r.to = int(to - zs.begin());
        return r;
    }

    std::vector<std::pair<size_t, size_t>> runs;
    // Per run and layer: first the count, then where the run writes next.
    std::vector<std::int64_t> starts;
};

SliceResult failed(double layerHeightMm, const char *text)
{
    SliceResult r;
    r.ok = false;
    r.layerHeightMm = layerHeightMm;
    r.error = QString::fromLatin1(text);
    return r;
}

// Walks the travel cursor through layers 0, 1, ... while the calling thread releases them as
// their toolpaths come into place. Two threads follow each other through the layers: the first
// gives each layer the room of its ordered lists (taking fresh memory costs the system's page
// faults, about as much as the ordering itself), the second orders the lists into that room.
// They write only the ordered lists of released layers and read only their toolpath lists; the
// toolpath work writes only layers not released yet. Destroying it unfinished abandons the walk.
class OrderingThread
{
public:
    explicit OrderingThread(SliceLayer *layers) : layers(layers)
    {
        try {
            preparer = std::thread([this] { run(0); });
            walker = std::thread([this] { run(1); });
        } catch (...) {
            // No thread to be had (the system refused one, or its start-up state could not be
            // allocated): finish() does what is left on the calling thread. Catching every
            // failure here also keeps a started preparer from being destroyed joinable when the
            // walker cannot start, which would end the process.
        }
    }

    ~OrderingThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            abandoned = true;
        }
        wake.notify_all();
        join();
    }

    // How many of its threads run: none when the system gave it none, and finish() walks alone.
    int threadCount() const { return int(preparer.joinable()) + int(walker.joinable()); }

    // Layers below count have their toolpaths in place.
    void release(int count)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = count;
        }
        wake.notify_all();
    }

    // Waits for the walk through every released layer; false when it ran out of memory. The walk
    // trails the toolpaths and may take seconds after them on a large job, while the calling
    // thread (the window's) would give no sign of life: it calls whileWaiting after every layer
    // walked and at least every waitingCallMs meanwhile.
    bool finish(const std::function<void()> &whileWaiting)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            finishing = true;
            wake.notify_all();
            const bool preparing = preparer.joinable();
            const bool walking = walker.joinable();
            const auto over = [&] {
                return outOfMemory || ((!preparing || stageEnded[0]) && (!walking || stageEnded[1]));
            };
            while (whileWaiting && !over()) {
                const int walked = done[1];
                wake.wait_for(lock, std::chrono::milliseconds(waitingCallMs),
                              [&] { return done[1] != walked || over(); });
                lock.unlock();
                whileWaiting();
                lock.lock();
            }
        }
        join();
        if (!outOfMemory && done[0] < released)
            run(0, whileWaiting);
        if (!outOfMemory && done[1] < released)
            run(1, whileWaiting);
        return !outOfMemory;
    }

private:
    void join()
    {
        if (preparer.joinable())
            preparer.join();
        if (walker.joinable())
            walker.join();
    }

    static constexpr int waitingCallMs = 40;

    // Stage 0 prepares the layers released so far, stage 1 walks the layers stage 0 prepared.
    // afterLayer: called after each layer when the calling thread runs the stage itself.
    void run(int stage, const std::function<void()> &afterLayer = {})
    {
        try {
            for (;;) {
                int k;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    const auto ready = [&] { return stage == 0 ? released : done[0]; };
                    wake.wait(lock, [&] {
                        return abandoned || outOfMemory || done[stage] < ready() ||
                               (finishing && (stage == 0 || done[0] == released || stageEnded[0]));
                    });
                    if (abandoned || outOfMemory || done[stage] >= ready())
                        break;
                    k = done[stage];
                }
                if (stage == 0)
                    TravelWalk::prepareLayer(layers[k]);
                else
                    walk.orderLayer(layers[k]);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    done[stage] = k + 1;
                }
                wake.notify_all();
                if (afterLayer)
                    afterLayer();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            outOfMemory = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            stageEnded[stage] = true;
        }
        wake.notify_all();
    }

    SliceLayer *layers;
    TravelWalk walk;
    std::mutex mutex;
    std::condition_variable wake;
    int released = 0;
    int done[2] = {0, 0};
    bool stageEnded[2] = {false, false};
    bool finishing = false;
    bool abandoned = false;
    bool outOfMemory = false;
    std::thread preparer;
    std::thread walker;
};

// Builds layers 0 .. n-1 on the calling thread and on helpers from the global pool, each
// thread taking the lowest layer not taken yet, with no barrier between blocks of layers: a
// long layer holds up only its own thread, and the layers finish in about ascending order.
// Whenever the run of finished layers from layer 0 grows, onPrefix gets its new length (on
// the thread that finished the layer). The calling thread reports progress per block of layers
// as each block completes; blocks exist only so that progress can be shown: at least 12, two
// per ideal thread when that is more, never more than there are layers. Layer work that cannot
// get its memory must not throw through the thread pool (which would end the process): a layer
// whose work throws stops the run: no thread takes another layer, run() answers false, and
// the destructor waits for the layers still being built. Our code and the polygon adapter throw nothing but
// allocation failures, also when a nested job hands one back wrapped by Qt.
class LayerScheduler
{
public:
    // besideThreads: threads of other work that run along with the layers and want a core each.
    LayerScheduler(int n, std::function<void(int)> work, std::function<void(int)> onPrefix,
                   int besideThreads = 0)
        : n(n), besideThreads(besideThreads), work(std::move(work)), onPrefix(std::move(onPrefix)),
          finished(size_t(n), 0)
    {
    }

    ~LayerScheduler()
    {
        failed.store(true);
        QThreadPool *pool = QThreadPool::globalInstance();
        std::unique_lock<std::mutex> lock(mutex);
        for (const std::unique_ptr<Helper> &helper : helpers) {
            lock.unlock();
            const bool neverRan = pool->tryTake(helper.get());
            lock.lock();
            if (neverRan)
                --runningHelpers;
        }
        changed.wait(lock, [&] { return runningHelpers == 0; });
    }

    template <typename Report> bool run(Report report)
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        // Threads beside the layers that have to wait for a core fall behind and finish after
        // them, so the helpers leave them theirs. With the calling thread, which builds layers
        // too, that is one thread more than the pool holds; the ordering's preparer spends most
        // of its time in page faults, and leaving it a core as well measured slower.
        const int helperCount = std::min(n - 1, std::max(0, pool->maxThreadCount() - besideThreads));
        for (int i = 0; i < helperCount; ++i) {
            helpers.push_back(std::make_unique<Helper>(this));
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++runningHelpers;
            }
            pool->start(helpers.back().get());
        }
        const int chunks = std::min(n, std::max(12, 2 * std::max(1, QThread::idealThreadCount())));
        const int perChunk = (chunks + n - 1) / chunks;
        int reported = 0;
        for (;;) {
            int reached;
            {
                std::lock_guard<std::mutex> lock(mutex);
                reached = prefix;
            }
            while (reported < reached && std::min(n, reported + perChunk) <= reached) {
                const int end = std::min(n, reported + perChunk);
                report(reported, end);
                reported = end;
            }
            if (reported == n)
                return true;
            if (failed.load())
                return false;
            if (!takeOne()) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return prefix != reached || failed.load(); });
            }
        }
    }

private:
    class Helper : public QRunnable
    {
    public:
        explicit Helper(LayerScheduler *owner) : owner(owner) { setAutoDelete(false); }
        void run() override
        {
            while (owner->takeOne()) {
            }
            std::lock_guard<std::mutex> lock(owner->mutex);
            --owner->runningHelpers;
            owner->changed.notify_all();
        }

    private:
        LayerScheduler *owner;
    };

    // Builds the next layer not taken yet; false when none is left or the run has failed.
    bool takeOne()
    {
        if (failed.load())
            return false;
        const int k = next.fetch_add(1);
        if (k >= n)
            return false;
        try {
            work(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            failed.store(true);
            changed.notify_all();
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished[size_t(k)] = 1;
        const int before = prefix;
        while (prefix < n && finished[size_t(prefix)])
            ++prefix;
        if (prefix != before) {
            onPrefix(prefix);
            changed.notify_all();
        }
        return true;
    }

    const int n;
    const int besideThreads;
    const std::function<void(int)> work;
    const std::function<void(int)> onPrefix;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> finished;
    int prefix = 0;
    int runningHelpers = 0;
    std::vector<std::unique_ptr<Helper>> helpers;
};

constexpr const char *kOutOfMemory = "out of memory";
constexpr const char *kTooLarge = "slice does not fit in memory";

SliceResult sliceModelsUnguarded(double layerHeightMm, const SliceSettings *settings,
                                 const ProgressCallback &progress);

} // namespace

double sliceLayerCount(double zMin, double zMax, double h)
{
    if (standsOnPlate(zMin, h))
        return std::max(1.0, std::round((zMax - zMin) / h));
    return std::max(1.0, std::ceil(zMax / h - 1e-12));
}

double sliceLayerHeight(int k, double zMin, double zMax, double h)
{
    if (k >= 1)
        return double(k) * h;
    const double f = zMin + h / 2;
    if (f > zMax + 1e-12)
        return (zMin + zMax) / 2;
    // Half a layer above the lowest point, but never above the second plane at h: with thin
    // layers and a model resting up to 0.05 mm above the plate, zMin + h/2 would otherwise lie
    // over plane 1 and the stack would cut the same band again.
    if (standsOnPlate(zMin, h))
        return f > 1e-12 ? std::min(f, h) : 0.0;
    return std::min(f, h);
}

// The cut of one triangle with plane z, edge by edge (v0-v1, v1-v2, v2-v0):
//
//       A above        A on plane          both on plane      A, B same side
//      A                 A-----B             A=====B            A   B
//   ---*-----  z    -----A---------   ------------------   -----------------
//       \               (point A)         (no point: the
//        B                                 neighbour edges     (no point)
//   (crossing point)                       give the ends)
//
// A vertex on the plane is taken as the point itself rather than as two crossings of its
// edges, and points closer than 1e-7 to an earlier one are dropped, so a triangle touching the
// plane at one vertex gives one point and no segment, while a vertex on the plane with the other
// two on opposite sides gives the vertex and the crossing of the opposite edge.
bool cutTriangle(const double a[3], const double b[3], const double c[3], double z, QLineF *segment,
                 qint8 *side)
{
    if (std::fabs(a[2] - z) < kOnPlaneTolerance && std::fabs(b[2] - z) < kOnPlaneTolerance &&
        std::fabs(c[2] - z) < kOnPlaneTolerance)
        return false; // lying in the plane: its neighbours' edges outline it
    const double *edges[3][2] = {{a, b}, {b, c}, {c, a}};
    double px[3], py[3];
    int count = 0;
    int vertexPoints = 0; // points that are vertices on the plane
    for (const auto &edge : edges) {
        const double *p = edge[0];
        const double *q = edge[1];
        const double da = p[2] - z;
        const double db = q[2] - z;
        const bool pOn = std::fabs(da) < kOnPlaneTolerance;
        const bool qOn = std::fabs(db) < kOnPlaneTolerance;
        double x, y;
        if (pOn && qOn)
            continue;
        if (pOn) {
            x = p[0];
            y = p[1];
        } else if (qOn) {
            x = q[0];
            y = q[1];
        } else {
            if (da * db > 0)
                continue;
            const double t = da / (da - db);
            x = p[0] + (q[0] - p[0]) * t;
            y = p[1] + (q[1] - p[1]) * t;
        }
        bool duplicate = false;
        for (int i = 0; i < count && !duplicate; ++i) {
            const double ex = px[i] - x;
            const double ey = py[i] - y;
            duplicate = std::sqrt(ex * ex + ey * ey) < 1e-7;
        }
        if (duplicate)
            continue;
        px[count] = x;
        py[count] = y;
        ++count;
        if (pOn || qOn)
            ++vertexPoints;
        if (count == 2)
            break; // a third point would be ignored anyway
    }
    if (count < 2)
        return false;
    *segment = QLineF(px[0], py[0], px[1], py[1]);
    if (side) {
        // The facet's outward normal, from the vertex order (counter-clockwise seen from outside);
        // its outward side lies on the right of a segment that runs along z x n. An edge lying in
        // the plane is the border of a face in the plane or of a wall through it, and the
        // triangles on either side of it may face any way there: it casts no vote.
        *side = 0;
        if (vertexPoints < 2) {
            const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
            const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
            const double nx = uy * vz - uz * vy;
            const double ny = uz * vx - ux * vz;
            const double along = (px[1] - px[0]) * -ny + (py[1] - py[0]) * nx;
            *side = along > 0.0 ? 1 : along < 0.0 ? -1 : 0;
        }
    }
    return true;
}

SliceResult sliceModels(double layerHeightMm, const SliceSettings *settings, const ProgressCallback &progress)
{
    try {
        return sliceModelsUnguarded(layerHeightMm, settings, progress);
    } catch (...) {
        // What the slice held has been released on the way out.
        return failed(layerHeightMm, kOutOfMemory);
    }
}

namespace {

SliceResult sliceModelsUnguarded(double layerHeightMm, const SliceSettings *settings,
                                 const ProgressCallback &progress)
{
    const double h = layerHeightMm;
    // An infinite height would give one layer and write "inf" into every file format.
    if (!(h > 1e-9) || !std::isfinite(h))
        return failed(h, "bad layer height");

    const int count = std::clamp(modelCount, 0, maxModelCount);
    bool anyMesh = false;
    for (int i = 0; i < count; ++i)
        anyMesh = anyMesh || (models[i].triangles && models[i].triangleCount > 0);
    if (!anyMesh)
        return failed(h, "no mesh");

    double w = 0, d = 0, hv = 0;
    activeFormingSize(&w, &d, &hv);
    double ox = 0, oy = 0;
    switch (activePlatformOrigin()) {
    case PlatformOriginTopLeft:
        oy = d;
        break;
    case PlatformOriginBottomRight:
        ox = w;
        break;
    case PlatformOriginTopRight:
        ox = w;
        oy = d;
        break;
    case PlatformOriginCenter:
        ox = w / 2;
        oy = d / 2;
        break;
    default:
        break;
    }

    bool skipped[maxModelCount] = {};
    bool anyKept = false;
    std::int64_t triangleSum = 0;
    std::int64_t placedEstimate = 0;
    for (int i = 0; i < count; ++i) {
        const ModelSlot &slot = models[i];
        if (!slot.triangles || slot.triangleCount < 1) {
            skipped[i] = true;
            continue;
        }
        skipped[i] = isModelOutsideVolume(slot, MachinePlacement(slot, w, d, ox, oy), w, d, hv, ox, oy);
        if (!skipped[i]) {
            anyKept = true;
            triangleSum += slot.triangleCount;
            placedEstimate += slot.triangleCount;
        }
    }
    if (!anyKept)
        return failed(h, "no in-bounds mesh");

    // Every triangle is placed once per slice. A triangle with a vertex that is not a finite
    // number (a broken mesh or an absurd transform) cannot be cut meaningfully and would carry
    // NaN into the contour code, so it is left out, also from the height of the stack. Runs of
    // triangles are placed in parallel, each where it would have been without the left-out ones;
    // only when some were left out are the rest moved up, in order.
    struct PlaceRun
    {
        int slot;
        int begin, end;
        size_t out;
        size_t kept;
        double zMin, zMax;
    };
    std::vector<PlaceRun> placeRuns;
    {
        size_t at = 0;
        for (int i = 0; i < count; ++i) {
            if (skipped[i])
                continue;
            for (const auto &run : splitIntoRuns(size_t(models[i].triangleCount), 16384)) {
                placeRuns.push_back({i, int(run.first), int(run.second), at + run.first, 0, 1e300, -1e300});
            }
            at += size_t(models[i].triangleCount);
        }
    }
    std::unique_ptr<PlacedTriangle[]> placed(new PlacedTriangle[size_t(placedEstimate)]);
    forEachRunOf(placeRuns, [&](PlaceRun &run) {
        const ModelSlot &slot = models[run.slot];
        const MachinePlacement place(slot, w, d, ox, oy);
        PlacedTriangle *out = placed.get() + run.out;
        for (int t = run.begin; t < run.end; ++t) {
            const Triangle &src = slot.triangles[t];
            PlacedTriangle &p = *out;
            place.toMachineFrame(src.vertex0[0], src.vertex0[1], src.vertex0[2], p.v[0]);
            place.toMachineFrame(src.vertex1[0], src.vertex1[1], src.vertex1[2], p.v[1]);
            place.toMachineFrame(src.vertex2[0], src.vertex2[1], src.vertex2[2], p.v[2]);
            if (!isFinite(p))
                continue;
            for (int v = 0; v < 3; ++v) {
                run.zMin = std::min(run.zMin, p.v[v][2]);
                run.zMax = std::max(run.zMax, p.v[v][2]);
            }
            ++out;
        }
        run.kept = size_t(out - (placed.get() + run.out));
    });
    double zMin = 1e300;
    double zMax = -1e300;
    size_t placedCount = 0;
    for (const PlaceRun &run : placeRuns) {
        zMin = std::min(zMin, run.zMin);
        zMax = std::max(zMax, run.zMax);
        if (placedCount != run.out)
            std::copy(placed.get() + run.out, placed.get() + run.out + run.kept, placed.get() + placedCount);
        placedCount += run.kept;
    }
    if (!(zMax > zMin) || zMax + 1e-7 < 0)
        return failed(h, "empty bounds");
    const double layerCount = sliceLayerCount(zMin, zMax, h);
    if (!(layerCount <= kMaxLayerCount) || placedCount > size_t(UINT32_MAX))
        return failed(h, "too many layers");
    const int n = int(layerCount);

    std::vector<double> zs(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        zs[size_t(k)] = sliceLayerHeight(k, zMin, zMax, h);
    LayerIndex index(placed.get(), placedCount, zs);
    // The index and the cut segments (at most one per indexed triangle) must fit before
    // anything is cut.
    const double cutBytes =
        double(index.entryCount()) * double(sizeof(std::uint32_t) + sizeof(QLineF) + sizeof(qint8)) +
        double(n) * double(sizeof(SliceLayer));
    const double budget = double(sliceMemoryBudgetBytes());
    if (double(residentMemoryBytes()) + cutBytes > budget)
        return failed(h, kTooLarge);
    index.fill(placed.get(), zs);

    const std::int64_t tris = std::max<std::int64_t>(1, triangleSum);
    const bool toolpaths = settings && !settings->useOriginalContours && !settings->slcOutput;
    const std::int64_t total = std::max<std::int64_t>(1, n * tris + (toolpaths ? n : 0));
    std::int64_t done = 0;
    SliceProgress reporter(progress, total);

    SliceResult result;
    result.layerHeightMm = h;
    result.layers.resize(n);

    // What each layer's toolpaths will take, found while the layer is cut: its segments are at
    // hand then, and the sum decides whether the toolpath phase can run at all.
    std::vector<LayerToolpathMemory> toolpathMemory(toolpaths ? size_t(n) : 0);
    const SliceSettings shape = settings ? *settings : SliceSettings();
    const double hatchInset =
        std::max(0.0, shape.spotCompensationMm) +
        double(std::max(0, shape.contourLayers)) * std::max(0.0, shape.contourOffsetMm) +
        std::max(0.0, shape.infillGapMm);
    auto layerMemory = [&](int k, const QVector<QLineF> &segments, const LayerContourCount &contours) {
        const double angle = shape.infillAngleDeg + ((k & 1) ? shape.infillAlternateDeg : 0.0);
        return layerToolpathMemory(segments, std::max(0, shape.contourLayers), shape.contourOffsetMm,
                                   hatchInset, shape.infillSpacingMm, angle, contours);
    };
    {
        SliceLayer *layers = result.layers.data();
        auto intersectLayer = [&](int k) {
            const std::int64_t begin = index.offsets[size_t(k)];
            const std::int64_t end = index.offsets[size_t(k) + 1];
            const double z = zs[size_t(k)];
            QVector<QLineF> segments;
            SegmentSides sides;
            segments.reserve(int(end - begin));
            sides.reserve(int(end - begin));
            QLineF s;
            qint8 side = 0;
            for (std::int64_t e = begin; e < end; ++e) {
                const PlacedTriangle &t = placed[index.entries[size_t(e)]];
                if (cutTriangle(t.v[0], t.v[1], t.v[2], z, &s, &side)) {
                    segments.append(s);
                    sides.append(side);
                }
            }
            if (segments.capacity() - segments.size() > segments.size() / 4) {
                segments.squeeze();
                sides.squeeze();
            }
            if (toolpaths)
                toolpathMemory[size_t(k)] = layerMemory(k, segments, LayerContourCount());
            layers[k].zMm = z;
            layers[k].segments = std::move(segments);
            layers[k].segmentSides = std::move(sides);
        };
        reporter.report(0);
        LayerScheduler schedule(n, intersectLayer, [](int) {});
        const bool cut = schedule.run([&](int start, int end) {
            done += std::int64_t(end - start) * tris;
            reporter.report(done);
        });
        if (!cut)
            return failed(h, kOutOfMemory);
    }
    placed.reset();
    index = LayerIndex();
    if (settings)
        result.settings = *settings;

    if (toolpaths) {
        // Every pool thread may build a layer or one of a large layer's rings, and the calling
        // thread builds layers too.
        const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount()) + 1;
        bool fits = double(residentMemoryBytes()) + toolpathPhaseBytes(toolpathMemory, threads) <= budget;
        // Counting every raw segment as a contour edge and every three as a hole costs nothing
        // but may count several times too many; a job that does not fit so counted has its
        // contours counted.
        if (!fits) {
            const SliceLayer *cutLayers = result.layers.constData();
            LayerScheduler count(
                n,
                [&](int k) {
                    const QVector<QLineF> &segments = cutLayers[k].segments;
                    toolpathMemory[size_t(k)] = layerMemory(k, segments, layerContourCount(segments));
                },
                [](int) {});
            if (!count.run([](int, int) {}))
                return failed(h, kOutOfMemory);
            fits = double(residentMemoryBytes()) + toolpathPhaseBytes(toolpathMemory, threads) <= budget;
        }
        if (!fits)
            return failed(h, kTooLarge);

        const SliceSettings s = *settings;
        const int cl = std::max(0, s.contourLayers);
        SliceLayer *layers = result.layers.data();
        auto toolpathsForLayer = [&](int k) {
            const double angle = s.infillAngleDeg + ((k & 1) ? s.infillAlternateDeg : 0.0);
            LayerToolpaths t =
                buildLayerToolpaths(layers[k].segments, cl, s.contourOffsetMm, s.spotCompensationMm,
                                    s.infillSpacingMm, angle, s.infillGapMm, layers[k].segmentSides);
            // The lists grow by appending; the result keeps them for the life of the job, so
            // their spare room would be a lasting share of its memory.
            t.contourSegments.squeeze();
            t.offsetSegments.squeeze();
            t.hatchSegments.squeeze();
            t.infillBoundarySegments.squeeze();
            SliceLayer &layer = layers[k];
            layer.contourSegments = std::move(t.contourSegments);
            layer.offsetSegments = std::move(t.offsetSegments);
            layer.hatchSegments = std::move(t.hatchSegments);
            layer.infillBoundarySegments = std::move(t.infillBoundarySegments);
            layer.netAreaMm2 = t.netAreaMm2;
            layer.hasNetArea = true;
        };
        // The travel walk runs through the layers in order with one cursor, so it cannot be
        // split; it runs beside the toolpath work instead, one layer as soon as the layers up to
        // it have their lists.
        OrderingThread ordering(layers);
        LayerScheduler schedule(
            n, toolpathsForLayer, [&](int prefix) { ordering.release(prefix); }, ordering.threadCount());
        // Progress still moves in the blocks of the cut, reported once every layer of a block
        // is done.
        const bool builtAll = schedule.run([&](int start, int end) {
            done += end - start;
            reporter.report(done);
        });
        if (!builtAll)
            return failed(h, kOutOfMemory);
        // The walk is part of the slice's work: progress keeps being reported until it is done.
        if (!ordering.finish([&] { reporter.report(done); }))
            return failed(h, kOutOfMemory);
        result.hasToolpaths = true;
        result.hasOrderedToolpaths = true;
    }

    reporter.reportAlways(total);
    result.ok = true;
    return result;
}

} // namespace
