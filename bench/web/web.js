// The page's figures in headless Chromium (bench/web.sh): start-up to the
// first frame beside a bare emscripten page's, run by run in turn; then a
// 10 s session with Right held 5 s and Left 5 s: ticks a second by the
// page's clock, frames a second and the main thread's share of one core.
//
//   node web.js PAGE_URL BARE_URL STARTS
"use strict";
const puppeteer = require("puppeteer-core");

const [pageUrl, bareUrl, starts] = [process.argv[2], process.argv[3], Number(process.argv[4] || 10)];

// In the page, from its first script on: the page's clock at the first
// animation frame whose canvas shows pixel (x, y) not black.
function watchFirstFrame(x, y) {
    window.firstFrameAt = new Promise((resolve) => {
        const look = (now) => {
            const canvas = document.getElementById("picture");
            const p = canvas && canvas.getContext("2d").getImageData(x, y, 1, 1).data;
            if (p && p[3] === 255 && (p[0] || p[1] || p[2]))
                return resolve(now);
            requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
    });
}

async function firstFrame(browser, url, x, y) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.evaluateOnNewDocument(watchFirstFrame, x, y);
    await page.goto(url);
    const at = await page.evaluate(() => window.firstFrameAt);
    await context.close();
    return at;
}

const median = (values) => {
    const v = [...values].sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

// The 10 s session, played inside the page by its own key events (one task
// lets go of Right and presses Left, so that no tick falls between them):
// at every frame the page's clock and the block's place (its first column
// not black on the first rows), and Chromium's main-thread time.
async function session(browser, url) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send("Performance.enable");
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.state === "playing");
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const busy = async () => (await cdp.send("Performance.getMetrics")).metrics
        .find((m) => m.name === "TaskDuration").value;
    const before = await busy();
    const samples = await page.evaluate(() => new Promise((resolve) => {
        const key = (type, code) => window.dispatchEvent(new KeyboardEvent(type, { code, key: code }));
        const canvas = document.getElementById("picture");
        const context = canvas.getContext("2d");
        const leftmost = () => {
            const d = context.getImageData(0, 0, 800, 40).data;
            let x = 800;
            for (let i = 0; i < d.length; i += 4)
                if (d[i] || d[i + 1] || d[i + 2])
                    x = Math.min(x, (i / 4) % 800);
            return x;
        };
        const samples = [];
        let start = null, turned = false;
        key("keydown", "ArrowRight");
        const look = (now) => {
            if (start === null)
                start = now;
            samples.push([now, leftmost()]);
            if (!turned && now - start >= 5000) {
                key("keyup", "ArrowRight");
                key("keydown", "ArrowLeft");
                turned = true;
            }
            if (now - start >= 10000) {
                key("keyup", "ArrowLeft");
                return resolve(samples);
            }
            requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
    }));
    const after = await busy();
    await context.close();
    // The ticks so far at each frame: every 3 px the block moved, either
    // way; the rate is the slope of a straight line through them all.
    let ticks = 0;
    const points = samples.map(([t, x], i) => {
        if (i)
            ticks += Math.abs(x - samples[i - 1][1]) / 3;
        return [t / 1000, ticks];
    });
    // From the first frame the block has moved in to the last.
    const moving = points.filter((p, i) => i === 0 || p[1] > 0);
    const n = moving.length, mt = moving.reduce((s, p) => s + p[0], 0) / n,
        mc = moving.reduce((s, p) => s + p[1], 0) / n;
    const slope = moving.reduce((s, p) => s + (p[0] - mt) * (p[1] - mc), 0) /
        moving.reduce((s, p) => s + (p[0] - mt) ** 2, 0);
    const seconds = (samples[samples.length - 1][0] - samples[0][0]) / 1000;
    return { ticksPerSecond: slope, framesPerSecond: (samples.length - 1) / seconds,
        mainThreadShare: (after - before) / seconds, seconds };
}

(async () => {
    const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true,
        args: ["--no-sandbox"] });
    // Block 0's pixel at (19, 0) is one of its first row's.
    const painter = [], bare = [];
    for (let i = 0; i < starts; i++) {
        painter.push(await firstFrame(browser, pageUrl, 19, 0));
        bare.push(await firstFrame(browser, bareUrl, 0, 0));
    }
    const s = await session(browser, pageUrl);
    await browser.close();
    console.log(JSON.stringify({ painterFirstFrameMs: median(painter), bareFirstFrameMs: median(bare),
        ratio: median(painter) / median(bare), ...s }));
})();
