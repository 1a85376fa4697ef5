#!/usr/bin/env bash
# The fuzz smoke that ./test.sh runs as a CTest: every regression input once,
# then a short bounded run seeded with the dat-made fixtures, then a shorter
# one of the generator of valid files with hostile numbers; then the same for
# pictures: every picture regression once, and a short run seeded with the
# tests' pictures.
#   smoke.sh FUZZER SEED_TOOL SOURCE_DIR WORK_DIR SECONDS GENERATOR GENERATOR_SECONDS
#            PICTURE_FUZZER PICTURE_SEED_TOOL PICTURE_SECONDS
set -euo pipefail
fuzzer=$1 seed_tool=$2 source=$3 work=$4 seconds=$5 generator=$6 generator_seconds=$7
picture_fuzzer=$8 picture_seed_tool=$9 picture_seconds=${10}
rm -rf "$work"
mkdir -p "$work/fixtures" "$work/seeds" "$work/corpus" "$work/generated" \
    "$work/picture-seeds" "$work/picture-corpus"
"$seed_tool" "$work/fixtures" | xargs -I{} cp {} "$work/seeds/"
cp "$source/data/Cubes.dat" "$work/fixtures/x_inner.dat" "$work/seeds/"

# Block files at the top of tests/fuzz-regressions/, pictures in pictures/.
regressions=$(find "$source/tests/fuzz-regressions" -maxdepth 1 -type f ! -name '*.md' | sort)
if [ -n "$regressions" ]; then
    # shellcheck disable=SC2086
    "$fuzzer" -runs=1 $regressions
fi
cd "$work"
export ASAN_OPTIONS=quarantine_size_mb=16
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=64 \
    -print_final_stats=1 -artifact_prefix="$work/" corpus seeds 2>&1 |
    grep -v -E '^#[0-9]+ +(NEW|REDUCE)'
"$generator" -max_total_time="$generator_seconds" -timeout=10 -rss_limit_mb=1024 \
    -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix="$work/generated-" generated 2>&1 |
    grep -v -E '^#[0-9]+ +(NEW|REDUCE)'

"$picture_seed_tool" "$work/picture-seeds" >/dev/null
pictures=$(find "$source/tests/fuzz-regressions/pictures" -type f ! -name "*.md" 2>/dev/null | sort || true)
if [ -n "$pictures" ]; then
    # Each within the time a picture's verdict may take, with room for the
    # sanitizers.
    # shellcheck disable=SC2086
    "$picture_fuzzer" -runs=1 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=64 $pictures
fi
"$picture_fuzzer" -max_total_time="$picture_seconds" -timeout=10 -rss_limit_mb=1024 \
    -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix="$work/picture-" \
    picture-corpus picture-seeds 2>&1 | grep -v -E '^#[0-9]+ +(NEW|REDUCE)'
