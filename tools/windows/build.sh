#!/usr/bin/env bash
# Builds the Windows release on Debian 12, in one command:
#
#   build-windows/block-painter.exe          the painter, its icon compiled in
#   build-windows/block-painter-win64.zip    the painter, block-painter-blocks.exe,
#                                            Cubes.dat, README.txt, LICENSE.txt
#                                            and the languages' catalogs
#                                            (locale/LANG/LC_MESSAGES/*.mo) in
#                                            one folder
#   build-windows/block-painter-setup.exe    the same files as an installer (NSIS)
#
# It installs what it lacks with apt-get (as tools/setup.sh does) and reads
# Debian 12's source indexes, the main suite's and the security suite's:
# a pinned library that Debian has a newer version of is named in one line
# (docs/windows.md says how to move a pin). It fetches and checks the
# source packages of Allegro 4.4.3.1, zlib, libpng and gettext, and builds
# each once with MinGW-w64 as a static library (Allegro with the patches in
# tools/windows/patches/, the others with Debian's own; of gettext only
# libintl, which reads the catalogs), kept in build-windows/ until its
# recipe changes. Then it cross-compiles the painter and the tool, compiles
# the catalogs from po/, packs the ZIP and makes the installer. The packages
# the wine tests use (wine, icoutils) come with it.
#
#   tools/windows/build.sh libraries   only the libraries, built or kept
#                                      (tools/release.sh builds the rest)
#   tools/windows/build.sh pins        only the pins checked: exit code 3 when
#                                      one is superseded, 1 when the indexes
#                                      cannot be read
#
# Exit codes: 0 done, 1 a step failed (one line says which), 2 a wrong
# argument, 3 (pins only) a pin superseded.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
say_as=windows
cd "$project_root"
here=$project_root/tools/windows
out=$project_root/build-windows
jobs=$(nproc)

mode=${1:-all}
case $mode in
all | libraries | pins) ;;
*)
    say "unknown argument \"$mode\" (none, libraries or pins)" >&2
    exit 2
    ;;
esac

# --- The pins ------------------------------------------------------------------
# Each library is built from one version of its Debian source package, named
# here, so that a build never takes a new library unseen. Debian 12 updates
# them in its security suite (and, at a point release, in the main suite);
# check_pins below says when one of them is newer than its pin.
allegro_version=2:4.4.3.1-3
zlib_version=1:1.2.13.dfsg-1+deb12u1
libpng_version=1.6.39-2+deb12u6
gettext_version=0.21-12
pins=("allegro4.4 $allegro_version" "zlib $zlib_version" "libpng1.6 $libpng_version"
    "gettext $gettext_version")

# --- Debian's source indexes, read with an apt of our own ---------------------
# A source list, package lists and cache of our own, under build-windows/apt:
# this machine's apt sources are not touched.
debian_sources "$out"

# check_pins: for each pin the indexes hold a newer version of, one line on
# stderr naming the package, both versions and the suite with the newer
# one. Returns 3 when there was such a pin.
check_pins() {
    local pin package version newest suite v s code=0
    for pin in "${pins[@]}"; do
        read -r package version <<<"$pin"
        newest=$version suite=""
        # "zlib | 1:1.2.13.dfsg-1+deb12u1 | http://... bookworm-security/main Sources"
        while read -r v s; do
            if dpkg --compare-versions "$v" gt "$newest"; then
                newest=$v suite=$s
            fi
        done < <(apt-cache "${apt_options[@]}" madison "$package" |
            awk -F' *[|] *' '{split($3, where, " "); split(where[2], suite, "/"); print $2, suite[1]}')
        if [ -n "$suite" ]; then
            say "$package $version is superseded by $newest in $suite:" \
                "move its pin in tools/windows/build.sh (docs/windows.md)" >&2
            code=3
        fi
    done
    return $code
}

if [ "$mode" = pins ]; then
    read_indexes || exit 1
    check_pins && say "the pins are the newest versions Debian 12 has"
    exit
fi

