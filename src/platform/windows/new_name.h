// Making something new, a file or a folder, under a name nobody had, where
// Windows only makes it if the name is free (CREATE_NEW, CreateDirectory):
// Linux has mkstemp and mkdtemp for it.
#pragma once

#include "result.h"

#include <windows.h>

#include <functional>
#include <string>

enum class attempt { made, taken };

// Tries `make` on `stem`, a number that no other process uses and one that
// differs on each try, and `suffix`, until it makes something: gives the
// name it made. A name taken is skipped; anything else `make` fails with
// ends it with that line, as does finding a hundred names taken ("every
// name tried is taken").
result<std::string>
make_under_new_name(const std::string &stem, const std::string &suffix,
                    const std::function<result<attempt>(const std::string &)> &make);

// A file made new, open, and its name (UTF-8).
struct new_file {
    std::string name;
    HANDLE h;
};

// Makes a new file under a name as make_under_new_name gives it, with
// CreateFileW's `access`, `share` mode and `attributes`: CREATE_NEW never
// opens a file that is already there, whoever made it. Gives it open, or
// the system's reason.
result<new_file> create_new_file(const std::string &stem, const std::string &suffix, DWORD access,
                                 DWORD share, DWORD attributes);
