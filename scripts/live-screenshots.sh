#!/usr/bin/env bash
# Screenshots of the live trend window against the virtual module, into docs/.
# Usage: scripts/live-screenshots.sh [BUILD_DIR]
#          both languages under Xvfb: docs/tq417-live-zh.png and docs/tq417-live-en.png
#        scripts/live-screenshots.sh --wine WIN_BUILD_DIR ZIP [BUILD_DIR]
#          the Windows build under wine, run from the unpacked zip (its Qt DLLs and plugins) in a
#          fresh prefix: docs/tq417-live-wine.png
# Needs xvfb-run; builds what it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
wine_build=
if [ "${1:-}" = --wine ]; then
  wine_build=$(realpath "$2")
  zip=$(realpath "$3")
  shift 3
fi
build=${1:-build}
cmake --build "$build" --target tq417-sim -j4 >/dev/null
tmp=$(mktemp -d)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  [ -n "$wine_build" ] && WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
"$build"/sim/tq417-sim --link "$tmp/link" --open-channel 4 >/dev/null &
sim=$!
for _ in $(seq 100); do [ -e "$tmp/link" ] && break; sleep 0.1; done

if [ -z "$wine_build" ]; then
  cmake --build "$build" --target tq417-live-shot -j4 >/dev/null
  for lang in zh en; do
    xvfb-run -a -s "-screen 0 1280x900x24" \
      "$build"/tests/ui/tq417-live-shot "$tmp/link" "$lang" 40 "docs/tq417-live-$lang.png"
  done
  exit 0
fi

cmake --build "$wine_build" --target tq417-live-shot -j4 >/dev/null
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
(cd "$tmp" && unzip -q "$zip")
# The Windows build puts every program at its top.
cp "$wine_build/tq417-live-shot.exe" "$tmp/tq417/"
export WINEPREFIX=$tmp/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
# English: a fresh prefix has no CJK font for the Windows platform to draw Chinese with.
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  wineboot -i </dev/null >/dev/null 2>&1
  cd "$1" && wine ./tq417-live-shot.exe "$2" en 40 "$3" </dev/null' _ \
  "$tmp/tq417" "$(winpath "$tmp/link")" "$(winpath "$root/docs/tq417-live-wine.png")"
