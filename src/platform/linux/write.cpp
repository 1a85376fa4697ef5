// The one write of both programs on Linux (write.h).
#include "platform/linux/write.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

bool write_all(int fd, const std::vector<unsigned char> &bytes) {
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take only part: of 10 bytes, if 4 go, the next call starts at offset 4 with
        // 6 left.
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // Restoring the signal's action may itself change errno, so the write's error is kept across
    // it for the caller.
    const int error = errno;
    sigaction(SIGXFSZ, &before, nullptr);
    errno = error;
    return written == bytes.size();
}
