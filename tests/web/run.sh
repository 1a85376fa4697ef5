#!/usr/bin/env bash
# The page in real browsers: tools/web/build.sh's page (build-web/painter/
# page/), served on 127.0.0.1 by serve.js as any static host serves it, and
# played as a person plays it. ./test.sh runs it beside the other tests,
# once build/ (what the page must show: web-page-model) and the page are
# built.
#
#   tests/web/run.sh ENGINE [NODE-TEST-OPTION...]
#       ENGINE: chromium, firefox or webkit (on an Xvfb of its own);
#       e.g. tests/web/run.sh chromium --test-name-pattern=Esc
#
# CTest runs it (tests/web/CMakeLists.txt: web.ENGINE, label "web").
#
# puppeteer-core comes from npm at the version tests/web/package-lock.json
# pins, installed into build-web/node/ (no browser downloaded: the tests
# drive Debian's), again only when the lock file changes.
set -euo pipefail
source "$(dirname "$0")/../../tools/lib.sh"
say_as=web-tests
cd "$project_root"
engine=${1:-}
case $engine in
chromium | firefox | webkit) shift ;;
*)
    echo "web-tests: which engine? (chromium, firefox or webkit)" >&2
    exit 2
    ;;
esac

page=$project_root/build-web/painter/page
model_program=$project_root/build/tests/web/web-page-model
[ -f "$page/block-painter.wasm" ] || fail "no page in build-web/painter/page/: run tools/web/build.sh"
[ -x "$model_program" ] || fail "no build/tests/web/web-page-model: build build/ first"

node_dir=$project_root/build-web/node
# One install at a time: the engines' tests may start side by side.
exec 8>"$project_root/build-web/node.lock"
flock 8
if [ ! -d "$node_dir/node_modules" ] || ! cmp -s tests/web/package-lock.json "$node_dir/package-lock.json"; then
    rm -rf "$node_dir"
    mkdir -p "$node_dir"
    cp tests/web/package.json tests/web/package-lock.json "$node_dir/"
    (cd "$node_dir" && PUPPETEER_SKIP_DOWNLOAD=1 logged "installing puppeteer-core" npm.log \
        npm ci --no-audit --no-fund)
fi

model=$project_root/build-web/model-$engine.json
"$model_program" >"$model"
flock -u 8
export NODE_PATH=$node_dir/node_modules WEB_PAGE_DIR=$page WEB_PAGE_MODEL=$model
if [ "$engine" = webkit ]; then
    # WebKit's MiniBrowser has no headless mode: an X server of its own.
    start_xvfb 1280x800x24 "$project_root/build-web/xvfb-webkit.log" || fail "no Xvfb started"
    trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
    export DISPLAY=$XVFB_DISPLAY
    node --test "$@" "tests/web/$engine.test.js"
    exit
fi
exec node --test "$@" "tests/web/$engine.test.js"
