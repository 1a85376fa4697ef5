/*
 * Keeps the selected block and its position in globals, which select_block and move_cursor change
 * from Allegro's `key` array and draw_cursor reads; reset_cursor must come after block_set is
 * loaded and before the first draw_cursor, as current_block starts null.
 */
#include "blocks.h"

#include "config.h"

DATAFILE *block_set = nullptr;
int block_index = 0;
BITMAP *current_block = nullptr;
int cursor_x = 0;
int cursor_y = 0;

void reset_cursor() {
    block_index = 0;
    current_block = static_cast<BITMAP *>(block_set[0].dat);
    cursor_x = 0;
    cursor_y = 0;
}

void select_block() {
    if (key[KEY_EQUALS]) {
        block_index++;
        // Wraps round: with eight blocks, 7 steps to 8 and so to 0.
        if (block_index > BLOCK_COUNT - 1)
            block_index = 0;
        current_block = static_cast<BITMAP *>(block_set[block_index].dat);
    }
    if (key[KEY_MINUS]) {
        block_index--;
        if (block_index < 0)
            block_index = BLOCK_COUNT - 1;
        current_block = static_cast<BITMAP *>(block_set[block_index].dat);
    }
}

void move_cursor() {
    if (key[KEY_UP])
        cursor_y -= CURSOR_STEP;
    if (key[KEY_DOWN])
        cursor_y += CURSOR_STEP;
    if (key[KEY_LEFT])
        cursor_x -= CURSOR_STEP;
    if (key[KEY_RIGHT])
        cursor_x += CURSOR_STEP;
}

void draw_cursor(BITMAP *dest) {
    draw_sprite(dest, current_block, cursor_x, cursor_y);
}
