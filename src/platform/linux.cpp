// The Linux piece of platform.h.
#include "platform.h"

#include "platform/linux/dialog.h"
#include "quote.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

std::string system_error(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// Whether the open file lives in /proc or /sys: the kernel's pseudo-files
// there are "regular", of size 0, and make up what they give as they are
// read, some without end.
bool is_pseudo_file(int fd) {
    struct statfs where;
    return fstatfs(fd, &where) == 0 &&
           (where.f_type == PROC_SUPER_MAGIC || where.f_type == SYSFS_MAGIC);
}

std::string pseudo_file(std::uint64_t size) {
    return "its size reads as " + std::to_string(size) +
           " bytes, yet reading it gives more: a pseudo-file such as those in /proc, not a data "
           "file";
}

// Writes all of `bytes` to `fd`, or returns false with errno set: the one
// write of both programs (the checked bytes for the loader, every staged
// file). A write past the process's file-size limit (ulimit -f) raises
// SIGXFSZ, which would end the program without a word: ignored meanwhile,
// the write fails with EFBIG instead, which is reported.
bool write_all(int fd, const std::vector<unsigned char> &bytes) {
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const int error = errno;
    sigaction(SIGXFSZ, &before, nullptr);
    errno = error;
    return done == bytes.size();
}

// Reads `size` bytes into `to`, fewer only where the file ends; gives how
// many, or the system's reason.
result<std::size_t> read_fully(int fd, unsigned char *to, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, to + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(std::strerror(errno));
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

struct regular_file {
    int fd;
    std::uint64_t size;
};

// Opens a regular file for reading; anything else is refused before a byte
// is read, named by what it is. O_NONBLOCK: opening a FIFO with no writer
// would otherwise wait for one.
result<regular_file> open_regular(const char *filename) {
    const int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return fail(std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return fail(not_a_regular_file(kind_of(info.st_mode)));
    }
    return regular_file{fd, std::uint64_t(info.st_size)};
}

} // namespace

result<std::vector<unsigned char>> read_regular_file(const char *filename, std::size_t limit,
                                                     const char *kind) {
    const result<regular_file> opened = open_regular(filename);
    if (!opened)
        return opened.failure();
    const int fd = opened.value().fd;
    const std::uint64_t size = opened.value().size;
    if (size > limit) {
        close(fd);
        return fail(over_the_size_limit(size, limit, kind));
    }
    // The size may change while it is read: read at most one byte past the
    // limit, so a file that grows is still caught.
    std::vector<unsigned char> bytes;
    bytes.reserve(size);
    unsigned char buffer[1 << 16];
    for (;;) {
        const result<std::size_t> n = read_fully(fd, buffer, sizeof buffer);
        if (!n) {
            close(fd);
            return n.failure();
        }
        if (n.value() == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n.value());
        if (bytes.size() > limit) {
            close(fd);
            return fail(grew_past_the_size_limit(limit, kind));
        }
        // More than its size: a real file that grew meanwhile is read on,
        // as far as the limit, and the check judges what came; a pseudo-file
        // is named after its first read.
        if (bytes.size() > size && is_pseudo_file(fd)) {
            close(fd);
            return fail(pseudo_file(size));
        }
    }
    close(fd);
    return bytes;
}

// The checked bytes go into an anonymous in-memory file, sealed against any
// change, and the loader reads that through /proc.
result<DATAFILE *, handover_problem> load_datafile_bytes(const std::vector<unsigned char> &bytes) {
    const int fd = memfd_create("block-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return fail(handover_problem::not_held,
                    system_error("cannot hold the checked file in memory"));
    if (!write_all(fd, bytes)) {
        const std::string line = errno == EFBIG
                                     ? "cannot hold the checked file in memory: its " +
                                           std::to_string(bytes.size()) +
                                           " bytes are over the file-size limit (ulimit -f)"
                                     : system_error("cannot hold the checked file in memory");
        close(fd);
        return fail(handover_problem::not_held, line);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        const std::string line = system_error("cannot seal the checked file");
        close(fd);
        return fail(handover_problem::not_held, line);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    DATAFILE *set = load_datafile(path.c_str());
    close(fd);
    if (!set)
        return fail(handover_problem::not_loaded, "the library's loader failed on it");
    return set;
}

void report_failure(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    show_on_desktop(line);
}

// The library's X keyboard opens an X input method, for programs that read
// typed text, and Xlib's input method then parses the locale's whole compose
// table: in a UTF-8 locale thousands of lines, most of the painter's
// start-up. The painter reads only which keys are down, never text, so its
// process gives Xlib an empty table instead; nothing it shows or does
// changes, and nothing outside this process.
//
// The loader reads the checked bytes through /proc/self/fd. Without /proc
// (a container or a mount namespace that hides it) that cannot work, and
// the library, which looks for its own program at /proc/self/exe, falls back
// to running ps, which prints "Error, do this: mount -t proc proc /proc"
// once for every look: so the painter says so itself, before the library
// starts.
result<done> prepare_library_environment() {
    if (access("/proc/self/fd", F_OK) != 0)
        return fail("/proc is not mounted; the painter needs it to hand the checked blocks to the "
                    "library");
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    return done{};
}

// The library's X keyboard names its key codes after what the layout prints
// on a key, not where the key is: on most layouts of the world the key right
// of "0" prints no "-" and the next one no "=", and the library then gives
// them leftover codes, so "-" and "=" would sit elsewhere or nowhere. Its
// [xkeymap] section puts a code on an X keycode instead, and an override
// takes precedence over a person's allegro.cfg for these two entries only,
// is consulted every time the library reads the mapping again (the layout
// can change while the painter runs), and adds to the library's mapping
// rather than replacing it: a key that prints "-" or "=" elsewhere keeps its
// code. Keycodes 20 and 21 are those two keys (AE11, AE12) in the keycodes
// of every current X server, Xwayland among them, and in the older XFree86
// ones before them.
bool map_selection_keys() {
    std::string mapping = "[xkeymap]\n";
    mapping += "keycode20 = " + std::to_string(KEY_MINUS) + "\n";
    mapping += "keycode21 = " + std::to_string(KEY_EQUALS) + "\n";
    override_config_data(mapping.c_str(), static_cast<int>(mapping.size()));
    // The library keeps a copy and says nothing when it cannot (no memory
    // for it): read the copy back.
    return get_config_int("xkeymap", "keycode20", -1) == KEY_MINUS &&
           get_config_int("xkeymap", "keycode21", -1) == KEY_EQUALS;
}

// ---- Files written whole or not at all ----

namespace {

// The temporary files not yet committed or discarded, for the handler of the
// signals that end the program: it may only read them, so each is a copy on
// the heap that nothing frees or changes while it is listed, and a slot is
// filled or emptied only while those signals are blocked.
constexpr int TEMPORARY_SLOTS = 64;
const char *volatile temporary_names[TEMPORARY_SLOTS];

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS)
        sigaddset(&set, sig);
    return set;
}

// Removes every temporary file listed, then ends the program by the same
// signal, as it would have ended without the handler (so its parent sees
// 128 + the signal's number). unlink and raise are async-signal-safe.
extern "C" void remove_temporaries_and_end(int sig) {
    for (const char *volatile &name : temporary_names)
        if (name)
            unlink(name);
    // SA_RESETHAND has put the default back: the signal, blocked while the
    // handler runs, ends the program as the handler returns.
    raise(sig);
}

// While it lives, the ending signals wait.
struct ending_signals_held {
    sigset_t before;
    ending_signals_held() {
        const sigset_t ending = ending_signal_set();
        sigprocmask(SIG_BLOCK, &ending, &before);
    }
    ~ending_signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// The handler, for each ending signal not ignored (a program started with
// nohup, or in the background of a script, keeps ignoring what it ignores;
// a program that handles them itself, as play does, ends in its own time and
// cleans up its own folder). Looked at for every file staged: whatever set
// the signals meanwhile.
void remove_temporaries_on_ending_signals() {
    for (const int sig : ENDING_SIGNALS) {
        struct sigaction now = {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler != SIG_DFL)
            continue;
        struct sigaction remove = {};
        remove.sa_handler = remove_temporaries_and_end;
        remove.sa_flags = SA_RESETHAND;
        remove.sa_mask = ending_signal_set();
        sigaction(sig, &remove, nullptr);
    }
}

// Lists a temporary file; false when every slot is taken. Called with the
// ending signals held.
bool list_temporary(const std::string &name) {
    for (const char *volatile &slot : temporary_names)
        if (!slot) {
            slot = strdup(name.c_str());
            return slot != nullptr;
        }
    return false;
}

// Unlists it (and removes it, if `remove`). Called with the signals held.
void unlist_temporary(const std::string &name, bool remove) {
    if (remove)
        unlink(name.c_str());
    for (const char *volatile &slot : temporary_names)
        if (slot && name == slot) {
            const char *copy = slot;
            slot = nullptr;
            std::free(const_cast<char *>(copy));
            return;
        }
}

std::string folder_of(const std::string &path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

} // namespace

result<staged_file> stage_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    remove_temporaries_on_ending_signals();
    const std::string folder = folder_of(path);
    const auto cannot = [&](int error) {
        return fail("cannot write in the folder " + quoted_name(folder) + ": " +
                    std::strerror(error));
    };
    std::string temporary =
        folder + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    int fd;
    {
        // Made and listed in one step, so no signal comes between.
        ending_signals_held held;
        fd = mkstemp(temporary.data());
        if (fd < 0)
            return cannot(errno);
        if (!list_temporary(temporary)) {
            unlink(temporary.c_str());
            close(fd);
            return cannot(ENOMEM);
        }
    }
    // mkstemp makes the file private; the result should be like any file
    // the user makes.
    const mode_t mask = umask(0);
    umask(mask);
    const bool written = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    const int error = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        const int why = written ? errno : error;
        ending_signals_held held;
        unlist_temporary(temporary, true);
        return cannot(why);
    }
    return staged_file{path, temporary};
}