# --- Packages ---------------------------------------------------------------
# The native tools (the icon is drawn by a native build) and these.
tools/setup.sh \
    g++-mingw-w64-x86-64 mingw-w64-x86-64-dev `# the cross compiler, DirectX headers` \
    patch                                     `# the libraries' patches` \
    nsis                                      `# the installer` \
    wine wine64 icoutils                      `# the wine tests: running it, its icon`

# Every build says when a pin is superseded, and goes on: the libraries it
# has are still the ones it was asked for. Without the indexes (no network)
# it goes on too, as long as it needs no download.
if read_indexes; then
    check_pins || true
else
    say "the pins are not checked" >&2
fi


# --- The libraries for 64-bit Windows, each built once ------------------------
# The libraries' own build paths stay out of what they compile.
map_paths="-ffile-prefix-map=$out=."

# windows_library NAME PACKAGE VERSION TARBALL PATCHES NEEDS [CMAKE-OPTION...]
#
# Debian's source package PACKAGE at VERSION (its upstream TARBALL), built
# with MinGW-w64 as a static library into build-windows/NAME, unless that
# holds a build of the same recipe: the version, the options, the toolchain
# file, the patches and the recipes of the libraries it NEEDS (names, found
# through CMAKE_FIND_ROOT_PATH). The recipe names the checkout's files
# relative to it, so a copy of the libraries in another checkout is taken
# as built. PATCHES is
# "debian", for Debian's own series (debian/patches/series of the
# .debian.tar.xz, checked like the tarball), or a folder of the project's
# patches, applied in name order. NAME_target, where set, is the one target
# built; a function NAME_install, where there is one, installs in place of
# cmake --install. The log: build-windows/NAME-build.log.
windows_library() {
    local name=$1 package=$2 version=$3 tarball=$4 patches=$5 needs=$6
    shift 6
    local prefix=$out/$name src=$out/$name-src build=$out/$name-build log=$out/$name-build.log
    local target_variable=${name}_target roots="" need files=("$tarball") recipe
    for need in $needs; do
        roots+="${roots:+;}$out/$need"
    done
    local options=(-Wno-dev -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix"
        ${roots:+-DCMAKE_FIND_ROOT_PATH="$roots"} -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$map_paths" "$@")
    [ "$patches" != debian ] || files+=("${package}_${version#*:}.debian.tar.xz")
    local named=${options[*]//$out/build-windows}
    recipe=$(
        {
            echo "$package $version ${patches#"$project_root"/} ${named//$project_root\//}"
            for need in $needs; do cat "$out/$need/recipe"; done
            cat "$here/mingw-w64.cmake"
            [ "$patches" = debian ] || cat "$patches"/*.patch
            declare -f "${name}_build" "${name}_install" || true
        } | sha256sum | cut -d' ' -f1
    )
    if [ "$(cat "$prefix/recipe" 2>/dev/null)" = "$recipe" ]; then
        say "$name is built already (build-windows/$name)"
        return
    fi
    fetch_source "$package" "$version" "${files[@]}"
    rm -rf "$src" "$build" "$prefix" "$log"
    mkdir -p "$src"
    tar -xf "$sources/$tarball" -C "$src" --strip-components=1
    local list=() patch
    if [ "$patches" = debian ]; then
        tar -xf "$sources/${files[1]}" -C "$src"
        # Debian's series, in its order; lines starting with # are left out.
        while read -r patch; do
            [ -n "$patch" ] && [ "${patch#\#}" = "$patch" ] && list+=("$src/debian/patches/$patch")
        done <"$src/debian/patches/series"
    else
        list=("$patches"/*.patch)
    fi
    say "building $name $version with ${#list[@]} patches (log: build-windows/$name-build.log)"
    for patch in "${list[@]}"; do
        logged "patching $name with $(basename "$patch")" "$log" \
            patch -d "$src" -p1 --batch --forward -i "$patch"
    done
    if declare -F "${name}_build" >/dev/null; then
        "${name}_build"
    else
        logged "configuring $name" "$log" cmake -S "$src" -B "$build" "${options[@]}"
        logged "building $name" "$log" nice cmake --build "$build" --parallel "$jobs" \
            ${!target_variable:+--target "${!target_variable}"}
    fi
    if declare -F "${name}_install" >/dev/null; then
        "${name}_install"
    else
        logged "installing $name" "$log" cmake --install "$build"
    fi
    echo "$recipe" >"$prefix/recipe"
}

mkdir -p "$out"
# An earlier build kept Allegro's tarball beside the library.
[ ! -f "$out/allegro4.4_4.4.3.1.orig.tar.gz" ] ||
    { mkdir -p "$sources" && mv "$out/allegro4.4_4.4.3.1.orig.tar.gz" "$sources/"; }

# Allegro 4.4.3.1: Debian's changes to it are not needed (they package it
# for Debian); the patches in tools/windows/patches/ are the project's.
allegro_install() {
    logged "installing allegro" "$log" cmake --install "$build"
    say "Allegro's build: $(grep -c 'Wpointer-to-int-cast\|Wint-to-pointer-cast' "$log")" \
        "warnings of casts between pointers and integers (docs/windows.md)"
}
windows_library allegro allegro4.4 "$allegro_version" allegro4.4_4.4.3.1.orig.tar.gz "$here/patches" "" \
    -DSHARED=OFF -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF \
    -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF
# The library installs no pkg-config file for Windows; the painter's build
# finds it through this one, relative to its own place, so that a copy of
# the library is complete. Written on every run: an older one named its
# folder.
mkdir -p "$out/allegro/lib/pkgconfig"
cat >"$out/allegro/lib/pkgconfig/allegro.pc" <<PC
prefix=\${pcfiledir}/../..
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: allegro
Description: Allegro 4.4.3.1 for 64-bit Windows, static, with block-painter's patches
Version: 4.4.3
Cflags: -I\${includedir} -DALLEGRO_STATICLINK
Libs: -L\${libdir} -lalleg -lkernel32 -luser32 -lgdi32 -lcomdlg32 -lole32 -ldinput -lddraw -ldxguid -lwinmm -ldsound
PC

# zlib and libpng: what block-painter-blocks reads and writes PNG with, as
# Debian 12 ships them to the Linux build, with Debian's patches (the
# security fixes of its stable release). zlib: only the static library; its
# CMake file names it libzlibstatic.a on Windows, and it is installed by its
# usual name (its shared library would be found first otherwise).
# shellcheck disable=SC2034 # read by windows_library, by its name
zlib_target=zlibstatic
zlib_install() {
    mkdir -p "$prefix/include" "$prefix/lib"
    cp "$src/zlib.h" "$build/zconf.h" "$prefix/include/"
    cp "$build/libzlibstatic.a" "$prefix/lib/libz.a"
}
windows_library zlib zlib "$zlib_version" zlib_1.2.13.dfsg.orig.tar.bz2 debian ""
windows_library libpng libpng1.6 "$libpng_version" libpng1.6_1.6.39.orig.tar.gz debian zlib \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

# libintl: gettext's runtime library, which reads the catalogs (the .mo
# files) on Windows as glibc does on Linux; from Debian's gettext, with
# Debian's series. Only gettext-runtime/intl is built, static. Without
# iconv: the catalogs are UTF-8 and the programs ask for UTF-8, so there is
# nothing to convert. Windows' own threads (no winpthread DLL).
#
# Debian's series changes only build files (Makefile.am, configure.ac) of
# the parts built here, besides the tools and tests, and Debian's build
# regenerates them with autoreconf. What it changes in intl's Makefile.am
# (where the shared library's link line names its libraries) does not
# touch a static library, so the tarball's generated files are kept, made
# newer than their sources so that make does not ask for automake. The
# times come from the tarball, not the clock: every file at the time it
# gives configure (which the series leaves alone), then aclocal.m4,
# configure, and config.h.in and the Makefile.in files, one second after
# the other. Taken from a clock set ahead (faketime), they would be newer
# than the file configure writes to check the clock, and it would refuse.
gettext_build() {
    local runtime=$src/gettext-runtime base
    base=$(stat -c %Y "$runtime/configure")
    find "$runtime" -exec touch -h -d "@$base" {} +
    find "$runtime" -name aclocal.m4 -exec touch -d "@$((base + 1))" {} +
    find "$runtime" -name configure -exec touch -d "@$((base + 2))" {} +
    find "$runtime" \( -name config.h.in -o -name Makefile.in \) -exec touch -d "@$((base + 3))" {} +
    mkdir -p "$build"
    (cd "$build" && logged "configuring libintl" "$log" "$runtime/configure" \
        --host=x86_64-w64-mingw32 --prefix="$prefix" \
        CC=x86_64-w64-mingw32-gcc-win32 CXX=x86_64-w64-mingw32-g++-win32 \
        CFLAGS="-O2 $map_paths" --disable-shared --enable-static \
        --disable-java --disable-csharp --disable-libasprintf --disable-c++ --disable-openmp \
        --enable-threads=windows --with-included-gettext \
        --without-libiconv-prefix --without-libintl-prefix am_cv_func_iconv=no)
    # No folder of this machine in the library: the programs bind their
    # catalogs' folder themselves, and read no locale.alias.
    logged "building libintl" "$log" nice make -C "$build/intl" -j"$jobs" localedir= aliaspath=
}
gettext_install() {
    mkdir -p "$prefix/include" "$prefix/lib"
    cp "$build/intl/libintl.h" "$prefix/include/"
    cp "$build/intl/.libs/libintl.a" "$prefix/lib/"
}
windows_library gettext gettext "$gettext_version" gettext_0.21.orig.tar.xz debian ""
[ "$mode" = all ] || exit 0
# --- The icon and the installer's picture, drawn by a native build ----------------
[ -f "$out/host/CMakeCache.txt" ] ||
    cmake -S . -B "$out/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/host" --target icon-files --parallel "$jobs" >/dev/null

# --- The painter and its ZIP ------------------------------------------------------
# Only the library built above: none of the build machine's pkg-config files.
export PKG_CONFIG_LIBDIR=$out/allegro/lib/pkgconfig PKG_CONFIG_PATH=
# A build folder configured before the libraries were there (a search
# that found nothing stays in the cache) is configured afresh.
! grep -Eq '^(PNG_LIBRARY_RELEASE|ZLIB_LIBRARY_RELEASE|PNG_PNG_INCLUDE_DIR|ZLIB_INCLUDE_DIR):.*NOTFOUND' \
    "$out/painter/CMakeCache.txt" 2>/dev/null || rm -rf "$out/painter"
# So is one configured before libintl was among the libraries.
[ ! -f "$out/painter/CMakeCache.txt" ] ||
    grep -q "^CMAKE_FIND_ROOT_PATH:.*$out/gettext" "$out/painter/CMakeCache.txt" || rm -rf "$out/painter"
[ -f "$out/painter/CMakeCache.txt" ] ||
    cmake -S . -B "$out/painter" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$out/allegro;$out/zlib;$out/libpng;$out/gettext" -DCMAKE_BUILD_TYPE=Release \
        -DBLOCK_PAINTER_ICON="$out/host/icon/block-painter.ico" \
        >/dev/null
cmake --build "$out/painter" --parallel "$jobs"
(cd "$out/painter" && cpack -G ZIP >/dev/null)
cp "$out/painter/block-painter-win64.zip" "$out/block-painter-win64.zip"
# The program as the ZIP has it (stripped).
rm -rf "$out/zip-contents"
mkdir -p "$out/zip-contents"
(cd "$out/zip-contents" && cmake -E tar xf "$out/block-painter-win64.zip")
cp "$out/zip-contents/block-painter-win64/block-painter.exe" "$out/block-painter.exe"

# --- The installer ---------------------------------------------------------------
# The ZIP's files, as the ZIP holds them, in one installer; the version is
# the project's own (CMakeLists.txt).
version=$(project_version)
rm -f "$out/installer.log"
logged "making the installer" "$out/installer.log" makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" \
    -DFILES="$out/zip-contents/block-painter-win64" -DICON="$out/host/icon/block-painter.ico" \
    -DPICTURE="$out/host/icon/installer.bmp" \
    -DOUTFILE="$out/block-painter-setup.exe" packaging/windows/installer.nsi
say "built build-windows/block-painter.exe, build-windows/block-painter-win64.zip and" \
    "build-windows/block-painter-setup.exe"
