// The web side of platform/processes.h, in its order: a page's program is
// the only one; it starts no other and no signal asks it to end (the tab's
// close ends it, unasked).
#include "platform/processes.h"

#include "platform/system.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

// ---- Folders ------------------------------------------------------------------

result<std::string> sys::temporary_folder() {
    return std::string("/tmp");
}

result<std::string> sys::make_private_folder_in(const std::string &parent,
                                                const std::string &stem) {
    std::string path = parent + "/" + stem + "XXXXXX";
    if (!mkdtemp(path.data()))
        return fail(std::strerror(errno));
    return path;
}

// The page's program is the only one.
std::string sys::this_process() {
    return "page";
}

bool sys::process_lives(const std::string &) {
    return true;
}

bool sys::is_private_folder(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void remove_private_folder(const std::string &folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A page's program is no file.
result<std::string> sys::own_program() {
    return fail(std::strerror(ENOSYS));
}

// ---- Programs and the signals that end them -----------------------------------

bool is_program(const std::string &) {
    return false;
}

void catch_ending_signals() {}

int ending_signal() {
    return 0;
}

result<program_ending, sys::not_run> sys::run_and_wait(const std::string &, const std::string &) {
    return fail(not_run::not_started, std::strerror(ENOSYS));
}

// No signal reaches a page's program; should one be told, it ends as by
// exit code 128 + its number.
void sys::end_by_signal(int signal) {
    std::exit(128 + signal);
}

// The in-memory file system has room for as many as the program opens.
result<done> sys::open_at_once(int) {
    return done{};
}
