// The Linux side of platform/processes.h, in its order: what it defines
// itself, and the steps beneath processes.cpp (platform/system.h).
#include "platform/processes.h"

#include "platform/linux/ending_signals.h"
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// ---- The command line and the console -----------------------------------------

std::vector<std::string> program_arguments(int argc, char **argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// A terminal is always someone else's: the shell that started the program.
void leave_own_console() {}

void write_text(standard_stream stream, const std::string &text) {
    std::FILE *to = stream == standard_stream::output ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// ---- Folders ------------------------------------------------------------------

result<std::string> sys::temporary_folder() {
    const char *tmpdir = std::getenv("TMPDIR");
    return std::string(tmpdir && *tmpdir ? tmpdir : "/tmp");
}

// mkdtemp makes it with mode 0700, under a name nobody had.
result<std::string> sys::make_private_folder_in(const std::string &parent) {
    std::string path = parent + "/block-painter.XXXXXX";
    if (!mkdtemp(path.data()))
        return fail(std::strerror(errno));
    return path;
}

void remove_private_folder(const std::string &folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

result<std::string> sys::own_program() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(error.message());
    return self.string();
}

// ---- Programs and the signals that end them -----------------------------------

bool is_program(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

void catch_ending_signals() {
    ending_signals::handled_by_program();
}

int ending_signal() {
    return ending_signals::first_caught();
}

result<program_ending, sys::not_run> sys::run_and_wait(const std::string &program,
                                                       const std::string &folder) {
    const auto cannot = [](int error) { return fail(not_run::not_started, std::strerror(error)); };
    // The ending signals wait while the child starts, so that one cannot
    // come between the start and the note of whom to pass it to. A pipe
    // closed by a successful exec tells whether the child got that far.
    ending_signals::held held;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return cannot(errno);
    const pid_t child = fork();
    if (child == 0) {
        // The painter's own reaction to the signals, as if started alone.
        ending_signals::as_at_start_in_child();
        sigprocmask(SIG_SETMASK, &held.before, nullptr);
        int error = 0;
        if (chdir(folder.c_str()) != 0)
            error = errno;
        else {
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            error = errno;
        }
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    const int fork_error = errno;
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return cannot(fork_error);
    }
    ending_signals::pass_on_to(child);
    sigprocmask(SIG_SETMASK, &held.before, nullptr);

    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ending_signals::pass_on_to(0);
    if (n == static_cast<ssize_t>(sizeof error))
        return cannot(error);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char *name = strsignal(signal);
        return program_ending{128 + signal, signal, name ? name : ""};
    }
    return program_ending{WEXITSTATUS(status), 0, ""};
}

// The root folder, opened as a path only: there on every system, and
// opening it reads nothing.
result<done> sys::open_at_once(int count) {
    std::vector<int> open;
    int error = 0;
    while (static_cast<int>(open.size()) < count) {
        const int fd = ::open("/", O_PATH | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            break;
        }
        open.push_back(fd);
    }
    for (const int fd : open)
        close(fd);
    if (error)
        return fail(std::string(std::strerror(error)));
    return done{};
}
