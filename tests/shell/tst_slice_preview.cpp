/*
 * Drives a whole application window and checks what its slice preview shows for hand-made results:
 * layer label, plate share, path slider, drawn lists, mode button and the message when memory runs
 * out. Each test gets a fresh window with a 100 x 100 plate from init(). The tests hand a
 * SliceResult to showResult(), which stores it in the window, sets the layer slider and asks for
 * an update; they then read the widgets, the canvas's draw plan or its painted lines. The window's
 * previewCompensated chooses between toolpaths and the raw split, and sliceDirty has a say in
 * whether stored toolpaths are shown or computed afresh.
 */
#include "workflow_fixture.h"

#include "memory_shortage.h"
#include "paint_recorder.h"
#include "shell/slice_path_canvas.h"
#include "slicing/layer_toolpaths.h"

#include <QTabWidget>
#include <QtMath>

using namespace wf;

namespace {

// A closed loop that starts at (x, y) and runs counter-clockwise with y up. Adjoining edges
// compute their shared corner in the same way, so the ends meet exactly. Taking the first three
// edges leaves the loop open.
QVector<QLineF> rectangleEdges(double x, double y, double w, double h)
{
    return {QLineF(x, y, x + w, y), QLineF(x + w, y, x + w, y + h), QLineF(x + w, y + h, x, y + h),
            QLineF(x, y + h, x, y)};
}

QVector<QLineF> someLines(int count, double y)
{
    QVector<QLineF> lines;
    for (int i = 0; i < count; ++i)
        lines << QLineF(i, y, i + 0.5, y);
    return lines;
}

// A result of `layers` layers, each holding the given raw segments and no toolpaths.
SliceResult rawResult(int layers, const QVector<QLineF> &segments, double layerHeight = 0.1)
{
    SliceResult result;
    result.ok = true;
    result.layerHeightMm = layerHeight;
    result.layers.resize(layers);
    for (int i = 0; i < layers; ++i) {
        result.layers[i].zMm = (i + 0.5) * layerHeight;
        result.layers[i].segments = segments;
    }
    return result;
}

// Shows layer `index` of the result the way a slice leaves the window.
void showResult(AppWindow *window, const SliceResult &result, int index, bool dirty = false)
{
    window->sliceResult = result;
    window->sliceDirty = dirty;
    // The maximum comes before the value, since a slider cuts a value to its range. An empty
    // result would give -1, hence the lower bound of 0.
    window->layerSlider->setMaximum(std::max(0, result.layers.size() - 1));
    window->layerSlider->setEnabled(true);
    window->layerSlider->setValue(index);
    // Called outright because a slider signals only a changed value: showing index 0 on a slider
    // already at 0 would otherwise leave the old preview.
    window->updateSlicePreview(true);
}

// The path lines the canvas draws in a colour; the legend's swatch of that colour, drawn last,
// is left out.
QVector<QLineF> drawnPaths(SlicePathCanvas *canvas, const QColor &color)
{
    PaintRecorder recorder(canvas->size());
    PaintRecorder::record(canvas, &recorder);
    QVector<PaintRecorder::LinesCall> calls = recorder.callsIn(color);
    // A colour that was not painted has no swatch either, and removeLast() must not be called on
    // an empty list.
    if (!calls.isEmpty())
        calls.removeLast();
    QVector<QLineF> lines;
    for (const PaintRecorder::LinesCall &call : calls)
        lines += call.lines;
    return lines;
}

// Direction of the canvas's hatch lines in degrees, 0 ... 180; NaN when they disagree or none
// are drawn.
double hatchDirection(SlicePathCanvas *canvas)
{
    double direction = qQNaN();
    int lines = 0;
    for (const QLineF &line : drawnPaths(canvas, QColor(76, 167, 113))) {
        if (line.length() < 0.2)
            continue;
        // Which end a line starts from does not matter: adding 360 and taking the remainder by 180
        // turns both -45 and 135 into 135.
        double angle = std::fmod(qRadiansToDegrees(std::atan2(line.dy(), line.dx())) + 360.0, 180.0);
        // Rounding can turn a horizontal line into 179.999. Moved to just below 0, it agrees with
        // a line at 0, so the result may be slightly negative.
        if (angle > 179.9)
            angle -= 180.0;
        // The first line sets the direction, and the later ones are held to it within 0.01
        // degrees.
        if (lines++ == 0)
            direction = angle;
        else if (std::fabs(angle - direction) > 0.01)
            return qQNaN();
    }
    return direction;
}

} // namespace

