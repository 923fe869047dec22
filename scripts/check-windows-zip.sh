#!/usr/bin/env bash
# The zip as a user gets it: it carries the notices it owes and text with Windows line ends;
# unpacked into a fresh wine prefix, both programs say the zip's version, tq417.exe
# --auto-search finds the virtual module and tq417-cli.exe reads it, with nothing from the build
# tree around.
# Usage: check-windows-zip.sh ZIP SIM_EXECUTABLE (the zip named tq417-VERSION-windows-x64.zip)
set -euo pipefail
zip=$(realpath "$1")
sim=$(realpath "$2")
version=$(basename "$zip" | sed -n 's/^tq417-\(.*\)-windows-x64\.zip$/\1/p')
[ -n "$version" ] || { echo "FAIL: $zip is not named tq417-VERSION-windows-x64.zip" >&2; exit 1; }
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
fail=0

# What the zip owes: each file, with a line it must hold, and every text file in CR LF.
owed=(
  "README.txt|tq417 for Windows"
  "LICENSE.txt|MIT License"
  "licenses/README.txt|qt6-base, version [0-9.]*+dfsg-[0-9]"
  "licenses/README.txt|apt-get source qt6-base=[0-9.]*+dfsg-[0-9]"
  "licenses/Qt/LGPL-3.0.txt|GNU LESSER GENERAL PUBLIC LICENSE"
  "licenses/Qt/GPL-2.0.txt|Version 2, June 1991"
  "licenses/Qt/GPL-3.0.txt|Version 3, 29 June 2007"
  "licenses/Qt/build-qt-windows.sh.txt|cmake -S"
  "licenses/Qt/mingw-w64-x86_64.cmake.txt|x86_64-w64-mingw32"
  "licenses/README.txt|qt6-base_[0-9.]*+dfsg.orig.tar.xz"
  "licenses/README.txt|SQLite 3\.[0-9]"
  "licenses/mingw-w64-runtime-and-winpthreads.txt|mingw-w64-libraries/winpthreads"
  "licenses/gcc-runtime.txt|GCC RUNTIME LIBRARY EXCEPTION"
  "licenses/Qt/third-party/zlib.txt|Jean-loup Gailly"
  "licenses/Qt/third-party/freetype.txt|FreeType"
  "licenses/Qt/third-party/harfbuzz-ng.txt|HarfBuzz"
  "licenses/Qt/third-party/pcre2.txt|PCRE2"
  "licenses/Qt/third-party/libpng.txt|PNG"
  "licenses/Qt/third-party/libjpeg.txt|Independent JPEG Group"
  "licenses/README.txt|Portions of this software are copyright (c) The FreeType Project"
  "licenses/README.txt|based in part on the work of the Independent JPEG Group"
  "licenses/README.txt|source package qt6-translations, version [0-9.]*-[0-9]"
  "licenses/Qt/translations-copyright.txt|Qt-1.0 exception"
)
# Qt's own texts for the Chinese window.
if [ ! -s "$app/translations/qtbase_zh_CN.qm" ]; then
  echo "FAIL: the zip has no translations/qtbase_zh_CN.qm" >&2
  fail=1
fi
for entry in "${owed[@]}"; do
  file=$app/${entry%%|*}
  if [ ! -f "$file" ]; then
    echo "FAIL: the zip has no ${entry%%|*}" >&2
    fail=1
  elif ! grep -q -- "${entry#*|}" "$file"; then
    echo "FAIL: ${entry%%|*} does not say \"${entry#*|}\"" >&2
    fail=1
  fi
done
while read -r text; do
  if grep -q $'[^\r]$\|^$' "$text"; then
    echo "FAIL: ${text#"$app"/} has lines without CR LF" >&2
    fail=1
  fi
done < <(find "$app" -name '*.txt')
[ $fail -eq 0 ] && echo "zip: README.txt, LICENSE.txt and the notices are there, in CR LF"

"$sim" --link "$work/module" --baud 19200 --no-drift >"$work/sim.out" 2>&1 </dev/null &
pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
module="Z:${work//\//\\}\\module"
missing="Z:${work//\//\\}\\nothing-here"

# Both programs say the zip's version; tq417-cli's examples name a Windows port.
for p in tq417 tq417-cli; do
  said=$(cd "$app" && wine ./$p.exe --version 2>&1 </dev/null | tr -d '\r')
  if [ "$said" = "$p $version" ]; then
    echo "zip: $p.exe --version says $version"
  else
    echo "FAIL: $p.exe --version says \"$said\", the zip is $version" >&2
    fail=1
  fi
done
if (cd "$app" && wine ./tq417-cli.exe --help 2>&1 </dev/null) | grep -q -- '--port COM3 read all'; then
  echo "zip: tq417-cli.exe --help's example is on COM3"
else
  echo "FAIL: tq417-cli.exe --help gives no example on COM3" >&2
  fail=1
fi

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
