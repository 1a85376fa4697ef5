// A failure shown on the Linux desktop. Started from the desktop's menu
// entry or a file manager, a program has no terminal: its standard error
// goes to a log nobody reads, so the line shows in a dialog as well.
#pragma once

#include <string>

// The variable the launcher sets, for itself and the programs it starts,
// when the desktop entry started it (`block-painter --from-desktop -- %F`).
constexpr const char *FROM_DESKTOP_VARIABLE = "BLOCK_PAINTER_FROM_DESKTOP";

// When FROM_DESKTOP_VARIABLE is "1": shows `line` (one line, without a line
// ending) in a dialog on the user's X display, titled as the painter's window
// is, and returns once the person has closed it (Return or its button).
// Otherwise, and when no dialog can be shown (no xmessage, no display),
// returns at once. The line has gone to standard error already. Gives 0, or
// the ending signal (SIGTERM, SIGINT, SIGHUP) that closed the dialog when it
// did not end the program: one the program notes itself, whose code
// (128 + the signal) the caller then ends with.
int show_on_desktop(const std::string &line);
