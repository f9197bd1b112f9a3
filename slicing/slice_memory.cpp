#include "slicing/slice_memory.h"

#include "slicing/contour_nesting.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();
constexpr double degreesToRadians = 0.017453292519943295;
// The toolpath code gives a layer no hatch from this many lines on.
constexpr double maxHatchLines = 1.0e6;
// What a layer's worker holds besides its kept lists, per unit of the layer. A raw segment is
// copied by cleaning and bridging, has both ends in the assembly's point table and is a point
// of the assembled path before it is simplified; every copy the cleaning keeps carries its
// facet side and voting length, and two such lists are alive while it deduplicates. On a
// smooth wall (a finely meshed cylinder) simplifying leaves few contour edges, so this alone
// has to carry the preparation: about 300 bytes a raw segment measured on one such layer, and
// about 330 with fifteen of them on the pool at once, whose arenas keep more apart. A contour
// edge is a point of the prepared, compensated and offset paths and of the polygon library's
// own edges for each offset; a hatch line is a path of two points in both number forms; a
// hatch piece is a crossing pair, a piece in a list that grows by doubling and a sort entry
// before it is appended.
constexpr double preparedBytesPerSegment = 352.0;
constexpr double pathBytesPerEdge = 200.0;
constexpr double hatchLineBytes = 150.0;
constexpr double hatchPieceBytes = 150.0;
// The kept lists are sized exactly, but the allocator keeps records of its own and the working
// data freed between them leaves gaps it cannot give back.
constexpr double allocatorShare = 0.1;
// A pool thread's stack and allocator arena, brought into use by its first layer.
constexpr double threadBytes = 1024.0 * 1024.0;

std::int64_t limitOf(int resource)
{
    rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > rlim_t(unlimited))
        return unlimited;
    return std::int64_t(limit.rlim_cur);
}

// A number in a control-group file; "max" or anything unreadable counts as no limit.
std::int64_t numberInFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return unlimited;
    bool ok = false;
    const qint64 value = file.readLine(64).trimmed().toLongLong(&ok);
    return ok && value > 0 ? std::int64_t(value) : unlimited;
}

} // namespace

std::int64_t sliceMemoryBudgetBytes()
{
    std::int64_t limit = unlimited;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        limit = std::int64_t(pages) * pageSize;
    // The two paths are where control groups version 2 and version 1 keep the limit; an absent one
    // reads as unlimited and so never wins the minimum.
    limit =
        std::min({limit, limitOf(RLIMIT_AS), limitOf(RLIMIT_DATA), numberInFile("/sys/fs/cgroup/memory.max"),
                  numberInFile("/sys/fs/cgroup/memory/memory.limit_in_bytes")});
    // Dividing first keeps the result in range even when no limit was found and limit is the
    // 64-bit maximum.
    return limit / 4 * 3;
}

std::int64_t residentMemoryBytes()
{
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readLine(256).split(' ');
    if (fields.size() < 2)
        return 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // The second field counts resident pages: 1000 pages of 4096 bytes give 4096000. A field that
    // does not parse gives 0.
    return std::max<std::int64_t>(0, fields.at(1).toLongLong()) * std::max<long>(pageSize, 0);
}

LayerToolpathMemory layerToolpathMemory(const QVector<QLineF> &segments, int contourLayers,
                                        double contourOffsetMm, double hatchInsetMm, double infillSpacingMm,
                                        double hatchAngleDeg, const LayerContourCount &contours)
{
    LayerToolpathMemory memory;
    if (segments.isEmpty())
        return memory;
    // Across the hatch lines: the coordinate that the hatch frame (turned by -angle) calls y.
    const double alpha = hatchAngleDeg * degreesToRadians;
    const double sn = std::sin(alpha);
    const double cs = std::cos(alpha);
    double across = 0.0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    double minX = lo, maxX = hi, minY = lo, maxY = hi;
    for (const QLineF &s : segments) {
        const double a = -s.x1() * sn + s.y1() * cs;
        const double b = -s.x2() * sn + s.y2() * cs;
        across += std::fabs(b - a);
        lo = std::min({lo, a, b});
        hi = std::max({hi, a, b});
        minX = std::min({minX, s.x1(), s.x2()});
        maxX = std::max({maxX, s.x1(), s.x2()});
        minY = std::min({minY, s.y1(), s.y2()});
        maxY = std::max({maxY, s.y1(), s.y2()});
    }
    const double raw = double(segments.size());
    const double outline = contours.edges < 0 ? raw : double(contours.edges);
    // Every loop closes over three segments at least, which bounds the holes when uncounted.
    const double holes = contours.holes < 0 ? std::floor(raw / 3.0) : double(contours.holes);
    double hatchLines = 0.0;
    double hatch = 0.0;
    if (infillSpacingMm > 1e-9 && (hi - lo) / infillSpacingMm < maxHatchLines) {
        hatchLines = (hi - lo) / infillSpacingMm + 1.0;
        // The hatch region lies the inset inside the contour, so each hole in it is wider by
        // twice the inset across the lines: a plate with small holes is crossed far more often
        // than its own outline is.
        const double grown = across + holes * 4.0 * std::max(0.0, hatchInsetMm);
        hatch = grown / (2.0 * infillSpacingMm);
    }
    double rings = 0.0;
    if (contourLayers > 0 && contourOffsetMm > 1e-12) {
        const double narrow = std::min(maxX - minX, maxY - minY);
        rings = std::min(double(contourLayers), std::ceil(narrow / (2.0 * contourOffsetMm)));
    }
    const double ringEdges = rings * outline;
    // Kept: contour, boundary, rings and hatch; ordered copies of contour, rings and hatch.
    const double keptLines = 3.0 * outline + 2.0 * ringEdges + 2.0 * hatch;
    // Working: the raw segments cleaned, bridged and assembled; the contours as paths through
    // nesting, compensation and each offset; the rings' own lists while they are joined into one
    // that grows by doubling; the hatch lines and their pieces before they become segments.
    const double working = raw * preparedBytesPerSegment + outline * pathBytesPerEdge +
                           3.0 * ringEdges * double(sizeof(QLineF)) + hatchLines * hatchLineBytes +
                           hatch * hatchPieceBytes;
    memory.keptBytes = keptLines * double(sizeof(QLineF));
    memory.workingBytes = working;
    if (!std::isfinite(memory.keptBytes) || !std::isfinite(memory.workingBytes))
        memory.keptBytes = memory.workingBytes = std::numeric_limits<double>::max();
    return memory;
}

LayerContourCount layerContourCount(const QVector<QLineF> &segments)
{
    LayerContourCount count;
    count.edges = count.holes = 0;
    if (segments.isEmpty())
        return count;
    const PathsD paths = prepareLayerContours(segments);
    for (const PathD &path : paths)
        count.edges += std::int64_t(closedPathEdgeCount(path));
    for (int depth : nestLayerLoops(paths).depths)
        count.holes += depth & 1;
    return count;
}

double toolpathPhaseBytes(const std::vector<LayerToolpathMemory> &layers, int threads)
{
    double kept = 0.0;
    double largest = 0.0;
    for (const LayerToolpathMemory &layer : layers) {
        kept += layer.keptBytes;
        largest = std::max(largest, layer.workingBytes);
    }
    const double bytes =
        kept * (1.0 + allocatorShare) + double(std::max(1, threads)) * (largest + threadBytes);
    return std::isfinite(bytes) ? bytes : std::numeric_limits<double>::max();
}
