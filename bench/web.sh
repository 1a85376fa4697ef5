#!/usr/bin/env bash
# The web page's figures (docs/performance.md, "The web page"): its size
# gzipped, file by file; then in headless Chromium its start-up to the first
# frame beside a bare emscripten page that shows one 800 x 600 picture
# (bench/web/bare.c), run by run in turn, medians of STARTS each; and a 10 s
# session, Right held 5 s and Left 5 s: ticks a second by the page's clock,
# frames a second, and the main thread's share of one core.
#
#   bench/web.sh [STARTS]
#
# The page is tools/web/build.sh's; the figures depend on how busy the
# machine is: the load is printed with them.
set -euo pipefail
source "$(dirname "$0")/../tools/lib.sh"
say_as=bench/web.sh
cd "$project_root"
starts=${1:-10}

tools/web/build.sh >/dev/null
export NODE_PATH=/usr/share/nodejs
bench=$project_root/build-web/bench
mkdir -p "$bench/bare"
emcc -O2 bench/web/bare.c -o "$bench/bare/bare.js"
cp bench/web/bare.html "$bench/bare/index.html"
page=$project_root/build-web/painter/page

say "the page, $(find "$page" -type f | wc -l) files, bytes as served and gzipped (-9):"
total=0 total_gz=0
for file in "$page"/*; do
    size=$(stat -c %s "$file") gz=$(gzip -9 -n -c "$file" | wc -c)
    printf '  %-22s %8d %8d\n' "${file##*/}" "$size" "$gz"
    total=$((total + size)) total_gz=$((total_gz + gz))
done
printf '  %-22s %8d %8d\n' total "$total" "$total_gz"

# puppeteer-core as the tests install it.
[ -d build-web/node/node_modules ] || fail "no build-web/node/: run tests/web/run.sh chromium once"
rm -f "$bench/page.url" "$bench/bare.url"
node tools/web/serve.js "$page" >"$bench/page.url" &
page_server=$!
node tools/web/serve.js "$bench/bare" >"$bench/bare.url" &
bare_server=$!
trap 'kill "$page_server" "$bare_server" 2>/dev/null || true' EXIT
while [ ! -s "$bench/page.url" ] || [ ! -s "$bench/bare.url" ]; do sleep 0.1; done
NODE_PATH=build-web/node/node_modules node bench/web/web.js "$(cat "$bench/page.url")" \
    "$(cat "$bench/bare.url")" "$starts" >"$bench/figures.json"
# shellcheck disable=SC2016 # JavaScript's own template strings
node -e '
const f = require(process.argv[1]);
console.log(`  first frame: ${f.painterFirstFrameMs.toFixed(1)} ms after navigation; the bare page ` +
    `${f.bareFirstFrameMs.toFixed(1)} ms; ${f.ratio.toFixed(2)} times`);
console.log(`  over ${f.seconds.toFixed(2)} s: ${f.ticksPerSecond.toFixed(3)} ticks a second, ` +
    `${f.framesPerSecond.toFixed(1)} frames a second, main thread ` +
    `${(100 * f.mainThreadShare).toFixed(1)} % of a core`);' "$bench/figures.json"
say "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
