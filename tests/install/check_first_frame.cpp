// Waits for the painter on $DISPLAY to show its first frame exactly: block 0
// as the block art draws it, or as the library loads it from BLOCKS.dat at
// the painter's 16 bits, at the top-left corner of an 800 x 600 picture
// over an empty, black canvas. The test of the picture is the driver's
// (driver::first_frame_fault); this program only makes the block it must
// show.
//
//   check-first-frame TIMEOUT_S [BLOCKS.dat [--through-the-set]]
//
// Exit 0 when the picture is that frame; 1, with what was last wrong on
// stderr, when it is not within TIMEOUT_S seconds. With --through-the-set
// it then presses "=" again and again: each picture must be the next block
// of BLOCKS.dat alone at the corner, exactly, until every block has been
// seen to follow the one before it, the eighth to the first included.
#include "block_art.h"
#include "config.h"
#include "driver.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Block `index` as 0xRRGGBB pixels, its transparent ones as the driver's
// TRANSPARENT_RGB; empty when the library cannot draw or load it.
driver::image block_image(const char *blocks_file, int index = 0) {
    driver::image block;
    DATAFILE *set = nullptr;
    BITMAP *art = nullptr;
    if (blocks_file) {
        set_color_depth(16);
        set = load_datafile(blocks_file);
        if (!set || set[index].type != DAT_BITMAP) {
            if (set)
                unload_datafile(set);
            return block;
        }
        art = static_cast<BITMAP *>(set[index].dat);
    } else if (!(art = draw_block_art(index))) {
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

constexpr double CHANGE_TIMEOUT_MS = 5000;

// The picture once it has stayed the same for a while, no key held.
driver::image settled(const driver::display &x, Window w) {
    driver::image before = x.capture(w);
    const double deadline = driver::now_ms() + CHANGE_TIMEOUT_MS;
    for (;;) {
        driver::sleep_ms(150);
        driver::image now = x.capture(w);
        if (now.pixels == before.pixels || driver::now_ms() > deadline)
            return now;
        before = std::move(now);
    }
}

// Presses "=" until the picture changes, then lets go: one tick's step, or
// a few on a busy machine.
driver::image step(const driver::display &x, Window w) {
    const driver::image before = x.capture(w);
    x.key_down("equal");
    const double deadline = driver::now_ms() + CHANGE_TIMEOUT_MS;
    while (x.capture(w).pixels == before.pixels && driver::now_ms() < deadline)
        driver::sleep_ms(2);
    x.key_up("equal");
    return settled(x, w);
}

// "=" through the set, from block 0. A block may show the same picture as
// another (pictures repeated to make up eight), so the block shown is taken
// to be the nearest one ahead that shows it; a press that one tick saw
// moves one block, and each of the eight one-block moves must be seen once.
std::string through_the_set(const driver::display &x, Window w,
                            const std::vector<driver::image> &blocks) {
    const int count = static_cast<int>(blocks.size());
    std::set<int> moved_from;
    int shown = 0;
    for (int press = 1; press <= 80 && static_cast<int>(moved_from.size()) < count; press++) {
        const driver::image picture = step(x, w);
        int ahead = 1;
        while (ahead < count &&
               !driver::first_frame_fault(picture, &blocks[(shown + ahead) % count]).empty())
            ahead++;
        if (ahead == count)
            return "after " + std::to_string(press) +
                   " presses of \"=\" the picture is none of the other blocks at the corner: " +
                   driver::first_frame_fault(picture, &blocks[(shown + 1) % count]);
        if (ahead == 1)
            moved_from.insert(shown);
        shown = (shown + ahead) % count;
    }
    for (int b = 0; b < count; b++)
        if (!moved_from.count(b))
            return "never saw \"=\" move from block " + std::to_string(b) + " to block " +
                   std::to_string((b + 1) % count);
    return "";
}

} // namespace

int main(int argc, char **argv) {
    char *end = nullptr;
    const bool steps = argc == 4 && std::string(argv[3]) == "--through-the-set";
    const double timeout_s = argc == 2 || argc == 3 || steps ? std::strtod(argv[1], &end) : -1;
    if (timeout_s < 0 || *end) {
        std::fprintf(stderr,
                     "usage: check-first-frame TIMEOUT_S [BLOCKS.dat [--through-the-set]]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return fail("cannot start the Allegro library");
    const char *blocks_file = argc >= 3 ? argv[2] : nullptr;
    const driver::image block = block_image(blocks_file);
    if (block.pixels.empty())
        return fail(blocks_file ? std::string("no bitmap first in ") + blocks_file
                                : "cannot draw block 0: out of memory");
    std::vector<driver::image> blocks{block};
    for (int b = 1; steps && b < BLOCK_COUNT; b++) {
        blocks.push_back(block_image(blocks_file, b));
        if (blocks.back().pixels.empty())
            return fail("object " + std::to_string(b) + " of " + blocks_file + " is no bitmap");
    }
    try {
        const driver::display x;
        const Window w = x.wait_first_frame(timeout_s, driver::PAINTER_TITLE, &block);
        const driver::image picture = x.capture(w);
        if (picture.width != DISPLAY_WIDTH || picture.height != DISPLAY_HEIGHT)
            return fail("the picture is " + std::to_string(picture.width) + "x" +
                        std::to_string(picture.height) + ", not " + std::to_string(DISPLAY_WIDTH) +
                        "x" + std::to_string(DISPLAY_HEIGHT));
        if (steps) {
            const std::string fault = through_the_set(x, w, blocks);
            if (!fault.empty())
                return fail(fault);
        }
    } catch (const driver::error &e) {
        return fail(e.what());
    }
    return 0;
}
