// Draws the picture of the Windows installer's welcome and finish pages
// from the painter's own art: its icon, large, over the eight blocks, on a
// sky that fades to white. NSIS shows it at the pages' left (164 x 314
// pixels, a BMP file).
//
//   make-installer-picture OUTPUT.bmp

#include "block_art.h"
#include "icon.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int WIDTH = 164, HEIGHT = 314; // what NSIS's pages leave for it
constexpr int ICON_SCALE = 4;
constexpr int BLOCKS_PER_ROW = BLOCK_ART_COUNT / 2;

int fail(const char *why) {
    std::fprintf(stderr, "make-installer-picture: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-installer-picture OUTPUT.bmp\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return fail("cannot start the Allegro library");
    BITMAP *icon = draw_icon();
    BITMAP *picture = icon ? create_bitmap_ex(bitmap_color_depth(icon), WIDTH, HEIGHT) : nullptr;
    if (!picture)
        return fail("cannot draw the picture: out of memory");
    const int depth = bitmap_color_depth(picture);
    for (int y = 0; y < HEIGHT; y++) {
        const int fade = 255 * y / (HEIGHT - 1); // 0 at the top, 255 at the bottom
        hline(picture, 0, y, WIDTH - 1,
              makecol_depth(depth, 120 + 135 * fade / 255, 180 + 75 * fade / 255,
                            240 + 15 * fade / 255));
    }
    const int icon_size = ICON_SIZE * ICON_SCALE;
    stretch_sprite(picture, icon, (WIDTH - icon_size) / 2, 36, icon_size, icon_size);
    destroy_bitmap(icon);
    const int row_width = BLOCKS_PER_ROW * BLOCK_ART_SIZE;
    for (int i = 0; i < BLOCK_ART_COUNT; i++) {
        BITMAP *block = draw_block_art(i);
        if (!block)
            return fail("cannot draw the picture: out of memory");
        draw_sprite(picture, block, (WIDTH - row_width) / 2 + i % BLOCKS_PER_ROW * BLOCK_ART_SIZE,
                    200 + i / BLOCKS_PER_ROW * (BLOCK_ART_SIZE + 6));
        destroy_bitmap(block);
    }
    // A 24-bit BMP: no time or name of the build in it.
    if (save_bmp(argv[1], picture, nullptr) != 0)
        return fail("cannot write the picture");
    destroy_bitmap(picture);
    return 0;
}
