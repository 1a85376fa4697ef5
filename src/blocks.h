// The block set and the cursor: which block is selected and where it stands.
#pragma once

#include <allegro.h>

extern DATAFILE *block_set; // the loaded block file; owns the block images
extern int block_index;     // 0 .. BLOCK_COUNT - 1
extern BITMAP *current_block;
extern int cursor_x; // top-left corner of the block, in display pixels;
extern int cursor_y; // unbounded, since all drawing is clipped

// Block 0 of `block_set` at (0, 0).
void reset_cursor();

// One tick's selection ("=" then "-") and movement (up, down, left, right).
void select_block();
void move_cursor();

// The current block at the cursor, masked.
void draw_cursor(BITMAP *dest);
