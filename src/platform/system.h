// What each system supplies beneath the portable files of the platform
// (files.cpp, processes.cpp, library.cpp): small steps, each one system call
// or a few, that give back a fact or the system's own reason ("Permission
// denied"); the lines a person reads are worded above them, once. Only a
// failure of a system's own making (no temporary folder on Windows, the
// sealed in-memory file on Linux) is worded by that system, in its step.
// Only the platform's own files include this; each system's folder
// implements it (linux/, windows/), and a new system supplies these steps
// alone.
#pragma once

#include "platform/files.h"
#include "platform/processes.h"
#include "result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sys {

// ---- Files: what a name leads to ----------------------------------------------

// What a name leads to, as the system tells it; `none` when no file has it.
enum class file_type {
    none,
    regular,
    folder,
    fifo,
    pipe,
    character_device,
    block_device,
    socket,
    special
};

// The type of what `path` leads to, links followed; or the system's reason.
result<file_type> type_of(const std::string &path);

// What tells one file from every other on the machine, as long as both are
// there: on Linux the device and the inode.
struct file_identity {
    std::uint64_t volume;
    std::uint64_t file;
};

// The identity of what `path` leads to, links followed; or the system's
// reason.
result<file_identity> identity_of(const std::string &path);

// Makes the folder, or gives the system's reason.
result<done> create_folder(const std::string &path);

// Removes the folder if it is empty.
void remove_folder(const std::string &path);

// ---- Files: reading -----------------------------------------------------------

// An open file as the system names it: a descriptor, a handle.
using native_file = std::intptr_t;

struct opened_file {
    native_file file;
    file_type type;
    std::uint64_t size; // as the system gives it when opened
};

// Opens a file for reading, without waiting on it (a FIFO with no writer, a
// device): open whatever its type, or the system's reason.
result<opened_file> open_for_reading(const std::string &filename);

// Reads at most `size` bytes into `to`: how many (0 at the end of the
// file), or the system's reason.
result<std::size_t> read_some(native_file file, unsigned char *to, std::size_t size);

void close_file(native_file file);

// Whether the file is one of the system's pseudo-files, which make up what
// they give as they are read, some without end (on Linux those in /proc and
// /sys: "regular", of size 0).
bool is_pseudo_file(native_file file);

// ---- Files: writing whole or not at all -----------------------------------------

// A temporary file, open for writing, and its name.
struct temporary_file {
    std::string name;
    native_file file;
};

// Makes a new, empty file under a name beginning with `stem` that no file
// had, with the permissions any new file of the user's gets, and one that
// the signals that end the program remove (where the system has them):
// open for writing, or the system's reason (nothing left behind then).
result<temporary_file> create_temporary(const std::string &stem);

// Writes all of `bytes` to the file and onto the disk, or gives the
// system's reason. Past a file-size limit the write fails with it ("File
// too large"); the program goes on.
result<done> write_whole(native_file file, const std::vector<unsigned char> &bytes);

// Closes the temporary file, from now on an ordinary file (for where it
// goes); or the system's reason.
result<done> close_temporary(const temporary_file &file);

// Removes the temporary file, if it is still there, and forgets it.
void remove_temporary(const std::string &name);

// Runs `step` with the signals that end the program held back until it is
// done (where the system has them), so that none can end it half-way.
void while_ending_signals_wait(const std::function<void()> &step);

// Fails, with the system's reason for it, when `path` is a folder.
result<done> not_a_folder(const std::string &path);

// How a staged file went in place: over an old file, kept aside until every
// file is in place, or under a name that had none (or whose old file the
// file system could not keep).
enum class placed { old_kept, no_old };

// Puts the staged file in place of its name; or the system's reason.
result<placed> put_in_place(const staged_file &file);

// Undoes put_in_place: the old file back under its name, or the name empty
// again, the new file under the temporary name or gone; or the system's
// reason why not.
result<done> put_back(const staged_file &file, placed how);

// Once every file is in place: removes the old file kept aside.
void drop_old(const staged_file &file, placed how);

// Where put_in_place keeps the old file aside while it is placed old_kept.
std::string old_kept_at(const staged_file &file);

// Leaves the file under `name` where it is, an ordinary file from now on,
// which no signal that ends the program removes (undoes create_temporary's
// listing, where the system has one).
void keep_temporary(const std::string &name);

// ---- Processes ------------------------------------------------------------------

// The folder for temporary files ($TMPDIR, else /tmp; on Windows the user's
// own, ending in a backslash), or the line saying why there is none.
result<std::string> temporary_folder();

// Makes a new folder in `parent` that only this user may enter, under a name
// nobody had that begins with `stem`: its path, or the system's reason.
result<std::string> make_private_folder_in(const std::string &parent, const std::string &stem);

// This process, in letters and digits, as no other process has been or
// will be named while the machine runs (its number, and when it started).
std::string this_process();

// Whether the process named `name` (by this_process) runs, as far as can
// be told: true when it cannot be told.
bool process_lives(const std::string &name);

// Whether `path` is a folder, itself not a link, that only this user may
// enter.
bool is_private_folder(const std::string &path);

// The path of the running program, or the system's reason.
result<std::string> own_program();

// Why run_program could not tell how a program ended.
enum class not_run {
    not_started,   // it could not be started
    ending_unknown // it ran, but how it ended cannot be learnt
};

// Runs `program`, without arguments, in `folder`, and waits for it to end;
// the ending signals caught meanwhile go to it (catch_ending_signals). Gives
// how it ended, or the system's reason why not.
result<program_ending, not_run> run_and_wait(const std::string &program, const std::string &folder);

// Ends the program as the ending signal `signal` ends one that leaves it at
// its default: its parent sees it ended by that signal (on Windows, which
// has none, exit code 128 + signal).
[[noreturn]] void end_by_signal(int signal);

// Opens `count` files at once and closes them again: done, or the system's
// reason why they cannot all be open.
result<done> open_at_once(int count);

// ---- The library's loader -------------------------------------------------------

// Exactly the checked bytes, under a name the library's loader can open,
// which nobody can change, replace or remove while it is held.
struct held_bytes {
    std::string name;
    native_file file;
};

// Why hold_for_loader could not hold the bytes.
enum class not_held {
    refused,       // the system would not do what it takes (the line says what)
    over_file_size // a file-size limit below them, that the process may not lift
};

// Holds `bytes` for the loader, or gives the line saying why not (what the
// system would not do for it).
result<held_bytes, not_held> hold_for_loader(const std::vector<unsigned char> &bytes);

// Lets go of the bytes once the loader is done.
void let_go(const held_bytes &held);

// Runs `load` (the library's loader) so that an allocation the library
// cannot have never returns into it: the loader, given no memory half-way,
// frees the objects it made twice, which glibc ends the program for. Gives
// false when it was stopped so; what it had made then stays until the
// program ends, which every caller then does. Where the library's
// allocations cannot be seen (Windows), it runs `load` as it is and gives
// true: the room asked for beforehand is the only guard there.
bool without_failed_allocations(const std::function<void()> &load);

} // namespace sys
