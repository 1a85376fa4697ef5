// What each system supplies beneath the portable policy of files.h and
// new_name.h: small steps, each one system call or a few, with nothing of
// the policy in them. Only the platform's own files include this; each
// system's files.cpp implements it.
#pragma once

#include "platform/files.h"
#include "result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sys {

// ---- Reading ----------------------------------------------------------------

// An open file as the system names it: a descriptor, a handle.
using native_file = std::intptr_t;

struct opened_file {
    native_file file;
    std::uint64_t size; // as the system gives it when opened
};

// Opens a regular file for reading, without waiting on it; anything else is
// refused before a byte is read, named by what it is (not_a_regular_file).
result<opened_file> open_regular(const std::string &filename);

// Reads at most `size` bytes into `to`: how many (0 at the end of the
// file), or the system's reason.
result<std::size_t> read_some(native_file file, unsigned char *to, std::size_t size);

void close_file(native_file file);

// Whether the file is one of the system's pseudo-files, which make up what
// they give as they are read, some without end (on Linux those in /proc and
// /sys: "regular", of size 0).
bool is_pseudo_file(native_file file);

// ---- Committing -------------------------------------------------------------

// Runs `step` with the signals that end the program held back until it is
// done (where the system has them), so that none can end it half-way.
void while_ending_signals_wait(const std::function<void()> &step);

// Fails, with the system's words for it, when `path` is a folder.
result<done> not_a_folder(const std::string &path);

// How a staged file went in place: over an old file, kept aside until every
// file is in place, or under a name that had none (or whose old file the
// file system could not keep).
enum class placed { old_kept, no_old };

// Puts the staged file in place of its name; or the system's reason.
result<placed> put_in_place(const staged_file &file);

// Undoes put_in_place: the old file back under its name, or the name empty
// again. The new file is under the temporary name then, or gone.
void put_back(const staged_file &file, placed how);

// Once every file is in place: removes the old file kept aside.
void drop_old(const staged_file &file, placed how);

// Removes the temporary file, if it is still there, and forgets it.
void remove_temporary(const std::string &temporary);

// ---- New names --------------------------------------------------------------

// A number for this process, different from every other process running.
std::uint64_t process_number();

} // namespace sys
