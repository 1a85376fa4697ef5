#!/usr/bin/env bash
# The manual pages in the other languages:
#
#   manual_page_languages_test.sh BUILD_DIR
#
# cmake --install, then cpack -G DEB: in the tree and in the package, each
# language's manual pages found by man for LANG=LL_CC.UTF-8 and for
# man -L LL, shown whole, rendered with groff's warnings on: none; a NAME
# line for whatis in words other than the English ones.
set -euo pipefail
build=$1
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

# A locale of the language $1 (de, pt_BR) that this machine has, such as
# de_DE.utf8: the country of the language's own name first.
locale_of() {
    local language=$1 upper
    upper=$(tr '[:lower:]' '[:upper:]' <<<"$language")
    local have
    have=$(locale -a | grep -E "^${language}(_[A-Z]+)?\.utf8$" | LC_ALL=C sort) || true
    grep -x "${language}_$upper.utf8" <<<"$have" || grep -x "$language.utf8" <<<"$have" ||
        head -n1 <<<"$have" | grep . ||
        fail "no UTF-8 locale of $language on this machine (tools/setup.sh generates them)"
}

# Runs $2... as a person whose desktop speaks the locale $1 does: LANG set,
# and none of the variables that would override it.
speaking() {
    env -u LC_ALL -u LC_MESSAGES -u LC_CTYPE -u LANGUAGE LANG="$1" "${@:2}"
}

# The manual pages in every language, in the tree $1 (an install prefix or a
# package's usr/): as man finds them for a person whose LANG is the
# language's and for man -L, rendered with groff's warnings on, with a NAME
# line whatis reads, in words other than the English page's.
manual_pages_in_languages() {
    local tree=$1 where=$2 language name page locale found english
    local manpath="$tree/share/man"
    for language in $languages; do
        locale=$(locale_of "$language")
        for name in block-painter block-painter-blocks; do
            page="$manpath/$language/man6/$name.6.gz"
            [ -f "$page" ] || fail "$where: no manual page of $name in $language at $page"
            found=$(speaking "$locale" MANPATH="$manpath" man -w 6 "$name" 2>&1) ||
                fail "$where: LANG=$locale man -w 6 $name: $found"
            [ "$found" = "$page" ] || fail "$where: LANG=$locale man 6 $name finds $found, not $page"
            found=$(LC_ALL=C.UTF-8 MANPATH="$manpath" man -L "$language" -w 6 "$name" 2>&1) ||
                fail "$where: man -L $language -w 6 $name: $found"
            [ "$found" = "$page" ] || fail "$where: man -L $language 6 $name finds $found, not $page"
            local warnings
            warnings=$(speaking "$locale" MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
                fail "$where: man cannot render the manual page of $name in $language: $warnings"
            [ -z "$warnings" ] ||
                fail "$where: the manual page of $name in $language has warnings:"$'\n'"$warnings"
            found=$(lexgrog "$page") && grep -q ": \"$name - [^\"]" <<<"$found" ||
                fail "$where: the manual page of $name in $language has no NAME line whatis can read: $found"
            english=$(lexgrog "$manpath/man6/$name.6.gz")
            [ "${found#*: }" != "${english#*: }" ] ||
                fail "$where: the NAME line of $name in $language is the English one: ${found#*: }"
            # What the person reads is the page of their language, whole.
            [ "$(speaking "$locale" MANPATH="$manpath" MANWIDTH=80 man 6 "$name" 2>&1)" = \
                "$(speaking "$locale" MANWIDTH=80 man -l "$page" 2>&1)" ] ||
                fail "$where: LANG=$locale man 6 $name does not show the page in $language"
        done
    done
}

prefix=$(install_tree "$work/prefix")
manual_pages_in_languages "$prefix" "the installed tree"
deb=$(make_package)
dpkg-deb -x "$deb" "$work/deb-tree"
manual_pages_in_languages "$work/deb-tree/usr" "the package"
