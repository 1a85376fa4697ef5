// The process and the programs it starts, as `block-painter-blocks play`
// and both programs' start need them: the command line and the console, a
// private folder, the program's own folder, starting a program and waiting
// for it, and the signals that ask a program to end. Names are UTF-8.
#pragma once

#include "result.h"

#include <string>
#include <vector>

// ---- The command line and the console -----------------------------------------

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

enum class standard_stream { output, error };

// Writes `text` (UTF-8) to standard output or standard error, whole. A
// Windows console is given it as UTF-16, since it would show the bytes in
// its own code page ("n\xe3o" for "não"); a file, a pipe and every Linux
// terminal get the UTF-8 bytes.
void write_text(standard_stream stream, const std::string &text);

// ---- Folders ------------------------------------------------------------------

// Makes a new folder that only this user may enter, in the temporary
// folder ($TMPDIR, else /tmp; on Windows the user's temporary folder), and
// returns its path. Its name says which process made it; those whose
// process is gone (one ended by SIGKILL, or a power cut, had no time to
// remove its own) are removed first, and never one whose process lives.
result<std::string> make_private_folder();

// Removes the folder and what is in it (files and links, not what links
// point to). Quietly does what it can.
void remove_private_folder(const std::string &folder);

// The folder holding the running program.
result<std::string> own_folder();

// ---- Programs and the signals that end them -----------------------------------

// Whether `path` is a file that can be run.
bool is_program(const std::string &path);

// From now on, the signals that ask a program to end (SIGINT, SIGTERM,
// SIGHUP; on Windows Ctrl+C, Ctrl+Break and closing the console, taken as
// SIGINT and SIGTERM) no longer end this process: they are noted, and passed
// on to the program run_program is running, and a stopped one continued to
// act on it (on Windows, which has no signals to pass, it is ended). A signal that was ignored when
// the process started stays ignored. Call once, early.
void catch_ending_signals();

// The number of the first such signal caught (SIGINT, SIGTERM, SIGHUP), or 0.
int ending_signal();

// How a program ended.
struct program_ending {
    int exit_code;           // as a shell gives it: 128 + n after signal n
    int signal;              // the signal that ended it, or 0
    std::string signal_name; // the system's name for it, such as "Segmentation fault"
};

// Runs `program`, without arguments, in the folder `folder`, and waits for
// it to end. It ends with this process, however this one ends: on Linux by
// SIGTERM (SIGKILL if it ignores that), on Windows as a job's last handle
// closes. The line of a program that cannot be started names it, such as
// "cannot start \"/usr/libexec/block-painter/block-painter\": Permission
// denied".
result<program_ending> run_program(const std::string &program, const std::string &folder);

// Whether `count` more files can be open at once beside those open now:
// done, or the line saying the system's limit (ulimit -n) will not allow
// them, in the system's words ("Too many open files"). Asked at start, with
// the most a program has open at once, so that no later step fails for
// want of one and blames a file that is sound.
result<done> room_for_open_files(int count);
