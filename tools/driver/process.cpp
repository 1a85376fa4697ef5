// Child processes: started with their own environment, files and folder,
// waited for with a time-out, their exit status and peak memory kept (the
// kernel's own count, from wait4).
#include "driver.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace driver {

namespace {

pid_t spawn(const process::options &o) {
    if (o.argv.empty())
        throw error("nothing to start");
    // Everything the child needs is made before fork.
    std::vector<std::string> env_strings;
    // An inherited entry is dropped when its key, the text before the first "=", is in env_set or
    // env_unset. Settings from env_set are appended afterwards, so an inherited DISPLAY never
    // stands beside the new one.
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool drop = o.env_set.count(key) > 0;
        for (const auto &u : o.env_unset)
            drop = drop || u == key;
        if (!drop)
            env_strings.push_back(entry);
    }
    for (const auto &[k, v] : o.env_set)
        env_strings.push_back(k + "=" + v);
    // The pointers are taken only once env_strings and args are full: a vector that grows moves
    // its strings and would leave them dangling.
    std::vector<char *> envp, argv;
    for (auto &s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = o.argv;
    for (auto &s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // O_CLOEXEC closes these descriptors at exec; the copies dup2 makes at 0, 1 and 2 don't carry
    // the flag and stay open for the child.
    const int out = open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(o.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) {
        for (int fd : {out, err, in})
            if (fd >= 0)
                close(fd);
        throw error("cannot open the output files for " + o.argv[0]);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(out), close(err), close(in);
        throw error(std::string("cannot fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Its own process group, so that a terminal's Ctrl+C reaches the
        // driver, which then ends the child itself.
        setpgid(0, 0);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Clears the close-on-exec flag, so these descriptors outlive execvpe under the same
        // numbers.
        for (int fd : o.keep_fds)
            fcntl(fd, F_SETFD, 0);
        // The output files were opened before this, so their relative paths start from the
        // driver's folder, while a relative program path with a slash starts from o.cwd.
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) {
            dprintf(2, "cannot enter %s: %s\n", o.cwd.c_str(), std::strerror(errno));
            _exit(127);
        }
        // An ignored signal stays ignored across exec, so the default is put back for the child.
        signal(SIGPIPE, SIG_DFL);
        execvpe(argv[0], argv.data(), envp.data());
        dprintf(2, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        // _exit skips the exit handlers and stdio buffers copied from the driver, which would
        // otherwise run or be written twice.
        _exit(127);
    }
    close(out), close(err), close(in);
    return pid;
}

} // namespace

process::process(const options &o) {
    started_ms_ = now_ms();
    pid_ = spawn(o);
}

process::~process() {
    if (pid_ > 0 && !done_)
        kill_and_wait();
}

process::process(process &&other) noexcept {
    *this = std::move(other);
}

// Ends the child this object still runs before taking over the other's. The source is left with
// pid -1, so its destructor has nothing to kill.
process &process::operator=(process &&other) noexcept {
    if (this != &other) {
        if (pid_ > 0 && !done_)
            kill_and_wait();
        pid_ = other.pid_;
        done_ = other.done_;
        status_ = other.status_;
        started_ms_ = other.started_ms_;
        ended_ms_ = other.ended_ms_;
        peak_rss_kb_ = other.peak_rss_kb_;
        other.pid_ = -1;
        other.done_ = false;
    }
    return *this;
}

void process::reaped(int status, long peak_rss_kb) {
    done_ = true;
    status_ = status;
    ended_ms_ = now_ms();
    peak_rss_kb_ = peak_rss_kb;
}

// Also collects the child: wait4 with WNOHANG gives 0 while it runs and its pid once it has ended.
// After that the kernel may reuse the pid, so done_ keeps later calls from waiting on it or
// signalling it.
bool process::running() {
    if (pid_ <= 0 || done_)
        return false;
    int st;
    rusage usage{};
    if (wait4(pid_, &st, WNOHANG, &usage) == pid_) {
        reaped(st, usage.ru_maxrss);
        return false;
    }
    return true;
}

bool process::wait(double timeout_s) {
    const double deadline = now_ms() + timeout_s * 1000;
    while (running()) {
        if (now_ms() > deadline)
            return false;
        sleep_ms(2);
    }
    return done_;
}

// Gives -1 while the child has not been collected and when a signal ended it; end_signal() tells
// these two apart.
int process::exit_code() const {
    if (!done_ || !WIFEXITED(status_))
        return -1;
    return WEXITSTATUS(status_);
}

int process::end_signal() const {
    return done_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

void process::signal(int sig) const {
    if (pid_ > 0 && !done_)
        ::kill(pid_, sig);
}

void process::kill_and_wait() {
    if (pid_ <= 0 || done_)
        return;
    ::kill(pid_, SIGKILL);
    int st;
    rusage usage{};
    if (wait4(pid_, &st, 0, &usage) == pid_)
        reaped(st, usage.ru_maxrss);
    done_ = true;
}

} // namespace driver
