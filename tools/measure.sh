#!/usr/bin/env bash
# Measures the real painter on a virtual display of its own (Xvfb,
# 800x600x16) through the driver, and prints one "name value" line each:
#   startup_ms         process start to the first frame on the display
#                      (median of 5 starts)
#   latency_median_ms  key press sent to the first captured change,
#   latency_p95_ms     over latency_presses presses (60)
#   tick_rate_per_s    logic ticks a second, from arrows held tick_seconds (10)
# Measurements, not checks. Extra arguments go to `painter-driver measure`
# (--starts N, --presses N, --tick-seconds S); see `build/painter-driver help`.
#
#   tools/measure.sh [ARGUMENTS]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project_root"
tools/setup.sh
cmake --build build --parallel "$(nproc)" --target block-painter painter-driver >/dev/null
exec build/painter-driver measure --virtual --painter build/block-painter --data data "$@"
