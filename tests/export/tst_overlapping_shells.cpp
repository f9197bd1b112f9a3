/*
 * Checks that two overlapping closed shells are sliced and exported as one body. initTestCase
 * writes the boxes to an STL file, imports it and slices the scene once into `result`; the other
 * tests feed that result to the SLC, CLP or G-code writer and parse the bytes, or examine its
 * segments directly. The scene has to stay loaded until cleanupTestCase, because sameOnOneThread
 * slices it again.
 */
#include "test_support.h"

#include "export/clp_writer.h"
#include "export/gcode_writer.h"
#include "export/slc_writer.h"
#include "scene/model_import.h"
#include "scene/model_table.h"
#include "slc_reader.h"
#include "slicing/slicing_core.h"
#include "tests/scene/scene_fixtures.h"
#include "tests/scene/stl_fixtures.h"
#include "writer_test_support.h"

#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>

using namespace writertest;

namespace {

// Exported assemblies often keep bosses, ribs and plates as separate closed shells that overlap:
// here two 20 x 20 x 5 mm boxes, the second shifted by 10 mm in x and y.
QByteArray overlappingBoxesStl()
{
    QVector<stlfix::Facet> facets = stlfix::boxFacets(20, 20, 5);
    // Walks a second set of facets, not `facets` itself, which grows in the loop. z is left alone,
    // so both boxes cover the same heights and a layer through one also cuts the other. They
    // overlap in a 10 x 10 mm square.
    for (stlfix::Facet f : stlfix::boxFacets(20, 20, 5)) {
        for (auto &v : f.v) {
            v[0] += 10;
            v[1] += 10;
        }
        facets.append(f);
    }
    return stlfix::binaryStl(facets);
}

// Per layer, the lines of the section that follows the header line, up to the next comment or
// empty line.
QVector<QStringList> sections(const QByteArray &bytes, const QString &header)
{
    QVector<QStringList> out;
    bool inside = false;
    for (const QString &line : lines(bytes)) {
        if (line.startsWith(QLatin1String("# LAYER ")))
            out.append(QStringList());
        if (line.startsWith(QLatin1Char('#')) || line.isEmpty()) {
            // A comment or empty line closes the section, and only the exact header opens one. A
            // layer line, the header, two moves and another comment give one list of two moves. A
            // layer without the header keeps an empty list, so the list count still matches the
            // layer lines.
            inside = line == header;
            continue;
        }
        if (inside && !out.isEmpty())
            out.last().append(line);
    }
    return out;
}

} // namespace

class TestOverlappingShells : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;
    SliceResult result;

