// The page in Chromium (Debian's, headless), driven through its DevTools
// protocol with puppeteer-core: the main group, then what only Chromium's
// protocol can send or see (a hidden page, the focus, another layout's key,
// the page's language, a failure).
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert");
const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");
const w = require("./page.js");
const { mainGroup } = require("./main-group.js");

let browser, served;
before(async () => {
    served = await w.servePage();
    browser = await puppeteer.launch({
        executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
        headless: true,
        // As root (CI) Chromium needs --no-sandbox; no host but 127.0.0.1
        // is reachable from the page.
        args: ["--no-sandbox", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            "--disable-background-networking"],
    });
});
after(async () => {
    await browser.close();
    served.server.close();
});

const engine = {
    open: (options) => w.openPage(browser, served.url, options),
    close: (page) => page.browserContext().close(),
    down: w.down,
    up: w.up,
};
mainGroup(engine);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const cursor = async (page) => w.cursorOf((await w.frame(page)).px);

test("a hidden page accrues no ticks and owes none afterwards", async () => {
    const page = await w.openPage(browser, served.url);
    await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
    // Another tab in front: the page is hidden, as a person sees it.
    await page.evaluate(() => document.addEventListener("visibilitychange", () => {
        if (!document.hidden)
            window.shownAt = performance.now();
    }));
    const other = await page.browserContext().newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.hidden, { timeout: w.DEADLINE_MS });
    // Right is held all the while it is hidden and after: a backlog of the
    // hidden seconds would jump the block on its first frame back.
    await w.down(page, "ArrowRight");
    await sleep(2000);
    await page.bringToFront();
    await page.waitForFunction(() => window.shownAt !== undefined, { timeout: w.DEADLINE_MS });
    const first = await w.frame(page);
    await w.up(page, "ArrowRight");
    const shownAt = await page.evaluate(() => window.shownAt);
    const at = w.cursorOf(first.px);
    assert.ok(at, "the page shows the block alone");
    // The ticks of the time since the page was shown, and one more at each
    // end; the 2 s hidden would be 60.
    const ticks = at.x / w.STEP;
    const allowed = 2 + w.TICKS_PER_SECOND * (first.t - shownAt + first.gap) / 1000;
    assert.ok(ticks <= allowed,
        `${ticks} ticks applied by the first frames back, ${allowed.toFixed(2)} at most: ` +
        "the hidden time was neither counted nor owed");
    await page.browserContext().close();
});

test("a lost focus lets go of the keys held", async () => {
    const page = await w.openPage(browser, served.url);
    await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
    await w.down(page, "ArrowRight");
    await w.waitFor(page, "the block moving", (f) => (w.cursorOf(f.px) || {}).x > 0);
    // The window loses the focus (its release would go elsewhere).
    await page.evaluate(() => window.dispatchEvent(new FocusEvent("blur")));
    await sleep(300);
    const a = await cursor(page);
    await sleep(700);
    const b = await cursor(page);
    await w.up(page, "ArrowRight");
    assert.deepStrictEqual(b, a, "the block stays although Right was never released");
    await page.browserContext().close();
});

test("another layout's key on the \"-\" place still selects (\"ß\" on Minus)", async () => {
    const page = await w.openPage(browser, served.url, { language: "de-DE" });
    await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
    await w.down(page, "Minus", { key: "ß", keyCode: 219, text: "ß" });
    const c = await w.waitFor(page, "another block", (f) => {
        const c = w.cursorOf(f.px);
        return c && c.block !== 0 && c;
    });
    await w.up(page, "Minus", { key: "ß", keyCode: 219 });
    assert.deepStrictEqual([c.x, c.y], [0, 0]);
    await page.browserContext().close();
});

// The catalogs' lines, read from po/: msgid "..." then msgstr "...".
function catalog(language) {
    const text = fs.readFileSync(path.join(__dirname, "../../po", `${language}.po`), "utf8");
    const lines = {};
    const re = /^msgid "(.*)"\nmsgstr "(.*)"$/gm;
    for (let m; (m = re.exec(text));)
        lines[m[1]] = m[2];
    return lines;
}

