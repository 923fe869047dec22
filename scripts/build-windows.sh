#!/usr/bin/env bash
# make windows: Qt for Windows from Debian's source (once, cached in build-qt-win/), the whole
# tool cross-built in build-winqt/, every suite that runs without ptys of its own under wine
# (window and start-up suites on the offscreen platform included), then
# dist/tq417-VERSION-windows-x64.zip, checked from a fresh wine prefix against the virtual
# module. Prints the zip's path last.
# Usage: build-windows.sh [jobs]
set -euo pipefail
jobs=${1:-4}
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
say() { echo "== $* ($(($(date +%s) - start)) s)"; }

scripts/setup-deps.sh windows
say "Qt for Windows"
scripts/build-qt-windows.sh "$jobs"
qt=$root/build-qt-win/install

say "the virtual module (Linux)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTQ_WERROR=ON >/dev/null
cmake --build build -j"$jobs" --target tq417-sim

say "the tool for Windows"
scripts/sqlite-windows.sh build-sqlite-win
cmake -S . -B build-winqt -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DBUILD_TESTING=ON \
  -DTQ_WITH_BENCH=OFF -DTQ_WERROR=ON >/dev/null
cmake --build build-winqt -j"$jobs"

say "tests under wine"
TQ_WIN_QT=$qt scripts/run-windows-tests.sh build-winqt build/sim/tq417-sim -j"$jobs"

say "package"
zip=dist/tq417-$(cat build-winqt/tq417-version.txt)-windows-x64.zip
scripts/pack-windows.sh build-winqt "$qt" "$zip"
scripts/check-windows-zip.sh "$zip" build/sim/tq417-sim
say "done"
echo "$root/$zip"
