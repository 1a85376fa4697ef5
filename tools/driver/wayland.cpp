#include "wayland.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace driver {

namespace {

// The display numbers to pick from: far above the usual ones, so that a
// person trying things by hand on :0 or :1 cannot press keys in a test's
// painter; few enough that the lock files below the one picked are
// written in a moment.
constexpr int LOWEST_NUMBER = 100, HIGHEST_NUMBER = 999;

// The Wayland socket's name, in the private runtime folder.
constexpr const char *WAYLAND_SOCKET = "painter-desktop";

// weston's log line that names the X display.
constexpr const char *LISTENING = "xserver listening on display :";

bool taken(int number) {
    const std::string n = std::to_string(number);
    return access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) == 0 ||
           access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0;
}

void make_folder(const std::string &path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        throw error("cannot make " + path + ": " + std::strerror(errno));
    chmod(path.c_str(), mode); // whatever the umask
}

// A lock file as X servers write it: the owner's process id, and that
// process is alive, so weston leaves the number alone.
void write_lock(const std::string &folder, int number) {
    std::ofstream out(folder + "/.X" + std::to_string(number) + "-lock");
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    out << text;
    if (!out)
        throw error("cannot write the lock files in " + folder);
}

// The last lines of `log`, for a message.
std::string last_lines(const std::string &log, int count = 4) {
    size_t at = log.size();
    while (at > 0 && (log[at - 1] == '\n'))
        at--;
    size_t from = at;
    for (int i = 0; i < count && from > 0; i++) {
        from = log.rfind('\n', from - 1);
        if (from == std::string::npos) {
            from = 0;
            break;
        }
    }
    std::string text = log.substr(from, at - from);
    while (!text.empty() && text.front() == '\n')
        text.erase(0, 1);
    return text.empty() ? "(nothing in its log)" : text;
}

} // namespace

wayland_display::wayland_display(int width, int height, double timeout_s) {
    try {
        const std::string tmp = folder_.file("tmp");
        make_folder(tmp, 01777);
        make_folder(tmp + "/.X11-unix", 0755); // where the real one is bound
        make_folder(tmp + "/runtime", 0700);   // XDG_RUNTIME_DIR
        // X servers make the real one when it is missing; weston does not.
        if (access("/tmp/.X11-unix", F_OK) != 0)
            make_folder("/tmp/.X11-unix", 01777);

        std::mt19937 random(static_cast<unsigned>(getpid()) * 2654435761u ^
                            static_cast<unsigned>(now_ms() * 1000));
        std::uniform_int_distribution<int> numbers(LOWEST_NUMBER, HIGHEST_NUMBER);
        int number = numbers(random);
        for (int attempt = 0; attempt < 50 && taken(number); attempt++)
            number = numbers(random);
        for (int below = 0; below < number; below++)
            write_lock(tmp, below);

        process::options o;
        o.argv = {"unshare", "--mount", "--propagation", "private"};
        if (geteuid() != 0)
            o.argv.push_back("--map-root-user");
        const std::string script = R"(set -e
mount --bind /tmp/.X11-unix "$1/.X11-unix"
mount --bind "$1" /tmp
shift
XDG_RUNTIME_DIR=/tmp/runtime exec "$@")";
        for (const std::string &a :
             {std::string("sh"), std::string("-c"), script, std::string("sh"), tmp,
              std::string("weston"), std::string("--backend=headless-backend.so"),
              std::string("--xwayland"), std::string("--socket=") + WAYLAND_SOCKET,
              "--width=" + std::to_string(width), "--height=" + std::to_string(height),
              std::string("--no-config"), std::string("--idle-time=0")})
            o.argv.push_back(a);
        // Nothing of the desktop this may run in: its own only.
        o.env_unset = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"};
        o.stdout_path = folder_.file("weston.out");
        o.stderr_path = folder_.file("weston.log");
        weston_ = process(o);

        const double deadline = now_ms() + timeout_s * 1000;
        for (;;) {
            const std::string text = log();
            const size_t at = text.find(LISTENING);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                const int served = std::atoi(text.c_str() + at + std::strlen(LISTENING));
                if (served < LOWEST_NUMBER)
                    throw error("weston serves the X display :" + std::to_string(served) +
                                ", not one of its own");
                name_ = ":" + std::to_string(served);
                return;
            }
            if (!weston_.running())
                throw error("weston ended (exit code " + std::to_string(weston_.exit_code()) +
                            ") before serving an X display (are the weston and xwayland "
                            "packages installed, and may this user make a mount "
                            "namespace?): " +
                            last_lines(text));
            if (now_ms() > deadline)
                throw error("weston served no X display within " +
                            std::to_string(static_cast<int>(timeout_s)) +
                            " s: " + last_lines(text));
            sleep_ms(10);
        }
    } catch (...) {
        stop();
        throw;
    }
}

wayland_display::~wayland_display() {
    stop();
}

void wayland_display::stop() {
    if (weston_.pid() > 0 && !stopped_) {
        stopped_ = true;
        // weston, Xwayland and weston's own clients share one process
        // group, weston's.
        const pid_t group = weston_.pid();
        if (weston_.running())
            ::kill(-group, SIGTERM);
        if (!weston_.wait(10))
            weston_.kill_and_wait();
        const double deadline = now_ms() + 5000;
        while (::kill(-group, 0) == 0 && now_ms() < deadline)
            sleep_ms(10);
        if (::kill(-group, 0) == 0)
            ::kill(-group, SIGKILL);
    }
}

std::string wayland_display::log() const {
    // Made before weston started (its stderr), so never missing.
    const std::string path = folder_.file("weston.log");
    const std::optional<std::string> text = read_file(path);
    if (!text) {
        const int why = errno;
        throw error("cannot read weston's log " + path + ": " + std::strerror(why));
    }
    return *text;
}

} // namespace driver