class TestSlicePreview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void layerLabel();
    void plateShare_data();
    void plateShare();
    void pathSlider_data();
    void pathSlider();
    void storedToolpathsOnlyWhileTheyFit_data();
    void storedToolpathsOnlyWhileTheyFit();
    void recomputedHatchAlternatesByLayer_data();
    void recomputedHatchAlternatesByLayer();
    void slcShowsClosedContoursOnly();
    void rawModeAndModeButton();
    void fittedPlugIsMaterial_data();
    void fittedPlugIsMaterial();
    void noResult();
    void layerOutOfMemoryKeepsTheWindow();

private:
    std::unique_ptr<AppWindow> window;
};

// The device is stored once the window exists, so the canvas is then told to read the plate again.
// Events are run after the tab change so that the layout gives the canvas its size. If the size
// check fails, Qt Test does not run the test function.
void TestSlicePreview::init()
{
    window = makeWindow();
    useDevice(QStringLiteral("plate100"), 100.0, 100.0, 100.0, QStringLiteral("gcode"));
    window->canvas->refreshPlate();
    window->tabWidget->setCurrentIndex(1); // lays the canvas out, so that it paints
    QCoreApplication::processEvents();
    QVERIFY(window->canvas->width() > 100);
}

void TestSlicePreview::layerLabel()
{
    showResult(window.get(), rawResult(10, rectangleEdges(10, 10, 20, 30), 0.1), 2);
    QCOMPARE(window->layerValueLabel->text(), QStringLiteral("层 3 / 10\n层高 0.100 mm"));
    // A slider beyond the layers shows the last one.
    window->layerSlider->setMaximum(40);
    window->layerSlider->setValue(40);
    QCOMPARE(window->layerValueLabel->text(), QStringLiteral("层 10 / 10\n层高 0.100 mm"));
}

void TestSlicePreview::plateShare_data()
{
    QTest::addColumn<QVector<QLineF>>("segments");
    QTest::addColumn<int>("origin"); // where the machine origin lies on the 100 x 100 plate
    QTest::addColumn<QString>("status");
    // The share is the part's area on the plate over the plate's area: 600 of 10000 is 6.0 %.
    QTest::newRow("20 x 30 on 100 x 100")
        << rectangleEdges(10, 10, 20, 30) << 0 << QStringLiteral("占平台 6.0%");
    QTest::newRow("larger than the plate")
        << rectangleEdges(-50, -50, 200, 200) << 0 << QStringLiteral("占平台 100.0%");
    // With the fourth edge missing the contour encloses no area, so the status stays empty.
    QTest::newRow("open contour") << rectangleEdges(10, 10, 20, 30).mid(0, 3) << 0 << QString();
    // A model partly beyond the plate is sliced whole; only what lies on the plate is its share.
    QTest::newRow("half beyond the left edge")
        << rectangleEdges(-10, 10, 20, 30) << 0 << QStringLiteral("占平台 3.0%");
    QTest::newRow("wholly beyond") << rectangleEdges(150, 10, 20, 30) << 0 << QStringLiteral("占平台 0.0%");
    // Both loops run the same way round, so the inner one is a hole by lying inside the other.
    // What remains on the plate is 20 x 40 less 10 x 20, which is 600.
    QTest::newRow("hole across the edge") << rectangleEdges(-20, 20, 40, 40) + rectangleEdges(-10, 30, 20, 20)
                                          << 0 << QStringLiteral("占平台 6.0%");
    QTest::newRow("two parts, one half beyond")
        << rectangleEdges(10, 10, 20, 30) + rectangleEdges(-10, 50, 20, 30) << 0
        << QStringLiteral("占平台 9.0%");
    // Crossing the edge and reaching beyond what the polygon library takes: the share cannot be
    // told, and no share is shown rather than a wrong one.
    QTest::newRow("beyond the polygon range") << rectangleEdges(-1e14, 10, 1e14 + 10, 30) << 0 << QString();
    // The layers lie in the machine frame: with the origin elsewhere the plate lies elsewhere.
    QTest::newRow("centre origin, on the plate")
        << rectangleEdges(-10, 10, 20, 30) << 4 << QStringLiteral("占平台 6.0%");
    // With the origin at the centre the plate spans -50 to 50, so only x from 40 to 50 counts: 10
    // x 30.
    QTest::newRow("centre origin, half beyond the right edge")
        << rectangleEdges(40, 10, 20, 30) << 4 << QStringLiteral("占平台 3.0%");
    // Origin 3 puts the plate at -100 to 0 in both directions. Of y from -115 to -85 the upper 15
    // lie on it: 20 x 15 = 300.
    QTest::newRow("top right origin, half beyond the bottom edge")
        << rectangleEdges(-50, -115, 20, 30) << 3 << QStringLiteral("占平台 3.0%");
}

