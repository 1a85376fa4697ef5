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
#   install_test.sh pictures BUILD_DIR DRIVER CHECK_FIRST_FRAME MAKE_EXAMPLE_PICTURES
#       cmake --install, then pictures given to the installed launcher: three
#       play as blocks 1 2 3 1 2 3 1 2 (the first frame and "=" through the
#       set, pixel for pixel), from a private folder in TMPDIR that is gone
#       afterwards, nothing written beside the pictures; the signals that end
#       it; and a table of files it refuses, each with its one line (naming
#       the file as typed) and exit code, and no painter started.
#   install_test.sh package BUILD_DIR
#       cpack -G DEB: the package's files under /usr, its dependency on the
#       Allegro 4 runtime and on x11-utils (xmessage), and one version in the
#       package, its changelog, its AppStream release and its manual page.
#   install_test.sh lintian BUILD_DIR
#       cpack -G DEB, then Debian's own checker on the package: no error and
#       no warning, with no tag overridden.
#   install_test.sh manual-page BUILD_DIR
#       cmake --install, then the installed manual pages rendered by man with
#       groff's warnings on: none, and a NAME line for whatis.
#   install_test.sh appstream BUILD_DIR
#       cmake --install, then the AppStream metadata validated on its own and
#       with the installed tree (its desktop entry), without network.
#   install_test.sh desktop-types BUILD_DIR
#       cmake --install, then the desktop entry and the block file's type as
#       desktops read them, in an XDG tree of the test's own:
#       desktop-file-validate, update-mime-database, then xdg-mime query
#       filetype (as GNOME, Xfce, MATE and LXDE ask it: through gio) of a
#       block file, one packed by the library's own dat, a PNG and a .dat
#       that is no block file; and the entry among the applications for each
#       type it names.
#   install_test.sh desktop-launch BUILD_DIR DRIVER CHECK_FIRST_FRAME MAKE_EXAMPLE_PICTURES
#       cmake --install, then the installed entry launched by gio with three
#       pictures, its Exec line expanded as file managers expand it: blocks
#       1 2 3 1 2 3 1 2, Esc, exit code 0.
#   install_test.sh desktop-dialogs BUILD_DIR DRIVER MAKE_EXAMPLE_PICTURES
#       cmake --install, then the entry launched by gio with files it
#       refuses, on a display of its own: each time a dialog titled as the
#       painter's window and no painter window, the launcher waiting until
#       Return closes the dialog, then the documented exit code and the one
#       line on stderr. Started from the test's own pipe with the same
#       files: the line on stderr only, no dialog. A name with control
#       characters shows in the dialog as on stderr, escaped.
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
readonly desktop_entry=share/applications/block-painter.desktop
readonly mime_package=share/mime/packages/block-painter.xml
readonly block_set_type=application/x-block-painter-block-set
installed_files="bin/block-painter
bin/block-painter-blocks
libexec/block-painter/block-painter
share/applications/block-painter.desktop
share/block-painter/Cubes.dat
share/doc/block-painter/changelog.gz
share/doc/block-painter/copyright
share/icons/hicolor/32x32/apps/block-painter.png
share/locale/de/LC_MESSAGES/block-painter.mo
share/locale/es/LC_MESSAGES/block-painter.mo
share/locale/fr/LC_MESSAGES/block-painter.mo
share/locale/pt_BR/LC_MESSAGES/block-painter.mo
$tool_man_page
$man_page
$metainfo
$mime_package"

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
    [ "$code" -eq 2 ] && grep -q '^block-painter: cannot enter the data folder' "$work/alone.err" ||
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

# Starts the launcher in the background with the pictures or file given, its
# private folder in $work/tmp; sets $painter to its process id.
start_launcher() {
    TMPDIR="$work/tmp" "$prefix/bin/block-painter" "$@" 2>"$work/painter.err" &
    painter=$!
}

