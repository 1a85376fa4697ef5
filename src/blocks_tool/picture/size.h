// What the picture readers share: the largest picture, said one way.
#pragma once

#include "blocks_tool/limits.h"

#include <cstdint>
#include <string>

inline bool fits_a_block(std::int64_t width, std::int64_t height) {
    return width <= PICTURE_MAX_WIDTH && height <= PICTURE_MAX_HEIGHT;
}

inline std::string too_large(std::int64_t width, std::int64_t height) {
    return "is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(PICTURE_MAX_WIDTH) + " x " +
           std::to_string(PICTURE_MAX_HEIGHT) + " a block may be";
}
