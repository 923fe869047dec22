#!/usr/bin/env bash
# Fails when a program links a GPL library: each library ldd finds is judged by the licence its
# Debian package's copyright file gives it. LGPL, permissive licences and the GPL with a linking
# exception (GCC's runtime) pass; a licence with a non-GPL alternative ("LGPL-3 or GPL-2") passes.
# Prints one line per library: file, package, licence.
#   check-no-gpl.sh PROGRAM...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }

# The copyright files of these packages are not in the machine-readable format; the licence of
# their library, as those files give it.
declare -A stated=(
  [libc6]="LGPL-2.1+"
  [libgcc-s1]="GPL-3+ with GCC-Runtime-Library exception"
  [libstdc++6]="GPL-3+ with GCC-Runtime-Library exception"
  [libgomp1]="GPL-3+ with GCC-Runtime-Library exception"
  [libgcrypt20]="LGPL-2.1+"
  [libfontconfig1]="MIT-style"
  [libx11-6]="X11"
  [libxau6]="X11"
  [libxcb1]="X11"
  [libxdmcp6]="X11"
  [libxkbcommon0]="MIT"
  # PostgreSQL's client library and what it links (Kerberos, TLS).
  [libgssapi-krb5-2]="MIT"
  [libkrb5-3]="MIT"
  [libk5crypto3]="MIT"
  [libkrb5support0]="MIT"
  [libgnutls30]="LGPL-2.1+"
  [libtasn1-6]="LGPL-2.1+"
)

# These copyright files are machine-readable, but their "Files: *" licence is the source
# package's tools', not the library's; the library's, from the same file or upstream's notice.
stated+=(
  [libidn2-0]="LGPL-3+ or GPL-2+"    # the *.c *.h stanza
  [libkeyutils1]="LGPL-2+"           # the keyutils.* stanza
  [libcom-err2]="MIT-style"          # e2fsprogs' NOTICE: lib/et and lib/ss are MIT-style
)

# The licence of a package's files as a copyright-format expression: the "Files: *" stanza's,
# or, when there is none, all stanzas' together.
licence_of() {
  local copyright=/usr/share/doc/$1/copyright
  if [ -n "${stated[$1]-}" ]; then
    echo "${stated[$1]}"
  elif [ -f "$copyright" ] && head -n1 "$copyright" | grep -q '^Format:'; then
    awk '
      /^Files:/ { all = ($0 ~ /^Files:[ \t]*\*[ \t]*$/); files = 1; next }
      /^[ \t]*$/ { files = 0 }
      /^License:/ && files {
        l = $0; sub(/^License:[ \t]*/, "", l)
        if (all && star == "") star = l
        every = every (every == "" ? "" : ", and ") l
        files = 0
      }
      END { print (star != "" ? star : every) }' "$copyright"
  fi
}

# GPL-bound: some part that must hold ("X, and Y") offers only GPL terms.
gpl_bound() {
  awk -v e="$1" 'BEGIN {
    n = split(e, groups, /, *and /)
    for (g = 1; g <= n; g++) {
      m = split(groups[g], alts, / or /)
      bound = 1
      for (a = 1; a <= m; a++) {
        k = split(alts[a], terms, / and /)
        gpl = 0
        for (t = 1; t <= k; t++) {
          term = terms[t]; sub(/^[ \t]+/, "", term)
          if (term ~ /^A?GPL/ && term !~ /[ \t]with[ \t].*exception/) gpl = 1
        }
        if (!gpl) bound = 0
      }
      if (bound) exit 0
    }
    exit 1
  }'
}

fail=0
for program in "$@"; do
  libs=$(ldd "$program" | awk '$3 ~ /^\// { print $3 }') || { echo "ldd $program failed" >&2; exit 1; }
  while read -r lib; do
    package=
    for path in "$lib" "$(realpath "$lib")" "/usr$lib"; do
      package=$(dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$package" ] && break
    done
    if [ -z "$package" ]; then
      echo "$(basename "$program"): $lib belongs to no Debian package: its licence is unknown" >&2
      fail=1
      continue
    fi
    licence=$(licence_of "$package")
    if [ -z "$licence" ]; then
      echo "$(basename "$program"): cannot read the licence of $package ($lib); name it in $0" >&2
      fail=1
    elif gpl_bound "$licence"; then
      echo "$(basename "$program"): links $lib ($package), licensed $licence" >&2
      fail=1
    else
      echo "$(basename "$program") $lib $package: $licence"
    fi
  done <<<"$libs"
done
exit $fail
