#!/usr/bin/env bash
# Runs a set of tests again and again with CPU-bound load beside them, and
# says how many runs each test passed. CI runs on a machine that may still
# be busy with other work, so a test that holds only on an idle machine
# keeps good work from landing; this is where it shows first.
#
#   tools/under-load.sh [--runs N] [--load P] [--jobs J] [--build DIR] [CTEST_ARGS...]
#
#   --runs N    how many times to run the set (default 5)
#   --load P    how many processes spin beside it (default twice the
#               machine's cores, plus one: the load that made the suite's
#               flaky tests fail on their first run)
#   --jobs J    tests side by side, as ./test.sh runs them (default: the
#               same number ./test.sh uses)
#   --build DIR the build folder (default build)
#   CTEST_ARGS  which tests, as ctest takes them: -L 'e2e|wine', -R Stamp, ...
#
# Example: tools/under-load.sh --runs 20 -R ThreePicturesWithoutACommandWord
#
# Prints one line per test, "passes/N name", the worst first, and the load
# average seen; each run's log is kept in DIR/under-load/. Exits 0 only if
# every test passed every run.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
say_as=under-load
cd "$project_root"

runs=5
load=$((2 * $(nproc) + 1))
jobs=$test_jobs
build=build
while (($#)); do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) break ;;
    esac
done
for n in "$runs" "$load" "$jobs"; do
    [[ $n =~ ^[0-9]+$ ]] || {
        say "\"$n\" is not a number" >&2
        exit 2
    }
done
[ -f "$build/CTestTestfile.cmake" ] || {
    say "\"$build\" is not a build folder with tests (run ./test.sh first)" >&2
    exit 2
}

logs=$build/under-load
rm -rf "$logs"
mkdir -p "$logs"

spinners=()
stop_spinners() {
    ((${#spinners[@]})) && kill "${spinners[@]}" 2>/dev/null
    wait 2>/dev/null || true
}
trap stop_spinners EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < load; i++)); do
    (while :; do :; done) &
    spinners+=($!)
done
say "$load spinning processes on $(nproc) cores; $runs runs of: ctest -j $jobs $*"

highest_load=0
for ((run = 1; run <= runs; run++)); do
    ctest --test-dir "$build" --parallel "$jobs" --output-on-failure \
        --output-junit "$PWD/$logs/run-$run.xml" "$@" >"$logs/run-$run.log" 2>&1 || true
    read -r now _ </proc/loadavg
    awk -v a="$now" -v b="$highest_load" 'BEGIN { exit !(a > b) }' && highest_load=$now
    [ -f "$logs/run-$run.xml" ] || {
        say "run $run ran no tests; its log: $logs/run-$run.log" >&2
        exit 2
    }
    failed=$(grep -c 'status="fail"' "$logs/run-$run.xml" || true)
    say "run $run of $runs: $failed failed (load average $now)"
done

# One line per test: how many of the runs it passed.
sed -n 's/.*<testcase name="\([^"]*\)".* status="\([a-z]*\)".*/\2 \1/p' "$logs"/run-*.xml |
    sed 's/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' |
    awk -v runs="$runs" '
        { name = substr($0, index($0, " ") + 1); seen[name]++; if ($1 == "run") passed[name]++ }
        END { for (name in seen) printf "%d/%d %s\n", passed[name], runs, name }' |
    sort -n -t/ -k1,1 >"$logs/summary"
cat "$logs/summary"
say "highest load average at the end of a run: $highest_load"
! grep -qv "^$runs/$runs " "$logs/summary"
