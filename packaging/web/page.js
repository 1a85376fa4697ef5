// The page around the painter: its picture in the canvas, scaled to fit
// the window in whole or fractional steps with square pixels; the keys and
// what happened, in the painter's words (src/platform/web/words.cpp hands
// them over in the user's language); the end and a failure shown; offline
// play through the service worker.
"use strict";

var Module = (function () {
    var canvas = document.getElementById("picture");
    var frame = document.getElementById("frame");

    function fit() {
        var scale = Math.min(frame.clientWidth / canvas.width, frame.clientHeight / canvas.height);
        if (!(scale > 0))
            scale = 1;
        canvas.style.width = Math.floor(canvas.width * scale) + "px";
        canvas.style.height = Math.floor(canvas.height * scale) + "px";
    }
    window.addEventListener("resize", fit);
    fit();

    function show(id, text) {
        var element = document.getElementById(id);
        if (text !== undefined)
            element.textContent = text;
        element.hidden = false;
    }

    var again = document.getElementById("again");
    again.addEventListener("click", function () { location.reload(); });

    if ("serviceWorker" in navigator && location.protocol !== "file:")
        navigator.serviceWorker.register("service-worker.js").catch(function () {});

    return {
        canvas: canvas,
        // The page's lines, in the language the painter speaks.
        pageWords: function (language, lines) {
            document.documentElement.lang = language;
            document.title = lines.title;
            ["played-with", "key-arrows", "key-select", "key-space", "key-esc", "ended", "again"]
                .forEach(function (id) { document.getElementById(id).textContent = lines[id]; });
        },
        showFailure: function (line) {
            show("failure", line);
            document.body.dataset.state = "failed";
        },
        onRuntimeInitialized: function () {
            document.body.dataset.state = "playing";
        },
        onExit: function (code) {
            document.body.dataset.exitCode = String(code);
            if (code === 0) {
                show("ended");
                document.body.dataset.state = "ended";
            }
            show("again");
            again.focus();
        },
    };
})();
