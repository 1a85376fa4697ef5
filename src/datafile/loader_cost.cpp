#include "datafile/loader_cost.h"

#include "block_file_limits.h"
#include "datafile/failure.h"

#include <string>

namespace {

constexpr pixel_format PIXEL_FORMATS[] = {
    // depth, in the file, in memory, an RLE entry
    {8, 1, 1, 1}, {15, 2, 2, 2}, {16, 2, 2, 2}, {24, 3, 3, 4}, {32, 3, 4, 4}, {-32, 4, 4, 4},
};

// What the loader keeps beside the data of each thing it allocates (a
// BITMAP record, a glyph, a property, a list) and the allocator's own
// bookkeeping, rounded up.
constexpr std::uint64_t ALLOCATION = 128;
// An entry of a DATAFILE array, and of a property list.
constexpr std::uint64_t DATAFILE_ENTRY = 32;
constexpr std::uint64_t PROPERTY_ENTRY = 16;
// A pointer, as the loader keeps one a line of a bitmap and one a glyph of
// a font: charged at its size on the largest platform the program is built
// for (64 bits), on every one, so that a file costs the same number of
// bytes, and gets the same verdict and the same line, on 32 and 64 bits.
// The 32-bit loader then uses less than it is charged, never more.
constexpr std::uint64_t POINTER = 8;
static_assert(sizeof(void *) <= POINTER, "a pointer here is larger than the one charged");

// A bitmap the loader creates (create_bitmap_ex): its record, a pointer a
// line, the pixels.
std::uint64_t created_bitmap_cost(int depth, int w, int h) {
    return ALLOCATION + std::uint64_t(h) * POINTER +
           std::uint64_t(w) * h * pixel_format_of(depth)->memory_bytes;
}

constexpr int memory_bytes_of(int depth) {
    for (const pixel_format &f : PIXEL_FORMATS)
        if (f.depth == depth)
            return f.memory_bytes;
    return 0;
}

// An RLE sprite made from a bitmap at the display's depth (get_rle_sprite),
// at most: a run entry and a pixel for every pixel, and an end mark a line,
// of 2 bytes each.
static_assert(memory_bytes_of(COLOUR_DEPTH) == 2,
              "the sprites the loader makes are charged as 16-bit ones: the display's depth");
std::uint64_t made_sprite_cost(int w, int h) {
    return ALLOCATION + 2 * (2 * std::uint64_t(w) * h + h);
}

} // namespace

const pixel_format *pixel_format_of(int depth) {
    for (const pixel_format &f : PIXEL_FORMATS)
        if (f.depth == depth)
            return &f;
    return nullptr;
}

std::uint64_t object_list_cost(std::uint64_t count) {
    return ALLOCATION + DATAFILE_ENTRY * (count + 1); // and the end-of-list entry
}

std::uint64_t object_cost() {
    return ALLOCATION;
}

std::uint64_t property_cost(std::uint64_t size) {
    return ALLOCATION + PROPERTY_ENTRY + size + 1; // and the string's end
}

std::uint64_t raw_cost(std::uint64_t size) {
    return size;
}

// Read at the stored depth, then converted to the display's.
std::uint64_t bitmap_cost(int depth, int w, int h) {
    return created_bitmap_cost(depth, w, h) + created_bitmap_cost(COLOUR_DEPTH, w, h);
}

// Stored as a bitmap, which the library then turns into a sprite
// (get_compiled_sprite, which is get_rle_sprite where compiled sprites are
// not native code) by way of a scratch buffer as large, which it keeps.
std::uint64_t compiled_sprite_cost(int w, int h) {
    return 2 * made_sprite_cost(w, h);
}

// The sprite as stored.
std::uint64_t rle_sprite_cost(std::uint64_t size) {
    return ALLOCATION + size;
}

// At another depth than the display's, the loader draws the sprite into a
// bitmap of its depth, blits that to one of the display's and makes a new
// sprite of it, however few runs the file holds.
std::uint64_t rle_conversion_cost(int depth, int w, int h) {
    return depth == COLOUR_DEPTH ? 0 : bitmap_cost(depth, w, h) + 2 * made_sprite_cost(w, h);
}

std::uint64_t font_cost() {
    return ALLOCATION;
}

std::uint64_t font_range_cost(std::uint64_t glyphs) {
    return ALLOCATION + glyphs * POINTER;
}

std::uint64_t mono_glyph_cost(std::uint64_t bytes) {
    return ALLOCATION + bytes;
}

// 8-bit glyphs stay so; the others are converted.
std::uint64_t colour_glyph_cost(int depth, int w, int h) {
    return depth == 8 ? created_bitmap_cost(depth, w, h) : bitmap_cost(depth, w, h);
}

std::uint64_t sample_cost(std::uint64_t bytes) {
    return ALLOCATION + bytes;
}

std::uint64_t midi_cost() {
    return ALLOCATION;
}

std::uint64_t midi_track_cost(std::uint64_t length) {
    return length > 0 ? ALLOCATION + length : 0; // an empty track allocates nothing
}

void charge(loader_budget &budget, std::uint64_t bytes) {
    if (!budget.counting)
        return;
    budget.spent += bytes;
    if (budget.spent > DATAFILE_LOADER_BUDGET)
        fail_over_a_limit(
            filled(words_n("loading the file up to here takes %s byte, more than the %s the loader "
                           "may use",
                           "loading the file up to here takes %s bytes, more than the %s the "
                           "loader may use",
                           budget.spent),
                   {grouped(budget.spent), grouped(DATAFILE_LOADER_BUDGET)}));
}
