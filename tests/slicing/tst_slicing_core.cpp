#include "test_support.h"

#include "scene/device_settings.h"
#include "scene/model_table.h"
#include "slicing/contour_nesting.h"
#include "slicing/slice_progress.h"
#include "slicing/slicing_core.h"
#include "tests/scene/scene_fixtures.h"

#include <QFile>
#include <QSettings>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Segments = QVector<QLineF>;
using Calls = QVector<QPair<int, int>>;

// Three vertices of x, y and z in mesh coordinates, in the facet's winding order.
struct Tri
{
    float v[3][3];
};

// Appends a model with the given facets (mesh coordinates) and placement; its local box is
// computed from the finite vertices.
ModelSlot &addMesh(const std::vector<Tri> &tris, float posX = 0, float posY = 0, float posZ = 0,
                   float rotX = 0, float rotY = 0, float rotZ = 0, float scale = 1)
{
    // Fills the next free slot of the global table, which must still have room. The returned
    // reference points into that table, so it is good only until the scene is reset.
    ModelSlot &slot = models[modelCount];
    slot = ModelSlot();
    // At least one element is allocated, so a mesh without facets still has an array and is told
    // apart by its count of 0 alone.
    slot.triangles =
        static_cast<Triangle *>(std::malloc(sizeof(Triangle) * std::max<size_t>(1, tris.size())));
    slot.triangleCount = int(tris.size());
    // The limits start inside out so that the first finite value replaces both. An axis without a
    // finite value, as in an empty mesh, keeps its low limit above its high one.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (size_t i = 0; i < tris.size(); ++i) {
        Triangle &t = slot.triangles[i];
        // Any member of Triangle besides the three vertices is left at zero.
        std::memset(&t, 0, sizeof t);
        std::memcpy(t.vertex0, tris[i].v[0], sizeof t.vertex0);
        std::memcpy(t.vertex1, tris[i].v[1], sizeof t.vertex1);
        std::memcpy(t.vertex2, tris[i].v[2], sizeof t.vertex2);
        for (const auto &p : tris[i].v)
            for (int a = 0; a < 3; ++a)
                if (std::isfinite(p[a])) {
                    // A coordinate that is not finite is skipped on its own axis only; the other
                    // coordinates of the same vertex still widen the box.
                    lo[a] = std::min(lo[a], p[a]);
                    hi[a] = std::max(hi[a], p[a]);
                }
    }
    slot.localMinX = lo[0], slot.localMinY = lo[1], slot.localMinZ = lo[2];
    slot.localMaxX = hi[0], slot.localMaxY = hi[1], slot.localMaxZ = hi[2];
    slot.posX = posX, slot.posY = posY, slot.posZ = posZ;
    slot.rotX = rotX, slot.rotY = rotY, slot.rotZ = rotZ;
    slot.scale = scale;
    slot.name = QStringLiteral("mesh");
    // The slot counts as part of the scene only from here on, after it has been filled.
    ++modelCount;
    return slot;
}

std::vector<Tri> boxTris(float x0, float y0, float z0, float x1, float y1, float z1)
{
    // The fixture hands over a malloc'ed array of 12 facets, which is copied into the vector and
    // freed here, so callers have nothing to release.
    Triangle *t = scenefix::makeBoxTriangles(x0, y0, z0, x1, y1, z1);
    std::vector<Tri> out(12);
    for (int i = 0; i < 12; ++i) {
        std::memcpy(out[size_t(i)].v[0], t[i].vertex0, sizeof(float) * 3);
        std::memcpy(out[size_t(i)].v[1], t[i].vertex1, sizeof(float) * 3);
        std::memcpy(out[size_t(i)].v[2], t[i].vertex2, sizeof(float) * 3);
    }
    std::free(t);
    return out;
}

// Peak resident size of this process in KiB (VmHWM), or -1.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   1234 kB" loses its six-character label and the padding, and the
    // first word left is the number, 1234.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// A box given in machine coordinates of the default device (200 x 200 x 200 mm, origin at the
// plate centre), where a mesh point (x, y, z) of an unturned model lands at (x - 50, y - 50, z).
ModelSlot &addMachineBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    // The default device is 200 mm wide with its origin in the centre, so machine x = -5 becomes
    // mesh 45, and placing it gives 45 - 50 + 100 - 100 = -5 again.
    return addMesh(boxTris(x0 + 50, y0 + 50, z0, x1 + 50, y1 + 50, z1));
}

// Makes a test device the active one by writing its settings. sliceModels takes no device
// argument, so this has to run before the slice. The origin codes are those listed in
// origins_data, and init() clears the settings again before the next test.
void setDevice(double w, double d, double h, int origin)
{
    QSettings s;
    const QString id = QStringLiteral("dev-test");
    s.setValue(QStringLiteral("devices/active_instance_id"), id);
    s.setValue(instanceKeyFormingSizeX(id), w);
    s.setValue(instanceKeyFormingSizeY(id), d);
    s.setValue(instanceKeyFormingSizeZ(id), h);
    s.setValue(instanceKeyPlatformOrigin(id), origin);
    s.setValue(instanceKeyOutputFormat(id), QStringLiteral("SLC"));
}

// Stricter than ==: 0.0 and -0.0 count as different. It is also more useful for a value that is
// not a number, since two NaNs with the same bits count as equal.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Order counts, both of the segments in the list and of the two ends of each segment.
bool sameSegments(const Segments &a, const Segments &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!sameBits(a[i].x1(), b[i].x1()) || !sameBits(a[i].y1(), b[i].y1()) ||
            !sameBits(a[i].x2(), b[i].x2()) || !sameBits(a[i].y2(), b[i].y2()))
            return false;
    return true;
}

bool sameLayers(const SliceResult &a, const SliceResult &b, QString *why)
{
    if (a.layers.size() != b.layers.size()) {
        *why = QStringLiteral("layer count %1 vs %2").arg(a.layers.size()).arg(b.layers.size());
        return false;
    }
    for (int k = 0; k < a.layers.size(); ++k) {
        const SliceLayer &x = a.layers[k];
        const SliceLayer &y = b.layers[k];
        if (!sameBits(x.zMm, y.zMm) || !sameSegments(x.segments, y.segments) ||
            x.segmentSides != y.segmentSides || !sameSegments(x.contourSegments, y.contourSegments) ||
            !sameSegments(x.offsetSegments, y.offsetSegments) ||
            !sameSegments(x.hatchSegments, y.hatchSegments) ||
            !sameSegments(x.infillBoundarySegments, y.infillBoundarySegments) ||
            !sameSegments(x.orderedHatchSegments, y.orderedHatchSegments) ||
            !sameSegments(x.orderedOffsetSegments, y.orderedOffsetSegments) ||
            !sameSegments(x.orderedContourSegments, y.orderedContourSegments)) {
            *why = QStringLiteral("layer %1 differs").arg(k);
            return false;
        }
    }
    return true;
}

