#!/usr/bin/env bash
# Remakes a screenshot of the README: builds what is missing, then runs a
# scripted session on a virtual display of its own (Xvfb, 800x600x16) and
# saves the painter's picture.
#
#   tools/screenshot.sh [OUT.png]         the stored cubes, tools/screenshot.script
#                                         (default docs/screenshot.png)
#   tools/screenshot.sh --own [OUT.png]   a set of one's own: the pictures of
#                                         tools/make_own_pictures.cpp made into a
#                                         block file by block-painter-blocks,
#                                         tools/own-blocks.script
#                                         (default docs/own-blocks.png)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
say_as=screenshot
cd "$project_root"
own=false
if [ "${1:-}" = --own ]; then
    own=true
    shift
fi
tools/setup.sh
if ! $own; then
    out="${1:-docs/screenshot.png}"
    cmake --build build --parallel "$(nproc)" --target block-painter painter-driver >/dev/null
    build/painter-driver session --virtual --painter build/block-painter --data data \
        tools/screenshot.script "$out"
else
    out="${1:-docs/own-blocks.png}"
    cmake --build build --parallel "$(nproc)" \
        --target block-painter block-painter-blocks painter-driver make-own-pictures >/dev/null
    work=build/own-blocks
    rm -rf "$work"
    mkdir -p "$work/pictures" "$work/set"
    mapfile -t pictures < <(build/make-own-pictures "$work/pictures")
    build/block-painter-blocks make "$work/set/Cubes.dat" "${pictures[@]}"
    build/painter-driver session --virtual --painter build/block-painter --data "$work/set" \
        tools/own-blocks.script "$out"
fi
say "saved $out"
