#!/usr/bin/env bash
# Installs what is missing, builds SINTERDESK twice (Release, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test. GL tests run under xvfb-run in the Release build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" -j "$jobs"
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")

# The sanitizer build runs every test that needs no OpenGL context (Mesa is not built for ASan).
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSD_SANITIZE=ON
cmake --build "$root/build/asan" -j "$jobs"
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" -LE gl)
echo "All tests passed."
