// The one write of both programs on Linux: every staged file (files.cpp),
// the checked bytes for the loader (library.cpp) and the text of a failure's
// dialog (dialog.cpp).
#pragma once

#include <vector>

// Writes all of `bytes` to `fd`, or returns false with errno set. A write
// past the process's file-size limit (ulimit -f) raises SIGXFSZ, which would
// end the program without a word: ignored meanwhile, the write fails with
// EFBIG instead, which is reported.
bool write_all(int fd, const std::vector<unsigned char> &bytes);
