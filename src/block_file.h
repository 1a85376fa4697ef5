// Getting "Cubes.dat" from disk to a loaded block set: the file is read once,
// checked whole, and exactly the checked bytes go to the library's loader.
#pragma once

#include <allegro.h>

#include <string>

// Where loading the block set stopped.
enum class block_set_problem {
    none,
    unreadable,      // missing, not a regular file, over the size limit, or a read failed
    refused,         // the check refused it: not a readable data file
    not_a_block_set, // a sound data file whose first eight objects are not all bitmaps
    not_held,        // the system would not hold the checked bytes for the loader
    not_loaded,      // the library's loader failed on a file the check passed
};

struct block_set_failure {
    block_set_problem problem = block_set_problem::none;
    std::string line; // names the file and says what is wrong
};

// Loads the block file. On failure returns nullptr and fills `failure`;
// nothing stays loaded.
DATAFILE *load_block_set(const char *filename, block_set_failure &failure);
