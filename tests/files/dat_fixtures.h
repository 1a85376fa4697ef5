// Data files made by the library's own dat utility, of every kind of object
// and option dat has, from inputs made here: the check must accept them all,
// and the loader load them. Shared by the checker's tests and the fuzzer's
// seed corpus (fuzz-seeds, from make_dat_fixtures.cpp).
#pragma once

#include <string>
#include <vector>

struct DatFixture {
    std::string name; // what it holds and how dat wrote it, e.g. "all-c1-s0"
    std::string path;
};

// Makes the fixtures in the folder `dir` (which must exist) with the dat at
// `dat_tool`. Each starts with eight 16-bit bitmaps, named so that dat's
// sorting keeps them first, so each is also a block file the painter takes.
// The library must be started (install_allegro) to write the inputs.
// Throws std::runtime_error when an input cannot be written or dat fails.
std::vector<DatFixture> make_dat_fixtures(const std::string &dir, const std::string &dat_tool);

// The whole file as bytes.
std::vector<unsigned char> read_bytes(const std::string &path);

// Writes `bytes` as the whole file. Throws std::runtime_error when it cannot.
void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes);
