#!/usr/bin/env bash
# Builds the painter for the web on Debian 12, in one command:
#
#   build-web/allegro/        Allegro 4.4.3.1 for the web: a static library
#                             (lib/liballeg.a) and its headers, from Debian's
#                             source package with the web platform of
#                             tools/web/patches/, built once with Debian's
#                             emscripten and kept until its recipe changes
#
#   tools/web/build.sh library   only the library, built or kept
#
# It installs what it lacks with apt-get (as tools/setup.sh does), reads
# Debian 12's signed source indexes with an apt of its own (this machine's
# apt sources are not touched), and fetches Allegro's source package at the
# pin tools/windows/build.sh builds for Windows, each file checked against
# the index's SHA-256 and the .dsc's. Downloads are kept in
# build-web/sources/.
#
# Exit codes: 0 done, 1 a step failed (one line says which), 2 a wrong
# argument.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
say_as=web
root=$project_root
cd "$root"
here=$root/tools/web
out=$root/build-web
jobs=$test_jobs

mode=${1:-all}
case $mode in
all | library) ;;
*)
    echo "web: unknown argument \"$mode\" (none or library)" >&2
    exit 2
    ;;
esac

# The pin: the Windows build's, so that both systems build one library.
allegro_version=2:4.4.3.1-3
allegro_tarball=allegro4.4_4.4.3.1.orig.tar.gz

# chromium, firefox-esr, webkit2gtk-driver: the page's tests (tests/web/run.sh).
tools/setup.sh emscripten patch chromium firefox-esr webkit2gtk-driver
# Debian's emcc runs on Debian's node modules (acorn, ...); the machine's node
# may be another that does not search there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# --- Debian's source indexes, read with an apt of our own ---------------------
debian_sources "$out"
mkdir -p "$out"

# --- Allegro 4.4.3.1 for the web, built once -----------------------------------
# The library's own lists (cmake/FileList.cmake) name what it is made of:
# the portable core, the C drawing code, and the web platform's list the
# patches add (with the Unix file code, which the in-memory file system
# serves). Its CMake is not run: it knows no system without threads or X
# but the PSP's. Debian's changes (.debian.tar.xz) package it for Debian and
# are not needed. The objects go into the archive in the lists' order, and
# emar writes no times or owners: the same recipe gives the same bytes.
allegro=$out/allegro
allegro_log=$out/allegro-build.log
allegro_flags=(-O2 -DALLEGRO_SRC -W -Wall -Wno-unused-parameter -Wno-unused-but-set-variable
    "-ffile-prefix-map=$out/allegro-src=allegro")
allegro_build() {
    local src=$out/allegro-src objects=$out/allegro-objects list=() patches patch file
    rm -rf "$src" "$objects" "$allegro" "$allegro_log"
    mkdir -p "$src" "$objects" "$allegro/lib/pkgconfig"
    tar -xf "$sources/$allegro_tarball" -C "$src" --strip-components=1
    patches=("$here"/patches/*.patch)
    for patch in "${patches[@]}"; do
        logged "patching allegro with ${patch##*/}" "$allegro_log" \
            patch -d "$src" -p1 --batch --forward -i "$patch"
    done
    # set(ALLEGRO_SRC_FILES\n        src/allegro.c\n ...)
    mapfile -t list < <(awk '/^set\(ALLEGRO_SRC(_C|_WEB)?_FILES$/ {on = 1; next}
                              on && /^ *\)/ {on = 0} on {print $1}' "$src/cmake/FileList.cmake")
    say "building allegro $allegro_version for the web: ${#list[@]} files, with" \
        "${#patches[@]} patches (log: build-web/allegro-build.log)"
    # One object per source, named by its path (two lists may share a name).
    compile() { emcc "${allegro_flags[@]}" -I"$src/include" -c "$src/$1" -o "$objects/${1//\//_}.o"; }
    export -f compile
    export src objects
    logged "compiling allegro" "$allegro_log" \
        xargs -P "$jobs" -I{} bash -c 'compile "$@"' _ {} < <(printf '%s\n' "${list[@]}")
    local names=()
    for file in "${list[@]}"; do names+=("$objects/${file//\//_}.o"); done
    logged "archiving allegro" "$allegro_log" emar rcD "$allegro/lib/liballeg.a" "${names[@]}"
    # The headers the library's install would put in place.
    mkdir -p "$allegro/include"
    cp "$src/include/allegro.h" "$allegro/include/"
    cp -r "$src/include/allegro" "$allegro/include/"
    rm -rf "$src" "$objects"
}
# The recipe: the pin, the patches, the flags, the build step and the
# compiler's version, relative to the checkout.
allegro_recipe=$({
    echo "allegro4.4 $allegro_version ${allegro_flags[*]//$root\//}"
    cat "$here"/patches/*.patch
    declare -f allegro_build
    emcc --version | sed -n 1p # all of it read: emcc fails on a closed pipe
} | sha256sum | cut -d' ' -f1)
if [ "$(cat "$allegro/recipe" 2>/dev/null)" = "$allegro_recipe" ]; then
    say "allegro is built already (build-web/allegro)"
else
    fetch_source allegro4.4 "$allegro_version" "$allegro_tarball"
    allegro_build
    echo "$allegro_recipe" >"$allegro/recipe"
    say "built build-web/allegro/lib/liballeg.a ($(stat -c %s "$allegro/lib/liballeg.a") bytes)"
fi
# The painter's build finds the library through this, relative to its own
# place, so that a copy of the library is complete.
cat >"$allegro/lib/pkgconfig/allegro.pc" <<PC
prefix=\${pcfiledir}/../..
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: allegro
Description: Allegro 4.4.3.1 for the web, static, with block-painter's web platform
Version: 4.4.3
Cflags: -I\${includedir}
Libs: -L\${libdir} -lalleg
PC
[ "$mode" = all ] || exit 0

# --- The icons, drawn by a native build -----------------------------------------
[ -f "$out/host/CMakeCache.txt" ] ||
    cmake -S . -B "$out/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/host" --target icon-files --parallel "$jobs" >/dev/null

# --- The painter and its page ---------------------------------------------------
# Only the library built above: none of the build machine's pkg-config files.
export PKG_CONFIG_LIBDIR=$allegro/lib/pkgconfig PKG_CONFIG_PATH=
# emscripten's toolchain looks for libraries in its own tree alone; the
# library's folder is outside it.
[ -f "$out/painter/CMakeCache.txt" ] ||
    emcmake cmake -S . -B "$out/painter" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=BOTH -DBLOCK_PAINTER_ICONS="$out/host/icon" >/dev/null
cmake --build "$out/painter" --parallel "$jobs"
say "built build-web/painter/page/"
