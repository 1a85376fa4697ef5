#!/usr/bin/env bash
# No release with a superseded pin:
#
#   pins_test.sh
#
# A clone of the commit checked out, with its libpng pin moved back to
# 1.6.39-1 (older than any version Debian 12 has had, so newer ones are in
# the indexes whatever Debian publishes next) and committed there. Its
# tools/windows/build.sh pins must end with exit code 3 and one line naming
# libpng1.6, the pin, a newer version and the suite that has it; its
# tools/release.sh must end with exit code 3 and that line, before building
# anything, and leave no dist/. (The pins of the commit itself are not
# judged here: Debian's next update would fail the test; ./test.sh names
# such a pin in its line instead.)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../../tools/lib.sh
source "$(dirname "$0")/../../tools/lib.sh"
say_as="pins test"
source_dir=$project_root
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clone=$work/block-painter
mkdir -p "$clone"
git init -q "$clone"
git -C "$clone" fetch -q "$source_dir" HEAD
git -C "$clone" checkout -q --detach FETCH_HEAD
# The indexes as the checkout's build read them: apt fetches only what changed.
if [ -d "$source_dir/build-windows/apt" ]; then
    mkdir -p "$clone/build-windows"
    cp -a "$source_dir/build-windows/apt" "$clone/build-windows/"
fi
old=1.6.39-1
sed -i "s/^libpng_version=.*/libpng_version=$old/" "$clone/tools/windows/build.sh"
grep -qx "libpng_version=$old" "$clone/tools/windows/build.sh" ||
    fail "tools/windows/build.sh has no libpng_version= line to move"
git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -qam "libpng pinned to $old"

# The check itself: one line, for libpng alone.
code=0
(cd "$clone" && tools/windows/build.sh pins) >"$work/pins.out" 2>"$work/pins.err" || code=$?
[ "$code" -eq 3 ] || fail "build.sh pins ended with $code, not 3; it said: $(cat "$work/pins.out" "$work/pins.err")"
[ "$(wc -l <"$work/pins.err")" -eq 1 ] || fail "build.sh pins said more or less than one line: $(cat "$work/pins.err")"
line=$(cat "$work/pins.err")
pattern="^windows: libpng1\.6 ${old//./\\.} is superseded by ([^ ]+) in (bookworm|bookworm-security): "
[[ $line =~ $pattern ]] || fail "not the line of a superseded pin: $line"
newer=${BASH_REMATCH[1]}
dpkg --compare-versions "$newer" gt "$old" || fail "$newer, named as newer, is not newer than $old: $line"

# The release refuses, with that line, before it builds anything.
code=0
(cd "$clone" && tools/release.sh) >"$work/release.log" 2>&1 || code=$?
[ "$code" -eq 3 ] || fail "tools/release.sh ended with $code, not 3: $(tail -5 "$work/release.log")"
grep -qxF "$line" "$work/release.log" || fail "tools/release.sh did not name the pin: $(cat "$work/release.log")"
[ ! -e "$clone/dist" ] || fail "tools/release.sh made dist/ all the same"
built=$(find "$clone/build-release" \( -name '*.deb' -o -name '*.exe' -o -name '*.zip' \) -print -quit)
[ -z "$built" ] || fail "tools/release.sh built before it refused: $built"
say "build.sh pins and tools/release.sh refuse libpng1.6 $old, which $newer replaces"
