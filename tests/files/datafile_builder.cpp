/*
 * Builds data files in memory as byte strings that are joined with +, from single numbers up
 * through chunks, objects and whole files. Sizes are taken from the finished inner piece, so a
 * file is put together from the inside out. The writer's functions supply the regular layout,
 * while the raw variants here let a caller combine types, depths and contents freely. Two packers
 * are included: one emits literals alone, the other also shortens runs of a repeated byte.
 */
#include "datafile_builder.h"

// The left side is taken by value, so appending to it leaves the caller's piece unchanged.
bytes operator+(bytes a, const bytes &b) {
    append(a, b);
    return a;
}

namespace {

// What one of the writer's numbers writes, as bytes of its own.
bytes written(void (*write)(bytes &, unsigned), unsigned v) {
    // The writer's functions append to a buffer. The pointer's type picks that two-argument
    // overload over the one of the same name that calls this.
    bytes b;
    write(b, v);
    return b;
}

} // namespace

bytes m16(unsigned v) {
    return written(m16, v);
}
bytes m32(std::uint32_t v) {
    return written(m32, v);
}
bytes i16(unsigned v) {
    return written(i16, v);
}
bytes i32(std::uint32_t v) {
    return written(i32, v);
}

bytes text(const std::string &s) {
    return bytes(s.begin(), s.end());
}

bytes filled(std::size_t n, unsigned char c) {
    return bytes(n, c);
}

bytes lzss_literals(const bytes &data) {
    bytes out;
    for (std::size_t i = 0; i < data.size(); i += 8) {
        // The last group may be short: 10 bytes become flag 0xFF with 8 literals, then flag 0x03
        // with 2, 12 bytes in all.
        const std::size_t n = std::min<std::size_t>(8, data.size() - i);
        out.push_back(static_cast<unsigned char>((1u << n) - 1));
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    return out;
}

bytes chunk(const bytes &data) {
    return m32(data.size()) + m32(data.size()) + data;
}

bytes packed_chunk(const bytes &data, bytes (*pack)(const bytes &)) {
    const bytes stored = pack(data);
    // The negative second size marks the chunk as packed: 10 bytes of data are written as
    // 0xFFFFFFF6.
    return m32(stored.size()) + m32(-static_cast<std::int32_t>(data.size())) + stored;
}

bytes object(const char *type, const bytes &data) {
    bytes b;
    write_object(b, type, data);
    return b;
}

bytes object(std::uint32_t type, const bytes &data) {
    return m32(type) + chunk(data);
}

// `type` must be four characters, since it is copied as it is and the size is read right after it.
bytes property(const char *type, const bytes &value) {
    return text("prop") + text(type) + m32(value.size()) + value;
}

bytes property(std::uint32_t type, const bytes &value) {
    return text("prop") + m32(type) + m32(value.size()) + value;
}

namespace {

bytes joined(const std::vector<bytes> &objects) {
    bytes all;
    for (const bytes &o : objects)
        append(all, o);
    return all;
}

} // namespace

bytes datafile_body(const std::vector<bytes> &objects) {
    return text("ALL.") + m32(objects.size()) + joined(objects);
}

bytes datafile(const std::vector<bytes> &objects) {
    return write_datafile(objects.size(), joined(objects));
}

// The magic stays outside the packed part, which begins at "ALL.".
bytes packed_datafile(const std::vector<bytes> &objects, bytes (*pack)(const bytes &)) {
    return text("slh!") + pack(datafile_body(objects));
}

bytes bitmap(int depth, int w, int h, int pixel_bytes, unsigned char colour) {
    // The pixel size is given apart from the depth, so depths without a known size work too;
    // widening `w` first keeps the product out of int.
    return bitmap_payload(depth, w, h, filled(std::size_t(w) * h * pixel_bytes, colour));
}

bytes first_block(int depth, int w, int h) {
    bytes pixels;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const bool lit = x < 40 && y < 40 && (x || y);
            // At 16 bits the pairs are 0x07E0, green, and 0xF81F, magenta, low byte first.
            append(pixels, depth == 16 ? (lit ? bytes{0xE0, 0x07} : bytes{0x1F, 0xF8})
                                       : (lit ? bytes{0, 255, 0, 255} : bytes{255, 0, 255, 255}));
        }
    return bitmap_payload(depth, w, h, pixels);
}

std::vector<bytes> eight_blocks(int depth, int w, int h, int pixel_bytes) {
    std::vector<bytes> blocks;
    const bool shown = depth == 16 || depth == -32;
    if (shown)
        blocks.push_back(object("BMP ", first_block(depth, w, h)));
    // `shown` counts as 0 or 1, so there are eight blocks either way. The last colour, 0x21 * 8 =
    // 0x108, is cut to 0x08, still unlike the others.
    for (int i = shown; i < 8; i++)
        blocks.push_back(object("BMP ", bitmap(depth, w, h, pixel_bytes, 0x21 * (i + 1))));
    return blocks;
}

bytes blocks_and(const bytes &extra, int count, bool packed) {
    bytes objects = joined(eight_blocks());
    for (int i = 0; i < count; i++)
        append(objects, extra);
    // Each `extra` counts as one object in the header, whatever its bytes hold.
    const bytes file = write_datafile(8 + count, objects);
    return packed ? packed_whole(file) : file;
}

bytes empty_sprite(int depth, int w, int h) {
    const bytes end_of_line = depth == 8                   ? bytes{0}
                              : depth == 15 || depth == 16 ? i16(0xF81F)
                                                           : i32(0xFF00FF);
    // The size field covers the marks alone, so the width adds nothing: 100 lines at 16 bits take
    // 200 bytes.
    bytes b = m16(depth) + m16(w) + m16(h) + m32(h * end_of_line.size());
    for (int y = 0; y < h; y++)
        append(b, end_of_line);
    return b;
}

bytes packed_zeros(bytes start, std::size_t size) {
    // A group is 17 bytes and unpacks to 8 * 18 = 144. Only whole groups are added, so the result
    // can end up to 16 bytes short of `size`.
    while (start.size() + 17 <= size) {
        start.push_back(0); // a flag byte: eight references
        for (int k = 0; k < 8; k++)
            append(start, {0x00, 0x0F});
    }
    return start;
}

bytes lzss_pack(const bytes &data) {
    // The ring is 4096 bytes, written from slot 4078 on; a reference is 3 to
    // 18 bytes from a slot, copied byte by byte, so a reference to the slot
    // just written repeats its byte.
    constexpr unsigned RING = 4096, LONGEST = 18, SHORTEST = 3;
    bytes out;
    unsigned r = RING - LONGEST;
    std::size_t i = 0;
    while (i < data.size()) {
        // An index, not a pointer, because the buffer may move as it grows before the flag bits
        // are set.
        const std::size_t flags = out.size();
        out.push_back(0);
        for (int code = 0; code < 8 && i < data.size(); code++) {
            std::size_t run = 0;
            // The first byte has none before it, so it goes out as a literal.
            while (i > 0 && run < LONGEST && i + run < data.size() && data[i + run] == data[i - 1])
                run++;
            if (run >= SHORTEST) {
                const unsigned from = (r + RING - 1) % RING;
                out.push_back(from & 0xFF);
                // The slot's top four bits share this byte with the length less 3. Twenty bytes of
                // 0x5A give 05 5A EE FF 5A: a literal, 18 bytes from slot 4078 = 0xFEE, and a
                // literal.
                out.push_back(((from >> 4) & 0xF0) | (run - SHORTEST));
                i += run;
                r = (r + run) % RING;
            } else {
                out[flags] |= 1 << code;
                out.push_back(data[i++]);
                r = (r + 1) % RING;
            }
        }
    }
    return out;
}

bytes packed_whole(const bytes &plain) {
    // `plain` must hold at least its four-byte magic, which is replaced here.
    return text("slh!") + lzss_pack(bytes(plain.begin() + 4, plain.end()));
}
