#!/usr/bin/env bash
# Builds the painter, its benchmarks and the driver in release mode into
# build-bench/, runs the benchmarks, then measures the whole program on a
# virtual 800x600x16 display of its own (Xvfb): its start-up side by side
# with a bare Xlib program's (bench/startup_bench.cpp), idle and with every
# core kept busy, and the instructions of its start-up under callgrind
# (bench/startup_instructions.sh) among the rest; and prints one table.
#
# Takes a few minutes. The figures depend on how busy the machine is: the
# load is printed with them, so run it when the machine is quiet.
set -euo pipefail
source "$(dirname "$0")/../tools/lib.sh"
say_as=bench/run.sh
cd "$project_root"

BUILD=build-bench
REPETITIONS=10        # of every benchmark, in random order; medians shown
MIN_TIME=0.2          # seconds per repetition
SESSION_SECONDS=10    # the session whose peak resident memory is measured
STARTS=10             # start-ups, median shown
PRESSES=60            # key presses, median and 95th percentile shown
TICK_SECONDS=10       # of held arrows, over which ticks are counted
DISPLAY_GEOMETRY=800x600x16

tools/setup.sh
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)" \
    --target block-painter painter-bench painter-driver startup-floor startup-bench >/dev/null

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

load_before=$(uptime)

# --- Benchmarks: tick and frame on memory bitmaps -------------------------
echo "== benchmarks"
"$BUILD/bench/painter-bench" --benchmark_repetitions="$REPETITIONS" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_min_time="$MIN_TIME" --benchmark_color=false | tee "$work/bench.txt"

# A figure from the "NAME VALUE" lines painter-bench prints after its table
# (medians over the repetitions): BM_tick_no_key_cpu_ns, floor_us,
# frame_1000_us, frame_1000_x_floor, frame_1000_vs_0_pct, ...
bench_figure() { awk -v name="$1" 'NF == 2 && $1 == name { print $2 }' "$work/bench.txt"; }

# --- The whole program on a virtual display ---------------------------------
# Start-up, latency and tick rate come from the driver's own measurement.
echo "== whole program: start-up, latency, tick rate (painter-driver measure)"
"$BUILD/painter-driver" measure --virtual --painter "$PWD/$BUILD/block-painter" \
    --data "$PWD/data" --starts "$STARTS" --presses "$PRESSES" \
    --tick-seconds "$TICK_SECONDS" >"$work/measure.txt" 2> >(tee "$work/measure.log" >&2)
cat "$work/measure.txt"
# Start-up again in the C locale: the library's keyboard set-up opens an X
# input method, which reads the locale's compose table, and a UTF-8 locale's
# is by far the largest.
echo "== whole program: start-up in the C locale"
LANG=C LC_ALL=C "$BUILD/painter-driver" measure --virtual \
    --painter "$PWD/$BUILD/block-painter" --data "$PWD/data" --starts "$STARTS" \
    --presses 1 --tick-seconds 1 2> >(tee "$work/measure-c.log" >&2) |
    sed -n 's/^startup_ms /startup_c_locale_ms /p' >>"$work/measure.txt"
grep startup_c_locale_ms "$work/measure.txt"
measured() {
    [ -f "$work/measure.txt" ] || return 0
    awk -v name="$1" '$1 == name { print $2 }' "$work/measure.txt"
}

# Start-up beside its floor: a bare Xlib program that maps an 800x600 window
# and fills 40x40 pixels, started in turn with the painter, round after
# round, so both meet the same load. Idle, then with a spinning thread for
# every core.
startup_side_by_side() { # NAME [--busy THREADS]
    local name=$1
    shift
    echo "== whole program: start-up beside the floor, $name"
    "$BUILD/bench/startup-bench" --runs "$STARTS" --data data "$@" \
        floor="$PWD/$BUILD/bench/startup-floor" painter="$PWD/$BUILD/block-painter" \
        2>"$work/startup-$name.log" | tee "$work/startup-$name.txt"
}
startup_side_by_side idle
startup_side_by_side busy --busy "$(nproc)"
# "startup NAME MEDIAN FASTEST RATIO": one field of one program's line.
startup_field() { # FILE-NAME PROGRAM FIELD
    [ -f "$work/startup-$1.txt" ] || return 0
    awk -v p="$2" -v f="$3" '$1 == "startup" && $2 == p { print $f }' "$work/startup-$1.txt"
}

# Instructions, which do not move with the load.
echo "== whole program: instructions from main to the end of the first frame (callgrind)"
bench/startup_instructions.sh "$BUILD/block-painter" data | tee "$work/instructions.txt"
instructions=$(awk '$1 == "instructions" { print $2 }' "$work/instructions.txt")

# Peak resident memory: one session under `time -v`, moving and stamping all
# along; ended with Esc through the driver.
echo "== whole program: peak resident memory of a ${SESSION_SECONDS} s session"
start_xvfb "$DISPLAY_GEOMETRY" /dev/null || fail "Xvfb did not start"
xvfb_pid=$XVFB_PID display=$XVFB_DISPLAY
(cd data && DISPLAY=$display exec /usr/bin/time -v -o "$work/time.txt" \
    "../$BUILD/block-painter") &
