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

# The dialog's text as xmessage is given it, for a name with control
# characters in a folder with a long name: the line of stderr, escaped
# alike, only broken at spaces into rows a screen can show.
mkdir -p "$work/fake"
cat >"$work/fake/xmessage" <<FAKE
#!/bin/sh
printf '%s\n' "\$@" >"$work/xmessage.args"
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

# The painter's own failure, with no files: its window goes, the dialog
# comes.
mv "$prefix/share/block-painter/Cubes.dat" "$work/Cubes.dat"
dialog_case 2 'block-painter: cannot load the blocks: "Cubes.dat": No such file or directory'
# The launcher's own, its data folder gone: the same dialog.
mv "$prefix/share/block-painter" "$work/data"
dialog_case 2 "block-painter: cannot enter the data folder \"$prefix/bin/../share/block-painter\""
