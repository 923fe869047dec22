#!/usr/bin/env bash
# Prints, as one deb822 sources file, a deb-src entry for each of the machine's enabled apt
# entries of its own Debian release (suites CODENAME, CODENAME-updates, CODENAME-security), so
# that source packages come from the same mirrors the machine's binary packages come from.
# Entries of other archives (a vendor's repository, say) are left out: they carry no sources.
set -euo pipefail
. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
shopt -s nullglob
# Files to read may be given (to try it on other configurations); by default apt's own.
files=("$@")
if [ "${#files[@]}" -eq 0 ]; then
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  files+=(/etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
fi
[ "${#files[@]}" -gt 0 ] || { echo "no apt sources configured" >&2; exit 1; }
awk -v cn="$codename" '
  function ours(suites,   n, a, i) {
    n = split(suites, a, /[ \t]+/)
    for (i = 1; i <= n; i++)
      if (a[i] == cn || a[i] == cn "-updates" || a[i] == cn "-security") return 1
    return 0
  }
  function emit(uris, suites, comps, signed) {
    if (uris == "" || !ours(suites)) return
    printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, comps
    if (signed != "") printf "Signed-By: %s\n", signed
    printf "\n"
  }
  function flush() {
    if (isdeb && enabled) emit(uris, suites, comps, signed)
    isdeb = 0; enabled = 1; uris = suites = comps = signed = ""
  }
  FNR == 1 { flush(); deb822 = (FILENAME ~ /\.sources$/) }
  /^[ \t]*#/ { next }
  deb822 && /^[ \t]*$/ { flush(); next }
  deb822 {
    key = tolower($1); sub(/:$/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
    if (key == "types") isdeb = (val ~ /(^|[ \t])deb($|[ \t])/)
    else if (key == "uris") uris = val
    else if (key == "suites") suites = val
    else if (key == "components") comps = val
    else if (key == "signed-by") signed = val
    else if (key == "enabled") enabled = (tolower(val) != "no")
    next
  }
  $1 == "deb" {
    i = 2; opts = ""
    if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
    sb = ""
    if (match(opts, /signed-by=[^] \t]*/)) sb = substr(opts, RSTART + 10, RLENGTH - 10)
    c = ""; for (j = i + 2; j <= NF; j++) c = c (c == "" ? "" : " ") $j
    emit($i, $(i + 1), c, sb)
  }
  END { flush() }
' "${files[@]}"
