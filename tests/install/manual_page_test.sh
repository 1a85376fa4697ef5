#!/usr/bin/env bash
# The manual pages in English:
#
#   manual_page_test.sh BUILD_DIR
#
# cmake --install, then the installed manual pages rendered by man with
# groff's warnings on: none, and a NAME line for whatis.
set -euo pipefail
build=$1
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

prefix=$(install_tree "$work/prefix")
for page in "$man_page" "$tool_man_page"; do
    name=$(basename "$page" .6.gz)
    page="$prefix/$page"
    [ -f "$page" ] || fail "no manual page at $page"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
        fail "man cannot render the manual page of $name: $warnings"
    [ -z "$warnings" ] || fail "the manual page of $name has warnings:"$'\n'"$warnings"
    # whatis and apropos index the NAME line; lexgrog reads it as they do.
    lexgrog "$page" | grep -q ": \"$name - [^\"]" ||
        fail "the manual page of $name has no NAME line whatis can read: $(lexgrog "$page" 2>&1)"
done
