#!/usr/bin/env bash
# The instructions the painter runs from main to the end of its first frame,
# counted by callgrind (valgrind) on an Xvfb of its own at 800x600x16. Unlike
# times, they do not move with the load on the machine.
#
#   bench/startup_instructions.sh PAINTER DATA_DIR [MOST]
#
# Prints "instructions N", then "part NAME N" for the biggest parts of
# start-up (each counted with everything it calls). Only the main thread
# counts: the library's background threads are left out. With MOST, ends
# with code 1 when there are more instructions than that.
set -euo pipefail
source "$(dirname "$0")/../tools/lib.sh"
say_as=startup_instructions

painter=$(realpath "$1")
data=$2
most=${3:-}
readonly DEADLINE_S=120 # valgrind is slow, and the machine may be busy

work=$(mktemp -d)
xvfb="" valgrind=""
cleanup() {
    for pid in $valgrind $xvfb; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb 800x600x16 /dev/null || fail "Xvfb did not start"
xvfb=$XVFB_PID display=$XVFB_DISPLAY

# Counting starts when main is entered; a dump is written each time
# present_frame returns, the first holding everything up to the end of the
# first frame.
(cd "$data" && DISPLAY=$display exec valgrind --tool=callgrind --collect-atstart=no \
    --toggle-collect=main --dump-after='present_frame*' \
    --callgrind-out-file="$work/callgrind.out" "$painter") 2>"$work/valgrind.txt" &
valgrind=$!
end=$((SECONDS + DEADLINE_S))
until [ -s "$work/callgrind.out.1" ] && grep -q '^totals:' "$work/callgrind.out.1"; do
    kill -0 "$valgrind" 2>/dev/null || fail "the painter ended before its first frame: $(tail -3 "$work/valgrind.txt")"
    [ "$SECONDS" -lt "$end" ] || fail "no first frame under callgrind within $DEADLINE_S s"
    sleep 0.5
done

instructions=$(sed -n 's/^totals: //p' "$work/callgrind.out.1")
echo "instructions $instructions"
# Inclusive counts of the parts, by the function's name in the profile.
callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind.out.1" >"$work/parts.txt"
part() { # NAME PATTERN
    local count
    count=$(grep -m1 -E "$2" "$work/parts.txt" | awk '{ gsub(",", "", $1); print $1 }')
    echo "part $1 ${count:-0}"
}
part allegro_init ':_install_allegro_version_check \['
part modules ':_unix_load_modules \['
part install_keyboard ':install_keyboard \['
part input_method ':XOpenIM \['
part set_gfx_mode ':set_gfx_mode \['
part load_block_set 'load_block_set\(.*\) \['
part first_frame 'present_frame\(BITMAP\*\) \['
if [ -n "$most" ] && [ "$instructions" -gt "$most" ]; then
    fail "$instructions instructions from main to the end of the first frame, more than $most"
fi
