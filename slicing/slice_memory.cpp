/*
 * Supplies the figures sliceModels compares before it cuts layers and before it builds toolpaths:
 * what the process may use, what it holds now and what a layer will add. The first two come from
 * the operating system, and a limit that cannot be read drops out instead of failing the slice.
 * The estimate is one pass of arithmetic over a layer's segments, with no shared state, so several
 * threads can run it at once.
 */
#include "slicing/slice_memory.h"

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

double layerToolpathBytes(const QVector<QLineF> &segments, int contourLayers, double contourOffsetMm,
                          double infillSpacingMm, double hatchAngleDeg)
{
    if (segments.isEmpty())
        return 0.0;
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
        // In a 10 mm square at angle 0 the two upright edges add 10 each, so across is 20, and a
        // spacing of 0.1 gives 20 / 0.2 = 100 pieces. The absolute value makes a segment's
        // direction irrelevant.
        across += std::fabs(b - a);
        lo = std::min({lo, a, b});
        hi = std::max({hi, a, b});
        minX = std::min({minX, s.x1(), s.x2()});
        maxX = std::max({maxX, s.x1(), s.x2()});
        minY = std::min({minY, s.y1(), s.y2()});
        maxY = std::max({maxY, s.y1(), s.y2()});
    }
    const double outline = double(segments.size());
    double hatch = 0.0;
    if (infillSpacingMm > 1e-9 && (hi - lo) / infillSpacingMm < maxHatchLines)
        hatch = across / (2.0 * infillSpacingMm);
    // A ring further in than half the layer's narrower extent has vanished.
    double rings = 0.0;
    if (contourLayers > 0 && contourOffsetMm > 1e-12) {
        const double narrow = std::min(maxX - minX, maxY - minY);
        rings = std::min(double(contourLayers), std::ceil(narrow / (2.0 * contourOffsetMm)));
    }
    // Kept: contour, boundary, rings and hatch; ordered copies of contour, rings and hatch.
    const double kept = 2.0 * outline + rings * outline + hatch;
    const double ordered = outline + rings * outline + hatch;
    const double bytes = (kept + ordered) * double(sizeof(QLineF));
    // A NaN would compare as not above the budget and let the job through, so a result that is not
    // finite becomes the largest double, which the caller refuses.
    return std::isfinite(bytes) ? bytes : std::numeric_limits<double>::max();
}
