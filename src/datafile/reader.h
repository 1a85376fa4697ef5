// The bytes of one part of a data file, read front to back as the loader
// reads them: pack_mgetw/pack_mgetl (big-endian) for the structure,
// pack_igetw/pack_igetl (little-endian) for pixel and run data. Reading past
// the end fails the check with "ends early". A reader over a packed file
// asks its unpacker for more as it goes, so the structure is checked as the
// bytes come out.
#pragma once

#include "datafile/unpack.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct byte_reader {
    const unsigned char *next; // the next byte to read
    std::size_t left;          // bytes there from `next` on, so far
    // When reading what an unpacker gives: it, and the bytes it appends to.
    lzss_unpacker *source;
    const std::vector<unsigned char> *unpacked;
};

// A reader of `size` bytes at `bytes`.
byte_reader reader_of(const unsigned char *bytes, std::size_t size);
// A reader of what `source` appends to `unpacked` from offset `from` on.
// `unpacked` must have room reserved for all of it, so that what was read
// stays where it is.
byte_reader reader_of_unpacked(lzss_unpacker &source, const std::vector<unsigned char> &unpacked,
                               std::size_t from);

// Whether n more bytes are there (unpacking as far as needed).
bool has_bytes(byte_reader &r, std::size_t n);
// All the bytes that remain (unpacking all that is left).
std::size_t bytes_left(byte_reader &r);
bool reader_at_end(byte_reader &r);

unsigned read_u8(byte_reader &r);
unsigned read_m16(byte_reader &r);      // pack_mgetw
std::uint32_t read_m32(byte_reader &r); // pack_mgetl
unsigned read_i16(byte_reader &r);      // pack_igetw
std::uint32_t read_i32(byte_reader &r); // pack_igetl
// The next n bytes, as a reader of their own.
byte_reader take_bytes(byte_reader &r, std::size_t n);
void skip_bytes(byte_reader &r, std::size_t n);

// The loader keeps 16- and 32-bit fields in shorts and ints.
inline int as_short(unsigned v) {
    return static_cast<std::int16_t>(v);
}
inline int as_int(std::uint32_t v) {
    return static_cast<int>(v);
}
