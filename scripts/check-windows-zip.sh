#!/usr/bin/env bash
# The zip as a user gets it: unpacked into a fresh wine prefix, tq417.exe --auto-search finds
# the virtual module and tq417-cli.exe reads it, with nothing from the build tree around.
# Usage: check-windows-zip.sh ZIP SIM_EXECUTABLE
set -euo pipefail
zip=$(realpath "$1")
sim=$(realpath "$2")
work=$(mktemp -d /tmp/tq417-zip.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "${tool:-}" ] && kill "$tool" 2>/dev/null
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
wineboot -i </dev/null >/dev/null 2>&1
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1
(cd "$work" && unzip -q "$zip")
app=$work/tq417

"$sim" --link "$work/module" --baud 19200 --no-drift >"$work/sim.out" 2>&1 </dev/null &
pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
module="Z:${work//\//\\}\\module"
missing="Z:${work//\//\\}\\nothing-here"
fail=0

# The window, from the unpacked folder; no display here, so the Windows platform draws nowhere.
(cd "$app" && exec wine ./tq417.exe --no-splash --monitor-stdout --auto-search \
   --map-port "COM1=$missing" --map-port "COM2=$module") >"$work/tq417.out" 2>&1 </dev/null &
tool=$!
for _ in $(seq 900); do grep -q '检测完成!' "$work/tq417.out" 2>/dev/null && break; sleep 0.1; done
kill "$tool" 2>/dev/null || true
tool=
if grep -q '完成检测: COM-2, 波特率 = 19200, 通讯正常' "$work/tq417.out"; then
  echo "zip: tq417.exe --auto-search found the module on COM2 at 19200"
else
  echo "FAIL: tq417.exe --auto-search did not find the module:" >&2
  cat "$work/tq417.out" >&2
  fail=1
fi

if (cd "$app" && wine ./tq417-cli.exe --map-port "COM2=$module" --port COM2 --baud 19200 read all) \
     >"$work/cli.out" 2>&1 && grep -q '^station = 1' "$work/cli.out"; then
  echo "zip: tq417-cli.exe read all read the module"
else
  echo "FAIL: tq417-cli.exe read all:" >&2
  cat "$work/cli.out" >&2
  fail=1
fi
exit $fail
