// The command line and the console of platform/processes.h, the same on
// Linux and the web: arguments come as UTF-8 already, and standard output
// and error take the UTF-8 bytes as they are (on the web, to the browser's
// console; a failure's line reaches the page through library.cpp).
#include "platform/processes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// ---- The command line and the console -----------------------------------------

std::vector<std::string> program_arguments(int argc, char **argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// A terminal, like the browser's console, is always someone else's: the
// shell that started the program.
void leave_own_console() {}

void write_text(standard_stream stream, const std::string &text) {
    std::FILE *to = stream == standard_stream::output ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}
