#!/usr/bin/env bash
# The Debian changelog of the package, made from CHANGELOG.md: one entry per release, one item
# per bullet. A version CHANGELOG.md does not list as a release (a build between releases) gets
# the Unreleased section as its entry, dated by EPOCH (the commit's time); a release, by the date
# CHANGELOG.md gives it at EPOCH's time of day.
# Usage: debian-changelog.sh CHANGELOG.md VERSION "NAME <ADDRESS>" EPOCH [OUTPUT]
set -euo pipefail
changelog=${1:?CHANGELOG.md} version=${2:?version} maintainer=${3:?maintainer} epoch=${4:?epoch}
[ -z "${5:-}" ] || exec >"$5"

# One line per entry: "VERSION<TAB>DATE-OR-EMPTY", then its items, each "*<TAB>TEXT".
entries=$(awk '
  function flush() { if (item != "") print "*\t" item; item = "" }
  /^## / {
    flush()
    if ($2 == "Unreleased") { print "Unreleased\t"; inside = 1; next }
    if ($2 ~ /^[0-9]+\.[0-9]+(\.[0-9]+)?$/ && $3 == "-" && $4 ~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) {
      # Two entries of one version would make a changelog dpkg and lintian reject.
      if ($2 in seen) { print FILENAME ": release " $2 " has two sections" > "/dev/stderr"; exit 1 }
      seen[$2] = 1
      print $2 "\t" $4; inside = 1; next
    }
    print FILENAME ": not a release heading: " $0 > "/dev/stderr"; exit 1
  }
  /^#/ { flush(); inside = 0; next }
  inside && /^- / { flush(); item = substr($0, 3); next }
  inside && /^  +[^ ]/ && item != "" { line = $0; sub(/^ +/, "", line); item = item " " line; next }
  inside && /^$/ { flush(); next }
  inside { print FILENAME ": not a bullet: " $0 > "/dev/stderr"; exit 1 }
  END { flush() }' "$changelog")

released=$(awk -F'\t' -v v="$version" '$1 == v { print "yes" }' <<<"$entries")

# An item wrapped to 80 columns, as "  * first line" and "    more".
item() {
  tr -d '`' <<<"$1" | fold -s -w 74 | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
}
trailer() {
  echo
  echo " -- $maintainer  $(LC_ALL=C date -u -R -d "$1")"
}

# Between releases the build's own entry comes first, even when CHANGELOG.md has no Unreleased
# section; at a release, the entries newer than it are left out.
if [ -z "$released" ] && ! grep -q '^Unreleased' <<<"$entries"; then
  entries=$'Unreleased\t\n'$entries
fi
skipping=$released
emit= items=0
while IFS=$'\t' read -r head text; do
  if [ "$head" = "*" ]; then
    [ -n "$emit" ] && item "$text" && items=$((items + 1))
    continue
  fi
  # The entry before this one ends here.
  if [ -n "$emit" ]; then
    [ $items -gt 0 ] || item "Development build, no changes listed yet."
    trailer "$when"
    echo
  fi
  emit= items=0
  if [ "$head" = Unreleased ]; then
    [ -z "$released" ] || continue
    entry=$version when=@$epoch
  else
    entry=$head when=$text
    # The release built here: its date at the commit's time of day, so that a second release
    # on one day still comes after the first.
    if [ "$entry" = "$version" ]; then
      skipping=
      when="$text $(date -u -d "@$epoch" +%H:%M:%S) UTC"
    fi
    [ -z "$skipping" ] || continue
  fi
  emit=yes
  echo "tq417 ($entry) unstable; urgency=medium"
  echo
done <<<"$entries"
if [ -n "$emit" ]; then
  [ $items -gt 0 ] || item "Development build, no changes listed yet."
  trailer "$when"
fi
