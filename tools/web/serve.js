// A plain static server for the page's folder on 127.0.0.1, as any static
// host serves it: files by their name, .wasm as application/wasm, nothing
// else. ./run.sh --web serves the page with it, and the tests do.
//
//   node serve.js FOLDER [PORT]    prints "http://127.0.0.1:PORT/" when ready
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");

const types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".json": "application/json",
};

function serve(folder, port) {
    const root = path.resolve(folder);
    const server = http.createServer((request, response) => {
        let name = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
        if (name.endsWith("/"))
            name += "index.html";
        const file = path.join(root, path.normalize(name));
        if (!file.startsWith(root + path.sep)) {
            response.writeHead(403).end();
            return;
        }
        fs.readFile(file, (error, bytes) => {
            if (error) {
                response.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
                return;
            }
            response.writeHead(200, {
                "Content-Type": types[path.extname(file)] || "application/octet-stream",
                "Cache-Control": "no-cache",
            });
            response.end(bytes);
        });
    });
    return new Promise((resolve) =>
        server.listen(port || 0, "127.0.0.1", () => resolve(server)));
}

module.exports = { serve };

if (require.main === module) {
    serve(process.argv[2] || ".", Number(process.argv[3] || 0)).then((server) =>
        console.log(`http://127.0.0.1:${server.address().port}/`));
}
