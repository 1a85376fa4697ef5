// Pictures in and out of block-painter-blocks: PNG of every kind and BMP
// read into one form, 8-bit RGBA; PNG written from it. PNG goes through
// libpng, BMP through the Allegro library's own loader after its header has
// been checked here. Every size is known and checked before anything is
// decoded, so no file makes the program allocate more than one block's
// pixels or read more than PICTURE_MAX_BYTES.
#pragma once

#include <string>
#include <vector>

// Red, green, blue and alpha, 8 bits each, per pixel; rows top down. Colour
// is sRGB and not multiplied by alpha.
struct picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

// Reads the named picture file, which must be a regular file of at most
// PICTURE_MAX_BYTES, at most PICTURE_MAX_WIDTH x PICTURE_MAX_HEIGHT pixels.
// Returns "" or one line saying what is wrong (the caller names the file),
// such as "is not a PNG or BMP picture". The Allegro library must be
// started (for BMP).
std::string read_picture(const char *filename, picture &out);

// The same for a file's bytes.
std::string decode_picture(const std::vector<unsigned char> &file, picture &out);

// `p` as a PNG of 8-bit RGBA. Returns "" or why not.
std::string encode_png(const picture &p, std::vector<unsigned char> &png);
