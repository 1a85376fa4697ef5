#!/usr/bin/env bash
# Makes a release of the commit checked out (HEAD), in dist/:
#
#   block-painter_VERSION_amd64.deb   the Debian package
#   block-painter_VERSION_arm64.deb   the same for 64-bit ARM (tools/arm/build.sh)
#   block-painter_VERSION_armhf.deb   and for 32-bit ARM (ARMv7, hard float)
#   block-painter-win64.zip           the two Windows programs, to unpack
#   block-painter-setup.exe           the same files as a Windows installer
#   block-painter-web.zip             the web page's files, for any static host
#   block-painter-VERSION.tar.gz      the source of the commit
#   SHA256SUMS                        the checksums of the seven
#
# Run again on the same commit, in any folder, at any time, by anyone with
# the same Debian 12 packages, it gives the same bytes: docs/release.md says
# how to check a downloaded release that way.
#
# Like ./test.sh it installs what is missing and builds the Windows
# libraries (Allegro, zlib, libpng, libintl) once (build-windows/), and the
# web's Allegro once (build-web/). The rest is built
# afresh every time in build-release/, from the source archive it has just
# written, never from the working tree: changes not committed are not in a
# release, and it says so first and last.
#
# It makes no release while a Windows library of the commit is pinned to a
# version that Debian has since replaced (tools/windows/build.sh pins):
#
#   tools/release.sh --superseded-pins-ok   makes it anyway, as when an older
#                                           release is built again to check it
#
# Exit codes: 0 made, 1 a step failed (one line says which), 2 a wrong
# argument, 3 a pin superseded (one line each says which).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
say_as=release
cd "$project_root"

check_pins=yes
case ${1:-} in
"") ;;
--superseded-pins-ok) check_pins="" ;;
*)
    say "unknown argument \"$1\" (none or --superseded-pins-ok)" >&2
    exit 2
    ;;
esac

# What the caller's session may hold that must not reach the files: file
# modes (umask), the language of sorting and messages, the time zone (zip
# entries store local time), and compiler flags of its own.
umask 022
export LC_ALL=C.UTF-8 TZ=UTC
unset LANG LANGUAGE CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS

commit=$(git rev-parse --verify HEAD)
uncommitted=""
if [ -n "$(git status --porcelain)" ]; then
    uncommitted="the working tree differs from HEAD; those changes are left out: the release is built from HEAD ($commit) as committed"
    say "$uncommitted"
fi
# The one time every file of the release carries: the commit's, unless the
# caller names another (the convention of reproducible-builds.org).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
fi
export SOURCE_DATE_EPOCH
version=$(project_version "$commit")
name=block-painter-$version
say "block-painter $version from $commit, time $SOURCE_DATE_EPOCH" \
    "($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"

# --- The source archive, and the tree the rest is built from -------------------
stage=$project_root/build-release
src=$stage/$name
rm -rf "$stage"
mkdir -p "$stage/export" "$stage/dist"
# git archive's own modes depend on tar.umask and its line endings on
# core.autocrlf, from anyone's git configuration: both fixed here. The
# archive is made again in name order with every time SOURCE_DATE_EPOCH and
# owner and mode fixed, and names its commit as git archive does
# (git get-tar-commit-id); gzip -n leaves out its own name and time.
git -c tar.umask=022 -c core.autocrlf=false archive --format=tar --prefix="$name/" "$commit" |
    tar -x -C "$stage/export"
tar -c -C "$stage/export" --format=posix --sort=name --mtime="@$SOURCE_DATE_EPOCH" \
    --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX \
    --pax-option=globexthdr.name=pax_global_header,globexthdr.mtime="$SOURCE_DATE_EPOCH" \
    --pax-option=comment="$commit" \
    --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime "$name" |
    gzip -9 -n >"$stage/dist/$name.tar.gz"
tar -x -C "$stage" -f "$stage/dist/$name.tar.gz"
rm -rf "$stage/export"

# --- The pins of the commit's Windows libraries -------------------------------
# Checked by the commit's own build script, against Debian's indexes as the
# checkout's last build read them (apt then fetches only what changed).
mkdir -p "$src/build-windows"
[ ! -d "$project_root/build-windows/apt" ] || cp -a "$project_root/build-windows/apt" "$src/build-windows/"
if [ -n "$check_pins" ]; then
    code=0
    "$src/tools/windows/build.sh" pins >/dev/null || code=$?
    if [ "$code" -eq 3 ]; then
        say "no release with a superseded pin (see above; --superseded-pins-ok to make it anyway)" >&2
        exit 3
    elif [ "$code" -ne 0 ]; then
        fail "the pins could not be checked (see above; --superseded-pins-ok to make it anyway)"
    fi
fi

# --- What is missing: packages, the Windows libraries --------------------------
tools/setup.sh
tools/windows/build.sh libraries
tools/web/build.sh library

