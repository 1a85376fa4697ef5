# shellcheck shell=bash
# Sourced by the install tests, one script a topic, after each has read its
# arguments into the variables below; sources tools/lib.sh (say, fail) and
# gives what two or more topics share:
#
#   $build                  the build folder, set by the test before
#   $driver                 the painter's driver, set by the tests that use one
#   $work                   a folder of the test's own, removed at its end,
#                           with the display the test started
#   $installed_files        what an install puts in place, relative to the
#                           prefix, sorted; $languages the catalogs' languages
#   install_tree PREFIX     cmake --install into PREFIX, then prints it
#   make_package            cpack -G DEB into $work/deb, then prints the
#                           package's path
#   start_display           an Xvfb of the test's own (start_xvfb of tools/lib.sh) as
#                           DISPLAY
#   esc_until_gone PID [WHAT]
#                           Esc until the painter PID has gone; exit code 0
#   desktop_session PREFIX  a home and XDG tree of the test's own, with the
#                           installed tree PREFIX in it
#   desktop_with_display    install_tree, desktop_session and start_display,
#                           and the shim that notes what the entry launches
#   launch_entry FILE...    the installed entry launched by gio, as a file
#                           manager's "Open with" does; wait_launched waits
#                           until what it started has ended

# shellcheck source-path=SCRIPTDIR source=../../tools/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib.sh"
say_as="install test"
: "${build:?the test sets build before it sources lib.sh}"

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

# What an install puts in place, relative to the prefix.
readonly metainfo=share/metainfo/io.github.blockpainter.BlockPainter.metainfo.xml
readonly man_page=share/man/man6/block-painter.6.gz
readonly tool_man_page=share/man/man6/block-painter-blocks.6.gz
readonly desktop_entry=share/applications/block-painter.desktop
readonly mime_package=share/mime/packages/block-painter.xml
# shellcheck disable=SC2034 # the desktop tests use it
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
# The languages the catalogs have, each with both manual pages of its own.
languages=$(sed 's/#.*//' "$project_root/po/LINGUAS" | tr -s '[:blank:]' '\n' | sed '/^$/d')
readonly languages
for language in $languages; do
    installed_files+=$'\n'"share/man/$language/man6/block-painter.6.gz"
    installed_files+=$'\n'"share/man/$language/man6/block-painter-blocks.6.gz"
done
installed_files=$(LC_ALL=C sort <<<"$installed_files")
readonly installed_files

# Seconds to wait for anything the painter or the display does.
readonly DEADLINE_S=30

# How long one press of Esc lasts: several logic ticks.
readonly ESC_HOLD_MS=200

install_tree() {
    cmake --install "$build" --prefix "$1" >/dev/null
    echo "$1"
}

make_package() {
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
    local debs=("$work"/deb/block-painter_*.deb)
    [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no block-painter_*.deb"
    echo "${debs[0]}"
}

start_display() {
    start_xvfb 800x600x24 "$work/xvfb.err" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
    export DISPLAY=$XVFB_DISPLAY
}

# Presses Esc again and again until the painter $1 has gone (on a busy
# machine one press may come and go between two of its frames); fails unless
# it ends with code 0. $2 starts the failure's message.
esc_until_gone() {
    local painter=$1 what=${2:-} end=$((SECONDS + DEADLINE_S)) code=0
    # shellcheck disable=SC2154 # the tests that press keys set $driver
    while kill -0 "$painter" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || fail "${what}the painter is still running $DEADLINE_S s after Esc"
        "$driver" hold Escape "$ESC_HOLD_MS" 2>/dev/null || true
    done
    wait "$painter" || code=$?
    [ "$code" -eq 0 ] || fail "${what}exit code $code after Esc; the painter said: $(cat "$work/painter.err")"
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

# The installed tree (as $prefix) with its desktop session and a display of
# its own.
desktop_with_display() {
    prefix=$(install_tree "$work/prefix")
    desktop_session "$prefix"
    make_shim "$prefix"
    start_display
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
