// The main group, the same in every browser engine: the first frame, held
// arrows, the selection, stamps and Esc. `engine` opens pages and sends
// keys in its own way (chromium.test.js, ...).
"use strict";
const { test } = require("node:test");
const assert = require("node:assert");
const w = require("./page.js");

function mainGroup(engine) {
    test("the first frame is block 0 at (0, 0) over black, as on the desktop", async () => {
        const page = await engine.open();
        await w.waitForPicture(page, { block: 0, x: 0, y: 0 }, "block 0 at (0, 0) over black");
        await engine.close(page);
    });

    test("a held arrow moves the block 3 px a tick, 30 ticks a second by the page's clock",
        async () => {
            const page = await engine.open();
            await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
            // To the middle first, Right and Down held together, so that no
            // way measured below runs off the picture, however long a busy
            // machine keeps a key down.
            await engine.down(page, "ArrowRight");
            await engine.down(page, "ArrowDown");
            await w.waitFor(page, "the block moving down and right", (f) => {
                const c = w.cursorOf(f.px);
                return c && c.x >= 240 && c.y >= 240;
            });
            await engine.up(page, "ArrowDown");
            await engine.up(page, "ArrowRight");
            for (const [code, dx, dy] of [["ArrowRight", 1, 0], ["ArrowDown", 0, 1],
                ["ArrowLeft", -1, 0], ["ArrowUp", 0, -1]]) {
                const from = w.cursorOf((await w.frame(page)).px);
                await engine.down(page, code);
                // Moving: then two pictures a while apart, the block in each.
                await w.waitFor(page, `the block moving on ${code}`, (f) => {
                    const c = w.cursorOf(f.px);
                    return c && (c.x !== from.x || c.y !== from.y);
                });
                const first = await w.frame(page);
                await new Promise((resolve) => setTimeout(resolve, 1000));
                const last = await w.frame(page);
                await engine.up(page, code);
                const a = w.cursorOf(first.px), b = w.cursorOf(last.px);
                assert.ok(a && b, `the picture shows the block alone while ${code} is held`);
                const moved = dx ? (b.x - a.x) * dx : (b.y - a.y) * dy;
                assert.strictEqual(dx ? b.y - a.y : b.x - a.x, 0, `${code} moves along one axis`);
                assert.strictEqual(moved % w.STEP, 0, `${code} moves in steps of 3 px (${moved} px)`);
                // Each picture may be a frame behind the clock: the bound
                // allows for the time since the frame before each of them.
                const ticks = moved / w.STEP, seconds = (last.t - first.t) / 1000;
                const slack = 1 + w.TICKS_PER_SECOND * (first.gap + last.gap) / 1000;
                assert.ok(Math.abs(ticks - w.TICKS_PER_SECOND * seconds) <= slack,
                    `${ticks} ticks in ${seconds.toFixed(3)} s of the page's clock ` +
                    `(30 a second, give or take ${slack.toFixed(2)})`);
                // It stops with the key.
                const stopped = await w.waitFor(page, `the block stopping after ${code}`,
                    async (f) => f);
                const at = w.cursorOf(stopped.px);
                await new Promise((resolve) => setTimeout(resolve, 300));
                assert.deepStrictEqual(w.cursorOf((await w.frame(page)).px), at,
                    `the block stays once ${code} is let go`);
            }
            await engine.close(page);
        });

    test("\"=\" and \"-\" step through the blocks and wrap; both held, the block stays",
        async () => {
            const page = await engine.open();
            await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
            for (const [code, sign] of [["Equal", 1], ["Minus", -1]]) {
                // Held for a while: the pictures show the blocks in turn,
                // forward for "=", back for "-", past the last and on.
                const from = w.cursorOf((await w.frame(page)).px).block;
                await engine.down(page, code);
                await w.waitFor(page, `another block on ${code}`,
                    (f) => (w.cursorOf(f.px) || {}).block !== from);
                const seen = [];
                const end = Date.now() + 1500;
                while (Date.now() < end) {
                    const f = await w.frame(page);
                    const c = w.cursorOf(f.px);
                    assert.ok(c && c.x === 0 && c.y === 0,
                        `every picture while ${code} is held shows one block at (0, 0)`);
                    seen.push({ block: c.block, t: f.t, gap: f.gap });
                }
                await engine.up(page, code);
                // Between two pictures the block went as many steps on as
                // there were ticks (8 steps are the same block), give or
                // take the frame each picture may be behind.
                let steps = 0;
                for (let i = 1; i < seen.length; i++) {
                    const a = seen[i - 1], b = seen[i];
                    const step = ((b.block - a.block) * sign + w.BLOCKS) % w.BLOCKS;
                    const ticks = w.TICKS_PER_SECOND * (b.t - a.t) / 1000;
                    const slack = 1 + w.TICKS_PER_SECOND * (a.gap + b.gap) / 1000;
                    let k = 0;
                    while (step + w.BLOCKS * (k + 1) <= ticks + slack)
                        k++;
                    assert.ok(Math.abs(step + w.BLOCKS * k - ticks) <= slack,
                        `${code} went ${step} blocks ${sign > 0 ? "on" : "back"} in ` +
                        `${ticks.toFixed(1)} ticks (give or take ${slack.toFixed(1)}): ` +
                        seen.map((s) => s.block).join(", "));
                    steps += step + w.BLOCKS * k;
                }
                assert.ok(steps >= w.BLOCKS, `${code} went past every block (${steps} steps)`);
            }
            // Both at once: each tick steps forward and back.
            const before = w.cursorOf((await w.frame(page)).px);
            await engine.down(page, "Equal");
            await engine.down(page, "Minus");
            // The two arrive a moment apart; the block stays from then on.
            await new Promise((resolve) => setTimeout(resolve, 300));
            const held = w.cursorOf((await w.frame(page)).px);
            await new Promise((resolve) => setTimeout(resolve, 700));
            const after = w.cursorOf((await w.frame(page)).px);
            await engine.up(page, "Minus");
            await engine.up(page, "Equal");
            assert.ok(before && held, "the block shows");
            assert.deepStrictEqual(after, held, "with \"=\" and \"-\" both held the block stays");
            await engine.close(page);
        });

    test("space stamps the block, masked, and a held space with an arrow leaves a trail",
        async () => {
            const page = await engine.open();
            await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
            // A stamp at (0, 0), then the block moved away from it.
            await engine.down(page, "Space");
            await new Promise((resolve) => setTimeout(resolve, 200));
            await engine.up(page, "Space");
            const below = (y) => ({ stamps: [[0, 0, 0]], block: 0, x: 0, y });
            await engine.down(page, "ArrowDown");
            await w.waitFor(page, "the block moving away from its stamp",
                (f) => placeOf(f.px, below) >= w.BLOCK);
            await engine.up(page, "ArrowDown");
            await new Promise((resolve) => setTimeout(resolve, 200));
            let last = await w.frame(page);
            const y = placeOf(last.px, below);
            assert.ok(y >= w.BLOCK, "the stamp shows block 0 at (0, 0), its mask letting the " +
                "black through, and the block below it: " +
                w.difference(last.px, w.render(below(w.BLOCK + (w.BLOCK % w.STEP ? 2 : 0)))));
            // A trail: space held, then an arrow; let go of the arrow first.
            await engine.down(page, "Space");
            await new Promise((resolve) => setTimeout(resolve, 200));
            await engine.down(page, "ArrowRight");
            await new Promise((resolve) => setTimeout(resolve, 600));
            await engine.up(page, "ArrowRight");
            await new Promise((resolve) => setTimeout(resolve, 200));
            await engine.up(page, "Space");
            await new Promise((resolve) => setTimeout(resolve, 200));
            last = await w.frame(page);
            // Stamps every 3 px from x 0 to the block, which has one too.
            const trail = (x) => {
                const m = { stamps: [[0, 0, 0]], block: 0, x, y };
                for (let s = 0; s <= x; s += w.STEP)
                    m.stamps.push([0, s, y]);
                return m;
            };
            assert.ok(placeOf(last.px, trail) > 0,
                "the picture shows a trail of stamps every 3 px from x 0 to the block");
            await engine.close(page);
        });

    test("Esc ends the painter with exit code 0 and the page offers to play again", async () => {
        const page = await engine.open();
        await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
        await engine.down(page, "Escape");
        await w.waitForState(page, "ended");
        await engine.up(page, "Escape");
        const shown = await page.evaluate(() => ({
            code: document.body.dataset.exitCode,
            ended: !document.getElementById("ended").hidden &&
                document.getElementById("ended").textContent,
            again: !document.getElementById("again").hidden &&
                document.getElementById("again").textContent,
        }));
        assert.deepStrictEqual(shown,
            { code: "0", ended: "The painter has ended.", again: "Play again" });
        // Playing again starts the painter afresh.
        await Promise.all([page.waitForNavigation(), page.click("#again")]);
        await w.waitForPicture(page, { block: 0, x: 0, y: 0 }, "the first frame again");
        assert.deepStrictEqual(page.errors, [], "the end is no error of the page");
        await engine.close(page);
    });
}

// The place p, a multiple of 3 px, for which the picture is make(p), or -1.
function placeOf(px, make) {
    for (let p = 0; p < w.WIDTH; p += w.STEP)
        if (!w.difference(px, w.render(make(p))))
            return p;
    return -1;
}

module.exports = { mainGroup };
