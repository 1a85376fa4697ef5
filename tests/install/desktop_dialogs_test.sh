#!/usr/bin/env bash
# The failure's dialog, when the desktop entry started the launcher:
#
#   desktop_dialogs_test.sh BUILD_DIR DRIVER MAKE_EXAMPLE_PICTURES
#
# cmake --install, then the entry launched by gio with files it refuses, on
# a display of its own: each time a dialog titled as the painter's window
# and no painter window, the launcher waiting until Return closes the
# dialog, then the documented exit code and the one line on stderr. Started
# from the test's own pipe with the same files: the line on stderr only, no
# dialog. A name with control characters shows in the dialog as on stderr,
# escaped; so does the launcher's own line, for a data folder it cannot
# enter.
set -euo pipefail
build=$1 driver=$2 make_example_pictures=$3
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

# Fails, saying $2, if a window of class $1 is on the display.
no_window_of_class() {
    local windows
    windows=$("$driver" windows) || fail "$2: the driver cannot list the windows"
    ! grep -q "^0x[0-9a-f]* [a-z]* $1 " <<<"$windows" || fail "$2: $windows"
}

# The entry launched with the files given (which gio names by their full
# paths): a dialog and no painter window, the launcher waiting for it;
# Return, then exit code $1 and the one line $2 (ending in *: how it
# begins). Then the launcher run with the same files from this script's own
# pipe: the same code and line, and no dialog (it ends by itself).
dialog_case() {
    local expected_code=$1 expected_line=$2
    shift 2
    local what="block-painter${*:+ $*}"
    launch_entry "$@"
    local dialog
    dialog=$("$driver" wait-dialog --timeout "$DEADLINE_S") ||
        fail "$what from the entry: no dialog; the launcher said: $(cat "$work/launched.err")"
    no_window_of_class Allegro "$what from the entry: a painter window beside the dialog"
    [ ! -e "$work/launched.code" ] || fail "$what from the entry: ended with its dialog still up"
    # As a desktop gives a new window the keyboard (Xvfb has no window manager).
    "$driver" focus --window "$dialog"
    "$driver" hold Return "$ESC_HOLD_MS"
    wait_launched || fail "$what from the entry: still running $DEADLINE_S s after Return in its dialog"
    local code said
    code=$(cat "$work/launched.code") said=$(cat "$work/launched.err")
    # shellcheck disable=SC2053 # the expected line may end in a pattern
    [ "$code" -eq "$expected_code" ] && [ "$(wc -l <"$work/launched.err")" -eq 1 ] &&
        [[ $said == $expected_line ]] ||
        fail "$what from the entry: exit code $code, said:"$'\n'"$said"$'\n'"wanted $expected_code and: $expected_line"
    no_window_of_class Xmessage "$what from the entry: the dialog stays after Return"

    local files=() file
    for file in "$@"; do files+=("$PWD/$file"); done
    code=0
    said=$(TMPDIR="$work/tmp" timeout "$DEADLINE_S" "$prefix/bin/block-painter" "${files[@]}" 2>&1 >/dev/null) ||
        code=$?
    # shellcheck disable=SC2053 # the expected line may end in a pattern
    [ "$code" -eq "$expected_code" ] && [[ $said == $expected_line ]] && [ "$(wc -l <<<"$said")" -eq 1 ] ||
        fail "$what from a pipe: exit code $code, said:"$'\n'"$said"
    no_window_of_class Xmessage "$what from a pipe: a dialog"
    [ -z "$(ls -A "$work/tmp")" ] || fail "$what: a private folder is left in TMPDIR"
}

desktop_with_display
mkdir -p "$work/files"
"$make_example_pictures" "$work/files" >/dev/null
cd "$work/files"
printf '\377\330\377\340\000\020JFIF\000' >photo.jpg
head -c 2000 "$project_root/data/Cubes.dat" >mine.dat
jpeg=", which block-painter does not read: save it as PNG in a paint program and play that"
dialog_case 2 "block-painter: \"$PWD/photo.jpg\": is a JPEG picture$jpeg" \
    picture-1.png photo.jpg picture-2.png
