#include "scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace driver {

namespace {

// Keeps the first failure only: what follows from it says nothing new.
void note(std::string &fault, const std::string &what, const std::string &where) {
    if (fault.empty())
        fault = "cannot " + what + " \"" + where + "\": " + std::strerror(errno);
}

// Removes everything in the folder open as `folder` (closed here). Each
// entry is reached from its folder's descriptor, so that no path grows
// with the depth; `where` only names it in a failure.
void empty(int folder, const std::string &where, std::string &fault) {
    DIR *listing = fdopendir(folder);
    if (!listing) {
        note(fault, "list", where);
        close(folder);
        return;
    }
    // Listed whole before anything is removed: readdir's view of a folder
    // that changes meanwhile is unspecified.
    std::vector<std::string> names;
    while (const dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int at = dirfd(listing);
    for (const std::string &name : names) {
        const std::string inside = where + "/" + name;
        struct stat entry {};
        if (fstatat(at, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            note(fault, "look at", inside);
            continue;
        }
        if (S_ISDIR(entry.st_mode)) {
            // A test may have taken away the folder's write permission,
            // without which nothing in it can be removed.
            fchmodat(at, name.c_str(), 0700, 0);
            const int inner =
                openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) {
                note(fault, "open", inside);
                continue;
            }
            empty(inner, inside, fault);
            if (unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0)
                note(fault, "remove", inside);
        } else if (unlinkat(at, name.c_str(), 0) != 0) {
            note(fault, "remove", inside);
        }
    }
    closedir(listing);
}

} // namespace

scratch_folder::scratch_folder() {
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string parent = tmpdir && *tmpdir ? tmpdir : "/tmp";
    std::string pattern = parent + "/" + program_invocation_short_name + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw error("cannot make a private folder in \"" + parent + "\": " + std::strerror(errno));
    path_ = pattern;
}

scratch_folder::~scratch_folder() {
    remove();
}

std::string scratch_folder::remove() {
    if (path_.empty())
        return "";
    std::string fault;
    chmod(path_.c_str(), 0700);
    const int folder = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        empty(folder, path_, fault);
        if (rmdir(path_.c_str()) != 0)
            note(fault, "remove", path_);
    } else if (errno != ENOENT) { // gone already is gone
        note(fault, "open", path_);
    }
    path_.clear();
    return fault;
}

int make_deeper_than_path_max(const std::string &folder) {
    const std::string name(200, 'd');
    int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; at >= 0 && depth < 24; depth++) {
        const int inner = mkdirat(at, name.c_str(), 0700) == 0
                              ? openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : -1;
        const int error = errno;
        close(at);
        errno = error;
        at = inner;
    }
    return at;
}

} // namespace driver
