#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks it as a user and Debian
# would get it: lintian finds no error (and no warning without a written reason), the programs
# run from the unpacked package and each says the package's version, each has a man page that
# names every option of its --help, the bash completion of tq417-cli completes, and the window
# links no GPL library.
#   check-package.sh BUILD_DIR
set -euo pipefail
build=${1:?build dir}
programs=(tq417 tq417-sim tq417-cli)

log=$(cd "$build" && pwd)/cpack.log
(cd "$build" && cpack -G DEB >"$log" 2>&1) || { cat "$log" >&2; exit 1; }
version=$(cat "$build/tq417-version.txt")
deb=$build/tq417_${version}_amd64.deb
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "package check: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "cpack made no $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
dpkg-deb -x "$deb" "$root"

# Errors fail; a warning needs an override that says why (packaging/debian/lintian-overrides).
lintian_out=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) ||
  fail "lintian rejects $(basename "$deb"):"$'\n'"$lintian_out"

for p in "${programs[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "$deb has no usr/bin/$p"
  # No display: the window's --help and --version come before Qt wants one.
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$p" --help) ||
    fail "$p --help from the package exits $?"
  [ -n "$help" ] || fail "$p --help from the package prints nothing"
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$p" --version) ||
    fail "$p --version exits $?"
  [ "$said" = "$p $version" ] || fail "$p --version says \"$said\", the package is $version"

  page=$root/usr/share/man/man1/$p.1.gz
  [ -f "$page" ] || fail "no man page for $p"
  text=$(zcat "$page" | sed 's/\\-/-/g')
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "the man page of $p does not name $option"
  done
done

desktop=$root/usr/share/applications/tq417.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=tq417' "$desktop" || fail "the desktop entry does not start tq417"
for key in 'Name\[zh_CN\]' 'Comment\[zh_CN\]'; do
  grep -q "^$key=" "$desktop" || fail "the desktop entry has no $key"
done
icon=$(sed -n 's/^Icon=//p' "$desktop")
ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 || fail "no icon $icon.png"

# The completion as bash uses it: COMP_WORDS in, COMPREPLY out.
completion=$root/usr/share/bash-completion/completions/tq417-cli
[ -f "$completion" ] || fail "no bash completion for tq417-cli"
complete_line() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tq417_cli
           echo "${COMPREPLY[*]}"' _ "$completion" "$root/usr/bin/tq417-cli" "$@"
}
expect_completion() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$want" ] || fail "completing \"tq417-cli $*\" gives \"$got\", not \"$want\""
}
expect_completion "read restart reset rescue records" --port COM1 r
expect_completion "list show export summary" records ""
expect_completion "csv json" records export --format ""
expect_completion "text json csv" --format ""
expect_completion "--records" --rec
expect_completion "--port --parity" --p
expect_completion "none odd even" --parity ""
expect_completion "temp temp-fine" --echo read te
expect_completion "--port --ports" scan --po
expect_completion "COM7" --map-port COM7=/dev/null --port C

# The window as installed links no GPL library (Qt under the LGPL, the rest permissive).
gpl_out=$("$(dirname "$0")/check-no-gpl.sh" "$root/usr/bin/tq417" 2>&1 >/dev/null) ||
  fail "the installed tq417 links a GPL library:"$'\n'"$gpl_out"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6gui6 libqt6core6 fonts-noto-cjk qt6-translations-l10n libpq5; do
  [[ $depends == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] ||
  fail "the package does not recommend bash-completion, which reads tq417-cli's completion"
echo "package: $(basename "$deb") passes lintian; ${programs[*]} run from it as $version," \
     "with man pages; tq417-cli completes; tq417 links no GPL library"
echo "package: Depends: $depends"
[ -z "$lintian_out" ] || echo "package: lintian says (overridden or informational):"$'\n'"$lintian_out"
