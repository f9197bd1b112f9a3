#!/usr/bin/env bash
# Installs what is missing, builds SINTERDESK in Release and starts it in the caller's working
# folder, where its log file sinterdesk_qt.log goes.
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) the program runs under a virtual X
# server instead: once the 3D view has started drawing, a screenshot is saved as
# sinterdesk-screenshot.png and the program is ended; the exit code is 0, or 1 when the 3D view
# never started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" -j "$(nproc)"
app="$root/build/release/shell/sinterdesk"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$app" "$@"
fi

echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); starting SINTERDESK under xvfb-run" >&2
export SD_APP="$app"
export SD_GRAB="$root/build/release/tests/shell/sd_screen_grab"
export SD_SHOT="$PWD/sinterdesk-screenshot.png"
exec xvfb-run -a -s "-screen 0 2560x1440x24" bash -c '
    set -u
    log=sinterdesk_qt.log
    # Only lines of this run count; the log file keeps earlier runs.
    before=$(cat "$log" 2>/dev/null | wc -l)
    "$SD_APP" "$@" &
    pid=$!
    for _ in $(seq 1 600); do
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        if tail -n +"$((before + 1))" "$log" 2>/dev/null | grep -q "GL viewport initialized"; then
            # The splash stays two seconds and the first frames follow; let them land.
            sleep 4
            status=0
            if "$SD_GRAB" "$SD_SHOT"; then
                echo "run.sh: the 3D view started; screenshot saved as $SD_SHOT" >&2
            else
                status=1
            fi
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
            exit "$status"
        fi
        sleep 0.1
    done
    echo "run.sh: the 3D view did not start (no first-frame line in $log)" >&2
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 1
' run.sh "$@"
