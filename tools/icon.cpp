#include "icon.h"

#include "block_art.h"

#include <png.h>

#include <map>

namespace {

constexpr int DEPTH = 16;

// The pile: two cubes in front, a third resting behind and above them, each
// at half the size of a block so that three fit. Drawn back to front.
constexpr int PILE_CUBE_SIZE = BLOCK_ART_SIZE / 2;
struct pile_cube {
    int block, x, y;
};
constexpr pile_cube PILE[] = {
    {3, 6, 1},   // green, behind
    {0, 1, 12},  // red, front left
    {5, 11, 12}, // blue, front right
};

// Windows icon layout: a directory of one entry, then a BMP without its file
// header whose height counts the colour rows and the AND mask rows together.
constexpr int ICONDIR_SIZE = 6;
constexpr int ICONDIRENTRY_SIZE = 16;
constexpr int BITMAPINFOHEADER_SIZE = 40;
constexpr int ICO_TYPE_ICON = 1;
constexpr int BITS_PER_PIXEL = 8;
constexpr int RGBQUAD_SIZE = 4;
constexpr int ROW_ALIGNMENT = 4; // BMP rows are padded to whole 32-bit words

constexpr int padded_row(int bytes) {
    return (bytes + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT;
}
constexpr int COLOUR_ROW_SIZE = padded_row(ICON_SIZE);
constexpr int MASK_ROW_SIZE = padded_row((ICON_SIZE + 7) / 8);

void put16(std::vector<std::uint8_t> &out, unsigned value) {
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void put32(std::vector<std::uint8_t> &out, unsigned value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

BITMAP *draw_icon() {
    BITMAP *icon = create_bitmap_ex(DEPTH, ICON_SIZE, ICON_SIZE);
    if (!icon)
        return nullptr;
    clear_to_color(icon, bitmap_mask_color(icon));
    for (const pile_cube &cube : PILE) {
        BITMAP *block = draw_block_art(cube.block);
        if (!block) {
            destroy_bitmap(icon);
            return nullptr;
        }
        // Nearest-neighbour scaling keeps the art's own colours, so the
        // palette stays small and the cubes keep their outlines.
        stretch_sprite(icon, block, cube.x, cube.y, PILE_CUBE_SIZE, PILE_CUBE_SIZE);
        destroy_bitmap(block);
    }
    return icon;
}

bool index_icon(BITMAP *picture, indexed_icon &icon, std::string &error) {
    if (bitmap_color_depth(picture) != DEPTH || picture->w != ICON_SIZE ||
        picture->h != ICON_SIZE) {
        error = "the icon picture is not " + std::to_string(ICON_SIZE) + "x" +
                std::to_string(ICON_SIZE) + " at " + std::to_string(DEPTH) + " bits";
        return false;
    }
    const int mask = bitmap_mask_color(picture);
    icon.palette.assign(1, icon_rgb{0, 0, 0});
    icon.pixels.clear();
    std::map<int, std::uint8_t> index_of;
    for (int y = 0; y < ICON_SIZE; y++) {
        for (int x = 0; x < ICON_SIZE; x++) {
            const int colour = getpixel(picture, x, y);
            if (colour == mask) {
                icon.pixels.push_back(ICON_TRANSPARENT_INDEX);
                continue;
            }
            auto found = index_of.find(colour);
            if (found == index_of.end()) {
                if (icon.palette.size() == ICON_PALETTE_SIZE) {
                    error = "the icon has more than " + std::to_string(ICON_PALETTE_SIZE - 1) +
                            " colours";
                    return false;
                }
                found = index_of.emplace(colour, icon.palette.size()).first;
                icon.palette.push_back({static_cast<std::uint8_t>(getr_depth(DEPTH, colour)),
                                        static_cast<std::uint8_t>(getg_depth(DEPTH, colour)),
                                        static_cast<std::uint8_t>(getb_depth(DEPTH, colour))});
            }
            icon.pixels.push_back(found->second);
        }
    }
    return true;
}

std::vector<std::uint8_t> encode_ico(const indexed_icon &icon) {
    const int palette_bytes = ICON_PALETTE_SIZE * RGBQUAD_SIZE;
    const int colour_bytes = COLOUR_ROW_SIZE * ICON_SIZE;
    const int mask_bytes = MASK_ROW_SIZE * ICON_SIZE;
    const int image_bytes = BITMAPINFOHEADER_SIZE + palette_bytes + colour_bytes + mask_bytes;

    std::vector<std::uint8_t> out;
    // ICONDIR
    put16(out, 0); // reserved
    put16(out, ICO_TYPE_ICON);
    put16(out, 1); // one image
    // ICONDIRENTRY; a width, height or colour count of 256 is written as 0.
    out.push_back(ICON_SIZE);
    out.push_back(ICON_SIZE);
    out.push_back(0); // 256 colours
    out.push_back(0); // reserved
    put16(out, 1);    // planes
    put16(out, BITS_PER_PIXEL);
    put32(out, image_bytes);
    put32(out, ICONDIR_SIZE + ICONDIRENTRY_SIZE);
    // BITMAPINFOHEADER
    put32(out, BITMAPINFOHEADER_SIZE);
    put32(out, ICON_SIZE);
    put32(out, 2 * ICON_SIZE); // colour rows, then mask rows
    put16(out, 1);             // planes
    put16(out, BITS_PER_PIXEL);
    put32(out, 0); // no compression
    put32(out, colour_bytes + mask_bytes);
    put32(out, 0); // horizontal resolution: unused
    put32(out, 0); // vertical resolution: unused
    put32(out, ICON_PALETTE_SIZE);
    put32(out, 0); // all colours important
    // Palette, blue first; slots the picture does not use stay black.
    for (int i = 0; i < ICON_PALETTE_SIZE; i++) {
        const icon_rgb c =
            i < static_cast<int>(icon.palette.size()) ? icon.palette[i] : icon_rgb{0, 0, 0};
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
    // BMP rows run bottom to top.
    for (int y = ICON_SIZE - 1; y >= 0; y--) {
        const auto row = icon.pixels.begin() + y * ICON_SIZE;
        out.insert(out.end(), row, row + ICON_SIZE);
        out.resize(out.size() + COLOUR_ROW_SIZE - ICON_SIZE, 0);
    }
    // AND mask: a set bit lets the desktop show through; leftmost pixel in
    // the highest bit.
    for (int y = ICON_SIZE - 1; y >= 0; y--) {
        std::vector<std::uint8_t> row(MASK_ROW_SIZE, 0);
        for (int x = 0; x < ICON_SIZE; x++)
            if (icon.pixels[y * ICON_SIZE + x] == ICON_TRANSPARENT_INDEX)
                row[x / 8] |= 0x80 >> (x % 8);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

bool write_icon_png(const char *path, const indexed_icon &icon, std::string &error, int scale) {
    constexpr std::uint8_t OPAQUE = 255, CLEAR = 0;
    std::vector<std::uint8_t> colormap;
    for (std::size_t i = 0; i < icon.palette.size(); i++) {
        const icon_rgb c = icon.palette[i];
        colormap.insert(colormap.end(),
                        {c.r, c.g, c.b, i == ICON_TRANSPARENT_INDEX ? CLEAR : OPAQUE});
    }
    const int size = ICON_SIZE * scale;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            pixels.push_back(icon.pixels[(y / scale) * ICON_SIZE + x / scale]);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = size;
    image.height = size;
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = icon.palette.size();
    if (!png_image_write_to_file(&image, path, 0, pixels.data(), size, colormap.data())) {
        error = image.message;
        return false;
    }
    return true;
}
