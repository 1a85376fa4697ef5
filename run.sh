#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the painter from data/.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake --build build --parallel "$(nproc)" >/dev/null

if [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: no X display (DISPLAY is not set); the painter needs one to play" >&2
    exit 1
fi
cd data
exec ../build/block-painter
