// Plays the painter's page as a person does, in a real browser, and reads
// its picture back from the canvas: what the page must show is worked out
// from the blocks as the desktop's tests work it out (page_model.cpp), so a
// check compares every pixel of the 800 x 600 picture.
//
// Every wait is for something the page shows, with a generous deadline;
// nothing assumes how fast the machine is.
"use strict";
const fs = require("fs");
const path = require("path");
const { serve } = require("../../tools/web/serve.js");

const WIDTH = 800, HEIGHT = 600, STEP = 3, TICKS_PER_SECOND = 30;
const DEADLINE_MS = 30000;

// The blocks as the page must show them: 0xRRGGBB, -1 where the mask lets
// the picture through.
const model = JSON.parse(fs.readFileSync(process.env.WEB_PAGE_MODEL, "utf8"));
const BLOCK = model.size, BLOCKS = model.blocks.length;

// What the painter shows: its canvas (the stamps, in order) and the cursor.
function render({ stamps = [], block = 0, x = 0, y = 0 }) {
    const px = new Int32Array(WIDTH * HEIGHT);
    for (const [b, sx, sy] of [...stamps, [block, x, y]])
        for (let j = Math.max(0, sy); j < Math.min(HEIGHT, sy + BLOCK); j++)
            for (let i = Math.max(0, sx); i < Math.min(WIDTH, sx + BLOCK); i++) {
                const c = model.blocks[b][(j - sy) * BLOCK + (i - sx)];
                if (c >= 0)
                    px[j * WIDTH + i] = c;
            }
    return px;
}

// "" when `shown` (0xRRGGBB values) is exactly `wanted`, else where they
// first differ and how many pixels do.
function difference(shown, wanted) {
    let count = 0, first = "";
    for (let i = 0; i < WIDTH * HEIGHT; i++)
        if (shown[i] !== wanted[i] && count++ === 0)
            first = `(${i % WIDTH}, ${Math.floor(i / WIDTH)}) is 0x${shown[i].toString(16)}, ` +
                `not 0x${wanted[i].toString(16)}`;
    return count ? `${count} pixels differ, the first at ${first}` : "";
}

// In the page: at the next animation frame, the canvas as 0xRRGGBB values
// (any pixel not opaque as -2), the page's clock then and how long since
// the frame before (how stale the picture may be). The clock is read as
// the picture is, not taken from the frame's time stamp, which on a busy
// machine can be long before. The page hands the pixels over in runs of
// one value, as most of the picture is black.
async function frame(page) {
    const got = await page.evaluate(() => new Promise((resolve) => {
        requestAnimationFrame(() => {
            const before = performance.now();
            requestAnimationFrame(() => {
            const now = performance.now();
            const canvas = document.getElementById("picture");
            if (canvas.width !== 800 || canvas.height !== 600)
                return resolve({ size: [canvas.width, canvas.height] });
            const d = canvas.getContext("2d").getImageData(0, 0, 800, 600).data;
            const runs = [];
            let value = null, count = 0;
            for (let i = 0; i < d.length; i += 4) {
                const v = d[i + 3] === 255 ? (d[i] << 16 | d[i + 1] << 8 | d[i + 2]) : -2;
                if (v === value) {
                    count++;
                    continue;
                }
                if (count)
                    runs.push(value, count);
                value = v;
                count = 1;
            }
            runs.push(value, count);
            resolve({ runs, t: now, gap: now - before });
            });
        });
    }));
    if (got.size)
        throw new Error(`the picture is ${got.size[0]}x${got.size[1]}, not 800x600`);
    const px = new Int32Array(WIDTH * HEIGHT);
    for (let r = 0, at = 0; r < got.runs.length; r += 2) {
        px.fill(got.runs[r], at, at + got.runs[r + 1]);
        at += got.runs[r + 1];
    }
    return { px, t: got.t, gap: got.gap };
}

