#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure
