/*
 * Builds data files in memory as nested expressions: numbers and text make chunks, chunks make
 * objects, and objects make a plain or packed file. Each function returns a new buffer and shares
 * no state with the others, so pieces can be joined with + or passed on in one expression. Sizes
 * and counts are taken from the pieces as given and their contents are not checked, which lets a
 * test put damaged bytes anywhere.
 */
#include "datafile_builder.h"

#include <algorithm>

// The left operand is taken by value, so appending to it leaves the caller's buffer alone and a
// chain of + grows the temporary.
byte_buffer operator+(byte_buffer a, const byte_buffer &b) {
    append_bytes(a, b);
    return a;
}

namespace {

// What one of the writer's numbers writes, as bytes of its own.
byte_buffer written(void (*write)(byte_buffer &, unsigned), unsigned v) {
    byte_buffer b;
    write(b, v);
    return b;
}

} // namespace

byte_buffer m16_of(unsigned v) {
    return written(append_m16, v);
}
byte_buffer m32_of(std::uint32_t v) {
    return written(append_m32, v);
}
byte_buffer i16_of(unsigned v) {
    return written(append_i16, v);
}
byte_buffer i32_of(std::uint32_t v) {
    return written(append_i32, v);
}

byte_buffer text(const std::string &s) {
    return byte_buffer(s.begin(), s.end());
}

byte_buffer filled(std::size_t n, unsigned char c) {
    return byte_buffer(n, c);
}

byte_buffer lzss_literals(const byte_buffer &data) {
    byte_buffer out;
    for (std::size_t i = 0; i < data.size(); i += 8) {
        const std::size_t n = std::min<std::size_t>(8, data.size() - i);
        // The low n bits are set, one per literal that follows: 10 bytes of data give 0xFF and 8
        // bytes, then 0x03 and 2 bytes.
        out.push_back(static_cast<unsigned char>((1u << n) - 1));
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    return out;
}

byte_buffer chunk(const byte_buffer &data) {
    // Two equal sizes mark the data as stored unpacked; packed_chunk makes the second one
    // negative.
    return m32_of(data.size()) + m32_of(data.size()) + data;
}

byte_buffer packed_chunk(const byte_buffer &data, byte_buffer (*pack)(const byte_buffer &)) {
    const byte_buffer stored = pack(data);
    // The minus sign marks the chunk as compressed: 5 bytes of data are written as 0xFFFFFFFB.
    return m32_of(stored.size()) + m32_of(-static_cast<std::int32_t>(data.size())) + stored;
}

byte_buffer object(const char *type, const byte_buffer &data) {
    byte_buffer b;
    write_object(b, type, data);
    return b;
}

// The type is a number written high byte first, so 0x424D5020 gives "BMP " and ids that are not
// text can be made too.
byte_buffer object(std::uint32_t type, const byte_buffer &data) {
    return m32_of(type) + chunk(data);
}

byte_buffer property(const char *type, const byte_buffer &value) {
    return text("prop") + text(type) + m32_of(value.size()) + value;
}

byte_buffer property(std::uint32_t type, const byte_buffer &value) {
    return text("prop") + m32_of(type) + m32_of(value.size()) + value;
}

namespace {

byte_buffer joined(const std::vector<byte_buffer> &objects) {
    byte_buffer all;
    for (const byte_buffer &o : objects)
        append_bytes(all, o);
    return all;
}

} // namespace

byte_buffer datafile_body(const std::vector<byte_buffer> &objects) {
    return text("ALL.") + m32_of(objects.size()) + joined(objects);
}

byte_buffer datafile(const std::vector<byte_buffer> &objects) {
    return write_datafile(objects.size(), joined(objects));
}

byte_buffer packed_datafile(const std::vector<byte_buffer> &objects,
                            byte_buffer (*pack)(const byte_buffer &)) {
    return text("slh!") + pack(datafile_body(objects));
}

byte_buffer bitmap(int depth, int w, int h, int pixel_bytes, unsigned char colour) {
    // Widening w first makes the whole product a size_t, so large sizes do not overflow int.
    return bitmap_payload(depth, w, h, filled(std::size_t(w) * h * pixel_bytes, colour));
}

byte_buffer first_block(int depth, int w, int h) {
    byte_buffer pixels;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Pixel (0, 0) is left out of the square. The 16-bit colours below are low byte first:
            // 0x07E0 is green and 0xF81F magenta.
            const bool lit = x < 40 && y < 40 && (x || y);
            append_bytes(pixels,
                         depth == 16
                             ? (lit ? byte_buffer{0xE0, 0x07} : byte_buffer{0x1F, 0xF8})
                             : (lit ? byte_buffer{0, 255, 0, 255} : byte_buffer{255, 0, 255, 255}));
        }
    return bitmap_payload(depth, w, h, pixels);
}

