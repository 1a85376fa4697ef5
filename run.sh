#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the painter from data/.
#
# With no X display (DISPLAY unset) there is nothing to play on: it runs the
# scripted session of tools/screenshot.script on a virtual display of its own
# instead, saves the picture it draws, says where, and still ends with code 1:
# the painter itself did not run.
set -euo pipefail
source "$(dirname "$0")/tools/lib.sh"
cd "$project_root"
tools/setup.sh
cmake --build build --parallel "$(nproc)" >/dev/null

if [ -z "${DISPLAY:-}" ]; then
    picture="$PWD/build/no-display-session.png"
    say "no X display (DISPLAY is not set): a real display is needed to play."
    say "meanwhile, the scripted session of tools/screenshot.script on a virtual display..."
    build/painter-driver session --virtual --painter build/block-painter --data data \
        tools/screenshot.script "$picture"
    say "the painter drew this picture: $picture"
    say "to play, run ./run.sh where there is a display (DISPLAY set)."
    exit 1
fi
cd data
exec ../build/block-painter
