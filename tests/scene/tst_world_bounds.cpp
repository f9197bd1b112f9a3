#include "controller_fixtures.h"
#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "scene/world_bounds.h"

#include "test_support.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using Change = std::function<void()>;
Q_DECLARE_METATYPE(Change)

namespace {

// Every vertex placed one by one, as the box is defined.
WorldBox bruteForce(int index, float halfW, float halfD)
{
    const ModelSlot &m = models[index];
    WorldBox b{1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (int t = 0; t < m.triangleCount; ++t) {
        for (const float *v : {m.triangles[t].vertex0, m.triangles[t].vertex1, m.triangles[t].vertex2}) {
            float x, y, z;
            m.transformPoint(v[0], v[1], v[2], halfW, halfD, &x, &y, &z);
            b.minX = std::min(b.minX, x);
            b.minY = std::min(b.minY, y);
            b.minZ = std::min(b.minZ, z);
            b.maxX = std::max(b.maxX, x);
            b.maxY = std::max(b.maxY, y);
            b.maxZ = std::max(b.maxZ, z);
        }
    }
    return b;
}

// Bit for bit, so that a zero of the other sign counts as a difference.
bool sameBits(const WorldBox &a, const WorldBox &b)
{
    const float x[6] = {a.minX, a.minY, a.minZ, a.maxX, a.maxY, a.maxZ};
    const float y[6] = {b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ};
    return std::memcmp(x, y, sizeof x) == 0;
}

// The floor lift as defined: the lowest placed z of every vertex, from 1e30.
float bruteForceLiftedZ(int index)
{
    const ModelSlot &m = models[index];
    float lowest = 1e30f;
    for (int t = 0; t < m.triangleCount; ++t) {
        for (const float *v : {m.triangles[t].vertex0, m.triangles[t].vertex1, m.triangles[t].vertex2}) {
            float x, y, z;
            m.transformPoint(v[0], v[1], v[2], 0.0f, 0.0f, &x, &y, &z);
            if (z < lowest)
                lowest = z;
        }
    }
    return lowest < 0.0001f ? m.posZ + (0.0001f - lowest) : m.posZ;
}

bool sameBox(const WorldBox &a, const WorldBox &b)
{
    return a.minX == b.minX && a.minY == b.minY && a.minZ == b.minZ && a.maxX == b.maxX && a.maxY == b.maxY &&
           a.maxZ == b.maxZ;
}

} // namespace

// The remembered boxes must never outlive what they were computed from.
class TestWorldBounds : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        scenefix::resetScene();
        clearWorldBoundsCache();
        ctlfix::setActiveDevice(200, 150, 100);
    }
    void cleanup() { scenefix::resetScene(); }

    void followsEveryInput_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("nothing") << Change([] {});
        QTest::newRow("move") << Change([] { models[1].posX += 0.25f; });
        QTest::newRow("lift") << Change([] { models[1].posZ += 1e-4f; });
        QTest::newRow("turn") << Change([] { models[1].rotZ = 33.0f; });
        QTest::newRow("tilt") << Change([] { models[1].rotX = -12.0f; });
        QTest::newRow("scale") << Change([] { models[1].scale = 1.5f; });
        QTest::newRow("plate size") << Change([] { ctlfix::setActiveDevice(300, 80, 100); });
        QTest::newRow("slot below removed") << Change([] { removeModelAt(0); });
        QTest::newRow("mesh replaced, same count") << Change([] {
            std::free(models[1].triangles);
            models[1].triangles = scenefix::makeBoxTriangles(0, 0, 0, 3, 40, 7);
            normalizeModelMesh(&models[1]);
        });
        QTest::newRow("slot inserted below") << Change([] {
            scenefix::appendBox(9, 9, 9);
            std::swap(models[0], models[modelCount - 1]);
        });
    }

    void followsEveryInput()
    {
        QFETCH(Change, change);
        scenefix::appendBox(10, 20, 30);
        scenefix::appendBox(40, 5, 8).rotY = 20.0f;
        scenefix::appendBox(6, 6, 6);
        WorldBox warm;
        for (int i = 0; i < modelCount; ++i)
            QVERIFY(modelWorldBounds(i, &warm));
        change();
        double w = 0, d = 0;
        activeFormingSize(&w, &d, nullptr);
        for (int i = 0; i < modelCount; ++i) {
            WorldBox cached;
            QVERIFY(modelWorldBounds(i, &cached));
            QVERIFY2(sameBox(cached, bruteForce(i, float(w) * 0.5f, float(d) * 0.5f)),
                     qPrintable(QString::number(i)));
        }
    }

    // Bit for bit the box of every placed vertex, for placements of every kind (far positions
    // included, where the rounding of the final shift decides).
    void randomPlacementsMatchEveryVertex()
    {
        std::mt19937 random(20261221);
        std::uniform_real_distribution<float> coordinate(-30.0f, 80.0f);
        auto *tris = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * 300));
        for (int t = 0; t < 300; ++t) {
            float *f = tris[t].normal;
            for (int k = 0; k < 12; ++k)
                f[k] = coordinate(random);
        }
        ModelSlot &m = models[0];
        m = ModelSlot();
        m.triangles = tris;
        m.triangleCount = 300;
        m.scale = 1.0f;
        normalizeModelMesh(&m);
        modelCount = 1;
        std::uniform_real_distribution<float> angle(-400.0f, 400.0f), scale(0.001f, 50.0f),
            pos(-3000.0f, 3000.0f);
        for (int round = 0; round < 500; ++round) {
            m.rotX = angle(random);
            m.rotY = angle(random);
            m.rotZ = angle(random);
            m.scale = scale(random);
            m.posX = pos(random) / float(1 + round % 7);
            m.posY = pos(random);
            m.posZ = pos(random) * 0.01f;
            const float halfW = 0.5f * float(1 + round % 13) * 37.3f, halfD = 61.7f;
            WorldBox cached;
            QVERIFY(modelWorldBounds(0, halfW, halfD, &cached));
            QVERIFY2(sameBox(cached, bruteForce(0, halfW, halfD)), qPrintable(QString::number(round)));
        }
    }

    // A mesh large enough to be split over threads and lanes, a count that is no multiple of
    // four, vertices on the pivot (whose turned coordinates are zeros of either sign) and a few
    // that are not numbers: box and floor lift stay bit for bit those of one pass over every
    // vertex, also after moves that reuse the remembered extremes.
    void largeMeshMatchesEveryVertexBitForBit()
    {
        std::mt19937 random(7);
        const int count = 70001;
        std::uniform_real_distribution<float> coordinate(50.0f, 90.0f);
        std::uniform_int_distribution<int> roll(0, 999);
        auto *tris = static_cast<Triangle *>(std::malloc(sizeof(Triangle) * count));
        for (int t = 0; t < count; ++t) {
            float *f = tris[t].normal;
            for (int k = 0; k < 12; ++k)
                f[k] = coordinate(random) - (k % 3 == 2 ? 50.0f : 0.0f);
            const int r = roll(random);
            if (r < 20) {
                tris[t].vertex1[0] = tris[t].vertex1[1] = 50.0f; // on the pivot
                tris[t].vertex1[2] = 0.0f;
            } else if (r < 22) {
                tris[t].vertex2[r & 1] = std::numeric_limits<float>::quiet_NaN();
            }
        }
        ModelSlot &m = models[0];
        m = ModelSlot();
        m.triangles = tris;
        m.triangleCount = count;
        m.scale = 1.0f;
        m.localMinX = m.localMinY = 50.0f;
        m.localMinZ = 0.0f;
        m.localMaxX = m.localMaxY = 90.0f;
        m.localMaxZ = 40.0f;
        modelCount = 1;
        const float angles[] = {0.0f, 90.0f, 180.0f, -90.0f, 45.0f, 137.0f};
        std::uniform_int_distribution<int> pick(0, 5);
        std::uniform_real_distribution<float> pos(-300.0f, 300.0f);
        for (int round = 0; round < 24; ++round) {
            m.rotX = angles[pick(random)];
            m.rotY = angles[pick(random)];
            m.rotZ = angles[pick(random)];
            m.scale = round % 3 == 0 ? 1.0f : 0.5f + float(round) / 8;
            for (int move = 0; move < 3; ++move) {
                m.posX = move == 0 ? -0.0f : pos(random);
                m.posY = pos(random);
                m.posZ = move == 0 ? -0.0f : pos(random) * 0.01f;
                const float halfW = move == 0 ? 0.0f : 100.0f, halfD = 75.0f;
                WorldBox cached;
                QVERIFY(modelWorldBounds(0, halfW, halfD, &cached));
                QVERIFY2(sameBits(cached, bruteForce(0, halfW, halfD)),
                         qPrintable(QStringLiteral("round %1 move %2").arg(round).arg(move)));
                const float lifted = bruteForceLiftedZ(0);
                liftModelAboveFloor(0);
                QVERIFY2(std::memcmp(&lifted, &m.posZ, sizeof lifted) == 0,
                         qPrintable(QStringLiteral("lift, round %1 move %2").arg(round).arg(move)));
            }
        }

        // A mesh flat at the pivot's x, turned half round about Y: the vertices at z = 0 give
        // the largest x, +0 or -0 by the sign of their y, and the first of them in mesh order
        // decides the sign that a zero plate centre and position let through.
        std::uniform_real_distribution<float> side(40.0f, 60.0f), height(1.0f, 40.0f);
        for (int t = 0; t < count; ++t) {
            for (float *v : {tris[t].vertex0, tris[t].vertex1, tris[t].vertex2}) {
                v[0] = 50.0f;
                v[1] = side(random);
                v[2] = roll(random) < 500 ? 0.0f : height(random);
            }
        }
        m.localMinY = 40.0f;
        m.localMaxX = 50.0f;
        m.rotX = m.rotZ = 0.0f;
        m.rotY = 180.0f;
        m.scale = 1.0f;
        m.posX = -0.0f;
        for (int first = 0; first < 8; ++first) {
            // The first zero-height vertex moves through the lanes, with either sign.
            tris[first].vertex0[2] = 0.0f;
            tris[first].vertex0[1] = first % 2 ? 45.0f : 55.0f;
            for (int t = 0; t < first; ++t) {
                for (float *v : {tris[t].vertex0, tris[t].vertex1, tris[t].vertex2})
                    v[2] = height(random);
            }
            m.localMinZ = float(first); // a new key for every round
            WorldBox cached;
            QVERIFY(modelWorldBounds(0, -0.0f, 75.0f, &cached));
            QVERIFY2(sameBits(cached, bruteForce(0, -0.0f, 75.0f)), qPrintable(QString::number(first)));
        }
    }

    // The pass over a large mesh is shared out over the pool; while another user holds every
    // pool thread, it goes on without one instead of waiting for one.
    void largeMeshDoesNotWaitForATakenPool()
    {
        const int count = 70001;
        auto *tris = static_cast<Triangle *>(std::calloc(count, sizeof(Triangle)));
        for (int t = 0; t < count; ++t)
            tris[t].vertex1[0] = float(t % 97);
        ModelSlot &m = models[0];
        m = ModelSlot();
        m.triangles = tris;
        m.triangleCount = count;
        m.scale = 1.0f;
        m.localMaxX = 96.0f;
        modelCount = 1;
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore started, release;
        std::atomic<bool> gaveUp{false};
        QFuture<void> blocker = QtConcurrent::run([&] {
            started.release();
            gaveUp = !release.tryAcquire(1, 5000);
        });
        started.acquire();
        WorldBox box;
        const bool found = modelWorldBounds(0, 100.0f, 100.0f, &box);
        const bool waited = gaveUp.load();
        release.release();
        blocker.waitForFinished();
        pool->setMaxThreadCount(threads);
        QVERIFY(found);
        QCOMPARE(box.maxX, (96.0f - 50.0f) + 100.0f);
        QVERIFY2(!waited, "the pass waited for the pool thread");
    }

    void selectionBoxIsTheUnionOfSelectedModels()
    {
        scenefix::appendBox(10, 10, 10).posX = -50.0f;
        scenefix::appendBox(10, 10, 10).posX = 0.0f;
        scenefix::appendBox(10, 10, 10).posY = 40.0f;
        WorldBox box;
        QVERIFY(!selectionWorldBounds(&box));
        selectionMask = 0x5;
        primaryIndex = 2;
        QVERIFY(selectionWorldBounds(&box));
        const WorldBox a = bruteForce(0, 100, 75), c = bruteForce(2, 100, 75);
        QCOMPARE(box.minX, a.minX);
        QCOMPARE(box.maxX, c.maxX);
        QCOMPARE(box.minY, a.minY);
        QCOMPARE(box.maxY, c.maxY);
        // A selected model without triangles adds nothing, and alone gives no box.
        selectionMask = 0x2;
        models[1].triangleCount = 0;
        QVERIFY(!selectionWorldBounds(&box));
        QVERIFY(!modelWorldBounds(1, &box));
        QVERIFY(!modelWorldBounds(-1, &box));
        QVERIFY(!modelWorldBounds(3, &box));
        models[1].triangleCount = 12;
    }
};

SD_TEST_MAIN(TestWorldBounds)
#include "tst_world_bounds.moc"
