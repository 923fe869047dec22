#!/usr/bin/env bash
# Packs the Windows build into a zip a user unpacks and runs: the two programs, the Qt DLLs they
# import (followed through the DLLs), the plugins the window loads, Qt's Chinese texts, a README,
# and what we owe for what we ship: our LICENSE, Qt's licence texts and where its source is, the
# notices of the code bundled into Qt and of the runtime linked into every program and DLL.
# Usage: pack-windows.sh BUILD_DIR QT_PREFIX ZIP
#   QT_PREFIX is build-qt-win/install; the Qt source it was built from is beside it, in src/.
set -euo pipefail
build=$(realpath "$1")
qt=$(realpath "$2")
zip=$(realpath -m "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip
version=$(cat "$build/tq417-version.txt")

qtsrc=$(ls -d "$(dirname "$qt")"/src/qtbase-everywhere-src-* | head -n1)
dsc=$(ls "$(dirname "$qt")"/src/qt6-base_*.dsc | head -n1)
qt_debian_version=$(sed -n 's/^Version: //p' "$dsc")
qt_version=${qtsrc##*-}
orig=$(sed -n 's/^ [0-9a-f]\{64\} [0-9]* \(qt6-base_.*\.orig\.tar\.[a-z]*\)$/\1/p' "$dsc" | head -n1)
[ -n "$orig" ] || { echo "$dsc names no orig tarball" >&2; exit 1; }
[ -n "$qt_debian_version" ] || { echo "no Version in $dsc" >&2; exit 1; }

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

# Qt's own texts in Chinese, which the build put beside tq417.exe from Debian's package.
[ -n "$(ls "$build"/translations/*.qm 2>/dev/null)" ] ||
  { echo "$build/translations holds no Qt catalogue" >&2; exit 1; }
cp -r "$build/translations" "$stage/"
qt_tr_pkg=qt6-translations-l10n
qt_tr_src=$(dpkg-query -W -f='${source:Package}' $qt_tr_pkg)
qt_tr_version=$(dpkg-query -W -f='${Version}' $qt_tr_pkg)

# Text for Notepad: Windows line ends.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$root/docs/README-windows.txt" "$stage/README.txt"
crlf "$root/LICENSE" "$stage/LICENSE.txt"

lic=$stage/licenses
mkdir -p "$lic/Qt/third-party"
# Qt is offered under the LGPL-3.0 (which is the GPL-3.0 with extra permissions) or the GPL-2.0
# or GPL-3.0; we ship it under the LGPL-3.0, and its text needs the GPL-3.0's.
for l in LGPL-3.0-only GPL-2.0-only GPL-3.0-only; do
  crlf "$qtsrc/LICENSES/$l.txt" "$lic/Qt/${l%-only}.txt"
done
crlf "$root/scripts/build-qt-windows.sh" "$lic/Qt/build-qt-windows.sh.txt"
crlf "$root/cmake/mingw-w64-x86_64.cmake" "$lic/Qt/mingw-w64-x86_64.cmake.txt"
crlf /usr/share/doc/$qt_tr_pkg/copyright "$lic/Qt/translations-copyright.txt"

# The code Qt bundles into these DLLs, each with its notice, from the attribution files of the
# Qt source; those of parts this build leaves out (other systems, network, D-Bus, Vulkan, tests)
# are not listed.
skip='^src/(3rdparty/(VulkanMemoryAllocator|android|forkfd|gradle|libpsl|wasm|xcb)|dbus|network|plugins/platforms/cocoa|corelib/kernel|gui/vulkan|testlib)/'
bundled=()
while read -r json; do
  rel=${json#"$qtsrc"/}
  [[ $rel =~ $skip ]] && continue
  dir=$(dirname "$json")
  # One line per entry: Id, Name, License, then its licence files.
  while IFS=$'\t' read -r id name licence files; do
    out=$lic/Qt/third-party/$id.txt
    {
      echo "$name"
      echo "Licence: $licence"
      for f in $files; do
        echo
        cat "$dir/$f"
      done
    } | sed 's/\r*$/\r/' >"$out"
    bundled+=("$id ($name): $licence")
  done < <(awk '
      function value(line) { sub(/^[^:]*: *"/, "", line); sub(/",? *$/, "", line)
                             gsub(/\\"/, "\"", line); return line }
      function flush() { if (id != "") printf "%s\t%s\t%s\t%s\n", id, name, licence, files
                         id = name = licence = files = "" }
      /"Id":/ { flush(); id = value($0) }
      /"Name":/ { name = value($0) }
      /"License": *"[^\/]/ && licence == "" { licence = value($0) }
      /"LicenseFile":/ { files = value($0) }
      /"LicenseFiles":/ { line = $0; sub(/^[^[]*\[/, "", line); sub(/\].*$/, "", line)
                          gsub(/[",]/, " ", line); files = line }
      END { flush() }' "$json")
done < <(find "$qtsrc/src" -name qt_attribution.json | sort)
[ ${#bundled[@]} -gt 0 ] || { echo "no attribution files in $qtsrc" >&2; exit 1; }

# The programs and DLLs are linked statically with the mingw-w64 runtime, winpthreads and GCC's
# runtime libraries: their notices, from the Debian packages they were linked from.
mingw_pkg=mingw-w64-x86-64-dev
gcc_pkg=gcc-mingw-w64-x86-64-posix-runtime
crlf /usr/share/doc/$mingw_pkg/copyright "$lic/mingw-w64-runtime-and-winpthreads.txt"
crlf /usr/share/doc/$gcc_pkg/copyright "$lic/gcc-runtime.txt"
pkgver() { dpkg-query -W -f='${Version}' "$1"; }
copyright=$(sed -n 's/^Copyright (c) //p' "$root/LICENSE")

# tq417-cli.exe compiles in the SQLite amalgamation made from Debian's sqlite3 source.
sqlite_h=$(sed -n 's/^TQ_SQLITE_AMALGAMATION:PATH=//p' "$build/CMakeCache.txt")/sqlite3.h
sqlite_version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$sqlite_h")
[ -n "$sqlite_version" ] || { echo "no SQLITE_VERSION in $sqlite_h" >&2; exit 1; }

{
  cat <<EOF
tq417 $version for Windows: what this folder holds and under which licences
==========================================================================

tq417.exe, tq417-cli.exe
  tq417 $version, copyright (c) $copyright, MIT licence: LICENSE.txt.
  Linked into them, and into every Qt DLL here, statically:
  - the mingw-w64 runtime and winpthreads (Debian package $mingw_pkg
    $(pkgver $mingw_pkg)): ZPL-2.1, MIT (expat), BSD and public domain parts, each named
    with its notice in licenses/mingw-w64-runtime-and-winpthreads.txt.
  - GCC's runtime libraries libstdc++ and libgcc (Debian package
    $gcc_pkg $(pkgver $gcc_pkg)):
    GPL-3.0 with the GCC Runtime Library Exception 3.1, which lets programs compiled with
    GCC carry them under any licence; licenses/gcc-runtime.txt.
  Compiled into tq417-cli.exe:
  - SQLite $sqlite_version, from Debian's sqlite3 source: public domain ("The author
    disclaims copyright to this source code"); no notice is owed.

Qt6*.dll, platforms/, styles/, imageformats/
  Qt $qt_version (Qt Base), copyright (c) The Qt Company Ltd. and other contributors,
  used under the GNU Lesser General Public License version 3: licenses/Qt/LGPL-3.0.txt,
  which adds permissions to the GNU General Public License version 3,
  licenses/Qt/GPL-3.0.txt. Qt is also offered under the GPL-2.0 (licenses/Qt/GPL-2.0.txt)
  and the GPL-3.0.

  Source: these DLLs are built, unmodified, from the Qt source in Debian's source
  package qt6-base, version $qt_debian_version: its $orig,
  without Debian's own patches, with the options in licenses/Qt/build-qt-windows.sh.txt
  and the compiler settings in licenses/Qt/mingw-w64-x86_64.cmake.txt. Each release of
  tq417 carries these source files beside this zip, in its folder qt6-base-source/. They
  are also in Debian's archive: "apt-get source qt6-base=$qt_debian_version" (the source
  package qt6-base, version $qt_debian_version: qt6-base_$qt_debian_version.dsc and the
  files it names).

  You may replace these DLLs with your own build of Qt $qt_version, modified or not, built
  the same way: the programs load whichever Qt6*.dll lies beside them.

  Code that Qt bundles into these DLLs, each notice in licenses/Qt/third-party/:
EOF
  for b in "${bundled[@]}"; do echo "  - $b"; done
  # The credits these two licences ask the documentation to give.
  echo
  echo "  Portions of this software are copyright (c) The FreeType Project (www.freetype.org)."
  echo "  All rights reserved."
  echo "  This software is based in part on the work of the Independent JPEG Group."
  cat <<EOF

translations/
  Qt's own texts in Chinese (the buttons of message boxes, the file dialogs), which
  tq417.exe reads when it shows Chinese; it is not linked with them. Copyright (c) The Qt
  Company Ltd., under the GNU General Public License version 3 with The Qt Company GPL
  Exception 1.0: licenses/Qt/translations-copyright.txt (from Debian's package
  $qt_tr_pkg $qt_tr_version), licenses/Qt/GPL-3.0.txt. Their source, the .ts files, is
  Debian's source package $qt_tr_src, version $qt_tr_version; each release of tq417
  carries it beside this zip, in its folder $qt_tr_src-source/. It is also in Debian's
  archive: "apt-get source $qt_tr_src=$qt_tr_version".
EOF
} | sed 's/\r*$/\r/' >"$lic/README.txt"

mkdir -p "$(dirname "$zip")"
rm -f "$zip"
(cd "$build/package" && zip -qr -9 "$zip" tq417)
echo "packed $zip:"
(cd "$build/package" && find tq417 -type f | sort | sed 's/^/  /')
