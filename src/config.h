// Fixed numbers of the painter. None of them is a setting: the picture, the
// logic rate and the block set are part of what the program is.
#pragma once

constexpr int DISPLAY_WIDTH = 800;
constexpr int DISPLAY_HEIGHT = 600;
// The display's colour depth: the library's loader converts every block to
// it, and the check of the block file charges that conversion
// (src/datafile/loader_cost.cpp).
constexpr int COLOUR_DEPTH = 16;

constexpr int TICKS_PER_SECOND = 30;

// The block set: the first eight objects of this file, read from the
// working directory.
constexpr const char *BLOCK_FILE = "Cubes.dat";
constexpr int BLOCK_COUNT = 8;

// Pixels the cursor moves along an axis in one tick while an arrow is held.
constexpr int CURSOR_STEP = 3;
