#!/usr/bin/env bash
# Checks (or with --fix, applies) .clang-format over the tracked C++ files.
# One pinned clang-format, since its versions format the same code differently.
set -euo pipefail
cd "$(dirname "$0")/.."
cf=${CLANG_FORMAT:-clang-format-14}
command -v "$cf" >/dev/null || { echo "$cf not found: run scripts/setup-deps.sh test" >&2; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find core device serial detect link net formats modbus procedures settings records runs cli ui sim tests bench fuzz \
                           \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "no C++ files found" >&2; exit 1; }
if [ "${1:-}" = --fix ]; then
  "$cf" -i "${files[@]}"
  exit 0
fi
if ! "$cf" --dry-run -Werror "${files[@]}"; then
  echo "Formatting differs from .clang-format: run 'make format' and commit the result." >&2
  exit 1
fi
echo "format: ${#files[@]} files clean"
