// A strict check of an Allegro 4 data file before the library's loader sees
// it. The loader (load_datafile) trusts every field of the file: damaged or
// hostile files crash it, hang it, corrupt its memory, or make it allocate
// and convert far more than the file holds. This check reads the whole file
// the way the loader would, and passes it only if every field is one the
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
//     against what is there (compressed chunks must unpack to exactly their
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
// The check holds no more than the file and what it unpacks to, and runs in
// time linear in them. It reads the bytes it is handed and nothing else: it
// opens no file, calls nothing of Allegro and includes nothing from
// platform/. Beyond the standard library it uses words() alone
// (src/words.h), which puts its lines in the user's language.
//
// Its parts, in src/datafile/: walk (the structure, object by object),
// payloads (one check per type the loader parses), loader_cost (what the
// loader allocates, and the one table of pixel sizes), reader and unpack
// (the bytes as the loader reads them, packed or not), failure (how a
// problem stops the walk).
#pragma once

#include "result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Why the check refused a file, as a kind callers can act on beside the line
// people read. A file that passed has no kind: it has its layout.
enum class refusal_kind {
    damaged,      // the bytes contradict the format or themselves, or end early
    over_a_limit, // well formed, but over one of the limits of block_file_limits.h
    // Well formed, but in a form the library's loader does not read, or
    // reads wrongly: an old-format file or font, a font the loader cannot
    // free, a glyph or a run it would take for something else.
    not_for_this_loader,
};

// A refusal: its kind and one line saying what is wrong, naming the object
// by number from 0, and its type once read, for example
//     object 3 (BMP): 40 x 40 pixels of 2 bytes need 3200 bytes, 3100 are there
//     object 9 (FILE), object 2 (FONT), range 0: characters 9 to 8 are not a range
// (the second: the third object of the nested data file that is the tenth).
using datafile_problem = problem<refusal_kind>;

// Where, in a file that passed, the objects the loader is given stand.
struct datafile_layout {
    std::vector<std::uint32_t> types; // every top-level object's type, in order
    // A packed file unpacked whole, its magic first; empty for a plain file,
    // whose own bytes are the ones meant.
    std::vector<unsigned char> unpacked;
    // In those bytes: where the first DATAFILE_OBJECTS_LOADED objects end,
    // and how many objects that is.
    std::size_t loaded_end = 0;
    std::uint32_t loaded_count = 0;
    // What the loader allocates for them, as the loader-cost model counts it.
    std::uint64_t loader_cost = 0;
};

// What the check gives: the layout of a file that passed, or its refusal.
using checked_datafile = result<datafile_layout, refusal_kind>;

// Checks the whole data file held in `bytes` (as read from disk, packfile
// magic first).
checked_datafile check_datafile(const unsigned char *bytes, std::size_t size);

// The check's verdict as one value, for those who keep or compare verdicts
// (the tests, the fuzz targets): nothing for a file that passed, or its
// refusal.
using datafile_verdict = std::optional<datafile_problem>;
inline datafile_verdict verdict_of(const checked_datafile &checked) {
    if (checked)
        return std::nullopt;
    return checked.failure();
}

// The file to hand the loader: a plain ("slh.") data file of the first
// DATAFILE_OBJECTS_LOADED objects of a file that passed, as they stand in it
// (objects compressed one by one stay so). Made in place of `file`'s own
// bytes for a plain file, of the unpacked ones for a packed file.
std::vector<unsigned char> cut_loader_file(std::vector<unsigned char> file, datafile_layout layout);

// A type as four ASCII characters packed big-endian, as in the file.
constexpr std::uint32_t datafile_id(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// "BMP " -> "BMP"; bytes outside printable ASCII show as '?'.
std::string datafile_type_name(std::uint32_t type);
