# shellcheck shell=bash
# Sourced by the language tests: tools/lib.sh (say, and fail, which ends the
# test), a temporary folder of the test's own, removed at the end, and
# mismatches counted rather than stopping at the first, so that one run
# names every line that is wrong.
#
#   $work            the test's folder
#   mismatch WHAT... says what is wrong and counts it
#   end_of_checks    exits 1 if anything was wrong
# shellcheck source-path=SCRIPTDIR source=../../tools/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mismatches=0
mismatch() {
    echo "FAIL: $*" >&2
    mismatches=$((mismatches + 1))
}
end_of_checks() {
    if ((mismatches)); then
        echo "$mismatches mismatches" >&2
        exit 1
    fi
}
