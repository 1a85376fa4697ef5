// The Linux piece of platform.h.
#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Writes all of `bytes` to `fd`, or returns false with errno set. A write
// past the process's file-size limit (ulimit -f) raises SIGXFSZ, which
// would end the painter without a word: ignored meanwhile, the write fails
// with EFBIG instead, which is reported.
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

} // namespace

std::string read_regular_file(const char *filename, std::size_t limit,
                              std::vector<unsigned char> &bytes, const char *kind) {
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::strerror(errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        std::string why = std::strerror(errno);
        close(fd);
        return why;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return not_a_regular_file(kind_of(info.st_mode));
    }
    if (std::uint64_t(info.st_size) > limit) {
        close(fd);
        return over_the_size_limit(info.st_size, limit, kind);
    }
    // The size may change while it is read: read at most one byte past the
    // limit, so a file that grows is still caught.
    bytes.clear();
    bytes.reserve(info.st_size);
    unsigned char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::string why = std::strerror(errno);
            close(fd);
            return why;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > limit) {
            close(fd);
            return grew_past_the_size_limit(limit, kind);
        }
        // More than its size: a real file that grew meanwhile is read on,
        // as far as the limit, and the check judges what came; a pseudo-file
        // is named after its first read.
        if (bytes.size() > std::uint64_t(info.st_size) && is_pseudo_file(fd)) {
            close(fd);
            return pseudo_file(info.st_size);
        }
    }
    close(fd);
    return "";
}

// The checked bytes go into an anonymous in-memory file, sealed against any
// change, and the loader reads that through /proc.
DATAFILE *load_datafile_bytes(const std::vector<unsigned char> &bytes, handover_problem &problem,
                              std::string &error) {
    problem = handover_problem::not_held;
    int fd = memfd_create("block-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = system_error("cannot hold the checked file in memory");
        return nullptr;
    }
    if (!write_all(fd, bytes)) {
        error = errno == EFBIG ? "cannot hold the checked file in memory: its " +
                                     std::to_string(bytes.size()) +
                                     " bytes are over the file-size limit (ulimit -f)"
                               : system_error("cannot hold the checked file in memory");
        close(fd);
        return nullptr;
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        error = system_error("cannot seal the checked file");
        close(fd);
        return nullptr;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    DATAFILE *set = load_datafile(path.c_str());
    close(fd);
    problem = set ? handover_problem::none : handover_problem::not_loaded;
    return set;
}

void report_failure(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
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
std::string prepare_library_environment() {
    if (access("/proc/self/fd", F_OK) != 0)
        return "/proc is not mounted; the painter needs it to hand the checked blocks to the "
               "library";
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    return "";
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
