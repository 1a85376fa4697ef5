#include "pictures.h"

#include "datafile/writer.h"

#include <png.h>

#include <stdexcept>

namespace {

void to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

[[noreturn]] void png_failed(png_structp, png_const_charp message) {
    throw std::runtime_error(std::string("libpng: ") + message);
}

int channels(int colour_type) {
    switch (colour_type) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

} // namespace

std::vector<unsigned char> png_file(const png_spec &s) {
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, nullptr);
    png_infop info = png_create_info_struct(png);
    try {
        png_set_write_fn(png, &out, to_vector, nullptr);
        png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
                     s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!s.palette.empty()) {
            std::vector<png_color> palette;
            for (const auto &c : s.palette)
                palette.push_back({c[0], c[1], c[2]});
            png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        }
        if (!s.palette_alpha.empty())
            png_set_tRNS(png, info, s.palette_alpha.data(),
                         static_cast<int>(s.palette_alpha.size()), nullptr);
        if (s.transparent) {
            png_color_16 colour{};
            const auto &t = *s.transparent;
            colour.gray = static_cast<png_uint_16>(t[0]);
            colour.red = static_cast<png_uint_16>(t[0]);
            colour.green = static_cast<png_uint_16>(t[1]);
            colour.blue = static_cast<png_uint_16>(t[2]);
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
        if (s.gamma > 0)
            png_set_gAMA(png, info, s.gamma);
        png_write_info(png, info);
        // Samples below 8 bits come one a byte and are packed by libpng.
        if (s.bit_depth < 8)
            png_set_packing(png);
        const int n = channels(s.colour_type);
        const std::size_t row_samples = std::size_t(s.width) * n;
        std::vector<std::vector<unsigned char>> rows(s.height);
        for (int y = 0; y < s.height; y++)
            for (std::size_t i = 0; i < row_samples; i++) {
                const unsigned v = s.samples.at(y * row_samples + i);
                if (s.bit_depth == 16)
                    rows[y].push_back(v >> 8); // big-endian, as in the file
                rows[y].push_back(v & 0xFF);
            }
        std::vector<png_bytep> pointers;
        for (auto &row : rows)
            pointers.push_back(row.data());
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<unsigned char> bmp_file(const bmp_spec &s) {
    const bool os2 = s.header == 12;
    const std::size_t colours = s.palette.size();
    const std::size_t masks = s.compression == 3 && s.header == 40 ? 4 * s.masks.size() : 0;
    const std::uint32_t pixels_at = 14 + s.header + masks + colours * (os2 ? 3 : 4);
    const std::size_t stride = (std::size_t(s.width) * s.bits + 31) / 32 * 4;

    bytes info;
    i32(info, s.header);
    if (os2) {
        i16(info, s.width);
        i16(info, s.height);
        i16(info, 1);
        i16(info, s.bits);
    } else {
        i32(info, s.width);
        i32(info, s.top_down ? -s.height : s.height);
        i16(info, 1);
        i16(info, s.bits);
        i32(info, s.compression);
        i32(info, stride * s.height);
        i32(info, 2835); // 72 dots an inch
        i32(info, 2835);
        i32(info, s.count_colours ? colours : 0);
        i32(info, 0);
        // Later headers: the masks first, then what this reader ignores
        // (colour space, end points, gamma, intent, profile).
        for (std::size_t m = 0; info.size() < std::size_t(s.header); m++)
            i32(info, s.header > 40 && m < s.masks.size() ? s.masks[m] : 0);
    }

    bytes f = {'B', 'M'};
    i32(f, pixels_at + stride * s.height);
    i32(f, 0);
    i32(f, pixels_at);
    append(f, info);
    if (masks)
        for (std::uint32_t m : s.masks)
            i32(f, m);
    for (const auto &c : s.palette) {
        f.push_back(c[2]);
        f.push_back(c[1]);
        f.push_back(c[0]);
        if (!os2)
            f.push_back(0);
    }
    for (int row = 0; row < s.height; row++) {
        const int y = s.top_down ? row : s.height - 1 - row;
        bytes line;
        unsigned bits = 0, filled = 0;
        for (int x = 0; x < s.width; x++) {
            const std::uint32_t v = s.pixels.at(std::size_t(y) * s.width + x);
            switch (s.bits) {
            case 16:
                i16(line, v);
                break;
            case 24:
                line.push_back(v & 0xFF);
                line.push_back(v >> 8 & 0xFF);
                line.push_back(v >> 16 & 0xFF);
                break;
            case 32:
                i32(line, v);
                break;
            default: // 1, 4, 8: packed from the highest bit
                bits = bits << s.bits | v;
                filled += s.bits;
                if (filled == 8) {
                    line.push_back(bits);
                    bits = filled = 0;
                }
            }
        }
        if (filled)
            line.push_back(bits << (8 - filled));
        line.resize(stride, 0);
        append(f, line);
    }
    return f;
}
