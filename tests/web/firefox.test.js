// The page in Firefox (Debian's firefox-esr, headless), driven through
// WebDriver BiDi with puppeteer-core: the main group. Its key actions name
// keys by what they give, which on the US layout the browser assumes are
// the same physical keys the painter looks for.
"use strict";
const { before, after } = require("node:test");
const puppeteer = require("puppeteer-core");
const w = require("./page.js");
const { mainGroup } = require("./main-group.js");

let browser, served;
before(async () => {
    served = await w.servePage();
    browser = await puppeteer.launch({
        browser: "firefox",
        executablePath: process.env.FIREFOX || "/usr/bin/firefox-esr",
        headless: true,
        extraPrefsFirefox: { "network.proxy.type": 0, "app.update.enabled": false },
    });
});
after(async () => {
    await browser.close();
    served.server.close();
});

const KEY_OF = { ArrowRight: "ArrowRight", ArrowLeft: "ArrowLeft", ArrowUp: "ArrowUp",
    ArrowDown: "ArrowDown", Equal: "=", Minus: "-", Space: " ", Escape: "Escape" };
mainGroup({
    open: (options) => w.openPage(browser, served.url, options),
    close: (page) => page.browserContext().close(),
    down: (page, code) => page.keyboard.down(KEY_OF[code]),
    up: (page, code) => page.keyboard.up(KEY_OF[code]),
});
