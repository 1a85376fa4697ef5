// block-painter: move a block with the arrow keys, pick one of eight with
// "-" and "=", stamp it with space, leave with Esc.
//
// Logic runs at a fixed 30 ticks per second, counted by a library timer;
// frames are drawn as fast as the machine allows.

#include "block_file.h"
#include "blocks.h"
#include "canvas.h"
#include "clock.h"
#include "config.h"
#include "frame.h"
#include "platform.h"

#include <allegro.h>

#include <string>

namespace {

// Exit codes; the README lists them.
constexpr int EXIT_NO_LIBRARY = 1; // /proc, library, keyboard, timer, display or memory
constexpr int EXIT_NO_BLOCKS = 2;  // the block file is missing or unusable

int fail(int code, const char *what, const char *why) {
    report_failure(std::string("block-painter: ") + what + ": " + why);
    return code;
}

// The library's own reason, or ours when it gives none.
const char *reason(const char *fallback) {
    return allegro_error[0] ? allegro_error : fallback;
}

void shutdown() {
    if (back_buffer)
        destroy_bitmap(back_buffer);
    if (canvas)
        destroy_bitmap(canvas);
    // The block images belong to the data file and go with it.
    if (block_set)
        unload_datafile(block_set);
    back_buffer = canvas = current_block = nullptr;
    block_set = nullptr;
}

} // namespace

// Brings up the library, keyboard, logic clock and display. Returns 0, or the
// exit code after saying what failed. The library's exit handler, registered
// by allegro_init, undoes all of it when the process ends.
int initialize() {
    const result<done> prepared = prepare_library_environment();
    if (!prepared)
        return fail(EXIT_NO_LIBRARY, "cannot start", prepared.failure().line.c_str());
    if (allegro_init() != 0)
        return fail(EXIT_NO_LIBRARY, "cannot start the Allegro library",
                    reason("no system driver started (is there an X display?)"));
    if (!map_selection_keys())
        return fail(EXIT_NO_LIBRARY,
                    "cannot map the \"-\" and \"=\" keys to the two keys right of 0",
                    "out of memory");
    if (install_keyboard() != 0)
        return fail(EXIT_NO_LIBRARY, "cannot install the keyboard", reason("unknown error"));
    if (install_timer() != 0)
        return fail(EXIT_NO_LIBRARY, "cannot install the timer", reason("unknown error"));

    // Ticks start counting here; those that fall due during the rest of
    // start-up are all applied in the first frame.
    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    if (install_int_ex(increment_speed_counter, BPS_TO_TIMER(TICKS_PER_SECOND)) != 0)
        return fail(EXIT_NO_LIBRARY, "cannot install the logic timer", reason("no timer slot"));

    set_color_depth(COLOUR_DEPTH);
    if (set_gfx_mode(GFX_AUTODETECT, DISPLAY_WIDTH, DISPLAY_HEIGHT, 0, 0) != 0)
        return fail(EXIT_NO_LIBRARY, "cannot set an 800x600 16-bit display",
                    reason("no graphics driver could set it"));
    return 0;
}

int main(int, char **) {
    // --- Start-up ---
    if (int code = initialize())
        return code;

    const result<DATAFILE *, block_set_problem> loaded = load_block_set(BLOCK_FILE);
    if (!loaded)
        // Memory the system would not give is not the file's fault.
        return fail(loaded.failure().kind == block_set_problem::not_held ? EXIT_NO_LIBRARY
                                                                         : EXIT_NO_BLOCKS,
                    "cannot load the blocks", loaded.failure().line.c_str());
    block_set = loaded.value();

    back_buffer = create_cleared_bitmap();
    canvas = back_buffer ? create_cleared_bitmap() : nullptr;
    if (!canvas) {
        shutdown();
        return fail(EXIT_NO_LIBRARY, "cannot create the 800x600 back buffer and canvas",
                    "out of memory");
    }
    reset_cursor();

    // --- The loop: never waits; ticks at their fixed rate, frames at once ---
    while (!key[KEY_ESC]) {
        apply_pending_ticks();
        present_frame(screen);
    }

    // --- Shut-down ---
    shutdown();
    return 0;
}
END_OF_MAIN()
