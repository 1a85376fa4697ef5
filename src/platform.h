// What differs between operating systems on the way from "Cubes.dat" to the
// library's loader. One file per system implements it (src/platform/); the
// build picks the file, so nothing else in the program needs to know.
#pragma once

#include "block_file_limits.h" // over_the_size_limit
#include "result.h"

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the named file whole, if it is a regular file of at most `limit`
// bytes. Anything else is refused before a byte is read, without waiting on
// it (a FIFO with no writer, a device), with one line saying why not, such
// as "is a FIFO, not a regular file" or "the file is 20000000 bytes, more
// than the 16777216 a data file may be" (`kind` names what the file should
// be in that line).
result<std::vector<unsigned char>> read_regular_file(const char *filename, std::size_t limit,
                                                     const char *kind = "a data file");

// The refusals both pieces give, worded once so that they read the same on
// every system (with over_the_size_limit, which the check gives too).
inline std::string not_a_regular_file(const char *kind) {
    return std::string("is ") + kind + ", not a regular file";
}
inline std::string grew_past_the_size_limit(std::size_t limit, const char *kind) {
    return "the file grew past the " + std::to_string(limit) + " bytes " + kind +
           " may be while it was read";
}

// Why load_datafile_bytes gave no data file.
enum class handover_problem {
    // The system would not hold the bytes for the loader: no memory, no
    // temporary file, a file-size limit (the line says which).
    not_held,
    not_loaded, // the library's loader failed on them
};

// Hands exactly `bytes` to the library's loader, which reads only from a
// named file, so that it sees what was checked whatever happens on disk
// meanwhile. Gives the loaded data file, or why there is none.
result<DATAFILE *, handover_problem> load_datafile_bytes(const std::vector<unsigned char> &bytes);

// Tells the person who started the painter why it cannot go on: `line` is
// the one line, without a line ending. It goes to standard error; on
// Windows, a program started from Explorer has none, so there it shows in a
// message box instead, and on Linux, started from the desktop entry, in a
// dialog as well (platform/linux/dialog.h); either returns once closed.
void report_failure(const std::string &line);

// Settles, before the library starts, what the painter's own process asks of
// the system libraries beneath it. Called first thing, before any thread.
// Returns "", or one line saying what the system lacks that the painter
// needs, such as "/proc is not mounted; ...".
result<done> prepare_library_environment();

// Makes the library's key codes for "-" and "=" (KEY_MINUS, KEY_EQUALS) come
// from the two keys right of "0" on the main row, whatever the keyboard
// layout. Called after allegro_init and before install_keyboard. False when
// the library could not take the mapping.
bool map_selection_keys();

// ---- Files written whole or not at all ----
//
// Each file goes to a temporary file in the folder it is meant for and
// takes its name only when complete, so nobody ever sees half of it and a
// failure leaves what was there. Writing ignores the file-size limit's
// signal (ulimit -f), which would end the program without a word: the write
// fails instead, and says "File too large". A temporary file is removed
// when the program is ended by a signal meant to end it (on Linux SIGTERM,
// SIGINT and SIGHUP; the program then ends by that signal, as it would have).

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
// directory". The temporary files are gone afterwards either way.
result<done> commit_files(const std::vector<staged_file> &staged);

// Removes the temporary files.
void discard_files(const std::vector<staged_file> &staged);

// ---- What a name leads to ----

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

// ---- The command line ------------------------------------------------------

// The program's arguments after its name, in UTF-8, as every other name
// here. On Windows they come from the wide-character command line: `argv`
// there is in the ANSI code page, which cannot hold every file name.
std::vector<std::string> program_arguments(int argc, char **argv);

// A console program started from Explorer (a double-click, pictures dropped
// onto it, a Start menu entry) gets a console window of its own, which would
// stand empty behind the painter and close with any line written to it
// before it could be read. This lets go of such a console, so that
// report_failure shows the line in a message box instead; a console shared
// with whoever started the program (a command prompt) stays, and so does a
// standard error that is a file or a pipe. Nothing to do on Linux.
void leave_own_console();

// ---- Playing: a private folder, the painter started in it ------------------
// What `block-painter-blocks play` asks of the system. Names are UTF-8.

// The first `count` bytes of the named file (fewer if it is shorter), if it
// is a regular file; anything else is refused without waiting on it, with
// the same lines as read_regular_file.
result<std::vector<unsigned char>> read_file_start(const std::string &filename, std::size_t count);

// Makes a new folder that only this user may enter, in the temporary
// folder ($TMPDIR, else /tmp; on Windows the user's temporary folder), and
// returns its path.
result<std::string> make_private_folder();

// Removes the folder and what is in it (files and links, not what links
// point to). Quietly does what it can.
void remove_private_folder(const std::string &folder);

// Makes `path` (which must not exist) stand for the existing file `target`:
// a link where the system allows one, else a copy.
result<done> link_or_copy(const std::string &target, const std::string &path);

// The folder holding the running program.
result<std::string> own_folder();

// Whether `path` is a file that can be run.
bool is_program(const std::string &path);

// From now on, the signals that ask a program to end (SIGINT, SIGTERM,
// SIGHUP; on Windows Ctrl+C, Ctrl+Break and closing the console, taken as
// SIGINT and SIGTERM) no longer end this process: they are noted, and passed
// on to the program run_program is running (on Windows, which has no
// signals to pass, it is ended). A signal that was ignored when the process
// started stays ignored. Call once, early.
void catch_ending_signals();

// The number of the first such signal caught (SIGINT, SIGTERM, SIGHUP), or 0.
int ending_signal();

// Runs `program`, without arguments, in the folder `folder`, and waits for
// it to end. Gives its exit code; one ended by a signal gives 128 + its
// number, as a shell does.
result<int> run_program(const std::string &program, const std::string &folder);