// The cutting phase written the plain way: every layer visits every placed triangle.
struct ReferenceSlice
{
    // An error comes with empty lists. Otherwise z and segments run in parallel, one entry per
    // layer.
    QString error;
    QVector<double> z;
    QVector<Segments> segments;
};

// Places every facet of the models that touch the build volume, takes the height range from the
// placed facets, then tests all of them against each plane. The planes and cuts come from
// sliceLayerCount, sliceLayerHeight and cutTriangle, so a comparison with this checks placement,
// the choice of facets and their order, while cutCases and layerHeights check the heights and cuts
// themselves.
ReferenceSlice referenceSlice(double h)
{
    ReferenceSlice out;
    double w, d, hv;
    activeFormingSize(&w, &d, &hv);
    const int origin = activePlatformOrigin();
    // Distance from the plate's low corner to the machine origin. On a 120 x 80 plate, code 3
    // gives 120 and 80, code 4 gives 60 and 40, and a code outside 1 to 4 gives 0 and 0.
    const double ox = (origin == 2 || origin == 3) ? w : origin == 4 ? w / 2 : 0;
    const double oy = (origin == 1 || origin == 3) ? d : origin == 4 ? d / 2 : 0;
    // The steps are: centre the mesh on 50, scale, turn about x, then y, then z, and move onto the
    // plate. Turns do not commute, and even regrouping a sum can change the last bit, which the
    // bitwise comparison would report.
    auto place = [&](const ModelSlot &s, float x, float y, float z, double *p) {
        const double k = 0.017453292519943295;
        const double rx = double(s.rotX) * k, ry = double(s.rotY) * k, rz = double(s.rotZ) * k;
        const double x1 = (double(x) - 50) * double(s.scale), y1 = (double(y) - 50) * double(s.scale),
                     z1 = double(z) * double(s.scale);
        const double y2 = y1 * std::cos(rx) - z1 * std::sin(rx), z2 = y1 * std::sin(rx) + z1 * std::cos(rx);
        const double x3 = x1 * std::cos(ry) + z2 * std::sin(ry), z3 = z2 * std::cos(ry) - x1 * std::sin(ry);
        const double x4 = x3 * std::cos(rz) - y2 * std::sin(rz), y4 = x3 * std::sin(rz) + y2 * std::cos(rz);
        p[0] = x4 + w / 2 + double(s.posX) - ox;
        p[1] = y4 + d / 2 + double(s.posY) - oy;
        p[2] = z3 + double(s.posZ);
    };
    std::vector<std::array<double, 9>> placed;
    // The range starts inside out, so it stays that way when no facet is placed.
    double zMin = 1e300, zMax = -1e300;
    for (int i = 0; i < modelCount; ++i) {
        const ModelSlot &s = models[i];
        if (!s.triangles || s.triangleCount < 1)
            continue;
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        // The three low bits of c choose the low or high side on x, y and z, which visits all
        // eight corners. Once turned, any of them may be the outermost.
        for (int c = 0; c < 8; ++c) {
            double p[3];
            place(s, c & 1 ? s.localMaxX : s.localMinX, c & 2 ? s.localMaxY : s.localMinY,
                  c & 4 ? s.localMaxZ : s.localMinZ, p);
            for (int a = 0; a < 3; ++a)
                lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        }
        // A model is dropped only when its box lies wholly outside the volume by more than 0.01
        // mm. With the 200 mm plate centred on the origin, a box starting at x = 100.005 is kept
        // and one starting at 100.02 is not.
        if (hi[0] < -ox - 0.01 || lo[0] > w - ox + 0.01 || hi[1] < -oy - 0.01 || lo[1] > d - oy + 0.01 ||
            hi[2] < -0.01 || lo[2] > hv + 0.01)
            continue;
        // A kept model contributes all its facets, including those outside the volume.
        for (int t = 0; t < s.triangleCount; ++t) {
            std::array<double, 9> p;
            place(s, s.triangles[t].vertex0[0], s.triangles[t].vertex0[1], s.triangles[t].vertex0[2], &p[0]);
            place(s, s.triangles[t].vertex1[0], s.triangles[t].vertex1[1], s.triangles[t].vertex1[2], &p[3]);
            place(s, s.triangles[t].vertex2[0], s.triangles[t].vertex2[1], s.triangles[t].vertex2[2], &p[6]);
            // The facet is skipped before it can touch the height range, so its finite vertices do
            // not add layers either.
            if (!std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); }))
                continue;
            for (int v = 0; v < 3; ++v)
                zMin = std::min(zMin, p[size_t(v) * 3 + 2]), zMax = std::max(zMax, p[size_t(v) * 3 + 2]);
            placed.push_back(p);
        }
    }
    // Written as a negation so that it covers both a scene where nothing was placed and one where
    // all facets lie at a single height.
    if (!(zMax > zMin)) {
        out.error = QStringLiteral("empty bounds");
        return out;
    }
    const int n = int(sliceLayerCount(zMin, zMax, h));
    for (int k = 0; k < n; ++k) {
        const double z = sliceLayerHeight(k, zMin, zMax, h);
        Segments segs;
        for (const auto &p : placed) {
            // The margin of 1e-9 is the one within which a vertex counts as on the plane. A facet
            // whose top ends 4e-10 below the plane must still reach cutTriangle, as it may have an
            // edge there.
            const double tMin = std::min({p[2], p[5], p[8]}), tMax = std::max({p[2], p[5], p[8]});
            if (z - 1e-9 > tMax || tMin > z + 1e-9)
                continue;
            QLineF s;
            if (cutTriangle(&p[0], &p[3], &p[6], z, &s))
                segs.append(s);
        }
        // A layer without any cut is kept as well, so that the index stays the layer number.
        out.z.append(z);
        out.segments.append(segs);
    }
    return out;
}

