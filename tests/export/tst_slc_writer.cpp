/*
 * Checks the SLC writer on small hand-made layers: exact bytes against golden files, the progress
 * calls, and boundaries read back through readSlc. Writing goes through writeSlc, except for one
 * test that passes an open QBuffer straight to the writer. The last test covers the CLSP writer,
 * whose output and progress do not grow with the number of layers.
 */
#include "test_support.h"

#include "export/clsp_writer.h"
#include "export/slc_writer.h"
#include "slc_reader.h"
#include "writer_test_support.h"

#include <QBuffer>

using namespace writertest;

using ProgressCalls = QVector<QPair<int, int>>;

// The data tables have a column of this type, and addColumn and QFETCH work only with types known
// to QMetaType.
Q_DECLARE_METATYPE(QVector<SliceLayer>)

namespace {

// Shoelace formula: positive for counter-clockwise, negative for clockwise. A repeated closing
// point adds nothing, since the term of two equal points is 0. For the triangle (1, 2), (11, 2),
// (1, 12) the terms are -20, 130 and -10, and half their sum is 50.
double signedArea(const QPolygonF &polygon)
{
    double sum = 0.0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF &a = polygon[i];
        const QPointF &b = polygon[(i + 1) % polygon.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return 0.5 * sum;
}

QByteArray writeSlc(const SliceResult &result, double thickness, double spot, bool *ok = nullptr,
                    const ProgressCallback &progress = {})
{
    return writeToBytes(
        [&](QFileDevice *file) { return writeSliceSlc(file, result, thickness, spot, progress, nullptr); },
        ok);
}

const QVector<QPointF> ccwTriangle{QPointF(1, 2), QPointF(11, 2), QPointF(1, 12)};

} // namespace

class TestSlcWriter : public QObject
{
    Q_OBJECT
private slots:
    void matchesGoldenFile_data()
    {
        QTest::addColumn<QVector<SliceLayer>>("layers");
        QTest::addColumn<double>("layerHeight");
        QTest::addColumn<double>("thickness");
        QTest::addColumn<QString>("goldenName");
        QTest::addColumn<int>("size");

        // The sizes add up from 410 bytes without any layer record. A record takes 8 bytes for its
        // height and boundary count, which gives 418. The triangle adds two counts and four points
        // of two floats, 8 + 32 = 40, which gives 458.
        QTest::newRow("one triangle") << QVector<SliceLayer>{layerAt(0.05, closedEdges(ccwTriangle))} << 0.1
                                      << 0.1 << "one_triangle.slc" << 458;
        // A thickness of 0 falls back to the layer height of 0.1, so the bytes equal those of the
        // row above.
        QTest::newRow("thickness taken from the layer height")
            << QVector<SliceLayer>{layerAt(0.05, closedEdges(ccwTriangle))} << 0.1 << 0.0
            << "one_triangle.slc" << 458;
        // Layers without segments get no record, so three of them leave the file at its bare 410
        // bytes.
        QTest::newRow("all layers empty") << QVector<SliceLayer>{layerAt(0.1), layerAt(0.2), layerAt(0.3)}
                                          << 0.1 << 0.1 << "all_empty.slc" << 410;
        // No thickness anywhere: 0.1 is used; an open segment gives a record without boundaries,
        // and the empty last layer still sets the termination height.
        QTest::newRow("thickness and layer height 0")
            << QVector<SliceLayer>{layerAt(0.1, {QLineF(0, 0, 5, 0)}), layerAt(0.2)} << 0.0 << 0.0
            << "zero_thickness.slc" << 418;
    }

    void matchesGoldenFile()
    {
        QFETCH(QVector<SliceLayer>, layers);
        QFETCH(double, layerHeight);
        QFETCH(double, thickness);
        QFETCH(QString, goldenName);
        QFETCH(int, size);

        bool ok = false;
        const QByteArray bytes = writeSlc(resultOf(layers, layerHeight), thickness, 0.0, &ok);
        QVERIFY(ok);
        // Comparing the size first reports a missing or extra record as two plain numbers, before
        // the long hex texts.
        QCOMPARE(bytes.size(), size);
        QCOMPARE(bytes.toHex(' '), golden(goldenName).toHex(' '));
    }

    void progressCountsWrittenLayers_data()
    {
        QTest::addColumn<QVector<SliceLayer>>("layers");
        QTest::addColumn<ProgressCalls>("calls");

        const QVector<QLineF> square = rectangleEdges(0, 0, 4, 4);
        // The first number counts the layers written, the second is the total with the empty ones.
        // Two of five layers give (1, 5) and (2, 5), so the last call does not reach the total.
        QTest::newRow("2 of 5 layers with segments")
            << QVector<SliceLayer>{layerAt(0.1), layerAt(0.2, square), layerAt(0.3), layerAt(0.4, square),
                                   layerAt(0.5)}
            << ProgressCalls{{1, 5}, {2, 5}};
        QTest::newRow("no layer with segments")
            << QVector<SliceLayer>{layerAt(0.1), layerAt(0.2)} << ProgressCalls{};
        // The layer has no closed contour, but it has segments and therefore gets a record, and
        // the record is what counts.
        QTest::newRow("open segments still count")
            << QVector<SliceLayer>{layerAt(0.1, {QLineF(0, 0, 1, 0)})} << ProgressCalls{{1, 1}};
    }

