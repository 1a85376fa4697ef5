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

// The most files each program has open at once, beside its standard
// streams: the tool's the file it reads or writes, then the loader's copy
// of the blocks and the loader's own; the painter's those two, its
// display's connection, and one for what the X library may open beside it
// (an input method's). play starts the painter, and so needs the painter's.
constexpr int TOOL_OPEN_FILES = 2;
constexpr int PAINTER_OPEN_FILES = 4;

// Pixels the cursor moves along an axis in one tick while an arrow is held.
constexpr int CURSOR_STEP = 3;