dialog_case 2 "block-painter: cannot load the blocks: \"$PWD/mine.dat\": not a readable data file: *" \
    mine.dat

# An ending signal while the dialog shows, as a logout sends SIGTERM or
# SIGHUP: the dialog goes and the program ends by the signal (143, 129),
# its one line said. SIGINT ignored when it started, as in the background
# of a script, stays ignored: the dialog stays, and Return gives the code
# as ever. Run with the command given, which shows a dialog for the line
# $1 and ends with $2.
signalled_dialog() {
    local said=$1 code=$2 what=$3
    shift 3
    local signal expected pid got end
    for signal in TERM HUP INT; do
        case $signal in
        TERM) expected=143 ;;
        HUP) expected=129 ;;
        INT) expected=$code ;;
        esac
        # An asynchronous command starts with SIGINT ignored.
        if [ "$signal" = INT ]; then "$@" 2>"$work/signalled.err" & else
            env --default-signal=INT "$@" 2>"$work/signalled.err" &
        fi
        pid=$!
        "$driver" wait-dialog --timeout "$DEADLINE_S" >"$work/dialog" ||
            fail "$what, SIG$signal: no dialog; said: $(cat "$work/signalled.err")"
        kill -s "$signal" "$pid"
        # The dialog still there after the ignored SIGINT takes Return, as a
        # person closes it (again while it stays: a press may come before
        # it takes keys).
        [ "$signal" != INT ] || "$driver" focus --window "$(cat "$work/dialog")"
        end=$((SECONDS + DEADLINE_S))
        while kill -0 "$pid" 2>/dev/null; do
            [ "$signal" != INT ] || "$driver" hold Return "$ESC_HOLD_MS" 2>/dev/null || true
            [ "$SECONDS" -lt "$end" ] || {
                kill -s KILL "$pid"
                fail "$what: still running $DEADLINE_S s after SIG$signal to it while its dialog showed"
            }
            sleep 0.05
        done
        got=0
        wait "$pid" || got=$?
        [ "$got" -eq "$expected" ] && [ "$(cat "$work/signalled.err")" = "$said" ] ||
            fail "$what, SIG$signal while its dialog showed: exit code $got, not $expected; said: $(cat "$work/signalled.err")"
        # Its dialog goes with it (the X server may take a moment to see).
        until ! "$driver" windows | grep -q "^0x[0-9a-f]* [a-z]* Xmessage "; do
            [ "$SECONDS" -lt "$end" ] || fail "$what: the dialog stays after SIG$signal ended it"
            sleep 0.05
        done
    done
}
signalled_dialog "block-painter: \"photo.jpg\": is a JPEG picture$jpeg" 2 "play's refusal" \
    "$prefix/bin/block-painter" --from-desktop -- photo.jpg

# The dialog's text as xmessage is given it, for a name with control
# characters in a folder with a long name: the line of stderr, escaped
# alike, only broken at spaces into rows a screen can show.
mkdir -p "$work/fake"
cat >"$work/fake/xmessage" <<FAKE
#!/bin/sh
printf '%s\n' "\$@" >"$work/xmessage.args"
locale charmap >"$work/xmessage.charmap" 2>/dev/null
cat >"$work/xmessage.text"
FAKE
chmod +x "$work/fake/xmessage"
# Fails, saying $1, unless the fake xmessage was given the line $2.
shown_in_dialog() {
    local what=$1 said=$2 shown
    [ -f "$work/xmessage.text" ] || fail "$what: no dialog"
    shown=$(tr '\n' ' ' <"$work/xmessage.text")
    [ "${shown% }" = "$said" ] && [ "$(wc -l <"$work/xmessage.text")" -gt 1 ] &&
        ! awk 'length > 80 { long = 1 } END { exit !long }' "$work/xmessage.text" ||
        fail "$what: the dialog shows:"$'\n'"$(cat "$work/xmessage.text")"
    grep -qx -- -title "$work/xmessage.args" && grep -qx block-painter "$work/xmessage.args" ||
        fail "$what: the dialog is not titled block-painter: $(cat "$work/xmessage.args")"
}
folder="pictures from the summer holidays at the seaside, with all the family"
mkdir -p "$folder"
cp photo.jpg "$folder/"$'photo\n\e[31m\xc2\x9b.jpg'
PATH="$work/fake:$PATH" launch_entry "$folder/"$'photo\n\e[31m\xc2\x9b.jpg'
wait_launched || fail "a name with control characters: still running, its dialog closed"
said=$(cat "$work/launched.err")
[ "$said" = "block-painter: \"$PWD/$folder/photo\\n\\x1B[31m\\xC2\\x9B.jpg\": is a JPEG picture$jpeg" ] ||
    fail "a name with control characters: said: $said"