void TestSlicePreview::plateShare()
{
    QFETCH(QVector<QLineF>, segments);
    QFETCH(int, origin);
    QFETCH(QString, status);
    // The origin is stored after init() has refreshed the canvas, so the share has to pick it up
    // when the preview is updated.
    QSettings().setValue(instanceKeyPlatformOrigin(QStringLiteral("plate100")), origin);
    // The share describes the layer and not the view, so both modes must show the same text.
    for (bool compensated : {true, false}) {
        window->previewCompensated = compensated;
        showResult(window.get(), rawResult(1, segments), 0);
        QCOMPARE(window->canvas->currentStatusText(), status);
    }
}

void TestSlicePreview::pathSlider_data()
{
    QTest::addColumn<int>("contours");
    QTest::addColumn<int>("offsets");
    QTest::addColumn<int>("hatch");
    QTest::newRow("nothing") << 0 << 0 << 0;
    QTest::newRow("57 paths") << 20 << 17 << 20;
}

void TestSlicePreview::pathSlider()
{
    QFETCH(int, contours);
    QFETCH(int, offsets);
    QFETCH(int, hatch);
    const int total = contours + offsets + hatch;
    SliceResult result = rawResult(1, QVector<QLineF>());
    result.hasToolpaths = true;
    result.layers[0].contourSegments = someLines(contours, 1);
    result.layers[0].offsetSegments = someLines(offsets, 2);
    result.layers[0].hatchSegments = someLines(hatch, 3);
    result.layers[0].infillBoundarySegments = someLines(hatch ? 4 : 0, 4); // never counted
    // Marked out of date so that the stored lists are shown as they are. The settings in this
    // result were not filled in, and a current result that does not match the page has its
    // toolpaths computed afresh.
    showResult(window.get(), result, 0, true);

    QSlider *slider = window->pathProgressSlider;
    QCOMPARE(slider->isEnabled(), total > 0);
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), total);
    QCOMPARE(slider->value(), total);
    // Without paths the count is -1, which sets no limit, and not 0.
    QCOMPARE(window->canvas->visibleSegmentCount(), total > 0 ? total : -1);
    if (total == 0)
        return;
    QCOMPARE(slider->singleStep(), 1);
    QCOMPARE(slider->pageStep(), 5);
    QVERIFY(window->canvas->drawPlan().full);
    slider->setValue(0);
    QCOMPARE(window->canvas->visibleSegmentCount(), 0);
    QCOMPARE(window->canvas->drawPlan().hatch + window->canvas->drawPlan().contours, 0);
}

void TestSlicePreview::storedToolpathsOnlyWhileTheyFit_data()
{
    QTest::addColumn<bool>("sameParameters");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<bool>("reused");
    QTest::newRow("made with the page's values") << true << false << true;
    QTest::newRow("page changed since") << false << false << false;
    // An out-of-date result keeps showing the toolpaths it was sliced with, whatever the page says
    // now; a current one is recomputed if the page's values differ.
    QTest::newRow("page changed, slice out of date") << false << true << true;
}

