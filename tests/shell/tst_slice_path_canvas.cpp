/*
 * Checks a canvas that draws a sliced layer over the build plate: grid, fitted bounds, partial
 * drawing, legend, status line, zoom and pan. The helpers store a plate in QSettings, make rows of
 * unit lines and send input events straight to the widget. Drawing is checked through the canvas's
 * own draw plan and through a PaintRecorder, which sorts painted line calls by colour. The
 * settings are shared state: a plate has to be stored before a canvas is built, or picked up
 * afterwards with refreshPlate().
 */
#include "shell/slice_path_canvas.h"

#include "paint_recorder.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QTranslator>
#include <QWheelEvent>

namespace {

// Replaces all settings with a single active device. The active id, the id in the JSON list and
// the group name must agree, or the sizes would not belong to the active device.
void setActivePlate(double w, double d, int origin)
{
    QSettings settings;
    settings.clear();
    const QString group = QStringLiteral("devices/instance/plate");
    settings.setValue(QStringLiteral("devices/active_instance_id"), QStringLiteral("plate"));
    settings.setValue(QStringLiteral("devices/added_list_json"), QStringLiteral("[{\"id\":\"plate\"}]"));
    settings.setValue(group + QStringLiteral("/forming_size_x"), w);
    settings.setValue(group + QStringLiteral("/forming_size_y"), d);
    settings.setValue(group + QStringLiteral("/forming_size_z"), 100.0);
    settings.setValue(group + QStringLiteral("/platform_origin"), origin);
    settings.sync();
}

// A row of n joined lines, each 1 long, starting at x = 0. The unit length also keeps them
// distinct from the 26-pixel legend swatches.
QVector<QLineF> lines(int n, double y = 10.0)
{
    QVector<QLineF> out;
    for (int i = 0; i < n; ++i)
        out << QLineF(i, y, i + 1, y);
    return out;
}

// Delivers the event synchronously, so the canvas has reacted on return. As in Qt, held is the
// state after the event: a press includes its own button, a release leaves it out.
void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint pos)
{
    QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

bool wheel(QWidget *w, QPoint pos, int delta)
{
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
    return event.isAccepted();
}

// These have to equal the colours the canvas paints with, since the recorder finds the calls of a
// list by colour alone.
const QColor gridColor(148, 158, 189);
const QColor contourColor(55, 110, 210);
const QColor offsetColor(216, 121, 66);
const QColor hatchColor(76, 167, 113);
const QColor boundaryColor(149, 76, 198);
const QColor engineColor(140, 140, 150);
const QColor holeColor(220, 30, 30);

} // namespace

class SlicePathCanvasTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so a plate stored by one test cannot change the bounds of
    // another.
    void init() { sdtest::clearSettings(); }

    void gridIsCentredAndSkipsTheBorder_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("d");
        QTest::addColumn<int>("origin");
        QTest::addColumn<QVector<double>>("xs");
        QTest::addColumn<int>("horizontal");
        // Lines lie 20 apart, the remainder is shared equally between both sides, and a line on
        // the border is dropped. With a centred origin the border is at -100 and 100, leaving nine
        // lines from -80 to 80.
        QTest::newRow("200 centre") << 200.0 << 200.0 << 4
                                    << QVector<double>{-80, -60, -40, -20, 0, 20, 40, 60, 80} << 9;
        // 25 holds one whole step and leaves 5, so the lines stand 2.5 from either edge. The depth
        // of 40 is two whole steps, with one line inside, at 20.
        QTest::newRow("25 bottom left") << 25.0 << 40.0 << 0 << QVector<double>{2.5, 22.5} << 1;
        QTest::newRow("narrower than a step") << 15.0 << 15.0 << 0 << QVector<double>{7.5} << 1;
        // A depth of 20 would put lines at 0 and 20, both on the border, so no horizontal line
        // remains.
        QTest::newRow("exact multiple") << 40.0 << 20.0 << 0 << QVector<double>{20} << 0;
    }
    void gridIsCentredAndSkipsTheBorder()
    {
        QFETCH(double, w);
        QFETCH(double, d);
        QFETCH(int, origin);
        QFETCH(QVector<double>, xs);
        QFETCH(int, horizontal);
        double ox = 0, oy = 0;
        if (origin == 4) {
            ox = w / 2;
            oy = d / 2;
        }
        const QVector<QLineF> grid = plateGridLines(w, d, ox, oy);
        QCOMPARE(grid.size(), xs.size() + horizontal);
        for (int i = 0; i < xs.size(); ++i) {
            QCOMPARE(grid[i].x1(), xs[i]);
            QCOMPARE(grid[i].x2(), xs[i]);
            QCOMPARE(grid[i].y1(), -oy);
            QCOMPARE(grid[i].y2(), d - oy);
        }

        // The paint draws exactly these lines in one call, in machine coordinates.
        setActivePlate(w, d, origin);
        SlicePathCanvas canvas;
        canvas.resize(400, 300);
        PaintRecorder rec(canvas.size());
        PaintRecorder::record(&canvas, &rec);
        const auto calls = rec.callsIn(gridColor);
        if (grid.isEmpty()) {
            QVERIFY(calls.isEmpty());
        } else {
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls[0].lines, grid);
        }
    }

    void emptyCanvasFitsThePlateWithPadding()
    {
        setActivePlate(200, 100, 0);
        SlicePathCanvas canvas;
        // The padding is 6 % of the longer side plus 0.5, the same all round: 12.5 here, giving
        // bounds of 225 x 125.
        const double pad = 200 * 0.06 + 0.5;
        QCOMPARE(canvas.currentBounds(), QRectF(-pad, -pad, 200 + 2 * pad, 100 + 2 * pad));
        QCOMPARE(canvas.legendRowCount(), 3);
        QVERIFY(canvas.currentStatusText().isEmpty());

        // Lines beyond the plate widen the bounds; a reset of the plate keeps them.
        canvas.setSegments({QLineF(-50, 0, 0, 0)}, true);
        // The content now spans -50 to 200, so the padding is taken from 250: 15.5, with the left
        // bound at -65.5.
        QCOMPARE(canvas.currentBounds().left(), -50 - (250 * 0.06 + 0.5));
        setActivePlate(300, 100, 0);
        canvas.refreshPlate();
        // Line and new plate together span 350; a padding of 21.5 on both sides makes 393.
        QCOMPARE(canvas.currentBounds().width(), 350 * 1.12 + 1.0);
    }

    // A count that is not negative wins over the fraction; -1 leaves the choice to the fraction.
    // Toolpaths fill up in the order hatch, offsets, contours, so a count of 5 takes 3 hatch and 2
    // offset lines. The boundary is not counted and appears with the full drawing.
    void visibleItemsFollowTheScanOrder_data()
    {
        QTest::addColumn<bool>("split");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QVector<int>>(
            "plan"); // full, engine, outer, holes, contours, offsets, hatch, boundary
        // Toolpath lists: 10 contour, 4 offset, 3 hatch, 2 boundary. Split: 6 outer, 1 hole, 5 engine.
        QTest::newRow("count 5") << false << 5 << 1.0 << QVector<int>{0, 0, 0, 0, 0, 2, 3, 0};
        QTest::newRow("count 0 toolpath") << false << 0 << 1.0 << QVector<int>{0, 0, 0, 0, 0, 0, 0, 0};
        // The engine lines are outside the count: all 5 are drawn even at 0, and the split total
        // is 6 + 1 = 7.
        QTest::newRow("count 0 split") << true << 0 << 1.0 << QVector<int>{0, 5, 0, 0, 0, 0, 0, 0};
        QTest::newRow("split 6 of 7") << true << 6 << 1.0 << QVector<int>{0, 5, 6, 0, 0, 0, 0, 0};
        // Half of 7 is 3.5, which gives 3 lines, all from the outer contours.
        QTest::newRow("half of 7") << true << -1 << 0.5 << QVector<int>{0, 5, 3, 0, 0, 0, 0, 0};
        QTest::newRow("fraction 1") << false << -1 << 1.0 << QVector<int>{1, 0, 0, 0, 10, 4, 3, 2};
        QTest::newRow("count above total") << false << 99 << 0.0 << QVector<int>{1, 0, 0, 0, 10, 4, 3, 2};
        QTest::newRow("count 12") << false << 12 << 1.0 << QVector<int>{0, 0, 0, 0, 5, 4, 3, 0};
    }
    void visibleItemsFollowTheScanOrder()
    {
        QFETCH(bool, split);
        QFETCH(int, count);
        QFETCH(double, fraction);
        QFETCH(QVector<int>, plan);
        SlicePathCanvas canvas;
        canvas.resize(400, 300);
        if (split)
            canvas.setContourSplit(lines(6, 1), lines(1, 2), lines(5, 3), false);
        else
            canvas.setToolpaths(lines(10, 1), lines(4, 2), lines(3, 3), lines(2, 4), 2, false);
        canvas.setVisibleFraction(fraction);
        canvas.setVisibleSegmentCount(count);
        const CanvasDrawPlan p = canvas.drawPlan();
        const QVector<int> got{p.full ? 1 : 0, p.engine,  p.outer, p.holes,
                               p.contours,     p.offsets, p.hatch, p.boundary};
        QCOMPARE(got, plan);

        // One drawLines call per list drawn, each with the first lines of its list.
        PaintRecorder rec(canvas.size());
        PaintRecorder::record(&canvas, &rec);
        auto drawn = [&](const QColor &color) {
            int n = 0;
            for (const auto &call : rec.callsIn(color)) {
                // The legend's 26-pixel swatch is drawn in the same colours; leave it out.
                if (!(call.lines.size() == 1 && qFuzzyCompare(call.lines[0].length(), 26.0)))
                    n += call.lines.size();
            }
            return n;
        };
        if (!split) {
            QCOMPARE(drawn(hatchColor), p.hatch);
            QCOMPARE(drawn(offsetColor), p.offsets);
            QCOMPARE(drawn(contourColor), p.contours);
        } else {
            QCOMPARE(drawn(engineColor), p.engine);
            QCOMPARE(drawn(holeColor), p.holes);
        }
    }

    void fullDrawingPutsTheHatchOnTop()
    {
        SlicePathCanvas canvas;
        canvas.resize(400, 300);
        canvas.setToolpaths(lines(3, 1), lines(2, 2), lines(4, 3), lines(2, 4), 1, false);
        PaintRecorder rec(canvas.size());
        PaintRecorder::record(&canvas, &rec);
        QVector<QRgb> order;
        for (const auto &call : rec.calls()) {
            // Legend swatches are calls of one line, which is why each list here has two or more.
            // The grid is left out by its colour.
            if (call.lines.size() >= 2 && call.color.rgb() != gridColor.rgb())
                order << call.color.rgb();
        }
        // Later calls paint over earlier ones. This order differs from the scan order, in which
        // the hatch comes first.
        QCOMPARE(order, (QVector<QRgb>{contourColor.rgb(), offsetColor.rgb(), boundaryColor.rgb(),
                                       hatchColor.rgb()}));
        QCOMPARE(rec.callsIn(hatchColor).first().lines, lines(4, 3));
    }

    void legendAndStatus_data()
    {
        QTest::addColumn<int>("mode"); // 0 toolpath, 1 toolpath with boundary, 2 split
        QTest::addColumn<int>("rings");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("texts");
        // Toolpath legends are 18 per row plus 16 high: 70 for three rows, 88 for four. The split
        // legend needs 80 for its three.
        QTest::newRow("toolpath, no rings") << 0 << 0 << 70 << QStringList{"原始线段", "偏移轮廓", "填充线"};
        QTest::newRow("toolpath, 3 rings")
            << 1 << 3 << 88 << QStringList{"原始线段", "偏移轮廓（+3 圈）", "填充线", "填充域轮廓"};
        QTest::newRow("split") << 2 << 0 << 80 << QStringList{"引擎交线", "外轮廓", "内轮廓"};
    }
    void legendAndStatus()
    {
        QFETCH(int, mode);
        QFETCH(int, rings);
        QFETCH(int, height);
        QFETCH(QStringList, texts);
        SlicePathCanvas canvas;
        canvas.resize(500, 400);
        if (mode == 2)
            canvas.setContourSplit(lines(2), {}, lines(2), true);
        else
            canvas.setToolpaths(lines(2), lines(1), lines(1), mode == 1 ? lines(1) : QVector<QLineF>(), rings,
                                true);
        QCOMPARE(canvas.legendRect(), QRect(12, 400 - 12 - height, 260, height));
        QStringList got;
        for (int row = 0; row < canvas.legendRowCount(); ++row)
            got << canvas.legendText(row);
        QCOMPARE(got, texts);

        canvas.setStatusText(QStringLiteral("占平台 12.5%"));
        // The status line takes 22 pixels below the legend and lifts it by that much.
        // QRect::bottom() is top + height - 1, hence the + 1.
        QCOMPARE(canvas.legendRect().bottom() + 1, 400 - 12 - 22);
        PaintRecorder rec(canvas.size());
        PaintRecorder::record(&canvas, &rec);
        // Text runs may be split by script, so compare the whole text drawn.
        QCOMPARE(rec.texts().join(QString()), texts.join(QString()) + QStringLiteral("占平台 12.5%"));

        // A new layer starts without a status line.
        canvas.setSegments(lines(1), false);
        QVERIFY(canvas.currentStatusText().isEmpty());
    }

    void englishLegendCountsRings_data()
    {
        QTest::addColumn<int>("rings");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << "Offset contours (+1 ring)";
        QTest::newRow("three") << 3 << "Offset contours (+3 rings)";
    }
    void englishLegendCountsRings()
    {
        QFETCH(int, rings);
        QFETCH(QString, text);
        QTranslator english;
        if (!english.load(QStringLiteral("SINTERDESK_en_US"), QStringLiteral(SD_TRANSLATIONS_DIR)))
            QSKIP("no English translation built");
        QCoreApplication::installTranslator(&english);
        SlicePathCanvas canvas;
        canvas.setToolpaths(lines(2), lines(1), lines(1), {}, rings, true);
        const QString got = canvas.legendText(1);
        // QCOMPARE leaves the function on failure, so the text is kept in a variable and the
        // translator removed before comparing.
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(got, text);
    }

    void wheelZoomsAboutTheCursor()
    {
        SlicePathCanvas canvas;
        canvas.resize(600, 400);
        const QPoint cursor(420, 130);
        // k0 is the number of pixels per machine unit at zoom 1. The point under the cursor is
        // worked out with y turned round, because widget y grows downwards; after zooming it must
        // still map to the cursor.
        const double k0 = canvas.mapToWidget(QPointF(1, 0)).x() - canvas.mapToWidget(QPointF(0, 0)).x();
        const QPointF under((cursor.x() - canvas.mapToWidget(QPointF(0, 0)).x()) / k0,
                            (canvas.mapToWidget(QPointF(0, 0)).y() - cursor.y()) / k0);
        QVERIFY(wheel(&canvas, cursor, 120));
        QCOMPARE(canvas.zoomFactor(), 1.12);
        const QPointF after = canvas.mapToWidget(under);
        QVERIFY(qAbs(after.x() - cursor.x()) < 1e-6);
        QVERIFY(qAbs(after.y() - cursor.y()) < 1e-6);

        // 61 notches of 1.12 would pass 1000, so the factor is held at its limit of 80, reached at
        // the 39th.
        for (int i = 0; i < 60; ++i)
            wheel(&canvas, cursor, 120);
        QCOMPARE(canvas.zoomFactor(), 80.0);
        // At the limit a notch is still accepted but must not move the pan, or the drawing would
        // drift while the zoom stands still.
        const double panX = canvas.viewPanX();
        QVERIFY(wheel(&canvas, cursor, 120));
        QCOMPARE(canvas.zoomFactor(), 80.0);
        QCOMPARE(canvas.viewPanX(), panX);

        // A left double click restores the view.
        mouse(&canvas, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, cursor);
        QCOMPARE(canvas.zoomFactor(), 1.0);
        QCOMPARE(canvas.viewPanX(), 0.0);
    }

    void panKeepsGoingWhileOnePanButtonIsHeld()
    {
        SlicePathCanvas canvas;
        canvas.resize(300, 300);
        mouse(&canvas, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(100, 100));
        // The second pan button goes down and the first comes up without ending the pan. The move
        // is measured from (100, 100), giving 10 and -5.
        mouse(&canvas, QEvent::MouseButtonPress, Qt::MiddleButton, Qt::RightButton | Qt::MiddleButton,
              QPoint(100, 100));
        mouse(&canvas, QEvent::MouseButtonRelease, Qt::RightButton, Qt::MiddleButton, QPoint(100, 100));
        mouse(&canvas, QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, QPoint(110, 95));
        QCOMPARE(canvas.viewPanX(), 10.0);
        QCOMPARE(canvas.viewPanY(), -5.0);
        mouse(&canvas, QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, QPoint(110, 95));
        // This move claims a held button, but the release has already ended the pan, so the button
        // state of a move alone must not start it again.
        mouse(&canvas, QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, QPoint(150, 150));
        QCOMPARE(canvas.viewPanX(), 10.0);
    }

    void listSettersResetTheViewOnlyWhenAsked()
    {
        SlicePathCanvas canvas;
        canvas.resize(300, 300);
        wheel(&canvas, QPoint(50, 50), 240);
        canvas.setVisibleSegmentCount(4);
        canvas.setSegments(lines(3), false);
        QVERIFY(canvas.zoomFactor() > 1.0);
        // The count stays as set although the new list has 3 lines; it is not cut to the list.
        QCOMPARE(canvas.visibleSegmentCount(), 4);
        canvas.setContourSplit(lines(3), {}, {}, true);
        QCOMPARE(canvas.zoomFactor(), 1.0);
        QVERIFY(canvas.isSplitMode());
        canvas.setVisibleFraction(7.0);
        QCOMPARE(canvas.visibleSegmentFraction(), 1.0);
    }
};

SD_TEST_MAIN_WIDGETS(SlicePathCanvasTest)
#include "tst_slice_path_canvas.moc"