// Random meshes: vertex heights on a grid of 1/16 mm so that many vertices, edges and whole
// facets lie exactly in cutting planes, slivers and degenerate facets, and a few facets with a
// vertex that is not a number.
std::vector<Tri> randomMesh(std::mt19937 &rng, int count)
{
    // x and y stay within 10 mm of the mesh centre at 50. Heights run from 0 to 96 / 16 = 6 mm,
    // and sixteenths are exact in binary, so grid heights carry no rounding error.
    std::uniform_real_distribution<float> xy(40.0f, 60.0f);
    std::uniform_int_distribution<int> zGrid(0, 96);
    std::uniform_int_distribution<int> pct(0, 99);
    std::vector<Tri> tris;
    for (int i = 0; i < count; ++i) {
        Tri t;
        for (auto &v : t.v) {
            v[0] = xy(rng);
            v[1] = xy(rng);
            v[2] = float(zGrid(rng)) / 16.0f;
        }
        // Out of 100 rolls, 10 level one edge, 4 level the facet, 2 collapse two vertices into one
        // and 1 plants a NaN; the other 83 leave the facet as drawn.
        const int roll = pct(rng);
        if (roll < 10)
            t.v[1][2] = t.v[0][2]; // an edge level with a vertex height
        else if (roll < 14)
            t.v[1][2] = t.v[2][2] = t.v[0][2]; // a level facet
        else if (roll < 16)
            std::memcpy(t.v[1], t.v[0], sizeof t.v[0]); // degenerate
        else if (roll < 17)
            t.v[2][0] = std::numeric_limits<float>::quiet_NaN();
        tris.push_back(t);
    }
    return tris;
}

void randomScene(std::mt19937 &rng)
{
    // This local name hides the global model table inside the function; addMesh still writes to
    // the global one.
    std::uniform_int_distribution<int> models(1, 4);
    std::uniform_int_distribution<int> pct(0, 99);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    std::uniform_real_distribution<float> pos(-60.0f, 60.0f);
    const int m = models(rng);
    for (int i = 0; i < m; ++i) {
        // Each mesh gets between 50 and 50 + 99 * 4 = 446 facets.
        const std::vector<Tri> tris = randomMesh(rng, 50 + pct(rng) * 4);
        const bool exact = pct(rng) < 50; // unturned, so grid heights stay exactly on planes
        // Whole millimetres keep grid heights on the planes; offsets below 1e-9 put them inside
        // the on-plane tolerance, and 1.5e-9 just outside it.
        const float lifts[] = {0.0f, 1.0f, 3.0f, 4e-10f, -4e-10f, 1.5e-9f, -1.5e-9f};
        // Placement adds this in double, so 4e-10 on top of a height of 3 survives; a sum in float
        // would drop it.
        const float posZ = lifts[pct(rng) % 7];
        // The compiler may evaluate the arguments in any order, and the distributions differ
        // between standard libraries, so a seed does not fix the scene across builds. Tests must
        // compare against the reference, not against recorded numbers.
        if (exact)
            addMesh(tris, pos(rng), pos(rng), posZ);
        else
            addMesh(tris, pos(rng), pos(rng), posZ, angle(rng), angle(rng), angle(rng),
                    0.5f + float(pct(rng)) / 50);
    }
}

// The offsets are small against the boxes of 10 mm and more that the toolpath tests use, which
// leaves room for infill. contourLayers is 1 rather than the default 0, so a test can see whether
// the settings reached the result.
SliceSettings toolpathSettings()
{
    SliceSettings s;
    s.contourLayers = 1;
    s.contourOffsetMm = 0.1;
    s.spotCompensationMm = 0.2;
    s.infillSpacingMm = 0.3;
    s.infillAngleDeg = 0;
    s.infillAlternateDeg = 90;
    s.infillGapMm = 0.2;
    return s;
}

} // namespace

