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
#   debian_sources FOLDER   an apt of the script's own under FOLDER/apt
#                           (this machine's sources untouched) for Debian
#                           12's signed source indexes; then
#   read_indexes            brings them up to date, once a run, and
#   fetch_source PACKAGE VERSION FILE...
#                           fetches a source package's checked files into
#                           FOLDER/sources ($sources; $apt_options for apt)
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
# tried. -displayfd says when the server is ready. -noreset: without it the
# server resets whenever its last client leaves, and a client that connects
# meanwhile (a script's next driver command) is refused.
start_xvfb() {
    local geometry=$1 log=$2 ready
    ready=$(mktemp)
    XVFB_PID="" XVFB_DISPLAY=""
    for _ in $(seq 20); do
        : >"$ready"
        Xvfb ":$((100 + RANDOM % 29900))" -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset \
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

# The variables the source functions share, set by debian_sources.
debian_sources() {
    sources=$1/sources # the checked files, kept
    apt_dir=$1/apt
    apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -qq)
    # As root, apt would hand the downloads to its sandbox user, who may not
    # reach a folder inside this checkout; they go straight to our own folder.
    [ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)
    indexes_read=""
}

# read_indexes: brings the two signed source indexes up to date, once a run
# (apt fetches only what changed). Fails, with apt's last error in one line
# on stderr, when either cannot be read.
read_indexes() {
    [ -z "$indexes_read" ] || return 0
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/files"
    printf 'deb-src %s bookworm main\ndeb-src %s bookworm-security main\n' \
        "$debian_archive" "$debian_security_archive" >"$apt_dir/sources.list"
    if ! apt-get "${apt_options[@]}" --error-on=any update >"$apt_dir/update.log" 2>&1; then
        say "cannot read Debian's source indexes: $(grep -v '^W:' "$apt_dir/update.log" | tail -1)" >&2
        return 1
    fi
    indexes_read=yes
}

# fetch_source PACKAGE VERSION FILE...: the source package's .dsc and the
# FILEs it names into $sources. Each download is checked against the SHA-256
# of the signed source index, and each FILE once more against the .dsc's
# Checksums-Sha256. Files already there are kept.
fetch_source() {
    local package=$1 version=$2
    shift 2
    local dsc="${package}_${version#*:}.dsc" name missing=""
    for name in "$dsc" "$@"; do
        [ -f "$sources/$name" ] || missing=yes
    done
    [ -z "$missing" ] && return
    read_indexes || exit 1
    mkdir -p "$sources"
    local uris
    uris=$(cd "$apt_dir/files" && apt-get "${apt_options[@]}" source --print-uris "$package=$version") ||
        fail "$package $version is not in Debian's source indexes; they have:" \
            "$(apt-cache "${apt_options[@]}" showsrc "$package" | awk '/^Version:/ {print $2}' | tr '\n' ' ')"
    for name in "$dsc" "$@"; do
        local line uri hash
        line=$(grep -F " $name " <<<"$uris") || fail "$name is not in the source index"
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
            fail "$name does not match its .dsc (SHA-256 $got, want ${want:-none})"
        fi
        say "$name: SHA-256 $got, as its .dsc gives"
    done
    for name in "$dsc" "$@"; do
        mv "$apt_dir/files/$name" "$sources/$name"
    done
}
