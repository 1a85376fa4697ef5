// Files written whole or not at all: each goes to a temporary file in the
// folder it is meant for and is renamed over its name only when complete,
// so nobody ever sees half of it, and a failure leaves what was there.
#pragma once

#include <string>
#include <vector>

struct staged_file {
    std::string path;      // where it goes
    std::string temporary; // where it is until then, in the same folder
};

// Writes `bytes` to a new temporary file beside `path`, with the permissions
// a new file gets. Returns "" and fills `staged`, or one line saying why not
// (and nothing is left behind).
std::string stage_file(const std::string &path, const std::vector<unsigned char> &bytes,
                       staged_file &staged);

// Renames each staged file over its name, in order. Returns "" or one line
// saying why not; the files not renamed by then are removed.
std::string commit_files(const std::vector<staged_file> &staged);

// Removes the temporary files.
void discard_files(const std::vector<staged_file> &staged);
