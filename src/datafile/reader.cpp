/*
 * Reads numbers, skips and sub-readers through one bounds-checked step that moves the position
 * forward or throws. Over packed data, that step first has the unpacker append to the shared
 * vector until enough bytes are there. A plain reader has no source and works on fixed bytes.
 */
#include "datafile/reader.h"

#include <cstdint>

namespace {

// Unpacks until n bytes are there from `next` on, or the codes end.
void pull(byte_reader &r, std::size_t n) {
    if (!r.source || n <= r.left)
        return;
    // An offset into the whole output, as unpack_until wants a total size. The sum is capped
    // because bytes_left asks for SIZE_MAX, which would wrap.
    const std::size_t at = r.next - r.unpacked->data();
    unpack_until(*r.source, n > SIZE_MAX - at ? SIZE_MAX : at + n);
    // May exceed n, as codes are unpacked whole, or fall short if they end first.
    r.left = r.unpacked->size() - at;
}

const unsigned char *advance(byte_reader &r, std::size_t n) {
    if (!has_bytes(r, n))
        fail_damaged(words("ends early"));
    const unsigned char *p = r.next;
    r.next += n;
    r.left -= n;
    return p;
}

std::uint32_t read_number(byte_reader &r, int bytes, bool big_endian) {
    const unsigned char *p = advance(r, bytes);
    std::uint32_t v = 0;
    // Bytes 12 34 (hex) give 0x1234 big-endian, 0x3412 little-endian.
    for (int k = 0; k < bytes; k++)
        v = v << 8 | p[big_endian ? k : bytes - 1 - k];
    return v;
}

} // namespace

byte_reader reader_of(const unsigned char *bytes, std::size_t size) {
    return {bytes, size, nullptr, nullptr};
}

byte_reader reader_of_unpacked(lzss_unpacker &source, const std::vector<unsigned char> &unpacked,
                               std::size_t from) {
    return {unpacked.data() + from, unpacked.size() - from, &source, &unpacked};
}

bool has_bytes(byte_reader &r, std::size_t n) {
    pull(r, n);
    return n <= r.left;
}

std::size_t bytes_left(byte_reader &r) {
    pull(r, SIZE_MAX);
    return r.left;
}

bool reader_at_end(byte_reader &r) {
    return !has_bytes(r, 1);
}

unsigned read_u8(byte_reader &r) {
    return *advance(r, 1);
}
unsigned read_m16(byte_reader &r) {
    return read_number(r, 2, true);
}
std::uint32_t read_m32(byte_reader &r) {
    return read_number(r, 4, true);
}
unsigned read_i16(byte_reader &r) {
    return read_number(r, 2, false);
}
std::uint32_t read_i32(byte_reader &r) {
    return read_number(r, 4, false);
}

byte_reader take_bytes(byte_reader &r, std::size_t n) {
    const unsigned char *p = advance(r, n);
    // Needs no source: advance has already had these n bytes unpacked.
    return reader_of(p, n);
}

void skip_bytes(byte_reader &r, std::size_t n) {
    advance(r, n);
}
