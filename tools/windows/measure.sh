#!/usr/bin/env bash
# Measures the Windows release under wine, as tools/measure.sh measures the
# Linux painter: the ZIP's program in a temporary folder and a wine prefix
# of its own, on a virtual display (Xvfb, 800x600x16), through the driver.
# Prints the same "name value" lines (startup_ms, latency_median_ms,
# latency_p95_ms, tick_rate_per_s); extra arguments go to
# `painter-driver measure`. Measurements, not checks.
#
#   tools/windows/measure.sh [ARGUMENTS]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
cd "$project_root"
build=${BUILD_DIR:-build} # where the driver is built
tools/windows/build.sh >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target painter-driver >/dev/null

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
tests/wine/prefix.sh make "$WINEPREFIX"
(cd "$work" && cmake -E tar xf "$OLDPWD/build-windows/block-painter-win64.zip")
folder=$work/block-painter-win64
# The driver starts a program by path, in the data folder.
printf '#!/bin/sh\nexec wine block-painter.exe\n' >"$work/block-painter"
chmod +x "$work/block-painter"
"$build/painter-driver" measure --virtual --painter "$work/block-painter" --data "$folder" "$@"
