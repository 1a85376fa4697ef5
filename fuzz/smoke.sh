#!/usr/bin/env bash
# The fuzz smoke that ./test.sh runs, in three CTests that run side by side:
#
#   smoke.sh block-files FUZZER SEED_TOOL SOURCE_DIR WORK_DIR SECONDS
#       every block-file regression input once, then a short bounded run
#       seeded with the dat-made fixtures and Cubes.dat;
#   smoke.sh generated GENERATOR WORK_DIR SECONDS
#       a short run of the generator of valid files with hostile numbers;
#   smoke.sh pictures FUZZER SEED_TOOL SOURCE_DIR WORK_DIR SECONDS
#       every picture regression once, then a short run seeded with the
#       tests' pictures.
set -euo pipefail
source "$(dirname "$0")/../tools/lib.sh"
part=$1
shift
export ASAN_OPTIONS=quarantine_size_mb=16
limits=(-timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64 -print_final_stats=1)
# The fuzzer's own lines, without one for every input it keeps.
quietly() { "$@" 2>&1 | grep -v -E '^#[0-9]+ +(NEW|REDUCE)'; }

case $part in
block-files)
    fuzzer=$1 seed_tool=$2 source=$3 work=$4 seconds=$5
    rm -rf "$work"
    mkdir -p "$work/fixtures" "$work/seeds" "$work/corpus"
    "$seed_tool" "$work/fixtures" | xargs -I{} cp {} "$work/seeds/"
    cp "$source/data/Cubes.dat" "$work/fixtures/x_inner.dat" "$work/seeds/"
    # Block files at the top of tests/fuzz-regressions/.
    regressions=$(find "$source/tests/fuzz-regressions" -maxdepth 1 -type f ! -name '*.md' | sort)
    if [ -n "$regressions" ]; then
        # shellcheck disable=SC2086
        "$fuzzer" -runs=1 $regressions
    fi
    cd "$work"
    quietly "$fuzzer" -max_total_time="$seconds" "${limits[@]}" -artifact_prefix="$work/" corpus seeds
    ;;
generated)
    generator=$1 work=$2 seconds=$3
    rm -rf "$work"
    mkdir -p "$work/generated"
    cd "$work"
    quietly "$generator" -max_total_time="$seconds" "${limits[@]}" \
        -artifact_prefix="$work/generated-" generated
    ;;
pictures)
    fuzzer=$1 seed_tool=$2 source=$3 work=$4 seconds=$5
    rm -rf "$work"
    mkdir -p "$work/picture-seeds" "$work/picture-corpus"
    "$seed_tool" "$work/picture-seeds" >/dev/null
    pictures=$(find "$source/tests/fuzz-regressions/pictures" -type f ! -name "*.md" 2>/dev/null | sort || true)
    if [ -n "$pictures" ]; then
        # Each within the time a picture's verdict may take, with room for
        # the sanitizers.
        # shellcheck disable=SC2086
        "$fuzzer" -runs=1 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=64 $pictures
    fi
    cd "$work"
    quietly "$fuzzer" -max_total_time="$seconds" "${limits[@]}" -artifact_prefix="$work/picture-" \
        picture-corpus picture-seeds
    ;;
*)
    say "no part \"$part\" (block-files, generated, pictures)" >&2
    exit 2
    ;;
esac
