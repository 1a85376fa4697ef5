// The Windows piece of platform.h.
#include "platform.h"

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

// Makes a new file of its own in the user's temporary folder, for reading
// and writing. Its share mode lets others read it but not write, delete or
// rename it while the handle is open. Returns the handle (and the path, in
// the library's UTF-8), or INVALID_HANDLE_VALUE with `error` set.
HANDLE create_private_file(std::string &path, std::string &error) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        error = "cannot find the temporary folder: " + last_error();
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_NEW never opens a file that is already there, whoever made it;
    // a name taken is skipped.
    const std::string stem = narrow(folder) + "block-painter-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64()) + "-";
    for (int attempt = 0; attempt < 100; attempt++) {
        path = stem + std::to_string(attempt) + ".dat";
        HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            error = "cannot make a temporary file for the checked file: " + system_message(code);
            return INVALID_HANDLE_VALUE;
        }
    }
    error = "cannot make a temporary file for the checked file: every name tried is taken";
    return INVALID_HANDLE_VALUE;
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

} // namespace

std::string read_regular_file(const char *filename, std::size_t limit,
                              std::vector<unsigned char> &bytes, const char *kind) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is named as
    // one rather than refused as "access denied". Nobody may write the file
    // while it is read.
    handle file{CreateFileW(widen(filename).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE)
        return last_error();
    const DWORD type = GetFileType(file.h);
    if (type != FILE_TYPE_DISK)
        return not_a_regular_file(kind_of(type));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.h, &info))
        return last_error();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return not_a_regular_file("a directory");
    const std::uint64_t size = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (size > limit)
        return over_the_size_limit(size, limit, kind);

    // Read at most one byte past the limit, so a file that grows is caught.
    bytes.clear();
    bytes.reserve(size);
    unsigned char buffer[1 << 16];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.h, buffer, sizeof buffer, &n, nullptr))
            return last_error();
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > limit)
            return grew_past_the_size_limit(limit, kind);
    }
    return "";
}

// The checked bytes go into a temporary file that stays open, shared for
// reading only, while the loader reads it by name: nobody can change, delete
// or replace it meanwhile. It is deleted once the loader is done. (Not with
// FILE_FLAG_DELETE_ON_CLOSE: a file opened that way can be opened again only
// with FILE_SHARE_DELETE, which the loader's C runtime does not ask for.)
DATAFILE *load_datafile_bytes(const std::vector<unsigned char> &bytes, handover_problem &problem,
                              std::string &error) {
    problem = handover_problem::not_held;
    std::string path;
    HANDLE h = create_private_file(path, error);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    DATAFILE *set = nullptr;
    if (!write_all(h, bytes))
        error = "cannot write the checked file to " + path + ": " + last_error();
    else if (!(set = load_datafile(path.c_str())))
        problem = handover_problem::not_loaded;
    else
        problem = handover_problem::none;
    CloseHandle(h);
    DeleteFileW(widen(path).c_str());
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
std::string prepare_library_environment() {
    return "";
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

result<done> write_new_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail(last_error());
    const bool written = write_all(h, bytes);
    const std::string why = written ? "" : last_error();
    if (!CloseHandle(h) || !written) {
        DeleteFileW(widen(path).c_str());
        return fail(written ? last_error() : why);
    }
    return done{};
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
