// Every limit the painter puts on "Cubes.dat", in one place. Each is set
// from what a real block set needs: eight blocks, at most as large as the
// 800 x 600 display, at most 32 bits a pixel. A file within them gets its
// verdict, and loads, in well under a second and a few tens of megabytes;
// docs/block-file.md gives the same table for people (a unit test keeps the
// two the same). The refusal of a file over its size is worded in
// size_refusal.h.
#pragma once

#include <cstddef>

// The file on disk. Eight display-size blocks stored uncompressed at 32 bits
// with alpha (4 bytes a pixel) take 15,360,000 bytes; with the headers, a
// palette and properties that still leaves 1.4 MB.
constexpr std::size_t DATAFILE_MAX_BYTES = 16u << 20;

// All LZSS output of one file, whether the whole file is packed or objects
// one by one: no more than the same data unpacked may be on disk.
constexpr std::size_t DATAFILE_MAX_UNPACKED = 16u << 20;

// What the library's loader may allocate and convert for the objects it is
// given: each bitmap at its stored depth and again at 16 bits, sprites and
// their conversion, glyphs, samples, properties, nested files, and what the
// library keeps beside each. Eight display-size blocks at 32 bits cost
// 8 x 800 x 600 x (4 + 2) bytes, about 23 MB; this leaves 40% to spare.
constexpr std::size_t DATAFILE_LOADER_BUDGET = 32u << 20;

// Objects the loader is given: the block set. Objects after them are
// checked but never loaded, so they cost the loader nothing.
constexpr int DATAFILE_OBJECTS_LOADED = 8;

// Data files inside data files: dat never nests more than a few deep, and
// the check follows them by recursion.
constexpr int DATAFILE_MAX_DEPTH = 8;

// Properties before one object: dat writes a handful (name, origin, date).
constexpr int DATAFILE_MAX_PROPERTIES = 256;
