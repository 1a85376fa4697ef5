// The painter's first frame, told from a captured picture: the one test that
// the driver's waits, the start-up benchmark and the install check share.
#include "driver.h"

#include <cstdio>
#include <string>

namespace driver {

namespace {

constexpr int LEAST_DRAWN = 200; // pixels: more than a stray cursor
constexpr uint32_t BLACK = 0;

// The top bits of each channel that the painter's 16-bit colours hold.
constexpr int CHANNEL_BITS[3] = {5, 6, 5};

bool same_colour(uint32_t a, uint32_t b) {
    for (int c = 0; c < 3; c++) {
        const int drop = 8 - CHANNEL_BITS[c], shift = 16 - 8 * c;
        if (((a >> shift) & 0xFF) >> drop != ((b >> shift) & 0xFF) >> drop)
            return false;
    }
    return true;
}

std::string at(int x, int y, const char *what) {
    char text[96];
    std::snprintf(text, sizeof text, "(%d, %d) %s", x, y, what);
    return text;
}

std::string any_block_fault(const image &p) {
    if (p.at(0, 0) != BLACK)
        return "the top-left corner pixel is not black";
    int drawn = 0;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            if (p.at(x, y) != BLACK) {
                if (x >= FIRST_FRAME_BLOCK || y >= FIRST_FRAME_BLOCK)
                    return at(x, y, "is drawn, outside the block at the top-left corner");
                drawn++;
            }
    if (drawn < LEAST_DRAWN)
        return std::to_string(drawn) + " pixels drawn at the top-left corner, not a block";
    return "";
}

std::string exact_block_fault(const image &p, const image &block) {
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            uint32_t want = BLACK;
            if (x < block.width && y < block.height && block.rgb(x, y) != TRANSPARENT_RGB)
                want = block.rgb(x, y);
            const uint32_t got = p.rgb(x, y);
            if (!same_colour(got, want)) {
                char what[64];
                std::snprintf(what, sizeof what, "is #%06X, not #%06X", got, want);
                return at(x, y, what);
            }
        }
    return "";
}

} // namespace

std::string first_frame_fault(const image &picture, const image *block) {
    if (picture.width < FIRST_FRAME_BLOCK || picture.height < FIRST_FRAME_BLOCK)
        return "the picture is " + std::to_string(picture.width) + "x" +
               std::to_string(picture.height) + ", smaller than a block";
    return block ? exact_block_fault(picture, *block) : any_block_fault(picture);
}

} // namespace driver
