// The web side of platform/library.h, in its order: what it defines itself,
// and the steps beneath library.cpp (platform/system.h).
#include "platform/library.h"

#include "platform/processes.h"
#include "platform/system.h"
#include "words.h"

#include <emscripten.h>

namespace {

// Why the bytes could not be held, after what could not be done.
problem<sys::not_held> cannot_hold(const std::string &why) {
    /* TRANSLATORS: what could not be done, then the system's reason */
    return fail(sys::not_held::refused,
                filled(words("%s: %s"), {words("cannot hold the checked file in memory"), why}));
}

} // namespace

// The page is the painter's whole world: nothing to settle.
result<done> prepare_library_environment() {
    return done{};
}

// The library's web keyboard takes the page's physical key codes
// (KeyboardEvent.code): "Minus" and "Equal" are the two keys right of 0 on
// every layout already.
result<done> map_selection_keys() {
    return done{};
}

// The loader reads a named file: the checked bytes are written to the
// page's in-memory file system, loaded and removed. The page's program is
// the only one there, so nothing else can change them meanwhile.
result<sys::held_bytes, sys::not_held>
sys::hold_for_loader(const std::vector<unsigned char> &bytes) {
    const result<temporary_file> made = create_temporary("/tmp/block-file.");
    if (!made)
        return cannot_hold(made.failure().line);
    const result<done> written = write_whole(made.value().file, bytes);
    const result<done> closed = close_temporary(made.value());
    if (!written || !closed) {
        remove_temporary(made.value().name);
        return cannot_hold((!written ? written : closed).failure().line);
    }
    return held_bytes{made.value().name, -1};
}

void sys::let_go(const held_bytes &held) {
    remove_temporary(held.name);
}

// The page's memory is the program's alone and the loader's room was asked
// for before: the load runs as it is.
bool sys::without_failed_allocations(const std::function<void()> &load) {
    load();
    return true;
}

// The page shows the line where the picture was (web/index.html), and the
// browser's console has it too.
EM_JS(void, show_failure_on_page, (const char *line), {
    if (Module['showFailure'])
        Module['showFailure'](UTF8ToString(line));
});

// No signal closes a page's line: 0.
int report_failure(const std::string &line) {
    write_text(standard_stream::error, line + "\n");
    show_failure_on_page(line.c_str());
    return 0;
}
