// The Linux side of platform/library.h, in its order: what it defines
// itself, and the steps beneath library.cpp (platform/system.h).
#include "platform/library.h"

#include "config.h"
#include "platform/linux/dialog.h"
#include "platform/linux/write.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "words.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// `what` (in words), then the system's reason.
std::string system_error(const char *what) {
    /* TRANSLATORS: what could not be done, then the system's reason */
    return filled(words("%s: %s"), {what, std::strerror(errno)});
}

} // namespace

// The library's X keyboard opens an X input method, for programs that read
// typed text, and Xlib's input method then parses the locale's whole compose
// table: in a UTF-8 locale thousands of lines, most of the painter's
// start-up. The painter reads only which keys are down, never text, so its
// process gives Xlib an empty table instead; nothing it shows or does
// changes, and nothing outside this process.
//
// The loader reads the checked bytes through /proc/self/fd. Without /proc
// (a container or a mount namespace that hides it) that cannot work, and
// the library, which looks for its own program at /proc/self/exe, falls back
// to running ps, which prints "Error, do this: mount -t proc proc /proc"
// once for every look: so the painter says so itself, before the library
// starts.
//
// The files it has open at once are counted (config.h) and asked for here,
// before any of them: too low a limit on open files is the system's, and
// said so, rather than a block file that cannot be opened or loaded.
result<done> prepare_library_environment() {
    const result<done> files = room_for_open_files(PAINTER_OPEN_FILES);
    if (!files)
        return files;
    if (access("/proc/self/fd", F_OK) != 0)
        return fail(
            words("/proc is not mounted; the painter needs it to hand the checked blocks to "
                  "the library"));
    setenv("XCOMPOSEFILE", "/dev/null", 1);
    return done{};
}

// The library's X keyboard names its key codes after what the layout prints
// on a key, not where the key is: on most layouts of the world the key right
// of "0" prints no "-" and the next one no "=", and the library then gives
// them leftover codes, so "-" and "=" would sit elsewhere or nowhere. Its
// [xkeymap] section puts a code on an X keycode instead, and an override
// takes precedence over a person's allegro.cfg for these two entries only,
// is consulted every time the library reads the mapping again (the layout
// can change while the painter runs), and adds to the library's mapping
// rather than replacing it: a key that prints "-" or "=" elsewhere keeps its
// code. Keycodes 20 and 21 are those two keys (AE11, AE12) in the keycodes
// of every current X server, Xwayland among them, and in the older XFree86
// ones before them.
result<done> map_selection_keys() {
    std::string mapping = "[xkeymap]\n";
    mapping += "keycode20 = " + std::to_string(KEY_MINUS) + "\n";
    mapping += "keycode21 = " + std::to_string(KEY_EQUALS) + "\n";
    override_config_data(mapping.c_str(), static_cast<int>(mapping.size()));
    // The library keeps a copy and says nothing when it cannot (no memory
    // for it): read the copy back.
    if (get_config_int("xkeymap", "keycode20", -1) != KEY_MINUS ||
        get_config_int("xkeymap", "keycode21", -1) != KEY_EQUALS)
        return fail(words("the library could not keep its copy of the mapping (out of memory)"));
    return done{};
}

namespace {

// Writes `bytes` to `fd` under the hard file-size limit (ulimit -H -f), not
// the soft one, which a process may lift for itself: the in-memory copy of a
// file read is not a file written, and counts against the limit only
// because the system sees a write. The hard limit stays, as a privilege
// could lift it too and would make one file's verdict depend on who runs
// the program. The soft limit is as it was afterwards.
bool write_under_hard_limit(int fd, const std::vector<unsigned char> &bytes) {
    rlimit before{};
    const bool known = getrlimit(RLIMIT_FSIZE, &before) == 0;
    if (known) {
        const rlimit lifted{before.rlim_max, before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lifted);
    }
    const bool written = write_all(fd, bytes);
    const int error = errno;
    if (known)
        setrlimit(RLIMIT_FSIZE, &before);
    errno = error;
    return written;
}

} // namespace

// The checked bytes go into an anonymous in-memory file, sealed against any
// change, and the loader reads that through /proc.
result<sys::held_bytes, sys::not_held>
sys::hold_for_loader(const std::vector<unsigned char> &bytes) {
    const int fd = memfd_create("block-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return fail(not_held::refused,
                    system_error(words("cannot hold the checked file in memory")));
    if (!write_under_hard_limit(fd, bytes)) {
        const bool over = errno == EFBIG;
        const std::string line =
            over ? filled(words("cannot hold the checked file in memory: its "
                                "%s bytes are over the file-size limit "
                                "(ulimit -f)"),
                          {std::to_string(bytes.size())})
                 : system_error(words("cannot hold the checked file in memory"));
        close(fd);
        return fail(over ? not_held::over_file_size : not_held::refused, line);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        const std::string line = system_error(words("cannot seal the checked file"));
        close(fd);
        return fail(not_held::refused, line);
    }
    return held_bytes{"/proc/self/fd/" + std::to_string(fd), fd};
}

void sys::let_go(const held_bytes &held) {
    close(int(held.file));
}

// The library allocates through _al_malloc and _al_realloc (its _AL_MALLOC
// and _AL_REALLOC), which it calls through the dynamic linker: defined in
// the program, these take their place in the library too. While the loader
// runs on this thread, one the system refuses jumps back out of it, so that
// the loader never sees a null pointer and never reaches the code that
// frees twice: whatever the allocator does, a refusal ends the load there.
namespace {

thread_local std::jmp_buf *loader_escape = nullptr;

void *unless_refused(void *given, std::size_t size) {
    if (!given && size != 0 && loader_escape)
        std::longjmp(*loader_escape, 1);
    return given;
}

} // namespace

extern "C" void *_al_malloc(std::size_t size) {
    return unless_refused(std::malloc(size), size);
}

extern "C" void *_al_realloc(void *memory, std::size_t size) {
    return unless_refused(std::realloc(memory, size), size);
}

// Nothing between setjmp and longjmp here, or in the library's C frames
// between, has a destructor to skip.
bool sys::without_failed_allocations(const std::function<void()> &load) {
    std::jmp_buf escape;
    if (setjmp(escape) != 0) {
        loader_escape = nullptr;
        return false;
    }
    loader_escape = &escape;
    load();
    loader_escape = nullptr;
    return true;
}

int report_failure(const std::string &line) {
    write_text(standard_stream::error, line + "\n");
    return show_on_desktop(line);
}
