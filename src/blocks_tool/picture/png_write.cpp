// A picture as a PNG of 8-bit RGBA, through libpng's simplified interface.
#include "blocks_tool/picture.h"

#include <png.h>

#include <vector>

result<std::vector<unsigned char>> encode_png(const picture &p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    std::vector<unsigned char> png;
    // Once for the size, once to write.
    if (png_image_write_get_memory_size(image, size, 0, p.rgba.data(), 0, nullptr)) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, p.rgba.data(), 0, nullptr)) {
            png.resize(size);
            return png;
        }
    }
    return fail(image.message);
}
