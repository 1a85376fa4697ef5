#include "datafile/writer.h"

void m16(bytes &b, unsigned v) {
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}

void m32(bytes &b, std::uint32_t v) {
    m16(b, v >> 16);
    m16(b, v & 0xFFFF);
}

void i16(bytes &b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

void i32(bytes &b, std::uint32_t v) {
    i16(b, v & 0xFFFF);
    i16(b, v >> 16);
}

void append(bytes &b, const bytes &more) {
    b.insert(b.end(), more.begin(), more.end());
}

namespace {

void text(bytes &b, const char *four) {
    b.insert(b.end(), four, four + 4);
}

} // namespace

void write_object(bytes &objects, const char *type, const bytes &payload) {
    text(objects, type);
    m32(objects, payload.size()); // stored size
    m32(objects, payload.size()); // unpacked size: the same, not compressed
    append(objects, payload);
}

bytes bitmap_payload(int depth, int width, int height, const bytes &pixels) {
    bytes b;
    m16(b, depth & 0xFFFF);
    m16(b, width);
    m16(b, height);
    append(b, pixels);
    return b;
}

bytes write_datafile(int count, const bytes &objects, bool packed) {
    bytes body;
    body.reserve(12 + objects.size());
    if (!packed) // the magic and the body in one piece: a block set is megabytes
        text(body, "slh.");
    text(body, "ALL.");
    m32(body, count);
    append(body, objects);
    if (!packed)
        return body;
    bytes file;
    text(file, "slh!");
    append(file, lzss_pack(body));
    return file;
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
        const std::size_t flags = out.size();
        out.push_back(0);
        for (int code = 0; code < 8 && i < data.size(); code++) {
            std::size_t run = 0;
            while (i > 0 && run < LONGEST && i + run < data.size() && data[i + run] == data[i - 1])
                run++;
            if (run >= SHORTEST) {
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
