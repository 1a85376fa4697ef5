// Plays the page offline once it has been opened: every file of the page is
// kept on install, and a request goes to the network first (so a new build
// is taken whole, its .js and .wasm together), to what was kept when there
// is none. Nothing but the page's own files is ever asked for.
"use strict";

var KEPT = "block-painter";
var FILES = ["./", "index.html", "page.css", "page.js", "block-painter.js", "block-painter.wasm",
    "manifest.webmanifest", "icon.png", "icon-192.png", "icon-512.png"];

self.addEventListener("install", function (event) {
    event.waitUntil(caches.open(KEPT).then(function (cache) { return cache.addAll(FILES); })
        .then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (event) {
    event.waitUntil(self.clients.claim());
});

self.addEventListener("fetch", function (event) {
    if (event.request.method !== "GET")
        return;
    event.respondWith(fetch(event.request).then(function (response) {
        if (response.ok) {
            var copy = response.clone();
            caches.open(KEPT).then(function (cache) { cache.put(event.request, copy); });
        }
        return response;
    }).catch(function () {
        return caches.match(event.request, { ignoreSearch: true }).then(function (kept) {
            return kept || Response.error();
        });
    }));
});
