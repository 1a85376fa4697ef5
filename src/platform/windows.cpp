// The Windows piece of platform.h.
#include "platform.h"

#include "quote.h"

#include <winalleg.h> // <windows.h>, with the library's BITMAP kept apart
#include <shellapi.h> // CommandLineToArgvW

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The system's text for an error code, on one line, without the full stop.
std::string system_message(DWORD code) {
    char *text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "";
    LocalFree(text);
    for (char &c : message)
        if (c == '\r' || c == '\n')
            c = ' ';
    while (!message.empty() && (message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "system error " + std::to_string(code);
    return message;
}

std::string last_error() {
    return system_message(GetLastError());
}

// Closes the handle it holds when it goes out of scope.
struct handle {
    HANDLE h;
    explicit handle(HANDLE opened) : h(opened) {}
    handle(handle &&other) : h(other.h) { other.h = INVALID_HANDLE_VALUE; }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    ~handle() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

const char *kind_of(DWORD file_type) {
    switch (file_type) {
    case FILE_TYPE_CHAR:
        return "a character device";
    case FILE_TYPE_PIPE:
        return "a pipe";
    default:
        return "a special file";
    }
}

std::wstring widen(const std::string &utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string narrow(const std::wstring &wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), n, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

// A file of the program's own, open, and its path in the library's UTF-8.
struct private_file {
    HANDLE h;
    std::string path;
};

// Makes a new file of its own in the user's temporary folder, for reading
// and writing. Its share mode lets others read it but not write, delete or
// rename it while the handle is open.
result<private_file> create_private_file() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return fail("cannot find the temporary folder: " + last_error());
    // CREATE_NEW never opens a file that is already there, whoever made it;
    // a name taken is skipped.
    const std::string stem = narrow(folder) + "block-painter-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64()) + "-";
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string path = stem + std::to_string(attempt) + ".dat";
        HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return private_file{h, path};
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            return fail("cannot make a temporary file for the checked file: " +
                        system_message(code));
    }
    return fail("cannot make a temporary file for the checked file: every name tried is taken");
}

bool write_all(HANDLE h, const std::vector<unsigned char> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// Whether standard error leads anywhere: a console, a file or a pipe. A
// window program started from Explorer has no handle at all; one it
// inherited may also be of no known kind.
bool has_standard_error() {
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// The line as the box shows it. The library's texts and file names are
// UTF-8; the system's own messages come in the ANSI code page, which is
// almost never valid UTF-8, so a line that is not is taken as ANSI.
std::wstring box_text(const std::string &line) {
    const int size = int(line.size());
    const UINT page =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), size, nullptr, 0) > 0
            ? CP_UTF8
            : CP_ACP;
    std::wstring wide(MultiByteToWideChar(page, 0, line.data(), size, nullptr, 0), L'\0');
    MultiByteToWideChar(page, 0, line.data(), size, wide.data(), int(wide.size()));
    return wide;
}

struct regular_file {
    handle file;
    std::uint64_t size;
};

// Opens a regular file for reading; anything else is refused, named by what
// it is. FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is named
// as one rather than refused as "access denied". Nobody may write the file
// while it is open.
result<regular_file> open_regular(const std::string &filename) {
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
        return fail(not_a_regular_file("a directory"));
    const std::uint64_t size = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return regular_file{std::move(file), size};
}

} // namespace

result<std::vector<unsigned char>> read_regular_file(const char *filename, std::size_t limit,
                                                     const char *kind) {
    result<regular_file> opened = open_regular(filename);
    if (!opened)
        return opened.failure();
    const handle &file = opened.value().file;
    const std::uint64_t size = opened.value().size;
    if (size > limit)
        return fail(over_the_size_limit(size, limit, kind));

    // Read at most one byte past the limit, so a file that grows is caught.
    std::vector<unsigned char> bytes;
    bytes.reserve(size);
    unsigned char buffer[1 << 16];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.h, buffer, sizeof buffer, &n, nullptr))
            return fail(last_error());
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > limit)
            return fail(grew_past_the_size_limit(limit, kind));
    }
    return bytes;
}

