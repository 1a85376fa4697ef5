#!/usr/bin/env bash
# The wine prefix the wine tests share: made fresh at the start of a run
# ("make"), removed at its end ("remove"). Nothing of a user's own ~/.wine
# is used or changed.
set -euo pipefail
mode=$1
export WINEPREFIX=$2 WINEDEBUG=-all
# No .NET or HTML engine: the painter needs neither, and without these wine
# would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
case $mode in
make)
    [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
    command -v wine >/dev/null || {
        echo "wine is not installed: tools/windows/build.sh installs it" >&2
        exit 1
    }
    # No display: it makes the prefix and starts no program that shows one.
    env -u DISPLAY wineboot --init >/dev/null 2>&1
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || {
        echo "wineboot made no prefix in $WINEPREFIX" >&2
        exit 1
    }
    ;;
remove)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
*)
    echo "usage: prefix.sh make|remove PREFIX" >&2
    exit 2
    ;;
esac