std::vector<byte_buffer> eight_blocks(int depth, int w, int h, int pixel_bytes) {
    std::vector<byte_buffer> blocks;
    const bool shown = depth == 16 || depth == -32;
    if (shown)
        blocks.push_back(object("BMP ", first_block(depth, w, h)));
    // Starts at 1 when first_block already took the first place, so there are eight either way.
    // The colour is cut to a byte: the last, 0x21 * 8 = 0x108, becomes 0x08, still unlike the
    // others.
    for (int i = shown; i < 8; i++)
        blocks.push_back(object("BMP ", bitmap(depth, w, h, pixel_bytes, 0x21 * (i + 1))));
    return blocks;
}

byte_buffer blocks_and(const byte_buffer &extra, int count, bool packed) {
    byte_buffer objects = joined(eight_blocks());
    for (int i = 0; i < count; i++)
        append_bytes(objects, extra);
    // Each copy of extra counts as one object, whatever its bytes are.
    const byte_buffer file = write_datafile(8 + count, objects);
    return packed ? packed_whole(file) : file;
}

byte_buffer empty_sprite(int depth, int w, int h) {
    const byte_buffer end_of_line = depth == 8                   ? byte_buffer{0}
                                    : depth == 15 || depth == 16 ? i16_of(0xF81F)
                                                                 : i32_of(0xFF00FF);
    // The width stands only in the header, so it adds nothing to the data: 3 lines at 16 bits take
    // 6 bytes for any w.
    byte_buffer b = m16_of(depth) + m16_of(w) + m16_of(h) + m32_of(h * end_of_line.size());
    for (int y = 0; y < h; y++)
        append_bytes(b, end_of_line);
    return b;
}

byte_buffer packed_zeros(byte_buffer start, std::size_t size) {
    // A group is 17 bytes, a flag byte and eight 2-byte references, and unpacks to 8 * 18 = 144.
    // Only whole groups are added, so the result can end up to 16 bytes short of size.
    while (start.size() + 17 <= size) {
        start.push_back(0); // a flag byte: eight references
        for (int k = 0; k < 8; k++)
            append_bytes(start, {0x00, 0x0F});
    }
    return start;
}

byte_buffer lzss_pack(const byte_buffer &data) {
    // The ring is 4096 bytes, written from slot 4078 on; a reference is 3 to
    // 18 bytes from a slot, copied byte by byte, so a reference to the slot
    // just written repeats its byte.
    constexpr unsigned RING = 4096, LONGEST = 18, SHORTEST = 3;
    byte_buffer out;
    unsigned r = RING - LONGEST;
    std::size_t i = 0;
    while (i < data.size()) {
        // Kept as an index because out may reallocate as it grows; the byte's bits are filled in
        // once each code is known.
        const std::size_t flags = out.size();
        out.push_back(0);
        for (int code = 0; code < 8 && i < data.size(); code++) {
            std::size_t run = 0;
            // The first byte has none before it, so it is always a literal. A run may be longer
            // than the one byte it copies from, since unpacking writes each byte before reading
            // the next.
            while (i > 0 && run < LONGEST && i + run < data.size() && data[i + run] == data[i - 1])
                run++;
            if (run >= SHORTEST) {
                // r is the slot the unpacker writes next, so it must advance by exactly the bytes
                // each code yields. Seven 'a's give 01 61 EE F3: a literal into slot 4078 (0xFEE),
                // then a reference to that slot with length 6 - 3 = 3 in the low four bits.
                const unsigned from = (r + RING - 1) % RING;
                out.push_back(from & 0xFF);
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

byte_buffer packed_whole(const byte_buffer &plain) {
    // The first four bytes, the plain file's magic, are replaced rather than packed, so plain must
    // hold at least four.
    return text("slh!") + lzss_pack(byte_buffer(plain.begin() + 4, plain.end()));
}
