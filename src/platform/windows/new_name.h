// Making something new, a file or a folder, under a name nobody had, where
// Windows only makes it if the name is free (CREATE_NEW, CreateDirectory):
// Linux has mkstemp and mkdtemp for it.
#pragma once

#include "result.h"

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
