/*
 * Gives the benchmarks two helpers: a peak memory reading that falls back to 0.0 when the system
 * call fails, and line output flushed at once.
 */
#include "bench_common.h"

#include <sys/resource.h>

#include <cstdio>

double peakMemoryMiB()
{
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0.0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

void benchPrint(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
