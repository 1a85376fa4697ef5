// The Linux steps beneath platform/files.cpp (platform/system.h), in its
// order: what a name leads to, reading, writing whole or not at all.
#include "platform/posix/files.h"
#include "platform/system.h"

#include "platform/linux/ending_signals.h"
#include "platform/linux/write.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using posix::system_reason;
using posix::type_of_mode;

// ---- Reading ----------------------------------------------------------------

// O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
result<sys::opened_file> sys::open_for_reading(const std::string &filename) {
    const int fd = open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return system_reason(errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return system_reason(error);
    }
    return opened_file{fd, type_of_mode(info.st_mode), std::uint64_t(info.st_size)};
}

bool sys::is_pseudo_file(native_file file) {
    struct statfs where;
    return fstatfs(int(file), &where) == 0 &&
           (where.f_type == PROC_SUPER_MAGIC || where.f_type == SYSFS_MAGIC);
}

// ---- Writing: whole or not at all ---------------------------------------------

// mkstemp makes a name nobody had and the file private; the result should
// be like any file the user makes. Made and listed for the ending signals'
// handler in one step, so that no signal comes between.
result<sys::temporary_file> sys::create_temporary(const std::string &stem) {
    ending_signals::take_ending_signals();
    std::string name = stem + "XXXXXX";
    ending_signals::held held;
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return system_reason(errno);
    const mode_t mask = umask(0);
    umask(mask);
    const bool listed = ending_signals::list_temporary(name);
    const int error = listed ? (fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno) : ENOMEM;
    if (error) {
        if (listed)
            ending_signals::unlist_temporary(name);
        unlink(name.c_str());
        close(fd);
        return system_reason(error);
    }
    return temporary_file{name, fd};
}

result<done> sys::write_whole(native_file file, const std::vector<unsigned char> &bytes) {
    if (!write_all(int(file), bytes) || fsync(int(file)) != 0)
        return system_reason(errno);
    return done{};
}

void sys::remove_temporary(const std::string &name) {
    unlink(name.c_str());
    ending_signals::unlist_temporary(name);
}

void sys::while_ending_signals_wait(const std::function<void()> &step) {
    ending_signals::held held;
    step();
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
    return system_reason(errno);
}

result<done> sys::put_back(const staged_file &file, placed how) {
    const char *temporary = file.temporary.c_str(), *path = file.path.c_str();
    if (how == placed::old_kept ? renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_EXCHANGE)
                                : std::rename(path, temporary))
        return system_reason(errno);
    return done{};
}

// The old file is under the temporary name.
void sys::drop_old(const staged_file &file, placed) {
    remove_temporary(file.temporary);
}

std::string sys::old_kept_at(const staged_file &file) {
    return file.temporary;
}

void sys::keep_temporary(const std::string &name) {
    ending_signals::unlist_temporary(name);
}
