// One logic tick and one frame, in the order the painter depends on.
#pragma once

#include <allegro.h>

extern BITMAP *back_buffer; // each frame is composed here, then shown

// Selection, then movement, then the stamp: a block chosen and moved in a
// tick is stamped at its new place in that same tick.
void apply_tick();

// Every tick that has fallen due, back to back, until none is pending.
void apply_pending_ticks();

// Canvas, then the cursor on top, copied to `display`; the back buffer is
// left cleared for the next frame.
void present_frame(BITMAP *display);
