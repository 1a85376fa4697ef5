// How both programs end: every exit code either gives, in one place, and
// the one way to give up, with one line. For people, the manual pages list
// the same codes under EXIT STATUS (packaging/block-painter.6.in and
// packaging/block-painter-blocks.6.in); docs/windows.md repeats the
// painter's.
#pragma once

#include "platform/library.h" // report_failure

#include <string>

// block-painter.
constexpr int PAINTER_NO_LIBRARY = 1; // /proc, library, keyboard, timer, display or memory
constexpr int PAINTER_NO_BLOCKS = 2;  // the block file is missing or unusable

// block-painter-blocks, and `play` before the painter gives its own.
constexpr int TOOL_USAGE = 1;     // the command line is wrong
constexpr int TOOL_BAD_INPUT = 2; // a picture, or a block file, cannot be used
constexpr int TOOL_NO_OUTPUT = 3; // a file, or play's private folder, cannot be written
constexpr int TOOL_INTERNAL = 4;  // the library, memory, a made file the painter would refuse,
                                  // or a painter play cannot find or start

// A program ended by signal n: 128 + n, as a shell gives it.
constexpr int EXIT_SIGNAL_BASE = 128;

// Says `line` as `program`'s ("block-painter: ..."), and gives `code`, the
// exit code to end with; 128 + n when signal n closed the dialog the line
// showed in, as it ends the program.
inline int give_up(int code, const char *program, const std::string &line) {
    if (const int signal = report_failure(std::string(program) + ": " + line))
        return EXIT_SIGNAL_BASE + signal;
    return code;
}
