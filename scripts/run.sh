#!/usr/bin/env bash
# Installs what is missing, builds SINTERDESK in Release and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" -j "$(nproc)"
app="$root/build/release/shell/sinterdesk"
if [ ! -x "$app" ]; then
    echo "SINTERDESK has no main window yet; the libraries and tests are built in build/release." >&2
    exit 0
fi
exec "$app" "$@"