time_pid=$!
drive() { "$BUILD/painter-driver" --display "$display" "$@"; }
drive wait-window >/dev/null
# One script, so Right stays down: the X server lets go of a key when the
# driver command that pressed it ends.
printf 'down Right\nhold space %d\nup Right\n' $((SESSION_SECONDS * 1000)) >"$work/session.script"
drive run "$work/session.script"
drive hold Escape 200
wait "$time_pid" || true
rss_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
echo "peak resident memory: $rss_kib KiB"

load_after=$(uptime)

# --- One table ----------------------------------------------------------------
# Marks a figure against its target: "yes", "NO", or "-" when not measured.
meets() { # VALUE AWK-CONDITION-ON-v
    [ -n "$1" ] || { echo "-"; return; }
    awk -v v="$1" "BEGIN { print (($2) ? \"yes\" : \"NO\") }"
}
row() { printf '| %s | %s | %s | %s |\n' "$@"; }
or_missing() { [ -n "$1" ] && echo "$1" || echo "not measured"; }

startup=$(measured startup_ms)
startup_c=$(measured startup_c_locale_ms)
# The fastest start-up, from the driver's log ("measure: start 3: 74.0 ms ..."):
# the one least held up by other work on the machine.
fastest_start() {
    [ -f "$1" ] || return 0
    awk '/^measure: start [0-9]+: / { v = $4 + 0; if (m == "" || v < m) m = v }
         END { if (m != "") printf "%.1f", m }' "$1"
}
startup_fastest=$(fastest_start "$work/measure.log")
startup_c_fastest=$(fastest_start "$work/measure-c.log")
latency_median=$(measured latency_median_ms)
latency_p95=$(measured latency_p95_ms)
presses=$(measured latency_presses)
tick_rate=$(measured tick_rate_per_s)
tick_seconds=$(measured tick_seconds)
change=$(bench_figure frame_100000_vs_0_pct)
rss_mib=""
[ -z "$rss_kib" ] || rss_mib=$(awk -v k="$rss_kib" 'BEGIN { printf "%.1f", k / 1024 }')

echo
echo "== block-painter performance ($(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1))"
echo "load before: $load_before"
echo "load after:  $load_after"
echo
row "Figure" "Value" "Target" "Met"
row "---" "---" "---" "---"
row "logic tick, no key" "$(or_missing "$(bench_figure BM_tick_no_key_cpu_ns)") ns" "" ""
row "logic tick, four arrows held" "$(or_missing "$(bench_figure BM_tick_arrows_cpu_ns)") ns" "" ""
row "logic tick, space held (one stamp)" \
    "$(or_missing "$(bench_figure BM_tick_space_cpu_ns)") ns" "" ""
row "floor: 2 memcpy + 1 memset of 960,000 B" "$(or_missing "$(bench_figure floor_us)") us" "" ""
for stamps in 0 1000 100000; do
    row "frame on $stamps stamps, to a memory bitmap" \
        "$(or_missing "$(bench_figure "frame_${stamps}_us")") us = $(bench_figure "frame_${stamps}_x_floor") x floor" "" ""
done
change_1000=$(bench_figure frame_1000_vs_0_pct)
row "frame, 1,000 stamps against 0" "$(or_missing "$change_1000") %" "within ±5 %" \
    "$(meets "$change_1000" 'v <= 5 && v >= -5')"
row "frame, 100,000 stamps against 0" "$(or_missing "$change") %" "within ±5 %" \
    "$(meets "$change" 'v <= 5 && v >= -5')"
row "start-up to first frame, median of $STARTS, locale ${LC_ALL:-${LANG:-C}}" \
    "$(or_missing "$startup") ms (fastest ${startup_fastest:-?} ms)" "≤ 80 ms" \
    "$(meets "$startup" 'v <= 80')"
row "start-up to first frame, median of $STARTS, C locale" \
    "$(or_missing "$startup_c") ms (fastest ${startup_c_fastest:-?} ms)" "≤ 80 ms" \
    "$(meets "$startup_c" 'v <= 80')"
for load in idle busy; do
    what="$load"
    [ "$load" = idle ] || what="busy ($(nproc) spinning threads)"
    row "start-up floor (bare Xlib), median of $STARTS, $what" \
        "$(or_missing "$(startup_field $load floor 3)") ms" "" ""
    ratio=$(startup_field $load painter 5)
    row "start-up to first frame beside it, $what" \
        "$(or_missing "$(startup_field $load painter 3)") ms = ${ratio:-?} x floor" \
        "≤ 4.5 x floor" "$(meets "$ratio" 'v <= 4.5')"
done
row "instructions from main to the end of the first frame" \
    "$(or_missing "$instructions")" "≤ 15,000,000" "$(meets "$instructions" 'v <= 15000000')"
row "key to screen, median of ${presses:-0} presses" "$(or_missing "$latency_median") ms" \
    "≤ 20 ms" "$(meets "$latency_median" 'v <= 20')"
row "key to screen, 95th percentile" "$(or_missing "$latency_p95") ms" "≤ 36 ms" \
    "$(meets "$latency_p95" 'v <= 36')"
row "tick rate over ${tick_seconds:-10} s of held arrows" "$(or_missing "$tick_rate") /s" \
    "30.00 ± 0.15 /s" "$(meets "$tick_rate" 'v >= 29.85 && v <= 30.15')"
row "peak resident memory, ${SESSION_SECONDS} s session" \
    "$(or_missing "$rss_kib") KiB ($(or_missing "$rss_mib") MiB)" "≤ 10 MB (9,766 KiB)" \
    "$(meets "$rss_kib" 'v <= 10000000 / 1024')"
