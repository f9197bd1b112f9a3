/*
 * Builds STL test data in memory: a box becomes a list of facets, and the list becomes either the
 * bytes of a binary STL or the text of an ASCII one, ready to be written to disk. The encoders
 * write the facets as given and check nothing, so a test can change a normal, the declared count
 * or the line end to get unusual input.
 */
#pragma once

#include "scene/model_table.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <cstring>

namespace stlfix {

// One triangle as STL stores it: the normal, then three corners of x, y, z.
struct Facet
{
    float n[3];
    float v[3][3];
};

// The 12 facets of an axis-aligned box from the origin to (sx, sy, sz), outward normals.
inline QVector<Facet> boxFacets(float sx, float sy, float sz)
{
    const float c[8][3] = {{0, 0, 0},  {sx, 0, 0},  {sx, sy, 0},  {0, sy, 0},
                           {0, 0, sz}, {sx, 0, sz}, {sx, sy, sz}, {0, sy, sz}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    // One normal for two facets, in the order of the faces in f: facets 4 and 5 lie in the y = 0
    // plane and take n[4 / 2] = (0, -1, 0).
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    QVector<Facet> facets;
    for (int i = 0; i < 12; ++i) {
        Facet facet;
        std::memcpy(facet.n, n[i / 2], sizeof facet.n);
        for (int k = 0; k < 3; ++k)
            std::memcpy(facet.v[k], c[f[i][k]], sizeof facet.v[k]);
        facets.append(facet);
    }
    return facets;
}

// A binary STL: 80-byte header (padded with zeros), count (the real one unless given), records.
inline QByteArray binaryStl(const QVector<Facet> &facets, const QByteArray &header = QByteArray(),
                            qint64 declaredCount = -1)
{
    QByteArray bytes = header.left(80);
    // The cut to 80 above keeps this length from going negative; a 5-byte header gets 75 zeros.
    bytes.append(QByteArray(80 - bytes.size(), '\0'));
    // A count that differs from the number of records makes a file whose length contradicts its
    // header.
    const quint32 count = declaredCount < 0 ? quint32(facets.size()) : quint32(declaredCount);
    // Low byte first whatever the host: 12 becomes 0C 00 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.append(char((count >> (8 * i)) & 0xff));
    for (const Facet &f : facets) {
        bytes.append(reinterpret_cast<const char *>(f.n), 12);
        for (int k = 0; k < 3; ++k)
            bytes.append(reinterpret_cast<const char *>(f.v[k]), 12);
        // The attribute word completes the 50-byte record, so 12 facets give 84 + 600 = 684 bytes.
        bytes.append(2, '\0');
    }
    return bytes;
}

// An ASCII STL with the given line end; the numbers printed with a decimal point.
inline QByteArray asciiStl(const QVector<Facet> &facets, const QByteArray &eol = "\n", bool finalEol = true)
{
    // Nine significant digits are enough to read back the same float.
    auto num = [](float v) { return QByteArray::number(double(v), 'g', 9); };
    QByteArray text = "solid part" + eol;
    for (const Facet &f : facets) {
        text += "  facet normal " + num(f.n[0]) + ' ' + num(f.n[1]) + ' ' + num(f.n[2]) + eol;
        text += "    outer loop" + eol;
        for (int k = 0; k < 3; ++k)
            text += "      vertex " + num(f.v[k][0]) + ' ' + num(f.v[k][1]) + ' ' + num(f.v[k][2]) + eol;
        text += "    endloop" + eol;
        text += "  endfacet" + eol;
    }
    text += "endsolid part";
    if (finalEol)
        text += eol;
    return text;
}

// False if the file can't be opened or takes fewer bytes than given; an existing file is replaced.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace stlfix
