#include "frame.h"

#include "blocks.h"
#include "canvas.h"
#include "clock.h"
#include "config.h"

BITMAP *back_buffer = nullptr;

void apply_tick() {
    select_block();
    move_cursor();
    stamp_block();
}

void apply_pending_ticks() {
    // The counter is read afresh before each tick, so ticks that fall due
    // while this frame works are applied in it too.
    while (speed_counter.load() > 0) {
        apply_tick();
        speed_counter.fetch_sub(1);
    }
}

void present_frame(BITMAP *display) {
    show_canvas(back_buffer);
    draw_cursor(back_buffer);
    blit(back_buffer, display, 0, 0, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT);
    clear_bitmap(back_buffer);
}
