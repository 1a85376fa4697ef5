#!/usr/bin/env bash
# The install in every language of po/LINGUAS: its catalogs under
# share/locale/, found by the tool from bin/, by the painter from
# libexec/block-painter/ and by the launcher; the desktop entry's Name,
# GenericName, Comment and Keywords and the metainfo's summary and
# description in each language (desktop-file-validate and appstreamcli
# judge them in tests/install).
#   installed_test.sh BUILD_DIR
set -euo pipefail
build=$1
# shellcheck source-path=SCRIPTDIR source=checks.sh
source "$(dirname "$0")/checks.sh"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

languages=$(grep -v '^#' "$project_root/po/LINGUAS")
entry=$prefix/share/applications/block-painter.desktop
metainfo=$prefix/share/metainfo/io.github.blockpainter.BlockPainter.metainfo.xml
for lang in $languages; do
    [ -s "$prefix/share/locale/$lang/LC_MESSAGES/block-painter.mo" ] ||
        mismatch "$lang: no share/locale/$lang/LC_MESSAGES/block-painter.mo"
    for key in Name GenericName Comment Keywords; do
        grep -q "^$key\[$lang\]=." "$entry" || mismatch "$lang: the desktop entry has no ${key}[$lang]"
    done
    for element in summary p li; do
        grep -q "<$element xml:lang=\"$lang\">" "$metainfo" ||
            mismatch "$lang: the metainfo has no <$element> in $lang"
    done
done
# A translation that is the English again would pass the above: the
# German Comment is German.
grep -qx 'Comment\[de\]=Bunte Würfel mit der Tastatur auf ein Bild stempeln' "$entry" ||
    mismatch "the desktop entry's German Comment is not the catalog's"

# The programs where the install puts them, each finding the catalogs from
# its own folder, and the launcher with its own line.
said() {
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u DISPLAY -u WAYLAND_DISPLAY LANG=de_DE.UTF-8 \
        "$@" </dev/null 2>&1 >/dev/null || true
}
expect() {
    local what=$1 expected=$2 got=$3
    [ "$got" = "$expected" ] || mismatch "$what: \"$got\", not \"$expected\""
}
cd "$work"
expect "the installed tool" 'block-painter: "nowhere.dat": Datei oder Verzeichnis nicht gefunden' \
    "$(said "$prefix/bin/block-painter-blocks" play nowhere.dat)"
expect "the installed painter" \
    'block-painter: kann die Allegro-Bibliothek nicht starten: kein Systemtreiber gestartet (gibt es eine X-Anzeige?)' \
    "$(said "$prefix/libexec/block-painter/block-painter")"
mv "$prefix/share/block-painter" "$work/moved"
expect "the launcher" "block-painter: kann den Datenordner \"$prefix/bin/../share/block-painter\" nicht öffnen" \
    "$(said "$prefix/bin/block-painter")"
# A LANGUAGE entry that is a path, here to the French catalog planted as
# "x" outside the install, is dropped by the launcher as by the programs:
# German still, from the install.
mkdir -p "$work/planted/x/LC_MESSAGES"
cp "$prefix/share/locale/fr/LC_MESSAGES/block-painter.mo" "$work/planted/x/LC_MESSAGES/"
planted="$(printf '../%.0s' {1..64})$work/planted/x"
expect "the launcher, LANGUAGE=../x:de" \
    "block-painter: kann den Datenordner \"$prefix/bin/../share/block-painter\" nicht öffnen" \
    "$(said env LANGUAGE="$planted:de" "$prefix/bin/block-painter")"
expect "the installed tool, LANGUAGE=../x:de" \
    'block-painter: "nowhere.dat": Datei oder Verzeichnis nicht gefunden' \
    "$(said env LANGUAGE="$planted:de" "$prefix/bin/block-painter-blocks" play nowhere.dat)"
# Moved as a whole, the tree still finds its catalogs.
mv "$work/moved" "$prefix/share/block-painter"
mv "$prefix" "$work/elsewhere"
expect "the moved tool" 'block-painter: "nowhere.dat": Datei oder Verzeichnis nicht gefunden' \
    "$(said "$work/elsewhere/bin/block-painter-blocks" play nowhere.dat)"

end_of_checks
say "the install speaks $(tr '\n' ' ' <<<"$languages")"