shown_in_dialog "a name with control characters" "$said"

# The launcher's own line, in a tree of its own without a data folder,
# started as the entry starts it: the folder named as the programs name a
# file, in the dialog too.
tree="$PWD/$folder/"$'tree\n\e[31m\xc2\x9b'
mkdir -p "$tree/bin"
cp "$prefix/bin/block-painter" "$tree/bin/"
rm -f "$work"/xmessage.*
code=0
PATH="$work/fake:$PATH" "$tree/bin/block-painter" --from-desktop -- 2>"$work/alone.err" || code=$?
said=$(cat "$work/alone.err")
[ "$code" -eq 2 ] && [ "$(wc -l <"$work/alone.err")" -eq 1 ] && [ "$said" = \
    "block-painter: cannot enter the data folder \"$PWD/$folder/tree\\n\\x1B[31m\\xC2\\x9B/bin/../share/block-painter\"" ] ||
    fail "a data folder with control characters: exit code $code, said: $said"
shown_in_dialog "a data folder with control characters" "$said"
signalled_dialog "$said" 2 "the launcher's own line" "$tree/bin/block-painter" --from-desktop --

# What the dialog can draw. xmessage draws nothing at all, not even the
# rest of the line, when one byte is not its locale's characters: it runs
# in a UTF-8 locale whatever the user's, and what is no UTF-8 or a control
# character shows written out, as \xNN a byte. Each name of the table is
# played from the desktop under LANG=C and in German: the one line on
# stderr as ever (its bytes as the name's), the dialog's text the rows
# given, every row at most 80 columns. The launcher's own copy of the rule,
# given the same line, shows the same text byte for byte.
eval "$(sed -n '/^show_on_desktop() {$/,/^}$/p' "$prefix/bin/block-painter")"
# shellcheck disable=SC2034 # read by the launcher's show_on_desktop, for its button
locale=$prefix/share/locale
[ "$(type -t show_on_desktop)" = function ] || fail "the launcher has no show_on_desktop"
# Fails, saying $1, unless the dialog shows as many rows as $2 gives,
# those rows, at most 80 characters each, well-formed UTF-8 in a UTF-8
# locale, and the launcher shows the same for the line $3.
dialog_shows() {
    local what=$1 rows=$2 said=$3 shown
    [ -f "$work/xmessage.text" ] || fail "$what: no dialog"
    shown=$(cat "$work/xmessage.text")
    [ "$shown" = "$rows" ] || fail "$what: the dialog shows:"$'\n'"$shown"$'\n'"not:"$'\n'"$rows"
    [ "$(cat "$work/xmessage.charmap")" = UTF-8 ] && iconv -f UTF-8 -t UTF-8 "$work/xmessage.text" >/dev/null &&
        ! LC_ALL=C.UTF-8 grep -q '[[:cntrl:]]' "$work/xmessage.text" ||
        fail "$what: the dialog's text is not UTF-8 it can draw ($(cat "$work/xmessage.charmap"))"
    [ "$(LC_ALL=C.UTF-8 wc -L <"$work/xmessage.text")" -le 80 ] || fail "$what: a row over 80 columns"
    mv "$work/xmessage.text" "$work/program.text"
    BLOCK_PAINTER_FROM_DESKTOP=1 PATH="$work/fake:$PATH" show_on_desktop "$said"
    cmp -s "$work/program.text" "$work/xmessage.text" ||
        fail "$what: the launcher's dialog differs:"$'\n'"$(cat "$work/xmessage.text")"
}
# Fails, saying $1, unless the dialog shows 20 rows of at most 80 columns
# for the long line $2: its first 3, "...", and its last 16, which end with
# $3 (the rows' breaks aside).
shows_start_and_end() {
    local what=$1 said=$2 end=$3 start tail line
    [ -f "$work/xmessage.text" ] || fail "$what: no dialog"
    line=$(tr -d ' ' <<<"$said")
    start=$(head -n 3 "$work/xmessage.text" | tr -d ' \n') tail=$(tail -n 16 "$work/xmessage.text" | tr -d ' \n')
    [ "$(wc -l <"$work/xmessage.text")" -eq 20 ] && [ "$(sed -n 4p "$work/xmessage.text")" = ... ] &&
        [ "$(LC_ALL=C.UTF-8 wc -L <"$work/xmessage.text")" -le 80 ] && [ "${#start}" -gt 150 ] &&
        [[ $line == "$start"* ]] && [[ $line == *"$tail" ]] && [[ $tail == *"${end// /}" ]] ||
        fail "$what: the dialog shows:"$'\n'"$(cat "$work/xmessage.text")"
}
cd "$work/files"
# A name, then the rows its line shows in, in English then in German (the
# JPEG's own line, too long for one row).
missing=": No such file or directory" fehlt=": Datei oder Verzeichnis nicht gefunden"
names=() shown=()
row_case() { names+=("$1") shown+=("$2" "$3"); }
row_case $'Bild f\xc3\xbcr \xc3\x96l.png' \
    "block-painter: \"Bild für Öl.png\"$missing" "block-painter: \"Bild für Öl.png\"$fehlt"
