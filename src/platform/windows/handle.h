// An open file of the Windows files, as the system names it: a handle that
// closes itself, and the one write of both programs on Windows (every staged
// file, the checked bytes for the loader).
#pragma once

#include <windows.h>

#include <vector>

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

// Writes all of `bytes`, or returns false (GetLastError says why).
bool write_all(HANDLE h, const std::vector<unsigned char> &bytes);
