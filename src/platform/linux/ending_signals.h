// The one owner, in a Linux process, of the signals that ask a program to
// end (SIGTERM, SIGINT, SIGHUP). Whoever needs them registers here: the
// files seam lists its temporary files, to be removed should one of those
// signals end the program; `play` takes them over, to note them and pass
// them on to the painter. Which signals the owner takes is decided in one
// place, take_ending_signals.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace ending_signals {

// Takes each ending signal that is still at its default: its handler then
// removes every listed temporary file and ends the program by the same
// signal, as it would have ended without it (so its parent sees 128 + the
// signal's number) — or, once the program handles them itself
// (handled_by_program), only notes it and passes it on. A signal ignored (a
// program started with nohup, or in the background of a script) stays
// ignored, and one someone else's handler takes stays theirs. Called for
// every file staged: whatever set the signals meanwhile.
void take_ending_signals();

// From now on an ending signal no longer ends the program: it is noted
// (first_caught) and passed on to the child named by pass_on_to; one that
// was ignored when the program started is ignored again, whoever changed
// it since.
void handled_by_program();

// Ends the program by `sig`, at its default, as if it had never been
// handled: the listed temporary files removed first; the parent sees the
// program ended by that signal.
[[noreturn]] void end_by(int sig);

// The first ending signal noted since handled_by_program, or 0.
int first_caught();

// The program the noted signals are passed on to; 0 for none.
void pass_on_to(pid_t child);

// In a child between fork and exec: the signals back at their defaults,
// those ignored still ignored. Async-signal-safe.
void as_at_start_in_child();

// The three as a set, for sigprocmask.
sigset_t all();

// While one lives, the ending signals wait.
struct held {
    sigset_t before;
    held();
    ~held();
    held(const held &) = delete;
    held &operator=(const held &) = delete;
};

// The temporary files an ending signal removes. list_temporary is false
// when the list is full or out of memory. Both are called with the signals
// held.
bool list_temporary(const std::string &name);
void unlist_temporary(const std::string &name);

} // namespace ending_signals
