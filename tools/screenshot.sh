#!/usr/bin/env bash
# Remakes docs/screenshot.png: builds what is missing, then runs the scripted
# session tools/screenshot.script on a virtual display of its own (Xvfb,
# 800x600x16) and saves the painter's picture.
#
#   tools/screenshot.sh [OUT.png]     (default docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
tools/setup.sh
cmake --build build --parallel "$(nproc)" --target block-painter painter-driver >/dev/null
build/painter-driver session --virtual --painter build/block-painter --data data \
    tools/screenshot.script "$out"
echo "screenshot: saved $out"