test("the page speaks the browser's language: de, fr, es, pt-BR, and English otherwise",
    async () => {
        for (const [asked, po, tag] of [["de-DE", "de", "de"], ["fr-FR", "fr", "fr"],
            ["es-ES", "es", "es"], ["pt-BR", "pt_BR", "pt-BR"], ["xx-YY", null, "en"]]) {
            const page = await w.openPage(browser, served.url, { language: asked });
            await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
            const lines = po ? catalog(po) : {};
            const said = (english) => lines[english] || english;
            const shown = await page.evaluate(() => ({
                lang: document.documentElement.lang,
                keys: document.getElementById("key-esc").textContent,
                arrows: document.getElementById("key-arrows").textContent,
            }));
            assert.deepStrictEqual(shown, { lang: tag, keys: said("Esc quits"),
                arrows: said("the arrow keys move the cursor") }, `asked for ${asked}`);
            // The painter's own words too: its end, in the same language.
            await w.down(page, "Escape");
            await w.waitForState(page, "ended");
            assert.strictEqual(await page.$eval("#ended", (e) => e.textContent),
                said("The painter has ended."), `the end, asked for ${asked}`);
            await page.browserContext().close();
        }
    });

test("a damaged block file: its one line on the page, in the page's language", async () => {
    // The page as served, but the painter given a damaged Cubes.dat before
    // it starts (the embedded one replaced in its file system).
    const route = (request) => {
        if (!request.url().endsWith("/page.js"))
            return false;
        const page = fs.readFileSync(path.join(process.env.WEB_PAGE_DIR, "page.js"), "utf8");
        request.respond({ contentType: "text/javascript", body: page + `
Module.preRun = [function () {
    Module.addRunDependency("damaged");
    setTimeout(function () {
        Module.FS_unlink("/Cubes.dat");
        Module.FS_createDataFile("/", "Cubes.dat", new TextEncoder().encode("slh!ALL."), true, true);
        Module.removeRunDependency("damaged");
    });
}];` });
        return true;
    };
    for (const [asked, po] of [["en-GB", null], ["de-DE", "de"]]) {
        const page = await w.openPage(browser, served.url, { language: asked, route });
        await w.waitForState(page, "failed");
        const shown = await page.evaluate(() => ({
            line: document.getElementById("failure").textContent,
            code: document.body.dataset.exitCode,
            again: !document.getElementById("again").hidden,
        }));
        const lines = po ? catalog(po) : {};
        assert.ok(shown.line.startsWith("block-painter: ") && shown.line.includes("Cubes.dat") &&
            shown.line.includes(lines["cannot load the blocks"] || "cannot load the blocks"),
        `the line names the file and the step: ${shown.line}`);
        assert.strictEqual(shown.line.split("\n").length, 1, "one line");
        assert.strictEqual(shown.code, "2", "the exit code of an unusable block file");
        assert.ok(shown.again, "the page offers to play again");
        await page.browserContext().close();
    }
});

test("the page asks for nothing but its own files, and plays offline once opened", async () => {
    // A server of this test's own, to be shut.
    const own = await w.servePage();
    const page = await w.openPage(browser, own.url);
    const asked = [];
    page.on("request", (request) => asked.push(request.url()));
    await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
    // Its service worker in charge and every file kept.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null,
        { timeout: w.DEADLINE_MS });
    await w.waitForPicture(page, { block: 0, x: 0, y: 0 });
    const cookies = await page.evaluate(() => document.cookie);
    // The server gone: the page again, whole, from what its worker kept.
    own.server.closeAllConnections();
    await new Promise((resolve) => own.server.close(resolve));
    await page.reload();
    await w.waitForPicture(page, { block: 0, x: 0, y: 0 }, "the first frame offline");
    const strangers = asked.filter((url) => !url.startsWith(own.url));
    assert.deepStrictEqual(strangers, [], "no request but for the page's own files");
    assert.strictEqual(cookies, "", "no cookies");
    await page.browserContext().close();
});
