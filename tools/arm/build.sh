#!/usr/bin/env bash
# Builds the painter for Debian 12 on ARM and tests it under emulation:
#
#   tools/arm/build.sh [ARCH...]     arm64 and armhf unless named: each built,
#                                    packaged, checked and its end-to-end
#                                    groups run under qemu-user
#   tools/arm/build.sh package ARCH  only the build and the package
#                                    (tools/release.sh)
#
# For each ARCH, in build-arm/ARCH/:
#   sysroot/    the target's libraries and headers: Debian 12's own packages
#               for ARCH, fetched with apt-get through a configuration of our
#               own (apt/) and unpacked with dpkg -x, nothing installed and
#               no architecture added to this machine; fetched once, then
#               kept until the list of packages changes
#   painter/    the cross build (tools/arm/ARCH.cmake); its block art and
#               icon drawn by its own programs under qemu-user, and its
#               Cubes.dat byte for byte data/Cubes.dat
#   block-painter_VERSION_ARCH.deb   the package, Depends from the target's
#               own shlibs and symbols, checked by lintian and installable
#               (apt-get --simulate) on an empty system of ARCH
#   e2e/        a native build of the end-to-end tests that run the ARM
#               programs through qemu-user (tests/e2e/CMakeLists.txt:
#               E2E_EMULATOR, E2E_PAINTER, E2E_BLOCKS_TOOL)
#
# Exit codes: 0 all built and passed, 1 a step failed (its line on stderr).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
say_as=arm
cd "$project_root"
here=$project_root/tools/arm
jobs=$(nproc)

only_package=false
if [ "${1:-}" = package ]; then
    only_package=true
    shift
fi
architectures=("$@")
((${#architectures[@]})) || architectures=(arm64 armhf)

# --- Packages ---------------------------------------------------------------
tools/setup.sh \
    crossbuild-essential-arm64 crossbuild-essential-armhf `# Debian's cross compilers` \
    qemu-user                                             `# running the ARM programs here`

# What differs between the architectures, in one place: for ARCH, the
# qemu-user program that runs its programs, and what file(1) says of them
# ("ELF ... MACHINE"). Each one's compiler is named in tools/arm/ARCH.cmake.
architecture() { # architecture ARCH: sets qemu and machine (the caller's locals)
    case $1 in
    arm64) qemu=qemu-aarch64 machine=aarch64 ;;
    armhf) qemu=qemu-arm machine='ARM, EABI5' ;;
    *) fail "unknown architecture $1 (arm64 or armhf)" ;;
    esac
}

# The time every file of the package carries (docs/release.md): the
# caller's, else the last commit's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

# --- The target tree ------------------------------------------------------------
# What the programs are built against, with what apt brings with them.
target_packages=(liballegro4-dev libpng-dev libstdc++6)

# apt_options ARCH: apt-get's options for ARCH's archive: a source list,
# package lists, cache and an empty status of our own, so that apt sees a
# system of ARCH with nothing installed and this machine's own apt stays as
# it is.
apt_options() {
    local apt=$project_root/build-arm/$1/apt
    local options=(-o "APT::Architecture=$1" -o "APT::Architectures::=$1"
        -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/none"
        -o "Dir::Etc::Preferences=$apt/none/preferences" -o "Dir::Etc::PreferencesParts=$apt/none"
        -o "Dir::State=$apt/state" -o "Dir::State::Lists=$apt/lists"
        -o "Dir::State::status=$apt/status" -o "Dir::Cache=$apt/cache"
        -o Debug::NoLocking=1 -qq)
    # As root, apt hands downloads to its sandbox user, who may not reach
    # a folder inside this checkout.
    [ "$(id -u)" -ne 0 ] || options+=(-o APT::Sandbox::User=root)
    printf '%s\n' "${options[@]}"
}

