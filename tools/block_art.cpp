#include "block_art.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int DEPTH = 16;

struct colour {
    int r, g, b;
};

constexpr colour BASE_COLOURS[BLOCK_ART_COUNT] = {
    {220, 52, 52},  // red
    {240, 140, 32}, // orange
    {236, 208, 44}, // yellow
    {64, 176, 72},  // green
    {40, 184, 208}, // cyan
    {52, 92, 216},  // blue
    {144, 72, 200}, // violet
    {196, 196, 204} // grey
};

enum face { NONE, TOP, LEFT, RIGHT };

// A 2:1 isometric cube filling the square: the top face is a rhombus half as
// tall as it is wide, the two sides hang below it.
face face_at(int x, int y) {
    const double s = BLOCK_ART_SIZE;
    const double u = x + 0.5, v = y + 0.5, half = s / 2, quarter = s / 4;
    if (std::fabs(u - half) / 2 + std::fabs(v - quarter) <= quarter)
        return TOP;
    if (u < half && v >= quarter + u / 2 && v <= 3 * quarter + u / 2)
        return LEFT;
    if (u >= half && v >= half - (u - half) / 2 && v <= s - (u - half) / 2)
        return RIGHT;
    return NONE;
}

int scale(int channel, double factor) {
    return std::clamp(static_cast<int>(std::lround(channel * factor)), 0, 255);
}

int lighten(int channel, double amount) {
    return std::clamp(static_cast<int>(std::lround(channel + (255 - channel) * amount)), 0, 255);
}

int shade(colour base, face f, int y, bool edge) {
    double light = 1.0;
    colour c = base;
    switch (f) {
    case TOP:
        // Lit from above: paler towards the top corner, with a bright rim.
        c = {lighten(base.r, 0.35), lighten(base.g, 0.35), lighten(base.b, 0.35)};
        if (edge)
            return makecol_depth(DEPTH, lighten(c.r, 0.6), lighten(c.g, 0.6), lighten(c.b, 0.6));
        light = 1.05 - 0.1 * y / BLOCK_ART_SIZE;
        break;
    case LEFT:
        light = 0.95 - 0.15 * y / BLOCK_ART_SIZE;
        break;
    case RIGHT:
        light = 0.7 - 0.15 * y / BLOCK_ART_SIZE;
        break;
    case NONE:
        break;
    }
    if (edge && f != TOP)
        light *= 0.45; // dark outline round the sides
    return makecol_depth(DEPTH, scale(c.r, light), scale(c.g, light), scale(c.b, light));
}

} // namespace

BITMAP *draw_block_art(int index) {
    BITMAP *block = create_bitmap_ex(DEPTH, BLOCK_ART_SIZE, BLOCK_ART_SIZE);
    if (!block)
        return nullptr;
    const colour base = BASE_COLOURS[index];
    for (int y = 0; y < BLOCK_ART_SIZE; y++) {
        for (int x = 0; x < BLOCK_ART_SIZE; x++) {
            const face f = face_at(x, y);
            if (f == NONE) {
                putpixel(block, x, y, bitmap_mask_color(block));
                continue;
            }
            // A pixel next to another face, or to the outside, is on an edge.
            bool edge = false;
            const int around[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto &d : around) {
                const int nx = x + d[0], ny = y + d[1];
                const bool inside =
                    nx >= 0 && ny >= 0 && nx < BLOCK_ART_SIZE && ny < BLOCK_ART_SIZE;
                if (!inside || face_at(nx, ny) != f)
                    edge = true;
            }
            putpixel(block, x, y, shade(base, f, y, edge));
        }
    }
    return block;
}
