// Data files for the tests, the file makers and the fuzz generator, good or
// damaged, as expressions of their pieces:
//     blocks_and(object("BMP ", bitmap(12, 2, 2, 2)))
// is eight blocks and then a bitmap of a depth the loader does not read.
// Built on the painter's own writer (src/datafile/writer.h); what only tests
// need (any ids, the LZSS packer, packed chunks, damaged pieces, packed
// zeros) is here.
#pragma once

#include "datafile/writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

byte_buffer operator+(byte_buffer a, const byte_buffer &b);

// Numbers as the file holds them: big-endian for the structure,
// little-endian for pixels and runs.
byte_buffer m16_of(unsigned v);
byte_buffer m32_of(std::uint32_t v);
byte_buffer i16_of(unsigned v);
byte_buffer i32_of(std::uint32_t v);
byte_buffer text(const std::string &s); // its characters, as ids and magics are written
byte_buffer filled(std::size_t n, unsigned char c = 0x5A);

// LZSS of literals only, a flag byte for every eight bytes: packed bytes
// whose codes end at a place a test can work out.
byte_buffer lzss_literals(const byte_buffer &data);

// A chunk: stored size, data size, the data.
byte_buffer chunk(const byte_buffer &data);
// A compressed chunk: stored size, minus the data size, `data` packed.
byte_buffer packed_chunk(const byte_buffer &data,
                         byte_buffer (*pack)(const byte_buffer &) = lzss_literals);

// An object: its type (four characters, or any four bytes) and a chunk.
byte_buffer object(const char *type, const byte_buffer &data);
byte_buffer object(std::uint32_t type, const byte_buffer &data);
// A property record, before an object: "prop", its type, a size, the value.
byte_buffer property(const char *type, const byte_buffer &value);
byte_buffer property(std::uint32_t type, const byte_buffer &value);

// "ALL.", the count and the objects.
byte_buffer datafile_body(const std::vector<byte_buffer> &objects);
// The same as a file: plain ("slh."), or packed whole ("slh!").
byte_buffer datafile(const std::vector<byte_buffer> &objects);
byte_buffer packed_datafile(const std::vector<byte_buffer> &objects,
                            byte_buffer (*pack)(const byte_buffer &) = lzss_literals);

// The library's LZSS, simply: literals, and for a run of one byte
// references to the byte before, so that even areas pack small.
byte_buffer lzss_pack(const byte_buffer &data);
// A plain data file ("slh.") packed whole with lzss_pack: "slh!" and the
// rest in LZSS.
byte_buffer packed_whole(const byte_buffer &plain);

// A bitmap's payload of one colour byte.
byte_buffer bitmap(int depth, int w, int h, int pixel_bytes, unsigned char colour = 0x5A);
// The first block as the painter shows it in its first frame: a lit 40 x
// 40 square at the top-left corner, its corner pixel and everything beyond
// it magenta, so transparent. At 16 bits or at 32 with alpha (-32).
byte_buffer first_block(int depth, int w, int h);
// Eight w x h bitmaps of `depth` as objects, each its own colour; at 16 and
// -32 bits the first is first_block, so that a file of them shows.
std::vector<byte_buffer> eight_blocks(int depth = 16, int w = 40, int h = 40, int pixel_bytes = 2);
// A data file of eight_blocks() and then `count` times `extra` (an object,
// or whatever bytes stand in for one), packed whole with lzss_pack
// when `packed`.
byte_buffer blocks_and(const byte_buffer &extra, int count = 1, bool packed = false);

// An RLE sprite of w x h pixels whose lines are all empty, each its
// end-of-line mark alone: a few bytes that the loader may make w x h pixels
// of. At 8, 15, 16, 24 or 32 bits.
byte_buffer empty_sprite(int depth, int w, int h);

// `start` and then, up to `size` bytes, flag bytes each announcing eight
// references to 18 bytes of the ring's first slots, which start as zeros:
// 135 MB out of 16 MiB.
byte_buffer packed_zeros(byte_buffer start, std::size_t size);