// The checked bytes go into a temporary file that stays open, shared for
// reading only, while the loader reads it by name: nobody can change, delete
// or replace it meanwhile. It is deleted once the loader is done. (Not with
// FILE_FLAG_DELETE_ON_CLOSE: a file opened that way can be opened again only
// with FILE_SHARE_DELETE, which the loader's C runtime does not ask for.)
result<DATAFILE *, handover_problem> load_datafile_bytes(const std::vector<unsigned char> &bytes) {
    const result<private_file> file = create_private_file();
    if (!file)
        return fail(handover_problem::not_held, file.failure().line);
    const HANDLE h = file.value().h;
    const std::string &path = file.value().path;
    if (!write_all(h, bytes)) {
        const std::string line = "cannot write the checked file to " + path + ": " + last_error();
        CloseHandle(h);
        DeleteFileW(widen(path).c_str());
        return fail(handover_problem::not_held, line);
    }
    DATAFILE *set = load_datafile(path.c_str());
    CloseHandle(h);
    DeleteFileW(widen(path).c_str());
    if (!set)
        return fail(handover_problem::not_loaded, "the library's loader failed on it");
    return set;
}

// Without standard error the line shows in a message box. The library's
// display goes first: a full-screen picture would hide the box, and the
// desktop's own display mode comes back. (The library's exit handler, run
// again when the process ends, then finds nothing left to undo.)
void report_failure(const std::string &line) {
    if (has_standard_error()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    allegro_exit();
    MessageBoxW(nullptr, box_text(line).c_str(), L"block-painter",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The library's Windows drivers (DirectX, the system's message queue) ask
// nothing of the process that would need settling first.
result<done> prepare_library_environment() {
    return done{};
}

// The library's Windows keyboard (DirectInput) already reports the physical
// key, whatever the layout.
bool map_selection_keys() {
    return true;
}

// ---- The command line ------------------------------------------------------

std::vector<std::string> program_arguments(int, char **) {
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!wide)
        return arguments;
    for (int i = 1; i < count; i++)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

// Explorer gives a console program a console of its own: then this process
// is the only one on it. The standard handles that lead to it are dropped
// with it, so has_standard_error sees none.
void leave_own_console() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1)
        return;
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE h = GetStdHandle(which);
        if (h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR)
            SetStdHandle(which, nullptr);
    }
    FreeConsole();
}

// ---- Files written whole or not at all ----
//
// A console's Ctrl-C ends the program without a word to it, as SIGKILL
// would: a temporary file left then is marked temporary, hidden, and named
// after the file it was for.

namespace {

std::string folder_of(const std::string &path) {
    const std::string folder = std::filesystem::u8path(path).parent_path().u8string();
    return folder.empty() ? "." : folder;
}

std::string name_of(const std::string &path) {
    return std::filesystem::u8path(path).filename().u8string();
}

} // namespace

result<staged_file> stage_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    const std::string folder = folder_of(path);
    const auto cannot = [&](DWORD code) {
        return fail("cannot write in the folder " + quoted_name(folder) + ": " +
                    system_message(code));
    };
    // CREATE_NEW never opens a file that is already there; a name taken is
    // skipped.
    const std::string stem = folder + "/." + name_of(path) + "." +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64()) + "-";
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string temporary = stem + std::to_string(attempt);
        HANDLE h = CreateFileW(widen(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            return cannot(code);
        }
        const bool written = write_all(h, bytes) && FlushFileBuffers(h);
        const DWORD code = GetLastError();
        CloseHandle(h);
        if (!written) {
            DeleteFileW(widen(temporary).c_str());
            return cannot(code);
        }
        // Once in place it is an ordinary file.
        SetFileAttributesW(widen(temporary).c_str(), FILE_ATTRIBUTE_NORMAL);
        return staged_file{path, temporary};
    }
    return cannot(ERROR_FILE_EXISTS);
}

