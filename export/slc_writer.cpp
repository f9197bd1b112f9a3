#include "export/slc_writer.h"

#include "export/text_sink.h"
#include "export/writer_common.h"
#include "slicing/layer_toolpaths.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QPolygonF>

namespace {

// The EXTENTS values are part of the fixed text; readers take the part's size from the
// layers, not from here.
const char slcHeaderText[] = "-SLCVER 2.0 -UNIT MM -TYPE PART -PACKAGE MATERIALISE C-TOOLS 2.xx "
                             "-EXTENTS 0.05000,10.00000 0.05000,10.00000 0.000000,10.00000";
static_assert(sizeof(slcHeaderText) - 1 == 126, "the header text fills 126 of the 128 header bytes");

void writeRaw(QDataStream &out, const QByteArray &bytes)
{
    out.writeRawData(bytes.constData(), bytes.size());
}

void writePreamble(QDataStream &out, double thicknessMm)
{
    writeRaw(out, QByteArray(slcHeaderText) + "\r\n");
    writeRaw(out, QByteArray(1, '\x1a'));
    writeRaw(out, QByteArray(256, ' '));
    out << quint8(1);
    out << 0.0f << float(thicknessMm) << 0.0f << 0.0f;
}

void writeLayerRecord(QDataStream &out, double zMm, const QVector<QPolygonF> &polygons)
{
    qint32 kept = 0;
    for (const QPolygonF &polygon : polygons) {
        if (polygon.size() >= 3)
            ++kept;
    }
    out << float(zMm) << kept;
    for (const QPolygonF &polygon : polygons) {
        if (polygon.size() < 3)
            continue;
        // Every boundary is closed explicitly by repeating its first point; the gap count is 0.
        out << quint32(polygon.size() + 1) << quint32(0);
        for (const QPointF &p : polygon)
            out << float(p.x()) << float(p.y());
        out << float(polygon.first().x()) << float(polygon.first().y());
    }
}

bool writeSlc(QIODevice *device, const SliceResult &result, double layerThicknessMm,
              double spotCompensationMm, const ProgressCallback &progress, QString *error)
{
    if (!sdexport::checkWriterInputs(device, result, error))
        return false;
    double thickness = layerThicknessMm;
    if (!(thickness > 0.0))
        thickness = result.layerHeightMm > 0.0 ? result.layerHeightMm : 0.1;

    // Records are encoded in memory and handed over in large blocks, so that a write the disk
    // takes only in part is retried for the rest and its refusal gives the system's reason.
    sdexport::TextSink sink(device);
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    const auto flushRecord = [&] {
        sink.append(record);
        record.clear();
        out.device()->seek(0);
    };
    writePreamble(out, thickness);
    flushRecord();

    const QVector<SliceLayer> &layers = result.layers;
    const int total = layers.size();
    int written = 0;
    const bool complete = sdexport::forEachLayerInBlocks<QVector<QPolygonF>>(
        total, [&](int i) { return !layers[i].segments.isEmpty(); },
        [&](int i) {
            return buildCompensatedContourPolygons(layers[i].segments, spotCompensationMm,
                                                   layers[i].segmentSides);
        },
        [&](int i, QVector<QPolygonF> *polygons) {
            if (!polygons)
                return;
            writeLayerRecord(out, layers[i].zMm, *polygons);
            flushRecord();
            ++written;
            if (progress)
                progress(written, total);
        });
    if (!complete) {
        sink.finish(nullptr);
        if (error)
            *error = sdexport::outOfMemoryText();
        return false;
    }

    // The termination height follows the last layer of the result even when that layer had
    // no record of its own.
    out << float(thickness + layers.last().zMm) << qint32(-1);
    flushRecord();
    return sink.finish(error);
}

} // namespace

bool writeSliceSlc(QIODevice *device, const SliceResult &result, double layerThicknessMm,
                   double spotCompensationMm, const ProgressCallback &progress, QString *error)
{
    return sdexport::guardedWrite(error, [&] {
        return writeSlc(device, result, layerThicknessMm, spotCompensationMm, progress, error);
    });
}
