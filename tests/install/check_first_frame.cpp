// Checks a captured picture of the painter's window against its first frame:
// block 0 at the top-left corner over an empty, black canvas.
//
//   check-first-frame CAPTURE.png [BLOCKS.dat]
//
// Block 0 is the stored set's, drawn by the block-art tool, or with a block
// file the library's own load of its first block at the painter's 16 bits.
//
// Exit 0 when the picture is that frame; 1, with the first difference on
// stderr, when it is not.
#include "block_art.h"
#include "config.h"

#include <allegro.h>
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int RGB_CHANNELS = 3;

// A 16-bit colour in the current pixel format, as the 8-bit red, green and
// blue the display shows for it.
void to_rgb(int colour, std::uint8_t *rgb) {
    rgb[0] = getr16(colour);
    rgb[1] = getg16(colour);
    rgb[2] = getb16(colour);
}

// Whether two 8-bit channels hold the same 16-bit channel: however the X
// server widens 5 or 6 bits to 8, the top bits stay the painter's own.
bool same_channel(std::uint8_t a, std::uint8_t b, int bits) {
    return a >> (8 - bits) == b >> (8 - bits);
}
constexpr int CHANNEL_BITS[RGB_CHANNELS] = {5, 6, 5};

int fail(const char *format, int a, int b, int c, int d) {
    std::fprintf(stderr, "check-first-frame: ");
    std::fprintf(stderr, format, a, b, c, d);
    std::fprintf(stderr, "\n");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: check-first-frame CAPTURE.png [BLOCKS.dat]\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "check-first-frame: cannot read %s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> picture(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.data(), 0, nullptr)) {
        std::fprintf(stderr, "check-first-frame: cannot read %s: %s\n", argv[1], image.message);
        return 1;
    }
    const int width = image.width, height = image.height;
    if (width != DISPLAY_WIDTH || height != DISPLAY_HEIGHT)
        return fail("the picture is %dx%d, not %dx%d", width, height, DISPLAY_WIDTH,
                    DISPLAY_HEIGHT);

    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "check-first-frame: cannot start the Allegro library\n");
        return 1;
    }
    DATAFILE *set = nullptr;
    BITMAP *block = nullptr;
    if (argc == 3) {
        set_color_depth(16);
        set = load_datafile(argv[2]);
        if (!set || set[0].type != DAT_BITMAP) {
            std::fprintf(stderr, "check-first-frame: no bitmap first in %s\n", argv[2]);
            return 1;
        }
        block = static_cast<BITMAP *>(set[0].dat);
    } else if (!(block = draw_block_art(0))) {
        std::fprintf(stderr, "check-first-frame: cannot draw block 0: out of memory\n");
        return 1;
    }
    const int mask = bitmap_mask_color(block);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            std::uint8_t want[RGB_CHANNELS] = {0, 0, 0}; // black
            if (x < block->w && y < block->h && getpixel(block, x, y) != mask)
                to_rgb(getpixel(block, x, y), want);
            const std::uint8_t *got = &picture[(y * width + x) * RGB_CHANNELS];
            for (int c = 0; c < RGB_CHANNELS; c++)
                if (!same_channel(got[c], want[c], CHANNEL_BITS[c]))
                    return fail("pixel (%d, %d) is #%06X, not #%06X", x, y,
                                got[0] << 16 | got[1] << 8 | got[2],
                                want[0] << 16 | want[1] << 8 | want[2]);
        }
    }
    if (set)
        unload_datafile(set);
    else
        destroy_bitmap(block);
    return 0;
}
