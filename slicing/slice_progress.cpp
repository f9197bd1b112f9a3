/*
 * Clamps 64-bit work counts to the total, drops repeats of a whole percent unless told not to, and
 * scales totals beyond INT_MAX into int range.
 */
#include "slicing/slice_progress.h"

#include <algorithm>
#include <climits>

namespace {
// Wide enough for done * 100 and done * INT_MAX, which can pass 2^63 on the largest jobs.
__extension__ typedef unsigned __int128 Wide;
} // namespace

// The callback is held by reference and must outlive this object; a total of at least 1 keeps the
// divisions defined.
SliceProgress::SliceProgress(const ProgressCallback &progress, std::int64_t total)
    : progress(progress), total(std::max<std::int64_t>(total, 1))
{
}

void SliceProgress::report(std::int64_t done)
{
    if (!progress)
        return;
    const std::int64_t d = std::clamp<std::int64_t>(done, 0, total);
    const int percent = int(static_cast<Wide>(d) * 100u / static_cast<Wide>(total));
    if (percent == lastPercent && d < total)
        return;
    lastPercent = percent;
    call(d);
}

void SliceProgress::reportAlways(std::int64_t done)
{
    if (progress)
        call(std::clamp<std::int64_t>(done, 0, total));
}

void SliceProgress::call(std::int64_t d)
{
    if (total <= INT_MAX) {
        progress(int(d), int(total));
        return;
    }
    // Multiplying before dividing makes d == total come out as exactly INT_MAX.
    const auto scaled = static_cast<Wide>(d) * unsigned(INT_MAX) / static_cast<Wide>(total);
    progress(int(scaled), INT_MAX);
}