class TestSlicingCore : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row, so no model or device
    // setting carries over from one row to the next.
    void init()
    {
        sdtest::clearSettings();
        scenefix::resetScene();
    }
    // Runs after a failed check too, so the meshes of a test that returned early are still
    // released.
    void cleanup() { scenefix::resetScene(); }

    void cutCases_data()
    {
        QTest::addColumn<QVector<double>>("tri"); // nine coordinates, plane at z = 5
        QTest::addColumn<bool>("hasSegment");
        QTest::addColumn<QLineF>("expected");
        QTest::addColumn<int>("side"); // of the facet, seen along the segment as cut

        // The facet's outward normal (from its vertex order) points to -x, -y and up: its outward
        // side lies left of the segment as cut.
        QTest::newRow("crossing") << QVector<double>{0, 0, 0, 10, 0, 10, 0, 10, 10} << true
                                  << QLineF(5, 0, 0, 5) << -1;
        QTest::newRow("crossing, facet turned the other way")
            << QVector<double>{0, 0, 0, 0, 10, 10, 10, 0, 10} << true << QLineF(0, 5, 5, 0) << -1;
        QTest::newRow("vertex on plane, others opposite")
            << QVector<double>{0, 0, 5, 10, 0, 0, 0, 10, 10} << true << QLineF(0, 0, 5, 5) << 1;
        QTest::newRow("vertex within 1e-9 counts as on plane")
            << QVector<double>{0, 0, 5 + 4e-10, 10, 0, 0, 0, 10, 10} << true << QLineF(0, 0, 5, 5) << 1;
        QTest::newRow("touching at a vertex")
            << QVector<double>{0, 0, 5, 10, 0, 8, 0, 10, 9} << false << QLineF() << 0;
        QTest::newRow("touching at a vertex from below")
            << QVector<double>{0, 0, 1, 10, 0, 5, 0, 10, 2} << false << QLineF() << 0;
        // Both facets sharing an edge in the plane give that edge.
        // An edge in the plane casts no vote: it may border a face in the plane.
        QTest::newRow("edge in plane, facet below")
            << QVector<double>{0, 0, 5, 10, 0, 5, 0, 10, 0} << true << QLineF(10, 0, 0, 0) << 0;
        QTest::newRow("edge in plane, facet above")
            << QVector<double>{0, 0, 5, 10, 0, 5, 0, -10, 9} << true << QLineF(10, 0, 0, 0) << 0;
        QTest::newRow("facet in plane")
            << QVector<double>{0, 0, 5, 10, 0, 5, 0, 10, 5} << false << QLineF() << 0;
        QTest::newRow("crossing within 1e-7 of the vertex on the plane")
            << QVector<double>{0, 0, 5, 5e-8, 0, 0, 5e-8, 1e-8, 10} << false << QLineF() << 0;
        QTest::newRow("wholly above") << QVector<double>{0, 0, 6, 1, 0, 7, 0, 1, 8} << false << QLineF() << 0;
    }

    void cutCases()
    {
        QFETCH(QVector<double>, tri);
        QFETCH(bool, hasSegment);
        QFETCH(QLineF, expected);
        QFETCH(int, side);
        QLineF s(-1, -1, -1, -1);
        QCOMPARE(cutTriangle(&tri[0], &tri[3], &tri[6], 5.0, &s), hasSegment);
        qint8 cutSide = 9;
        QLineF again;
        QCOMPARE(cutTriangle(&tri[0], &tri[3], &tri[6], 5.0, &again, &cutSide), hasSegment);
        if (hasSegment) {
            QCOMPARE(again, s);
            QCOMPARE(int(cutSide), side);
        }
        if (hasSegment) {
            QVERIFY2(std::abs(s.x1() - expected.x1()) < 1e-12 && std::abs(s.y1() - expected.y1()) < 1e-12 &&
                         std::abs(s.x2() - expected.x2()) < 1e-12 && std::abs(s.y2() - expected.y2()) < 1e-12,
                     qPrintable(
                         QStringLiteral("(%1,%2)-(%3,%4)").arg(s.x1()).arg(s.y1()).arg(s.x2()).arg(s.y2())));
        }
    }

    void layerHeights_data()
    {
        QTest::addColumn<float>("zLow");
        QTest::addColumn<float>("zHigh");
        QTest::addColumn<double>("h");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("z0");
        QTest::addColumn<double>("z1");
        QTest::addColumn<double>("zLast");

        // A resting model is first cut half a layer above its lowest point, 0.0001 + 0.05 =
        // 0.0501, and after that layer k is cut at k * h, so layer 99 lies at 9.9.
        QTest::newRow("10 mm on the plate") << 0.0001f << 10.0001f << 0.1 << 100 << 0.0501 << 0.1 << 9.9;
        // Layers are counted from the plate, 10 / 0.1 = 100, so those below z = 5 exist but are
        // empty. The first cut is held at h, which puts layers 0 and 1 at the same height.
        QTest::newRow("floating from 5 to 10") << 5.0f << 10.0f << 0.1 << 100 << 0.1 << 0.1 << 9.9;
        // With less than half a layer of height, the first cut goes through the middle: (0.0001 +
        // 0.0301) / 2 = 0.0151.
        QTest::newRow("0.03 mm on the plate") << 0.0001f << 0.0301f << 0.1 << 1 << 0.0151 << 0.0151 << 0.0151;
        // Resting 0.04 mm up still counts as on the plate; with 0.02 mm layers half a layer above
        // the lowest point would lie over the second plane, so the first cut is held at h.
        QTest::newRow("thin layers, model resting just above the plate")
            << 0.04f << 1.04f << 0.02 << 50 << 0.02 << 0.02 << 0.98;
        // The count is 5.03 / 0.1 rounded up, 51. Layer 0 is cut at the model's middle, 5.015,
        // above all the later ones; without that only layer 50, at the bottom face, would meet the
        // model.
        QTest::newRow("floating, thinner than half a layer")
            << 5.0f << 5.03f << 0.1 << 51 << 5.015 << 0.1 << 5.0;
    }

    void layerHeights()
    {
        QFETCH(float, zLow);
        QFETCH(float, zHigh);
        QFETCH(double, h);
        QFETCH(int, count);
        QFETCH(double, z0);
        QFETCH(double, z1);
        QFETCH(double, zLast);
        addMachineBox(-5, -5, zLow, 5, 5, zHigh);
        const SliceResult r = sliceModels(h, nullptr, ProgressCallback());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.layers.size(), count);
        // Mesh coordinates are floats, whose neighbours near 10 lie about 1e-6 apart, so the
        // heights cannot be compared more finely than this.
        QVERIFY2(std::abs(r.layers.first().zMm - z0) < 1e-6,
                 qPrintable(QString::number(r.layers.first().zMm, 'g', 17)));
        if (count > 1)
            QVERIFY(std::abs(r.layers[1].zMm - z1) < 1e-6);
        QVERIFY(std::abs(r.layers.last().zMm - zLast) < 1e-6);
        for (const SliceLayer &l : r.layers) {
            // In the row from 5 to 5.03, layer 0 at 5.015 is inside and has 8 segments, layer 50
            // at 5.0 is on the bottom face and has 4, and the rest have none.
            const bool inside = l.zMm > double(zLow) + 1e-6 && l.zMm < double(zHigh) - 1e-6;
            const bool onFace =
                std::abs(l.zMm - double(zLow)) <= 1e-6 || std::abs(l.zMm - double(zHigh)) <= 1e-6;
            // Each side of the box is two facets, each crossing every plane inside it once; a
            // plane through the bottom or top face meets one edge of each side.
            QCOMPARE(l.segments.size(), inside ? 8 : onFace ? 4 : 0);
        }
    }

    void failures_data()
    {
        // The scene number picks the mesh built by the switch in failures(); 0 leaves the table
        // empty.
        QTest::addColumn<int>("scene");
        QTest::addColumn<double>("h");
        QTest::addColumn<QString>("error");
        QTest::newRow("zero layer height") << 1 << 0.0 << "bad layer height";
        QTest::newRow("1e-9 layer height") << 1 << 1e-9 << "bad layer height";
        QTest::newRow("negative layer height") << 1 << -0.1 << "bad layer height";
        QTest::newRow("layer height not a number")
            << 1 << std::numeric_limits<double>::quiet_NaN() << "bad layer height";
        // One layer of infinite height would write "inf" into every file format.
        QTest::newRow("infinite layer height")
            << 1 << std::numeric_limits<double>::infinity() << "bad layer height";
        QTest::newRow("no models") << 0 << 0.1 << "no mesh";
        QTest::newRow("model without facets") << 2 << 0.1 << "no mesh";
        QTest::newRow("only model outside") << 3 << 0.1 << "no in-bounds mesh";
        QTest::newRow("flat model") << 4 << 0.1 << "empty bounds";
        QTest::newRow("just below the plate") << 5 << 0.1 << "empty bounds";
        QTest::newRow("every facet has a vertex not a number") << 6 << 0.1 << "empty bounds";
        // Billions of layers would pass what one result can hold.
        QTest::newRow("layers beyond what a result holds") << 1 << 2e-9 << "too many layers";
        // A sliver a kilometre tall (a file drawn in other units) would be ten million layers.
        QTest::newRow("1 km sliver") << 7 << 0.1 << "too many layers";
        QTest::newRow("one layer beyond a million") << 8 << 0.1 << "too many layers";
    }

    void failures()
    {
        QFETCH(int, scene);
        QFETCH(double, h);
        QFETCH(QString, error);
        switch (scene) {
        case 1:
            addMachineBox(0, 0, 0, 10, 10, 10);
            break;
        case 2:
            addMesh({});
            break;
        case 3:
            // The plate ends at x = 100, so this box lies wholly beside it.
            addMachineBox(150, 0, 0, 160, 10, 10);
            break;
        case 4:
            // All three vertices lie at z = 1, so the height range is empty although the facet has
            // an area.
            addMesh({Tri{{{45, 45, 1}, {55, 45, 1}, {45, 55, 1}}}});
            break;
        case 5:
            // Near enough to the plate to pass the 0.01 mm margin of the volume check, yet with
            // nothing above z = 0 to slice.
            addMachineBox(0, 0, -0.005f, 10, 10, -0.001f);
            break;
        case 7:
        case 8: {
            // The lower top gives about 100000.2 / 0.1 = 1000002 layers, just past the million
            // that millionLayersAreSliced accepts.
            const float top = scene == 7 ? 1.0e6f : 100000.2f;
            addMesh({Tri{{{50, 50, 0}, {50.1f, 50, 0}, {50, 50, top}}},
                     Tri{{{50, 50, 0}, {50, 50.1f, 0}, {50, 50, top}}}});
            break;
        }
        case 6: {
            // One bad coordinate per facet still leaves addMesh a finite box, so the model passes
            // the volume check and the slice fails only because no facet can be placed.
            std::vector<Tri> tris = boxTris(45, 45, 0, 55, 55, 10);
            for (Tri &t : tris)
                t.v[1][1] = std::numeric_limits<float>::quiet_NaN();
            addMesh(tris);
            break;
        }
        default:
            break;
        }
        int calls = 0;
        SliceSettings settings = toolpathSettings();
        // Refused before any work: no progress call (below) and no layer list.
        const SliceResult r = sliceModels(h, &settings, [&](int, int) { ++calls; });
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        QVERIFY(r.layers.isEmpty());
        // The result reports the requested height even when it was refused. Bits are compared
        // because a NaN is not equal to itself.
        QVERIFY(sameBits(r.layerHeightMm, h));
        QVERIFY(!r.hasToolpaths && !r.hasOrderedToolpaths);
        // Settings were passed in, but a refused slice leaves those in the result at their
        // defaults.
        QCOMPARE(r.settings.contourLayers, 0);
        QCOMPARE(r.settings.infillSpacingMm, 0.0);
        QCOMPARE(calls, 0);
    }

    // The exactly-a-million stack is the largest one sliced; it is the sliver of the row above
    // it, 0.2 mm lower.
    void millionLayersAreSliced()
    {
        // (100000 - 0.0001) / 0.1 is a hair under 1000000 and rounds up to it. The sliver rises
        // far above the volume, which is allowed because its lower part is inside.
        addMesh({Tri{{{50, 50, 0.0001f}, {50.1f, 50, 0.0001f}, {50, 50, 100000.0f}}}});
        const SliceResult r = sliceModels(0.1, nullptr, ProgressCallback());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.layers.size(), 1000000);
    }

    // A block far bigger than the plate (4572 x 305 x 2438 mm, a file drawn in inches read as
    // millimetres) with fine layers and hatch would need terabytes of toolpaths: it is refused
    // before they are built, at once and without growing the process, while the part outside the
    // volume still counts (the model is sliced whole or not at all).
    void oversizedModelRefused()
    {
        setDevice(400, 400, 300, 0);
        // Mesh coordinate 50 lands on the plate centre, so the block is centred and overhangs the
        // plate on both sides in x.
        addMesh(boxTris(50 - 2286, 50 - 152.5f, 0.0001f, 50 + 2286, 50 + 152.5f, 2438));
        SliceSettings s = toolpathSettings();
        s.infillSpacingMm = 0.005;
        // On Linux, writing 5 here resets the peak resident size. Otherwise a peak left by an
        // earlier test could hide growth in this one. Where the file cannot be written, the memory
        // check below is skipped.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        const qint64 before = peakResidentKiB();
        int calls = 0;
        // 2438 / 0.01 is about 243800 layers, under the limit of a million, so it is the memory
        // estimate that must refuse. A layer hatched along x alone needs 305 / 0.005 = 61000
        // lines, and one hatched along y about 914400.
        const SliceResult r = sliceModels(0.01, &s, [&](int, int) { ++calls; });
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("slice does not fit in memory"));
        QVERIFY(r.layers.isEmpty() && !r.hasToolpaths);
        if (peakReset && before > 0) {
            const qint64 grown = peakResidentKiB() - before;
            QVERIFY2(grown < 512 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
        }
        // The same block at the plate's coarse settings but without toolpaths is cut.
        const SliceResult raw = sliceModels(10.0, nullptr, ProgressCallback());
        QVERIFY2(raw.ok, qPrintable(raw.error));
        // 2438 / 10 = 243.8 rounds up to 244. Layer 100 is cut at z = 1000, far above the 300 mm
        // volume, and still has the full 8 segments.
        QCOMPARE(raw.layers.size(), 244);
        QCOMPARE(raw.layers[100].segments.size(), 8);
    }

    // A facet with a vertex that is not a number is left out; the rest of the model is cut and
    // no coordinate of the result is a NaN.
    void brokenFacetsLeftOut()
    {
        std::vector<Tri> tris = boxTris(45, 45, 0.0001f, 55, 55, 10);
        // The finite vertices of both broken facets reach z = 20, twice the height of the box, so
        // counting them would show up as extra layers.
        tris.push_back(Tri{{{50, 50, 2}, {std::numeric_limits<float>::quiet_NaN(), 50, 8}, {52, 50, 20}}});
        tris.push_back(Tri{{{50, 50, 2}, {std::numeric_limits<float>::infinity(), 50, 3}, {52, 50, 20}}});
        addMesh(tris);
        const SliceResult r = sliceModels(0.5, nullptr, ProgressCallback());
        QVERIFY2(r.ok, qPrintable(r.error));
        // (10 - 0.0001) / 0.5 rounds up to 20. Were the broken facets to widen the range to 20 mm,
        // this would be 40.
        QCOMPARE(r.layers.size(), 20);
        for (const SliceLayer &l : r.layers) {
            QCOMPARE(l.segments.size(), l.zMm < 10 ? 8 : 0);
            for (const QLineF &s : l.segments)
                QVERIFY(std::isfinite(s.x1()) && std::isfinite(s.y1()) && std::isfinite(s.x2()) &&
                        std::isfinite(s.y2()));
        }
    }

    void bounds_data()
    {
        QTest::addColumn<QVector<float>>("box"); // machine coordinates, default device
        QTest::addColumn<bool>("sliced");
        // The default plate ends at 100 mm on each side and at 200 mm in height, with 0.01 mm of
        // slack, so 0.005 beyond is still in and 0.02 is out.
        QTest::newRow("0.005 beyond +x") << QVector<float>{100.005f, 0, 0, 110, 10, 5} << true;
        QTest::newRow("0.02 beyond +x") << QVector<float>{100.02f, 0, 0, 110, 10, 5} << false;
        QTest::newRow("0.005 beyond -y") << QVector<float>{0, -110, 0, 10, -100.005f, 5} << true;
        QTest::newRow("0.02 beyond -y") << QVector<float>{0, -110, 0, 10, -100.02f, 5} << false;
        QTest::newRow("0.005 above the top") << QVector<float>{0, 0, 200.005f, 10, 10, 205} << true;
        QTest::newRow("0.02 above the top") << QVector<float>{0, 0, 200.02f, 10, 10, 205} << false;
        QTest::newRow("partly outside, sliced whole") << QVector<float>{95, 0, 0, 120, 10, 5} << true;
    }

    void bounds()
    {
        QFETCH(QVector<float>, box);
        QFETCH(bool, sliced);
        // Without this second model, dropping the probed one would make the whole slice fail with
        // "no in-bounds mesh" instead of leaving a result to inspect.
        addMachineBox(-10, -10, 0.0001f, -5, -5, 1); // an anchor inside the plate
        addMachineBox(box[0], box[1], box[2], box[3], box[4], box[5]);
        const SliceResult r = sliceModels(0.5, nullptr, ProgressCallback());
        QVERIFY2(r.ok, qPrintable(r.error));
        double maxX = -1e300;
        double minY = 1e300;
        for (const SliceLayer &l : r.layers)
            for (const QLineF &s : l.segments) {
                maxX = std::max({maxX, s.x1(), s.x2()});
                minY = std::min({minY, s.y1(), s.y2()});
            }
        // The anchor covers -10 to -5 in x and y, so a cut right of -4 or below -11 can only come
        // from the probed box.
        const bool probeCut = maxX > -4 || minY < -11;
        QCOMPARE(probeCut, sliced);
        // Reaching the box's own far side, such as 120 in the last row, shows that the cut was not
        // clipped at the plate edge.
        if (sliced && box[3] > 100)
            QVERIFY(std::abs(maxX - double(box[3])) < 1e-4);
    }

    void origins_data()
    {
        // The box's low corner sits at (55, 35) on the 120 x 80 plate. An origin at the right
        // takes 120 off x, giving -65, one at the top takes 80 off y, giving -45, and the centre
        // takes off 60 and 40, giving (-5, -5).
        QTest::addColumn<int>("origin");
        QTest::addColumn<QPointF>("lowCorner");
        QTest::newRow("bottom_left") << 0 << QPointF(55, 35);
        QTest::newRow("top_left") << 1 << QPointF(55, -45);
        QTest::newRow("bottom_right") << 2 << QPointF(-65, 35);
        QTest::newRow("top_right") << 3 << QPointF(-65, -45);
        QTest::newRow("center") << 4 << QPointF(-5, -5);
        QTest::newRow("unknown code reads as bottom_left") << 9 << QPointF(55, 35);
    }

    void origins()
    {
        QFETCH(int, origin);
        QFETCH(QPointF, lowCorner);
        setDevice(120, 80, 50, origin);
        addMesh(boxTris(45, 45, 0.0001f, 55, 55, 5)); // plate x 55..65, y 35..45
        const SliceResult r = sliceModels(1.0, nullptr, ProgressCallback());
        QVERIFY2(r.ok, qPrintable(r.error));
        // Layer 2 is cut at z = 2, between the faces of the box, so all 8 side facets are crossed.
        const Segments &segs = r.layers[2].segments;
        QCOMPARE(segs.size(), 8);
        double minX = 1e300, minY = 1e300;
        for (const QLineF &s : segs) {
            minX = std::min({minX, s.x1(), s.x2()});
            minY = std::min({minY, s.y1(), s.y2()});
        }
        QVERIFY2(std::abs(minX - lowCorner.x()) < 1e-4 && std::abs(minY - lowCorner.y()) < 1e-4,
                 qPrintable(QStringLiteral("%1 %2").arg(minX).arg(minY)));
    }

    void progressProtocol_data()
    {
        QTest::addColumn<bool>("withToolpaths");
        QTest::newRow("raw contours") << false;
        QTest::newRow("toolpaths") << true;
    }

    void progressProtocol()
    {
        QFETCH(bool, withToolpaths);
        addMachineBox(-5, -5, 0.0001f, 5, 5, 30);
        addMachineBox(20, 20, 0.0001f, 25, 25, 3);
        Calls calls;
        SliceSettings settings = toolpathSettings();
        settings.useOriginalContours = !withToolpaths;
        const SliceResult r = sliceModels(0.1, &settings, [&](int d, int t) { calls.append({d, t}); });
        QVERIFY(r.ok);
        const int n = r.layers.size();
        QCOMPARE(n, 300);
        const int total = n * 24 + (withToolpaths ? n : 0);
        QVERIFY(calls.size() >= 3);
        QCOMPARE(calls.first(), qMakePair(0, total));
        QCOMPARE(calls.last(), qMakePair(total, total));
        QVector<int> percents;
        for (int i = 0; i < calls.size(); ++i) {
            QCOMPARE(calls[i].second, total);
            if (i > 0)
                QVERIFY(calls[i].first >= calls[i - 1].first);
            percents.append(int(qint64(calls[i].first) * 100 / total));
        }
        // One call per whole percent, apart from the calls at total: the closing one and those
        // while the travel ordering finishes.
        for (int i = 1; i + 1 < percents.size(); ++i) {
            if (calls[i].first < total)
                QVERIFY(percents[i] != percents[i - 1]);
        }
    }

    // The travel ordering walks the layers one by one behind the toolpaths, which are built in
    // parallel, and may finish long after them on a large job. The calling thread is the window's:
    // it keeps reporting while it waits, after each layer walked, so that the window can repaint.
    void progressKeepsComingWhileTheOrderingFinishes()
    {
        // 1600 pins of 0.5 x 0.5 mm standing 1 mm apart: building a layer's toolpaths is quick,
        // while the nearest-first order of its contours searches all pins left for the next one
        // after every pin, which is quadratic in the pins and takes far longer.
        std::vector<Tri> tris;
        const int rows = 40;
        for (int i = 0; i < rows * rows; ++i) {
            const float x = 30.0f + float(i % rows), y = 30.0f + float(i / rows);
            const std::vector<Tri> pin = boxTris(x, y, 0.0001f, x + 0.5f, y + 0.5f, 4.0f);
            tris.insert(tris.end(), pin.begin(), pin.end());
        }
        addMesh(tris);
        SliceSettings settings = toolpathSettings();
        settings.contourLayers = 0;
        settings.spotCompensationMm = 0.0;
        settings.infillSpacingMm = 5.0;
        Calls calls;
        const SliceResult r = sliceModels(0.1, &settings, [&](int d, int t) { calls.append({d, t}); });
        QVERIFY2(r.ok, qPrintable(r.error));
        const int n = r.layers.size();
        QCOMPARE(n, 40);
        QCOMPARE(r.layers[n / 2].orderedContourSegments.size(), rows * rows * 4);
        // Count the calls from the moment the work reached its total up to the closing one.
        const int total = calls.last().second;
        int atTotal = 0;
        for (const auto &call : calls)
            atTotal += call.first == total ? 1 : 0;
        QVERIFY2(atTotal - 1 >= n / 4, qPrintable(QStringLiteral("%1 calls at total").arg(atTotal)));
    }

    // The counters of a large job do not fit in an int; what the callback gets is scaled.
    void progressCounting_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::newRow("fits an int") << qint64(1000);
        // 2200001000 is just over the largest int, 2147483647, so the reported values have to be
        // scaled down.
        QTest::newRow("1000 layers of 2.2 million facets") << qint64(1000) * 2200000 + 1000;
        // The total itself fits in 64 bits, but multiplying it by 100 to get a percentage does
        // not.
        QTest::newRow("done * 100 passes 2^63") << (qint64(1) << 61) + 12345;
    }

    void progressCounting()
    {
        QFETCH(qint64, total);
        Calls calls;
        ProgressCallback cb = [&](int d, int t) { calls.append({d, t}); };
        SliceProgress p(cb, total);
        p.report(0);
        // Dividing before multiplying keeps the product within 64 bits. For a total of 1000, step
        // 200 gives 2 * 200 + 200 * 200 / 400 = 500, and step 400 gives exactly 1000.
        for (int i = 1; i <= 400; ++i)
            p.report((total / 400) * i + (total % 400) * i / 400);
        p.reportAlways(total);
        // A total that fits is passed on unchanged; a larger one is reported as INT_MAX.
        const int reported = int(std::min<qint64>(total, INT_MAX));
        QCOMPARE(calls.first(), qMakePair(0, reported));
        QCOMPARE(calls.last(), qMakePair(reported, reported));
        // The percentages 0 to 100 make 101 calls, the closing reportAlways may repeat the last
        // one, and one more is allowed for rounding.
        QVERIFY(calls.size() >= 101 && calls.size() <= 103);
        for (int i = 1; i < calls.size(); ++i) {
            QCOMPARE(calls[i].second, reported);
            QVERIFY(calls[i].first >= calls[i - 1].first);
            QVERIFY(calls[i].first >= 0 && calls[i].first <= reported);
        }
        // The 200th step of 400 is half way.
        QVERIFY(std::any_of(calls.begin(), calls.end(), [&](const QPair<int, int> &c) {
            // The allowance is one of the 400 steps plus 1 for rounding: for 1000 a call within 3
            // of 500 has to exist.
            return std::abs(c.first - reported / 2) <= reported / 400 + 1;
        }));
    }

    void modesWithoutToolpaths_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("no settings") << 0;
        QTest::newRow("raw contours") << 1;
        QTest::newRow("SLC output") << 2;
    }

    void modesWithoutToolpaths()
    {
        QFETCH(int, mode);
        addMachineBox(-5, -5, 0.0001f, 5, 5, 2);
        SliceSettings s = toolpathSettings();
        s.useOriginalContours = mode == 1;
        s.slcOutput = mode == 2;
        const SliceResult r = sliceModels(0.1, mode == 0 ? nullptr : &s, ProgressCallback());
        QVERIFY(r.ok);
        QVERIFY(!r.hasToolpaths && !r.hasOrderedToolpaths);
        // Given settings are copied into the result even when no toolpaths are built; without any,
        // the defaults stay.
        QCOMPARE(r.settings.contourLayers, mode == 0 ? 0 : 1);
        QCOMPARE(r.settings.slcOutput, mode == 2);
        QCOMPARE(r.contourSpeedMmS, 0.0);
        for (const SliceLayer &l : r.layers) {
            QCOMPARE(l.segments.size(), 8);
            QVERIFY(l.contourSegments.isEmpty() && l.offsetSegments.isEmpty() && l.hatchSegments.isEmpty() &&
                    l.infillBoundarySegments.isEmpty() && l.orderedHatchSegments.isEmpty() &&
                    l.orderedOffsetSegments.isEmpty() && l.orderedContourSegments.isEmpty());
        }
    }

    void toolpathPhase()
    {
        addMachineBox(-5, -5, 0.0001f, 5, 5, 1);
        SliceSettings s = toolpathSettings();
        const SliceResult r = sliceModels(0.25, &s, ProgressCallback());
        QVERIFY(r.ok);
        QVERIFY(r.hasToolpaths && r.hasOrderedToolpaths);
        QCOMPARE(r.settings.infillAlternateDeg, 90.0);
        // The box is 0.9999 mm high, and 0.9999 / 0.25 rounds up to 4.
        QCOMPARE(r.layers.size(), 4);
        for (int k = 0; k < r.layers.size(); ++k) {
            const SliceLayer &l = r.layers[k];
            QVERIFY(!l.contourSegments.isEmpty() && !l.offsetSegments.isEmpty() &&
                    !l.hatchSegments.isEmpty() && !l.infillBoundarySegments.isEmpty());
            // Ordering may rearrange segments but must neither drop nor add any.
            QCOMPARE(l.orderedHatchSegments.size(), l.hatchSegments.size());
            QCOMPARE(l.orderedOffsetSegments.size(), l.offsetSegments.size());
            QCOMPARE(l.orderedContourSegments.size(), l.contourSegments.size());
            // Angle 0 on even layers, 0 + 90 on odd ones.
            for (const QLineF &h : l.hatchSegments) {
                if (k % 2 == 0)
                    QVERIFY(std::abs(h.y1() - h.y2()) < 1e-6);
                else
                    QVERIFY(std::abs(h.x1() - h.x2()) < 1e-6);
            }
        }
    }

    // Bucketing the facets by height must give exactly what visiting every facet per layer gives.
    void matchesPlainLoops()
    {
        std::mt19937 rng(5150);
        // 0.125, 0.25 and 0.5 are exact in binary and their planes fall on the 1/16 mm grid of the
        // random meshes, which brings out the on-plane cases. 0.1 and 0.07 mostly cut between grid
        // heights.
        const double heights[] = {0.125, 0.1, 0.25, 0.07, 0.5};
        for (int round = 0; round < 40; ++round) {
            scenefix::resetScene();
            randomScene(rng);
            const double h = heights[round % 5];
            const ReferenceSlice ref = referenceSlice(h);
            const SliceResult r = sliceModels(h, nullptr, ProgressCallback());
            // A scene the reference cannot slice must be refused with the same error, and there
            // are no layers to compare.
            if (!ref.error.isEmpty()) {
                QCOMPARE(r.error, ref.error);
                continue;
            }
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.layers.size(), ref.z.size());
            int cut = 0;
            for (int k = 0; k < r.layers.size(); ++k) {
                QVERIFY(sameBits(r.layers[k].zMm, ref.z[k]));
                QVERIFY2(sameSegments(r.layers[k].segments, ref.segments[k]),
                         qPrintable(QStringLiteral("round %1 layer %2: %3 vs %4 segments")
                                        .arg(round)
                                        .arg(k)
                                        .arg(r.layers[k].segments.size())
                                        .arg(ref.segments[k].size())));
                cut += r.layers[k].segments.size();
            }
            // Guards against a round that passes only because both sides are empty.
            QVERIFY(cut > 0);
        }
    }

    // A slice started while every pool thread is taken (by another user of the pool, or by
    // the caller itself running on the pool) goes on without one instead of waiting for one.
    void sliceDoesNotWaitForATakenPool()
    {
        std::mt19937 rng(77);
        scenefix::resetScene();
        addMesh(randomMesh(rng, 40000), 5.0f, -3.0f, 0.0f);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore started, release;
        std::atomic<bool> gaveUp{false};
        // Occupies the only pool thread until released, or for 5 seconds at most. A slice that
        // waited for the thread would get it after that time and finish, so the test fails through
        // gaveUp instead of hanging.
        QFuture<void> blocker = QtConcurrent::run([&] {
            started.release();
            gaveUp = !release.tryAcquire(1, 5000);
        });
        // The slice may start only once the blocker really holds the thread.
        started.acquire();
        const SliceResult r = sliceModels(0.25, nullptr, ProgressCallback());
        // Read before the release below, so it tells whether the time ran out while the slice was
        // still running.
        const bool waited = gaveUp.load();
        release.release();
        // The blocker refers to local variables of this test, so it must end before they go out of
        // scope, also when a check below fails.
        blocker.waitForFinished();
        pool->setMaxThreadCount(threads);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY2(!waited, "the slice waited for the pool thread");
    }

    // Meshes large enough that placing and indexing them is split into runs over the threads,
    // with facets that are left out (not a number) inside the runs: the same as the plain loops.
    void largeMeshesMatchPlainLoops()
    {
        std::mt19937 rng(4242);
        for (int round = 0; round < 2; ++round) {
            scenefix::resetScene();
            addMesh(randomMesh(rng, 40000), 5.0f, -3.0f, 0.0f);
            // The second mesh is turned, scaled and lifted, while the first stays upright with its
            // heights on the grid. Its segments must follow the first mesh's in every layer, as
            // they do in the reference.
            addMesh(randomMesh(rng, 33000), -20.0f, 10.0f, 1.0f, 10.0f, -25.0f, 70.0f, 1.25f);
            const ReferenceSlice ref = referenceSlice(0.25);
            const SliceResult r = sliceModels(0.25, nullptr, ProgressCallback());
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.layers.size(), ref.z.size());
            for (int k = 0; k < r.layers.size(); ++k) {
                QVERIFY(sameBits(r.layers[k].zMm, ref.z[k]));
                QVERIFY2(sameSegments(r.layers[k].segments, ref.segments[k]),
                         qPrintable(QStringLiteral("round %1 layer %2").arg(round).arg(k)));
            }
        }
    }

    void sameForAnyThreadCount()
    {
        std::mt19937 rng(77);
        randomScene(rng);
        addMachineBox(-20, -20, 0.0001f, 20, 20, 6); // solid layers, so toolpaths are not empty
        SliceSettings s = toolpathSettings();
        QThreadPool *pool = QThreadPool::globalInstance();
        const int before = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const SliceResult one = sliceModels(0.1, &s, ProgressCallback());
        pool->setMaxThreadCount(15);
        const SliceResult many = sliceModels(0.1, &s, ProgressCallback());
        pool->setMaxThreadCount(before);
        QVERIFY(one.ok && many.ok && one.hasOrderedToolpaths);
        QString why;
        QVERIFY2(sameLayers(one, many, &why), qPrintable(why));
        // The ordered lists, walked beside the toolpath chunks, are the job's one walk.
        SliceResult walked = many;
        for (SliceLayer &l : walked.layers) {
            l.orderedHatchSegments.clear();
            l.orderedOffsetSegments.clear();
            l.orderedContourSegments.clear();
        }
        walked.buildOrderedToolpaths();
        QVERIFY2(sameLayers(walked, many, &why), qPrintable(why));
        // Each layer carries the net area of its raw contours (0 for an empty layer, -1 for
        // one that closes no contour), found while its toolpaths were built.
        int solid = 0;
        for (int k = 0; k < many.layers.size(); ++k) {
            const SliceLayer &l = many.layers[k];
            QVERIFY(l.hasNetArea);
            QCOMPARE(l.segmentSides.size(), l.segments.size());
            QVERIFY2(sameBits(l.netAreaMm2, contourNetArea(l.segments, l.segmentSides)),
                     qPrintable(QString::number(k)));
            solid += l.netAreaMm2 > 0.0 ? 1 : 0;
        }
        QVERIFY(solid > 0);
    }
};

SD_TEST_MAIN(TestSlicingCore)
#include "tst_slicing_core.moc"
