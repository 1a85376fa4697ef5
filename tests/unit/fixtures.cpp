/*
 * Helpers for tests that draw 16-bit blocks, save them as bitmaps in a scratch folder, run the dat
 * tool there and compare pixels.
 */
#include "fixtures.h"

#include <cstdlib>
#include <stdexcept>

// The caller owns the returned bitmap; a ring is a one-pixel border in the mask colour, which
// masked drawing skips.
BITMAP *make_block(int w, int h, int colour, bool ring) {
    BITMAP *block = create_bitmap_ex(16, w, h);
    clear_to_color(block, colour);
    if (ring)
        rect(block, 0, 0, w - 1, h - 1, MASK16);
    return block;
}

int run_dat(const driver::scratch_folder &dir, const std::string &args) {
    // The cd happens in the child shell, so the test's own working directory stays put and args
    // can name files relative to the folder.
    const std::string command =
        "cd '" + dir.path() + "' && '" DAT_TOOL "' " + args + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

std::string save_block(const driver::scratch_folder &dir, const std::string &name, BITMAP *bitmap) {
    if (save_bmp(dir.file(name).c_str(), bitmap, nullptr) != 0)
        throw std::runtime_error("cannot save " + name);
    return name;
}

std::vector<int> pixels(BITMAP *bitmap) {
    // Row by row: in a bitmap 4 wide, pixel (1, 2) lands at index 9.
    std::vector<int> all;
    for (int y = 0; y < bitmap->h; y++)
        for (int x = 0; x < bitmap->w; x++)
            all.push_back(getpixel(bitmap, x, y));
    return all;
}

// An empty result means equal; sizes are compared first so that both bitmaps share one coordinate
// range.
std::string difference(BITMAP *actual, BITMAP *expected) {
    if (actual->w != expected->w || actual->h != expected->h)
        return "sizes differ";
    for (int y = 0; y < actual->h; y++)
        for (int x = 0; x < actual->w; x++)
            if (getpixel(actual, x, y) != getpixel(expected, x, y))
                return "first difference at (" + std::to_string(x) + ", " + std::to_string(y) +
                       "): " + std::to_string(getpixel(actual, x, y)) + " instead of " +
                       std::to_string(getpixel(expected, x, y));
    return "";
}