make_sysroot() {
    local arch=$1 out=$project_root/build-arm/$1
    local apt=$out/apt sysroot=$out/sysroot
    # What the tree holds depends on the packages asked for, not on the
    # address they came from.
    local recipe
    recipe=$(echo "${target_packages[*]}" | sha256sum | cut -d' ' -f1)
    if [ "$(cat "$sysroot/recipe" 2>/dev/null)" = "$recipe" ]; then
        say "$arch: the target tree is there already (build-arm/$arch/sysroot)"
        return
    fi
    say "$arch: fetching Debian 12's packages for $arch (build-arm/$arch/apt)"
    rm -rf "$apt" "$sysroot" "$out/packages"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/state" "$apt/none"
    : >"$apt/status"
    cat >"$apt/sources.list" <<EOF
deb [arch=$arch] $debian_archive bookworm main
deb [arch=$arch] $debian_archive bookworm-updates main
deb [arch=$arch] $debian_security_archive bookworm-security main
EOF
    local options
    mapfile -t options < <(apt_options "$arch")
    apt-get "${options[@]}" update || fail "$arch: apt-get update of Debian's $arch archive failed"
    apt-get "${options[@]}" install --download-only --no-install-recommends -y \
        "${target_packages[@]}" >/dev/null ||
        fail "$arch: apt-get could not fetch ${target_packages[*]} for $arch"
    # Each package into the tree; those with shared libraries once more on
    # their own, with their control files, for dpkg-shlibdeps.
    mkdir -p "$sysroot.new" "$out/packages"
    local deb name
    for deb in "$apt"/cache/archives/*.deb; do
        dpkg -x "$deb" "$sysroot.new"
        if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '^\./(shlibs|symbols)$' >/dev/null; then
            name=$(dpkg-deb -f "$deb" Package)
            dpkg-deb -R "$deb" "$out/packages/$name"
        fi
    done
    # Links that name a path from the target's root, made relative, so that
    # they point inside the tree.
    local link target
    while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot.new$target")" "$link"
    done < <(find "$sysroot.new" -type l -lname '/*' -print0)
    echo "$recipe" >"$sysroot.new/recipe"
    mv "$sysroot.new" "$sysroot"
    say "$arch: the target tree holds $(find "$apt/cache/archives" -maxdepth 1 -name "*.deb" | wc -l) packages" \
        "($(du -sh "$sysroot" | cut -f1))"
}

# --- The cross build and its package ------------------------------------------------
version=$(project_version)

# deb_depends ARCH: the package's Depends, from the programs' libraries as
# the target's own packages describe them (their shlibs and symbols files):
# dpkg-shlibdeps, which has no option for another root, looks for the
# libraries in each unpacked package given with -S, and reads the package's
# control files beside them.
deb_depends() {
    local arch=$1 out=$project_root/build-arm/$1
    local work=$out/shlibdeps dirs=() dir
    rm -rf "$work"
    mkdir -p "$work/debian"
    printf 'Source: block-painter\n\nPackage: block-painter\nArchitecture: any\n' >"$work/debian/control"
    for dir in "$out"/packages/*; do
        dirs+=("-S$dir")
    done
    (cd "$work" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${dirs[@]}" \
        "$out/painter/block-painter" "$out/painter/block-painter-blocks" 2>"$work/log") |
        sed -n 's/^shlibs:Depends=//p'
}

pack_deb() (cd "$1" && cpack -G DEB -B "$2")

build_painter() {
    local arch=$1 out=$project_root/build-arm/$1
    local build=$out/painter
    local configure=(-S "$project_root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/$arch.cmake"
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
    rm -f "$out/configure.log" "$out/build.log" "$out/cpack.log"
    logged "$arch: configuring the cross build" "$out/configure.log" cmake "${configure[@]}"
    say "$arch: building (log: build-arm/$arch/build.log)"
    logged "$arch: the cross build" "$out/build.log" nice cmake --build "$build" --parallel "$jobs"
    local program qemu machine
    architecture "$arch"
    for program in block-painter block-painter-blocks; do
        file -b "$build/$program" | grep -q "ELF.*$machine" ||
            fail "$arch: build-arm/$arch/painter/$program is not an $arch program: $(file -b "$build/$program")"
    done
    # The block art, drawn by the ARM program and packed by dat.
    cmp -s "$build/Cubes.dat" data/Cubes.dat ||
        fail "$arch: the Cubes.dat drawn on $arch differs from data/Cubes.dat"
    say "$arch: its Cubes.dat is data/Cubes.dat, byte for byte"

    local depends
    depends=$(deb_depends "$arch")
    [ -n "$depends" ] || {
        cat "$out/shlibdeps/log" >&2
        fail "$arch: dpkg-shlibdeps gave no Depends (log above)"
    }
    say "$arch: Depends: $depends"
    logged "$arch: configuring the package" "$out/configure.log" \
        cmake "${configure[@]}" -DDEB_DEPENDS="$depends"
    local deb=block-painter_${version}_$arch.deb
    rm -rf "$out/deb"
    logged "$arch: cpack" "$out/cpack.log" pack_deb "$build" "$out/deb"
    [ -f "$out/deb/$deb" ] || fail "$arch: cpack made no $deb: $(ls "$out/deb")"
    cp "$out/deb/$deb" "$out/$deb"
    say "$arch: built build-arm/$arch/$deb"
}

# check_package ARCH: lintian, at the project's gate; and apt-get, as on an
# empty system of ARCH, installs it with everything it needs.
check_package() {
    local arch=$1 out=$project_root/build-arm/$1
    local deb=$out/block-painter_${version}_$arch.deb report code=0
    report=$(lintian --no-override --fail-on error,warning "$deb" 2>&1) || code=$?
    [ "$code" -eq 0 ] || fail "$arch: lintian rejects the package (exit code $code):"$'\n'"$report"
    local options plan
    mapfile -t options < <(apt_options "$arch")
    plan=$(apt-get "${options[@]}" install --simulate --no-install-recommends "$deb" 2>&1) ||
        fail "$arch: the package does not install on an empty $arch system:"$'\n'"$plan"
    grep -q "^Inst block-painter " <<<"$plan" ||
        fail "$arch: apt-get's plan does not install block-painter:"$'\n'"$plan"
    say "$arch: lintian passes the package; apt-get installs it on an empty $arch system" \
        "with $(grep -c '^Inst ' <<<"$plan") packages"
}

for arch in "${architectures[@]}"; do
    architecture "$arch"
    mkdir -p "build-arm/$arch"
    make_sysroot "$arch"
done
# Both architectures side by side: each build is mostly one compiler at a
# time at its end, and the tests below share the machine the same way.
pids=()
for arch in "${architectures[@]}"; do
    (build_painter "$arch" && check_package "$arch") &
    pids+=($!)
done
wait_all "${pids[@]}" || exit 1
! $only_package || exit 0

# --- The end-to-end groups under emulation ------------------------------------------
# The groups whose outcome can depend on the processor: every block file
# (bad, good, hostile, the 10 GiB sparse one, the budget pair), the
# painter's own (first frame, moves, stamps, selection, the system in its
# way), the tool's (make and extract give the bytes they give here, bad
# input), and pictures played by the ARM tool starting the ARM painter.
groups='^e2e\.(Usual|Damaged|Hostile|NotAFile)/cubes_dat\.|^e2e\.block_file_makers\.'
groups+='|^e2e\.(/painter_depths|painter_test|/blocks|/own_blocks|BlocksTool)\.'

# prepare_e2e ARCH: the programs as the tests run them, and a native build
# of the tests that runs them under qemu-user.
#
# The tool starts the painter it finds beside its own folder (the installed
# layout). An ARM program under qemu-user cannot start another ARM program
# itself: the kernel would need a binfmt_misc handler for ARM, a setting of
# the whole machine. Instead the painter the emulated tool finds is a
# script of the build machine's, which the kernel runs as any script, and
# which runs the ARM painter under qemu-user; the painter keeps its file
# name, block-painter, which its window is titled after.
prepare_e2e() {
    local arch=$1 out=$project_root/build-arm/$1
    local qemu machine emulated=$out/emulated emulator
    architecture "$arch"
    emulator=$(command -v "$qemu") || fail "$arch: $qemu is not installed"
    emulator+=" -L $out/sysroot"
    rm -rf "$emulated"
    cmake --install "$out/painter" --prefix "$emulated" >/dev/null ||
        fail "$arch: installing the cross build into build-arm/$arch/emulated failed"
    local painter=$emulated/libexec/block-painter/block-painter
    [ -f "$painter" ] || fail "$arch: the install has no libexec/block-painter/block-painter"
    cat >"$painter" <<SCRIPT
#!/bin/sh
# The $arch painter under qemu-user, for the $arch tool beside it (tools/arm/build.sh).
exec $emulator $out/painter/block-painter "\$@"
SCRIPT
    chmod 755 "$painter"
    local configure=(-S "$project_root" -B "$out/e2e" -DCMAKE_BUILD_TYPE=RelWithDebInfo
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
        "-DE2E_EMULATOR=$emulator" "-DE2E_PAINTER=$out/painter/block-painter"
        "-DE2E_BLOCKS_TOOL=$emulated/bin/block-painter-blocks")
    rm -f "$out/e2e-configure.log" "$out/e2e-build.log"
    logged "$arch: configuring the native build of the tests" "$out/e2e-configure.log" \
        cmake "${configure[@]}"
    logged "$arch: building the tests" "$out/e2e-build.log" nice cmake --build "$out/e2e" \
        --parallel "$jobs" --target e2e-block-file-tests e2e-tests e2e-blocks-tool-tests
}

# run_e2e ARCH: the groups, several at a time; the emulator's pace is
# measured afresh by the first test (tests/e2e/harness.h: emulator_slowdown).
run_e2e() {
    local arch=$1 out=$project_root/build-arm/$1
    rm -f "$out/e2e/tests/e2e/emulator-slowdown"
    local start=$SECONDS code=0
    ctest --test-dir "$out/e2e" -R "$groups" --parallel "${ARM_TEST_JOBS:-6}" \
        --output-on-failure --timeout 600 >"$out/e2e.log" 2>&1 || code=$?
    grep -E '^[0-9]+% tests passed' "$out/e2e.log" | sed "s/^/arm: $arch: /"
    say "$arch: end-to-end groups under qemu-user: $((SECONDS - start)) s" \
        "(slowdown $(cut -d' ' -f2 "$out/e2e/tests/e2e/emulator-slowdown" 2>/dev/null || echo unmeasured))"
    if [ "$code" -ne 0 ]; then
        grep -E '^\s+[0-9]+ - ' "$out/e2e.log" >&2 || true
        fail "$arch: end-to-end tests failed under qemu-user (build-arm/$arch/e2e.log)"
    fi
}

pids=()
for arch in "${architectures[@]}"; do
    (prepare_e2e "$arch" && run_e2e "$arch") &
    pids+=($!)
done
wait_all "${pids[@]}"