pictures() {
    local driver=$1 check_first_frame=$2 make_example_pictures=$3
    prefix="$work/a prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    local tool="$prefix/bin/block-painter-blocks" launcher="$prefix/bin/block-painter"
    # shellcheck source=../../tools/xvfb.sh
    source "$source_dir/tools/xvfb.sh"
    start_xvfb 800x600x24 "$work/xvfb.err" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
    export DISPLAY=$XVFB_DISPLAY

    # The pictures are named relative to their own folder, which is also the
    # working directory: anything written beside them would show.
    mkdir -p "$work/pictures" "$work/tmp" "$work/expected"
    "$make_example_pictures" "$work/pictures" >/dev/null
    cd "$work/pictures"
    local three=(picture-1.png picture-2.png picture-5.bmp)
    # The set the three must make, written out by make itself.
    "$tool" make "$work/expected/three.dat" "${three[@]}" "${three[@]}" picture-1.png picture-2.png ||
        fail "block-painter-blocks make of the three pictures, repeated, failed"
    local before
    before=$(ls -lA --time-style=full-iso)

    start_launcher "${three[@]}"
    "$check_first_frame" "$DEADLINE_S" "$work/expected/three.dat" --through-the-set ||
        fail "three pictures do not play as blocks 1 2 3 1 2 3 1 2; the launcher said: $(cat "$work/painter.err")"
    [ "$(find "$work/tmp" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] ||
        fail "not one private folder in TMPDIR while the painter runs: $(ls -A "$work/tmp")"
    esc_until_gone "$painter" "three pictures: "
    [ -z "$(ls -A "$work/tmp")" ] || fail "the private folder is left in TMPDIR: $(ls -A "$work/tmp")"
    [ "$(ls -lA --time-style=full-iso)" = "$before" ] ||
        fail "the folder of the pictures changed:"$'\n'"$(ls -lA --time-style=full-iso)"

    # The signals that end a program, sent to the launcher's process (the
    # tool, which the launcher became): passed to the painter, the private
    # folder removed, 128 + the signal's number. Job control, so that a
    # background job takes SIGINT rather than ignoring it.
    local signal number code
    for signal in INT TERM HUP; do
        number=$(kill -l "$signal")
        set -m
        start_launcher picture-1.png
        set +m
        "$check_first_frame" "$DEADLINE_S" "$work/expected/three.dat" ||
            fail "SIG$signal: no first frame; the launcher said: $(cat "$work/painter.err")"
        kill -s "$signal" "$painter"
        code=0
        timeout "$DEADLINE_S" tail --pid="$painter" -f /dev/null || fail "SIG$signal: still running"
        wait "$painter" || code=$?
        [ "$code" -eq $((128 + number)) ] ||
            fail "SIG$signal: exit code $code, not $((128 + number)); said: $(cat "$work/painter.err")"
        [ -z "$(ls -A "$work/tmp")" ] || fail "SIG$signal: the private folder is left in TMPDIR"
        ! "$driver" wait-window --timeout 1 >/dev/null 2>&1 || fail "SIG$signal: the painter's window stays"
    done

    # Files the launcher refuses. A damaged picture gets make's own line and
    # code; the make and the play of it must say the same.
    head -c 60 picture-1.png >"$work/broken.png"
    head -c 2000 "$work/expected/three.dat" >"$work/mine.dat"
    printf '\377\330\377\340\000\020JFIF\000' >"$work/photo.jpg"
    printf 'GIF89a\001\000\001\000' >"$work/drawing.gif"
    echo "a shopping list" >"$work/list.txt"
    cd "$work"
    local made made_code=0
    made=$("$tool" make "$work/expected/broken.dat" pictures/picture-1.png broken.png \
        pictures/picture-1.png pictures/picture-1.png pictures/picture-1.png \
        pictures/picture-1.png pictures/picture-1.png pictures/picture-1.png 2>&1) || made_code=$?
    [ "$made_code" -eq 2 ] || fail "make of a damaged picture: exit code $made_code, said: $made"
    local nine=(pictures/picture-{1,2,3,4,5,6,7,8}.* pictures/picture-1.png)
    # Exit code, then the whole line or (ending in *) how it begins, then the
    # arguments.
    local cases=(
        "2|$made|pictures/picture-1.png broken.png"
        "2|block-painter: cannot load the blocks: \"mine.dat\": not a readable data file: *|mine.dat"
        "2|block-painter: \"photo.jpg\": is a JPEG picture, which block-painter does not read: *|photo.jpg"
        "2|block-painter: \"photo.jpg\": is a JPEG picture, which block-painter does not read: *|pictures/picture-1.png photo.jpg"
        "2|block-painter: \"drawing.gif\": is a GIF picture, which block-painter does not read: *|drawing.gif"
        "2|block-painter: cannot load the blocks: \"list.txt\": not a readable data file: no packfile magic *|list.txt"
        "2|block-painter-blocks: \"list.txt\": *|pictures/picture-1.png list.txt"
        "2|block-painter: \"absent.png\": No such file or directory|pictures/picture-1.png absent.png"
        "1|block-painter: \"mine.dat\" is a block file, which plays alone, not among pictures *|pictures/picture-1.png mine.dat"
        "1|block-painter: plays one block file, or one to eight PNG or BMP pictures, not 9 files *|${nine[*]}"
    )
    local entry expected_code expected_line args said
    for entry in "${cases[@]}"; do
        IFS='|' read -r expected_code expected_line args <<<"$entry"
        code=0
        # shellcheck disable=SC2086 # the arguments have no spaces
        TMPDIR="$work/tmp" timeout "$DEADLINE_S" "$launcher" $args 2>"$work/refused.err" || code=$?
        said=$(cat "$work/refused.err")
        # shellcheck disable=SC2053 # the expected line may end in a pattern
        [ "$code" -eq "$expected_code" ] && [ "$(wc -l <"$work/refused.err")" -eq 1 ] &&
            [[ $said == $expected_line ]] && [[ $said != *Cubes.dat* ]] ||
            fail "block-painter $args: exit code $code, said:"$'\n'"$said"$'\n'"wanted $expected_code and: $expected_line"
        [ -z "$(ls -A "$work/tmp")" ] || fail "block-painter $args: left a private folder in TMPDIR"
        ! "$driver" wait-window --timeout 0.5 >/dev/null 2>&1 ||
            fail "block-painter $args: a painter window is open"
    done

    # No private folder to be had: one line saying where, exit code 3, and
    # nothing made anywhere else instead.
    code=0
    TMPDIR="$work/none" timeout "$DEADLINE_S" "$launcher" pictures/picture-1.png 2>"$work/refused.err" ||
        code=$?
    [ "$code" -eq 3 ] && [ "$(cat "$work/refused.err")" = \
        "block-painter: cannot make a private folder in \"$work/none\": No such file or directory" ] ||
        fail "TMPDIR missing: exit code $code, said: $(cat "$work/refused.err")"
    [ ! -e "$work/none" ] || fail "TMPDIR missing: it was made"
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
    # xmessage, the failure's dialog when the menu entry started the painter.
    grep -Eq '(^|, )x11-utils( |,|$)' <<<"$depends" ||
        fail "the package does not depend on x11-utils: Depends: $depends"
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

# ---- The desktop: the entry, the block file's type, the failure dialog ----

# A desktop session of the test's own: a home and XDG tree in the work
# directory, the installed tree $1 among the data folders with its MIME and
# desktop databases made as the package's triggers make them, its programs
# on PATH, applications and types found as GNOME, Xfce, MATE and LXDE find
# them (gio, which lists an entry only when its program is on PATH).
desktop_session() {
    local prefix=$1
    export PATH="$prefix/bin:$PATH"
    mkdir -p "$work/home" "$work/tmp"
    export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
    export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
    export XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CURRENT_DESKTOP=GNOME GIO_USE_VFS=local
    update-mime-database "$prefix/share/mime" || fail "update-mime-database rejects the MIME package"
    update-desktop-database "$prefix/share/applications" ||
        fail "update-desktop-database rejects the desktop entry"
}

desktop_types() {
    local prefix
    prefix=$(install_tree)
    local entry="$prefix/$desktop_entry"
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
    desktop_session "$prefix"

    # Each kind of file, named with .dat and without: the type comes from
    # the first bytes. The packed set is packed by the library's own tool.
    mkdir -p "$work/files"
    cd "$work/files"
    cp "$source_dir/data/Cubes.dat" blocks.dat
    cp blocks.dat packed.dat
    dat -c2 packed.dat >/dev/null || fail "dat cannot pack a block file"
    [ "$(head -c 4 packed.dat)" = 'slh!' ] || fail "dat did not pack the block file"
    cp blocks.dat "my blocks"
    cp packed.dat "my packed blocks"
    cp "$source_dir/docs/screenshot.png" picture.png
    echo "a shopping list" >list.dat
    printf 'slh.all.\000\000\000\010' >old-format.dat
    local cases=(
        "blocks.dat|$block_set_type" "packed.dat|$block_set_type"
        "my blocks|$block_set_type" "my packed blocks|$block_set_type"
        "picture.png|image/png" "list.dat|text/plain" "old-format.dat|application/octet-stream"
    )
    local one file expected found
    for one in "${cases[@]}"; do
        IFS='|' read -r file expected <<<"$one"
        found=$(xdg-mime query filetype "$file") || fail "xdg-mime cannot query $file"
        [ "$found" = "$expected" ] || fail "xdg-mime query filetype $file: $found, not $expected"
    done
    # The type's own words and icon, as a file manager shows them.
    grep -q '<comment>Block Painter block set</comment>' "$prefix/share/mime/$block_set_type.xml" ||
        fail "the block file's type has not its comment"
    grep -qx "$block_set_type:block-painter" "$prefix/share/mime/icons" ||
        fail "the block file's type has not the painter's icon"
    # File managers offer the painter for every type its entry names.
    local types type offered
    types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
    for type in image/png image/bmp "$block_set_type"; do
        [[ " $types " == *" $type "* ]] || fail "the desktop entry names no $type: $types"
        offered=$(gio mime "$type")
        grep -q '^[[:space:]]*block-painter\.desktop$' <<<"$offered" ||
            fail "the painter is not among the applications for $type: $offered"
    done
}

# The program the desktop entry names, found first on PATH: it notes its
# arguments, then runs the installed launcher under the prefix $1 with them,
# its standard error and its exit code noted in the work directory.
make_shim() {
    mkdir -p "$work/shim"
    cat >"$work/shim/block-painter" <<SHIM
#!/bin/sh
printf '%s\n' "\$@" >"$work/launched.args"
code=0
TMPDIR="$work/tmp" "$1/bin/block-painter" "\$@" 2>"$work/launched.err" || code=\$?
echo "\$code" >"$work/launched.code.new"
mv "$work/launched.code.new" "$work/launched.code"
SHIM
    chmod +x "$work/shim/block-painter"
}

# Launches the installed entry with the files given, as a file manager's
# "Open with" does; returns at once, as gio does.
launch_entry() {
    rm -f "$work/launched".*
    PATH="$work/shim:$PATH" gio launch "$prefix/$desktop_entry" "$@" ||
        fail "gio cannot launch the desktop entry"
}

# Waits until what launch_entry started has ended; 1 after DEADLINE_S.
wait_launched() {
    local end=$((SECONDS + DEADLINE_S))
    until [ -e "$work/launched.code" ]; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# The installed tree with its desktop session and a display of its own.
desktop_with_display() {
    prefix=$(install_tree)
    desktop_session "$prefix"
    make_shim "$prefix"
    # shellcheck source=../../tools/xvfb.sh
    source "$source_dir/tools/xvfb.sh"
    start_xvfb 800x600x24 "$work/xvfb.err" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
    export DISPLAY=$XVFB_DISPLAY
}

desktop_launch() {
    driver=$1
    local check_first_frame=$2 make_example_pictures=$3
    desktop_with_display
    mkdir -p "$work/pictures" "$work/expected"
    "$make_example_pictures" "$work/pictures" >/dev/null
    cd "$work/pictures"
    local three=(picture-1.png picture-2.png picture-5.bmp)
    "$prefix/bin/block-painter-blocks" make "$work/expected/three.dat" "${three[@]}" "${three[@]}" \
        picture-1.png picture-2.png || fail "block-painter-blocks make of the three pictures failed"

    launch_entry "${three[@]}"
    "$check_first_frame" "$DEADLINE_S" "$work/expected/three.dat" --through-the-set ||
        fail "three pictures from the entry do not play as blocks 1 2 3 1 2 3 1 2;" \
            "the launcher said: $(cat "$work/launched.err" 2>/dev/null)"
    # The Exec line as gio expanded it: the entry's words, then each file by
    # its full path.
    [ "$(cat "$work/launched.args")" = "$(printf '%s\n' --from-desktop -- "${three[@]/#/$PWD/}")" ] ||
        fail "the entry was started with:"$'\n'"$(cat "$work/launched.args")"
    local end=$((SECONDS + DEADLINE_S))
    until [ -e "$work/launched.code" ]; do
        [ "$SECONDS" -lt "$end" ] || fail "the painter is still running $DEADLINE_S s after Esc"
        "$driver" hold Escape "$ESC_HOLD_MS" 2>/dev/null || true
    done
    [ "$(cat "$work/launched.code")" -eq 0 ] && [ ! -s "$work/launched.err" ] ||
        fail "after Esc: exit code $(cat "$work/launched.code"), said: $(cat "$work/launched.err")"
}

# Fails, saying $2, if a window of class $1 is on the display.
no_window_of_class() {
    local windows
    windows=$("$driver" windows) || fail "$2: the driver cannot list the windows"
    ! grep -q "^0x[0-9a-f]* [a-z]* $1 " <<<"$windows" || fail "$2: $windows"
}

# The entry launched with the files given (which gio names by their full
# paths): a dialog and no painter window, the launcher waiting for it;
# Return, then exit code $1 and the one line $2 (ending in *: how it
# begins). Then the launcher run with the same files from this script's own
# pipe: the same code and line, and no dialog (it ends by itself).
dialog_case() {
    local expected_code=$1 expected_line=$2
    shift 2
    local what="block-painter${*:+ $*}"
    launch_entry "$@"
    local dialog
    dialog=$("$driver" wait-dialog --timeout "$DEADLINE_S") ||
        fail "$what from the entry: no dialog; the launcher said: $(cat "$work/launched.err")"
    no_window_of_class Allegro "$what from the entry: a painter window beside the dialog"
    [ ! -e "$work/launched.code" ] || fail "$what from the entry: ended with its dialog still up"
    # As a desktop gives a new window the keyboard (Xvfb has no window manager).
    "$driver" focus --window "$dialog"
    "$driver" hold Return "$ESC_HOLD_MS"
    wait_launched || fail "$what from the entry: still running $DEADLINE_S s after Return in its dialog"
    local code said
    code=$(cat "$work/launched.code") said=$(cat "$work/launched.err")
    # shellcheck disable=SC2053 # the expected line may end in a pattern
    [ "$code" -eq "$expected_code" ] && [ "$(wc -l <"$work/launched.err")" -eq 1 ] &&
        [[ $said == $expected_line ]] ||
        fail "$what from the entry: exit code $code, said:"$'\n'"$said"$'\n'"wanted $expected_code and: $expected_line"
    no_window_of_class Xmessage "$what from the entry: the dialog stays after Return"

    local files=() file
    for file in "$@"; do files+=("$PWD/$file"); done
    code=0
    said=$(TMPDIR="$work/tmp" timeout "$DEADLINE_S" "$prefix/bin/block-painter" "${files[@]}" 2>&1 >/dev/null) ||
        code=$?
    # shellcheck disable=SC2053 # the expected line may end in a pattern
    [ "$code" -eq "$expected_code" ] && [[ $said == $expected_line ]] && [ "$(wc -l <<<"$said")" -eq 1 ] ||
        fail "$what from a pipe: exit code $code, said:"$'\n'"$said"
    no_window_of_class Xmessage "$what from a pipe: a dialog"
    [ -z "$(ls -A "$work/tmp")" ] || fail "$what: a private folder is left in TMPDIR"
}

desktop_dialogs() {
    driver=$1
    local make_example_pictures=$2
    desktop_with_display
    mkdir -p "$work/files"
    "$make_example_pictures" "$work/files" >/dev/null
    cd "$work/files"
    printf '\377\330\377\340\000\020JFIF\000' >photo.jpg
    head -c 2000 "$source_dir/data/Cubes.dat" >mine.dat
    local jpeg=", which block-painter does not read: save it as PNG in a paint program and play that"
    dialog_case 2 "block-painter: \"$PWD/photo.jpg\": is a JPEG picture$jpeg" \
        picture-1.png photo.jpg picture-2.png
    dialog_case 2 "block-painter: cannot load the blocks: \"$PWD/mine.dat\": not a readable data file: *" \
        mine.dat

    # The dialog's text as xmessage is given it, for a name with control
    # characters in a folder with a long name: the line of stderr, escaped
    # alike, only broken at spaces into rows a screen can show.
    mkdir -p "$work/fake"
    cat >"$work/fake/xmessage" <<FAKE
#!/bin/sh
printf '%s\n' "\$@" >"$work/xmessage.args"
cat >"$work/xmessage.text"
FAKE
    chmod +x "$work/fake/xmessage"
    local folder="pictures from the summer holidays at the seaside, with all the family"
    mkdir -p "$folder"
    cp photo.jpg "$folder/"$'photo\n\e[31m.jpg'
    PATH="$work/fake:$PATH" launch_entry "$folder/"$'photo\n\e[31m.jpg'
    wait_launched || fail "a name with control characters: still running, its dialog closed"
    local said shown
    said=$(cat "$work/launched.err")
    [ "$said" = "block-painter: \"$PWD/$folder/photo\\n\\x1B[31m.jpg\": is a JPEG picture$jpeg" ] ||
        fail "a name with control characters: said: $said"
    shown=$(tr '\n' ' ' <"$work/xmessage.text")
    [ "${shown% }" = "$said" ] && [ "$(wc -l <"$work/xmessage.text")" -gt 1 ] &&
        ! awk 'length > 80 { long = 1 } END { exit !long }' "$work/xmessage.text" ||
        fail "a name with control characters: the dialog shows:"$'\n'"$(cat "$work/xmessage.text")"
    grep -qx -- -title "$work/xmessage.args" && grep -qx block-painter "$work/xmessage.args" ||
        fail "the dialog is not titled block-painter: $(cat "$work/xmessage.args")"

    # The painter's own failure, with no files: its window goes, the dialog
    # comes.
    mv "$prefix/share/block-painter/Cubes.dat" "$work/Cubes.dat"
    dialog_case 2 'block-painter: cannot load the blocks: "Cubes.dat": No such file or directory'
}

case $mode in
play) play "$3" "$4" "$5" ;;
pictures) pictures "$3" "$4" "$5" ;;
package) package ;;
lintian) lintian_check ;;
manual-page) manual_page ;;
appstream) appstream ;;
desktop-types) desktop_types ;;
desktop-launch) desktop_launch "$3" "$4" "$5" ;;
desktop-dialogs) desktop_dialogs "$3" "$4" ;;
*) fail "unknown mode $mode" ;;
esac
