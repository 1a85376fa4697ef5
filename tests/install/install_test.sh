#!/usr/bin/env bash
# The installed painter, as a user gets it.
#
#   install_test.sh play BUILD_DIR DRIVER CHECK_FIRST_FRAME MAKE_EXAMPLE_PICTURES
#       cmake --install into a temporary prefix, check the layout and the
#       desktop entry, then start the installed launcher from another
#       directory on a display of its own (tools/xvfb.sh): first frame,
#       Esc, exit code 0. Then a set made by the installed
#       block-painter-blocks from pictures of different sizes, given to the
#       launcher: its first frame, Esc, exit code 0, and nothing left of the
#       launcher's private folder.
#   install_test.sh package BUILD_DIR
#       cpack -G DEB: the package's files under /usr, its dependency on the
#       Allegro 4 runtime, and one version in the package, its changelog,
#       its AppStream release and its manual page.
#   install_test.sh lintian BUILD_DIR
#       cpack -G DEB, then Debian's own checker on the package: no error and
#       no warning, with no tag overridden.
#   install_test.sh manual-page BUILD_DIR
#       cmake --install, then the installed manual pages rendered by man with
#       groff's warnings on: none, and a NAME line for whatis.
#   install_test.sh appstream BUILD_DIR
#       cmake --install, then the AppStream metadata validated on its own and
#       with the installed tree (its desktop entry), without network.
set -euo pipefail

mode=$1 build=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
XVFB_PID=""
cleanup() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "install test: $*" >&2
    exit 1
}

# What an install puts in place, relative to the prefix.
readonly metainfo=share/metainfo/io.github.blockpainter.BlockPainter.metainfo.xml
readonly man_page=share/man/man6/block-painter.6.gz
readonly tool_man_page=share/man/man6/block-painter-blocks.6.gz
installed_files="bin/block-painter
bin/block-painter-blocks
libexec/block-painter/block-painter
share/applications/block-painter.desktop
share/block-painter/Cubes.dat
share/doc/block-painter/changelog.gz
share/doc/block-painter/copyright
share/icons/hicolor/32x32/apps/block-painter.png
$tool_man_page
$man_page
$metainfo"

# Seconds to wait for anything the painter or the display does.
readonly DEADLINE_S=30

# How long one press of Esc lasts: several logic ticks.
readonly ESC_HOLD_MS=200

# Presses Esc again and again until the painter $1 has gone (on a busy
# machine one press may come and go between two of its frames); fails unless
# it ends with code 0. $2 starts the failure's message.
esc_until_gone() {
    local painter=$1 what=${2:-} end=$((SECONDS + DEADLINE_S)) code=0
    while kill -0 "$painter" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || fail "${what}the painter is still running $DEADLINE_S s after Esc"
        "$driver" hold Escape "$ESC_HOLD_MS" 2>/dev/null || true
    done
    wait "$painter" || code=$?
    [ "$code" -eq 0 ] || fail "${what}exit code $code after Esc; the painter said: $(cat "$work/painter.err")"
}

play() {
    local driver=$1 check_first_frame=$2 make_example_pictures=$3
    # A space in the prefix catches paths the launcher forgets to quote.
    local prefix="$work/a prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    local files
    files=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$files" = "$installed_files" ] ||
        fail "installed files differ from the expected ones:"$'\n'"$files"
    [ -x "$prefix/bin/block-painter" ] || fail "the launcher is not executable"
    desktop-file-validate "$prefix/share/applications/block-painter.desktop" ||
        fail "desktop-file-validate rejects the desktop entry"

    # A launcher without the rest of the tree says so and fails.
    mkdir -p "$work/alone/bin"
    cp "$prefix/bin/block-painter" "$work/alone/bin/"
    local code=0
    "$work/alone/bin/block-painter" 2>"$work/alone.err" || code=$?
    [ "$code" -eq 2 ] && grep -q '^block-painter: cannot enter the data directory' "$work/alone.err" ||
        fail "a launcher without its data directory: exit code $code, said: $(cat "$work/alone.err")"

    # A display of its own.
    # shellcheck source=../../tools/xvfb.sh
    source "$source_dir/tools/xvfb.sh"
    start_xvfb 800x600x24 "$work/xvfb.err" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
    export DISPLAY=$XVFB_DISPLAY

    # Started from a directory without Cubes.dat, through a link in another
    # one, as a menu or a PATH entry would.
    mkdir -p "$work/elsewhere" "$work/links"
    ln -s "$prefix/bin/block-painter" "$work/links/block-painter"
    cd "$work/elsewhere"
    "$work/links/block-painter" 2>"$work/painter.err" &
    local painter=$!
    "$check_first_frame" "$DEADLINE_S" ||
        fail "no first frame of block 0 at (0, 0) on black; the painter said: $(cat "$work/painter.err")"
    esc_until_gone "$painter"

    # A set of one's own, made by the installed tool and given to the
    # launcher by a relative path; the launcher's private folder goes in a
    # TMPDIR of our own, to see that it is removed.
    mkdir -p "$work/pictures" "$work/tmp"
    local pictures
    pictures=$("$make_example_pictures" "$work/pictures")
    # shellcheck disable=SC2086 # the eight paths, one a line, have no spaces
    "$prefix/bin/block-painter-blocks" make "$work/elsewhere/own.dat" $pictures ||
        fail "block-painter-blocks make failed"
    TMPDIR="$work/tmp" "$work/links/block-painter" own.dat 2>"$work/painter.err" &
    painter=$!
    "$check_first_frame" "$DEADLINE_S" "$work/elsewhere/own.dat" ||
        fail "no first frame of the own set's block 0; the painter said: $(cat "$work/painter.err")"
    [ -n "$(ls -A "$work/tmp")" ] || fail "no private folder in TMPDIR while the painter runs"
    esc_until_gone "$painter" "own set: "
    [ -z "$(ls -A "$work/tmp")" ] || fail "the launcher left $(ls "$work/tmp") in TMPDIR"

    # A block file that is not there: one line naming it, exit code 2.
    code=0
    "$prefix/bin/block-painter" missing.dat 2>"$work/painter.err" || code=$?
    [ "$code" -eq 2 ] &&
        [ "$(cat "$work/painter.err")" = 'block-painter: "missing.dat": No such file or directory' ] ||
        fail "a missing block file: exit code $code, said: $(cat "$work/painter.err")"
    # A newline in its name stays in the one line, shown as \n.
    code=0
    "$prefix/bin/block-painter" "$(printf 'two\nlines.dat')" 2>"$work/painter.err" || code=$?
    [ "$code" -eq 2 ] &&
        [ "$(cat "$work/painter.err")" = 'block-painter: "two\nlines.dat": No such file or directory' ] ||
        fail "a newline in a block file's name: exit code $code, said: $(cat "$work/painter.err")"

    # The painter's own exit code comes back through the launcher, and the
    # painter looks for its blocks in the data directory.
    rm "$prefix/share/block-painter/Cubes.dat"
    code=0
    "$prefix/bin/block-painter" 2>"$work/painter.err" || code=$?
    [ "$code" -eq 2 ] && grep -q 'Cubes.dat' "$work/painter.err" ||
        fail "without Cubes.dat: exit code $code, said: $(cat "$work/painter.err")"
}

