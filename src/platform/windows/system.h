// What the Windows files of the platform share: the system's words for an
// error, handles that close themselves, UTF-8 and UTF-16 names, the one
// write, the user's temporary folder.
#pragma once

#include "result.h"

#include <windows.h>

#include <string>
#include <vector>

// The system's text for an error code, on one line, without the full stop.
std::string system_message(DWORD code);

// The same for GetLastError().
std::string last_error();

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

// Names: UTF-8 in the program, UTF-16 for the system.
std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &wide);

// Writes all of `bytes`, or returns false (GetLastError says why).
bool write_all(HANDLE h, const std::vector<unsigned char> &bytes);
