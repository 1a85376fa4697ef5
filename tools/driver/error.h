// The one kind of exception the driver throws, in a header of its own so
// that scratch_folder.h, which the unit tests use without X, can throw it.
#pragma once

#include <stdexcept>

namespace driver {

// Everything that goes wrong in the driver is thrown as one of these, with a
// one-line message.
struct error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace driver
