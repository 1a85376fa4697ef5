// The Linux side of platform/processes.h, in its order: what it defines
// itself, and the steps beneath processes.cpp (platform/system.h).
#include "platform/processes.h"

#include "platform/linux/ending_signals.h"
#include "platform/system.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// ---- Folders ------------------------------------------------------------------

result<std::string> sys::temporary_folder() {
    const char *tmpdir = std::getenv("TMPDIR");
    return std::string(tmpdir && *tmpdir ? tmpdir : "/tmp");
}

// mkdtemp makes it with mode 0700, under a name nobody had.
result<std::string> sys::make_private_folder_in(const std::string &parent,
                                                const std::string &stem) {
    std::string path = parent + "/" + stem + "XXXXXX";
    if (!mkdtemp(path.data()))
        return fail(std::strerror(errno));
    return path;
}

namespace {

// When process `pid` started (in clock ticks since the machine did), or ""
// when there is no such process or /proc cannot say: the 22nd field of its
// stat, counted after the name, which may hold anything but ends at the
// last ")".
std::string started_at(const std::string &pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return "";
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; n++) {
    }
    return fields ? field : "";
}

} // namespace

// Its number and its start: a number is used again once its process is
// gone.
std::string sys::this_process() {
    const std::string pid = std::to_string(getpid());
    return pid + "_" + started_at(pid);
}

bool sys::process_lives(const std::string &name) {
    const std::size_t cut = name.find('_');
    if (cut == std::string::npos || cut == 0 || cut + 1 == name.size() ||
        name.find_first_not_of("0123456789_") != std::string::npos ||
        started_at(std::to_string(getpid())).empty())
        return true; // not a name of ours, or no /proc to tell by
    return started_at(name.substr(0, cut)) == name.substr(cut + 1);
}

bool sys::is_private_folder(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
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

void sys::end_by_signal(int signal) {
    ending_signals::end_by(signal);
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
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The painter's own reaction to the signals, as if started alone.
        ending_signals::as_at_start_in_child();
        // It ends with this process, however this one ends (SIGKILL too):
        // by SIGTERM, which it ends by cleanly, unless that is ignored.
        struct sigaction term = {};
        sigaction(SIGTERM, nullptr, &term);
        prctl(PR_SET_PDEATHSIG, term.sa_handler == SIG_IGN ? SIGKILL : SIGTERM);
        if (getppid() != parent)
            _exit(127); // this one ended before that was set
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