void TestSlicePreview::storedToolpathsOnlyWhileTheyFit()
{
    QFETCH(bool, sameParameters);
    QFETCH(bool, dirty);
    QFETCH(bool, reused);
    const SliceParameters p = window->readSliceParameters();
    SliceResult result = rawResult(1, rectangleEdges(10, 10, 20, 20));
    result.hasToolpaths = true;
    result.settings.contourLayers = p.contourLayers;
    result.settings.contourOffsetMm = p.contourOffsetMm;
    result.settings.spotCompensationMm = p.spotCompensationMm;
    // The settings are compared with a tolerance: a spacing off by 0.000004 still counts as equal,
    // one off by 0.5 does not.
    result.settings.infillSpacingMm = p.infillSpacingMm + (sameParameters ? 4e-6 : 0.5);
    result.settings.infillAngleDeg = p.infillAngleDeg;
    result.settings.infillAlternateDeg = p.infillAlternateDeg;
    result.settings.infillGapMm = p.infillGapMm;
    // Stored lists that no recomputation would give.
    result.layers[0].contourSegments = someLines(3, 50);
    result.layers[0].offsetSegments = someLines(2, 60);
    result.layers[0].hatchSegments = someLines(1, 70);
    showResult(window.get(), result, 0, dirty);

    // What the window should compute for this layer from the page's values. The alternate angle is
    // left out because layer 0 takes the plain infill angle.
    const LayerToolpaths fresh =
        buildLayerToolpaths(result.layers[0].segments, p.contourLayers, p.contourOffsetMm,
                            p.spotCompensationMm, p.infillSpacingMm, p.infillAngleDeg, p.infillGapMm);
    const CanvasDrawPlan plan = window->canvas->drawPlan();
    const int contours = reused ? 3 : fresh.contourSegments.size();
    const int offsets = reused ? 2 : fresh.offsetSegments.size();
    const int hatch = reused ? 1 : fresh.hatchSegments.size();
    QCOMPARE(plan.contours, contours);
    QCOMPARE(plan.offsets, offsets);
    QCOMPARE(plan.hatch, hatch);
    QCOMPARE(window->pathProgressSlider->maximum(), contours + offsets + hatch);
    QCOMPARE(window->previewModeButton->text(), QStringLiteral("预览：补偿轮廓"));
    const QString rings = p.contourLayers < 1 ? QStringLiteral("偏移轮廓")
                                              : QStringLiteral("偏移轮廓（+%1 圈）").arg(p.contourLayers);
    QCOMPARE(window->canvas->legendText(1), rings);
}

void TestSlicePreview::recomputedHatchAlternatesByLayer_data()
{
    QTest::addColumn<bool>("ownProfile");
    QTest::addColumn<double>("evenDegrees");
    QTest::addColumn<double>("oddDegrees");
    // Layer 0 takes the infill angle and layer 1 adds the alternate: 0 + 90 = 90 here, 45 + 90 =
    // 135 in the next row.
    QTest::newRow("angle 0, alternate 90") << true << 0.0 << 90.0;
    QTest::newRow("page defaults 45, 90") << false << 45.0 << 135.0;
}

