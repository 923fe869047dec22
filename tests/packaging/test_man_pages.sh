#!/usr/bin/env bash
# The man pages as man shows them: each has the sections a reader looks for, every command of
# tq417-cli's --help is a SYNOPSIS line and a COMMANDS entry of its own (none run together), and
# each exit status is a line of its own.
#   test_man_pages.sh MAN_DIR TQ417_CLI
set -uo pipefail
man_dir=${1:?folder of the built man pages}
cli=${2:?tq417-cli}
command -v man >/dev/null || { echo "no man (man-db)"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

render() { MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$man_dir/$1.1.gz" 2>/dev/null | col -b; }
# The text of section $2 of page $1: from its heading to the next one.
section() { awk -v s="$2" '/^[A-Z]/ { on = ($0 == s); next } on' <<<"$1"; }

check_sections() {
  local page=$1 text
  shift
  text=$(render "$page")
  [ -n "$text" ] || { fail "$page: no page in $man_dir"; return; }
  for s in "$@"; do
    grep -qx "$s" <<<"$text" || fail "$page: no section $s"
  done
}
check_sections tq417-cli NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "PROFILE FORMAT" \
  "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"
check_sections tq417 NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES
check_sections tq417-sim NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES

sim_synopsis=$(section "$(render tq417-sim)" SYNOPSIS)
grep -q -- '--link PATH.*--rtu-tcp' <<<"$(tr -s ' \n' ' ' <<<"$sim_synopsis")" ||
  fail "tq417-sim: SYNOPSIS is cut short: $sim_synopsis"

page=$(render tq417-cli)
synopsis=$(section "$page" SYNOPSIS)
commands=$(section "$page" COMMANDS)
# Each command as --help lists it: its words up to the first argument.
mapfile -t names < <("$cli" --help | awk '/^Commands:$/ { on = 1; next } on && /^$/ { exit }
  on && /^  [a-z]/ { sub(/^  /, ""); sub(/   .*/, ""); n = ""
                     for (i = 1; i <= NF && $i ~ /^[a-z][a-z-]*$/; i++) n = n " " $i
                     print substr(n, 2) }')
[ "${#names[@]}" -ge 10 ] || fail "found only ${#names[@]} commands in --help: ${names[*]}"
for name in "${names[@]}"; do
  grep -Eq "^ +tq417-cli +\[options\] +$name( |$)" <<<"$synopsis" ||
    fail "SYNOPSIS has no line of its own for \"$name\""
  grep -Eq "^ {7}$name( |$)" <<<"$commands" || fail "COMMANDS has no entry of its own for \"$name\""
done
# Two usages on one line: the fault of a page that runs them together.
run_together=$(grep -E 'tq417-cli.*tq417-cli' <<<"$synopsis")
[ -z "$run_together" ] || fail "SYNOPSIS runs usages together: $run_together"
for name in "${names[@]}"; do
  again=$(grep -E "^ {7}[a-z].* (records )?$name \[" <<<"$commands" | grep -Ev "^ {7}$name( |$)")
  [ -z "$again" ] || fail "COMMANDS joins \"$name\" to another entry: $again"
done

exits=$(section "$page" "EXIT STATUS")
for code in 0 1 2 3 4 5 6 7 8 130; do
  grep -Eq "^ {7}$code +[a-z]" <<<"$exits" || fail "EXIT STATUS has no line for $code"
done
grep -q '"check"' <<<"$(section "$page" "PROFILE FORMAT")" ||
  fail "PROFILE FORMAT has no example with an accuracy check"
grep -q TQ417_OPERATOR <<<"$(section "$page" ENVIRONMENT)" || fail "ENVIRONMENT has no TQ417_OPERATOR"

[ "$failures" -eq 0 ] && echo "man pages: sections, commands and exit status are there"
exit $((failures > 0))