# Paths of this folder must not enter the programs (__FILE__, debug
# information, and through them the build ID): the tree is "." to the
# compilers, wherever it is.
export CFLAGS="-ffile-prefix-map=$src=." CXXFLAGS="-ffile-prefix-map=$src=."

# --- The Windows ZIP and installer ---------------------------------------------
# The libraries as built above (copies: they are not part of the release and
# their objects hold no path), and the sources they came from; the programs
# are built afresh by the release tree's own tools/windows/build.sh.
for library in allegro zlib libpng gettext sources; do
    cp -a "$project_root/build-windows/$library" "$src/build-windows/"
done
# The native build the Debian package comes from, configured before the
# Windows build runs tools/setup.sh, which then leaves it as it is; without
# the tests and the benchmarks, which nothing in the release needs.
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
say "building the Windows programs and the installer"
logged "the Windows build" "$stage/windows.log" "$src/tools/windows/build.sh"

# CPack's ZIP takes its times from SOURCE_DATE_EPOCH, but records the user
# and group ids of whoever built it and Unix times in each entry's extra
# fields, and its order is the install rules' order: packed again, in name
# order, every entry at the release's time, modes fixed, no extra fields
# (zip -X).
repack_zip() {
    local zip=$1 dir=$stage/zip
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && cmake -E tar xf "$zip")
    chmod -R u=rwX,go=rX "$dir"
    find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$zip"
    (cd "$dir" && find . -mindepth 1 | sed 's|^\./||' | sort | zip -X -9 -q -@ "$zip")
    rm -rf "$dir"
}
cp "$src/build-windows/block-painter-win64.zip" "$stage/dist/"
repack_zip "$stage/dist/block-painter-win64.zip"
# The Windows installer, which the Windows build makes beside the ZIP.
cp "$src/build-windows/block-painter-setup.exe" "$stage/dist/"

# --- The web page -----------------------------------------------------------------
# The library as built above (a copy, with the sources it came from); the
# page built afresh by the release tree's own tools/web/build.sh, and packed
# in name order in one folder, every entry at the release's time.
mkdir -p "$src/build-web"
for library in allegro sources; do
    cp -a "$project_root/build-web/$library" "$src/build-web/"
done
say "building the web page"
logged "the web build" "$stage/web.log" "$src/tools/web/build.sh"
pack_web() {
    local dir=$stage/web
    rm -rf "$dir"
    mkdir -p "$dir"
    cp -r "$src/build-web/painter/page" "$dir/block-painter-web"
    chmod -R u=rwX,go=rX "$dir"
    find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    (cd "$dir" && find . -mindepth 1 | sed 's|^\./||' | sort |
        zip -X -9 -q -@ "$stage/dist/block-painter-web.zip")
    rm -rf "$dir"
}
pack_web

# --- The Debian package ---------------------------------------------------------
say "building the Debian package"
logged "the Linux build" "$stage/linux.log" cmake --build "$src/build" --parallel "$(nproc)"
pack_deb() (cd "$src/build" && cpack -G DEB -B "$stage/deb")
logged "packing the Debian package" "$stage/linux.log" pack_deb
cp "$stage/deb/block-painter_${version}_amd64.deb" "$stage/dist/"

# --- The ARM packages -------------------------------------------------------------
# The target trees as fetched before (copies: Debian's own packages, not
# part of the release), or fetched now; the packages built afresh by the
# release tree's own tools/arm/build.sh.
for arch in arm64 armhf; do
    [ -f "$project_root/build-arm/$arch/sysroot/recipe" ] || continue
    mkdir -p "$src/build-arm/$arch"
    cp -a "$project_root/build-arm/$arch/apt" "$project_root/build-arm/$arch/sysroot" \
        "$project_root/build-arm/$arch/packages" "$src/build-arm/$arch/"
done
say "building the ARM packages"
logged "the ARM packages" "$stage/arm.log" "$src/tools/arm/build.sh" package arm64 armhf
for arch in arm64 armhf; do
    cp "$src/build-arm/$arch/block-painter_${version}_$arch.deb" "$stage/dist/"
done

# --- dist/ ----------------------------------------------------------------------
(cd "$stage/dist" && find . -type f -printf '%P\n' | sort | xargs sha256sum -- >"$stage/SHA256SUMS" &&
    mv "$stage/SHA256SUMS" SHA256SUMS)
# The new dist/ replaces the old one whole.
rm -rf "$project_root/dist.old"
[ ! -e "$project_root/dist" ] || mv "$project_root/dist" "$project_root/dist.old"
mv "$stage/dist" "$project_root/dist"
rm -rf "$project_root/dist.old"
say "dist/ of $commit:"
sed 's/^/  /' "$project_root/dist/SHA256SUMS"
[ -z "$uncommitted" ] || say "$uncommitted"
