#!/usr/bin/env bash
# The AppStream metadata, as software centres read it:
#
#   appstream_test.sh BUILD_DIR
#
# cmake --install, then the metadata validated on its own and with the
# installed tree (its desktop entry), without network.
set -euo pipefail
build=$1
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

prefix=$(install_tree "$work/prefix")
code=0
# --strict: infos fail too; only pedantic hints are let through.
report=$(appstreamcli validate --no-net --strict "$prefix/$metainfo" 2>&1) || code=$?
[ "$code" -eq 0 ] || fail "appstreamcli rejects the metadata (exit code $code):"$'\n'"$report"
# With the tree: the launchable desktop entry must be installed beside it.
report=$(appstreamcli validate-tree --no-net --strict "$prefix" 2>&1) || code=$?
[ "$code" -eq 0 ] || fail "appstreamcli rejects the installed tree (exit code $code):"$'\n'"$report"
