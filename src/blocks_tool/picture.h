// Pictures in and out of block-painter-blocks: PNG of every kind and BMP
// read into one form, 8-bit RGBA; PNG written from it. One part does each
// job (src/blocks_tool/picture/): PNG reading through libpng, BMP reading
// by our own code, PNG writing through libpng. Every size is known and
// checked before anything is decoded, so no file makes the program allocate
// more than one block's pixels beside its own bytes, or inflate more than
// its pixels need, or read more than PICTURE_MAX_BYTES.
#pragma once

#include "result.h"

#include <vector>

// Red, green, blue and alpha, 8 bits each, per pixel; rows top down. Colour
// is sRGB and not multiplied by alpha.
struct picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

// Reads the named picture file, which must be a regular file of at most
// PICTURE_MAX_BYTES, at most PICTURE_MAX_WIDTH x PICTURE_MAX_HEIGHT pixels.
// A failure's line says what is wrong without the file's name (the caller
// gives it), such as "is not a PNG or BMP picture".
result<picture> read_picture(const char *filename);

// The same for a file's bytes: a PNG or a BMP, told by its first bytes.
// They are taken by value: the PNG reader takes out, in place, the chunks
// libpng is not to see.
result<picture> decode_picture(std::vector<unsigned char> file);

// The parts, each for its own kind of file.
result<picture> decode_png(std::vector<unsigned char> file);
result<picture> decode_bmp(const std::vector<unsigned char> &file);

// `p` as a PNG of 8-bit RGBA.
result<std::vector<unsigned char>> encode_png(const picture &p);
