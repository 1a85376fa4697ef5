// Getting "Cubes.dat" from disk to a loaded block set: the file is read once,
// checked whole, and exactly the checked bytes go to the library's loader.
#pragma once

#include <allegro.h>

#include <string>

// Loads the block file. On failure returns nullptr and sets `error` to one
// line naming the file and the problem; nothing stays loaded.
DATAFILE *load_block_set(const char *filename, std::string &error);
