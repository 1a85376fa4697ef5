// PNG to a picture, through libpng's simplified interface, after two checks
// of our own that bound what libpng will do with the file:
//
// - every chunk's declared length fits in the bytes left in the file, so
//   that libpng never allocates for data that is not there (it takes the
//   length on trust and would allocate it before finding the file short;
//   its own limit on a chunk's size is only a warning in this interface,
//   whose libpng state cannot be reached to lower it). Chunks that do not
//   change a pixel (text, times, Exif, anything unknown that may be left
//   out) are taken out before libpng sees the file, in the file's own
//   bytes, so that it allocates for none of them either;
// - the image data inflates to no more than the rows the header describes
//   need (with their filter bytes, pass by pass when interlaced): a stream
//   that goes on past that is refused before libpng inflates any of it.
//
// A PNG any encoder writes holds exactly that much, so no real picture is
// refused by the second check; it bounds the inflating by the picture's
// size, at most 800 x 600 pixels of 16-bit RGBA, 3.85 MB, rather than by
// what a few MB of compressed zeros can stand for (gigabytes).
#include "blocks_tool/picture.h"
#include "blocks_tool/picture/size.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr std::size_t SIGNATURE = 8;
constexpr std::uint32_t LONGEST_CHUNK = 0x7FFFFFFF; // longer: libpng refuses it itself

std::uint32_t be32(const bytes &b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

std::string damaged(const std::string &what) {
    /* TRANSLATORS: %s is what is wrong, often libpng's own English line */
    return filled(words("is a damaged PNG: %s"), {what});
}

// Where a chunk's data is.
struct span {
    std::size_t at, size;
};

constexpr std::uint32_t chunk_type(const char (&name)[5]) {
    return std::uint32_t(name[0]) << 24 | name[1] << 16 | name[2] << 8 | name[3];
}

// Whether libpng needs the chunk to make the pixels: every critical one
// (an unknown one among them, for libpng to refuse), and those ancillary
// ones that change colours or transparency; and whether it is to see the
// chunk to refuse it, its type not four letters.
bool changes_pixels(std::uint32_t type) {
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned c = type >> shift & 0xFF;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return true;
    }
    const bool critical = !(type >> 24 & 0x20);
    return critical || type == chunk_type("tRNS") || type == chunk_type("gAMA") ||
           type == chunk_type("cHRM") || type == chunk_type("sRGB") || type == chunk_type("iCCP") ||
           type == chunk_type("sBIT") || type == chunk_type("bKGD");
}

// Makes `f` the PNG libpng is to read: each chunk found to fit in the file,
// those that change no pixel taken out, the rest of the file as it was
// from where the chunks stop making sense (for libpng to refuse). Gives the
// image data's chunks, in order, as they then lie.
result<std::vector<span>> keep_what_makes_pixels(bytes &f) {
    std::vector<span> idat;
    std::size_t at = SIGNATURE, to = SIGNATURE;
    bool ended = false;
    while (!ended && f.size() - at >= 8) {
        const std::uint32_t length = be32(f, at);
        if (length > LONGEST_CHUNK)
            break;
        // The data and its 4-byte CRC: libpng's own line for a file that
        // ends early, as it gives it when it finds one itself.
        if (length > f.size() - at - 8 || f.size() - at - 8 - length < 4)
            return fail(damaged("read beyond end of data"));
        const std::uint32_t type = be32(f, at + 4);
        const std::size_t size = 12 + std::size_t(length);
        if (changes_pixels(type)) {
            if (to != at)
                std::copy(f.begin() + at, f.begin() + at + size, f.begin() + to);
            if (type == chunk_type("IDAT"))
                idat.push_back({to + 8, length});
            to += size;
        }
        at += size;
        ended = type == chunk_type("IEND");
    }
    // After the end nothing is read. Before it, what the walk could not
    // make sense of (a chunk's start cut short, a length libpng refuses
    // itself) stays for libpng to refuse.
    if (!ended) {
        std::copy(f.begin() + at, f.end(), f.begin() + to);
        to += f.size() - at;
    }
    f.resize(to);
    return idat;
}

// The bytes the image data inflates to for a picture of this header: each
// row its filter byte and its samples; an interlaced picture as its seven
// reduced pictures, an empty one adding nothing.
std::uint64_t raw_size(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                       bool interlaced) {
    const int channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    const std::uint64_t bits = std::uint64_t(channels) * bit_depth;
    const auto rows = [&](std::uint64_t w, std::uint64_t h) {
        return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8);
    };
    if (!interlaced)
        return rows(width, height);
    // Adam7: where each pass starts and how far it steps, across and down.
    const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (int p = 0; p < 7; p++)
        total += rows(width > std::uint32_t(x0[p]) ? (width - x0[p] + dx[p] - 1) / dx[p] : 0,
                      height > std::uint32_t(y0[p]) ? (height - y0[p] + dy[p] - 1) / dy[p] : 0);
    return total;
}

