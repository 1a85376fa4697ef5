#!/usr/bin/env bash
# End to end: the real painter, under its own Xvfb, given as its Cubes.dat
# files made to cost far more than their size (make-hostile-block-files) and
# things that are not files (a FIFO with no writer, a directory, links to
# /dev/zero and /dev/urandom, a sparse 10 GiB file). Each gets its verdict
# within a second of start: the first frame, or the one line it must print
# and exit code 2; and the painter's peak memory stays within 64 MB of its
# usual footprint (data/Cubes.dat, measured the same way, first).
#   hostile_files_test.sh PAINTER MAKER DRIVER SOURCE_DIR WORK_DIR
# Prints a line per case: name, verdict, milliseconds to it, peak RSS. A
# case late but otherwise right runs once more: the machine is shared.
# CASE_CAP_S (default 10) is how long a case may run before it is killed.
set -euo pipefail
painter=$(realpath "$1") maker=$(realpath "$2") driver=$(realpath "$3") source=$4 work=$5
cap_s=${CASE_CAP_S:-10}
limit_ms=1000
extra_kb=$((64 * 1024))
prefix='block-painter: cannot load the blocks: "Cubes.dat": '

rm -rf "$work"
mkdir -p "$work/cases" "$work/run"
cp "$source/data/Cubes.dat" "$work/cases/usual.dat"
echo "first frame" >"$work/cases/usual.txt"
"$maker" "$work/cases"
# Not files: made in place by the case itself (see place_case).
for kind in fifo directory dev-zero dev-urandom sparse-10GiB; do
    : >"$work/cases/$kind.dat"
done
echo "${prefix}is a FIFO, not a regular file" >"$work/cases/fifo.txt"
echo "${prefix}is a directory, not a regular file" >"$work/cases/directory.txt"
echo "${prefix}is a character device, not a regular file" >"$work/cases/dev-zero.txt"
echo "${prefix}is a character device, not a regular file" >"$work/cases/dev-urandom.txt"
echo "${prefix}the file is 10737418240 bytes, more than the 16777216 a data file may be" \
    >"$work/cases/sparse-10GiB.txt"

# Puts case $1 as Cubes.dat in the folder $2.
place_case() {
    local name=$1 dir=$2
    case $name in
    fifo) mkfifo "$dir/Cubes.dat" ;;
    directory) mkdir "$dir/Cubes.dat" ;;
    dev-zero) ln -s /dev/zero "$dir/Cubes.dat" ;;
    dev-urandom) ln -s /dev/urandom "$dir/Cubes.dat" ;;
    sparse-10GiB) truncate -s 10G "$dir/Cubes.dat" ;;
    *) ln "$work/cases/$name.dat" "$dir/Cubes.dat" ;;
    esac
}

# A private X server at the painter's depth.
# shellcheck source=../tools/xvfb.sh
source "$source/tools/xvfb.sh"
start_xvfb 800x600x16 "$work/xvfb.log" || { echo "Xvfb did not start; see $work/xvfb.log" >&2; exit 1; }
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
export DISPLAY=$XVFB_DISPLAY

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

failures=0 usual_kb=""
for name in usual $(cd "$work/cases" && ls ./*.dat | sed 's|^\./||; s|\.dat$||' | grep -vx usual); do
    late=""
    for attempt in 1 2; do
        dir=$work/run/$name-$attempt
        mkdir -p "$dir"
        place_case "$name" "$dir"
        expected=$(cat "$work/cases/$name.txt")
        start=$(date +%s%N)
        (cd "$dir" && exec timeout -s KILL "$cap_s" /usr/bin/time -f %M -o "$dir/rss" \
            "$painter" >/dev/null 2>"$dir/stderr") &
        runner=$!
        verdict="" ms=""
        if [ "$expected" = "first frame" ]; then
            if "$driver" wait-window --timeout "$cap_s" >/dev/null 2>"$dir/driver.log"; then
                ms=$(ms_since "$start")
                verdict="first frame"
                "$driver" hold Escape 300 2>>"$dir/driver.log" || true
            fi
        fi
        set +e
        wait "$runner"
        code=$?
        set -e
        [ -n "$ms" ] || ms=$(ms_since "$start")
        [ -n "$verdict" ] || verdict="exit $code: $(head -c 300 "$dir/stderr")"
        [ "$code" -eq 0 ] || [ "$code" -eq 2 ] || verdict="exit $code (killed or crashed)"
        kb=$(grep -Eo '^[0-9]+$' "$dir/rss" 2>/dev/null || echo 0)
        [ -n "$usual_kb" ] || usual_kb=$kb
        problem=""
        if [ "$expected" = "first frame" ]; then
            [ "$verdict" = "first frame" ] && [ "$code" -eq 0 ] ||
                problem="expected the first frame and exit 0 after Esc; got $verdict"
        elif [ "$code" -ne 2 ] || [ "$(cat "$dir/stderr")" != "$expected" ]; then
            problem="expected: $expected -- got: $verdict"
        fi
        [ -n "$problem" ] || [ "$ms" -lt "$limit_ms" ] || problem="verdict after $ms ms"
        [ -n "$problem" ] || [ "$kb" -gt 0 ] || problem="no peak memory measured"
        [ -n "$problem" ] || [ "$kb" -le $((usual_kb + extra_kb)) ] ||
            problem="peak RSS $kb KB, more than 64 MB over the usual $usual_kb KB"
        [ "$problem" = "verdict after $ms ms" ] || break
        late="(late at first: $ms ms) "
    done
    printf '%-22s %5d ms %8d KB  %s%s\n' "$name" "$ms" "$kb" "$late" "${verdict:0:90}"
    if [ -n "$problem" ]; then
        echo "  FAILED: $problem" >&2
        failures=$((failures + 1))
    fi
done
echo "$failures failures"
[ "$failures" -eq 0 ]
