#!/usr/bin/env bash
# Pictures given to the installed launcher, and files it refuses:
#
#   pictures_test.sh BUILD_DIR DRIVER CHECK_FIRST_FRAME MAKE_EXAMPLE_PICTURES
#
# cmake --install, then three pictures play as blocks 1 2 3 1 2 3 1 2 (the
# first frame and "=" through the set, pixel for pixel), from a private
# folder in TMPDIR that is gone afterwards, nothing written beside the
# pictures; the signals that end it; and a table of files it refuses, each
# with its one line (naming the file as typed) and exit code, and no painter
# started.
set -euo pipefail
build=$1 driver=$2 check_first_frame=$3 make_example_pictures=$4
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

prefix=$(install_tree "$work/a prefix")
tool="$prefix/bin/block-painter-blocks" launcher="$prefix/bin/block-painter"
start_display

# Starts the launcher in the background with the pictures or file given, its
# private folder in $work/tmp; sets $painter to its process id.
start_launcher() {
    TMPDIR="$work/tmp" "$launcher" "$@" 2>"$work/painter.err" &
    painter=$!
}

# The pictures are named relative to their own folder, which is also the
# working directory: anything written beside them would show.
mkdir -p "$work/pictures" "$work/tmp" "$work/expected"
"$make_example_pictures" "$work/pictures" >/dev/null
cd "$work/pictures"
three=(picture-1.png picture-2.png picture-5.bmp)
# The set the three must make, written out by make itself.
"$tool" make "$work/expected/three.dat" "${three[@]}" "${three[@]}" picture-1.png picture-2.png ||
    fail "block-painter-blocks make of the three pictures, repeated, failed"
before=$(ls -lA --time-style=full-iso)

start_launcher "${three[@]}"
"$check_first_frame" "$DEADLINE_S" "$work/expected/three.dat" --through-the-set ||
    fail "three pictures do not play as blocks 1 2 3 1 2 3 1 2; the launcher said: $(cat "$work/painter.err")"
[ "$(find "$work/tmp" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] ||
    fail "not one private folder in TMPDIR while the painter runs: $(ls -A "$work/tmp")"
esc_until_gone "$painter" "three pictures: "
[ -z "$(ls -A "$work/tmp")" ] || fail "the private folder is left in TMPDIR: $(ls -A "$work/tmp")"
[ "$(ls -lA --time-style=full-iso)" = "$before" ] ||
    fail "the folder of the pictures changed:"$'\n'"$(ls -lA --time-style=full-iso)"

# The signals that end a program, sent to the launcher's process (the
# tool, which the launcher became): passed to the painter, the private
# folder removed, 128 + the signal's number. Job control, so that a
# background job takes SIGINT rather than ignoring it.
for signal in INT TERM HUP; do
    number=$(kill -l "$signal")
    set -m
    start_launcher picture-1.png
    set +m
    "$check_first_frame" "$DEADLINE_S" "$work/expected/three.dat" ||
        fail "SIG$signal: no first frame; the launcher said: $(cat "$work/painter.err")"
    kill -s "$signal" "$painter"
    code=0
    timeout "$DEADLINE_S" tail --pid="$painter" -f /dev/null || fail "SIG$signal: still running"
    wait "$painter" || code=$?
    [ "$code" -eq $((128 + number)) ] ||
        fail "SIG$signal: exit code $code, not $((128 + number)); said: $(cat "$work/painter.err")"
    [ -z "$(ls -A "$work/tmp")" ] || fail "SIG$signal: the private folder is left in TMPDIR"
    ! "$driver" wait-window --timeout 1 >/dev/null 2>&1 || fail "SIG$signal: the painter's window stays"
done

# Files the launcher refuses. A damaged picture gets make's own line and
# code; the make and the play of it must say the same.
head -c 60 picture-1.png >"$work/broken.png"
head -c 2000 "$work/expected/three.dat" >"$work/mine.dat"
printf '\377\330\377\340\000\020JFIF\000' >"$work/photo.jpg"
printf 'GIF89a\001\000\001\000' >"$work/drawing.gif"
echo "a shopping list" >"$work/list.txt"
cd "$work"
made_code=0
made=$("$tool" make "$work/expected/broken.dat" pictures/picture-1.png broken.png \
    pictures/picture-1.png pictures/picture-1.png pictures/picture-1.png \
    pictures/picture-1.png pictures/picture-1.png pictures/picture-1.png 2>&1) || made_code=$?
[ "$made_code" -eq 2 ] || fail "make of a damaged picture: exit code $made_code, said: $made"
nine=(pictures/picture-{1,2,3,4,5,6,7,8}.* pictures/picture-1.png)
# Exit code, then the whole line or (ending in *) how it begins, then the
# arguments.
cases=(
    "2|$made|pictures/picture-1.png broken.png"
    "2|block-painter: cannot load the blocks: \"mine.dat\": not a readable data file: *|mine.dat"
    "2|block-painter: \"photo.jpg\": is a JPEG picture, which block-painter does not read: *|photo.jpg"
    "2|block-painter: \"photo.jpg\": is a JPEG picture, which block-painter does not read: *|pictures/picture-1.png photo.jpg"
    "2|block-painter: \"drawing.gif\": is a GIF picture, which block-painter does not read: *|drawing.gif"
    "2|block-painter: cannot load the blocks: \"list.txt\": not a readable data file: no packfile magic *|list.txt"
    "2|block-painter-blocks: \"list.txt\": *|pictures/picture-1.png list.txt"
    "2|block-painter: \"absent.png\": No such file or directory|pictures/picture-1.png absent.png"
    "1|block-painter: \"mine.dat\" is a block file, which plays alone, not among pictures *|pictures/picture-1.png mine.dat"
    "1|block-painter: plays one block file, or one to eight PNG or BMP pictures, not 9 files *|${nine[*]}"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r expected_code expected_line args <<<"$entry"
    code=0
    # shellcheck disable=SC2086 # the arguments have no spaces
    TMPDIR="$work/tmp" timeout "$DEADLINE_S" "$launcher" $args 2>"$work/refused.err" || code=$?
    said=$(cat "$work/refused.err")
    # shellcheck disable=SC2053 # the expected line may end in a pattern
    [ "$code" -eq "$expected_code" ] && [ "$(wc -l <"$work/refused.err")" -eq 1 ] &&
        [[ $said == $expected_line ]] && [[ $said != *Cubes.dat* ]] ||
        fail "block-painter $args: exit code $code, said:"$'\n'"$said"$'\n'"wanted $expected_code and: $expected_line"
    [ -z "$(ls -A "$work/tmp")" ] || fail "block-painter $args: left a private folder in TMPDIR"
    ! "$driver" wait-window --timeout 0.5 >/dev/null 2>&1 ||
        fail "block-painter $args: a painter window is open"
done

# No private folder to be had: one line saying where, exit code 3, and
# nothing made anywhere else instead.
code=0
TMPDIR="$work/none" timeout "$DEADLINE_S" "$launcher" pictures/picture-1.png 2>"$work/refused.err" ||
    code=$?
[ "$code" -eq 3 ] && [ "$(cat "$work/refused.err")" = \
    "block-painter: cannot make a private folder in \"$work/none\": No such file or directory" ] ||
    fail "TMPDIR missing: exit code $code, said: $(cat "$work/refused.err")"
[ ! -e "$work/none" ] || fail "TMPDIR missing: it was made"
