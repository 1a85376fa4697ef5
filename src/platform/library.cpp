// The part of library.h that reads the same on every system: the checked
// bytes handed to the library's loader, over each system's way of holding
// them (platform/system.h).
#include "platform/library.h"

#include "platform/system.h"
#include "words.h"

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
