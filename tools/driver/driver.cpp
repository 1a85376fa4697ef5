// The driver's small shared pieces: time and whole files.
#include "driver.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace driver {

double now_ms() {
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only the difference between two readings means
    // anything.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(double ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

std::optional<std::string> read_file(const std::string &path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file, buffer, sizeof buffer);
        if (got > 0) {
            all.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            // A folder, say: it opens, and its read is refused.
            const int why = errno;
            close(file);
            errno = why;
            return std::nullopt;
        }
    }
    close(file);
    return all;
}
} // namespace driver