result<done> commit_files(const std::vector<staged_file> &staged) {
    const auto discard_all = [&] { discard_files(staged); };
    for (const staged_file &f : staged) {
        const DWORD attributes = GetFileAttributesW(widen(f.path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            discard_all();
            return fail(quoted_name(f.path) +
                        ": cannot put the new file in place: " + system_message(ERROR_DIRECTORY));
        }
    }
    // A name that has a file keeps the old one under "NAME.old" (hidden)
    // until all are in place: ReplaceFile, which also keeps the old file's
    // attributes and permissions.
    std::vector<std::string> kept; // "" where there was no old file
    for (const staged_file &f : staged) {
        const std::wstring path = widen(f.path), temporary = widen(f.temporary);
        const std::string old = f.temporary + ".old";
        bool in_place;
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            in_place = MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
            if (in_place)
                kept.push_back("");
        } else {
            in_place = ReplaceFileW(path.c_str(), temporary.c_str(), widen(old).c_str(),
                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
            if (in_place)
                kept.push_back(old);
        }
        if (in_place)
            continue;
        const DWORD code = GetLastError();
        for (std::size_t i = kept.size(); i-- > 0;) {
            const std::wstring back = widen(staged[i].path);
            if (kept[i].empty())
                DeleteFileW(back.c_str());
            else
                MoveFileExW(widen(kept[i]).c_str(), back.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        discard_all();
        return fail(quoted_name(f.path) +
                    ": cannot put the new file in place: " + system_message(code));
    }
    for (const std::string &old : kept)
        if (!old.empty())
            DeleteFileW(widen(old).c_str());
    return done{};
}

void discard_files(const std::vector<staged_file> &staged) {
    for (const staged_file &f : staged)
        DeleteFileW(widen(f.temporary).c_str());
}

// ---- What a name leads to ----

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

// ---- Playing: a private folder, the painter started in it ------------------

namespace {

// The signal noted, the program running meanwhile (none: nullptr), and an
// event set once the private folder is gone.
volatile LONG caught_signal = 0;
HANDLE volatile running_child = nullptr;
HANDLE folder_removed = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// Runs on a thread of its own. The painter, a window program, has no
// console to get Ctrl+C from: it is ended here, with the code a signal
// gives on Linux, and the main thread then removes the folder. When the
// console closes, the system ends this process as soon as this returns, so
// it waits (a few seconds at most) for the folder to go.
BOOL WINAPI on_console_event(DWORD event) {
    const LONG signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    InterlockedCompareExchange(&caught_signal, signal, 0);
    if (HANDLE child = running_child)
        TerminateProcess(child, 128 + signal);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && folder_removed)
        WaitForSingleObject(folder_removed, 4000);
    return TRUE;
}

std::wstring quoted_argument(const std::wstring &s) {
    // No quotes or backslashes before a quote can be in a path.
    return L"\"" + s + L"\"";
}

} // namespace

result<std::vector<unsigned char>> read_file_start(const std::string &filename, std::size_t count) {
    result<regular_file> opened = open_regular(filename);
    if (!opened)
        return opened.failure();
    const handle &file = opened.value().file;
    std::vector<unsigned char> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        DWORD n = 0;
        if (!ReadFile(file.h, bytes.data() + got, DWORD(count - got), &n, nullptr))
            return fail(last_error());
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

result<std::string> make_private_folder() {
    wchar_t parent[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, parent);
    if (length == 0 || length > MAX_PATH)
        return fail("cannot find the temporary folder: " + last_error());
    // CreateDirectory never takes a folder that is already there; a new
    // folder in the user's own temporary folder is the user's alone.
    const std::string stem = narrow(parent) + "block-painter-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64()) + "-";
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string path = stem + std::to_string(attempt);
        if (CreateDirectoryW(widen(path).c_str(), nullptr))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return fail("cannot make a private folder in \"" + narrow(parent) +
                        "\": " + last_error());
    }
    return fail("cannot make a private folder in \"" + narrow(parent) +
                "\": every name tried is taken");
}

void remove_private_folder(const std::string &folder) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(widen(folder)), ignored);
    if (folder_removed)
        SetEvent(folder_removed);
}

// Symbolic links need a privilege most users lack; a hard link needs the
// same volume; a copy always does.
result<done> link_or_copy(const std::string &target, const std::string &path) {
    if (CreateHardLinkW(widen(path).c_str(), widen(target).c_str(), nullptr))
        return done{};
    if (CopyFileW(widen(target).c_str(), widen(path).c_str(), TRUE))
        return done{};
    return fail(last_error());
}

result<std::string> own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return fail("cannot find its own program: " + last_error());
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return narrow(std::filesystem::path(path).parent_path().wstring());
}

bool is_program(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void catch_ending_signals() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int ending_signal() {
    return int(caught_signal);
}

result<int> run_program(const std::string &program, const std::string &folder) {
    std::wstring command = quoted_argument(widen(program));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(widen(program).c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        widen(folder).c_str(), &startup, &process))
        return fail("cannot start " + program + ": " + last_error());
    CloseHandle(process.hThread);
    running_child = process.hProcess;
    if (caught_signal) // came while it started
        TerminateProcess(process.hProcess, 128 + caught_signal);
    WaitForSingleObject(process.hProcess, INFINITE);
    running_child = nullptr;
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (!known)
        return fail("cannot learn how " + program + " ended: " + last_error());
    return int(code);
}
