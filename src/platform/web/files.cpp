// The web's steps beneath platform/files.cpp (platform/system.h), in its
// order: the page's in-memory file system through emscripten's POSIX
// subset. One program, no other process and no signals: nothing there can
// change a file meanwhile.
#include "platform/posix/files.h"
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using posix::system_reason;
using posix::type_of_mode;

// ---- Reading ----------------------------------------------------------------

result<sys::opened_file> sys::open_for_reading(const std::string &filename) {
    const int fd = open(filename.c_str(), O_RDONLY | O_NONBLOCK);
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

// The page has no /proc or /sys.
bool sys::is_pseudo_file(native_file) {
    return false;
}

// ---- Writing: whole or not at all ---------------------------------------------

result<sys::temporary_file> sys::create_temporary(const std::string &stem) {
    std::string name = stem + "XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return system_reason(errno);
    return temporary_file{name, fd};
}

result<done> sys::write_whole(native_file file, const std::vector<unsigned char> &bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(int(file), bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            return system_reason(n < 0 ? errno : EIO);
        written += std::size_t(n);
    }
    return done{};
}

void sys::remove_temporary(const std::string &name) {
    unlink(name.c_str());
}

// No signals end a page's program.
void sys::while_ending_signals_wait(const std::function<void()> &step) {
    step();
}

// The in-memory file system cannot exchange two names: a plain rename, as
// on a Linux file system without the exchange.
result<sys::placed> sys::put_in_place(const staged_file &file) {
    if (std::rename(file.temporary.c_str(), file.path.c_str()) != 0)
        return system_reason(errno);
    return placed::no_old;
}

result<done> sys::put_back(const staged_file &file, placed) {
    if (std::rename(file.path.c_str(), file.temporary.c_str()) != 0)
        return system_reason(errno);
    return done{};
}

void sys::drop_old(const staged_file &file, placed) {
    remove_temporary(file.temporary);
}

std::string sys::old_kept_at(const staged_file &file) {
    return file.temporary;
}

void sys::keep_temporary(const std::string &) {}
