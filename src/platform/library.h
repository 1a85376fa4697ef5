// What the Allegro library needs of the system beneath it: the process
// settled before the library starts, the two selection keys, the checked
// bytes handed to its loader, and a failure told to a person. The only
// platform header that includes <allegro.h>.
#pragma once

#include "result.h"

#include <allegro.h>

#include <string>
#include <vector>

// Settles, before the library starts, what the painter's own process asks of
// the system libraries beneath it. Called first thing, before any thread.
// Gives done, or one line saying what the system lacks that the painter
// needs, such as "/proc is not mounted; ...".
result<done> prepare_library_environment();

// Starts the library: allegro_init, and its result. The signals that ask a
// program to end (SIGTERM, SIGINT, SIGHUP) stay the program's own: from then
// on they are noted, as catch_ending_signals says (ending_signal gives the
// one noted), for the program to end by end_by_signal at a step of its
// choosing; one ignored when the program started stays ignored.
int start_library();

// Ends the program because of the ending signal `signal`: the library shut
// down (allegro_exit, as its exit handler does at exit), then the program
// ended as the signal ends one that leaves it at its default, so that its
// parent sees it ended by that signal (a shell: 128 + the signal's number).
[[noreturn]] void end_by_signal(int signal);

// Makes the library's key codes for "-" and "=" (KEY_MINUS, KEY_EQUALS) come
// from the two keys right of "0" on the main row, whatever the keyboard
// layout. Called after allegro_init and before install_keyboard. Gives done,
// or the line saying the library could not take the mapping.
result<done> map_selection_keys();

// Why load_datafile_bytes gave no data file.
enum class handover_problem {
    // The system would not hold the bytes for the loader: no memory, no
    // temporary file (the line says which).
    not_held,
    // A file-size limit (ulimit -f) below them, which the process may not
    // lift: the system counts the copy held as a file written.
    over_file_size,
    not_loaded, // the library's loader failed on them
};

// Hands exactly `bytes` to the library's loader, which reads only from a
// named file, so that it sees what was checked whatever happens on disk
// meanwhile. Gives the loaded data file, or why there is none.
result<DATAFILE *, handover_problem> load_datafile_bytes(const std::vector<unsigned char> &bytes);

// Tells the person who started the program why it cannot go on: `line` is
// the one line, without a line ending. It goes to standard error; on
// Windows, a program started from Explorer has none, so there it shows in a
// message box instead, and on Linux, started from the desktop entry, in a
// dialog as well (platform/linux/dialog.h); either returns once closed.
// Gives 0, or the ending signal that closed the dialog, for the caller to
// end with (a program that notes those signals itself: `play`).
int report_failure(const std::string &line);