# Makes the Debian package in the work directory and prints its path.
make_package() {
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
    local debs=("$work"/deb/block-painter_*.deb)
    [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no block-painter_*.deb"
    echo "${debs[0]}"
}

# Installs into a fresh prefix in the work directory and prints it.
install_tree() {
    local prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    echo "$prefix"
}

package() {
    local deb
    deb=$(make_package)
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -Eq '(^|, )liballegro4\.4( |,|$)' <<<"$depends" ||
        fail "the package does not depend on liballegro4.4: Depends: $depends"
    local listing files
    listing=$(dpkg-deb -c "$deb")
    files=$(awk '$1 ~ /^-/ { print $6 }' <<<"$listing" | LC_ALL=C sort)
    [ "$files" = "$(sed 's|^|./usr/|' <<<"$installed_files")" ] ||
        fail "the package's files differ from the expected ones:"$'\n'"$files"
    grep -Eq '^-rwxr-xr-x .* \./usr/bin/block-painter$' <<<"$listing" ||
        fail "the package's launcher is not executable"

    # A release names its version in four places; a bump that misses one
    # leaves the package, a software centre and the manual disagreeing.
    local version tree="$work/tree"
    version=$(dpkg-deb -f "$deb" Version)
    dpkg-deb -x "$deb" "$tree"
    local changelog_version release_version man_version
    changelog_version=$(zcat "$tree/usr/share/doc/block-painter/changelog.gz" |
        dpkg-parsechangelog -l- -S Version)
    release_version=$(grep -o '<release version="[^"]*"' "$tree/usr/$metainfo" | head -n1 |
        sed 's/.*"\(.*\)"/\1/')
    man_version=$(zcat "$tree/usr/$man_page" | sed -n 's/^\.TH .*"block-painter \([^"]*\)".*/\1/p')
    [ "$changelog_version" = "$version" ] && [ "$release_version" = "$version" ] &&
        [ "$man_version" = "$version" ] ||
        fail "versions differ: package $version, changelog $changelog_version," \
            "AppStream release $release_version, manual page $man_version"
}

lintian_check() {
    local deb report code=0
    deb=$(make_package)
    # --no-override: a tag silenced by an override file would pass unseen.
    report=$(lintian --no-override --fail-on error,warning "$deb" 2>&1) || code=$?
    [ "$code" -eq 0 ] || fail "lintian rejects the package (exit code $code):"$'\n'"$report"
}

manual_page() {
    local prefix page name
    prefix=$(install_tree)
    for page in "$man_page" "$tool_man_page"; do
        name=$(basename "$page" .6.gz)
        page="$prefix/$page"
        [ -f "$page" ] || fail "no manual page at $page"
        local warnings
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
            fail "man cannot render the manual page of $name: $warnings"
        [ -z "$warnings" ] || fail "the manual page of $name has warnings:"$'\n'"$warnings"
        # whatis and apropos index the NAME line; lexgrog reads it as they do.
        lexgrog "$page" | grep -q ": \"$name - [^\"]" ||
            fail "the manual page of $name has no NAME line whatis can read: $(lexgrog "$page" 2>&1)"
    done
}

appstream() {
    local prefix report code=0
    prefix=$(install_tree)
    # --strict: infos fail too; only pedantic hints are let through.
    report=$(appstreamcli validate --no-net --strict "$prefix/$metainfo" 2>&1) || code=$?
    [ "$code" -eq 0 ] || fail "appstreamcli rejects the metadata (exit code $code):"$'\n'"$report"
    # With the tree: the launchable desktop entry must be installed beside it.
    report=$(appstreamcli validate-tree --no-net --strict "$prefix" 2>&1) || code=$?
    [ "$code" -eq 0 ] || fail "appstreamcli rejects the installed tree (exit code $code):"$'\n'"$report"
}

case $mode in
play) play "$3" "$4" "$5" ;;
package) package ;;
lintian) lintian_check ;;
manual-page) manual_page ;;
appstream) appstream ;;
*) fail "unknown mode $mode" ;;
esac