result<done> commit_files(const std::vector<staged_file> &staged) {
    // No signal may end the program between the first rename and the last,
    // nor while one is undone.
    ending_signals_held held;
    const auto discard_all = [&] {
        for (const staged_file &f : staged)
            unlist_temporary(f.temporary, true);
    };
    // A name held by a folder would make its rename fail: looked at before
    // anything is replaced.
    for (const staged_file &f : staged) {
        struct stat info;
        if (lstat(f.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            discard_all();
            return fail(quoted_name(f.path) +
                        ": cannot put the new file in place: " + std::strerror(EISDIR));
        }
    }
    // Each new file changes places with the old one, which is then under the
    // temporary name until all are in place; a name with no file yet simply
    // gets the new one. (A file system that cannot exchange gets a plain
    // rename: its old file cannot come back.)
    enum class how { exchanged, renamed };
    std::vector<how> done_so_far;
    for (const staged_file &f : staged) {
        int error = 0;
        if (renameat2(AT_FDCWD, f.temporary.c_str(), AT_FDCWD, f.path.c_str(), RENAME_EXCHANGE) ==
            0) {
            done_so_far.push_back(how::exchanged);
            continue;
        }
        if (errno == ENOENT || errno == EINVAL || errno == ENOSYS) {
            if (std::rename(f.temporary.c_str(), f.path.c_str()) == 0) {
                done_so_far.push_back(how::renamed);
                continue;
            }
        }
        error = errno;
        // Undone from the last: an exchanged name gets its old file back, a
        // new name goes back to being temporary.
        for (std::size_t i = done_so_far.size(); i-- > 0;) {
            const char *temporary = staged[i].temporary.c_str(), *path = staged[i].path.c_str();
            if (done_so_far[i] == how::exchanged)
                renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_EXCHANGE);
            else
                std::rename(path, temporary);
        }
        discard_all();
        return fail(quoted_name(f.path) +
                    ": cannot put the new file in place: " + std::strerror(error));
    }
    // The old files, under the temporary names now, go.
    discard_all();
    return done{};
}

