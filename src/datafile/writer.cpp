#include "datafile/writer.h"

void append_m16(byte_buffer &b, unsigned v) {
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}

void append_m32(byte_buffer &b, std::uint32_t v) {
    append_m16(b, v >> 16);
    append_m16(b, v & 0xFFFF);
}

void append_i16(byte_buffer &b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

void append_i32(byte_buffer &b, std::uint32_t v) {
    append_i16(b, v & 0xFFFF);
    append_i16(b, v >> 16);
}

void append_bytes(byte_buffer &b, const byte_buffer &more) {
    b.insert(b.end(), more.begin(), more.end());
}

namespace {

void text(byte_buffer &b, const char *four) {
    b.insert(b.end(), four, four + 4);
}

} // namespace

void write_object(byte_buffer &objects, const char *type, const byte_buffer &payload) {
    text(objects, type);
    append_m32(objects, payload.size()); // stored size
    append_m32(objects, payload.size()); // unpacked size: the same, not compressed
    append_bytes(objects, payload);
}

byte_buffer bitmap_payload(int depth, int width, int height, const byte_buffer &pixels) {
    byte_buffer b;
    append_m16(b, depth & 0xFFFF);
    append_m16(b, width);
    append_m16(b, height);
    append_bytes(b, pixels);
    return b;
}

byte_buffer write_datafile(int count, const byte_buffer &objects) {
    // The twelve bytes before the objects, then the objects in one append:
    // a block set is megabytes, copied once.
    byte_buffer file = {'s', 'l', 'h', '.', 'A', 'L', 'L', '.'};
    append_m32(file, count);
    append_bytes(file, objects);
    return file;
}
