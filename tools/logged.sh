# shellcheck shell=bash
# Sourced by tools/release.sh and tools/windows/build.sh: a long step's
# output goes to a log of its own, and only a failing step's shows.
#
#   logged WHAT LOG COMMAND...
#
# runs COMMAND (a program or a function of the script) with its standard
# output and error added to LOG. When it fails, the log's last 30 lines go
# to standard error, then one line naming WHAT failed and the log, and the
# script ends with exit code 1. $say_as names the script in that line.
logged() {
    local what=$1 log=$2
    shift 2
    "$@" >>"$log" 2>&1 || {
        tail -30 "$log" >&2
        echo "${say_as:-${0##*/}}: $what failed (its log: $log)" >&2
        exit 1
    }
}
