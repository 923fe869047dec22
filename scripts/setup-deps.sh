#!/usr/bin/env bash
# Installs the Debian packages that building and running (or testing) tq417 needs.
# Usage: setup-deps.sh run|test. A no-op when everything is already there.
set -euo pipefail
what=${1:-run}

run_pkgs=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev qt6-tools-dev qt6-l10n-tools qt6-charts-dev
          fonts-noto-cjk xvfb xauth)
test_pkgs=("${run_pkgs[@]}" libgtest-dev libgmock-dev googletest libbenchmark-dev
           clang libclang-rt-14-dev mbpoll)

case "$what" in
  run) pkgs=("${run_pkgs[@]}") ;;
  test) pkgs=("${test_pkgs[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
