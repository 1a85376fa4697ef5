// The page in WebKit, the engine of Safari (Debian's webkit2gtk-driver:
// WebKitWebDriver and its MiniBrowser, on the X server run.sh starts),
// driven through W3C WebDriver, plain HTTP and JSON: the main group. Its
// key actions arrive with their physical code.
"use strict";
const { before, after } = require("node:test");
const http = require("http");
const { spawn } = require("child_process");
const w = require("./page.js");
const { mainGroup } = require("./main-group.js");

const BROWSER = process.env.WEBKIT_BROWSER || "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
let driver, port, served;

function send(method, path, body) {
    return new Promise((resolve, reject) => {
        const data = body === undefined ? undefined : JSON.stringify(body);
        const request = http.request({ host: "127.0.0.1", port, method, path,
            headers: data ? { "Content-Type": "application/json" } : {} }, (response) => {
            let text = "";
            response.on("data", (chunk) => (text += chunk));
            response.on("end", () => {
                const reply = text ? JSON.parse(text) : {};
                if (response.statusCode >= 300)
                    return reject(new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`));
                resolve(reply.value);
            });
        });
        request.on("error", reject);
        request.end(data);
    });
}

// A page as the main group uses one: evaluate, waitForFunction, click,
// waitForNavigation; errors stays empty (WebDriver tells none).
class Page {
    constructor(session) {
        this.session = session;
        this.errors = [];
        this.path = `/session/${session}`;
    }
    evaluate(fn, ...args) {
        return send("POST", `${this.path}/execute/async`, {
            script: `const done = arguments[arguments.length - 1];
                Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1)))
                    .then(done, (e) => done({ thrown: String(e) }));`,
            args,
        });
    }
    async waitForFunction(fn, options, ...args) {
        const end = Date.now() + w.DEADLINE_MS;
        while (!(await this.evaluate(fn, ...args))) {
            if (Date.now() > end)
                throw new Error(`waited in vain for ${fn}`);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }
    click(selector) {
        return this.evaluate((s) => { document.querySelector(s).click(); }, selector);
    }
    async waitForNavigation() {
        await new Promise((resolve) => setTimeout(resolve, 500));
        await this.waitForFunction(() => document.readyState === "complete");
    }
}

// WebDriver's key values for the painter's keys.
const VALUE = { ArrowRight: "\uE014", ArrowLeft: "\uE012", ArrowUp: "\uE013",
    ArrowDown: "\uE015", Equal: "=", Minus: "-", Space: " ", Escape: "\uE00C" };
const keyAction = (page, type, code) => send("POST", `${page.path}/actions`, {
    actions: [{ type: "key", id: "keyboard", actions: [{ type, value: VALUE[code] }] }],
});

before(async () => {
    served = await w.servePage();
    port = 20000 + Math.floor(Math.random() * 20000);
    driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
    const end = Date.now() + w.DEADLINE_MS;
    for (;;) {
        try {
            await send("GET", "/status");
            break;
        } catch (error) {
            if (Date.now() > end)
                throw error;
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
    }
});
after(() => {
    driver.kill();
    served.server.close();
});

// WebKitWebDriver holds one session at a time: a test that failed before
// closing its page leaves it to the next.
let current = null;
mainGroup({
    open: async () => {
        if (current)
            await send("DELETE", current.path).catch(() => {});
        const created = await send("POST", "/session", { capabilities: { alwaysMatch: {
            browserName: "MiniBrowser",
            "webkitgtk:browserOptions": { binary: BROWSER, args: ["--automation"] },
        } } });
        const page = current = new Page(created.sessionId);
        await send("POST", `${page.path}/url`, { url: served.url });
        return page;
    },
    close: (page) => {
        current = null;
        return send("DELETE", page.path);
    },
    down: (page, code) => keyAction(page, "keyDown", code),
    up: (page, code) => keyAction(page, "keyUp", code),
});
