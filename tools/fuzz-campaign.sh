#!/usr/bin/env bash
# A long fuzzing campaign over the block-file path and the picture path, with
# three targets, one after the other, each its share of the time:
#   - block-file-fuzzer (fuzz/block_file_fuzzer.cpp): the input is the file:
#     check, load if it passes, eight-bitmap test, unload;
#   - block-file-generator (fuzz/block_file_generator.cpp): the input is a
#     list of choices that make a file right in every field with hostile
#     sizes, counts, depths and runs; it must pass or be over a limit, and
#     load if it passes;
#   - picture-fuzzer (fuzz/picture_fuzzer.cpp): the input is one picture for
#     `block-painter-blocks make`: read as make reads it (PNG or BMP), eight
#     of it made into a block file, checked and loaded.
#
#   tools/fuzz-campaign.sh [SECONDS]      default 3600
#
# The shares, in percent: FILE_FUZZER_SHARE (default 35) and
# PICTURE_FUZZER_SHARE (default 30); the generator the rest. A share of 0
# leaves a target out.
#
# Findings are crashes, leaks, undefined behaviour in our own code (which
# stops the run), an input that takes more than TIMEOUT seconds (default 5)
# and an input that makes the process grow past RSS_LIMIT_MB (default 640,
# with the sanitizers' own overhead) or ask for more than MALLOC_LIMIT_MB
# (default 64, twice the loader's budget) at once; for pictures, an input
# that takes more than PICTURE_TIMEOUT seconds (default 3: a picture's
# verdict takes at most 1 s without the sanitizers). After a finding the
# target starts again on its corpus until its time is up.
#
# Undefined behaviour inside the library is not ours to change: the library
# is built to report it and go on, and the campaign lists each kind once, by
# place, in ub-in-library.txt.
#
# The packaged library is not built with sanitizers, so memory errors inside
# its loader would go unseen. This script therefore builds the library itself
# from Debian's source package (allegro4.4, fetched with apt-get source
# through a private deb-src list; if the Debian part cannot be fetched, the
# upstream tarball the package is made from) as a static library with
# -fsanitize=address,undefined (and coverage for the fuzzer), and links the
# fuzzer against it. If that fails it says so and falls back to the packaged
# library. SANITIZED_LIBRARY=0 skips it: the picture path's own decoding is
# ours and libpng's, the library only loads the block file made of it.
#
# Seeds of the file fuzzer: the dat-made fixtures (fuzz-seeds), data/Cubes.dat
# and the regression inputs in tests/fuzz-regressions/; of the picture
# fuzzer: the tests' pictures (picture-seeds) and the picture regression
# inputs in tests/fuzz-regressions/pictures/. Runs one process at
# the lowest priority. Everything goes to $FUZZ_BUILD_DIR (default
# build-fuzz)/campaign-<time>/: campaign.log (libFuzzer's output, executions
# and coverage), report.txt (the summary), the corpora, and any crash-*,
# leak-*, timeout-* or oom-* input; each of those belongs, once understood
# and fixed, in tests/fuzz-regressions/ (pictures in its pictures/).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
say_as="fuzz-campaign" # its lines on standard error, beside libFuzzer's
cd "$project_root"
seconds=${1:-3600}
fuzz=${FUZZ_BUILD_DIR:-$project_root/build-fuzz}
timeout=${TIMEOUT:-5}
# The share of the time the file fuzzer gets, in percent; the generator the rest.
file_share=${FILE_FUZZER_SHARE:-35}
picture_share=${PICTURE_FUZZER_SHARE:-30}
picture_timeout=${PICTURE_TIMEOUT:-3}
rss_limit=${RSS_LIMIT_MB:-640}
malloc_limit=${MALLOC_LIMIT_MB:-64}
mkdir -p "$fuzz"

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
        echo "deb-src $debian_archive $suite main" >"$dir/sources.list"
        local apt=(-o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
                   -o "Dir::State::Lists=$dir/lists")
        $sudo apt-get "${apt[@]}" update -qq >&2 || true
        (cd "$dir" && $sudo apt-get "${apt[@]}" source --download-only \
            "allegro4.4${version:+=$version}" >&2) || true
        if ls "$dir"/*.debian.tar.* >/dev/null 2>&1 && command -v dpkg-source >/dev/null; then
            say "unpacking Debian's source package, with its patches" >&2
            (cd "$dir" && dpkg-source -x ./*.dsc debian-source >&2)
        elif ls "$dir"/*.orig.tar.gz >/dev/null 2>&1; then
            say "Debian's part of the source package could not be fetched; using the" \
                "upstream tarball it is made from, without Debian's patches" >&2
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
        say "building the library with -fsanitize=address,undefined (a few minutes)" >&2
        mkdir -p "$build"
        CC=clang CXX=clang++ \
            CFLAGS="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link" \
            cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=None -DSHARED=OFF \
            -DWANT_MODULES=OFF -DWANT_X11=OFF -DWANT_OSS=OFF -DWANT_ALSA=OFF -DWANT_JACK=OFF \
            -DWANT_SGIAUDIO=OFF -DWANT_LINUX_CONSOLE=OFF -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF \
            -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF \
            -DWANT_TESTS=OFF >"$build/configure.log" 2>&1 &&
            nice -n 19 make -C "$build" -j"$(nproc)" allegro >"$build/build.log" 2>&1 ||
            { say "the library did not build; see $build/*.log" >&2; return 1; }
    fi
    echo "$build"
}

tools/setup.sh
library="the packaged library (its inside is not sanitized)"
options=(-DALLEGRO_SANITIZED_LIB= -DALLEGRO_SANITIZED_INCLUDE=)
if [ "${SANITIZED_LIBRARY:-1}" = 0 ]; then
    say "SANITIZED_LIBRARY=0: fuzzing against the packaged library" >&2
elif source=$(allegro_source) && build=$(sanitized_allegro "$source"); then
    library="the library built with ASan and UBSan from $source"
    options=(-DALLEGRO_SANITIZED_LIB="$build/lib/liballeg.a"
             -DALLEGRO_SANITIZED_INCLUDE="$source/include;$build/include")
else
    say "could not build the sanitized library; fuzzing against the packaged one" >&2
fi

# --- The fuzzers and their seeds -------------------------------------------
CC=clang CXX=clang++ cmake -S . -B "$fuzz/campaign" -DFUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
nice -n 19 cmake --build "$fuzz/campaign" --target block-file-fuzzer block-file-generator \
    fuzz-seeds picture-fuzzer picture-seeds --parallel "$(nproc)" >/dev/null

out=$fuzz/campaign-$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$out/corpus" "$out/generator-corpus" "$out/seeds" "$out/fixtures" \
    "$out/picture-corpus" "$out/picture-seeds"
"$fuzz/campaign/fuzz/fuzz-seeds" "$out/fixtures" | xargs -I{} cp {} "$out/seeds/"
cp "$out/fixtures/x_inner.dat" data/Cubes.dat "$out/seeds/"
find tests/fuzz-regressions -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$out/seeds/" \;
"$fuzz/campaign/fuzz/picture-seeds" "$out/picture-seeds" >/dev/null
find tests/fuzz-regressions/pictures -type f ! -name '*.md' -exec cp {} "$out/picture-seeds/" \;
# A campaign can go on from where an earlier one left its corpora.
if [ -n "${PREVIOUS_CAMPAIGN:-}" ]; then
    cp "$PREVIOUS_CAMPAIGN"/corpus/* "$out/corpus/" 2>/dev/null || true
    cp "$PREVIOUS_CAMPAIGN"/generator-corpus/* "$out/generator-corpus/" 2>/dev/null || true
    cp "$PREVIOUS_CAMPAIGN"/picture-corpus/* "$out/picture-corpus/" 2>/dev/null || true
fi

{
    echo "campaign: $(date -u) for $seconds s, one process at a time, nice 19"
    echo "library: $library"
    echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
    echo "limits: -timeout=$timeout (pictures: $picture_timeout) -rss_limit_mb=$rss_limit" \
        "-malloc_limit_mb=$malloc_limit"
    echo "shares: file fuzzer $file_share%, picture fuzzer $picture_share%, generator the rest"
} | tee "$out/campaign.log" >&2
say "running; log in $out/campaign.log" >&2

# Runs one target until its time is up, again after each finding (at most 20
# times, so that one finding found over and over cannot fill the time).
# A smaller ASan quarantine keeps the process's size about what the code
# allocates, so that -rss_limit_mb means something.
export ASAN_OPTIONS=quarantine_size_mb=16:malloc_context_size=20
export UBSAN_OPTIONS=print_stacktrace=1
campaign() {
    local target=$1 share=$2 limit=$3 end starts=0
    shift 3
    [ "$share" -gt 0 ] || return 0
    end=$(($(date +%s) + share))
    while [ "$(date +%s)" -lt "$end" ] && [ "$starts" -lt 20 ]; do
        starts=$((starts + 1))
        echo "== $target: run $starts, $((end - $(date +%s))) s left" >>"$out/campaign.log"
        (cd "$out" && nice -n 19 "$fuzz/campaign/fuzz/$target" "$@" \
            -max_total_time=$((end - $(date +%s))) -timeout="$limit" \
            -rss_limit_mb="$rss_limit" -malloc_limit_mb="$malloc_limit" -print_final_stats=1 \
            -artifact_prefix="$out/$target-" >>"$out/campaign.log" 2>&1) && break
    done
}
set +e
campaign block-file-fuzzer $((seconds * file_share / 100)) "$timeout" corpus seeds
campaign picture-fuzzer $((seconds * picture_share / 100)) "$picture_timeout" picture-corpus \
    picture-seeds
# Inputs of the generator are choices: long enough for many of them from the
# start, rather than grown from a few bytes.
campaign block-file-generator $((seconds - seconds * (file_share + picture_share) / 100)) \
    "$timeout" generator-corpus -max_len=4096 -len_control=0
set -e

# Undefined behaviour inside the library, once per place and kind.
grep -o '[^ ]*allegro[^ ]*: runtime error: .*' "$out/campaign.log" | sed -E 's#^.*/(src|include)/#\1/#' |
    sort | uniq -c | sort -rn >"$out/ub-in-library.txt" || true

