#!/usr/bin/env bash
# The SQLite amalgamation (sqlite3.c, sqlite3.h) for the Windows build, which Debian packages no
# SQLite for: made once from Debian's own sqlite3 source, with Debian's patches, into
# build-sqlite-win/. The source comes through a private deb-src list, so the system's apt sources
# are left as they are. Needs dpkg-dev and tclsh (scripts/setup-deps.sh test installs them).
# Usage: sqlite-windows.sh [folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-sqlite-win}")
[ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ] && exit 0

work=$(mktemp -d /tmp/tq417-sqlite.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/parts"
# The machine's own mirrors of its release, so the version matches the Linux build's
# libsqlite3-dev.
scripts/deb-src-entries.sh >"$work/parts/debian-src.sources"
: >"$work/empty.list"
apt_opts=(-o "Dir::Etc::sourcelist=$work/empty.list" -o "Dir::Etc::sourceparts=$work/parts"
          -o "Dir::State::Lists=$work/lists" -o "APT::Sandbox::User=root" -qq)
echo "Fetching Debian's sqlite3 source for the Windows build"
apt-get "${apt_opts[@]}" update
(cd "$work" && apt-get "${apt_opts[@]}" source sqlite3 >/dev/null)
src=$(find "$work" -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
mkdir -p "$work/bld"
(cd "$work/bld" && "$src/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
mkdir -p "$out"
cp "$work/bld/sqlite3.c" "$work/bld/sqlite3.h" "$out/"
echo "SQLite amalgamation for Windows in $out"
