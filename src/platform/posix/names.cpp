// The POSIX steps beneath platform/files.cpp that Linux and the web share:
// what a name leads to, and folders (platform/system.h).
#include "platform/posix/names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

sys::file_type posix::type_of_mode(mode_t mode) {
    using sys::file_type;
    // Only the file type bits of `mode` decide, and `special` takes whatever the tests before it
    // leave.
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
    // A missing name is a successful result, `none`; callers see a failure only when stat could
    // not tell, for instance with EACCES.
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? result<file_type>(file_type::none)
                               : result<file_type>(posix::system_reason(errno));
    return posix::type_of_mode(info.st_mode);
}

result<sys::file_identity> sys::identity_of(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return posix::system_reason(errno);
    // The pair is what identifies a file: two hard links to it give equal pairs, while files on
    // different devices may share an inode number.
    return file_identity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

result<done> sys::create_folder(const std::string &path) {
    // mkdir makes only the last folder of the path: for "a/b" with no "a" it fails with ENOENT.
    if (mkdir(path.c_str(), 0777) != 0)
        return posix::system_reason(errno);
    return done{};
}

void sys::remove_folder(const std::string &path) {
    // rmdir refuses a folder that still holds something, and that failure is dropped, so the
    // caller is not told whether the folder went.
    rmdir(path.c_str());
}
