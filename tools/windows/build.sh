#!/usr/bin/env bash
# Builds the Windows release on Debian 12, in one command:
#
#   build-windows/block-painter.exe          the program, its icon compiled in
#   build-windows/block-painter-win64.zip    the program, Cubes.dat, README.txt
#                                            and LICENSE, in one folder
#
# It installs what it lacks with apt-get (as tools/setup.sh does), fetches
# Allegro 4.4.3.1 from Debian's source package and checks it, applies the
# patches in tools/windows/patches/, cross-compiles the library once with
# MinGW-w64 (kept in build-windows/ and reused until the patches or the
# toolchain change), then cross-compiles the painter and packs the ZIP.
# The packages the wine tests use (wine, icoutils) come with it.
#
#   tools/windows/build.sh libraries   only the libraries, built or kept
#                                      (tools/release.sh builds the rest)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/tools/windows
out=$root/build-windows
jobs=$(nproc)

say() { echo "windows: $*"; }

# --- Packages ---------------------------------------------------------------
# The native tools (the icon is drawn by a native build) and these.
tools/setup.sh \
    g++-mingw-w64-x86-64 mingw-w64-x86-64-dev `# the cross compiler, DirectX headers` \
    patch                                     `# the library's patches` \
    nsis                                      `# the installer` \
    wine wine64 icoutils                      `# the wine tests: running it, its icon`

# --- Debian's source packages, fetched and checked -----------------------------
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
sources=$out/sources # the checked files, kept
apt_dir=$out/apt
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -qq)
# As root, apt would hand the downloads to its sandbox user, who may not
# reach a folder inside this checkout; they go straight to our own folder.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)
apt_updated=""

# fetch_source PACKAGE VERSION FILE...: the source package's .dsc and the
# FILEs it names into $sources, without touching this machine's apt sources
# (a source list, package lists and cache of our own). Each download is
# checked against the SHA-256 of the signed source index, and each FILE once
# more against the .dsc's Checksums-Sha256. Files already there are kept.
fetch_source() {
    local package=$1 version=$2
    shift 2
    local dsc="${package}_${version#*:}.dsc" name missing=""
    for name in "$dsc" "$@"; do
        [ -f "$sources/$name" ] || missing=yes
    done
    [ -z "$missing" ] && return
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/files" "$sources"
    if [ -z "$apt_updated" ]; then
        echo "deb-src $mirror bookworm main" >"$apt_dir/sources.list"
        apt-get "${apt_options[@]}" update
        apt_updated=yes
    fi
    local uris
    uris=$(cd "$apt_dir/files" && apt-get "${apt_options[@]}" source --print-uris "$package=$version") || {
        echo "windows: $package $version is not in Debian's source index; it has:" \
            "$(apt-cache "${apt_options[@]}" showsrc "$package" | awk '/^Version:/ {print $2}' | tr '\n' ' ')" >&2
        exit 1
    }
    for name in "$dsc" "$@"; do
        local line uri hash
        line=$(grep -F " $name " <<<"$uris") || {
            echo "windows: $name is not in the source index" >&2
            exit 1
        }
        uri=$(cut -d"'" -f2 <<<"$line")
        hash=$(awk '{print $4}' <<<"$line")
        rm -f "$apt_dir/files/$name"
        /usr/lib/apt/apt-helper "${apt_options[@]}" download-file "$uri" "$apt_dir/files/$name" "$hash"
    done
    for name in "$@"; do
        local want got
        want=$(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0}
                    on && $3 == "'"$name"'" {print $1}' "$apt_dir/files/$dsc")
        got=$(sha256sum "$apt_dir/files/$name" | cut -d' ' -f1)
        if [ -z "$want" ] || [ "$want" != "$got" ]; then
            echo "windows: $name does not match its .dsc (SHA-256 $got, want ${want:-none})" >&2
            exit 1
        fi
        say "$name: SHA-256 $got, as its .dsc gives"
    done
    for name in "$dsc" "$@"; do
        mv "$apt_dir/files/$name" "$sources/$name"
    done
}

# built PREFIX RECIPE: whether PREFIX holds a build of RECIPE.
built() { [ "$(cat "$1/recipe" 2>/dev/null)" = "$2" ]; }

# The libraries' own build paths stay out of what they compile.
map_paths="-ffile-prefix-map=$out=."
# What the recipes say of it: the same wherever the folder is, so that a
# copy of the libraries in another checkout is taken as built.
map_paths_recipe='-ffile-prefix-map=build-windows=.'

