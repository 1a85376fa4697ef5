// What the page must show, worked out as the desktop's end-to-end tests work
// it out (tests/e2e/harness.cpp: stored_blocks, as_displayed, shown): the
// eight blocks of data/Cubes.dat loaded with this machine's library (no
// hardware), each pixel as the X server's 16-bit visual holds it and then
// through the library's 16-to-32-bit conversion, as a 24-bit display shows
// it. Written as JSON for the browser tests (tests/web/page.js):
//
//   {"size": 40, "blocks": [[0xRRGGBB or -1 where the mask lets through, ...], ...]}
//
//   web-page-model > model.json
#include <allegro.h>
#include <allegro/internal/aintern.h> // the library's colour-conversion blitters

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int BLOCK = 40, BLOCKS = 8;
constexpr std::uint16_t MASK16 = 0xF81F;

std::uint16_t as_displayed(int c) {
    const int r = (c >> _rgb_r_shift_16) & 31, g = (c >> _rgb_g_shift_16) & 63,
              b = (c >> _rgb_b_shift_16) & 31;
    return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}

} // namespace

int main() {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(16);
    DATAFILE *data = load_datafile(SOURCE_DIR "/data/Cubes.dat");
    COLORCONV_BLITTER_FUNC *blit = _get_colorconv_blitter(16, 32);
    if (!data || !blit) {
        std::fprintf(stderr, "web-page-model: cannot load data/Cubes.dat\n");
        return 1;
    }
    std::printf("{\"size\": %d, \"blocks\": [", BLOCK);
    for (int b = 0; b < BLOCKS; b++) {
        BITMAP *bmp = static_cast<BITMAP *>(data[b].dat);
        if (data[b].type != DAT_BITMAP || bmp->w != BLOCK || bmp->h != BLOCK) {
            std::fprintf(stderr, "web-page-model: object %d is not a 40x40 bitmap\n", b);
            return 1;
        }
        std::vector<std::uint16_t> from;
        for (int y = 0; y < BLOCK; y++)
            for (int x = 0; x < BLOCK; x++)
                from.push_back(as_displayed(getpixel(bmp, x, y)));
        std::vector<std::uint32_t> to(from.size());
        GRAPHICS_RECT src{BLOCK, BLOCK, BLOCK * 2, from.data()};
        GRAPHICS_RECT dest{BLOCK, BLOCK, BLOCK * 4, to.data()};
        blit(&src, &dest);
        std::printf("%s[", b ? ", " : "");
        for (std::size_t i = 0; i < from.size(); i++)
            std::printf("%s%ld", i ? "," : "",
                        from[i] == MASK16 ? -1L : static_cast<long>(to[i] & 0xFFFFFF));
        std::printf("]");
    }
    std::printf("]}\n");
    _release_colorconv_blitter(blit);
    unload_datafile(data);
    return 0;
}
