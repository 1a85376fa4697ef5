// What the picture readers share: the largest picture, said one way.
#pragma once

#include "blocks_tool/limits.h"
#include "words.h"

#include <cstdint>
#include <string>

// Both limits are inclusive, and only the upper bounds are tested: a zero or negative size passes
// here.
inline bool fits_a_block(std::int64_t width, std::int64_t height) {
    return width <= PICTURE_MAX_WIDTH && height <= PICTURE_MAX_HEIGHT;
}

inline std::string too_large(std::int64_t width, std::int64_t height) {
    // The four values fill the %s marks in order: the picture's width and height, then the limits.
    return filled(words("is %s x %s pixels, more than the %s x %s a block may be"),
                  {std::to_string(width), std::to_string(height), std::to_string(PICTURE_MAX_WIDTH),
                   std::to_string(PICTURE_MAX_HEIGHT)});
}
