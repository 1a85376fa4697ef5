// What both fuzz targets do with an input the check passes.
#pragma once

#include "datafile/check.h"

#include <cstddef>
#include <string>

// Checks `bytes`; if they pass, loads the file cut for the loader, whatever
// its objects' types, reads every object through and unloads it. A passed
// file the loader cannot load stops the run with a report. Returns the
// check's verdict.
datafile_verdict load_checked(const unsigned char *bytes, std::size_t size);

// Stops the run with a report: a failure the sanitizers would not see.
[[noreturn]] void fuzz_broken(const char *what, const std::string &detail);
