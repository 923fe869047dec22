#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
set -euo pipefail
dir=${1:?build dir}; secs=${2:-20}
found=0
for f in "$dir"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus=$(mktemp -d)
  echo "== $name for ${secs}s"
  "$f" -max_total_time="$secs" -print_final_stats=1 -rss_limit_mb=2048 "$corpus" 2>"$dir/$name.log" \
    || { tail -50 "$dir/$name.log"; rm -rf "$corpus"; exit 1; }
  grep -E 'stat::number_of_executed_units' "$dir/$name.log" || true
  rm -rf "$corpus"
done
[ "$found" = 1 ] || { echo "no fuzz targets built" >&2; exit 1; }
