// Files, the same way on every system: read whole or by their first bytes
// within a limit, written whole or not at all, and what a name leads to.
// Names are UTF-8. Every function here is written once, in
// src/platform/files.cpp, with its policy and its lines, over the small
// steps each system supplies (src/platform/system.h).
#pragma once

#include "size_refusal.h" // a_data_file
#include "result.h"

#include <cstddef>
#include <string>
#include <vector>

// ---- Reading ----------------------------------------------------------------

// Reads the named file whole, if it is a regular file of at most `limit`
// bytes. Anything else is refused before a byte is read, without waiting on
// it (a FIFO with no writer, a device), with one line saying why not, such
// as "is a FIFO, not a regular file" or "the file is 20000000 bytes, more
// than the 16777216 a data file may be" (`kind` names what the file should
// be in that line).
result<std::vector<unsigned char>> read_regular_file(const char *filename, std::size_t limit,
                                                     const char *kind = a_data_file());

// The first `count` bytes of the named file (fewer if it is shorter), if it
// is a regular file; anything else is refused without waiting on it, with
// the same lines as read_regular_file.
result<std::vector<unsigned char>> read_file_start(const std::string &filename, std::size_t count);

// The refusals the reading gives, worded once so that they read the same on
// every system (with over_the_size_limit, which the check gives too).
std::string not_a_regular_file(const char *kind);
std::string grew_past_the_size_limit(std::size_t limit, const char *kind);

// ---- Writing: whole or not at all ---------------------------------------------
//
// Each file goes to a temporary file in the folder it is meant for and
// takes its name only when complete, so nobody ever sees half of it and a
// failure leaves what was there. Writing ignores the file-size limit's
// signal (ulimit -f), which would end the program without a word: the write
// fails instead, and says "File too large". A temporary file is removed
// when the program is ended by a signal meant to end it (on Linux SIGTERM,
// SIGINT and SIGHUP; the program then ends by that signal, as it would have,
// unless it handles them itself through catch_ending_signals).

struct staged_file {
    std::string path;      // where it goes
    std::string temporary; // where it is until then, in the same folder
};

// Writes `bytes` to a new temporary file beside `path`, with the permissions
// a new file gets. Gives the staged file, or one line saying why not, such as
// "cannot write in the folder \"out\": Permission denied" (nothing is left
// behind then).
result<staged_file> stage_file(const std::string &path, const std::vector<unsigned char> &bytes);

// Puts every staged file in place of its name, all or none: no name is
// touched while one of them is a folder, and should a later one still fail,
// those already replaced get their old files back. The line names the file,
// such as "\"out/block-3.png\": cannot put the new file in place: Is a
// directory", and the first of those whose old file could not come back, if
// one could not ("...; \"out/block-1.png\" could not be put back as it was:
// Permission denied"). That file's old contents, its only copy then, stay
// where they were kept aside, and the line ends by naming it ("; its old
// file is kept as \"out/.block-1.png.a1B2c3\""). Every other temporary
// file is gone afterwards either way.
result<done> commit_files(const std::vector<staged_file> &staged);

// Removes the temporary files.
void discard_files(const std::vector<staged_file> &staged);

// ---- What a name leads to, and folders ----------------------------------------

enum class path_kind { missing, file, folder, other };

// What `path` leads to, links followed; or why that cannot be told (the
// system's reason, such as "Permission denied").
result<path_kind> kind_of_path(const std::string &path);

// Whether two names lead to one file, links followed (on Linux the same
// device and inode): false when either leads nowhere.
bool same_file(const std::string &a, const std::string &b);

// Makes the folder, or says why not (the system's reason).
result<done> make_folder(const std::string &path);

// Removes the folder if it is empty.
void remove_empty_folder(const std::string &path);
