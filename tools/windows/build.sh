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
    wine wine64 icoutils                      `# the wine tests: running it, its icon`

# --- Allegro 4.4.3.1 for 64-bit Windows, built once ---------------------------
source_version=2:4.4.3.1-3
tarball=allegro4.4_4.4.3.1.orig.tar.gz
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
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
        echo "$source_version ${allegro_options[*]}"
        cat "$here/mingw-w64.cmake" "$here"/patches/*.patch
    } | sha256sum | cut -d' ' -f1
)

fetch_source() {
    # Debian's source package, without touching this machine's apt sources:
    # a source list, package lists and cache of our own.
    local apt=$out/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/files"
    echo "deb-src $mirror bookworm main" >"$apt/sources.list"
    local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=-
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -qq)
    # As root, apt would hand the downloads to its sandbox user, who may not
    # reach a folder inside this checkout; they go straight to our own folder.
    [ "$(id -u)" -ne 0 ] || options+=(-o APT::Sandbox::User=root)
    apt-get "${options[@]}" update
    # Each file's address and SHA-256 from the signed index; the library's
    # Debian changes are not needed (the patches here are the project's).
    local uris
    uris=$(cd "$apt/files" && apt-get "${options[@]}" source --print-uris "allegro4.4=$source_version")
    local name
    for name in "allegro4.4_${source_version#2:}.dsc" "$tarball"; do
        local line uri hash
        line=$(grep -F " $name " <<<"$uris") || {
            echo "windows: $name is not in the source index" >&2
            exit 1
        }
        uri=$(cut -d"'" -f2 <<<"$line")
        hash=$(awk '{print $4}' <<<"$line")
        rm -f "$apt/files/$name"
        /usr/lib/apt/apt-helper "${options[@]}" download-file "$uri" "$apt/files/$name" "$hash"
    done
    # The tarball against the checksum the .dsc gives for it.
    local want got
    want=$(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0}
                on && $3 == "'"$tarball"'" {print $1}' "$apt/files/allegro4.4_${source_version#2:}.dsc")
    got=$(sha256sum "$apt/files/$tarball" | cut -d' ' -f1)
    if [ -z "$want" ] || [ "$want" != "$got" ]; then
        echo "windows: $tarball does not match its .dsc (SHA-256 $got, want ${want:-none})" >&2
        exit 1
    fi
    say "$tarball: SHA-256 $got, as its .dsc gives"
    mv "$apt/files/$tarball" "$out/$tarball"
}

build_allegro() {
    [ -f "$out/$tarball" ] || fetch_source
    local src=$out/allegro-src
    rm -rf "$src" "$out/allegro-build" "$prefix"
    mkdir -p "$src"
    tar -xzf "$out/$tarball" -C "$src" --strip-components=1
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
    # The library installs no pkg-config file for Windows; the painter's
    # build finds it through this one.
    mkdir -p "$prefix/lib/pkgconfig"
    # Relative to its own place, so that a copy of the library is complete.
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
    echo "$recipe" >"$prefix/recipe"
}

mkdir -p "$out"
if [ "$(cat "$prefix/recipe" 2>/dev/null)" != "$recipe" ]; then
    build_allegro
else
    say "the library is built already (build-windows/allegro)"
fi
! $only_libraries || exit 0

# --- The icon, drawn by a native build ------------------------------------------
[ -f "$out/host/CMakeCache.txt" ] ||
    cmake -S . -B "$out/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/host" --target icon-files --parallel "$jobs" >/dev/null

# --- The painter and its ZIP ------------------------------------------------------
# Only the library built above: none of the build machine's pkg-config files.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
[ -f "$out/painter/CMakeCache.txt" ] ||
    cmake -S . -B "$out/painter" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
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
say "built build-windows/block-painter.exe and build-windows/block-painter-win64.zip"
