// The Windows steps beneath platform/files.cpp (platform/system.h), in its
// order: what a name leads to, reading, writing whole or not at all.
//
// A console's Ctrl-C ends the program without a word to it, as SIGKILL
// would: a temporary file left then is marked temporary, hidden, and named
// after the file it was for.
#include "platform/system.h"

#include "platform/windows/handle.h"
#include "platform/windows/new_name.h"
#include "platform/windows/text.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

HANDLE native(sys::native_file file) {
    return reinterpret_cast<HANDLE>(file);
}

// Where ReplaceFile keeps the old file until every file is in place.
std::string old_of(const staged_file &file) {
    return file.temporary + ".old";
}

} // namespace

// ---- What a name leads to ---------------------------------------------------------

result<sys::file_type> sys::type_of(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return file_type::none;
        return fail(system_message(code));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return file_type::folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? file_type::special : file_type::regular;
}

// Opened for no access at all, which any file allows, a folder too.
result<sys::file_identity> sys::identity_of(const std::string &path) {
    handle file{CreateFileW(widen(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION info;
    if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info))
        return fail(last_error());
    return file_identity{info.dwVolumeSerialNumber,
                         std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

result<done> sys::create_folder(const std::string &path) {
    if (!CreateDirectoryW(widen(path).c_str(), nullptr))
        return fail(last_error());
    return done{};
}

void sys::remove_folder(const std::string &path) {
    RemoveDirectoryW(widen(path).c_str());
}

// ---- Reading ----------------------------------------------------------------

// FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is named as one
// rather than refused as "access denied". Nobody may write the file while
// it is open.
result<sys::opened_file> sys::open_for_reading(const std::string &filename) {
    handle file{CreateFileW(widen(filename).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE)
        return fail(last_error());
    file_type type = file_type::special;
    std::uint64_t size = 0;
    switch (GetFileType(file.h)) {
    case FILE_TYPE_CHAR:
        type = file_type::character_device;
        break;
    case FILE_TYPE_PIPE:
        type = file_type::pipe;
        break;
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file.h, &info))
            return fail(last_error());
        type = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? file_type::folder
                                                                : file_type::regular;
        size = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
        break;
    }
    }
    const HANDLE h = file.h;
    file.h = INVALID_HANDLE_VALUE; // the caller's now
    return opened_file{reinterpret_cast<native_file>(h), type, size};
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

// Nobody else may open it meanwhile. Marked temporary and hidden until it
// is closed, for should it be left behind.
result<sys::temporary_file> sys::create_temporary(const std::string &stem) {
    const result<new_file> made = create_new_file(stem, "", GENERIC_WRITE, 0,
                                                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
    if (!made)
        return made.failure();
    return temporary_file{made.value().name, reinterpret_cast<native_file>(made.value().h)};
}

result<done> sys::write_whole(native_file file, const std::vector<unsigned char> &bytes) {
    if (!write_all(native(file), bytes) || !FlushFileBuffers(native(file)))
        return fail(last_error());
    return done{};
}

// Once in place it is an ordinary file.
result<done> sys::close_temporary(const temporary_file &file) {
    if (!CloseHandle(native(file.file)))
        return fail(last_error());
    SetFileAttributesW(widen(file.name).c_str(), FILE_ATTRIBUTE_NORMAL);
    return done{};
}

void sys::remove_temporary(const std::string &name) {
    DeleteFileW(widen(name).c_str());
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

result<done> sys::put_back(const staged_file &file, placed how) {
    const std::wstring path = widen(file.path);
    if (how == placed::old_kept
            ? !MoveFileExW(widen(old_of(file)).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)
            : !DeleteFileW(path.c_str()))
        return fail(last_error());
    return done{};
}

void sys::drop_old(const staged_file &file, placed how) {
    if (how == placed::old_kept)
        DeleteFileW(widen(old_of(file)).c_str());
}

std::string sys::old_kept_at(const staged_file &file) {
    return old_of(file);
}

// Nothing removes a temporary file behind the program's back here.
void sys::keep_temporary(const std::string &) {}
