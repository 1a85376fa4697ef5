#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the painter from data/.
#
#   ./run.sh          the painter on this machine's display
#   ./run.sh --web    the painter's web page (tools/web/build.sh), served on
#                     127.0.0.1 until Ctrl+C; it prints the address to open
#                     in a browser (docs/web.md)
#
# With no X display (DISPLAY unset) there is nothing to play on: it runs the
# scripted session of tools/screenshot.script on a virtual display of its own
# instead, saves the picture it draws, says where, and still ends with code 1:
# the painter itself did not run.
set -euo pipefail
source "$(dirname "$0")/tools/lib.sh"
cd "$project_root"
if [ "${1:-}" = --web ]; then
    tools/web/build.sh
    say "the page is served until Ctrl+C; open this address in a browser:"
    exec node tools/web/serve.js build-web/painter/page "${PORT:-8000}"
elif [ $# -gt 0 ]; then
    echo "usage: ./run.sh [--web]" >&2
    exit 2
fi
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
