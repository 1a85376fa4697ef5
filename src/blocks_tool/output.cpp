/*
 * Stages bytes in a hidden temporary file, then renames it into place as a separate step. Between
 * the two the caller holds the staged_file records, and must pass them to commit_files or
 * discard_files or the temporaries stay on disk. The folder is shared because rename cannot cross
 * file systems.
 */
#include "blocks_tool/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

std::string quoted(const std::string &s) {
    return "\"" + s + "\"";
}

// The folder a path names a file in, as the system reads it.
std::string folder_of(const std::string &path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "a.dat" has no parent; without "." the temporary's path would start at
    // the root.
    return folder.empty() ? "." : folder;
}

bool write_all(int fd, const std::vector<unsigned char> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

std::string stage_file(const std::string &path, const std::vector<unsigned char> &bytes,
                       staged_file &staged) {
    const std::string folder = folder_of(path);
    std::string temporary =
        folder + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return "cannot write in the folder " + quoted(folder) + ": " + std::strerror(errno);
    // mkstemp makes the file private; the result should be like any file
    // the user makes.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
    umask(mask);
    const bool written = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    // Kept before close, which can overwrite errno.
    const int error = errno;
    if (close(fd) != 0 || !written) {
        unlink(temporary.c_str());
        return "cannot write in the folder " + quoted(folder) + ": " +
               std::strerror(written ? errno : error);
    }
    staged = {path, temporary};
    return "";
}

std::string commit_files(const std::vector<staged_file> &staged) {
    for (std::size_t i = 0; i < staged.size(); i++)
        if (std::rename(staged[i].temporary.c_str(), staged[i].path.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            // Starts at the file that failed: if the second of three fails, the first stays
            // renamed and the other two temporaries go.
            discard_files({staged.begin() + i, staged.end()});
            return "cannot put the new file in place: " + why;
        }
    return "";
}

void discard_files(const std::vector<staged_file> &staged) {
    for (const staged_file &f : staged)
        unlink(f.temporary.c_str());
}
