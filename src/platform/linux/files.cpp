// The Linux steps beneath platform/files.h, in its order: reading, writing
// whole or not at all, what a name leads to.
#include "platform/files.h"

#include "platform/linux/ending_signals.h"
#include "platform/linux/write.h"
#include "platform/system.h"
#include "words.h"
#include "quote.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode))
        return words("a directory");
    if (S_ISFIFO(mode))
        return words("a FIFO");
    if (S_ISCHR(mode))
        return words("a character device");
    if (S_ISBLK(mode))
        return words("a block device");
    if (S_ISSOCK(mode))
        return words("a socket");
    return words("a special file");
}

std::string folder_of(const std::string &path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

} // namespace

// ---- Reading ----------------------------------------------------------------

// O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
result<sys::opened_file> sys::open_regular(const std::string &filename) {
    const int fd = open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    return opened_file{fd, std::uint64_t(info.st_size)};
}

result<std::size_t> sys::read_some(native_file file, unsigned char *to, std::size_t size) {
    for (;;) {
        const ssize_t n = read(int(file), to, size);
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            return fail(std::strerror(errno));
    }
}

void sys::close_file(native_file file) {
    close(int(file));
}

bool sys::is_pseudo_file(native_file file) {
    struct statfs where;
    return fstatfs(int(file), &where) == 0 &&
           (where.f_type == PROC_SUPER_MAGIC || where.f_type == SYSFS_MAGIC);
}

// ---- Writing: whole or not at all ---------------------------------------------

bool write_all(int fd, const std::vector<unsigned char> &bytes) {
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const int error = errno;
    sigaction(SIGXFSZ, &before, nullptr);
    errno = error;
    return written == bytes.size();
}

result<staged_file> stage_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    ending_signals::take_ending_signals();
    const std::string folder = folder_of(path);
    const auto cannot = [&](int error) {
        return fail(filled(words("cannot write in the folder %s: %s"),
                           {quoted_name(folder), std::strerror(error)}));
    };
    std::string temporary =
        folder + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    int fd;
    {
        // Made and listed in one step, so no signal comes between.
        ending_signals::held held;
        fd = mkstemp(temporary.data());
        if (fd < 0)
            return cannot(errno);
        if (!ending_signals::list_temporary(temporary)) {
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
        ending_signals::held held;
        sys::remove_temporary(temporary);
        return cannot(why);
    }
    return staged_file{path, temporary};
}

void sys::while_ending_signals_wait(const std::function<void()> &step) {
    ending_signals::held held;
    step();
}

result<done> sys::not_a_folder(const std::string &path) {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return fail(std::strerror(EISDIR));
    return done{};
}

// The new file changes places with the old one, which is then under the
// temporary name until all are in place; a name with no file yet simply
// gets the new one. (A file system that cannot exchange gets a plain
// rename: its old file cannot come back.)
result<sys::placed> sys::put_in_place(const staged_file &file) {
    const char *temporary = file.temporary.c_str(), *path = file.path.c_str();
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_EXCHANGE) == 0)
        return placed::old_kept;
    if ((errno == ENOENT || errno == EINVAL || errno == ENOSYS) &&
        std::rename(temporary, path) == 0)
        return placed::no_old;
    return fail(std::strerror(errno));
}

void sys::put_back(const staged_file &file, placed how) {
    const char *temporary = file.temporary.c_str(), *path = file.path.c_str();
    if (how == placed::old_kept)
        renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_EXCHANGE);
    else
        std::rename(path, temporary);
}

// The old file is under the temporary name.
void sys::drop_old(const staged_file &file, placed) {
    remove_temporary(file.temporary);
}

void sys::remove_temporary(const std::string &temporary) {
    unlink(temporary.c_str());
    ending_signals::unlist_temporary(temporary);
}

// ---- What a name leads to, and folders ----------------------------------------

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

std::uint64_t sys::process_number() {
    return std::uint64_t(getpid());
}