// Whether the image data's stream holds more than `most` bytes, found by
// inflating it into a small buffer until it ends, fails, runs out of input
// or passes `most`: the work is bounded by the input and by `most`. A
// stream that fails or ends short is left for libpng to refuse in its own
// words.
bool inflates_past(const bytes &f, const std::vector<span> &idat, std::uint64_t most) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    unsigned char scratch[16384];
    std::uint64_t out = 0;
    bool past = false, over = false;
    for (const span &s : idat) {
        z.next_in = const_cast<unsigned char *>(f.data() + s.at);
        z.avail_in = static_cast<uInt>(s.size);
        while (!over && !past && z.avail_in > 0) {
            z.next_out = scratch;
            z.avail_out = sizeof scratch;
            const int status = inflate(&z, Z_NO_FLUSH);
            out += sizeof scratch - z.avail_out;
            past = out > most;
            if (status != Z_OK)
                over = true; // ended, or failed: either way no more comes out
        }
        if (over || past)
            break;
    }
    inflateEnd(&z);
    return past;
}

void put_be32(bytes &b, std::uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back(v >> (24 - 8 * i) & 0xFF);
}

// Appends a chunk of this type and data, with its CRC.
void put_chunk(bytes &out, std::uint32_t type, const unsigned char *data, std::size_t size) {
    put_be32(out, static_cast<std::uint32_t>(size));
    const std::size_t from = out.size();
    put_be32(out, type);
    out.insert(out.end(), data, data + size);
    put_be32(out, static_cast<std::uint32_t>(
                      crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}

// What libpng's ordinary interface made of the file's rows, or its line.
struct rows_read {
    bytes rows; // each row its bytes as a file's row holds them, one after another
    std::string message;
};

[[noreturn]] void rows_failed(png_structp png, png_const_charp message) {
    auto *read = static_cast<rows_read *>(png_get_error_ptr(png));
    read->message = message;
    png_longjmp(png, 1);
}
void rows_warned(png_structp, png_const_charp) {}

// The bytes libpng reads: pieces of memory one after another, read where
// they lie (no copy of the image data is made).
struct piece {
    const unsigned char *data;
    std::size_t size;
};
struct pieces_in {
    const piece *next, *end;
    std::size_t at; // within *next
};
void read_pieces(png_structp png, png_bytep out, png_size_t length) {
    auto *in = static_cast<pieces_in *>(png_get_io_ptr(png));
    while (length > 0) {
        if (in->next == in->end)
            png_error(png, "read beyond end of data");
        const std::size_t n = std::min<std::size_t>(length, in->next->size - in->at);
        std::memcpy(out, in->next->data + in->at, n);
        out += n;
        length -= n;
        in->at += n;
        if (in->at == in->next->size)
            in->next++, in->at = 0;
    }
}

// The rows of the PNG made of `pieces` (its signature first), whatever its
// interlacing, in the file's own form (no transform asked for), through
// libpng's ordinary interface. Kept apart from any C++ object libpng's jump
// would skip over: everything it touches lives in `read` or is plain.
bool read_rows(const piece *pieces, std::size_t count, png_bytep *rows, std::size_t row_bytes,
               rows_read &read) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, rows_failed, rows_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    pieces_in in{pieces, pieces + count, SIGNATURE};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &in, read_pieces);
    png_set_sig_bytes(png, SIGNATURE);
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != row_bytes)
        png_error(png, "unexpected row size");
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The image data of an interlaced PNG of 16 bits a channel, as the stream
// of the same picture not interlaced: its rows read through libpng's
// ordinary interface from the header and the image data alone (all that
// they depend on), then filtered as none and compressed again. Costs the
// rows three times over at most (3.84 MB each for 800 x 600 RGBA).
result<bytes> stream_without_interlacing(const bytes &f, const std::vector<span> &idat,
                                         std::uint32_t width, std::uint32_t height,
                                         int colour_type) {
    const int channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    const std::size_t row_bytes = std::size_t(width) * channels * 2;
    bytes raw;
    {
        static const unsigned char iend[12] = {0,   0,   0,    0,    'I',  'E',
                                               'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        // Each image data chunk whole: its CRC for libpng to check.
        std::vector<piece> pieces = {{f.data(), SIGNATURE + 25}};
        for (const span &s : idat)
            pieces.push_back({f.data() + s.at - 8, std::size_t(s.size) + 12});
        pieces.push_back({iend, sizeof iend});
        rows_read read;
        read.rows.assign(row_bytes * height, 0);
        std::vector<png_bytep> pointers(height);
        for (std::uint32_t y = 0; y < height; y++)
            pointers[y] = read.rows.data() + row_bytes * y;
        if (!read_rows(pieces.data(), pieces.size(), pointers.data(), row_bytes, read))
            return fail(damaged(read.message));
        raw.reserve((row_bytes + 1) * height);
        for (std::uint32_t y = 0; y < height; y++) {
            raw.push_back(0); // no filter
            raw.insert(raw.end(), read.rows.begin() + row_bytes * y,
                       read.rows.begin() + row_bytes * (y + 1));
        }
    }
    bytes stream(compressBound(static_cast<uLong>(raw.size())));
    uLongf size = static_cast<uLongf>(stream.size());
    // Fast, and near what the file held.
    if (compress2(stream.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK)
        throw std::bad_alloc(); // all it can fail for, its buffer large enough
    stream.resize(size);
    return stream;
}

// `f` with its image data chunks replaced by one holding `stream`, where
// the first was, and its header saying no interlacing. Made in place:
// `f` grows only by what the new data is longer than the old.
void replace_image_data(bytes &f, const std::vector<span> &idat, const bytes &stream) {
    // The chunks after the header were found sound: walk them again, each
    // whole, and take the image data out.
    std::size_t at = SIGNATURE + 25, to = at, first = 0;
    bool found = false;
    for (const span &s : idat) {
        const std::size_t chunk = s.at - 8;
        std::memmove(f.data() + to, f.data() + at, chunk - at);
        to += chunk - at;
        if (!found)
            first = to, found = true;
        at = chunk + s.size + 12;
    }
    std::memmove(f.data() + to, f.data() + at, f.size() - at);
    to += f.size() - at;
    f.resize(to);
    bytes chunk;
    chunk.reserve(stream.size() + 12);
    put_chunk(chunk, chunk_type("IDAT"), stream.data(), stream.size());
    if (f.size() + chunk.size() > f.capacity())
        f.reserve(f.size() + chunk.size()); // exactly, not twice the file
    f.insert(f.begin() + first, chunk.begin(), chunk.end());
    f[SIGNATURE + 8 + 12] = 0;
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, f.data() + SIGNATURE + 4, 17));
    for (int i = 0; i < 4; i++)
        f[SIGNATURE + 21 + i] = crc >> (24 - 8 * i) & 0xFF;
}

} // namespace

