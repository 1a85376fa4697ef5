# shellcheck shell=bash disable=SC2034 # its variables are read by the scripts
# What every script of the project shares, sourced first thing:
#
#   source "$(dirname "$0")/../tools/lib.sh"     (the path from the script)
#
# It sets $project_root (the checkout) and gives:
#
#   say WORDS...            one line on standard output, "NAME: WORDS"
#   fail WORDS...           one line on standard error, "NAME: WORDS", then
#                           ends the script with exit code 1
#   logged WHAT LOG CMD...  runs CMD (a program or a function) with its
#                           output added to LOG; when it fails, the log's last
#                           30 lines go to standard error, then the line
#                           "NAME: WHAT failed (its log: LOG)", and the script
#                           ends with exit code 1
#   project_version [COMMIT]
#                           the version in project() of CMakeLists.txt, in
#                           the checkout or at COMMIT; fails when there is none
#   wait_all PID...         waits for every one of them, side by side jobs
#                           that were all started first; returns 1 when any
#                           failed, after all have ended
#   test_jobs               how many jobs run side by side: one per core
#   start_xvfb GEOMETRY LOG a private X server, e.g. start_xvfb 800x600x16
#                           "$work/xvfb.log": sets XVFB_PID and XVFB_DISPLAY
#                           (":N") and returns 0, or 1 if no server started
#   debian_archive, debian_security_archive
#                           Debian's archive and its security suite, for
#                           package indexes and sources (DEBIAN_MIRROR and
#                           DEBIAN_SECURITY_MIRROR choose others)
#
# NAME is $say_as when the script sets it, else the script's file name.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

debian_archive=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
debian_security_archive=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

# Most tests wait on a display or a process more than they compute; the few
# that must not share something say so with a resource lock.
test_jobs=$(nproc)

say() { echo "${say_as:-${0##*/}}: $*"; }

fail() {
    echo "${say_as:-${0##*/}}: $*" >&2
    exit 1
}

logged() {
    local what=$1 log=$2
    shift 2
    "$@" >>"$log" 2>&1 || {
        tail -30 "$log" >&2
        fail "$what failed (its log: $log)"
    }
}

project_version() {
    local version
    if [ $# -gt 0 ]; then
        version=$(git -C "$project_root" show "$1:CMakeLists.txt" |
            sed -n 's/^project(block-painter VERSION \([0-9.]*\).*/\1/p')
    else
        version=$(sed -n 's/^project(block-painter VERSION \([0-9.]*\).*/\1/p' \
            "$project_root/CMakeLists.txt")
    fi
    [ -n "$version" ] || fail "no version in project() of CMakeLists.txt${1:+ at $1}"
    echo "$version"
}

wait_all() {
    local pid failed=0
    for pid in "$@"; do
        wait "$pid" || failed=1
    done
    return "$failed"
}

# The display number is picked at random from 100 up, never :0 or another
# low one that a desktop or a hand-run server uses, so that nobody's keys
# reach the painter; one that is taken makes Xvfb end at once, and another is
# tried. -displayfd says when the server is ready.
start_xvfb() {
    local geometry=$1 log=$2 ready
    ready=$(mktemp)
    XVFB_PID="" XVFB_DISPLAY=""
    for _ in $(seq 20); do
        : >"$ready"
        Xvfb ":$((100 + RANDOM % 29900))" -displayfd 3 -screen 0 "$geometry" -nolisten tcp \
            3>"$ready" 2>>"$log" &
        XVFB_PID=$!
        for _ in $(seq 100); do
            [ -s "$ready" ] && break
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        if [ -s "$ready" ]; then
            XVFB_DISPLAY=":$(cat "$ready")"
            break
        fi
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    done
    rm -f "$ready"
    [ -n "$XVFB_DISPLAY" ]
}
