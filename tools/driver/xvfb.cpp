// A virtual display of the driver's own: Xvfb on a free number from 100 up.
#include "driver.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace driver {

namespace {

// Starts Xvfb on display `number`; returns true once it is ready (it writes
// the number to the pipe then), false if it ended first (the number is
// taken) or did not get ready within `timeout_ms`.
bool start_xvfb(process &server, int number, int width, int height, int depth, double timeout_ms) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw error(std::string("cannot make a pipe: ") + std::strerror(errno));
    process::options o;
    o.argv = {"Xvfb",
              ":" + std::to_string(number),
              "-displayfd",
              std::to_string(fds[1]),
              "-screen",
              "0",
              std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
              "-nolisten",
              "tcp",
              "-noreset"};
    if (const char *log = std::getenv("PAINTER_DRIVER_XVFB_LOG"))
        o.stderr_path = log;
    o.keep_fds = {fds[1]};
    try {
        server = process(o);
    } catch (...) {
        close(fds[0]), close(fds[1]);
        throw;
    }
    close(fds[1]);
    std::string line;
    bool complete = false;
    const double deadline = now_ms() + timeout_ms;
    while (!complete) {
        const double left = deadline - now_ms();
        if (left <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char c;
        if (read(fds[0], &c, 1) <= 0)
            break; // Xvfb ended: the display is taken
        if (c == '\n')
            complete = true;
        else
            line += c;
    }
    close(fds[0]);
    if (complete && line == std::to_string(number))
        return true;
    server.kill_and_wait();
    return false;
}

} // namespace

virtual_display::virtual_display(int width, int height, int depth, double timeout_s) {
    // A display number of its own, picked at random far above the usual
    // ones: a person trying things by hand on :0 or :1 (with xdotool, say)
    // must not press keys in a test's painter. A number that is taken makes
    // Xvfb end at once; another is tried.
    std::mt19937 random(static_cast<unsigned>(getpid()) * 2654435761u ^
                        static_cast<unsigned>(now_ms() * 1000));
    std::uniform_int_distribution<int> numbers(100, 29999);
    const double deadline = now_ms() + timeout_s * 1000;
    for (int attempt = 0; attempt < 50 && now_ms() < deadline; attempt++) {
        const int number = numbers(random);
        if (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
            access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
            continue;
        if (start_xvfb(server_, number, width, height, depth, deadline - now_ms())) {
            name_ = ":" + std::to_string(number);
            return;
        }
    }
    throw error("Xvfb did not start a display within " + std::to_string(timeout_s) +
                " s (is the xvfb package installed?)");
}

virtual_display::~virtual_display() {
    server_.signal(SIGTERM);
    if (!server_.wait(5))
        server_.kill_and_wait();
}

} // namespace driver
