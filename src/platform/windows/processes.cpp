// The Windows side of platform/processes.h, in its order: what it defines
// itself, and the steps beneath processes.cpp (platform/system.h). Windows has no
// signals to pass on: Ctrl+C, Ctrl+Break and closing the console come to
// one handler here, the one owner of them, which ends the program running.
#include "platform/processes.h"

#include "platform/system.h"
#include "platform/windows/new_name.h"
#include "platform/windows/text.h"
#include "words.h"

#include <shellapi.h> // CommandLineToArgvW

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// ---- The command line and the console -----------------------------------------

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
// with it, so report_failure sees none.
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

void write_text(standard_stream stream, const std::string &text) {
    std::FILE *to = stream == standard_stream::output ? stdout : stderr;
    const HANDLE h =
        GetStdHandle(stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        std::fflush(to); // what the C runtime holds goes first
        const std::wstring wide = widen(text);
        DWORD written = 0;
        WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// ---- Folders ------------------------------------------------------------------

result<std::string> sys::temporary_folder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return fail(filled(words("cannot find the temporary folder: %s"), {last_error()}));
    return narrow(folder);
}

// CreateDirectory never takes a folder that is already there; a new folder
// in the user's own temporary folder is the user's alone.
result<std::string> sys::make_private_folder_in(const std::string &parent,
                                                const std::string &stem) {
    return make_under_new_name(parent + stem, "", [](const std::string &name) -> result<attempt> {
        if (CreateDirectoryW(widen(name).c_str(), nullptr))
            return attempt::made;
        if (GetLastError() == ERROR_ALREADY_EXISTS)
            return attempt::taken;
        return fail(last_error());
    });
}

namespace {

// When the process of `handle` started, as FILETIME's count.
ULONGLONG started_at(HANDLE handle) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(handle, &created, &exited, &kernel, &user))
        return 0;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

// Its number and its start: a number is used again once its process is
// gone.
std::string sys::this_process() {
    return std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(started_at(GetCurrentProcess()));
}

bool sys::process_lives(const std::string &name) {
    const std::size_t cut = name.find('_');
    if (cut == std::string::npos || cut == 0 || cut + 1 == name.size() ||
        name.find_first_not_of("0123456789_") != std::string::npos)
        return true; // not a name of ours
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                       DWORD(std::stoul(name.substr(0, cut))));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    const bool lives = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                       std::to_string(started_at(process)) == name.substr(cut + 1);
    CloseHandle(process);
    return lives;
}

// The user's own temporary folder is the user's alone.
bool sys::is_private_folder(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void remove_private_folder(const std::string &folder) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(widen(folder)), ignored);
    if (folder_removed)
        SetEvent(folder_removed);
}

result<std::string> sys::own_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return fail(last_error());
        if (n < path.size()) {
            path.resize(n);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

// ---- Programs and the signals that end them -----------------------------------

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

void sys::end_by_signal(int signal) {
    std::fflush(nullptr);
    _exit(128 + signal);
}

// A program Windows ends for a fault gives the fault's code as its exit
// code: there is no signal to tell apart.
result<program_ending, sys::not_run> sys::run_and_wait(const std::string &program,
                                                       const std::string &folder) {
    std::wstring command = quoted_argument(widen(program));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The program goes in a job that ends it as the job's last handle
    // closes: this process's, however this one ends. Should the system
    // refuse the job (this process in one that forbids it), it runs
    // without.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    if (!CreateProcessW(widen(program).c_str(), command.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED, nullptr, widen(folder).c_str(), &startup, &process)) {
        const std::string why = last_error();
        if (job)
            CloseHandle(job);
        return fail(not_run::not_started, why);
    }
    if (job)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    running_child = process.hProcess;
    if (caught_signal) // came while it started
        TerminateProcess(process.hProcess, 128 + caught_signal);
    WaitForSingleObject(process.hProcess, INFINITE);
    running_child = nullptr;
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (job)
        CloseHandle(job);
    if (!known)
        return fail(not_run::ending_unknown, last_error());
    return program_ending{int(code), 0, ""};
}

// Windows has no limit on a process's open files that a person sets lower.
result<done> sys::open_at_once(int) {
    return done{};
}