private slots:
    void initTestCase()
    {
        sdtest::clearSettings();
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("two-boxes.stl"));
        QVERIFY(stlfix::writeFile(path, overlappingBoxesStl()));
        QVERIFY2(importModelFile(path), qPrintable(lastImportError()));
        const SliceSettings s = oneRingSettings();
        result = sliceModels(0.5, &s, {});
        QVERIFY2(result.ok, qPrintable(result.error));
        // 5 mm at 0.5 mm per layer is about ten layers. The lower bound keeps the per-layer loops
        // in the tests from passing on an empty result.
        QVERIFY(result.layers.size() >= 9);
    }

    void cleanupTestCase() { scenefix::resetScene(); }

    void slcHasOneOutlinePerLayer()
    {
        bool ok = false;
        const QByteArray bytes = writeToBytes(
            [&](QFileDevice *file) { return writeSliceSlc(file, result, 0.5, 0.05, {}, nullptr); }, &ok);
        QVERIFY(ok);
        const SlcFile file = readSlc(bytes);
        QVERIFY(file.ok);
        QCOMPARE(file.layers.size(), result.layers.size());
        for (const SlcLayerRecord &layer : file.layers) {
            QCOMPARE(layer.boundaries.size(), 1);
            // The union's outline: eight corners, shrunk by the compensation.
            const QPolygonF &outline = layer.boundaries.first();
            // Eight corners plus the repeated first point that closes the polygon.
            QCOMPARE(outline.size(), 9);
            const QRectF box = outline.boundingRect();
            // The boxes together span 30 mm in x and y, and 0.05 mm comes off each side: 30 - 2 *
            // 0.05 = 29.9.
            QVERIFY(std::fabs(box.width() - 29.9) < 1e-3 && std::fabs(box.height() - 29.9) < 1e-3);
        }
    }

    void textJobsScanOneOutlineAndTheUnion_data()
    {
        QTest::addColumn<bool>("clp");
        QTest::newRow("G-code") << false;
        QTest::newRow("CLP") << true;
    }

    void textJobsScanOneOutlineAndTheUnion()
    {
        QFETCH(bool, clp);
        bool ok = false;
        const SliceExportJob job = jobOf(oneRingSettings());
        const QByteArray bytes = writeToBytes(
            [&](QFileDevice *file) {
                return clp ? writeSliceClp(file, result, job, {}, nullptr)
                           : writeSliceGcode(file, result, job, {}, nullptr);
            },
            &ok);
        QVERIFY(ok);
        const QString jump = clp ? QStringLiteral("M ") : QStringLiteral("G0 X");
        const QVector<QStringList> contours =
            sections(bytes, QStringLiteral("# compensated outer contour(s)"));
        QCOMPARE(contours.size(), result.layers.size());
        for (const QStringList &section : contours) {
            // One closed outline of eight edges: at most the jump to its start, then scans only.
            int jumps = 0, scans = 0;
            for (const QString &line : section) {
                if (line.startsWith(jump))
                    ++jumps;
                else if (line.startsWith(clp ? QStringLiteral("S ") : QStringLiteral("G1 X")))
                    ++scans;
            }
            // Two separate boxes would also give 4 + 4 = 8 scans, so the scan count alone does not
            // prove the union; the jump limit is needed too.
            QVERIFY(jumps <= 1);
            QCOMPARE(scans, 8);
        }
        if (clp) {
            // 700 mm² of 200 x 200 mm: the overlap counts once.
            int fills = 0;
            for (const QString &line : lines(bytes)) {
                if (line.startsWith(QLatin1String("GR"))) {
                    // The union covers 400 + 400 - 100 = 700 mm², and 700 / 40000 is 1.75 percent.
                    // Counting both shells in full would give 800 mm², or 2 percent.
                    QCOMPARE(line, QStringLiteral("GR1.75"));
                    ++fills;
                }
            }
            QCOMPARE(fills, result.layers.size());
        }
    }

    void sameOnOneThread()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const SliceSettings s = oneRingSettings();
        const SliceResult single = sliceModels(0.5, &s, {});
        // Restored before the first check: a failed QVERIFY returns from the function at once and
        // would leave the global pool at one thread for later tests.
        pool->setMaxThreadCount(threads);
        QVERIFY(single.ok);
        QCOMPARE(single.layers.size(), result.layers.size());
        for (int i = 0; i < result.layers.size(); ++i) {
            const SliceLayer &a = single.layers[i], &b = result.layers[i];
            QVERIFY(a.contourSegments == b.contourSegments && a.offsetSegments == b.offsetSegments &&
                    a.hatchSegments == b.hatchSegments &&
                    a.infillBoundarySegments == b.infillBoundarySegments &&
                    a.orderedContourSegments == b.orderedContourSegments);
        }
    }

    void hatchFillsTheUnionOnce()
    {
        for (const SliceLayer &layer : result.layers) {
            QRectF box;
            // Uniting a null rectangle with another yields the other, so the origin does not
            // stretch the box.
            for (const QLineF &c : layer.contourSegments)
                box |= QRectF(c.p1(), c.p2()).normalized();
            // Rows are horizontal: every row of the union is one piece where it crosses one box or
            // the overlap, two pieces never cover the same stretch, and the rows reach into both
            // boxes and the overlap.
            QMap<qint64, QVector<QPair<double, double>>> rows;
            // The key is y in thousandths of a millimetre, so rounding noise does not split a row:
            // 0.35 becomes 350. The ends are sorted because a row may run in either direction.
            for (const QLineF &h : layer.hatchSegments)
                rows[qRound64(h.y1() * 1000)].append(
                    qMakePair(std::min(h.x1(), h.x2()), std::max(h.x1(), h.x2())));
            QVERIFY(rows.size() >= 55);
            for (auto it = rows.begin(); it != rows.end(); ++it) {
                QVector<QPair<double, double>> pieces = it.value();
                std::sort(pieces.begin(), pieces.end());
                QCOMPARE(pieces.size(), 1);
                const double y = it.key() / 1000.0 - box.top();
                const double from = pieces.first().first - box.left();
                const double to = pieces.first().second - box.left();
                // The union spans x 0..20 below y 10, 0..30 between 10 and 20 and 10..30 above.
                const double wantFrom = y < 20 ? 0.3 : 10.3;
                // `box` is the outline already shrunk by 0.05 mm, and the hatch lies a further 0.2
                // + 0.1 = 0.3 mm inside it. The part's edge at 20 thus becomes 20 - 0.35 = 19.65,
                // or 19.6 from the box's left; 30 becomes 29.6 and 10 becomes 10.3.
                const double wantTo = y < 10 ? 19.6 : 29.6;
                // The inset moves the steps to about 10.3 and 19.6, so rows near 10 or 20 can
                // still have the ends of the neighbouring band and are left out.
                if (std::fabs(y - 10) > 0.5 && std::fabs(y - 20) > 0.5) {
                    QVERIFY2(std::fabs(from - wantFrom) < 0.01 && std::fabs(to - wantTo) < 0.01,
                             qPrintable(QStringLiteral("row %1: %2 .. %3").arg(y).arg(from).arg(to)));
                }
            }
        }
    }
};

SD_TEST_MAIN(TestOverlappingShells)
#include "tst_overlapping_shells.moc"
