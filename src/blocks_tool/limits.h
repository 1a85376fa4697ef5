// What block-painter-blocks takes as a picture, in one place; the manual
// page (packaging/block-painter-blocks.6.in) gives the same numbers, and
// docs/pictures.md the sizes with their reasons.
#pragma once

#include "config.h"

#include <cstddef>

// A block is stamped onto the 800 x 600 picture: it is never larger.
constexpr int PICTURE_MAX_WIDTH = DISPLAY_WIDTH;
constexpr int PICTURE_MAX_HEIGHT = DISPLAY_HEIGHT;

// A picture file on disk. The largest block as a PNG of 16-bit channels with
// alpha, stored without compression, is 3.85 MB; this leaves room for colour
// profiles and other metadata, and bounds what is read and decoded.
constexpr std::size_t PICTURE_MAX_BYTES = 32u << 20;

// A pixel with less alpha than this (of 255) is a hole in the block; from
// here up it is drawn, fully opaque, in its own colour.
constexpr int PICTURE_OPAQUE_FROM = 128;
