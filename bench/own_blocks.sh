#!/usr/bin/env bash
# What a set of eight 800 x 600 pictures costs, beside the stored set:
#   make_s, make_peak_kb    block-painter-blocks make: wall time, peak memory
#   file_bytes              the block file it writes
#   first_frame_ms          the painter started on it to its first frame on a
#                           virtual display (Xvfb 800x600x16): block 0 of the
#                           file exactly, seen by check-first-frame
#   painter_peak_kb         the painter's peak resident memory, playing it
# and, side by side in one run (the two taken in turn), the installed
# launcher's start to first frame:
#   pictures first_frame_ms block-painter given the eight pictures
#   file first_frame_ms     block-painter given the block file made of them
#   pictures_over_file      the ratio of the two medians
# Medians of RUNS runs each. Measurements, not checks; the machine's load is
# printed with them, since a busy machine makes every figure larger.
#
#   bench/own_blocks.sh [RUNS]      (default 5)
set -euo pipefail
source "$(dirname "$0")/../tools/lib.sh"
cd "$project_root"
runs=${1:-5}
tools/setup.sh
cmake --build build --parallel "$(nproc)" \
    --target block-painter block-painter-blocks painter-driver make-own-pictures \
    check-first-frame icon-files doc-files cubes >/dev/null

work=$(mktemp -d)
cleanup() {
    [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
now_ms() { date +%s%3N; }

mkdir -p "$work/pictures" "$work/own"
mapfile -t pictures < <(build/make-own-pictures --large "$work/pictures")
echo "load before: $(uptime)"

for _ in $(seq "$runs"); do
    rm -f "$work/own/Cubes.dat"
    /usr/bin/time -f "%e %M" -o "$work/make.time" -a \
        build/block-painter-blocks make "$work/own/Cubes.dat" "${pictures[@]}"
done
echo "own make_s $(cut -d' ' -f1 "$work/make.time" | median)"
echo "own make_peak_kb $(cut -d' ' -f2 "$work/make.time" | median)"

start_xvfb 800x600x16 "$work/xvfb.log" || fail "Xvfb did not start"
export DISPLAY=$XVFB_DISPLAY
driver=build/painter-driver
check_first_frame=build/tests/install/check-first-frame
painter_program=$PWD/build/block-painter

# play NAME DIR: the painter started in DIR, RUNS times.
play() {
    local name=$1 dir=$2 painter check start
    : >"$work/$name.first"
    : >"$work/$name.peak"
    for _ in $(seq "$runs"); do
        # The check loads the block it waits for first, then polls.
        "$check_first_frame" 60 "$dir/Cubes.dat" &
        check=$!
        sleep 2
        start=$(now_ms)
        (cd "$dir" && exec /usr/bin/time -f "%M" -o "$work/peak" "$painter_program") 2>/dev/null &
        painter=$!
        wait "$check"
        echo $(($(now_ms) - start)) >>"$work/$name.first"
        while kill -0 "$painter" 2>/dev/null; do
            "$driver" hold Escape 200 2>/dev/null || true
        done
        wait "$painter" || true
        cat "$work/peak" >>"$work/$name.peak"
    done
    echo "$name file_bytes $(stat -c %s "$dir/Cubes.dat")"
    echo "$name first_frame_ms $(median <"$work/$name.first")"
    echo "$name painter_peak_kb $(median <"$work/$name.peak")"
}
mkdir -p "$work/stored"
cp data/Cubes.dat "$work/stored/"
play own "$work/own"
play stored "$work/stored"

# The launcher, installed, given the pictures and given their block file,
# taken in turn so that both see the same load.
prefix="$work/prefix"
cmake --install build --prefix "$prefix" >/dev/null
mkdir -p "$work/given"
cp "${pictures[@]}" "$work/given/"
cp "$work/own/Cubes.dat" "$work/given/own.dat"
: >"$work/pictures.first"
: >"$work/file.first"
for _ in $(seq "$runs"); do
    for kind in pictures file; do
        if [ "$kind" = pictures ]; then
            args=("${pictures[@]##*/}")
        else
            args=(own.dat)
        fi
        "$check_first_frame" 60 "$work/own/Cubes.dat" &
        check=$!
        sleep 2
        start=$(now_ms)
        (cd "$work/given" && exec "$prefix/bin/block-painter" "${args[@]}") 2>/dev/null &
        painter=$!
        wait "$check"
        echo $(($(now_ms) - start)) >>"$work/$kind.first"
        while kill -0 "$painter" 2>/dev/null; do
            "$driver" hold Escape 200 2>/dev/null || true
        done
        wait "$painter" || true
    done
done
pictures_ms=$(median <"$work/pictures.first")
file_ms=$(median <"$work/file.first")
echo "pictures first_frame_ms $pictures_ms"
echo "file first_frame_ms $file_ms"
echo "pictures_over_file $(awk -v a="$pictures_ms" -v b="$file_ms" 'BEGIN {printf "%.2f", a / b}')"
echo "load after: $(uptime)"
