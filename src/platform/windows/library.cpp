// The Windows side of platform/library.h, in its order: what it defines
// itself, and the steps beneath library.cpp (platform/system.h).
#include "platform/library.h"

#include <winalleg.h> // <windows.h>, with the library's BITMAP kept apart

#include "platform/processes.h"
#include "platform/system.h"
#include "platform/windows/handle.h"
#include "platform/windows/new_name.h"
#include "platform/windows/text.h"
#include "words.h"
#include "quote.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Makes a new file of its own in the user's temporary folder, for reading
// and writing. Its share mode lets others read it but not write, delete or
// rename it while the handle is open.
result<new_file> create_private_file() {
    const result<std::string> folder = sys::temporary_folder();
    if (!folder)
        return folder.failure();
    const result<new_file> made =
        create_new_file(folder.value() + "block-painter-", ".dat", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ, FILE_ATTRIBUTE_TEMPORARY);
    if (!made)
        return fail(filled(words("cannot make a temporary file for the checked file: %s"),
                           {made.failure().line}));
    return made;
}

// Whether standard error leads anywhere: a console, a file or a pipe. A
// window program started from Explorer has no handle at all; one it
// inherited may also be of no known kind.
bool has_standard_error() {
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// The line as the box shows it. Every line is UTF-8: the programs' words,
// file names, the library's texts, and the system's own messages too
// (system_message has FormatMessageW's UTF-16 made UTF-8). Bytes that are
// not valid UTF-8 all the same, which nothing here makes, are taken as the
// ANSI code page rather than lost.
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

// The library's Windows drivers (DirectX, the system's message queue) ask
// nothing of the process that would need settling first.
result<done> prepare_library_environment() {
    return done{};
}

// The library's Windows keyboard (DirectInput) already reports the physical
// key, whatever the layout.
result<done> map_selection_keys() {
    return done{};
}

// The checked bytes go into a temporary file that stays open, shared for
// reading only, while the loader reads it by name: nobody can change, delete
// or replace it meanwhile. It is deleted once the loader is done. (Not with
// FILE_FLAG_DELETE_ON_CLOSE: a file opened that way can be opened again only
// with FILE_SHARE_DELETE, which the loader's C runtime does not ask for.)
result<sys::held_bytes, sys::not_held>
sys::hold_for_loader(const std::vector<unsigned char> &bytes) {
    const result<new_file> file = create_private_file();
    if (!file)
        return fail(not_held::refused, file.failure().line);
    const held_bytes held{file.value().name, reinterpret_cast<native_file>(file.value().h)};
    if (!write_all(file.value().h, bytes)) {
        const std::string line = filled(words("cannot write the checked file to %s: %s"),
                                        {quoted_name(held.name), last_error()});
        let_go(held);
        return fail(not_held::refused, line);
    }
    return held;
}

void sys::let_go(const held_bytes &held) {
    CloseHandle(reinterpret_cast<HANDLE>(held.file));
    DeleteFileW(widen(held.name).c_str());
}

// The library's own allocations stay inside its DLL: none can be seen here.
bool sys::without_failed_allocations(const std::function<void()> &load) {
    load();
    return true;
}

// Without standard error the line shows in a message box. The library's
// display goes first: a full-screen picture would hide the box, and the
// desktop's own display mode comes back. (The library's exit handler, run
// again when the process ends, then finds nothing left to undo.) No signal
// closes the box: a console's Ctrl+C or a logout ends the program as ever.
int report_failure(const std::string &line) {
    if (has_standard_error()) {
        write_text(standard_stream::error, line + "\n");
        return 0;
    }
    allegro_exit();
    MessageBoxW(nullptr, box_text(line).c_str(), L"block-painter",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return 0;
}
