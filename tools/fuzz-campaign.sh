#!/usr/bin/env bash
# A long fuzzing campaign over the block-file path (fuzz/block_file_fuzzer.cpp:
# check, load if it passes, eight-bitmap test, unload).
#
#   tools/fuzz-campaign.sh [SECONDS]      default 3600
#
# The packaged library is not built with sanitizers, so memory errors inside
# its loader would go unseen. This script therefore builds the library itself
# from Debian's source package (allegro4.4, fetched with apt-get source
# through a private deb-src list; if the Debian part cannot be fetched, the
# upstream tarball the package is made from) as a static library with
# -fsanitize=address,undefined (and coverage for the fuzzer), and links the
# fuzzer against it. If that fails it says so and falls back to the packaged
# library.
#
# Seeds: the dat-made fixtures (fuzz-seeds), data/Cubes.dat and the
# regression inputs in tests/fuzz-regressions/. Runs one worker at the lowest
# priority, and goes on after a finding. Everything goes to build-fuzz/campaign-<time>/: campaign.log
# (libFuzzer's output, executions and coverage), corpus/, and any crash-*,
# leak-*, timeout-* or oom-* input; each of those belongs, once understood
# and fixed, in tests/fuzz-regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-3600}
fuzz=$root/build-fuzz
mkdir -p "$fuzz"
say() { echo "fuzz-campaign: $*" >&2; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- The library's source, from Debian's source package -------------------
allegro_source() {
    local dir=$fuzz/allegro-src
    local tree
    tree=$(find "$dir" -maxdepth 4 -name datafile.c -path '*/src/*' 2>/dev/null | head -1 || true)
    if [ -z "$tree" ]; then
        mkdir -p "$dir/lists/partial"
        local suite version
        suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
        version=$(dpkg-query -W -f='${Version}' liballegro4.4 2>/dev/null || true)
        echo "deb-src http://deb.debian.org/debian $suite main" >"$dir/sources.list"
        local apt=(-o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
                   -o "Dir::State::Lists=$dir/lists")
        $sudo apt-get "${apt[@]}" update -qq >&2 || true
        (cd "$dir" && $sudo apt-get "${apt[@]}" source --download-only \
            "allegro4.4${version:+=$version}" >&2) || true
        if ls "$dir"/*.debian.tar.* >/dev/null 2>&1 && command -v dpkg-source >/dev/null; then
            say "unpacking Debian's source package, with its patches"
            (cd "$dir" && dpkg-source -x ./*.dsc debian-source >&2)
        elif ls "$dir"/*.orig.tar.gz >/dev/null 2>&1; then
            say "Debian's part of the source package could not be fetched; using the" \
                "upstream tarball it is made from, without Debian's patches"
            (cd "$dir" && mkdir -p upstream && tar -xzf ./*.orig.tar.gz -C upstream)
        fi
        tree=$(find "$dir" -maxdepth 4 -name datafile.c -path '*/src/*' 2>/dev/null | head -1 || true)
    fi
    [ -n "$tree" ] && dirname "$(dirname "$tree")"
}

# --- The library, built with the sanitizers --------------------------------
sanitized_allegro() {
    local source=$1 build=$fuzz/allegro-asan
    if [ ! -f "$build/lib/liballeg.a" ]; then
        say "building the library with -fsanitize=address,undefined (a few minutes)"
        mkdir -p "$build"
        CC=clang CXX=clang++ \
            CFLAGS="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link" \
            cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=None -DSHARED=OFF \
            -DWANT_MODULES=OFF -DWANT_X11=OFF -DWANT_OSS=OFF -DWANT_ALSA=OFF -DWANT_JACK=OFF \
            -DWANT_SGIAUDIO=OFF -DWANT_LINUX_CONSOLE=OFF -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF \
            -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF \
            -DWANT_TESTS=OFF >"$build/configure.log" 2>&1 &&
            nice -n 19 make -C "$build" -j"$(nproc)" allegro >"$build/build.log" 2>&1 ||
            { say "the library did not build; see $build/*.log"; return 1; }
    fi
    echo "$build"
}

tools/setup.sh
library="the packaged library (its inside is not sanitized)"
options=(-DALLEGRO_SANITIZED_LIB= -DALLEGRO_SANITIZED_INCLUDE=)
if source=$(allegro_source) && build=$(sanitized_allegro "$source"); then
    library="the library built with ASan and UBSan from $source"
    options=(-DALLEGRO_SANITIZED_LIB="$build/lib/liballeg.a"
             -DALLEGRO_SANITIZED_INCLUDE="$source/include;$build/include")
else
    say "could not build the sanitized library; fuzzing against the packaged one"
fi

# --- The fuzzer and its seeds ---------------------------------------------
CC=clang CXX=clang++ cmake -S . -B "$fuzz/campaign" -DFUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$fuzz/campaign" --target block-file-fuzzer fuzz-seeds --parallel "$(nproc)" >/dev/null

out=$fuzz/campaign-$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$out/corpus" "$out/seeds" "$out/fixtures"
"$fuzz/campaign/fuzz/fuzz-seeds" "$out/fixtures" | xargs -I{} cp {} "$out/seeds/"
cp "$out/fixtures/x_inner.dat" data/Cubes.dat "$out/seeds/"
cp tests/fuzz-regressions/* "$out/seeds/" 2>/dev/null || true

{
    echo "campaign: $(date -u) for $seconds s, one worker, nice 19"
    echo "library: $library"
    echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
} | tee "$out/campaign.log" >&2
say "running; log in $out/campaign.log"
# One worker process at a time (-fork=1), which goes on after a finding so
# the whole campaign runs; findings are written as crash-*, timeout-*, oom-*.
# -timeout: a unit slower than this is a hang (a unit takes well under a
# second, but at nice 19 on a busy machine it can wait many seconds for the
# processor); -rss_limit_mb: allocation out of proportion.
set +e
(cd "$out" && nice -n 19 "$fuzz/campaign/fuzz/block-file-fuzzer" corpus seeds \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/" >>"$out/campaign.log" 2>&1)
status=$?
set -e
tail -n 8 "$out/campaign.log" >&2

# Line coverage of the check and the load path over the final corpus, with
# clang's source coverage (against the packaged library: only our code counts).
coverage=$fuzz/coverage
mkdir -p "$coverage"
# shellcheck disable=SC2046
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
    -Isrc fuzz/block_file_fuzzer.cpp src/block_file.cpp src/platform/linux.cpp src/datafile_check.cpp \
    $(pkg-config --cflags --libs allegro) -o "$coverage/block-file-fuzzer"
rm -f "$coverage"/*.profraw
(cd "$out" && LLVM_PROFILE_FILE="$coverage/%p.profraw" \
    "$coverage/block-file-fuzzer" -runs=0 corpus seeds >"$coverage/run.log" 2>&1) || true
llvm-profdata merge -sparse "$coverage"/*.profraw -o "$coverage/merged.profdata"
llvm-cov report "$coverage/block-file-fuzzer" -instr-profile="$coverage/merged.profdata" \
    src/datafile_check.cpp src/block_file.cpp src/platform/linux.cpp | tee "$out/coverage.txt" >&2
llvm-cov show "$coverage/block-file-fuzzer" -instr-profile="$coverage/merged.profdata" \
    src/datafile_check.cpp src/block_file.cpp src/platform/linux.cpp >"$out/coverage-lines.txt"

findings=$(find "$out" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
say "finished with status $status; $findings finding(s) in $out"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ]
