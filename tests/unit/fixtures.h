// Helpers shared by the tests: small block sets in memory and data files
// made with the library's own dat utility, in a folder of the test's own
// (driver::scratch_folder, the one the end-to-end tests use too).
#pragma once

#include "scratch_folder.h"

#include <allegro.h>

#include <string>
#include <vector>

constexpr int MASK16 = 0xF81F; // pure magenta at 16 bits

// A 16-bit w x h bitmap filled with `colour`, its outer ring of pixels magenta
// when `ring` is set.
BITMAP *make_block(int w, int h, int colour, bool ring);

// Runs dat in `dir` with the given arguments; returns its exit status.
int run_dat(const driver::scratch_folder &dir, const std::string &args);

// Saves `bitmap` as a BMP file in `dir` and returns its name.
std::string save_block(const driver::scratch_folder &dir, const std::string &name, BITMAP *bitmap);

// All pixels of a 16-bit bitmap, row by row.
std::vector<int> pixels(BITMAP *bitmap);

// "" when both bitmaps hold the same pixels, else where they first differ.
std::string difference(BITMAP *actual, BITMAP *expected);