void TestSlicePreview::recomputedHatchAlternatesByLayer()
{
    QFETCH(bool, ownProfile);
    QFETCH(double, evenDegrees);
    QFETCH(double, oddDegrees);
    if (ownProfile) {
        // The profile goes in through the callback given to makeWindow(), so the window from
        // init() is replaced, and the device, tab and layout steps are repeated for the new one.
        window = makeWindow([] { useSliceProfile(0.0, 90.0); });
        useDevice(QStringLiteral("plate100"), 100.0, 100.0, 100.0, QStringLiteral("gcode"));
        window->tabWidget->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    const SliceParameters p = window->readSliceParameters();
    QCOMPARE(p.infillAngleDeg + p.infillAlternateDeg, oddDegrees);
    // Sliced from raw contours: no toolpaths stored, so each layer shown is computed afresh.
    const SliceResult result = rawResult(2, rectangleEdges(10, 10, 30, 30));

    showResult(window.get(), result, 0);
    QVERIFY(window->canvas->drawPlan().hatch > 0);
    QCOMPARE(qRound(hatchDirection(window->canvas) * 100), qRound(evenDegrees * 100));
    // Moving the slider is enough to update the preview; showResult() is not called again.
    window->layerSlider->setValue(1);
    QCOMPARE(qRound(hatchDirection(window->canvas) * 100), qRound(oddDegrees * 100));
}

void TestSlicePreview::slcShowsClosedContoursOnly()
{
    setOutputFormat(QStringLiteral("Slc"));
    QVector<QLineF> segments = rectangleEdges(10, 10, 30, 30);
    segments += rectangleEdges(20, 20, 5, 5);
    showResult(window.get(), rawResult(1, segments), 0);

    const CanvasDrawPlan plan = window->canvas->drawPlan();
    QVERIFY(!window->canvas->isSplitMode());
    QCOMPARE(plan.offsets, 0);
    QCOMPARE(plan.hatch, 0);
    QCOMPARE(plan.boundary, 0);
    // The two rectangles have 8 edges; this is a lower bound, as the compensated contours may have
    // more.
    QVERIFY(plan.contours >= 8);
    QCOMPARE(window->canvas->legendText(1), QStringLiteral("偏移轮廓"));
    QCOMPARE(window->previewModeButton->text(), QStringLiteral("预览：SLC（光斑补偿）"));
    QCOMPARE(window->pathProgressSlider->maximum(), plan.contours);

    // Closed: every edge end starts another edge; the first edge starts nearest the origin.
    const QVector<QLineF> edges = drawnPaths(window->canvas, QColor(55, 110, 210));
    QCOMPARE(edges.size(), plan.contours);
    for (const QLineF &edge : edges) {
        // The successor may stand anywhere in the list, so the last edge of a loop can find the
        // first one.
        const bool continued = std::any_of(edges.begin(), edges.end(), [&](const QLineF &other) {
            return QLineF(edge.p2(), other.p1()).length() < 1e-9;
        });
        QVERIFY(continued);
    }
    // The raw corner nearest the origin is (10, 10), about 14.14 away. Compensation shifts the
    // contours, so the start may lie up to twice the spot value farther out.
    const double spot = window->readSliceParameters().spotCompensationMm;
    QVERIFY(QLineF(QPointF(0, 0), edges.first().p1()).length() <=
            QLineF(0, 0, 10, 10).length() + 2 * spot + 1e-6);
}

void TestSlicePreview::rawModeAndModeButton()
{
    QVector<QLineF> segments = rectangleEdges(10, 10, 30, 30);
    segments += rectangleEdges(20, 20, 5, 5);
    showResult(window.get(), rawResult(3, segments), 1);
    QCOMPARE(window->previewModeButton->text(), QStringLiteral("预览：补偿轮廓"));

    QTest::mouseClick(window->previewModeButton, Qt::LeftButton);
    QVERIFY(!window->previewCompensated);
    QVERIFY(window->canvas->isSplitMode());
    QCOMPARE(window->previewModeButton->text(), QStringLiteral("预览：原始轮廓"));
    const CanvasDrawPlan plan = window->canvas->drawPlan();
    // The small square lies inside the large one, so its 4 edges are holes. The slider covers
    // outer and hole edges, 8 together; engine lines are not counted.
    QCOMPARE(plan.outer, 4);
    QCOMPARE(plan.holes, 4);
    QCOMPARE(window->pathProgressSlider->maximum(), 8);
    QCOMPARE(window->canvas->visibleSegmentCount(), 8);
    QCOMPARE(window->layerValueLabel->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("层 2 / 3"));

    QTest::mouseClick(window->previewModeButton, Qt::LeftButton);
    QVERIFY(window->previewCompensated);
    QVERIFY(!window->canvas->isSplitMode());
}

// A plug filling its bore exactly: containment alone takes both for holes; the facets the cut
// recorded say the plug is material, and the preview's share and split follow them.
void TestSlicePreview::fittedPlugIsMaterial_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<QString>("share");

    // 400 for the block, less 100 for the bore, plus 100 for the plug, gives 400 of 10000.
    QTest::newRow("on the plate") << 10.0 << QStringLiteral("占平台 4.0%");
    // Only the half on the plate counts, the plug's half with it.
    QTest::newRow("half beyond the left edge") << -10.0 << QStringLiteral("占平台 2.0%");
}

