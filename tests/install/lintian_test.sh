#!/usr/bin/env bash
# Debian's own checker on the package:
#
#   lintian_test.sh BUILD_DIR
#
# cpack -G DEB, then lintian: no error and no warning, with no tag
# overridden.
set -euo pipefail
build=$1
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

deb=$(make_package)
# --no-override: a tag silenced by an override file would pass unseen.
code=0
report=$(lintian --no-override --fail-on error,warning "$deb" 2>&1) || code=$?
[ "$code" -eq 0 ] || fail "lintian rejects the package (exit code $code):"$'\n'"$report"
