#!/usr/bin/env bash
# The installed painter, as a user gets it:
#
#   play_test.sh BUILD_DIR DRIVER CHECK_FIRST_FRAME MAKE_EXAMPLE_PICTURES
#
# cmake --install into a temporary prefix, check the layout and the desktop
# entry, then start the installed launcher from another directory on a
# display of its own: first frame, Esc, exit code 0. Then a set made by the
# installed block-painter-blocks from pictures of different sizes, given to
# the launcher: its first frame, Esc, exit code 0, and nothing left of the
# launcher's private folder.
set -euo pipefail
build=$1 driver=$2 check_first_frame=$3 make_example_pictures=$4
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

# A space in the prefix catches paths the launcher forgets to quote.
prefix=$(install_tree "$work/a prefix")
files=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$installed_files" ] ||
    fail "installed files differ from the expected ones:"$'\n'"$files"
[ -x "$prefix/bin/block-painter" ] || fail "the launcher is not executable"
desktop-file-validate "$prefix/$desktop_entry" ||
    fail "desktop-file-validate rejects the desktop entry"

# A launcher without the rest of the tree says so and fails.
mkdir -p "$work/alone/bin"
cp "$prefix/bin/block-painter" "$work/alone/bin/"
code=0
"$work/alone/bin/block-painter" 2>"$work/alone.err" || code=$?
[ "$code" -eq 2 ] && grep -q '^block-painter: cannot enter the data folder' "$work/alone.err" ||
    fail "a launcher without its data directory: exit code $code, said: $(cat "$work/alone.err")"

start_display

# Started from a directory without Cubes.dat, through a link in another
# one, as a menu or a PATH entry would.
mkdir -p "$work/elsewhere" "$work/links"
ln -s "$prefix/bin/block-painter" "$work/links/block-painter"
cd "$work/elsewhere"
"$work/links/block-painter" 2>"$work/painter.err" &
painter=$!
"$check_first_frame" "$DEADLINE_S" ||
    fail "no first frame of block 0 at (0, 0) on black; the painter said: $(cat "$work/painter.err")"
esc_until_gone "$painter"

# A set of one's own, made by the installed tool and given to the launcher
# by a relative path; the launcher's private folder goes in a TMPDIR of our
# own, to see that it is removed.
mkdir -p "$work/pictures" "$work/tmp"
pictures=$("$make_example_pictures" "$work/pictures")
# shellcheck disable=SC2086 # the eight paths, one a line, have no spaces
"$prefix/bin/block-painter-blocks" make "$work/elsewhere/own.dat" $pictures ||
    fail "block-painter-blocks make failed"
TMPDIR="$work/tmp" "$work/links/block-painter" own.dat 2>"$work/painter.err" &
painter=$!
"$check_first_frame" "$DEADLINE_S" "$work/elsewhere/own.dat" ||
    fail "no first frame of the own set's block 0; the painter said: $(cat "$work/painter.err")"
[ -n "$(ls -A "$work/tmp")" ] || fail "no private folder in TMPDIR while the painter runs"
esc_until_gone "$painter" "own set: "
[ -z "$(ls -A "$work/tmp")" ] || fail "the launcher left $(ls "$work/tmp") in TMPDIR"

# A block file that is not there: one line naming it, exit code 2.
code=0
"$prefix/bin/block-painter" missing.dat 2>"$work/painter.err" || code=$?
[ "$code" -eq 2 ] &&
    [ "$(cat "$work/painter.err")" = 'block-painter: "missing.dat": No such file or directory' ] ||
    fail "a missing block file: exit code $code, said: $(cat "$work/painter.err")"
# A newline in its name stays in the one line, shown as \n.
code=0
"$prefix/bin/block-painter" "$(printf 'two\nlines.dat')" 2>"$work/painter.err" || code=$?
[ "$code" -eq 2 ] &&
    [ "$(cat "$work/painter.err")" = 'block-painter: "two\nlines.dat": No such file or directory' ] ||
    fail "a newline in a block file's name: exit code $code, said: $(cat "$work/painter.err")"

# The painter's own exit code comes back through the launcher, and the
# painter looks for its blocks in the data directory.
rm "$prefix/share/block-painter/Cubes.dat"
code=0
"$prefix/bin/block-painter" 2>"$work/painter.err" || code=$?
[ "$code" -eq 2 ] && grep -q 'Cubes.dat' "$work/painter.err" ||
    fail "without Cubes.dat: exit code $code, said: $(cat "$work/painter.err")"
