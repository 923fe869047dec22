#!/bin/sh
# The tq417 executable's command line, end to end: help, bad options, and an unattended
# screenshot run that must neither hang on its no-port message nor need a display.
set -u
tool=$1
# A cross build runs the program through its emulator (wine).
run=${TQ417_RUN:-}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tq417-cli.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export TQ417_SETTINGS_DIR="$tmp/config"
unset DISPLAY WAYLAND_DISPLAY
fail=0
check() {  # description, expected rc, actual rc, file that must contain text, text
    if [ "$3" -ne "$2" ] || ! grep -qF -- "$5" "$4"; then
        echo "FAIL: $1 (rc $3, want $2)"; cat "$4"; fail=1
    fi
}

$run "$tool" --help >"$tmp/out" 2>&1; check "--help" 0 $? "$tmp/out" "--map-port COMn=DEVICE"
$run "$tool" --bogus >"$tmp/out" 2>&1; check "unknown option" 2 $? "$tmp/out" "unknown option '--bogus'"
$run "$tool" --map-port COM0=/dev/null >"$tmp/out" 2>&1; check "bad port" 2 $? "$tmp/out" "1..100"

timeout 60 $run "$tool" -platform offscreen --map-port "COM1=$tmp/missing" --screenshot "$tmp/shot.png" \
    --screenshot-delay 100 >"$tmp/out" 2>&1
check "screenshot run" 0 $? "$tmp/out" "未发现串口!"
if [ "$(head -c 4 "$tmp/shot.png" 2>/dev/null | od -An -c | tr -d ' ')" != "211PNG" ]; then
    echo "FAIL: no PNG written"; fail=1
fi

# --tool opens the tool window at start-up, --lang sets this run's language.
timeout 60 $run "$tool" -platform offscreen --map-port "COM1=$tmp/missing" --tool batch --lang en \
    --screenshot "$tmp/batch.png" --screenshot-delay 100 >"$tmp/out" 2>&1
check "--tool batch --lang en" 0 $? "$tmp/out" "saved a screenshot of the batch window"
check "--lang en" 0 0 "$tmp/out" "No serial port found!"
$run "$tool" --tool trend >"$tmp/out" 2>&1; check "bad --tool" 2 $? "$tmp/out" "scan, batch, live"
exit $fail
