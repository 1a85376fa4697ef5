#!/usr/bin/env bash
# The installed entry launched as a file manager launches it:
#
#   desktop_launch_test.sh BUILD_DIR DRIVER CHECK_FIRST_FRAME MAKE_EXAMPLE_PICTURES
#
# cmake --install, then the installed entry launched by gio with three
# pictures, its Exec line expanded as file managers expand it: blocks
# 1 2 3 1 2 3 1 2, Esc, exit code 0.
set -euo pipefail
build=$1 driver=$2 check_first_frame=$3 make_example_pictures=$4
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

desktop_with_display
mkdir -p "$work/pictures" "$work/expected"
"$make_example_pictures" "$work/pictures" >/dev/null
cd "$work/pictures"
three=(picture-1.png picture-2.png picture-5.bmp)
"$prefix/bin/block-painter-blocks" make "$work/expected/three.dat" "${three[@]}" "${three[@]}" \
    picture-1.png picture-2.png || fail "block-painter-blocks make of the three pictures failed"

launch_entry "${three[@]}"
"$check_first_frame" "$DEADLINE_S" "$work/expected/three.dat" --through-the-set ||
    fail "three pictures from the entry do not play as blocks 1 2 3 1 2 3 1 2;" \
        "the launcher said: $(cat "$work/launched.err" 2>/dev/null)"
# The Exec line as gio expanded it: the entry's words, then each file by
# its full path.
[ "$(cat "$work/launched.args")" = "$(printf '%s\n' --from-desktop -- "${three[@]/#/$PWD/}")" ] ||
    fail "the entry was started with:"$'\n'"$(cat "$work/launched.args")"
end=$((SECONDS + DEADLINE_S))
until [ -e "$work/launched.code" ]; do
    [ "$SECONDS" -lt "$end" ] || fail "the painter is still running $DEADLINE_S s after Esc"
    "$driver" hold Escape "$ESC_HOLD_MS" 2>/dev/null || true
done
[ "$(cat "$work/launched.code")" -eq 0 ] && [ ! -s "$work/launched.err" ] ||
    fail "after Esc: exit code $(cat "$work/launched.code"), said: $(cat "$work/launched.err")"