row_case $'Bild\xff\xfe.png' \
    "block-painter: \"Bild\\xFF\\xFE.png\"$missing" "block-painter: \"Bild\\xFF\\xFE.png\"$fehlt"
row_case $'caf\xe9 cr\xe8me.png' \
    "block-painter: \"caf\\xE9 cr\\xE8me.png\"$missing" "block-painter: \"caf\\xE9 cr\\xE8me.png\"$fehlt"
odd=$'csi\xc2\x9b31m \xc2\xa0\xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xf0\x9f\x98\x80'
odd_shown='csi\xC2\x9B31m '$'\xc2\xa0''\xE2\x82 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 😀'
# (past 80 columns, each \xNN four, it breaks at its last space)
row_case "$odd" "block-painter: \"${odd_shown% *}"$'\n'"${odd_shown##* }\"$missing" \
    "block-painter: \"${odd_shown% *}"$'\n'"${odd_shown##* }\"$fehlt"
# A word longer than a row, broken where the row is full.
a75=$(printf 'a%.0s' {1..75})
cp photo.jpg $'\xff'"${a75}a"$'bbbb\xfe.jpg'
row_case $'\xff'"${a75}a"$'bbbb\xfe.jpg' \
    'block-painter:
"\xFF'"$a75"'
abbbb\xFE.jpg": is a JPEG picture, which block-painter does not read: save it as
PNG in a paint program and play that' \
    'block-painter:
