#!/usr/bin/env bash
# Runs the Windows build's tests under wine: a private, headless wine prefix inside the build
# folder, the virtual modules the Win32 serial suite talks to (this script owns them), then ctest.
# Usage: run-windows-tests.sh BUILD_DIR SIM_EXECUTABLE [ctest arguments...]
set -euo pipefail
build=$(cd "$1" && pwd)
sim=$(realpath "$2")
shift 2

export WINEPREFIX=$build/wine WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko install prompts, no window system.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine's services outlive the program that started them and hold its output open: give them none.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
fi
# One lasting server: otherwise every test program starts its own and waits on wine's services.
wineserver -p </dev/null >/dev/null 2>&1 || true  # already running is fine
# The first program brings up wine's services, which keep the output they were given: let that be
# ours to throw away, not the pipe ctest waits on.
wine cmd /c exit </dev/null >/dev/null 2>&1

winpath() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }
# A build with the window finds the Windows Qt's DLLs through WINEPATH (TQ_WIN_QT: its prefix).
if [ -n "${TQ_WIN_QT:-}" ]; then
  export WINEPATH
  WINEPATH="$(winpath "$TQ_WIN_QT/bin")"
fi
# The offscreen platform on Windows reads fonts from one folder: Debian's CJK faces, for the
# forms' 宋体. Wine does not pass QT_* variables on, so it goes into the prefix's environment.
wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d "$(winpath /usr/share/fonts/opentype/noto)" \
  /f </dev/null >/dev/null 2>&1

dir=$(mktemp -d /tmp/tq417-win.XXXXXX)
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  for f in "$dir"/*.pid; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$dir"
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

start() {
  local name=$1
  shift
  "$sim" --link "$dir/$name" --no-drift "$@" >"$dir/$name.out" 2>&1 </dev/null &
  echo $! >"$dir/$name.pid"
}
start rate --baud 19200 --stop 2
for name in refuse modem inuse stalled leaving reader; do start "$name"; done
start cli --baud 19200 --station 7 --no-drift
for name in rate refuse modem inuse stalled leaving reader cli; do
  for _ in $(seq 200); do
    grep -q '^ready' "$dir/$name.out" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^ready' "$dir/$name.out" || { echo "tq417-sim '$name' did not start:" >&2; cat "$dir/$name.out" >&2; exit 1; }
done
# A module that never reads: the line fills up and writes must time out.
kill -STOP "$(cat "$dir/stalled.pid")"
# A test asks for its module to go away by creating NAME.kill.
(
  while :; do
    for f in "$dir"/*.kill; do
      [ -e "$f" ] || continue
      name=$(basename "$f" .kill)
      kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
      rm -f "$f"
    done
    sleep 0.05
  done
) &
watcher=$!

export TQ_SIM_DIR="Z:${dir//\//\\}"
status=0
# Under load wine now and then fails to start a program at all (no output, 0 s): such a test runs
# once more; one that fails twice fails the run.
(cd "$build" && ctest --output-on-failure --repeat until-pass:2 "$@") || status=1

# The command line reads and writes the module through the Win32 layer.
cli=$build/cli/tq417-cli.exe
if [ -f "$cli" ]; then
  port=(--map-port "COM3=$TQ_SIM_DIR\\cli" --port COM3 --baud 19200 --station 7)
  clifail() { echo "FAIL: tq417-cli.exe $1" >&2; cat "$dir/cli.txt" >&2; status=1; }
  if wine "$cli" "${port[@]}" read all >"$dir/cli.txt" 2>&1 && grep -q . "$dir/cli.txt"; then
    echo "tq417-cli.exe read all: ok"
  else
    clifail "read all"
  fi
  if wine "$cli" "${port[@]}" write offset1=1.5 >"$dir/cli.txt" 2>&1 &&
     wine "$cli" "${port[@]}" --format json read offset >"$dir/cli.txt" 2>&1 &&
     grep -q '1\.5' "$dir/cli.txt"; then
    echo "tq417-cli.exe write offset1=1.5, read back: ok"
  else
    clifail "write offset1=1.5 / read offset"
  fi
fi
exit $status
