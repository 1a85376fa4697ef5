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
#include "exit_codes.h"
#include "frame.h"
#include "memory_room.h"
#include "platform/library.h"
#include "platform/processes.h"
#include "words.h"

#include <allegro.h>

#include <cstdint>
#include <new>
#include <string>

namespace {

constexpr const char *PROGRAM = "block-painter";

// What starting the library takes, with room to spare: its X connection and
// buffers, and two threads' stacks of 8 MiB (under a tighter limit the
// timer's thread is refused, which the library reports well).
constexpr std::uint64_t LIBRARY_START_MEMORY = 16u << 20;
// What one more of the library's threads takes: its stack. Its keyboard and
// timer each start one and, when the system will not give it, say nothing.
constexpr std::uint64_t LIBRARY_THREAD_MEMORY = 8u << 20;
// What the display takes: the X image behind the screen, at up to 4 bytes a
// pixel, and the screen's bitmap beside it.
constexpr std::uint64_t DISPLAY_MEMORY = 2 * 4 * std::uint64_t(DISPLAY_WIDTH) * DISPLAY_HEIGHT;

// Gives up at the step `what` (in words), saying why; gives the exit code.
int give_up_at(int code, const char *what, const std::string &why) {
    // A step cut short while a signal asks the painter to end: the signal's
    // end (main), not a line.
    if (ending_signal())
        return code;
    /* TRANSLATORS: the step that failed, then why */
    return give_up(code, PROGRAM, filled(words("%s: %s"), {what, why}));
}

// The library's own reason, or ours when it gives none.
const char *reason(const char *fallback) {
    return allegro_error[0] ? allegro_error : fallback;
}

// The same for a step that needs `bytes` of memory: when the system would
// not give them now, that is why, whatever the library says (it says
// nothing, or names what it could not make).
const char *memory_reason(std::uint64_t bytes, const char *fallback) {
    return memory_room_for(bytes) ? reason(fallback) : words("out of memory");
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
        return give_up_at(PAINTER_NO_LIBRARY, words("cannot start"), prepared.failure().line);
    // The X library ends the program at once (a failed assertion) when an
    // allocation fails while it talks to the server, as the library starts
    // the keyboard: so the library is not started without room for what
    // starting it takes, its threads' stacks among them.
    if (!memory_room_for(LIBRARY_START_MEMORY))
        return give_up_at(PAINTER_NO_LIBRARY, words("cannot start the Allegro library"),
                          words("out of memory"));
    if (start_library() != 0)
        return give_up_at(PAINTER_NO_LIBRARY, words("cannot start the Allegro library"),
                          reason(words("no system driver started (is there an X display?)")));
    const result<done> mapped = map_selection_keys();
    if (!mapped)
        return give_up_at(PAINTER_NO_LIBRARY,
                          words("cannot map the \"-\" and \"=\" keys to the two keys right of 0"),
                          mapped.failure().line);
    if (install_keyboard() != 0)
        return give_up_at(PAINTER_NO_LIBRARY, words("cannot install the keyboard"),
                          memory_reason(LIBRARY_THREAD_MEMORY, words("unknown error")));
    if (install_timer() != 0)
        return give_up_at(PAINTER_NO_LIBRARY, words("cannot install the timer"),
                          memory_reason(LIBRARY_THREAD_MEMORY, words("unknown error")));

    // Ticks start counting here; those that fall due during the rest of
    // start-up are all applied in the first frame.
    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    if (install_int_ex(increment_speed_counter, BPS_TO_TIMER(TICKS_PER_SECOND)) != 0)
        return give_up_at(PAINTER_NO_LIBRARY, words("cannot install the logic timer"),
                          reason(words("no timer slot")));

    set_color_depth(COLOUR_DEPTH);
    if (set_gfx_mode(GFX_AUTODETECT, DISPLAY_WIDTH, DISPLAY_HEIGHT, 0, 0) != 0)
        return give_up_at(PAINTER_NO_LIBRARY, words("cannot set an 800x600 16-bit display"),
                          memory_reason(DISPLAY_MEMORY, words("no graphics driver could set it")));
    return 0;
}

// Start-up, the loop and shut-down; gives the exit code.
int run() {
    // --- Start-up ---
    // A signal that asks the painter to end (start_library) ends it after
    // the step it came in: in main, the library shut down first.
    if (int code = initialize())
        return code;
    if (ending_signal())
        return 0;

    const result<DATAFILE *, block_set_problem> loaded = load_block_set(BLOCK_FILE);
    if (!loaded)
        // What the system would not give is not the file's fault.
        return give_up_at(loaded.failure().kind == block_set_problem::not_held ||
                                  loaded.failure().kind == block_set_problem::over_file_size
                              ? PAINTER_NO_LIBRARY
                              : PAINTER_NO_BLOCKS,
                          words("cannot load the blocks"), loaded.failure().line);
    block_set = loaded.value();
    if (ending_signal())
        return 0;

    back_buffer = create_cleared_bitmap();
    canvas = back_buffer ? create_cleared_bitmap() : nullptr;
    if (!canvas) {
        shutdown();
        return give_up_at(PAINTER_NO_LIBRARY,
                          words("cannot create the 800x600 back buffer and canvas"),
                          words("out of memory"));
    }
    reset_cursor();

    // --- The loop: never waits; ticks at their fixed rate, frames at once ---
    while (!key[KEY_ESC] && !ending_signal()) {
        apply_pending_ticks();
        present_frame(screen);
    }

    // --- Shut-down ---
    shutdown();
    return 0;
}

int main(int, char **) {
    use_the_users_language();
    // Memory the system will not give (ulimit -v, a cgroup) is a failure
    // like any other: one line and the code for it, not an abort.
    try {
        const int code = run();
        if (const int signal = ending_signal()) {
            shutdown();
            end_by_signal(signal);
        }
        return code;
    } catch (const std::bad_alloc &) {
        shutdown();
        return give_up(PAINTER_NO_LIBRARY, PROGRAM, words("out of memory"));
    }
}
END_OF_MAIN()
