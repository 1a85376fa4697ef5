// A strict check of an Allegro 4 data file before the library's loader sees
// it. The loader (load_datafile) trusts every field of the file: damaged or
// hostile files crash it, hang it, corrupt its memory, or make it allocate
// and convert far more than the file holds. This check reads the whole file
// the way the loader would, and accepts it only if every field is one the
// loader handles safely, every size matches the bytes really there, and what
// the loader will do stays within the limits of block_file_limits.h.
//
// The format is in allegro4-doc's datafile.txt and packfile.txt; where they
// are silent, the loader's source (datafile.c, file.c, lzss.c) decides. What
// is checked:
//   - the packfile magic: "slh." (plain) or "slh!" (the whole file LZSS
//     compressed); anything else, password-protected files included, is
//     refused. A packed file is checked as it unpacks, so one whose header
//     or structure is wrong is refused as soon as the wrong bytes come out;
//   - the "ALL." header, the object count against the bytes that remain;
//   - every property record, every object type (any four bytes but the
//     loader's end-of-list mark, 0xFFFFFFFF), every chunk's two sizes
//     against what is there (compressed chunks must decode to exactly their
//     declared size from exactly their stored size, reading only ring slots
//     already written);
//   - nested data files, at most DATAFILE_MAX_DEPTH deep;
//   - the payload of every type the loader parses (bitmaps and compiled
//     sprites, RLE sprites, fonts, samples, MIDI), each consumed exactly;
//     other types (palettes, binary data, ...) are raw bytes;
//   - all LZSS output together, at most DATAFILE_MAX_UNPACKED bytes;
//   - what loading the first DATAFILE_OBJECTS_LOADED objects allocates and
//     converts, added up over all of them, nested ones included, at most
//     DATAFILE_LOADER_BUDGET bytes.
// Objects after those are checked the same way, so that a damaged file is
// called damaged wherever the damage is, but they are not counted against
// the budget: the loader is given a file of the first objects only.
//
// The check itself holds no more than the file, what it unpacks to and the
// file for the loader, and runs in time linear in them.
#pragma once

#include "block_file_limits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A type as four ASCII characters packed big-endian, as in the file.
constexpr std::uint32_t datafile_id(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// "BMP " -> "BMP"; bytes outside printable ASCII show as '?'.
std::string datafile_type_name(std::uint32_t type);

// What the check found in a file that passed.
struct datafile_summary {
    std::vector<std::uint32_t> types; // the top-level objects' types, in order
    // The file to hand the loader: a plain ("slh.") data file of the first
    // DATAFILE_OBJECTS_LOADED objects as they stand in the checked file
    // (objects compressed one by one stay so).
    std::vector<unsigned char> loaded;
};

// Checks the whole data file held in `bytes` (as read from disk, packfile
// magic first). Returns "" when the library's loader can read the file of
// its first objects safely and within the budget, and fills `summary` (if
// given); otherwise returns one line saying what is
// wrong, naming the object by number from 0, and its type once read, for
// example
//     object 3 (BMP): 40 x 40 pixels of 2 bytes need 3200 bytes, 3100 are there
//     object 9 (FILE), object 2 (FONT), range 0: characters 9 to 8 are not a range
// (the second: the third object of the nested data file that is the tenth).
std::string check_datafile(const unsigned char *bytes, std::size_t size,
                           datafile_summary *summary = nullptr);

// The same for a file the caller is done with: where the loader's file is
// the beginning of `bytes` (a plain file), it is made of them in place
// rather than copied, which leaves `bytes` empty; otherwise `bytes` is kept.
std::string check_datafile(std::vector<unsigned char> &&bytes, datafile_summary *summary);
