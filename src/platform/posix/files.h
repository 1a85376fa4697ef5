// What Linux and the web share beneath platform/system.h: both have the
// POSIX calls for what a name leads to, folders, reading and closing a
// file, and say a failure the same way. Only their own files include this.
#pragma once

#include "platform/system.h"
#include "result.h"

#include <sys/types.h>

namespace posix {

// The kind of file `mode` (a stat's st_mode) says.
sys::file_type type_of_mode(mode_t mode);

// The system's reason for `error` (an errno value).
problem<failed> system_reason(int error);

} // namespace posix
