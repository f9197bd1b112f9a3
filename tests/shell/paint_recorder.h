/*
 * Records the lines and texts a widget paints, so that tests can check them without comparing
 * pixels. record() renders a widget into the device, QPainter asks paintEngine() for the engine,
 * and the engine stores each call together with the pen last reported to it. Nothing clears the
 * stored calls, so rendering twice into one recorder adds to the first result.
 */
#pragma once

#include <QColor>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QString>
#include <QTextItem>
#include <QVector>
#include <QWidget>

// A paint device that keeps what a widget draws instead of rasterising it: every drawLines call
// with its pen colour and its lines in the painter's own coordinates (the engine claims to
// transform primitives itself, so the painter hands them over untransformed), and every text.
class PaintRecorder : public QPaintDevice
{
public:
    struct LinesCall
    {
        QColor color;
        QVector<QLineF> lines;
    };

    explicit PaintRecorder(QSize size) : size(size) {}
    ~PaintRecorder() override = default;

    // QPaintDevice declares this const although painting changes the engine, which is why the
    // engine member is mutable.
    QPaintEngine *paintEngine() const override { return &engine; }

    // The calls whose pen has the given colour.
    QVector<LinesCall> callsIn(const QColor &color) const
    {
        QVector<LinesCall> out;
        for (const LinesCall &call : engine.calls) {
            // rgb() leaves out alpha, so a half transparent pen matches the opaque colour with the
            // same red, green and blue.
            if (call.color.rgb() == color.rgb())
                out << call;
        }
        return out;
    }
    const QVector<LinesCall> &calls() const { return engine.calls; }
    const QStringList &texts() const { return engine.texts; }

    static void record(QWidget *widget, PaintRecorder *into) { widget->render(into); }

protected:
    // Fixed 96 dpi and a pixel ratio of 1 keep font sizes and layout independent of the screen the
    // test runs on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        // Covers the sizes in millimetres among others, which are reported as 0.
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            // The painter reports only what has changed since the last update, so the pen must be
            // kept for the drawing calls that follow.
            if (state.state() & QPaintEngine::DirtyPen)
                pen = state.pen();
        }
        // The array belongs to the painter, so its lines are copied. Lines passed together stay
        // together in one LinesCall.
        void drawLines(const QLineF *lines, int count) override
        {
            LinesCall call;
            call.color = pen.color();
            for (int i = 0; i < count; ++i)
                call.lines << lines[i];
            calls << call;
        }
        // Integer lines are converted to QLineF, so readers find both kinds in the same list.
        void drawLines(const QLine *lines, int count) override
        {
            LinesCall call;
            call.color = pen.color();
            for (int i = 0; i < count; ++i)
                call.lines << QLineF(lines[i]);
            calls << call;
        }
        // Keeps the text alone; its position, font and colour are dropped.
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        // Shapes that arrive as polygons, rectangles or paths are discarded, so an outline drawn
        // that way does not appear among the recorded lines.
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *, int) override {}
        void drawRects(const QRect *, int) override {}
        void drawPath(const QPainterPath &) override {}
        Type type() const override { return QPaintEngine::User; }

        QPen pen;
        QVector<LinesCall> calls;
        QStringList texts;
    };

    QSize size;
    mutable Engine engine;
};
