#include "test_support.h"

#include "export/clp_writer.h"
#include "export/gcode_writer.h"
#include "export/slc_writer.h"
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "slc_reader.h"
#include "slicing/contour_nesting.h"
#include "slicing/slicing_core.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/stl_fixtures.h"
#include "writer_test_support.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using namespace writertest;

namespace {

using Ring = QVector<QPointF>;
using Facets = QVector<stlfix::Facet>;

Ring circleRing(double cx, double cy, double r, int n, double phase = 0.0)
{
    Ring ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n + phase;
        ring.append(QPointF(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return ring;
}

// A square of side s round (cx, cy) met by the rays through the points of circleRing(.., n): with
// n a multiple of 8 the corners are among them, so the ring is the square itself.
Ring squareRing(double cx, double cy, double s, int n)
{
    Ring ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double c = std::cos(a), d = std::sin(a);
        const double t = (s / 2) / std::max(std::fabs(c), std::fabs(d));
        ring.append(QPointF(cx + t * c, cy + t * d));
    }
    return ring;
}

void addFacet(Facets &facets, const float a[3], const float b[3], const float c[3])
{
    stlfix::Facet f;
    std::memset(&f, 0, sizeof f);
    std::memcpy(f.v[0], a, sizeof f.v[0]);
    std::memcpy(f.v[1], b, sizeof f.v[1]);
    std::memcpy(f.v[2], c, sizeof f.v[2]);
    facets.append(f);
}

// A closed prism from z0 to z1 over the counter-clockwise ring `outer`, with a bore over `inner`
// (as many points, also counter-clockwise) or solid without one; facets face outwards.
void addPrism(Facets &facets, const Ring &outer, const Ring &inner, float z0, float z1)
{
    const int n = outer.size();
    auto at = [](const QPointF &p, float z, float out[3]) {
        out[0] = float(p.x());
        out[1] = float(p.y());
        out[2] = z;
    };
    QPointF centre;
    for (const QPointF &p : outer)
        centre += p / n;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        float a0[3], b0[3], a1[3], b1[3];
        at(outer[i], z0, a0);
        at(outer[j], z0, b0);
        at(outer[i], z1, a1);
        at(outer[j], z1, b1);
        addFacet(facets, a0, b0, b1);
        addFacet(facets, a0, b1, a1);
        if (inner.isEmpty()) {
            float c0[3], c1[3];
            at(centre, z0, c0);
            at(centre, z1, c1);
            addFacet(facets, c0, b0, a0);
            addFacet(facets, c1, a1, b1);
            continue;
        }
        float p0[3], q0[3], p1[3], q1[3];
        at(inner[i], z0, p0);
        at(inner[j], z0, q0);
        at(inner[i], z1, p1);
        at(inner[j], z1, q1);
        addFacet(facets, q0, p0, p1);
        addFacet(facets, q0, p1, q1);
        addFacet(facets, a0, p0, q0);
        addFacet(facets, a0, q0, b0);
        addFacet(facets, a1, b1, q1);
        addFacet(facets, a1, q1, p1);
    }
}

Facets flipped(Facets facets)
{
    for (stlfix::Facet &f : facets)
        std::swap(f.v[1], f.v[2]);
    return facets;
}

// The import lifts a mesh onto the plate: its lowest point lands at 0.0001 mm.
double meshZ(double machineZ)
{
    return machineZ - 0.0001;
}

struct Body
{
    PathsD section; // counter-clockwise outline, clockwise bore
    double z0, z1;
};

PathD pathOf(const Ring &ring, bool reverse)
{
    PathD p;
    for (const QPointF &q : ring)
        p.emplace_back(double(float(q.x())), double(float(q.y())));
    if (reverse)
        std::reverse(p.begin(), p.end());
    return p;
}

// Adds the prism to the mesh and its section to the bodies.
void addBody(Facets &facets, std::vector<Body> &bodies, const Ring &outer, const Ring &inner, double z0,
             double z1)
{
    addPrism(facets, outer, inner, float(z0), float(z1));
    Body b{{pathOf(outer, false)}, z0, z1};
    if (!inner.isEmpty())
        b.section.push_back(pathOf(inner, true));
    bodies.push_back(b);
}

// The area of the union of the bodies' sections at z, and the length of their outlines.
double unionArea(const std::vector<Body> &bodies, double z, double *outline = nullptr)
{
    PathsD sections;
    double length = 0;
    for (const Body &b : bodies) {
        if (b.z0 < z && z < b.z1) {
            sections.insert(sections.end(), b.section.begin(), b.section.end());
            for (const PathD &p : b.section) {
                for (size_t i = 0; i < p.size(); ++i)
                    length += std::hypot(p[(i + 1) % p.size()].x - p[i].x, p[(i + 1) % p.size()].y - p[i].y);
            }
        }
    }
    if (outline)
        *outline = length;
    if (sections.empty())
        return 0.0;
    bool ok = false;
    const double area = poly::totalArea(poly::unionPaths(sections, poly::FillRule::Positive, &ok));
    return ok ? area : -1.0;
}

// Two plates of 30 x 30 and 20 x 20 x 4 mm side by side: a shaft of 5 mm radius filling the first
// one's bore exactly and standing 4 mm above it, and a pin pressed into the second one's 3 mm bore,
// off its centre by 0.2 mm and a little larger, so that their outlines cross, standing 2 mm above.
const QPointF shaftCentre(15, 15);
const QPointF pinCentre(45.2, 15);

Facets assemblyFacets(std::vector<Body> *bodiesOut = nullptr)
{
    Facets facets;
    std::vector<Body> bodies;
    const Ring bore = circleRing(shaftCentre.x(), shaftCentre.y(), 5, 32);
    addBody(facets, bodies, squareRing(shaftCentre.x(), shaftCentre.y(), 30, 32), bore, 0, 4);
    addBody(facets, bodies, bore, Ring(), 0, 8);
    addBody(facets, bodies, squareRing(45, 15, 20, 24), circleRing(45, 15, 3, 24), 0, 4);
    addBody(facets, bodies, circleRing(pinCentre.x(), pinCentre.y(), 3.1, 24, M_PI / 24), Ring(), 0, 6);
    if (bodiesOut)
        *bodiesOut = bodies;
    return facets;
}

double polygonArea(const Ring &ring)
{
    double a = 0;
    for (int i = 0; i < ring.size(); ++i) {
        const QPointF &p = ring[i], &q = ring[(i + 1) % ring.size()];
        a += p.x() * q.y() - q.x() * p.y();
    }
    return a / 2;
}

double expectedArea(double z)
{
    std::vector<Body> bodies;
    assemblyFacets(&bodies);
    return unionArea(bodies, z);
}

// Whether a horizontal scan of the list covers the point (within half a row).
bool scanCovers(const QVector<QLineF> &scans, const QPointF &p, double halfRow)
{
    for (const QLineF &s : scans) {
        if (std::fabs(s.y1() - s.y2()) < 1e-9 && std::fabs(s.y1() - p.y()) <= halfRow &&
            std::min(s.x1(), s.x2()) < p.x() && p.x() < std::max(s.x1(), s.x2()))
            return true;
    }
    return false;
}

// Whether one scan of the list runs from p to q, both on its row.
bool scanSpans(const QVector<QLineF> &scans, const QPointF &p, const QPointF &q)
{
    for (const QLineF &s : scans) {
        if (std::fabs(s.y1() - s.y2()) < 1e-9 && std::fabs(s.y1() - p.y()) <= 0.26 &&
            std::min(s.x1(), s.x2()) < std::min(p.x(), q.x()) &&
            std::max(p.x(), q.x()) < std::max(s.x1(), s.x2()))
            return true;
    }
    return false;
}

// The scans of every layer's infill section in a G-code or CLP job, each from where the previous
// move ended.
QVector<QVector<QLineF>> infillScans(const QByteArray &bytes, bool clp)
{
    QVector<QVector<QLineF>> layers;
    bool infill = false;
    QPointF at;
    for (const QString &line : lines(bytes)) {
        if (line.startsWith(QLatin1String("# LAYER ")))
            layers.append(QVector<QLineF>());
        if (line.startsWith(QLatin1Char('#'))) {
            infill = line == QLatin1String("# infill");
            continue;
        }
        const bool jump = line.startsWith(clp ? QLatin1String("M X") : QLatin1String("G0 X"));
        const bool scan = line.startsWith(clp ? QLatin1String("S X") : QLatin1String("G1 X"));
        if (!jump && !scan)
            continue;
        const QStringList words = line.split(QLatin1Char(' '));
        const QPointF to(words[1].mid(1).toDouble(), words[2].mid(1).toDouble());
        if (scan && infill && !layers.isEmpty())
            layers.last().append(QLineF(at, to));
        at = to;
    }
    return layers;
}

} // namespace