    void progressCountsWrittenLayers()
    {
        QFETCH(QVector<SliceLayer>, layers);
        QFETCH(ProgressCalls, calls);
        ProgressLog log;
        bool ok = false;
        writeSlc(resultOf(layers), 0.1, 0.0, &ok, log.callback());
        QVERIFY(ok);
        QCOMPARE(log.calls, calls);
    }

    // Boundaries read back as closed, compensated and oriented (outer counter-clockwise,
    // holes clockwise), whatever the direction of the raw segments.
    void boundariesAreCompensatedAndOriented_data()
    {
        QTest::addColumn<QVector<QLineF>>("segments");
        QTest::addColumn<double>("spot");
        QTest::addColumn<QVector<double>>("areas");

        // The spot is taken off on both sides: 10 - 0.2 = 9.8, and 9.8 squared is 96.04.
        QTest::newRow("square shrinks by the spot")
            << rectangleEdges(0, 0, 10, 10) << 0.1 << QVector<double>{96.04};
        QTest::newRow("clockwise triangle is turned")
            << closedEdges({QPointF(1, 2), QPointF(1, 12), QPointF(11, 2)}) << 0.0 << QVector<double>{50.0};
        // With a spot of 0.5 the outer square shrinks from 20 to 19 mm (361) and the hole grows
        // from 10 to 11 mm (121, negative because it runs clockwise).
        QTest::newRow("hole grows") << rectangleEdges(0, 0, 20, 20) + rectangleEdges(5, 5, 15, 15) << 0.5
                                    << QVector<double>{361.0, -121.0};
        // Taking 0.1 off both sides of a strip 0.1 mm high would leave nothing, so the contour is
        // written unchanged with its area of 10 x 0.1 = 1.
        QTest::newRow("too thin to compensate stays as cut")
            << rectangleEdges(0, 0, 10, 0.1) << 0.1 << QVector<double>{1.0};
    }

    void boundariesAreCompensatedAndOriented()
    {
        QFETCH(QVector<QLineF>, segments);
        QFETCH(double, spot);
        QFETCH(QVector<double>, areas);

        bool ok = false;
        const SlcFile file = readSlc(writeSlc(resultOf({layerAt(0.3, segments)}), 0.1, spot, &ok));
        QVERIFY(ok);
        QVERIFY(file.ok);
        QCOMPARE(file.layers.size(), 1);
        const QVector<QPolygonF> &boundaries = file.layers.first().boundaries;
        QCOMPARE(boundaries.size(), areas.size());
        for (int i = 0; i < areas.size(); ++i) {
            // A closed triangle has four points, the least a boundary can hold. The check also has
            // to come before first() and last(), which must not be called on an empty polygon.
            QVERIFY(boundaries[i].size() >= 4);
            QCOMPARE(boundaries[i].first(), boundaries[i].last());
            QVERIFY2(qAbs(signedArea(boundaries[i]) - areas[i]) < 1e-3,
                     qPrintable(QString::number(signedArea(boundaries[i]))));
        }
    }

    void writesToAnyOpenDevice()
    {
        // A QBuffer is no QFileDevice, so this compiles only while the writer accepts a plain
        // QIODevice. The caller opens the device.
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(writeSliceSlc(&buffer, resultOf({layerAt(0.05, closedEdges(ccwTriangle))}), 0.1, 0.0, {},
                              nullptr));
        QCOMPARE(buffer.data(), golden(QStringLiteral("one_triangle.slc")));
    }

    void clspHoldsThreeLines()
    {
        QVector<SliceLayer> layers;
        for (int i = 0; i < 120; ++i)
            layers.append(layerAt(0.1 * (i + 1)));
        ProgressLog log;
        bool ok = false;
        const QByteArray bytes = writeToBytes(
            [&](QFileDevice *file) {
                return writeSliceClsp(file, resultOf(layers, 0.1), log.callback(), nullptr);
            },
            &ok);
        QVERIFY(ok);
        SD_COMPARE_TEXT(bytes, golden(QStringLiteral("layers_120.clsp")));
        // One step in total, whatever the number of layers: 120 layers still give the single call
        // (1, 1).
        QCOMPARE(log.calls, (ProgressCalls{{1, 1}}));
    }
};

SD_TEST_MAIN(TestSlcWriter)
#include "tst_slc_writer.moc"
