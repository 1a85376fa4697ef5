// Writing Allegro 4 data files. The block-set tool writes its blocks with
// it, and the tests and the fuzz generator build every file they need, good
// or damaged, from the same pieces.
//
// Numbers of the structure are big-endian (the loader's pack_mget*), those
// of pixel and run data little-endian (pack_iget*).
#pragma once

#include <cstdint>
#include <vector>

// What the writer appends to.
using byte_buffer = std::vector<unsigned char>;

void append_m16(byte_buffer &b, unsigned v);
void append_m32(byte_buffer &b, std::uint32_t v);
void append_i16(byte_buffer &b, unsigned v);
void append_i32(byte_buffer &b, std::uint32_t v);
void append_bytes(byte_buffer &b, const byte_buffer &more);

// Appends an object to `objects`: its four-character type ("BMP ") and
// `payload` in a chunk that is not compressed.
void write_object(byte_buffer &objects, const char *type, const byte_buffer &payload);

// A bitmap's payload: the depth (8, 15, 16, 24, 32, or -32 for 32 bits with
// alpha), the width and height, then `pixels` row by row as the loader
// reads them (at 24 and 32 bits: red, green, blue, three bytes a pixel; at
// -32 alpha as a fourth; datafile.c's read_bitmap takes them in that order).
byte_buffer bitmap_payload(int depth, int width, int height, const byte_buffer &pixels);

// A whole data file of `count` objects written one after another into
// `objects`: "slh.", "ALL.", the count and the objects. (Files packed whole
// are for the tests alone: tests/files/datafile_builder.h.)
byte_buffer write_datafile(int count, const byte_buffer &objects);