result<picture> decode_png(bytes file) {
    const result<std::vector<span>> idat = keep_what_makes_pixels(file);
    if (!idat)
        return fail(idat.failure().line);

    // The size from a sound header, before libpng, whose own limit (a
    // million pixels either way) would call a larger picture damaged.
    if (file.size() >= SIGNATURE + 25 && be32(file, SIGNATURE) == 13 &&
        be32(file, SIGNATURE + 4) == chunk_type("IHDR") &&
        crc32(0, file.data() + SIGNATURE + 4, 17) == be32(file, SIGNATURE + 21)) {
        const std::uint32_t width = be32(file, SIGNATURE + 8), height = be32(file, SIGNATURE + 12);
        if (width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX && width && height &&
            !fits_a_block(width, height))
            return fail(too_large(width, height));
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Reads the chunks before the image data: the size is known before a
    // pixel is decoded.
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return fail(damaged(image.message));
    if (!fits_a_block(image.width, image.height)) {
        png_image_free(&image);
        return fail(too_large(image.width, image.height));
    }
    // libpng has read the header, the first chunk, and found it sound.
    const int bit_depth = file[SIGNATURE + 16], colour_type = file[SIGNATURE + 17];
    const bool interlaced = file[SIGNATURE + 20] != 0;
    if (inflates_past(file, idat.value(),
                      raw_size(image.width, image.height, bit_depth, colour_type, interlaced))) {
        png_image_free(&image);
        return fail(damaged(filled(words("its image data is more than %s x %s pixels need"),
                                   {std::to_string(image.width), std::to_string(image.height)})));
    }
    // An interlaced picture of 16 bits a channel is read as the same
    // picture not interlaced: libpng's simplified interface makes about
    // half its pixels wrong when it takes the passes down to 8 bits (its
    // issue 853, which came with the fix for CVE-2025-65018; the fix stays,
    // in the library, and this reader no longer takes the path it changed).
    if (bit_depth == 16 && interlaced && !idat.value().empty()) {
        png_image_free(&image);
        const result<bytes> stream =
            stream_without_interlacing(file, idat.value(), image.width, image.height, colour_type);
        if (!stream)
            return fail(stream.failure().line);
        replace_image_data(file, idat.value(), stream.value());
        image = png_image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
            return fail(damaged(image.message));
    }

    // libpng takes 16-bit channels without a gamma of their own as linear
    // light and would make them much lighter; paint programs write them in
    // sRGB, as they write 8-bit ones.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGBA;
    picture out;
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    const bool read = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr);
    const std::string message = image.message;
    png_image_free(&image);
    if (!read)
        return fail(damaged(message));
    out.width = image.width;
    out.height = image.height;
    return out;
}