# Line coverage of the check and the load path over the final corpora, with
# clang's source coverage (against the packaged library: only our code counts).
coverage=$fuzz/coverage
mkdir -p "$coverage"
# The check's parts (CMakeLists.txt, DATAFILE_CHECK_SOURCES) and the load path.
checked=(src/datafile/check.cpp src/datafile/walk.cpp src/datafile/payloads.cpp
         src/datafile/loader_cost.cpp src/datafile/reader.cpp src/datafile/unpack.cpp
         src/block_file.cpp src/platform/files.cpp src/platform/processes.cpp
         src/platform/library.cpp src/platform/posix/files.cpp src/platform/posix/console.cpp
         src/platform/linux/write.cpp
         src/platform/linux/files.cpp src/platform/linux/library.cpp
         src/platform/linux/processes.cpp src/platform/linux/ending_signals.cpp)
for target in block_file_fuzzer block_file_generator; do
    # shellcheck disable=SC2046
    clang++ -std=c++17 -O1 -g -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
        -Isrc -Itests/files "fuzz/$target.cpp" fuzz/fuzz_load.cpp src/datafile/writer.cpp \
        tests/files/datafile_builder.cpp "${checked[@]}" $(pkg-config --cflags --libs allegro) \
        -o "$coverage/$target"