void discard_files(const std::vector<staged_file> &staged) {
    ending_signals_held held;
    for (const staged_file &f : staged)
        unlist_temporary(f.temporary, true);
}

// ---- What a name leads to ----

result<path_kind> kind_of_path(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? result<path_kind>(path_kind::missing)
                               : result<path_kind>(fail(std::strerror(errno)));
    return S_ISREG(info.st_mode)   ? path_kind::file
           : S_ISDIR(info.st_mode) ? path_kind::folder
                                   : path_kind::other;
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat one, other;
    return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &other) == 0 &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

result<done> make_folder(const std::string &path) {
    if (mkdir(path.c_str(), 0777) != 0)
        return fail(std::strerror(errno));
    return done{};
}

void remove_empty_folder(const std::string &path) {
    rmdir(path.c_str());
}

// ---- Playing: a private folder, the painter started in it ------------------

namespace {

// The signal caught, and the program to pass it to (0: none yet).
volatile sig_atomic_t caught_signal = 0;
volatile pid_t running_child = 0;

void on_ending_signal(int signal) {
    if (!caught_signal)
        caught_signal = signal;
    if (running_child > 0)
        kill(running_child, signal);
}

} // namespace

result<std::vector<unsigned char>> read_file_start(const std::string &filename, std::size_t count) {
    const result<regular_file> opened = open_regular(filename.c_str());
    if (!opened)
        return opened.failure();
    const int fd = opened.value().fd;
    std::vector<unsigned char> bytes(count);
    const result<std::size_t> got = read_fully(fd, bytes.data(), count);
    close(fd);
    if (!got)
        return got.failure();
    bytes.resize(got.value());
    return bytes;
}

