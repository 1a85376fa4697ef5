/*
 * Turns recipes, plain structs of sizes, samples and options, into whole PNG and BMP files held in
 * byte vectors. Most PNGs go through libpng, whose output a callback gathers; others are put
 * together chunk by chunk around a zlib stream from the caller. BMPs are laid out field by field.
 * The example set is encoded in memory first and only then written to disk, and a separate search
 * lists the suite pictures already there.
 */
#include "pictures.h"

#include "datafile/writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace {

// libpng calls this again and again for one file, each time with the next bytes. The io pointer is
// png_file's own vector, so that must outlive the writing.
void to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng requires that an error handler does not return. Throwing meets that, and png_file catches
// the exception to free the libpng structs before passing it on.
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

png_recipe png_of(int colour_type, int bit_depth, int width, int height,
                  std::vector<unsigned> samples) {
    png_recipe r;
    r.colour_type = colour_type;
    r.bit_depth = bit_depth;
    r.width = width;
    r.height = height;
    r.samples = std::move(samples);
    return r;
}

bmp_recipe bmp_of(int header, int bits, int width, int height, std::vector<std::uint32_t> pixels) {
    bmp_recipe r;
    r.header = header;
    r.bits = bits;
    r.width = width;
    r.height = height;
    r.pixels = std::move(pixels);
    return r;
}

