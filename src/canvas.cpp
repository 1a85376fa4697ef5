/*
 * Accumulates stamps on one shared bitmap, which must be set before anything is stamped or shown.
 */
#include "canvas.h"

#include "blocks.h"
#include "config.h"

BITMAP *canvas = nullptr;

BITMAP *create_cleared_bitmap() {
    BITMAP *bitmap = create_bitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    // clear_bitmap would dereference a null bitmap.
    if (bitmap)
        clear_bitmap(bitmap);
    return bitmap;
}

void stamp_block() {
    if (key[KEY_SPACE])
        draw_sprite(canvas, current_block, cursor_x, cursor_y);
}

void show_canvas(BITMAP *dest) {
    draw_sprite(dest, canvas, 0, 0);
}
