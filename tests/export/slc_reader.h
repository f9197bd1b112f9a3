/*
 * Parses a whole SLC file from memory into header text, sampling values and layers of boundary
 * polygons. readSlc walks the bytes once, front to back, and returns early on the first mismatch;
 * ok stays false then, while the fields read so far keep their values. Only a termination record
 * that ends the data exactly sets ok.
 */
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QPolygonF>
#include <QVector>

// A small SLC reader for the tests: reads back what the writer wrote (one sampling-table entry,
// boundaries without gaps) and fails on anything it does not expect.
struct SlcLayerRecord
{
    float z = 0.0f;
    QVector<QPolygonF> boundaries; // as stored, the closing repeat of the first point included
};

struct SlcFile
{
    bool ok = false;
    QByteArray headerText;
    float minZ = 0.0f;
    float thickness = 0.0f;
    QVector<SlcLayerRecord> layers;
    float terminationZ = 0.0f;
};

inline SlcFile readSlc(const QByteArray &bytes)
{
    SlcFile file;
    const int headerEnd = bytes.indexOf("\r\n\x1a");
    // Behind the header text come 3 marker bytes, 256 skipped bytes, the one-byte table size and
    // four 4-byte floats; a header text of 10 bytes therefore needs at least 286 bytes in all.
    if (headerEnd < 0 || bytes.size() < headerEnd + 3 + 256 + 1 + 16)
        return file;
    file.headerText = bytes.left(headerEnd);
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in.skipRawData(headerEnd + 3 + 256);
    quint8 tableSize = 0;
    float lineWidth = 0.0f;
    float reserved = 0.0f;
    in >> tableSize >> file.minZ >> file.thickness >> lineWidth >> reserved;
    if (tableSize != 1)
        return file;
    for (;;) {
        float z = 0.0f;
        qint32 count = 0;
        in >> z >> count;
        if (in.status() != QDataStream::Ok)
            return file;
        if (count == -1) {
            file.terminationZ = z;
            file.ok = in.atEnd();
            return file;
        }
        if (count < 0)
            return file;
        SlcLayerRecord layer;
        layer.z = z;
        for (qint32 b = 0; b < count; ++b) {
            quint32 vertices = 0;
            quint32 gaps = 0;
            in >> vertices >> gaps;
            // The bound keeps a damaged count from running the loop for billions of points. Data
            // that ends inside the points is noticed at the next status check, as the stream keeps
            // its error.
            if (in.status() != QDataStream::Ok || gaps != 0 || vertices > quint32(bytes.size()))
                return file;
            QPolygonF polygon;
            for (quint32 v = 0; v < vertices; ++v) {
                float x = 0.0f;
                float y = 0.0f;
                in >> x >> y;
                polygon.append(QPointF(x, y));
            }
            layer.boundaries.append(polygon);
        }
        file.layers.append(layer);
    }
}