result<std::string> make_private_folder() {
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string parent = tmpdir && *tmpdir ? tmpdir : "/tmp";
    std::string path = parent + "/block-painter.XXXXXX";
    // mkdtemp makes it with mode 0700, under a name nobody had.
    if (!mkdtemp(path.data()))
        return fail("cannot make a private folder in \"" + parent + "\": " + std::strerror(errno));
    return path;
}

void remove_private_folder(const std::string &folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

result<done> link_or_copy(const std::string &target, const std::string &path) {
    // The link holds the whole path, so that it leads to the file from any
    // folder.
    char *whole = realpath(target.c_str(), nullptr);
    if (!whole)
        return fail(std::strerror(errno));
    const bool linked = symlink(whole, path.c_str()) == 0;
    const int error = errno;
    std::free(whole);
    if (!linked)
        return fail(std::strerror(error));
    return done{};
}

result<std::string> own_folder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail("cannot find its own program: " + error.message());
    return self.parent_path().string();
}

bool is_program(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

void catch_ending_signals() {
    for (int signal : ENDING_SIGNALS) {
        struct sigaction before = {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN)
            continue; // nohup, or a shell's background job: it stays as it was
        struct sigaction noted = {};
        noted.sa_handler = on_ending_signal;
        sigemptyset(&noted.sa_mask);
        sigaction(signal, &noted, nullptr);
    }
}

int ending_signal() {
    return caught_signal;
}

result<int> run_program(const std::string &program, const std::string &folder) {
    // The ending signals wait while the child starts, so that one cannot
    // come between the start and the note of whom to pass it to. A pipe
    // closed by a successful exec tells whether the child got that far.
    const sigset_t ending = ending_signal_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ending, &before);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return fail("cannot start " + program + ": " + why);
    }
    const pid_t child = fork();
    if (child == 0) {
        // The painter's own reaction to the signals, as if started alone;
        // one ignored stays ignored.
        for (int signal : ENDING_SIGNALS) {
            struct sigaction now = {};
            sigaction(signal, nullptr, &now);
            if (now.sa_handler != SIG_IGN)
                std::signal(signal, SIG_DFL);
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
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
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return fail("cannot start " + program + ": " + std::strerror(fork_error));
    }
    running_child = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);

    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    running_child = 0;
    if (n == static_cast<ssize_t>(sizeof error))
        return fail("cannot start " + program + ": " + std::strerror(error));
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

std::vector<std::string> program_arguments(int argc, char **argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// A terminal is always someone else's: the shell that started the program.
void leave_own_console() {}
