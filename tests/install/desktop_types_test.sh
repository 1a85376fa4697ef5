#!/usr/bin/env bash
# The desktop entry and the block file's type as desktops read them:
#
#   desktop_types_test.sh BUILD_DIR
#
# cmake --install, then, in an XDG tree of the test's own:
# desktop-file-validate, update-mime-database, then xdg-mime query filetype
# (as GNOME, Xfce, MATE and LXDE ask it: through gio) of a block file, one
# packed by the library's own dat, a PNG, a .dat that is no block file and
# block files named mine.txt and mine.jpg; and the entry among the applications for each type it names.
set -euo pipefail
build=$1
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

prefix=$(install_tree "$work/prefix")
entry="$prefix/$desktop_entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
desktop_session "$prefix"

# Each kind of file, named with .dat and without: the type comes from
# the first bytes. The packed set is packed by the library's own tool.
mkdir -p "$work/files"
cd "$work/files"
cp "$project_root/data/Cubes.dat" blocks.dat
cp blocks.dat packed.dat
dat -c2 packed.dat >/dev/null || fail "dat cannot pack a block file"
[ "$(head -c 4 packed.dat)" = 'slh!' ] || fail "dat did not pack the block file"
cp blocks.dat "my blocks"
cp packed.dat "my packed blocks"
# A name's one known extension goes before the first bytes (GIO's rule, as
# the docs say): a block file named as text or a JPEG is that to a desktop.
cp blocks.dat mine.txt
cp blocks.dat mine.jpg
cp "$project_root/docs/screenshot.png" picture.png
echo "a shopping list" >list.dat
printf 'slh.all.\000\000\000\010' >old-format.dat
cases=(
    "blocks.dat|$block_set_type" "packed.dat|$block_set_type"
    "my blocks|$block_set_type" "my packed blocks|$block_set_type"
    "picture.png|image/png" "list.dat|text/plain" "old-format.dat|application/octet-stream"
    "mine.txt|text/plain" "mine.jpg|image/jpeg"
)
for one in "${cases[@]}"; do
    IFS='|' read -r file expected <<<"$one"
    found=$(xdg-mime query filetype "$file") || fail "xdg-mime cannot query $file"
    [ "$found" = "$expected" ] || fail "xdg-mime query filetype $file: $found, not $expected"
done
# The type's own words and icon, as a file manager shows them.
grep -q '<comment>Block Painter block set</comment>' "$prefix/share/mime/$block_set_type.xml" ||
    fail "the block file's type has not its comment"
grep -qx "$block_set_type:block-painter" "$prefix/share/mime/icons" ||
    fail "the block file's type has not the painter's icon"
# File managers offer the painter for every type its entry names.
types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
for type in image/png image/bmp "$block_set_type"; do
    [[ " $types " == *" $type "* ]] || fail "the desktop entry names no $type: $types"
    offered=$(gio mime "$type")
    grep -q '^[[:space:]]*block-painter\.desktop$' <<<"$offered" ||
        fail "the painter is not among the applications for $type: $offered"
done
