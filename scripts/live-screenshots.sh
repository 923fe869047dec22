#!/usr/bin/env bash
# Screenshots of the live trend window in both languages under Xvfb, into docs/.
# Usage: scripts/live-screenshots.sh [BUILD_DIR]   (needs xvfb-run; builds what it runs)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target tq417-live-shot tq417-sim -j4 >/dev/null
tmp=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$tmp"' EXIT
"$build"/sim/tq417-sim --link "$tmp/link" --open-channel 4 >/dev/null &
sim=$!
for _ in $(seq 100); do [ -e "$tmp/link" ] && break; sleep 0.1; done
for lang in zh en; do
  xvfb-run -a -s "-screen 0 1280x900x24" \
    "$build"/tests/ui/tq417-live-shot "$tmp/link" "$lang" 40 "docs/tq417-live-$lang.png"
done
