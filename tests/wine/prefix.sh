#!/usr/bin/env bash
# The wine prefix the wine tests share: made fresh at the start of a run
# ("make"), removed at its end ("remove"). Nothing of a user's own ~/.wine
# or home folder is used or changed.
#
#   prefix.sh make|remove PREFIX
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../../tools/lib.sh
source "$(dirname "$0")/../../tools/lib.sh"
mode=$1
export WINEPREFIX=$2 WINEDEBUG=-all
# No .NET or HTML engine: the painter needs neither, and without these wine
# would offer to download them. No menu builder: it would copy the Start
# menu entries the installer makes into the user's own desktop menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# A prefix that starts a program, before anything timed. Wine updates a
# prefix at its next start when wine itself changed since the prefix was
# made (tens of seconds, as when wine32 is installed beside wine64); a start
# killed during that update leaves the prefix broken ("could not load
# kernel32.dll"). A prefix just made is up to date, so it is only checked:
# if it cannot start `cmd`, it is updated (wineboot -u), and if that does not
# help, made afresh. No display: nothing here shows a window.
starts() { env -u DISPLAY timeout 120 wine cmd /c exit 0 >/dev/null 2>&1; }
make_prefix() {
    [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
    env -u DISPLAY timeout 240 wineboot --init >/dev/null 2>&1 || true
    timeout 120 wineserver -w || true
    [ -f "$WINEPREFIX/system.reg" ] && starts
}
# A new prefix links the user's shell folders (Desktop, Documents, Music...)
# to this machine's home folder: the installer's desktop entry would land in
# ~/ itself, and every run, in any checkout, would share it. Real folders of
# the prefix's own instead; none may lead out of it.
own_shell_folders() {
    local folder
    for folder in "$WINEPREFIX"/drive_c/users/*/*; do
        [ -L "$folder" ] || continue
        rm -- "$folder" && mkdir -- "$folder" || return 1
    done
    ! find "$WINEPREFIX/drive_c/users" -maxdepth 2 -type l | grep -q .
}
update_prefix() {
    env -u DISPLAY timeout 240 wineboot -u >/dev/null 2>&1 || true
    timeout 120 wineserver -w || true
    starts
}

case $mode in
make)
    command -v wine >/dev/null || fail "wine is not installed: tools/windows/build.sh installs it"
    make_prefix || {
        say "the new wine prefix in $WINEPREFIX cannot start a program; updating it" >&2
        update_prefix
    } || {
        say "the wine prefix in $WINEPREFIX still cannot start a program; making it again" >&2
        make_prefix
    } || fail "wineboot made no prefix in $WINEPREFIX that starts a program"
    timeout 60 wineserver -w || true
    own_shell_folders || fail "the shell folders of the wine prefix in $WINEPREFIX still lead out of it"
    ;;
remove)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
*)
    say "usage: prefix.sh make|remove PREFIX" >&2
    exit 2
    ;;
esac
