// Captured pictures: their colours, and PNG files for people.
#include "driver.h"

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace driver {

namespace {

// Widens the channel under `mask` to 8 bits by repeating its top bits.
uint32_t channel8(uint32_t pixel, uint32_t mask) {
    // Without this, a zero mask would never end the search for its lowest set bit below.
    if (!mask)
        return 0;
    int shift = 0, bits = 0;
    // Finds the channel's place in the pixel: a green mask of 0x07E0 gives shift 5 and bits 6.
    while (!((mask >> shift) & 1))
        shift++;
    while ((mask >> (shift + bits)) & 1)
        bits++;
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
        return v >> (bits - 8);
    // Repeats the value until at least 8 bits are filled, then drops the surplus low bits. A 5-bit
    // 22 (10110) becomes the 10-bit 726 and, shifted right by 2, 181 (10110101). Full intensity
    // stays full: 31 gives 1023, then 255.
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return out >> (filled - 8);
}

} // namespace

uint32_t image::rgb(int x, int y) const {
    const uint32_t p = at(x, y);
    return (channel8(p, red_mask) << 16) | (channel8(p, green_mask) << 8) | channel8(p, blue_mask);
}

void image::save_png(const std::string &path) const {
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint32_t c = rgb(x, y);
            bytes.push_back(static_cast<unsigned char>(c >> 16));
            bytes.push_back(static_cast<unsigned char>(c >> 8));
            bytes.push_back(static_cast<unsigned char>(c));
        }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB;
    // The row stride of 0 tells libpng that the rows lie tightly packed, as the loop above wrote
    // them.
    if (!png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        std::string why = png.message[0] ? png.message : "unknown error";
        png_image_free(&png);
        throw error("cannot write " + path + ": " + why);
    }
}

} // namespace driver