void TestSlicePreview::fittedPlugIsMaterial()
{
    QFETCH(double, left);
    QFETCH(QString, share);
    QVector<QLineF> bore;
    // Swapping the ends and prepending turns the loop round: the same four edges, still joined end
    // to end, now run clockwise.
    for (const QLineF &l : rectangleEdges(left + 5, 15, 10, 10))
        bore.prepend(QLineF(l.p2(), l.p1()));
    const QVector<QLineF> segments =
        rectangleEdges(left, 10, 20, 20) + bore + rectangleEdges(left + 5, 15, 10, 10);
    SliceResult result = rawResult(1, segments);
    // All 12 segments get the same side value, so the direction of travel is what tells the bore
    // from the plug.
    result.layers[0].segmentSides = SegmentSides(segments.size(), 1);
    // The raw mode comes last, because the split is checked after the loop.
    for (bool compensated : {true, false}) {
        window->previewCompensated = compensated;
        showResult(window.get(), result, 0);
        QCOMPARE(window->canvas->currentStatusText(), share);
    }
    QVERIFY(window->canvas->isSplitMode());
    const CanvasDrawPlan plan = window->canvas->drawPlan();
    // The block's 4 edges and the plug's 4 are outer contours; the bore's 4 are holes.
    QCOMPARE(plan.outer, 8);
    QCOMPARE(plan.holes, 4);
}

void TestSlicePreview::noResult()
{
    showResult(window.get(), rawResult(2, rectangleEdges(10, 10, 20, 30)), 0);
    window->sliceResult = SliceResult();
    // Gives the update something to reset: the count has to return to -1.
    window->canvas->setVisibleSegmentCount(3);
    window->updateSlicePreview(false);
    QCOMPARE(window->layerValueLabel->text(), QStringLiteral("—"));
    QCOMPARE(window->canvas->visibleSegmentCount(), -1);
    QCOMPARE(window->canvas->visibleSegmentFraction(), 1.0);
    QVERIFY(window->canvas->currentStatusText().isEmpty());
    QCOMPARE(window->canvas->drawPlan().contours, 0);

    // Without a result the mode button only flips the mode; its text follows with the next result.
    const QString text = window->previewModeButton->text();
    QTest::mouseClick(window->previewModeButton, Qt::LeftButton);
    QVERIFY(!window->previewCompensated);
    QCOMPARE(window->previewModeButton->text(), text);
}

void TestSlicePreview::layerOutOfMemoryKeepsTheWindow()
{
    // Raw contours: the compensated preview computes the layer's toolpaths on the window's thread.
    const SliceResult result = rawResult(1, rectangleEdges(0, 0, 100, 100));
    {
        // The shortage lasts only for this block, so the checks and the second update run with
        // memory available. The window has to turn the failure into a message and stay usable.
        sdtest::MemoryShortage shortage(16 * 1024);
        showResult(window.get(), result, 0);
    }
    QCOMPARE(toastText(window.get()), QStringLiteral("内存不足，无法预览这一层。"));
    // No partly computed layer may remain: there is no hatch to draw and the slider has nothing to
    // step through.
    QCOMPARE(window->canvas->drawPlan().hatch, 0);
    QVERIFY(!window->pathProgressSlider->isEnabled());
    // With memory back, the same layer shows.
    window->updateSlicePreview(true);
    QVERIFY(window->canvas->drawPlan().hatch > 0);
}

WF_TEST_MAIN(TestSlicePreview)
#include "tst_slice_preview.moc"