"\xFF'"$a75"'
abbbb\xFE.jpg": ist ein JPEG-Bild, das block-painter nicht liest: speichern Sie
es in einem Malprogramm als PNG und spielen Sie das'
for ((i = 0; i < ${#names[@]}; i++)); do
    for language in C de_DE.UTF-8; do
        rm -f "$work"/xmessage.*
        code=0
        PATH="$work/fake:$PATH" LANG=$language LANGUAGE="" LC_ALL="" \
            "$prefix/bin/block-painter" --from-desktop -- "${names[i]}" 2>"$work/said" || code=$?
        said=$(cat "$work/said")
        [ "$code" -eq 2 ] && [ "$(wc -l <"$work/said")" -eq 1 ] && [[ $said == "block-painter: \""* ]] ||
            fail "${names[i]} under $language: exit code $code, said: $said"
        rows=${shown[i * 2]}
        [ "$language" = C ] || rows=${shown[i * 2 + 1]}
        dialog_shows "${names[i]} under $language" "$rows" "$said"
    done
done

# The real xmessage, given those texts: the dialog shows, and xmessage has
# had no byte it could not draw (it says so, "Non-character code(s) in
# source", for a text it then leaves out whole), in the three settings
# where the box was empty: UTF-8 under LANG=C and LC_ALL=POSIX, bytes that
# are no UTF-8 in German, Latin-1 in French.
mkdir -p "$work/spy"
cat >"$work/spy/xmessage" <<SPY
#!/bin/sh
tee "$work/xmessage.text" | "$(command -v xmessage)" "\$@" 2>"$work/xmessage.said"
SPY
chmod +x "$work/spy/xmessage"
for setting in "LANG=C|${names[0]}" "LC_ALL=POSIX|${names[0]}" "LANG=de_DE.UTF-8|${names[1]}" \
    "LANG=fr_FR.UTF-8|${names[2]}"; do
    IFS='|' read -r variable name <<<"$setting"
    rm -f "$work"/xmessage.*
    env PATH="$work/spy:$PATH" LANGUAGE= "$variable" "$prefix/bin/block-painter" --from-desktop -- "$name" \
        2>/dev/null &
    pid=$!
    dialog=$("$driver" wait-dialog --timeout "$DEADLINE_S") || fail "$name under $variable: no dialog"
    "$driver" focus --window "$dialog"
    end=$((SECONDS + DEADLINE_S))
    # Return again while it stays: on a busy machine a press may come
    # before the dialog takes keys.
    while kill -0 "$pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || fail "$name under $variable: still running $DEADLINE_S s after Return"
        "$driver" hold Return "$ESC_HOLD_MS" 2>/dev/null || true
    done
    code=0
    wait "$pid" || code=$?
    [ "$code" -eq 2 ] && [ -s "$work/xmessage.text" ] && ! grep -q "Non-character" "$work/xmessage.said" ||
        fail "$name under $variable: exit code $code, xmessage said: $(cat "$work/xmessage.said")"
done

# A name of 4 kB, a file in folders of long names, and the launcher's own
# line for its tree there: each word broken where the row is full, and
# past 20 rows the start, "...", and the end, which names the file and what
# is wrong with it, in sight.
long=$PWD
for ((i = 1; i <= 15; i++)); do long+=/folder-$i-$(printf 'x%.0s' {1..240}); done
mkdir -p "$long/bin"
cp photo.jpg "$long/the-summer-picture.jpg"
rm -f "$work"/xmessage.*
code=0
PATH="$work/fake:$PATH" LANG=C "$prefix/bin/block-painter" --from-desktop -- "$long/the-summer-picture.jpg" \
    2>"$work/said" || code=$?
said=$(cat "$work/said")
[ "$code" -eq 2 ] && [ "${#said}" -gt 3900 ] || fail "a 4 kB name: exit code $code, said: ${said:0:200}..."
shows_start_and_end "a 4 kB name" "$said" '/the-summer-picture.jpg": is a JPEG picture, which block-painter does not read: save it as PNG in a paint program and play that'
cp "$prefix/bin/block-painter" "$long/bin/"
rm -f "$work"/xmessage.*
code=0
PATH="$work/fake:$PATH" LANG=C "$long/bin/block-painter" --from-desktop -- 2>"$work/said" || code=$?
said=$(cat "$work/said")
[ "$code" -eq 2 ] || fail "the launcher in a 4 kB folder: exit code $code"
shows_start_and_end "the launcher in a 4 kB folder" "$said" 'xxxxxxxxxxxx/bin/../share/block-painter"'
cd "$work/files"

# The painter's own failure, with no files: its window goes, the dialog
# comes.
mv "$prefix/share/block-painter/Cubes.dat" "$work/Cubes.dat"
dialog_case 2 'block-painter: cannot load the blocks: "Cubes.dat": No such file or directory'
signalled_dialog 'block-painter: cannot load the blocks: "Cubes.dat": No such file or directory' 2 \
    "the painter's own failure" "$prefix/bin/block-painter" --from-desktop
# The launcher's own, its data folder gone: the same dialog.
mv "$prefix/share/block-painter" "$work/data"
dialog_case 2 "block-painter: cannot enter the data folder \"$prefix/bin/../share/block-painter\""
