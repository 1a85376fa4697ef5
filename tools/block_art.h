// The painter's block art: eight shaded isometric cubes, one per colour.
#pragma once

#include <allegro.h>

constexpr int BLOCK_ART_COUNT = 8;
constexpr int BLOCK_ART_SIZE = 40; // pixels, square

// A new 16-bit bitmap of block `index` (0 .. 7); transparent pixels hold the
// 16-bit mask colour, pure magenta. The caller destroys it.
BITMAP *draw_block_art(int index);
