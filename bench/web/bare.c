// The floor of the page's start-up: a bare emscripten page that shows one
// 800 x 600 picture on its canvas and nothing else (bench/web.sh).
#include <emscripten.h>

#include <stdlib.h>

EM_JS(void, show, (const unsigned char *pixels), {
    var canvas = document.getElementById("picture");
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, 800 * 600 * 4);
    canvas.getContext("2d").putImageData(new ImageData(bytes, 800, 600), 0, 0);
});

int main(void) {
    unsigned char *pixels = malloc(800 * 600 * 4);
    for (int i = 0; i < 800 * 600; i++) {
        pixels[4 * i] = 255;
        pixels[4 * i + 1] = (unsigned char)i;
        pixels[4 * i + 2] = 64;
        pixels[4 * i + 3] = 255;
    }
    show(pixels);
    return 0;
}
