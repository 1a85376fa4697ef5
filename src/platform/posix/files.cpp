// The POSIX steps beneath platform/files.cpp that Linux and the web share
// (platform/system.h): what a name leads to, folders, reading, closing, and
// whether a name is held by a folder. Each system's files.cpp has the rest.
#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

sys::file_type posix::type_of_mode(mode_t mode) {
    using sys::file_type;
    // The S_IS macros compare the type bits alone, so permission bits in `mode` make no
    // difference; what none of them knows becomes `special`.
    return S_ISREG(mode)    ? file_type::regular
           : S_ISDIR(mode)  ? file_type::folder
           : S_ISFIFO(mode) ? file_type::fifo
           : S_ISCHR(mode)  ? file_type::character_device
           : S_ISBLK(mode)  ? file_type::block_device
           : S_ISSOCK(mode) ? file_type::socket
                            : file_type::special;
}

problem<failed> posix::system_reason(int error) {
    return fail(std::strerror(error));
}

// ---- What a name leads to ---------------------------------------------------------

result<sys::file_type> sys::type_of(const std::string &path) {
    struct stat info;
    // ENOENT is an answer here, not a failure: it gives `none`, also for a link whose target is
    // gone, since stat follows links. Other errors, such as a folder that may not be searched,
    // stay failures.
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? result<file_type>(file_type::none)
                               : result<file_type>(posix::system_reason(errno));
    return posix::type_of_mode(info.st_mode);
}

result<sys::file_identity> sys::identity_of(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return posix::system_reason(errno);
    // Inode numbers are unique only within one device, so both numbers must match before two names
    // count as one file.
    return file_identity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

result<done> sys::create_folder(const std::string &path) {
    // The umask takes bits from 0777: with 022 the folder gets 0755. A name already taken fails
    // with EEXIST, even when a folder has it.
    if (mkdir(path.c_str(), 0777) != 0)
        return posix::system_reason(errno);
    return done{};
}

void sys::remove_folder(const std::string &path) {
    rmdir(path.c_str());
}

// ---- Reading and writing ------------------------------------------------------

result<std::size_t> sys::read_some(native_file file, unsigned char *to, std::size_t size) {
    for (;;) {
        // A signal that interrupts the read before any byte came gives EINTR, and the read is
        // tried again. A short count is returned as it is, so a caller wanting more must call
        // again until it gets 0.
        const ssize_t n = read(int(file), to, size);
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            return posix::system_reason(errno);
    }
}

void sys::close_file(native_file file) {
    close(int(file));
}

result<done> sys::close_temporary(const temporary_file &file) {
    // Some file systems report a failed write only at close, so the result counts here, unlike in
    // close_file.
    if (close(int(file.file)) != 0)
        return posix::system_reason(errno);
    return done{};
}

result<done> sys::not_a_folder(const std::string &path) {
    struct stat info;
    // lstat looks at the name itself, so a link to a folder passes, as does a name that cannot be
    // looked up. No call has failed when a folder is found, so EISDIR supplies the reason.
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return posix::system_reason(EISDIR);
    return done{};
}
