#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
# The Windows release (build-windows/; the library built once, then kept),
# which the "wine" tests play under wine.
tools/windows/build.sh
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure

# The ARM stage (build-arm/; the target trees fetched once, then kept): the
# arm64 and armhf packages cross-built and checked, and the end-to-end
# groups that can differ on another processor run against them under
# qemu-user, several tests at a time (docs/arm.md).
tools/arm/build.sh

# The unit tests again, under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/, configured once, then incremental).
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
[ -f build-asan/CMakeCache.txt ] ||
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
cmake --build build-asan --target unit-tests --parallel "$(nproc)"
ctest --test-dir build-asan --output-on-failure -L unit

# Short bounded runs of the block-file and picture fuzzers (fuzz/, clang's libFuzzer);
# tools/fuzz-campaign.sh runs the long one.
[ -f build-fuzz/smoke/CMakeCache.txt ] ||
    CC=clang CXX=clang++ cmake -S . -B build-fuzz/smoke -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DFUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz/smoke --target block-file-fuzzer block-file-generator fuzz-seeds \
    picture-fuzzer picture-seeds --parallel "$(nproc)"
ctest --test-dir build-fuzz/smoke --output-on-failure