done
rm -f "$coverage"/*.profraw
(cd "$out" && LLVM_PROFILE_FILE="$coverage/file-%p.profraw" \
    "$coverage/block_file_fuzzer" -runs=0 corpus seeds >"$coverage/run.log" 2>&1) || true
(cd "$out" && LLVM_PROFILE_FILE="$coverage/generator-%p.profraw" \
    "$coverage/block_file_generator" -runs=0 generator-corpus >>"$coverage/run.log" 2>&1) || true
llvm-profdata merge -sparse "$coverage"/*.profraw -o "$coverage/merged.profdata"
llvm-cov report "$coverage/block_file_fuzzer" -object "$coverage/block_file_generator" \
    -instr-profile="$coverage/merged.profdata" "${checked[@]}" | tee "$out/coverage.txt" >&2
llvm-cov show "$coverage/block_file_fuzzer" -object "$coverage/block_file_generator" \
    -instr-profile="$coverage/merged.profdata" "${checked[@]}" >"$out/coverage-lines.txt"

# The same for the picture path: the readers, the picture to blocks, over
# the picture corpus and seeds.
pictured=(src/blocks_tool/picture.cpp src/blocks_tool/picture/png_read.cpp
          src/blocks_tool/picture/bmp_read.cpp src/blocks_tool/convert.cpp)
# shellcheck disable=SC2046
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
    -Isrc fuzz/picture_fuzzer.cpp fuzz/fuzz_load.cpp src/datafile/writer.cpp \
    "${pictured[@]}" "${checked[@]}" $(pkg-config --cflags --libs allegro libpng zlib) \
    -o "$coverage/picture_fuzzer"
rm -f "$coverage"/picture-*.profraw
(cd "$out" && LLVM_PROFILE_FILE="$coverage/picture-%p.profraw" \
    "$coverage/picture_fuzzer" -runs=0 picture-corpus picture-seeds >>"$coverage/run.log" 2>&1) ||
    true
llvm-profdata merge -sparse "$coverage"/picture-*.profraw -o "$coverage/picture.profdata"
llvm-cov report "$coverage/picture_fuzzer" -instr-profile="$coverage/picture.profdata" \
    "${pictured[@]}" | tee "$out/picture-coverage.txt" >&2
llvm-cov show "$coverage/picture_fuzzer" -instr-profile="$coverage/picture.profdata" \
    "${pictured[@]}" >"$out/picture-coverage-lines.txt"

findings=$(find "$out" -maxdepth 1 \( -name '*crash-*' -o -name '*leak-*' -o -name '*timeout-*' \
    -o -name '*oom-*' -o -name '*slow-unit-*' \) | wc -l)
{
    echo "executions per run (stat::number_of_executed_units):"
    grep -E '^== |stat::number_of_executed_units|stat::peak_rss_mb|stat::slowest_unit' \
        "$out/campaign.log"
    echo "findings: $findings"
    find "$out" -maxdepth 1 \( -name '*crash-*' -o -name '*leak-*' -o -name '*timeout-*' \
        -o -name '*oom-*' \) -printf '  %f\n'
    echo "undefined behaviour inside the library (count of reports, place, kind):"
    sed 's/^/  /' "$out/ub-in-library.txt"
    echo "coverage of our code, the block-file path:"
    cat "$out/coverage.txt"
    echo "coverage of our code, the picture path:"
    cat "$out/picture-coverage.txt"
} >"$out/report.txt"
say "finished; $findings finding(s); report in $out/report.txt" >&2
[ "$findings" -eq 0 ]
