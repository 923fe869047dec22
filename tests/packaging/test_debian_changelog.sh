#!/usr/bin/env bash
# The Debian changelog made from CHANGELOG.md, read back by dpkg-parsechangelog: a release built
# at its tag, a build between releases, and a CHANGELOG.md that names one release twice.
set -uo pipefail
script=${1:?debian-changelog.sh}
command -v dpkg-parsechangelog >/dev/null || { echo "no dpkg-parsechangelog (dpkg-dev)"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
who="T Tester <t@example.org>"
epoch=1798745730  # 2026-12-31 19:35:30 UTC

cat >"$dir/CHANGELOG.md" <<'MD'
# Changelog

## Unreleased

- Not yet out.

## 1.1 - 2026-12-30

- Second release,
  wrapped.

## 1.0 - 2026-06-01

- First release.
MD

field() { dpkg-parsechangelog -l "$1" -S "$2" ${3:+--count "$3"} 2>&1; }

# A release: its own entry on top, dated by CHANGELOG.md at the commit's time of day.
"$script" "$dir/CHANGELOG.md" 1.1 "$who" "$epoch" "$dir/release" || fail "release: exit $?"
[ "$(field "$dir/release" Version)" = 1.1 ] || fail "release: top entry $(field "$dir/release" Version)"
[ "$(field "$dir/release" Date)" = "Wed, 30 Dec 2026 19:35:30 +0000" ] ||
  fail "release: date $(field "$dir/release" Date)"
grep -q "Not yet out" "$dir/release" && fail "release: the unreleased items are in it"
grep -q "Second release, wrapped." "$dir/release" || fail "release: the wrapped item is not whole"
versions=$(dpkg-parsechangelog -l "$dir/release" --all --format rfc822 | sed -n 's/^Version: //p')
[ "$(tr '\n' ' ' <<<"$versions")" = "1.1 1.0 " ] || fail "release: entries" $versions

# Between releases: the build's version on top, with the unreleased items, dated by the commit.
"$script" "$dir/CHANGELOG.md" 1.1+git3.gabc1234 "$who" "$epoch" "$dir/between" ||
  fail "between: exit $?"
[ "$(field "$dir/between" Version)" = 1.1+git3.gabc1234 ] ||
  fail "between: top entry $(field "$dir/between" Version)"
[ "$(field "$dir/between" Date)" = "Thu, 31 Dec 2026 19:35:30 +0000" ] ||
  fail "between: date $(field "$dir/between" Date)"
grep -q "Not yet out" "$dir/between" || fail "between: the unreleased items are missing"

# One release named twice (a heading renamed to an existing version): refused, saying which.
sed 's/^## Unreleased$/## 1.0 - 2026-12-31/' "$dir/CHANGELOG.md" >"$dir/twice.md"
if err=$("$script" "$dir/twice.md" 1.0 "$who" "$epoch" "$dir/twice" 2>&1); then
  fail "twice: accepted"
fi
grep -q "release 1.0 has two sections" <<<"$err" || fail "twice: said \"$err\""

[ "$failures" -eq 0 ] && echo "debian changelog: all cases pass"
exit "$failures"
