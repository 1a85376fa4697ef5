#!/usr/bin/env bash
# End to end: the real painter, under its own Xvfb, given a sample of damaged
# block files as its Cubes.dat, prints the one-line data-file message and
# exits with code 2, never by a signal, each within a second.
#   damaged_files_test.sh PAINTER SAMPLE_MAKER SOURCE_DIR WORK_DIR
set -euo pipefail
painter=$1 maker=$2 source=$3 work=$4
rm -rf "$work"
mkdir -p "$work/samples" "$work/run"
"$maker" "$source/data/Cubes.dat" "$work/samples"

# A private X server.
# shellcheck source=../tools/xvfb.sh
source "$source/tools/xvfb.sh"
start_xvfb 1024x768x24 "$work/xvfb.log" || { echo "Xvfb did not start; see $work/xvfb.log" >&2; exit 1; }
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
export DISPLAY=$XVFB_DISPLAY

failures=0 runs=0
for sample in "$work"/samples/*.dat; do
    expected=${sample%.dat}.txt
    cp "$sample" "$work/run/Cubes.dat"
    start=$(date +%s%N)
    set +e
    (cd "$work/run" && timeout -s KILL 5 "$painter" >/dev/null 2>"$work/run/stderr")
    code=$?
    set -e
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    runs=$((runs + 1))
    problem=""
    if [ "$code" -ne 2 ]; then
        problem="exit code $code (above 128: signal $((code - 128)))"
    elif ! cmp -s "$work/run/stderr" "$expected"; then
        problem="printed: $(cat "$work/run/stderr") -- expected: $(cat "$expected")"
    elif [ "$elapsed_ms" -ge 1000 ]; then
        problem="took $elapsed_ms ms"
    fi
    if [ -n "$problem" ]; then
        echo "$(basename "$sample"): $problem" >&2
        failures=$((failures + 1))
    fi
done
echo "$runs damaged block files through the painter, $failures failures"
[ "$failures" -eq 0 ] && [ "$runs" -gt 50 ]
