// The part of library.h that reads the same on every system: the library
// started with the ending signals the program's own, and the checked bytes
// handed to the library's loader, over each system's way of holding them
// (platform/system.h).
#include "platform/library.h"

#include "platform/processes.h"
#include "platform/system.h"
#include "words.h"

// The library's system driver puts a handler of its own on SIGTERM and
// SIGINT (on Linux; over one that was ignored too), which shuts the library
// down from within the handler, or, when the signal comes while the program
// is inside the library's X calls, calls abort(): a core dump for a signal
// that only asked the program to end. So the ending signals wait while the
// library starts, and are the program's own again before any gets through;
// the program then ends by one between its own steps, where nothing of the
// library is half done.
int start_library() {
    int started = -1;
    sys::while_ending_signals_wait([&] {
        started = allegro_init();
        catch_ending_signals();
    });
    return started;
}

void end_by_signal(int signal) {
    allegro_exit();
    sys::end_by_signal(signal);
}

result<DATAFILE *, handover_problem> load_datafile_bytes(const std::vector<unsigned char> &bytes) {
    const result<sys::held_bytes, sys::not_held> held = sys::hold_for_loader(bytes);
    if (!held)
        return fail(held.failure().kind == sys::not_held::over_file_size
                        ? handover_problem::over_file_size
                        : handover_problem::not_held,
                    held.failure().line);
    DATAFILE *set = nullptr;
    const bool had_memory =
        sys::without_failed_allocations([&] { set = load_datafile(held.value().name.c_str()); });
    sys::let_go(held.value());
    if (!had_memory)
        return fail(handover_problem::not_held, words("out of memory"));
    if (!set)
        return fail(handover_problem::not_loaded, words("the library's loader failed on it"));
    return set;
}
