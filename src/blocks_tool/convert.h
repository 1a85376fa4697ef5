// Pictures to blocks and back. A block is a bitmap of the data file, its
// holes in the mask colour, pure magenta; a picture has alpha.
#pragma once

#include "blocks_tool/picture.h"

#include <allegro.h>

#include <vector>

// The pixels of a 24-bit block made of `p`, as the loader reads them: red,
// green, blue. A pixel with alpha below PICTURE_OPAQUE_FROM, or opaque pure
// magenta, becomes the mask colour; every other pixel is opaque in its own
// colour, except that one so near magenta that the painter's 16 bits would
// make it the mask colour gets the next green up, and stays visible.
std::vector<unsigned char> block_pixels(const picture &p);

// A whole block file of `pictures`, in order, each a 24-bit bitmap.
std::vector<unsigned char> block_file(const std::vector<picture> &pictures);

// A loaded block of 15, 16, 24 or 32 bits as a picture: fully transparent
// (magenta, alpha 0) where its colour is the mask colour, alpha or not,
// opaque elsewhere. Loaded at 32 bits, as extract loads them, blocks of
// every depth arrive so, 8-bit ones through the library's palette.
picture block_picture(BITMAP *block);
