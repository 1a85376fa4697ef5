// The walk through a data file's structure, in the order the file is laid
// out, each step in front of the loader function it stands for: the magic,
// the header, the objects with their properties and chunks, and nested data
// files; each payload goes to its check (payloads.h).
#pragma once

#include "block_file_limits.h"
#include "datafile/check.h"
#include "datafile/loader_cost.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct walk_place {
    enum class of { object, property, range } what;
    int number;
    std::string type; // an object's, once read
};

struct walk_state {
    // LZSS output still allowed, the whole file's and its chunks' together.
    std::size_t unpacked_allowance = DATAFILE_MAX_UNPACKED;
    int depth = 0; // of nested data files
    loader_budget budget;
    // Where the walk is, outermost first: object 9 (FILE), range 0. Each
    // step pushes its place before it checks it and pops it after, so a
    // problem leaves the place where it was found. Put in words only when
    // there is a problem to tell (check.cpp).
    std::vector<walk_place> where;
    // Where the objects the loader is given end, and how many they are.
    const unsigned char *loaded_end = nullptr;
    std::uint32_t loaded_count = 0;
};

// Walks the whole file, from its packfile magic (pack_fopen, load_datafile),
// and returns where the objects the loader is given stand. A problem throws
// a check_failure (failure.h), with `state.where` saying where it was found.
datafile_layout walk_datafile(walk_state &state, const unsigned char *bytes, std::size_t size);
