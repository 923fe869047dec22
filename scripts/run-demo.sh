#!/usr/bin/env bash
# Runs tq417 against the virtual module: tq417-sim serves a fresh pseudo-terminal, the tool sees
# it as COM1. Closing the window stops the virtual module.
# Usage: scripts/run-demo.sh [BUILD_DIR] [extra tq417 options...]
# Without a display ($DISPLAY and $WAYLAND_DISPLAY unset) it runs under xvfb-run, saves a
# screenshot of the main window (to $TQ417_SCREENSHOT, default BUILD_DIR/tq417-main.png) and says so.
set -euo pipefail

build=${1:-build}
shift || true

find_exe() {  # name, usual path under the build dir
    if [ -x "$build/$2" ]; then echo "$build/$2"; return; fi
    find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1
}
sim=$(find_exe tq417-sim sim/tq417-sim)
tool=$(find_exe tq417 ui/tq417)
for pair in "tq417-sim:$sim" "tq417:$tool"; do
    if [ -z "${pair#*:}" ]; then
        echo "run-demo: ${pair%%:*} is not built in $build (try: cmake --build $build --target tq417 tq417-sim)" >&2
        exit 1
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tq417-demo.XXXXXX")
link="$tmp/com1"
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$sim" --link "$link" &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$link" ] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "run-demo: tq417-sim ended before its link $link appeared" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -e "$link" ]; then
    echo "run-demo: tq417-sim did not create $link within 10 s" >&2
    exit 1
fi

# The demo keeps its settings to itself, set up so that COM1 at 9600 (the module's rate) is ready:
# press 打开, then any 读取 button.
# TQ417_SETTINGS_DIR is the tool's own switch to a settings file in a folder, set here whatever
# the caller's environment holds, so the user's store is neither read nor written.
export TQ417_SETTINGS_DIR="$tmp/config"
mkdir -p "$TQ417_SETTINGS_DIR"
printf '[Config]\nComPort=0\nBaudrate=5\n' >"$TQ417_SETTINGS_DIR/tq417.ini"

echo "run-demo: virtual TQ417 module (station 1, 9600 8N1) on $link, shown to the tool as COM1"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$tool" --map-port "COM1=$link" "$@"
    echo "run-demo: window closed; virtual module stopped"
else
    if ! command -v xvfb-run >/dev/null; then
        echo "run-demo: no display and no xvfb-run (Debian package xvfb); nothing to show on" >&2
        exit 1
    fi
    shot=${TQ417_SCREENSHOT:-$build/tq417-main.png}
    mkdir -p "$(dirname "$shot")"
    shot="$(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
    echo "run-demo: no display: running the tool under Xvfb for a few seconds to take a screenshot"
    timeout 120 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
        "$tool" --map-port "COM1=$link" --no-splash --screenshot "$shot" --screenshot-delay 3000 "$@"
    echo "run-demo: the window as it came up is in $shot"
    echo "run-demo: on a desktop, 'make run' opens it for real: press 打开 (open), then a 读取 (read) button"
fi