class TestFittedAssembly : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;
    SliceResult result;
    QPointF shift; // machine position of a mesh point minus the mesh point

private slots:
    void initTestCase()
    {
        sdtest::clearSettings();
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("assembly.stl"));
        QVERIFY(stlfix::writeFile(path, stlfix::binaryStl(assemblyFacets())));
        QVERIFY2(importModelFile(path), qPrintable(lastImportError()));
        const SliceSettings s = oneRingSettings();
        result = sliceModels(0.5, &s, {});
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.layers.size(), 16);
        // The first plate's lower left corner is the lowest x and y of the mesh.
        QRectF box;
        for (const QLineF &l : result.layers.first().segments)
            box |= QRectF(l.p1(), l.p2()).normalized();
        shift = box.topLeft();
    }

    void cleanupTestCase() { scenefix::resetScene(); }

    void areaAndHatchCoverShaftAndPin()
    {
        for (const SliceLayer &layer : result.layers) {
            const double want = expectedArea(meshZ(layer.zMm));
            QVERIFY(layer.hasNetArea);
            QVERIFY2(
                std::fabs(layer.netAreaMm2 - want) < 0.01,
                qPrintable(
                    QStringLiteral("z %1: %2 instead of %3").arg(layer.zMm).arg(layer.netAreaMm2).arg(want)));
            QCOMPARE(contourNetArea(layer.segments, layer.segmentSides), layer.netAreaMm2);
            QVERIFY2(scanCovers(layer.hatchSegments, shaftCentre + shift, 0.25),
                     qPrintable(QString::number(layer.zMm)));
            QCOMPARE(scanCovers(layer.hatchSegments, pinCentre + shift, 0.25), meshZ(layer.zMm) < 6);
            // Where shaft and bore meet there is no hatch gap: a row through the shaft runs on in
            // one piece from the plate's outline into the shaft.
            if (meshZ(layer.zMm) < 4) {
                QVERIFY(
                    scanSpans(layer.hatchSegments, shaftCentre + shift, shaftCentre + shift + QPointF(8, 0)));
                QVERIFY(scanSpans(layer.hatchSegments, pinCentre + shift, pinCentre + shift + QPointF(5, 0)));
            }
        }
    }

    void slcBoundsThePlatesWithoutBores()
    {
        bool ok = false;
        const QByteArray bytes = writeToBytes(
            [&](QFileDevice *file) { return writeSliceSlc(file, result, 0.5, 0.05, {}, nullptr); }, &ok);
        QVERIFY(ok);
        const SlcFile file = readSlc(bytes);
        QVERIFY(file.ok);
        QCOMPARE(file.layers.size(), result.layers.size());
        for (const SlcLayerRecord &layer : file.layers) {
            double area = 0;
            for (const QPolygonF &b : layer.boundaries)
                area += polygonArea(Ring(b.begin(), b.end() - 1));
            // Shrunk by the compensation all round; a bore would count negative.
            const double z = meshZ(layer.z);
            QVERIFY2(area > 0.97 * expectedArea(z) && area < expectedArea(z),
                     qPrintable(QStringLiteral("z %1: %2").arg(z).arg(area)));
        }
    }

    void textJobsHatchShaftAndPin_data()
    {
        QTest::addColumn<bool>("clp");
        QTest::addColumn<bool>("recompute");
        QTest::newRow("G-code") << false << false;
        QTest::newRow("G-code, toolpaths made anew") << false << true;
        QTest::newRow("CLP") << true << false;
        QTest::newRow("CLP, toolpaths made anew") << true << true;
    }

    void textJobsHatchShaftAndPin()
    {
        QFETCH(bool, clp);
        QFETCH(bool, recompute);
        SliceExportJob job = jobOf(oneRingSettings());
        // A spacing other than the stored one makes the writer build the toolpaths itself.
        if (recompute)
            job.infillSpacingMm = 0.4;
        bool ok = false;
        const QByteArray bytes = writeToBytes(
            [&](QFileDevice *file) {
                return clp ? writeSliceClp(file, result, job, {}, nullptr)
                           : writeSliceGcode(file, result, job, {}, nullptr);
            },
            &ok);
        QVERIFY(ok);
        const QVector<QVector<QLineF>> scans = infillScans(bytes, clp);
        QCOMPARE(scans.size(), result.layers.size());
        for (int i = 0; i < scans.size(); ++i) {
            const double z = meshZ(result.layers[i].zMm);
            QVERIFY2(scanCovers(scans[i], shaftCentre + shift, 0.26), qPrintable(QString::number(z)));
            QCOMPARE(scanCovers(scans[i], pinCentre + shift, 0.26), z < 6);
        }
        if (clp) {
            // 1300 mm² of the 200 x 200 mm plate below 4 mm.
            int fills = 0;
            for (const QString &line : lines(bytes)) {
                if (line.startsWith(QLatin1String("GR")) && fills < 8)
                    QCOMPARE(line, QStringLiteral("GR3.25")); // 1300 mm², but for slivers round the pin
                fills += line.startsWith(QLatin1String("GR"));
            }
            QCOMPARE(fills, result.layers.size());
        }
    }

    // A mesh saved inside out, every facet flipped, slices as the mesh it should have been.
    void invertedMeshSlicesAlike()
    {
        scenefix::resetScene();
        const QString path = folder.filePath(QStringLiteral("inverted.stl"));
        QVERIFY(stlfix::writeFile(path, stlfix::binaryStl(flipped(assemblyFacets()))));
        QVERIFY2(importModelFile(path), qPrintable(lastImportError()));
        const SliceSettings s = oneRingSettings();
        const SliceResult inverted = sliceModels(0.5, &s, {});
        QVERIFY(inverted.ok);
        QCOMPARE(inverted.layers.size(), result.layers.size());
        for (int i = 0; i < result.layers.size(); ++i) {
            const SliceLayer &a = inverted.layers[i], &b = result.layers[i];
            QVERIFY2(std::fabs(a.netAreaMm2 - b.netAreaMm2) < 1e-3,
                     qPrintable(QStringLiteral("z %1: %2 %3")
                                    .arg(a.zMm)
                                    .arg(a.netAreaMm2, 0, 'g', 17)
                                    .arg(b.netAreaMm2, 0, 'g', 17)));
            double hatchA = 0, hatchB = 0;
            for (const QLineF &h : a.hatchSegments)
                hatchA += h.length();
            for (const QLineF &h : b.hatchSegments)
                hatchB += h.length();
            QVERIFY2(std::fabs(hatchA - hatchB) < 1e-2, qPrintable(QString::number(a.zMm)));
        }
        scenefix::resetScene();
        QVERIFY(importModelFile(folder.filePath(QStringLiteral("assembly.stl"))));
    }

    // Random assemblies of boxes, cylinders and bored plates with shafts fitted in them, turned
    // about z, some coincident, some crossing: every layer's net area is the area of the union of
    // the bodies' exact sections.
    void netAreaIsTheUnionOfTheSections()
    {
        QRandomGenerator rng(2024);
        for (int round = 0; round < 40; ++round) {
            scenefix::resetScene();
            Facets facets;
            std::vector<Body> bodies;
            auto add = [&](const Ring &outer, const Ring &inner, double z0, double z1) {
                addBody(facets, bodies, outer, inner, z0, z1);
            };
            // Heights on a 0.3 mm raster offset by 0.1 above the lowest point, 0, so that no cutting
            // plane (at multiples of 0.3 and half a layer above the lowest point) comes near a face.
            auto height = [&](int from, int to) { return 0.1 + 0.3 * (from + int(rng.bounded(to - from))); };
            const int count = 3 + int(rng.bounded(4));
            for (int i = 0; i < count; ++i) {
                const double cx = rng.bounded(30.0), cy = rng.bounded(30.0);
                const double z0 = i == 0 ? 0.0 : height(0, 5);
                const double z1 = (i == 0 ? 0.1 : z0) + 0.3 * (2 + int(rng.bounded(12)));
                const double size = 4 + rng.bounded(12.0);
                const double turn = rng.bounded(2 * M_PI);
                switch (rng.bounded(4)) {
                case 0: { // a box turned about z, sometimes twice in the same place
                    Ring r = squareRing(cx, cy, size, 8);
                    for (QPointF &p : r)
                        p = QPointF(cx + (p.x() - cx) * std::cos(turn) - (p.y() - cy) * std::sin(turn),
                                    cy + (p.x() - cx) * std::sin(turn) + (p.y() - cy) * std::cos(turn));
                    add(r, Ring(), z0, z1);
                    if (rng.bounded(2))
                        add(r, Ring(), height(0, 4), z1 + 0.6);
                    break;
                }
                case 1:
                    add(circleRing(cx, cy, size / 2, 20, turn), Ring(), z0, z1);
                    break;
                default: { // a bored plate, mostly with a shaft fitted exactly in the bore
                    const Ring bore = circleRing(cx, cy, size / 4, 16, turn);
                    add(squareRing(cx, cy, size, 16), bore, z0, z1);
                    if (rng.bounded(4) != 0)
                        add(bore, Ring(), height(0, 4), z1 + 0.3 * (1 + int(rng.bounded(4))));
                    break;
                }
                }
            }
            const QString path = folder.filePath(QStringLiteral("random.stl"));
            QVERIFY(stlfix::writeFile(path, stlfix::binaryStl(facets)));
            QVERIFY2(importModelFile(path), qPrintable(lastImportError()));
            const SliceSettings s = oneRingSettings();
            const SliceResult sliced = sliceModels(0.3, &s, {});
            QVERIFY2(sliced.ok, qPrintable(sliced.error));
            for (const SliceLayer &layer : sliced.layers) {
                const double z = meshZ(layer.zMm);
                double perimeter = 0;
                const double want = unionArea(bodies, z, &perimeter);
                QVERIFY(want >= 0);
                // The cut's points sit on a 1e-4 mm grid and near-collinear runs merge within
                // 0.004 mm.
                QVERIFY2(std::fabs(layer.netAreaMm2 - want) <= 1e-3 * perimeter + 1e-6,
                         qPrintable(QStringLiteral("round %1, z %2: %3 instead of %4")
                                        .arg(round)
                                        .arg(z)
                                        .arg(layer.netAreaMm2)
                                        .arg(want)));
            }
        }
        scenefix::resetScene();
        QVERIFY(importModelFile(folder.filePath(QStringLiteral("assembly.stl"))));
    }
};

SD_TEST_MAIN(TestFittedAssembly)
#include "tst_fitted_assembly.moc"
