#!/usr/bin/env bash
# What the tool makes is the same in every language: the block file `make`
# writes from eight pictures, and the pictures `extract` takes from it, are
# byte for byte those of English, in each language of the catalogs.
#   same_bytes_test.sh TOOL MAKE_EXAMPLE_PICTURES
set -euo pipefail
tool=$1 make_pictures=$2
# shellcheck source-path=SCRIPTDIR source=checks.sh
source "$(dirname "$0")/checks.sh"
mkdir "$work/pictures"
"$make_pictures" "$work/pictures" >/dev/null
mapfile -t found < <(find "$work/pictures" -name '*.png' | sort)
((${#found[@]})) || fail "no example pictures"
pictures=()
for ((i = 0; i < 8; i++)); do
    pictures+=("${found[i % ${#found[@]}]}")
done

run() { # LANG, then the tool's arguments
    local lang=$1
    shift
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LC_CTYPE -u LC_NUMERIC LANG="$lang" "$tool" "$@"
}
run C make "$work/C.dat" "${pictures[@]}"
run C extract "$work/C.dat" "$work/C"
for lang in de_DE.UTF-8 fr_FR.UTF-8 es_ES.UTF-8 pt_BR.UTF-8; do
    # LC_ALL too: what the environment sets for every category.
    run "$lang" make "$work/$lang.dat" "${pictures[@]}"
    cmp "$work/C.dat" "$work/$lang.dat" || fail "make in $lang gives other bytes"
    env LC_ALL="$lang" "$tool" extract "$work/C.dat" "$work/$lang"
    diff -r "$work/C" "$work/$lang" || fail "extract in $lang gives other pictures"
done
say "make and extract give the same bytes in every language"
