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

bytes write_datafile(int count, const bytes &objects) {
    // The twelve bytes before the objects, then the objects in one append:
    // a block set is megabytes, copied once.
    bytes file = {'s', 'l', 'h', '.', 'A', 'L', 'L', '.'};
    m32(file, count);
    append(file, objects);
    return file;
}
