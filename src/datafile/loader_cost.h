// What the library's loader allocates and converts for each thing it loads,
// from its own code (datafile.c, file.c and the readers they call), and the
// running total for the objects it is given, held to DATAFILE_LOADER_BUDGET.
// The walk charges each object's parts as it checks them.
#pragma once

#include "config.h" // COLOUR_DEPTH, the depth the loader converts bitmaps and sprites to

#include <cstdint>

// A pixel's size by the depth field of bitmaps, sprites and glyphs: in the
// file and in memory. The one table of them; the check reads it for the
// bytes a payload must hold, and for what the loader makes of them.
struct pixel_format {
    int depth;        // the depth field: 8, 15, 16, 24, 32, or -32 (32 bits with alpha)
    int file_bytes;   // a pixel in the file (read_bitmap, read_rle_sprite)
    int memory_bytes; // a pixel of a bitmap of that depth (create_bitmap_ex)
    int rle_bytes;    // a run entry of an RLE sprite in memory, and a pixel of it
};

// The row of `depth`, or nullptr where the loader reads no such depth.
const pixel_format *pixel_format_of(int depth);

// What each part costs the loader, in bytes. `depth` is one that
// pixel_format_of knows.
std::uint64_t object_list_cost(std::uint64_t count); // a DATAFILE array (load_file_object)
std::uint64_t object_cost();                         // an object's own record (load_object)
std::uint64_t property_cost(std::uint64_t size);     // _load_property, _add_property
std::uint64_t raw_cost(std::uint64_t size);          // load_data_object
std::uint64_t bitmap_cost(int depth, int w, int h);  // read_bitmap, then converted
std::uint64_t compiled_sprite_cost(int w, int h);    // beyond its bitmap: get_compiled_sprite
std::uint64_t rle_sprite_cost(std::uint64_t size);   // read_rle_sprite
std::uint64_t rle_conversion_cost(int depth, int w, int h); // to the display's depth
std::uint64_t font_cost();                                  // load_font_object
std::uint64_t font_range_cost(std::uint64_t glyphs);        // read_font_mono, read_font_color
std::uint64_t mono_glyph_cost(std::uint64_t bytes);         // read_font_mono
std::uint64_t colour_glyph_cost(int depth, int w, int h);   // read_font_color
std::uint64_t sample_cost(std::uint64_t bytes);             // read_sample
std::uint64_t midi_cost();                                  // read_midi
std::uint64_t midi_track_cost(std::uint64_t length);

// What the loader allocates for the objects it is given, so far, and
// whether the object being checked is one of them.
struct loader_budget {
    std::uint64_t spent = 0;
    bool counting = false;
};

// Adds `bytes` if the object being checked is counted; fails the check once
// the total is over DATAFILE_LOADER_BUDGET.
void charge(loader_budget &budget, std::uint64_t bytes);