std::vector<unsigned char> png_file(const png_recipe &s) {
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
        // t[0] fills both gray and red: libpng reads gray for a grey image and the other three for
        // an RGB one, so one field serves both.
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
        // Writes the chunks that stand before the image data, so palette, tRNS and gAMA must be
        // set by now.
        png_write_info(png, info);
        // Samples below 8 bits come one a byte and are packed by libpng.
        if (s.bit_depth < 8)
            png_set_packing(png);
        const int n = channels(s.colour_type);
        const std::size_t row_samples = std::size_t(s.width) * n;
        std::vector<std::vector<unsigned char>> rows(s.height);
        for (int y = 0; y < s.height; y++)
            for (std::size_t i = 0; i < row_samples; i++) {
                // An RGB row 60 wide is 180 samples, so row 2 starts at 360. Too few samples make
                // at() throw std::out_of_range, and the catch below frees the structs then too.
                const unsigned v = s.samples.at(y * row_samples + i);
                if (s.bit_depth == 16)
                    rows[y].push_back(v >> 8); // big-endian, as in the file
                rows[y].push_back(v & 0xFF);
            }
        // Taken only when the rows are full, since push_back may move a row's bytes.
        // png_write_image gets all rows at once and makes the passes of an interlaced picture
        // itself.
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

std::vector<unsigned char> zlib_stream(const std::vector<unsigned char> &head,
                                       std::uint64_t zeros) {
    // Each MiB of zeros after a full flush compresses to the same bytes:
    // made once, written as often as needed.
    z_stream z{};
    deflateInit(&z, 9);
    // Compresses one piece in a single deflate call, so the buffer must hold all of its output.
    // deflateBound does not allow for what a flush adds, hence the 64 spare bytes; the unused end
    // is cut off. z carries over between calls, so only the first piece starts with the zlib
    // header.
    const auto deflated = [&](const unsigned char *in, std::size_t size, int flush) {
        byte_buffer out(deflateBound(&z, size) + 64);
        z.next_in = const_cast<unsigned char *>(in);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    const std::uint64_t mib = 1u << 20;
    const byte_buffer zero(mib, 0);
    byte_buffer stream = deflated(head.data(), head.size(), Z_FULL_FLUSH);
    uLong adler = adler32(adler32(0, nullptr, 0), head.data(), static_cast<uInt>(head.size()));
    const uLong adler_mib = adler32(adler32(0, nullptr, 0), zero.data(), mib);
    // For zeros of 2.5 MiB the piece is appended twice and rest is 524288. The checksum is joined
    // from that of one MiB and its length, without going over the zeros again.
    if (zeros >= mib) {
        const byte_buffer piece = deflated(zero.data(), mib, Z_FULL_FLUSH);
        for (std::uint64_t n = 0; n < zeros / mib; n++) {
            append_bytes(stream, piece);
            adler = adler32_combine(adler, adler_mib, mib);
        }
    }
    const std::size_t rest = zeros % mib;
    append_bytes(stream, deflated(zero.data(), rest, Z_FULL_FLUSH));
    adler = adler32_combine(adler, adler32(adler32(0, nullptr, 0), zero.data(), rest), rest);
    // The stream was flushed but not finished, so its end is written by hand. That works because a
    // full flush stops on a byte boundary: 0x03 holds the last-block bit and the fixed-code type,
    // and the zero bits after them are the end-of-block code.
    deflateEnd(&z);
    // The stream's end: an empty last block of fixed codes, then the
    // checksum of everything.
    stream.insert(stream.end(), {0x03, 0x00});
    append_m32(stream, static_cast<std::uint32_t>(adler));
    return stream;
}

// Nothing here looks into stream, so the chunks and their checksums come out right even when the
// image data is too short or broken. chunk must be above 0, or the loop over the stream would not
// advance. An empty stream gives no IDAT at all.
std::vector<unsigned char> png_with_stream(int width, int height, int bit_depth, int colour_type,
                                           bool interlaced, const byte_buffer &stream,
                                           std::size_t chunk) {
    byte_buffer f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto put_chunk = [&f](const char *type, const unsigned char *data, std::size_t size) {
        append_m32(f, static_cast<std::uint32_t>(size));
        // The CRC covers the type and the data but not the length, so its start is marked here.
        const std::size_t from = f.size();
        f.insert(f.end(), type, type + 4);
        f.insert(f.end(), data, data + size);
        append_m32(f, static_cast<std::uint32_t>(
                          crc32(0, f.data() + from, static_cast<uInt>(f.size() - from))));
    };
    byte_buffer header;
    append_m32(header, width);
    append_m32(header, height);
    header.insert(header.end(),
                  {static_cast<unsigned char>(bit_depth), static_cast<unsigned char>(colour_type),
                   0, 0, static_cast<unsigned char>(interlaced)});
    put_chunk("IHDR", header.data(), header.size());
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        put_chunk("IDAT", stream.data() + at, std::min(chunk, stream.size() - at));
    put_chunk("IEND", nullptr, 0);
    return f;
}

std::vector<unsigned char> bmp_file(const bmp_recipe &s) {
    const bool os2 = s.header == 12;
    const std::size_t colours = s.palette.size();
    const bool bitfields = s.compression == 3 || s.compression == 6;
    // Only the 40-byte header has its masks after it; the longer ones hold them inside, where the
    // loop that fills up the header puts them.
    const std::size_t masks = bitfields && s.header == 40 ? 4 * s.masks.size() : 0;
    const std::uint32_t pixels_at = 14 + s.header + masks + colours * (os2 ? 3 : 4);
    // Rows are padded to 4 bytes: 33 pixels of 8 bits are 264 bits, rounded up to 9 words or 36
    // bytes.
    const std::size_t stride = (std::size_t(s.width) * s.bits + 31) / 32 * 4;

    byte_buffer info;
    append_i32(info, s.header);
    if (os2) {
        append_i16(info, s.width);
        append_i16(info, s.height);
        append_i16(info, 1);
        append_i16(info, s.bits);
    } else {
        append_i32(info, s.width);
        append_i32(info, s.top_down ? -s.height : s.height);
        append_i16(info, 1);
        append_i16(info, s.bits);
        append_i32(info, s.compression);
        append_i32(info, stride * s.height);
        append_i32(info, 2835); // 72 dots an inch
        append_i32(info, 2835);
        append_i32(info, s.count_colours ? colours : 0);
        append_i32(info, 0);
        // Later headers: the masks first, then what this reader ignores
        // (colour space, end points, gamma, intent, profile).
        for (std::size_t m = 0; info.size() < std::size_t(s.header); m++)
            append_i32(info, s.header > 40 && m < s.masks.size() ? s.masks[m] : 0);
    }

    byte_buffer f = {'B', 'M'};
    append_i32(f, pixels_at + stride * s.height);
    append_i32(f, 0);
    append_i32(f, pixels_at);
    append_bytes(f, info);
    if (masks)
        for (std::uint32_t m : s.masks)
            append_i32(f, m);
    for (const auto &c : s.palette) {
        f.push_back(c[2]);
        f.push_back(c[1]);
        f.push_back(c[0]);
        if (!os2)
            f.push_back(0);
    }
    for (int row = 0; row < s.height; row++) {
        // The recipe's pixels run from the top, a BMP's rows from the bottom unless its height is
        // negative: of 17 rows, row 16 is stored first.
        const int y = s.top_down ? row : s.height - 1 - row;
        byte_buffer line;
        unsigned bits = 0, filled = 0;
        for (int x = 0; x < s.width; x++) {
            const std::uint32_t v = s.pixels.at(std::size_t(y) * s.width + x);
            switch (s.bits) {
            case 16:
                append_i16(line, v);
                break;
            case 24:
                line.push_back(v & 0xFF);
                line.push_back(v >> 8 & 0xFF);
                line.push_back(v >> 16 & 0xFF);
                break;
            case 32:
                append_i32(line, v);
                break;
            default: // 1, 4, 8: packed from the highest bit
                // Each index must fit in s.bits bits, or it would spill into the pixel before it.
                // At 4 bits, indices 1 and 2 make the byte 0x12.
                bits = bits << s.bits | v;
                filled += s.bits;
                if (filled == 8) {
                    line.push_back(bits);
                    bits = filled = 0;
                }
            }
        }
        // A row that ends inside a byte is moved up to the high bits: 1-bit pixels 1, 0, 1 make 5,
        // stored as 0xA0.
        if (filled)
            line.push_back(bits << (8 - filled));
        line.resize(stride, 0);
        append_bytes(f, line);
    }
    return f;
}

void write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Every picture is encoded before the first file is written, so a recipe that fails leaves no new
// file behind. The blocks below stand in the order of the returned paths.
std::vector<std::string> write_example_pictures(const std::string &dir) {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
    {
        png_recipe s = png_of(2, 8, 60, 45);
        for (int y = 0; y < 45; y++)
            for (int x = 0; x < 60; x++)
                s.samples.insert(s.samples.end(), {unsigned(4 * x), unsigned(5 * y), 90u});
        files.push_back({"picture-1.png", png_file(s)});
    }
    {
        // A ring: the palette's first two colours clear, inside and out.
        png_recipe s = png_of(3, 4, 50, 50);
        s.palette = {{{0, 0, 0}}, {{0, 0, 0}}, {{250, 200, 0}}, {{0, 120, 240}}};
        s.palette_alpha = {0, 0};
        for (int y = 0; y < 50; y++)
            for (int x = 0; x < 50; x++) {
                // d is the squared distance from (25, 25): below 100 is the hole, below 400 the
                // striped ring, the rest the outside. At (40, 25) d is 225 and 65 / 10 % 2 is 0,
                // giving index 2.
                const int d = (x - 25) * (x - 25) + (y - 25) * (y - 25);
                s.samples.push_back(d < 100 ? 1 : d < 400 ? 2 + (x + y) / 10 % 2 : 0);
            }
        files.push_back({"picture-2.png", png_file(s)});
    }
    {
        png_recipe s = png_of(4, 16, 800, 600);
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++)
                s.samples.insert(s.samples.end(),
                                 {unsigned(x * 81), (x / 20 + y / 20) % 2 ? 0xFFFFu : 0x2000u});
        files.push_back({"picture-3.png", png_file(s)});
    }
    {
        bmp_recipe s = bmp_of(40, 24, 1, 1);
        s.pixels = {0x336699};
        files.push_back({"picture-4.bmp", bmp_file(s)});
    }
    {
        bmp_recipe s = bmp_of(40, 8, 33, 17);
        for (int i = 0; i < 16; i++)
            s.palette.push_back({static_cast<unsigned char>(i * 16), 255, 255});
        s.palette.push_back({255, 0, 255});
        for (int y = 0; y < 17; y++)
            for (int x = 0; x < 33; x++)
                s.pixels.push_back(x == y ? 16 : (x + y) % 16);
        files.push_back({"picture-5.bmp", bmp_file(s)});
    }
    {
        png_recipe s = png_of(6, 8, 120, 7);
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 120; x++)
                s.samples.insert(s.samples.end(), {200u, unsigned(2 * x), unsigned(30 * y),
                                                   unsigned(x * 255 / 119)});
        files.push_back({"picture-6.png", png_file(s)});
    }
    {
        png_recipe s = png_of(0, 8, 7, 120);
        for (int i = 0; i < 7 * 120; i++)
            s.samples.push_back(i % 251);
        files.push_back({"picture-7.png", png_file(s)});
    }
    {
        bmp_recipe s = bmp_of(124, 32, 200, 150);
        s.compression = 3;
        s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        for (int y = 0; y < 150; y++)
            for (int x = 0; x < 200; x++) {
                // Squares of 25 pixels are clear where their column and row numbers add up to a
                // multiple of 3, and opaque elsewhere.
                const std::uint32_t alpha = (x / 25 + y / 25) % 3 ? 255 : 0;
                s.pixels.push_back(alpha << 24 | std::uint32_t(x) << 16 | std::uint32_t(y) << 8 |
                                   0x40);
            }
        files.push_back({"picture-8.bmp", bmp_file(s)});
    }
    std::vector<std::string> paths;
    for (const auto &f : files) {
        paths.push_back(dir + "/" + f.first);
        write_file(paths.back(), f.second);
    }
    return paths;
}

std::vector<std::string> suite_pictures() {
    std::vector<std::string> files;
    // A picture is left out when the folder it lies in is called html; folders further up are not
    // looked at. Extensions must be in lower case. The iterator promises no order, hence the sort.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(SUITES_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (entry.path().parent_path().filename() != "html" &&
            (extension == ".png" || extension == ".bmp"))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}
