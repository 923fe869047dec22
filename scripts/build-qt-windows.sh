#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows from Debian's qt6-base source (fetched by setup-deps.sh windows)
# once, into build-qt-win/install; a later run with the install in place does nothing.
# Usage: build-qt-windows.sh [jobs]. The host tools (moc, uic, rcc) are the installed Linux Qt's.
# TQ_QT_OUT builds into another folder (to time a fresh build).
set -euo pipefail
jobs=${1:-6}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${TQ_QT_OUT:-$root/build-qt-win}
prefix=$out/install
[ -f "$prefix/.complete-base" ] && exit 0

src=$(ls -d "$root"/build-qt-win/src/qtbase-everywhere-src-* | head -n1)
# The source has no wintab.h, so no tablet events; the tool needs none of sql, network,
# printing or D-Bus. The toolchain links the C++ runtime into each DLL, so they import only
# system DLLs, like our programs.
cmake -S "$src" -B "$out/qtbase" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_WITH_PCH=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_vulkan=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DINPUT_openssl=no -DFEATURE_zstd=OFF
cmake --build "$out/qtbase" -j"$jobs"
cmake --install "$out/qtbase"
touch "$prefix/.complete-base"
