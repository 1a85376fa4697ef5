// The program's icon: a small pile of the painter's cubes, 32 x 32 pixels in
// 256 colours, written as a Windows icon and as a PNG for Linux desktops.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int ICON_SIZE = 32;             // pixels, square
constexpr int ICON_PALETTE_SIZE = 256;    // 8 bits per pixel
constexpr int ICON_TRANSPARENT_INDEX = 0; // where the desktop shows through

// A new 16-bit ICON_SIZE x ICON_SIZE bitmap of the icon, drawn from the block
// art; transparent pixels hold the mask colour, pure magenta. The caller
// destroys it.
BITMAP *draw_icon();

struct icon_rgb {
    std::uint8_t r, g, b;
};

// The icon as 8-bit pixels: `palette[ICON_TRANSPARENT_INDEX]` is the unused
// slot for transparent pixels, the picture's own colours follow in the order
// they first appear, row by row.
struct indexed_icon {
    std::vector<icon_rgb> palette;    // at most ICON_PALETTE_SIZE entries
    std::vector<std::uint8_t> pixels; // ICON_SIZE rows of ICON_SIZE, top row first
};

// Builds the palette from the colours of a 16-bit ICON_SIZE x ICON_SIZE
// bitmap. False, with `error` set, when the bitmap has the wrong size or
// depth or more colours than a palette holds.
bool index_icon(BITMAP *picture, indexed_icon &icon, std::string &error);

// The bytes of a Windows .ico file holding the icon as one 8-bit image, with
// transparent pixels in its AND mask.
std::vector<std::uint8_t> encode_ico(const indexed_icon &icon);

// Writes the icon as an 8-bit palette PNG whose transparent index has alpha 0,
// each pixel `scale` x `scale` pixels (the web page's larger icons: its
// square pixels kept crisp). False, with `error` set, when the file cannot
// be written.
bool write_icon_png(const char *path, const indexed_icon &icon, std::string &error, int scale = 1);
