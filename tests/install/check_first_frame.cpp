// Waits for the painter on $DISPLAY to show its first frame exactly: block 0
// as the block art draws it, or as the library loads it from BLOCKS.dat at
// the painter's 16 bits, at the top-left corner of an 800 x 600 picture
// over an empty, black canvas. The test of the picture is the driver's
// (driver::first_frame_fault); this program only makes the block it must
// show.
//
//   check-first-frame TIMEOUT_S [BLOCKS.dat]
//
// Exit 0 when the picture is that frame; 1, with what was last wrong on
// stderr, when it is not within TIMEOUT_S seconds.
#include "block_art.h"
#include "config.h"
#include "driver.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Block 0 as 0xRRGGBB pixels, its transparent ones as the driver's
// TRANSPARENT_RGB; empty when the library cannot draw or load it.
driver::image block_zero(const char *blocks_file) {
    driver::image block;
    DATAFILE *set = nullptr;
    BITMAP *art = nullptr;
    if (blocks_file) {
        set_color_depth(16);
        set = load_datafile(blocks_file);
        if (!set || set[0].type != DAT_BITMAP)
            return block;
        art = static_cast<BITMAP *>(set[0].dat);
    } else if (!(art = draw_block_art(0))) {
        return block;
    }
    block.width = art->w;
    block.height = art->h;
    block.red_mask = 0xFF0000, block.green_mask = 0x00FF00, block.blue_mask = 0x0000FF;
    const int mask = bitmap_mask_color(art);
    for (int y = 0; y < art->h; y++)
        for (int x = 0; x < art->w; x++) {
            const int c = getpixel(art, x, y);
            block.pixels.push_back(c == mask ? driver::TRANSPARENT_RGB
                                             : getr16(c) << 16 | getg16(c) << 8 | getb16(c));
        }
    if (set)
        unload_datafile(set);
    else
        destroy_bitmap(art);
    return block;
}

int fail(const std::string &what) {
    std::fprintf(stderr, "check-first-frame: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    char *end = nullptr;
    const double timeout_s = argc == 2 || argc == 3 ? std::strtod(argv[1], &end) : -1;
    if (timeout_s < 0 || *end) {
        std::fprintf(stderr, "usage: check-first-frame TIMEOUT_S [BLOCKS.dat]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return fail("cannot start the Allegro library");
    const driver::image block = block_zero(argc == 3 ? argv[2] : nullptr);
    if (block.pixels.empty())
        return fail(argc == 3 ? std::string("no bitmap first in ") + argv[2]
                              : "cannot draw block 0: out of memory");
    try {
        const driver::display x;
        const Window w = x.wait_first_frame(timeout_s, driver::PAINTER_TITLE, &block);
        const driver::image picture = x.capture(w);
        if (picture.width != DISPLAY_WIDTH || picture.height != DISPLAY_HEIGHT)
            return fail("the picture is " + std::to_string(picture.width) + "x" +
                        std::to_string(picture.height) + ", not " + std::to_string(DISPLAY_WIDTH) +
                        "x" + std::to_string(DISPLAY_HEIGHT));
    } catch (const driver::error &e) {
        return fail(e.what());
    }
    return 0;
}
