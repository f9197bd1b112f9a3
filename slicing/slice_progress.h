#pragma once

#include "slicing/slice_records.h"

#include <cstdint>

// The progress rule of a slice, counted in 64 bits: layers times triangles passes 2^31 on
// ordinary large jobs (1000 layers of a 2.2 million triangle model). The callback takes ints,
// so a total beyond INT_MAX is scaled down to INT_MAX, keeping (0, total) first and
// (total, total) last.
class SliceProgress
{
public:
    SliceProgress(const ProgressCallback &progress, std::int64_t total);

    // Calls back when the whole percent changed since the last call, or when done reaches total.
    void report(std::int64_t done);
    // Calls back whatever was reported before.
    void reportAlways(std::int64_t done);

private:
    void call(std::int64_t done);

    const ProgressCallback &progress;
    std::int64_t total;
    int lastPercent = -1;
};
