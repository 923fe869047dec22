#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, unpacks it and runs its programs'
# --help from there: what a user would install is what is checked.
#   check-package.sh BUILD_DIR
set -euo pipefail
build=${1:?build dir}
programs=(tq417 tq417-sim tq417-cli)

log=$(cd "$build" && pwd)/cpack.log
(cd "$build" && cpack -G DEB >"$log" 2>&1) || { cat "$log" >&2; exit 1; }
deb=$(ls -t "$build"/tq417_*.deb | head -1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

fail() { echo "package check: $*" >&2; exit 1; }
for p in "${programs[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "$deb has no usr/bin/$p"
  out=$("$root/usr/bin/$p" --help) || fail "$p --help from the package exits $?"
  [ -n "$out" ] || fail "$p --help from the package prints nothing"
done
desktop=$root/usr/share/applications/tq417.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=tq417' "$desktop" || fail "the desktop entry does not start tq417"
icon=$(sed -n 's/^Icon=//p' "$desktop")
ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 || fail "no icon $icon.png"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6gui6 libqt6core6 fonts-noto-cjk; do
  [[ $depends == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
echo "package: $(basename "$deb") unpacks; ${programs[*]} --help run from it"
echo "package: Depends: $depends"