// Which block is the cursor, and where: the block and position whose
// rendering over black the picture is, or null. Only for pictures with the
// cursor alone.
function cursorOf(px) {
    let top = -1, left = WIDTH;
    for (let i = 0; i < px.length; i++)
        if (px[i] !== 0) {
            if (top < 0)
                top = Math.floor(i / WIDTH);
            left = Math.min(left, i % WIDTH);
        }
    if (top < 0)
        return null;
    for (let b = 0; b < BLOCKS; b++) {
        const first = firstSeen[b];
        const at = { block: b, x: left - first.x, y: top - first.y };
        if (!difference(px, render(at)))
            return at;
    }
    return null;
}
// The first row and the first column of each block that the mask does not
// let through.
const firstSeen = model.blocks.map((pixels) => {
    let x = BLOCK, y = BLOCK;
    pixels.forEach((c, i) => {
        if (c >= 0) {
            x = Math.min(x, i % BLOCK);
            y = Math.min(y, Math.floor(i / BLOCK));
        }
    });
    return { x, y };
});

// Waits until the picture satisfies `test` (a function of a frame giving a
// truthy value), which it gives back; fails with `what` and the last
// frame's difference from `wanted`, if given, at the deadline.
async function waitFor(page, what, test, wanted) {
    const end = Date.now() + DEADLINE_MS;
    let last;
    for (;;) {
        last = await frame(page);
        const ok = test(last);
        if (ok)
            return ok;
        if (Date.now() > end)
            throw new Error(`the page never showed ${what}` +
                (wanted ? `: ${difference(last.px, render(wanted))}` : ""));
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}
function waitForPicture(page, wanted, what) {
    const px = render(wanted);
    return waitFor(page, what || JSON.stringify(wanted), (f) => !difference(f.px, px) && f, wanted);
}
function waitForState(page, state) {
    return page.waitForFunction((s) => document.body.dataset.state === s, { timeout: DEADLINE_MS },
        state);
}

// A key as the page's keyboard sends it: its physical code, the key it
// gives on the layout, and the character (Chromium's DevTools protocol).
const KEYS = {
    ArrowRight: { key: "ArrowRight", keyCode: 39 },
    ArrowLeft: { key: "ArrowLeft", keyCode: 37 },
    ArrowUp: { key: "ArrowUp", keyCode: 38 },
    ArrowDown: { key: "ArrowDown", keyCode: 40 },
    Equal: { key: "=", keyCode: 187, text: "=" },
    Minus: { key: "-", keyCode: 189, text: "-" },
    Space: { key: " ", keyCode: 32, text: " " },
    Escape: { key: "Escape", keyCode: 27 },
};
async function key(page, type, code, as = {}) {
    const k = { ...KEYS[code], ...as };
    const session = page._webSession || (page._webSession = await page.createCDPSession());
    await session.send("Input.dispatchKeyEvent", {
        type: type === "down" ? (k.text ? "keyDown" : "rawKeyDown") : "keyUp",
        code, key: k.key, windowsVirtualKeyCode: k.keyCode, nativeVirtualKeyCode: k.keyCode,
        text: type === "down" ? k.text : undefined,
        unmodifiedText: type === "down" ? k.text : undefined,
    });
}
const down = (page, code, as) => key(page, "down", code, as);
const up = (page, code, as) => key(page, "up", code, as);

// The page's folder, served on 127.0.0.1 as any static host serves it.
async function servePage() {
    const server = await serve(process.env.WEB_PAGE_DIR);
    return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// A page of its own (a fresh browser context) in the browser's language
// `language`, opened and showing its first frame. Page errors are
// collected in page.errors.
async function openPage(browser, url, { language = "en-US", route } = {}) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    page.errors = [];
    page.on("pageerror", (error) => page.errors.push(error.message));
    await page.evaluateOnNewDocument((l) => {
        Object.defineProperty(navigator, "languages", { get: () => [l] });
        Object.defineProperty(navigator, "language", { get: () => l });
    }, language);
    if (route) {
        await page.setRequestInterception(true);
        page.on("request", (request) => route(request) || request.continue());
    }
    await page.goto(url);
    return page;
}

module.exports = {
    WIDTH, HEIGHT, STEP, TICKS_PER_SECOND, BLOCK, BLOCKS, DEADLINE_MS,
    render, difference, frame, cursorOf, waitFor, waitForPicture, waitForState,
    down, up, servePage, openPage,
};
