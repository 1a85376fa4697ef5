# shellcheck shell=bash
# Sourced by the language tests: a temporary folder of the test's own,
# removed at the end, and failures counted rather than stopping at the
# first, so that one run names every line that is wrong.
#
#   fail WHAT...     says what is wrong and counts it
#   end_of_checks    exits 1 if anything failed
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
end_of_checks() {
    if ((failures)); then
        echo "$failures failures" >&2
        exit 1
    fi
}
