// The canvas: every block stamped so far. It only ever receives stamps.
#pragma once

#include <allegro.h>

extern BITMAP *canvas;

// A display-sized memory bitmap at the current depth, cleared to colour 0;
// nullptr when memory runs out.
BITMAP *create_cleared_bitmap();

// One tick's stamp: the current block at the cursor while space is held.
void stamp_block();

// The whole canvas at (0, 0), masked, so unstamped pixels let `dest` show.
void show_canvas(BITMAP *dest);
