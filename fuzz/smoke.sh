#!/usr/bin/env bash
# The fuzz smoke that ./test.sh runs as a CTest: every regression input once,
# then a short bounded run seeded with the dat-made fixtures, then a shorter
# one of the generator of valid files with hostile numbers.
#   smoke.sh FUZZER SEED_TOOL SOURCE_DIR WORK_DIR SECONDS GENERATOR GENERATOR_SECONDS
set -euo pipefail
fuzzer=$1 seed_tool=$2 source=$3 work=$4 seconds=$5 generator=$6 generator_seconds=$7
rm -rf "$work"
mkdir -p "$work/fixtures" "$work/seeds" "$work/corpus" "$work/generated"
"$seed_tool" "$work/fixtures" | xargs -I{} cp {} "$work/seeds/"
cp "$source/data/Cubes.dat" "$work/fixtures/x_inner.dat" "$work/seeds/"

regressions=$(find "$source/tests/fuzz-regressions" -type f ! -name '*.md' | sort)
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
