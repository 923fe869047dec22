#!/usr/bin/env bash
# make release: from a clean tree at a tag vX.Y[.Z], the files of release X.Y[.Z] in dist/X.Y[.Z]/:
# tq417_X.Y[.Z]_amd64.deb (checked by scripts/check-package.sh, lintian included),
# tq417-X.Y[.Z]-windows-x64.zip (scripts/build-windows.sh: its tests under wine and the zip
# check), qt6-base-source/ (the source of the zip's Qt DLLs), qt6-translations-source/ (that of
# its Qt catalogue) and SHA256SUMS of them all. The version is the tag's (cmake/version.cmake).
# Usage: release.sh [jobs]
set -euo pipefail
jobs=${1:-4}
cd "$(dirname "$0")/.."
root=$PWD
fail() { echo "release: $*" >&2; exit 1; }

git rev-parse --git-dir >/dev/null 2>&1 || fail "$root is not a git tree: a release is built from its tag"
# Untracked files count too: a release is exactly what the tag holds.
changes=$(git status --porcelain)
[ -z "$changes" ] || fail "the tree is not clean; commit or stash first:"$'\n'"$changes"
tag=$(git describe --tags --exact-match --match 'v[0-9]*' HEAD 2>/dev/null) ||
  fail "HEAD ($(git rev-parse --short HEAD)) is at no release tag vX.Y[.Z]"
version=${tag#v}
[[ $version =~ ^[0-9]+\.[0-9]+(\.[0-9]+)?$ ]] || fail "tag $tag is not vX.Y or vX.Y.Z"
grep -q "^## $version - [0-9]" CHANGELOG.md ||
  fail "CHANGELOG.md has no section \"## $version - YYYY-MM-DD\" for $tag"

scripts/setup-deps.sh windows
out=dist/$version
rm -rf "$out" build-release
mkdir -p "$out"

echo "== tq417 $version for Debian"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DTQ_WITH_BENCH=OFF -DTQ_WERROR=ON >/dev/null
[ "$(cat build-release/tq417-version.txt)" = "$version" ] ||
  fail "the build says version $(cat build-release/tq417-version.txt), the tag $tag"
cmake --build build-release -j"$jobs"
scripts/check-package.sh build-release
cp "build-release/tq417_${version}_amd64.deb" "$out/"

echo "== tq417 $version for Windows"
scripts/build-windows.sh "$jobs"
[ "$(cat build-winqt/tq417-version.txt)" = "$version" ] ||
  fail "the Windows build says version $(cat build-winqt/tq417-version.txt), the tag $tag"
zip=dist/tq417-$version-windows-x64.zip
[ -f "$zip" ] || fail "the Windows build made no $zip"
cp "$zip" "$out/"
# The source of the Qt DLLs in the zip, offered beside it as the LGPL asks (licenses/README.txt
# in the zip points here): Debian's source package they were built from, as fetched.
mkdir -p "$out/qt6-base-source"
dsc=$(ls build-qt-win/src/qt6-base_*.dsc | head -n1)
cp "$dsc" "$out/qt6-base-source/"
for f in $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* //p' "$dsc"); do
  cp "build-qt-win/src/$f" "$out/qt6-base-source/"
done

# The source of Qt's Chinese texts in the zip's translations/, offered beside it as the GPL asks
# (licenses/README.txt in the zip points here too): Debian's source package of the catalogue.
tr_src=$(dpkg-query -W -f='${source:Package}' qt6-translations-l10n)
tr_version=$(dpkg-query -W -f='${Version}' qt6-translations-l10n)
mkdir -p "$out/$tr_src-source"
(cd "$out/$tr_src-source" && apt-get source -qq --download-only "$tr_src=$tr_version") ||
  fail "could not fetch the source of $tr_src $tr_version (a deb-src entry: setup-deps.sh windows)"

# Building changes nothing that git tracks.
changes=$(git status --porcelain)
[ -z "$changes" ] || fail "building changed the tree:"$'\n'"$changes"
(cd "$out" && sha256sum "tq417_${version}_amd64.deb" "tq417-$version-windows-x64.zip" \
   qt6-base-source/* "$tr_src-source"/* >SHA256SUMS)
echo "== release $version in $out:"
(cd "$out" && cat SHA256SUMS)
