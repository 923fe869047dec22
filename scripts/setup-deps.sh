#!/usr/bin/env bash
# Installs the Debian packages that building and running (or testing) tq417 needs.
# Usage: setup-deps.sh run|test|windows. A no-op when everything is already there.
#   windows: also the source of Debian's qt6-base (and what building it needs), unpacked into
#   build-qt-win/src for the Windows build of the window. Adds a deb-src entry for it.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-run}

# The record store: SQLite for a bench's own file, libpq for a server several benches share.
run_pkgs=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          qt6-tools-dev qt6-l10n-tools
          fonts-noto-cjk xvfb xauth nlohmann-json3-dev libcli11-dev libsqlite3-dev libpq-dev)
# Qt's own texts in Chinese; the Windows zip carries its qtbase catalogue too.
run_pkgs+=(qt6-translations-l10n)
# The man pages are made from each program's --help at build time.
run_pkgs+=(help2man)
# The Windows step of the tests: mingw cross-compilers, wine to run what they build; dpkg-dev
# and tcl make the SQLite amalgamation from Debian's source (scripts/sqlite-windows.sh).
win_pkgs=(g++-mingw-w64-x86-64-posix wine wine64 zip unzip dpkg-dev tcl)
# The masters the benchmarks run beside ours: mbpoll and pymodbus (whose client imports
# serial_asyncio, which its package only recommends).
bench_pkgs=(mbpoll python3-pymodbus python3-serial python3-serial-asyncio)
# postgresql: the server the record tests start for themselves; poppler-utils: pdftotext, which
# reads the certificates back.
test_pkgs=("${run_pkgs[@]}" libgtest-dev libgmock-dev googletest libbenchmark-dev
           clang libclang-rt-14-dev clang-format-14 clang-tidy-14 locales postgresql poppler-utils
           "${bench_pkgs[@]}" "${win_pkgs[@]}" lintian)

case "$what" in
  run) pkgs=("${run_pkgs[@]}") ;;
  test) pkgs=("${test_pkgs[@]}") ;;
  windows) pkgs=("${test_pkgs[@]}" ninja-build dpkg-dev xz-utils) ;;
  *) echo "usage: $0 run|test|windows" >&2; exit 2 ;;
esac

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The decimal-separator test parses under a German locale; generate it unless it is there.
if [ "$what" != run ] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

[ "$what" = windows ] || exit 0

# Qt for Windows is packaged nowhere we can reach; Debian's own source of the Qt we build
# against on Linux cross-builds with mingw.
src=build-qt-win/src
if ! ls -d "$src"/qtbase-everywhere-src-* >/dev/null 2>&1; then
  list=/etc/apt/sources.list.d/tq417-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    echo "Adding $list: deb-src entries for the machine's own Debian mirrors, to fetch the qt6-base source"
    scripts/deb-src-entries.sh | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -qq
  fi
  mkdir -p "$src"
  (cd "$src" && apt-get source -qq --download-only qt6-base &&
   tar xf qt6-base_*.orig.tar.xz)
fi
