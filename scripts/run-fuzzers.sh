#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each, and says how many inputs
# each ran and how fast.
# Usage: scripts/run-fuzzers.sh BUILD_DIR [SECONDS] [WORKERS] [CORPUS_ROOT]
#   SECONDS      per target (default 20); with WORKERS > 1, each worker runs that long
#   WORKERS      processes per target, sharing one corpus (default 1)
#   CORPUS_ROOT  keep each target's corpus in CORPUS_ROOT/<target> across runs; without it a
#                fresh corpus is used and removed
#   FUZZ_TARGETS (environment) names the targets to run, e.g. "fuzz_receive fuzz_numbers"
set -euo pipefail
dir=${1:?build dir}; secs=${2:-20}; workers=${3:-1}; corpus_root=${4:-}
# Any sanitizer report fails the run: UBSan stops at its first report (the build also makes it
# fatal), with a stack trace to go by.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
dir=$(cd "$dir" && pwd)
# With several workers libFuzzer runs from the log folder, where a relative corpus is not found.
if [ -n "$corpus_root" ]; then mkdir -p "$corpus_root" && corpus_root=$(cd "$corpus_root" && pwd); fi

found=0
for f in "$dir"/fuzz/fuzz_*; do
  [ -x "$f" ] && [ -f "$f" ] || continue
  name=$(basename "$f")
  if [ -n "${FUZZ_TARGETS:-}" ] && ! [[ " $FUZZ_TARGETS " == *" $name "* ]]; then continue; fi
  found=1
  if [ -n "$corpus_root" ]; then
    corpus="$corpus_root/$name"; mkdir -p "$corpus"
  else
    corpus=$(mktemp -d)
  fi
  # Longer inputs than these add no behaviour, only time to walk: fuzz_sim_framer's 4 kB inputs
  # ran at 23/s against 6 000/s at 512 bytes (two frames of the longest RTU size, with gaps).
  limits=()
  case $name in
    fuzz_sim_framer) limits=(-max_len=512) ;;
  esac
  logs=$(mktemp -d)
  echo "== $name for ${secs}s on $workers worker(s)"
  rc=0
  if [ "$workers" -gt 1 ]; then
    # -jobs puts each worker's log into the working directory as fuzz-N.log.
    (cd "$logs" && "$f" -jobs="$workers" -workers="$workers" -max_total_time="$secs" \
       -print_final_stats=1 -rss_limit_mb=2048 -artifact_prefix="$dir/$name-" "${limits[@]}" \
       "$corpus" >"$logs/main.log" 2>&1) || rc=$?
  else
    "$f" -max_total_time="$secs" -print_final_stats=1 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/$name-" "${limits[@]}" "$corpus" 2>"$logs/fuzz-0.log" || rc=$?
  fi
  cat "$logs"/fuzz-*.log >"$dir/$name.log" 2>/dev/null || true
  # libFuzzer's jobs mode may exit 0 when a worker found something; its log says so.
  if [ "$rc" -ne 0 ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error:)' "$dir/$name.log"; then
    tail -60 "$dir/$name.log"
    echo "== $name FAILED (see $dir/$name.log and any $dir/$name-crash-* input)" >&2
    [ -n "$corpus_root" ] || rm -rf "$corpus"
    rm -rf "$logs"
    exit 1
  fi
  awk -v secs="$secs" '/stat::number_of_executed_units/ { runs += $2; n++ }
       END { if (n) printf "   %d runs on %d worker(s): %.0f runs/s per worker, %.0f in all\n",
                      runs, n, runs / n / secs, runs / secs }' "$dir/$name.log"
  [ -n "$corpus_root" ] || rm -rf "$corpus"
  rm -rf "$logs"
done
[ "$found" = 1 ] || { echo "no fuzz targets built" >&2; exit 1; }
