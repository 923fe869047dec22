#!/usr/bin/env bash
# Packs the Windows build into a zip a user unpacks and runs: the two programs, the Qt DLLs they
# import (followed through the DLLs), the plugins the window loads, and a README.
# Usage: pack-windows.sh BUILD_DIR QT_PREFIX ZIP
set -euo pipefail
build=$(realpath "$1")
qt=$(realpath "$2")
zip=$(realpath -m "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip

stage=$build/package/tq417
rm -rf "$build/package"
mkdir -p "$stage"
cp "$build/tq417.exe" "$build/cli/tq417-cli.exe" "$stage/"

# The window's plugins: the Windows platform, the native style, JPEG for the splash picture.
for p in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll; do
  mkdir -p "$stage/$(dirname "$p")"
  cp "$qt/plugins/$p" "$stage/$p"
done

# Every DLL of our Qt that a program or plugin imports, and what those import in turn; system
# DLLs are the system's.
todo=("$stage"/*.exe "$stage"/*/*.dll)
while [ ${#todo[@]} -gt 0 ]; do
  file=${todo[0]}
  todo=("${todo[@]:1}")
  while read -r dll; do
    [ -f "$qt/bin/$dll" ] && [ ! -f "$stage/$dll" ] || continue
    cp "$qt/bin/$dll" "$stage/$dll"
    todo+=("$stage/$dll")
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
"$strip" --strip-debug "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll
cp "$root/docs/README-windows.txt" "$stage/README.txt"

mkdir -p "$(dirname "$zip")"
rm -f "$zip"
(cd "$build/package" && zip -qr -9 "$zip" tq417)
echo "packed $zip:"
(cd "$build/package" && find tq417 -type f | sort | sed 's/^/  /')
