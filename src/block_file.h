// Getting "Cubes.dat" from disk to a loaded block set: the file is read once,
// checked whole, and exactly the checked bytes go to the library's loader.
#pragma once

#include "result.h"

#include <allegro.h>

#include <vector>

// Where loading the block set stopped.
enum class block_set_problem {
    unreadable,      // missing, not a regular file, over the size limit, or a read failed
    refused,         // the check refused it: not a readable data file
    not_a_block_set, // a sound data file whose first eight objects are not all bitmaps
    not_held,        // the system would not hold the checked bytes for the loader
    over_file_size,  // a file-size limit the process may not lift is below them
    not_loaded,      // the library's loader failed on a file the check passed
};

// Loads the block file: the loaded data file, or the problem, whose line
// names the file and says what is wrong. Nothing stays loaded on failure.
// Given `as_read`, it gets the file's bytes as they were read and passed the
// check, for whoever hands the painter exactly those.
result<DATAFILE *, block_set_problem> load_block_set(const char *filename,
                                                     std::vector<unsigned char> *as_read = nullptr);
