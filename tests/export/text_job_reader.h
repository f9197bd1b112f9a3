#pragma once

#include <QByteArray>
#include <QLineF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>

// Reads the scan moves of a G-code or CLP job back, layer by layer, for the tests: a jump line
// moves the cursor, a scan line is one exposed segment from the cursor to its point.
struct ScanLayer
{
    double z = 0.0;
    QVector<QLineF> scans;
};

struct TextJob
{
    bool ok = false;
    QVector<ScanLayer> layers;
};

inline bool readPoint(const QString &rest, QPointF *point)
{
    // rest: "X<number> Y<number>"
    const QStringList parts = rest.split(QLatin1Char(' '));
    if (parts.size() != 2 || !parts[0].startsWith(QLatin1Char('X')) || !parts[1].startsWith(QLatin1Char('Y')))
        return false;
    bool okX = false;
    bool okY = false;
    point->setX(parts[0].mid(1).toDouble(&okX));
    point->setY(parts[1].mid(1).toDouble(&okY));
    return okX && okY;
}

// jumpTag and scanTag: "G0 " and "G1 " for G-code, "M " and "S " for CLP.
inline TextJob readTextJob(const QByteArray &bytes, const QString &jumpTag, const QString &scanTag)
{
    TextJob job;
    QPointF cursor;
    bool started = false;
    bool ended = false;
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (line == QLatin1String("START")) {
            started = true;
        } else if (line == QLatin1String("END")) {
            ended = true;
        } else if (!started || line.isEmpty()) {
            continue;
        } else if (line.startsWith(QLatin1String("# LAYER "))) {
            job.layers.append(ScanLayer());
        } else if (line.startsWith(QLatin1String("# Z="))) {
            if (job.layers.isEmpty())
                return job;
            job.layers.last().z = line.mid(4).toDouble();
        } else if (line.startsWith(jumpTag + QLatin1Char('X'))) {
            if (!readPoint(line.mid(jumpTag.size()), &cursor))
                return job;
        } else if (line.startsWith(scanTag + QLatin1Char('X'))) {
            QPointF end;
            if (job.layers.isEmpty() || !readPoint(line.mid(scanTag.size()), &end))
                return job;
            job.layers.last().scans.append(QLineF(cursor, end));
            cursor = end;
        }
    }
    job.ok = started && ended;
    return job;
}

// True when every expected segment has a written one with the same end points within the
// tolerance, in either direction, and nothing is left over.
inline bool sameSegments(QVector<QLineF> written, const QVector<QLineF> &expected, double tolerance)
{
    if (written.size() != expected.size())
        return false;
    const auto near = [tolerance](const QPointF &a, const QPointF &b) {
        return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
    };
    for (const QLineF &e : expected) {
        bool found = false;
        for (int i = 0; i < written.size(); ++i) {
            const QLineF &w = written[i];
            if ((near(w.p1(), e.p1()) && near(w.p2(), e.p2())) ||
                (near(w.p1(), e.p2()) && near(w.p2(), e.p1()))) {
                written.remove(i);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}
