#include "blocks_tool/convert.h"

#include "blocks_tool/limits.h"
#include "datafile/writer.h"

namespace {

constexpr unsigned char MAGENTA[3] = {255, 0, 255};

// The painter keeps 5 bits of red and blue and 6 of green: these colours
// become its mask colour, so would be holes.
bool shows_as_magenta(const unsigned char *rgb) {
    return rgb[0] >= 248 && rgb[1] <= 3 && rgb[2] >= 248;
}
bool is_magenta(const unsigned char *rgb) {
    return rgb[0] == MAGENTA[0] && rgb[1] == MAGENTA[1] && rgb[2] == MAGENTA[2];
}

} // namespace

std::vector<unsigned char> block_pixels(const picture &p) {
    std::vector<unsigned char> pixels;
    pixels.reserve(std::size_t(p.width) * p.height * 3);
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        const unsigned char *px = &p.rgba[i];
        if (px[3] < PICTURE_OPAQUE_FROM || is_magenta(px)) {
            pixels.insert(pixels.end(), MAGENTA, MAGENTA + 3);
        } else {
            const unsigned char green = shows_as_magenta(px) ? 4 : px[1];
            pixels.insert(pixels.end(), {px[0], green, px[2]});
        }
    }
    return pixels;
}

std::vector<unsigned char> block_file(const std::vector<picture> &pictures) {
    byte_buffer objects;
    std::size_t size = 0;
    for (const picture &p : pictures)
        size += 4 + 4 + 4 + 6 + std::size_t(p.width) * p.height * 3; // type, sizes, header, pixels
    objects.reserve(size);
    for (const picture &p : pictures)
        write_object(objects, "BMP ", bitmap_payload(24, p.width, p.height, block_pixels(p)));
    return write_datafile(static_cast<int>(pictures.size()), objects);
}

picture block_picture(BITMAP *block) {
    picture p;
    p.width = block->w;
    p.height = block->h;
    p.rgba.reserve(std::size_t(p.width) * p.height * 4);
    const int depth = bitmap_color_depth(block), mask = bitmap_mask_color(block);
    for (int y = 0; y < block->h; y++)
        for (int x = 0; x < block->w; x++) {
            const int c = getpixel(block, x, y);
            const int r = getr_depth(depth, c), g = getg_depth(depth, c), b = getb_depth(depth, c);
            // A block with alpha keeps it at 32 bits; the painter's 16 bits
            // do not, so its colour alone says whether it is a hole.
            if (makecol_depth(depth, r, g, b) == mask)
                p.rgba.insert(p.rgba.end(), {MAGENTA[0], MAGENTA[1], MAGENTA[2], 0});
            else
                p.rgba.insert(p.rgba.end(),
                              {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                               static_cast<unsigned char>(b), 255});
        }
    return p;
}
