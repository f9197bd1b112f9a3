#!/usr/bin/env bash
# Builds the libFuzzer target over the model import with clang and runs it.
#   scripts/fuzz.sh [SECONDS] [extra libFuzzer options...]
# The corpus grows in fuzz/corpus-work (not versioned, seeded from fuzz/seeds); inputs that
# crash, hang or leak land in build/fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build/fuzz"
corpus="$root/fuzz/corpus-work"
artifacts="$build/artifacts"

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSD_FUZZ=ON
cmake --build "$build" --target fuzz_import -j "${SD_FUZZ_BUILD_JOBS:-6}"

mkdir -p "$corpus" "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/scene/occt_lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$build/fuzz/fuzz_import" -max_total_time="$seconds" -timeout=90 -rss_limit_mb=4096 -max_len=65536 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$@" "$corpus" "$root/fuzz/seeds"
