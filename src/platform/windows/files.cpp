// The Windows steps beneath platform/files.h, in its order: reading,
// writing whole or not at all, what a name leads to.
//
// A console's Ctrl-C ends the program without a word to it, as SIGKILL
// would: a temporary file left then is marked temporary, hidden, and named
// after the file it was for.
#include "platform/files.h"

#include "platform/new_name.h"
#include "platform/system.h"
#include "platform/windows/system.h"
#include "words.h"
#include "quote.h"

#include <algorithm>
#include <filesystem>

namespace {

const char *kind_of(DWORD file_type) {
    switch (file_type) {
    case FILE_TYPE_CHAR:
        return words("a character device");
    case FILE_TYPE_PIPE:
        return words("a pipe");
    default:
        return words("a special file");
    }
}

HANDLE native(sys::native_file file) {
    return reinterpret_cast<HANDLE>(file);
}

std::string folder_of(const std::string &path) {
    const std::string folder = std::filesystem::u8path(path).parent_path().u8string();
    return folder.empty() ? "." : folder;
}

std::string name_of(const std::string &path) {
    return std::filesystem::u8path(path).filename().u8string();
}

// Where ReplaceFile keeps the old file until every file is in place.
std::string old_of(const staged_file &file) {
    return file.temporary + ".old";
}

} // namespace

// ---- Reading ----------------------------------------------------------------

// FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is named as one
// rather than refused as "access denied". Nobody may write the file while
// it is open.
result<sys::opened_file> sys::open_regular(const std::string &filename) {
    handle file{CreateFileW(widen(filename).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE)
        return fail(last_error());
    const DWORD type = GetFileType(file.h);
    if (type != FILE_TYPE_DISK)
        return fail(not_a_regular_file(kind_of(type)));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.h, &info))
        return fail(last_error());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(not_a_regular_file(words("a directory")));
    const std::uint64_t size = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    const HANDLE h = file.h;
    file.h = INVALID_HANDLE_VALUE; // the caller's now
    return opened_file{reinterpret_cast<native_file>(h), size};
}

result<std::size_t> sys::read_some(native_file file, unsigned char *to, std::size_t size) {
    DWORD n = 0;
    const DWORD chunk = DWORD(std::min<std::size_t>(size, 1 << 20));
    if (!ReadFile(native(file), to, chunk, &n, nullptr))
        return fail(last_error());
    return std::size_t(n);
}

void sys::close_file(native_file file) {
    CloseHandle(native(file));
}

// No file of Windows' own makes up its bytes as it is read.
bool sys::is_pseudo_file(native_file) {
    return false;
}

// ---- Writing: whole or not at all ---------------------------------------------

result<staged_file> stage_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    const std::string folder = folder_of(path);
    const auto cannot = [&](const std::string &why) {
        return fail(filled(words("cannot write in the folder %s: %s"), {quoted_name(folder), why}));
    };
    // CREATE_NEW never opens a file that is already there.
    const result<std::string> temporary = make_under_new_name(
        folder + "/." + name_of(path) + ".", "", [&](const std::string &name) -> result<attempt> {
            handle file{CreateFileW(widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr)};
            if (file.h == INVALID_HANDLE_VALUE) {
                const DWORD code = GetLastError();
                if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                    return attempt::taken;
                return fail(system_message(code));
            }
            if (!write_all(file.h, bytes) || !FlushFileBuffers(file.h)) {
                const std::string why = last_error();
                CloseHandle(file.h);
                file.h = INVALID_HANDLE_VALUE;
                DeleteFileW(widen(name).c_str());
                return fail(why);
            }
            return attempt::made;
        });
    if (!temporary)
        return cannot(temporary.failure().line);
    // Once in place it is an ordinary file.
    SetFileAttributesW(widen(temporary.value()).c_str(), FILE_ATTRIBUTE_NORMAL);
    return staged_file{path, temporary.value()};
}

// Windows ends a program at once, without a word to it.
void sys::while_ending_signals_wait(const std::function<void()> &step) {
    step();
}

result<done> sys::not_a_folder(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(system_message(ERROR_DIRECTORY));
    return done{};
}

// A name that has a file keeps the old one aside (hidden) until all are in
// place: ReplaceFile, which also keeps the old file's attributes and
// permissions.
result<sys::placed> sys::put_in_place(const staged_file &file) {
    const std::wstring path = widen(file.path), temporary = widen(file.temporary);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
            return placed::no_old;
    } else if (ReplaceFileW(path.c_str(), temporary.c_str(), widen(old_of(file)).c_str(),
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        return placed::old_kept;
    }
    return fail(last_error());
}

void sys::put_back(const staged_file &file, placed how) {
    const std::wstring path = widen(file.path);
    if (how == placed::old_kept)
        MoveFileExW(widen(old_of(file)).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    else
        DeleteFileW(path.c_str());
}

void sys::drop_old(const staged_file &file, placed how) {
    if (how == placed::old_kept)
        DeleteFileW(widen(old_of(file)).c_str());
}

void sys::remove_temporary(const std::string &temporary) {
    DeleteFileW(widen(temporary).c_str());
}

// ---- What a name leads to, and folders ----------------------------------------

result<path_kind> kind_of_path(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return path_kind::missing;
        return fail(system_message(code));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return path_kind::folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? path_kind::other : path_kind::file;
}

bool same_file(const std::string &a, const std::string &b) {
    const auto identity = [](const std::string &path, BY_HANDLE_FILE_INFORMATION &info) {
        handle file{CreateFileW(widen(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
        return file.h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.h, &info);
    };
    BY_HANDLE_FILE_INFORMATION one, other;
    return identity(a, one) && identity(b, other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

result<done> make_folder(const std::string &path) {
    if (!CreateDirectoryW(widen(path).c_str(), nullptr))
        return fail(last_error());
    return done{};
}

void remove_empty_folder(const std::string &path) {
    RemoveDirectoryW(widen(path).c_str());
}

std::uint64_t sys::process_number() {
    return GetCurrentProcessId();
}