# --- Allegro 4.4.3.1 for 64-bit Windows, built once ---------------------------
allegro_version=2:4.4.3.1-3
allegro_tarball=allegro4.4_4.4.3.1.orig.tar.gz
allegro_options=(
    -DCMAKE_BUILD_TYPE=Release -DSHARED=OFF
    -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF
    -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF
)
prefix=$out/allegro
only_libraries=false
[ "${1:-}" != libraries ] || only_libraries=true
# What the library is built from: when any of it changes, it is built again.
recipe=$(
    {
        echo "$allegro_version ${allegro_options[*]}"
        cat "$here/mingw-w64.cmake" "$here"/patches/*.patch
    } | sha256sum | cut -d' ' -f1
)

build_allegro() {
    # Debian's changes to the library (.debian.tar.xz) are not needed: the
    # patches here are the project's.
    fetch_source allegro4.4 "$allegro_version" "$allegro_tarball"
    local src=$out/allegro-src
    rm -rf "$src" "$out/allegro-build" "$prefix"
    mkdir -p "$src"
    tar -xzf "$sources/$allegro_tarball" -C "$src" --strip-components=1
    local patch
    for patch in "$here"/patches/*.patch; do
        say "patching the library: $(basename "$patch")"
        patch -d "$src" -p1 --batch --forward --quiet <"$patch"
    done
    cmake -S "$src" -B "$out/allegro-build" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        "${allegro_options[@]}" >"$out/allegro-configure.log"
    say "building the library (log: build-windows/allegro-build.log)"
    nice cmake --build "$out/allegro-build" --parallel "$jobs" >"$out/allegro-build.log" 2>&1 || {
        tail -30 "$out/allegro-build.log" >&2
        exit 1
    }
    say "the library's build: $(grep -c 'Wpointer-to-int-cast\|Wint-to-pointer-cast' \
        "$out/allegro-build.log") warnings of casts between pointers and integers (docs/windows.md)"
    cmake --install "$out/allegro-build" >/dev/null
    echo "$recipe" >"$prefix/recipe"
}

mkdir -p "$out"
# An earlier build kept the tarball beside the library.
[ ! -f "$out/$allegro_tarball" ] || { mkdir -p "$sources" && mv "$out/$allegro_tarball" "$sources/"; }
if built "$prefix" "$recipe"; then
    say "the library is built already (build-windows/allegro)"
else
    build_allegro
fi
# The library installs no pkg-config file for Windows; the painter's build
# finds it through this one, relative to its own place, so that a copy of
# the library is complete. Written on every run: an older one named its
# folder.
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/allegro.pc" <<EOF
prefix=\${pcfiledir}/../..
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: allegro
Description: Allegro 4.4.3.1 for 64-bit Windows, static, with block-painter's patches
Version: 4.4.3
Cflags: -I\${includedir} -DALLEGRO_STATICLINK
Libs: -L\${libdir} -lalleg -lkernel32 -luser32 -lgdi32 -lcomdlg32 -lole32 -ldinput -lddraw -ldxguid -lwinmm -ldsound
EOF

# --- zlib and libpng for 64-bit Windows, built once ----------------------------
# What block-painter-blocks reads and writes PNG with, as Debian 12 ships
# them to the Linux build: static libraries, nothing to install beside the
# program.
zlib_version=1:1.2.13.dfsg-1
zlib_tarball=zlib_1.2.13.dfsg.orig.tar.bz2
zlib_prefix=$out/zlib
zlib_recipe=$(
    {
        echo "$zlib_version $map_paths_recipe"
        cat "$here/mingw-w64.cmake"
    } | sha256sum | cut -d' ' -f1
)
# libpng with Debian's own patches, which carry the security fixes of its
# stable release (zlib's two only concern Debian's shared library).
libpng_version=1.6.39-2+deb12u5
libpng_tarball=libpng1.6_1.6.39.orig.tar.gz
libpng_debian=libpng1.6_${libpng_version}.debian.tar.xz
libpng_options=(
    -DCMAKE_BUILD_TYPE=Release -DPNG_SHARED=OFF -DPNG_STATIC=ON
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
)
libpng_prefix=$out/libpng
libpng_recipe=$(
    {
        echo "$libpng_version ${libpng_options[*]} $map_paths_recipe $zlib_recipe"
        cat "$here/mingw-w64.cmake"
    } | sha256sum | cut -d' ' -f1
)

build_zlib() {
    fetch_source zlib "$zlib_version" "$zlib_tarball"
    local src=$out/zlib-src
    rm -rf "$src" "$out/zlib-build" "$zlib_prefix"
    mkdir -p "$src" "$zlib_prefix/include" "$zlib_prefix/lib"
    tar -xjf "$sources/$zlib_tarball" -C "$src" --strip-components=1
    say "building zlib"
    # Only the static library; its CMake file names it libzlibstatic.a on
    # Windows, and it is installed by its usual name.
    { cmake -S "$src" -B "$out/zlib-build" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$map_paths" &&
        nice cmake --build "$out/zlib-build" --target zlibstatic --parallel "$jobs"; } \
        >"$out/zlib-build.log" 2>&1 || {
        tail -30 "$out/zlib-build.log" >&2
        exit 1
    }
    cp "$src/zlib.h" "$out/zlib-build/zconf.h" "$zlib_prefix/include/"
    cp "$out/zlib-build/libzlibstatic.a" "$zlib_prefix/lib/libz.a"
    echo "$zlib_recipe" >"$zlib_prefix/recipe"
}

build_libpng() {
    fetch_source libpng1.6 "$libpng_version" "$libpng_tarball" "$libpng_debian"
    local src=$out/libpng-src
    rm -rf "$src" "$out/libpng-build" "$libpng_prefix"
    mkdir -p "$src"
    tar -xzf "$sources/$libpng_tarball" -C "$src" --strip-components=1
    tar -xJf "$sources/$libpng_debian" -C "$src"
    # Debian's series, in its order; lines starting with # are left out.
    local patch
    while read -r patch; do
        [ -n "$patch" ] && [ "${patch#\#}" = "$patch" ] || continue
        patch -d "$src" -p1 --batch --forward --quiet <"$src/debian/patches/$patch"
    done <"$src/debian/patches/series"
    say "building libpng $libpng_version ($(grep -c '^[^#]' "$src/debian/patches/series") of Debian's patches)"
    { cmake -S "$src" -B "$out/libpng-build" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$libpng_prefix" -DCMAKE_FIND_ROOT_PATH="$zlib_prefix" \
        -DCMAKE_C_FLAGS="$map_paths" "${libpng_options[@]}" &&
        nice cmake --build "$out/libpng-build" --parallel "$jobs" &&
        cmake --install "$out/libpng-build"; } >"$out/libpng-build.log" 2>&1 || {
        tail -30 "$out/libpng-build.log" >&2
        exit 1
    }
    echo "$libpng_recipe" >"$libpng_prefix/recipe"
}

if built "$zlib_prefix" "$zlib_recipe"; then
    say "zlib is built already (build-windows/zlib)"
else
    build_zlib
fi
if built "$libpng_prefix" "$libpng_recipe"; then
    say "libpng is built already (build-windows/libpng)"
else
    build_libpng
fi
! $only_libraries || exit 0

# --- The icon, drawn by a native build ------------------------------------------
[ -f "$out/host/CMakeCache.txt" ] ||
    cmake -S . -B "$out/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/host" --target icon-files --parallel "$jobs" >/dev/null

# --- The painter and its ZIP ------------------------------------------------------
# Only the library built above: none of the build machine's pkg-config files.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
# A build folder configured before the libraries were there (a search
# that found nothing stays in the cache) is configured afresh.
! grep -Eq '^(PNG_LIBRARY_RELEASE|ZLIB_LIBRARY_RELEASE|PNG_PNG_INCLUDE_DIR|ZLIB_INCLUDE_DIR):.*NOTFOUND' \
    "$out/painter/CMakeCache.txt" 2>/dev/null || rm -rf "$out/painter"
[ -f "$out/painter/CMakeCache.txt" ] ||
    cmake -S . -B "$out/painter" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$prefix;$zlib_prefix;$libpng_prefix" -DCMAKE_BUILD_TYPE=Release \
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
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/painter/CMakeCache.txt")
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" \
    -DFILES="$out/zip-contents/block-painter-win64" -DICON="$out/host/icon/block-painter.ico" \
    -DOUTFILE="$out/block-painter-setup.exe" \
    packaging/windows/installer.nsi >"$out/installer.log" || {
    cat "$out/installer.log" >&2
    exit 1
}
say "built build-windows/block-painter.exe, build-windows/block-painter-win64.zip and" \
    "build-windows/block-painter-setup.exe"
