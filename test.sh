#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test.
#
#   ./test.sh           everything, as CI runs it
#   ./test.sh --quick   for a quick local loop: the Linux build and its
#                       tests, without the Windows build and its wine
#                       tests, the release, the ARM stage, the web stage,
#                       the sanitizers and the fuzzers
#                       (docs/testing.md: running part of the suite)
#
# The builds run side by side, then the tests: those of build/ side by side
# (tests that must not share the wine prefix say so with a resource lock),
# and beside them the unit tests under the sanitizers, the fuzz smoke and
# the ARM stage.
set -euo pipefail
cd "$(dirname "$0")"
source tools/lib.sh

quick=""
case ${1:-} in
"") ;;
--quick) quick=yes ;;
*)
    echo "usage: ./test.sh [--quick]" >&2
    exit 2
    ;;
esac

tools/setup.sh
logs=build/test-logs
mkdir -p "$logs"

# --- Builds ------------------------------------------------------------------
# Each job writes its log; a failed one is shown. Each runs in a process
# group of its own, so that a run that stops early (a build failed, Ctrl+C)
# takes every job still running with it.
set -m
declare -A jobs=()
trap 'for pid in "${jobs[@]}"; do kill -- "-$pid" 2>/dev/null || true; done' EXIT
start() { # start NAME COMMAND...: runs COMMAND in the background, logged
    local name=$1
    shift
    "$@" >"$logs/$name.log" 2>&1 &
    jobs[$name]=$!
}
# finish NAME...: waits for those jobs; says how each went, and shows the
# log of one that failed (all of it with SHOW=all, else its end).
finish() {
    local name failed=""
    for name in "$@"; do
        if wait "${jobs[$name]}"; then
            [ "${SHOW:-}" != all ] || say "$name: $(summary "$logs/$name.log")"
        else
            say "$name failed; its log ($logs/$name.log):" >&2
            if [ "${SHOW:-}" = all ]; then cat "$logs/$name.log" >&2; else tail -n 40 "$logs/$name.log" >&2; fi
            failed=yes
        fi
        unset "jobs[$name]"
    done
    [ -z "$failed" ]
}
summary() { grep -E 'tests passed' "$1" | tr '\n' ' '; }

# The unit tests again, under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/, configured once, then incremental).
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
asan_build() {
    [ -f build-asan/CMakeCache.txt ] ||
        cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers"
    cmake --build build-asan --target unit-tests --parallel "$test_jobs"
}
# Short bounded runs of the block-file and picture fuzzers (fuzz/, clang's
# libFuzzer); tools/fuzz-campaign.sh runs the long one.
fuzz_build() {
    [ -f build-fuzz/smoke/CMakeCache.txt ] ||
        CC=clang CXX=clang++ cmake -S . -B build-fuzz/smoke -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DFUZZ=ON -DBUILD_TESTING=OFF
    cmake --build build-fuzz/smoke --target block-file-fuzzer block-file-generator fuzz-seeds \
        picture-fuzzer picture-seeds --parallel "$test_jobs"
}

start build cmake --build build --parallel "$test_jobs"
if [ -z "$quick" ]; then
    # The Windows release (build-windows/; the libraries built once, then
    # kept), which the "wine" tests play under wine.
    start windows tools/windows/build.sh
    start asan asan_build
    start fuzz fuzz_build
    # The ARM stage (build-arm/; the target trees fetched once, then kept):
    # the arm64 and armhf packages cross-built and checked, and the
    # end-to-end groups that can differ on another processor run against
    # them under qemu-user (docs/arm.md). It builds and tests on its own,
    # beside everything else.
    start arm tools/arm/build.sh
    # The web stage (build-web/; the library built once, then kept): the
    # painter's page built with emscripten, which the "web" tests play in
    # real browsers (docs/web.md).
    start web tools/web/build.sh
    finish build windows asan fuzz web
else
    finish build
fi

say "built in $SECONDS s"

# --- Tests -------------------------------------------------------------------
if [ -n "$quick" ]; then
    exec ctest --test-dir build --output-on-failure --parallel "$test_jobs" -LE 'wine|release|web'
fi
start sanitizers ctest --test-dir build-asan --output-on-failure --parallel "$test_jobs" -L unit
start fuzz-smoke ctest --test-dir build-fuzz/smoke --output-on-failure --parallel "$test_jobs"
status=0
ctest --test-dir build --output-on-failure --parallel "$test_jobs" || status=$?
say "the tests of build/ done at $SECONDS s"
SHOW=all finish sanitizers fuzz-smoke arm || status=1
say "all done in $SECONDS s"
exit "$status"
