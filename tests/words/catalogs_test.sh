#!/usr/bin/env bash
# The catalogs as a translator leaves them and the build reads them: every
# language of po/LINGUAS has its po/LANG.po and every po/LANG.po is named
# there; each holds a translation, not fuzzy, of every message of the
# template as the build makes it now, with the same format directives
# (msgfmt --check); and the committed template is that template.
#   catalogs_test.sh PO_DIR BUILT_TEMPLATE
set -euo pipefail
po=$1 template=$2
# shellcheck source-path=SCRIPTDIR source=checks.sh
source "$(dirname "$0")/checks.sh"

diff -u "$po/block-painter.pot" "$template" >"$work/stale" ||
    mismatch "po/block-painter.pot is stale: run cmake --build build --target update-po ($(grep -c '^[-+]msgid' "$work/stale") msgid lines differ)"

languages=$(grep -v '^#' "$po/LINGUAS" | tr -s ' \n' '\n' | sort)
files=$(find "$po" -maxdepth 1 -name '*.po' -printf '%f\n' | sed 's/\.po$//' | sort)
[ "$languages" = "$files" ] ||
    mismatch "po/LINGUAS names \"$(tr '\n' ' ' <<<"$languages")\" but po/ holds \"$(tr '\n' ' ' <<<"$files")\""
[ -n "$languages" ] || mismatch "po/LINGUAS names no language"

messages=$(msgattrib --no-obsolete "$template" | grep -c '^msgid ' || true)
for lang in $languages; do
    [ -f "$po/$lang.po" ] || continue
    # What the catalog gives for the template as it is now.
    msgmerge --quiet --no-fuzzy-matching -o "$work/$lang.po" "$po/$lang.po" "$template"
    untranslated=$(msgattrib --untranslated --no-obsolete "$work/$lang.po" | grep -c '^msgid ' || true)
    fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po/$lang.po" | grep -c '^msgid ' || true)
    # The header counts as one msgid in each.
    ((untranslated <= 1)) || mismatch "$lang: $((untranslated - 1)) of $((messages - 1)) messages have no translation:
$(msgattrib --untranslated --no-obsolete "$work/$lang.po" | grep -A1 '^msgid ' | grep -v '^msgid ""$' | head -20)"
    ((fuzzy == 0)) || mismatch "$lang: $fuzzy fuzzy messages"
    if ! msgfmt --check -o /dev/null "$po/$lang.po" 2>"$work/check"; then
        mismatch "$lang: msgfmt --check: $(cat "$work/check")"
    elif [ -s "$work/check" ]; then
        mismatch "$lang: msgfmt --check warns: $(cat "$work/check")"
    fi
    grep -q "^\"Language: $lang\\\\n\"$" "$po/$lang.po" || mismatch "$lang: its header names another language"
done

end_of_checks
say "$(wc -w <<<"$languages") catalogs of $((messages - 1)) messages, complete and current"
