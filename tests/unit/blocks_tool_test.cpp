// block-painter-blocks, below its command line: every kind of picture to a
// block's pixels, the block file it writes (the painter's check and loader
// take it, and give the pictures back), the files it refuses with their
// lines (files written whole or not at all: written_files_test.cpp).
#include "block_file.h"
#include "block_file_limits.h"
#include "blocks_tool/convert.h"
#include "blocks_tool/picture.h"
#include "datafile/check.h"
#include "fixtures.h"
#include "pictures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using rgb = std::array<unsigned char, 3>;
// Full magenta stands for a clear pixel, as three bytes a pixel leave no room for alpha.
constexpr rgb HOLE = {255, 0, 255};

// The block's pixels of a picture file, as `make` writes them.
std::vector<rgb> block_of(const std::vector<unsigned char> &file, int width, int height) {
    const result<picture> read = decode_picture(file);
    // ASSERT_TRUE needs a function that returns nothing, so the failure is recorded here and an
    // empty block returned, which then differs from the expected one as well.
    EXPECT_TRUE(read) << read.failure().line;
    if (!read)
        return {};
    const picture &p = read.value();
    EXPECT_EQ(p.width, width);
    EXPECT_EQ(p.height, height);
    // These are three bytes a pixel with the holes already turned magenta, so the loop steps by 3
    // and has no alpha to look at.
    const std::vector<unsigned char> pixels = block_pixels(p);
    std::vector<rgb> out;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
        out.push_back({pixels[i], pixels[i + 1], pixels[i + 2]});
    return out;
}

// Comparing text instead of vectors makes a failure show each pixel as plain numbers, such as
// (255,0,255).
std::string text(const std::vector<rgb> &pixels) {
    std::string s;
    for (const rgb &c : pixels)
        s += "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
             ")";
    return s;
}

// Opaque grey.
rgb grey(unsigned char v) {
    return {v, v, v};
}

// One row of pixels per case: what the file holds, what the block gets.
struct kind_case {
    const char *name;
    std::vector<unsigned char> file;
    // The height is not stored: the tests take it as block.size() / width, so block has to hold
    // whole rows.
    int width;
    std::vector<rgb> block;
};

// Goes through PNG's colour types: 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGBA. The
// arguments of png_of are colour type, bits a sample, width, height and the samples row by row.
std::vector<kind_case> png_cases() {
    std::vector<kind_case> cases;
    // Alpha: below 128 a hole, from 128 the colour, opaque.
    cases.push_back(
        {"RGBA, alpha 0 / 127 / 128 / 255",
         png_file(png_of(6, 8, 4, 1,
                         {10, 20, 30, 0, 10, 20, 30, 127, 10, 20, 30, 128, 200, 100, 50, 255})),
         4,
         {HOLE, HOLE, {10, 20, 30}, {200, 100, 50}}});
    // Opaque magenta is a hole too; a colour the painter's 16 bits would
    // take for magenta gets green 4 and stays; its neighbours stay as they are.
    cases.push_back(
        {"RGBA, magenta and near it",
         png_file(png_of(6, 8, 5, 1, {255, 0,   255, 255, 250, 2,   250, 255, 248, 3,
                                      248, 255, 247, 0,   255, 255, 255, 4,   255, 255})),
         5,
         {HOLE, {250, 4, 250}, {248, 4, 248}, {247, 0, 255}, {255, 4, 255}}});
    cases.push_back({"RGB 8-bit",
                     png_file(png_of(2, 8, 2, 1, {1, 2, 3, 255, 254, 253})),
                     2,
                     {{1, 2, 3}, {255, 254, 253}}});
    {
        // The two colours differ by one in blue, so only an exact match with the transparent
        // colour may become a hole.
        png_recipe s = png_of(2, 8, 2, 1, {10, 20, 30, 10, 20, 31});
        s.transparent = std::array<unsigned, 3>{10, 20, 30};
        cases.push_back(
            {"RGB with a transparent colour (tRNS)", png_file(s), 2, {HOLE, {10, 20, 31}}});
    }
    {
        // Index 0 clear, 1 at 200 (opaque), 2 past the tRNS entries (opaque).
        png_recipe s = png_of(3, 8, 4, 1, {0, 1, 2, 1});
        s.palette = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}};
        s.palette_alpha = {0, 200};
        cases.push_back(
            {"palette 8-bit with tRNS", png_file(s), 4, {HOLE, {4, 5, 6}, {7, 8, 9}, {4, 5, 6}}});
        // At 2 bits a sample these four pixels share one byte. The alphas 127 and 128 lie on
        // either side of the threshold, and index 3 has no alpha entry and is opaque.
        s = png_of(3, 2, 4, 1, {0, 1, 2, 3});
        s.palette = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}, {{10, 11, 12}}};
        s.palette_alpha = {255, 127, 128};
        cases.push_back({"palette 2-bit with tRNS",
                         png_file(s),
                         4,
                         {{1, 2, 3}, HOLE, {7, 8, 9}, {10, 11, 12}}});
    }
    cases.push_back({"grey 8-bit",
                     png_file(png_of(0, 8, 3, 1, {0, 128, 255})),
                     3,
                     {grey(0), grey(128), grey(255)}});
    // Two-bit values are stretched over the full range in steps of 255 / 3 = 85.
    cases.push_back({"grey 2-bit",
                     png_file(png_of(0, 2, 4, 1, {0, 1, 2, 3})),
                     4,
                     {grey(0), grey(85), grey(170), grey(255)}});
    // Nine pixels need a second byte, of which only the top bit is used.
    cases.push_back(
        {"grey 1-bit",
         png_file(png_of(0, 1, 9, 1, {1, 0, 0, 0, 0, 0, 0, 0, 1})),
         9,
         {grey(255), grey(0), grey(0), grey(0), grey(0), grey(0), grey(0), grey(0), grey(255)}});
    {
        png_recipe s = png_of(0, 8, 2, 1, {7, 8});
        // Grey has a single transparent value; it is given three times because the field holds
        // three numbers.
        s.transparent = std::array<unsigned, 3>{7, 7, 7};
        cases.push_back({"grey with a transparent value (tRNS)", png_file(s), 2, {HOLE, grey(8)}});
    }
    cases.push_back({"grey and alpha 8-bit",
                     png_file(png_of(4, 8, 2, 1, {50, 127, 50, 128})),
                     2,
                     {HOLE, grey(50)}});
    // 16 bits a channel, no gamma of its own: sRGB, each channel's top
    // byte rounded (libpng's default, linear light, would make 0x8080 186).
    cases.push_back(
        {"RGB 16-bit without gAMA",
         png_file(png_of(2, 16, 2, 1, {0x8080, 0xFFFF, 0x0000, 0x1234, 0x7F7F, 0xFEFF})),
         2,
         {{128, 255, 0}, {18, 127, 254}}});
    // In 8 bits the two alphas are 0x7E7E / 257 = 126 and 0x8080 / 257 = 128, and the colour is
    // 64, 128, 192.
    cases.push_back(
        {"RGBA 16-bit, alpha either side of the threshold",
         png_file(
             png_of(6, 16, 2, 1, {0x4040, 0x8080, 0xC0C0, 0x7E7E, 0x4040, 0x8080, 0xC0C0, 0x8080})),
         2,
         {HOLE, {64, 128, 192}}});
    cases.push_back({"grey 16-bit",
                     png_file(png_of(0, 16, 2, 1, {0x8080, 0xFFFF})),
                     2,
                     {grey(128), grey(255)}});
    // 0x2020 is 32 * 257, so it reduces to 32 without rounding.
    cases.push_back({"grey and alpha 16-bit",
                     png_file(png_of(4, 16, 2, 1, {0x2020, 0, 0x2020, 0xFFFF})),
                     2,
                     {HOLE, grey(32)}});
    {
        // A gamma of 1/2.2, which many programs write: as sRGB, unchanged.
        png_recipe s = png_of(2, 8, 1, 1, {10, 128, 250});
        s.gamma = 1 / 2.2;
        cases.push_back({"RGB with gAMA 1/2.2", png_file(s), 1, {{10, 128, 250}}});
    }
    {
        png_recipe s = png_of(6, 8, 9, 1, {});
        // Nine is one more than the 8 x 8 tile in which PNG's interlacing lays out its passes, so
        // the right and bottom edges have partial tiles.
        s.height = 9;
        for (int i = 0; i < 81; i++)
            s.samples.insert(s.samples.end(), {unsigned(i), unsigned(2 * i), 7, i % 2 ? 255u : 0u});
        s.interlaced = true;
        std::vector<rgb> block;
        // The odd pixels carry their own position in red and twice that in green, so one put in
        // the wrong place shows. The largest green is 160, which fits a byte.
        for (int i = 0; i < 81; i++)
            block.push_back(
                i % 2 ? rgb{static_cast<unsigned char>(i), static_cast<unsigned char>(2 * i), 7}
                      : HOLE);
        cases.push_back({"RGBA interlaced", png_file(s), 9, block});
    }
    return cases;
}

// The library's widening of 5 and 6 bits.
unsigned char five(unsigned v) {
    // Repeating the top bits at the bottom keeps 0 at 0 and takes 31 to 255. In between, 21
    // becomes 168 | 5 = 173.
    return static_cast<unsigned char>(v << 3 | v >> 2);
}
// The same for six bits: 42 becomes 168 | 2 = 170.
unsigned char six(unsigned v) {
    return static_cast<unsigned char>(v << 2 | v >> 4);
}

std::vector<kind_case> bmp_cases() {
    std::vector<kind_case> cases;
    // Three pixels a row: rows padded to four bytes; stored bottom first.
    cases.push_back(
        {"BMP 24-bit",
         bmp_file(
             bmp_of(40, 24, 3, 2, {0x010203, 0xFF00FF, 0xFEFDFC, 0x102030, 0x405060, 0x708090})),
         3,
         {{1, 2, 3}, HOLE, {254, 253, 252}, {16, 32, 48}, {64, 80, 96}, {112, 128, 144}}});
    {
        bmp_recipe s = bmp_of(40, 24, 2, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C});
        s.top_down = true;
        cases.push_back({"BMP 24-bit, top row first",
                         bmp_file(s),
                         2,
                         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}});
    }
    // The fourth byte of a plain 32-bit BMP is padding.
    cases.push_back({"BMP 32-bit",
                     bmp_file(bmp_of(40, 32, 2, 1, {0x00102030, 0xFF405060})),
                     2,
                     {{16, 32, 48}, {64, 80, 96}}});
    {
        // With an alpha mask, as paint programs write pictures with alpha.
        bmp_recipe s = bmp_of(40, 32, 3, 1, {0x00102030, 0x7F102030, 0xC8405060});
        s.header = 124;
        s.compression = 3;
        s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        cases.push_back({"BMP 32-bit with alpha (Windows 5 header)",
                         bmp_file(s),
                         3,
                         {HOLE, HOLE, {64, 80, 96}}});
    }
    {
        // Full 8 bits a channel in the table (the library keeps 6).
        bmp_recipe s = bmp_of(40, 8, 5, 1, {0, 1, 2, 1, 2});
        s.palette = {{{201, 102, 53}}, {{255, 0, 255}}, {{3, 254, 129}}};
        cases.push_back({"BMP 8-bit, a table of three",
                         bmp_file(s),
                         5,
                         {{201, 102, 53}, HOLE, {3, 254, 129}, HOLE, {3, 254, 129}}});
        s.pixels = {0, 1, 2, 1, 3};
        s.count_colours = false;
        s.palette.resize(256, {{9, 9, 9}});
        cases.push_back({"BMP 8-bit, a full table",
                         bmp_file(s),
                         5,
                         {{201, 102, 53}, HOLE, {3, 254, 129}, HOLE, grey(9)}});
        s.header = 12;
        cases.push_back({"BMP 8-bit, OS/2 header",
                         bmp_file(s),
                         5,
                         {{201, 102, 53}, HOLE, {3, 254, 129}, HOLE, grey(9)}});
    }
    {
        bmp_recipe s =
            bmp_of(40, 4, 9, 2, {0, 1, 2, 3, 4, 5, 6, 7, 15, 15, 7, 6, 5, 4, 3, 2, 1, 0});
        for (unsigned i = 0; i < 16; i++)
            s.palette.push_back({static_cast<unsigned char>(16 * i), 1, 2});
        std::vector<rgb> block;
        for (std::uint32_t v : s.pixels)
            block.push_back({static_cast<unsigned char>(16 * v), 1, 2});
        cases.push_back({"BMP 4-bit", bmp_file(s), 9, block});
    }
    {
        bmp_recipe s = bmp_of(40, 1, 33, 1, {});
        for (int x = 0; x < 33; x++)
            s.pixels.push_back(x % 3 == 0);
        s.palette = {{{10, 20, 30}}, {{200, 210, 220}}};
        std::vector<rgb> block;
        for (std::uint32_t v : s.pixels)
            block.push_back(v ? rgb{200, 210, 220} : rgb{10, 20, 30});
        cases.push_back({"BMP 1-bit, 33 pixels a row", bmp_file(s), 33, block});
    }
    // 5 bits a channel; green 21 and 10 show whether the library's 6-bit
    // green is read back as the file's 5 bits.
    cases.push_back(
        {"BMP 16-bit (5-5-5)",
         bmp_file(bmp_of(40, 16, 2, 1, {31u << 10 | 21u << 5 | 16u, 1u << 10 | 10u << 5 | 0u})),
         2,
         {{255, five(21), five(16)}, {five(1), five(10), 0}}});
    {
        bmp_recipe s = bmp_of(40, 16, 2, 1, {1u << 10 | 21u << 5 | 3u, 30u << 10 | 31u << 5 | 31u});
        s.compression = 3;
        s.masks = {0x7C00, 0x03E0, 0x001F};
        cases.push_back({"BMP 16-bit, masks 5-5-5",
                         bmp_file(s),
                         2,
                         {{five(1), five(21), five(3)}, {five(30), 255, 255}}});
        s.masks = {0xF800, 0x07E0, 0x001F};
        s.pixels = {1u << 11 | 42u << 5 | 3u, 31u << 11 | 0u << 5 | 31u};
        cases.push_back(
            {"BMP 16-bit, masks 5-6-5", bmp_file(s), 2, {{five(1), six(42), five(3)}, HOLE}});
    }
    {
        bmp_recipe s = bmp_of(40, 24, 1, 1, {0x0A0B0C});
        s.header = 108;
        cases.push_back({"BMP 24-bit, Windows 4 header", bmp_file(s), 1, {{10, 11, 12}}});
    }
    return cases;
}

TEST(BlocksToolPictures, EveryKindOfPngBecomesTheBlockItShould) {
    for (const kind_case &c : png_cases()) {
        SCOPED_TRACE(c.name);
        // The number of rows follows from the expected block: 81 colours at width 9 make 9.
        EXPECT_EQ(text(block_of(c.file, c.width, int(c.block.size()) / c.width)), text(c.block));
    }
}

TEST(BlocksToolPictures, EveryKindOfBmpBecomesTheBlockItShould) {
    for (const kind_case &c : bmp_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(block_of(c.file, c.width, int(c.block.size()) / c.width)), text(c.block));
    }
}

// The BMP reader's own colours and alpha, before they become a block: the
// kinds the table above leaves out (alpha kept as it is, not yet a hole).
using rgba = std::array<unsigned char, 4>;

// The overload for the reader's flat bytes, four to a pixel with alpha last.
std::string text(const std::vector<unsigned char> &pixels) {
    std::string s;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        s += "(" + std::to_string(pixels[i]) + "," + std::to_string(pixels[i + 1]) + "," +
             std::to_string(pixels[i + 2]) + "," + std::to_string(pixels[i + 3]) + ")";
    return s;
}

TEST(BlocksToolPictures, EveryBmpKindDecodesToItsColoursAndAlpha) {
    struct bmp_kind {
        const char *name;
        bmp_recipe recipe;
        std::vector<rgba> pixels; // row by row from the top
    };
    std::vector<bmp_kind> kinds;
    // One bit of alpha: off is clear, on is opaque; the colours stay.
    const std::vector<std::uint32_t> a1r5g5b5 = {0x8000 | 31u << 10 | 21u << 5 | 16u,
                                                 0x0000 | 1u << 10 | 10u << 5 | 0u};
    const std::vector<rgba> a1r5g5b5_read = {{255, five(21), five(16), 255},
                                             {five(1), five(10), 0, 0}};
    for (const int header : {124, 108, 56}) {
        bmp_recipe s = bmp_of(header, 16, 2, 1, a1r5g5b5);
        s.compression = 3;
        s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        kinds.push_back({"16-bit 1-5-5-5, alpha mask in the header", s, a1r5g5b5_read});
    }
    {
        // Four masks after a Windows 3 header, as that method says.
        bmp_recipe s = bmp_of(40, 16, 2, 1, a1r5g5b5);
        s.compression = 6;
        s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        kinds.push_back({"16-bit 1-5-5-5, alpha masks after a Windows 3 header", s, a1r5g5b5_read});
    }
    {
        // Without an alpha mask the top bit is nothing.
        bmp_recipe s = bmp_of(52, 16, 2, 1, a1r5g5b5);
        s.compression = 3;
        s.masks = {0x7C00, 0x03E0, 0x001F};
        kinds.push_back({"16-bit 5-5-5, masks in a 52-byte header",
                         s,
                         {{255, five(21), five(16), 255}, {five(1), five(10), 0, 255}}});
    }
    {
        bmp_recipe s = bmp_of(108, 32, 3, 1, {0x00102030, 0x7F405060, 0xC8708090});
        s.compression = 3;
        s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        kinds.push_back({"32-bit with alpha, Windows 4 header",
                         s,
                         {{16, 32, 48, 0}, {64, 80, 96, 127}, {112, 128, 144, 200}}});
        s.compression = 0;
        kinds.push_back({"32-bit, Windows 4 header without masks: the fourth byte is padding",
                         s,
                         {{16, 32, 48, 255}, {64, 80, 96, 255}, {112, 128, 144, 255}}});
    }
    {
        // Masks in any order and of any width: blue, green, red from the
        // top; 2-3-1 and 4-4-4-4 at 16 bits; 10 bits a colour rounded to 8.
        bmp_recipe s = bmp_of(40, 32, 2, 1, {0x10203000, 0xFFFEFD00});
        s.compression = 3;
        s.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};
        kinds.push_back(
            {"32-bit, masks blue-green-red-x", s, {{48, 32, 16, 255}, {253, 254, 255, 255}}});
        s = bmp_of(40, 16, 2, 1, {2u << 4 | 5u << 1 | 1u, 1u << 4 | 2u << 1});
        s.compression = 3;
        s.masks = {0x30, 0x0E, 0x01};
        kinds.push_back({"16-bit, masks 2-3-1", s, {{170, 182, 255, 255}, {85, 73, 0, 255}}});
        s = bmp_of(56, 16, 2, 1, {0xF8C1, 0x0FF7});
        s.compression = 3;
        s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
        kinds.push_back(
            {"16-bit, masks 4-4-4-4 with alpha", s, {{136, 204, 17, 255}, {255, 255, 119, 0}}});
        s = bmp_of(124, 32, 2, 1, {1023u << 20 | 512u << 10 | 1u, 3u << 30 | 2u << 20 | 1019u});
        s.compression = 3;
        s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
        kinds.push_back({"32-bit, masks 10-10-10 and 2 bits of alpha",
                         s,
                         {{255, 128, 0, 0}, {0, 0, 254, 255}}});
    }
    {
        bmp_recipe s = bmp_of(12, 24, 2, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C});
        kinds.push_back({"24-bit, OS/2 header",
                         s,
                         {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}});
    }
    {
        bmp_recipe s = bmp_of(12, 1, 3, 2, {1, 0, 1, 0, 1, 0});
        s.palette = {{{9, 8, 7}}, {{200, 100, 50}}};
        kinds.push_back({"1-bit, OS/2 header",
                         s,
                         {{200, 100, 50, 255},
                          {9, 8, 7, 255},
                          {200, 100, 50, 255},
                          {9, 8, 7, 255},
                          {200, 100, 50, 255},
                          {9, 8, 7, 255}}});
    }
    {
        // Packed rows top first: 3 pixels of 4 bits, then 2 of padding bytes.
        bmp_recipe s = bmp_of(40, 4, 3, 2, {0, 1, 2, 2, 1, 0});
        s.palette = {{{10, 0, 0}}, {{0, 20, 0}}, {{0, 0, 30}}};
        s.top_down = true;
        kinds.push_back({"4-bit, top row first",
                         s,
                         {{10, 0, 0, 255},
                          {0, 20, 0, 255},
                          {0, 0, 30, 255},
                          {0, 0, 30, 255},
                          {0, 20, 0, 255},
                          {10, 0, 0, 255}}});
    }
    {
        bmp_recipe s = bmp_of(40, 8, 2, 2, {0, 1, 1, 0});
        s.palette = {{{1, 1, 1}}, {{2, 2, 2}}};
        s.top_down = true;
        kinds.push_back({"8-bit, top row first",
                         s,
                         {{1, 1, 1, 255}, {2, 2, 2, 255}, {2, 2, 2, 255}, {1, 1, 1, 255}}});
    }
    for (const bmp_kind &k : kinds) {
        SCOPED_TRACE(std::string(k.name) + ", a " + std::to_string(k.recipe.header) +
                     "-byte header");
        const result<picture> read = decode_bmp(bmp_file(k.recipe));
        ASSERT_TRUE(read) << read.failure().line;
        EXPECT_EQ(read.value().width, k.recipe.width);
        EXPECT_EQ(read.value().height, k.recipe.height);
        std::vector<unsigned char> expected;
        for (const rgba &p : k.pixels)
            expected.insert(expected.end(), p.begin(), p.end());
        EXPECT_EQ(text(read.value().rgba), text(expected));
    }
}

// ---- PNG image data, bounded by the rows it makes -----------------------------

// The chunks of a PNG: type and data.
std::vector<std::pair<std::string, std::vector<unsigned char>>>
png_chunks(const std::vector<unsigned char> &f) {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> chunks;
    // Starts after the 8-byte signature. Besides its data a chunk has 12 bytes: length, type and
    // CRC, 4 each. The length is used as it stands, so the input must be a well-formed PNG, as the
    // ones from png_file here are.
    for (std::size_t at = 8; at + 12 <= f.size();) {
        // Top byte first: 00 00 01 00 is 256.
        const std::size_t length =
            std::size_t(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
        chunks.push_back(
            {std::string(f.begin() + at + 4, f.begin() + at + 8),
             std::vector<unsigned char>(f.begin() + at + 8, f.begin() + at + 8 + length)});
        at += 12 + length;
    }
    return chunks;
}

// The PNG with its image data replaced by `stream`, in one chunk.
std::vector<unsigned char> with_image_data(const std::vector<unsigned char> &png,
                                           const std::vector<unsigned char> &stream) {
    // The signature is copied as it is; the chunks are then written out again, each with a length
    // and CRC worked out afresh.
    std::vector<unsigned char> f(png.begin(), png.begin() + 8);
    bool written = false;
    for (auto &[type, data] : png_chunks(png)) {
        // An encoder may split its data over several IDAT chunks. The first one takes the whole
        // new stream and the rest are dropped, or old data would follow the new.
        if (type == "IDAT" && written)
            continue;
        if (type == "IDAT") {
            data = stream;
            written = true;
        }
        for (int i = 0; i < 4; i++)
            f.push_back(data.size() >> (24 - 8 * i) & 0xFF);
        // The CRC covers type and data but not the length, so its start is noted after the length
        // is written.
        const std::size_t from = f.size();
        f.insert(f.end(), type.begin(), type.end());
        f.insert(f.end(), data.begin(), data.end());
        const std::uint32_t crc = crc32(0, f.data() + from, static_cast<uInt>(f.size() - from));
        for (int i = 0; i < 4; i++)
            f.push_back(crc >> (24 - 8 * i) & 0xFF);
    }
    return f;
}

// What a PNG's image data inflates to, as its encoder made it.
std::vector<unsigned char> raw_image_data(const std::vector<unsigned char> &png) {
    std::vector<unsigned char> stream;
    // The IDAT chunks are pieces of a single zlib stream and can only be inflated once joined, in
    // file order.
    for (const auto &[type, data] : png_chunks(png))
        if (type == "IDAT")
            stream.insert(stream.end(), data.begin(), data.end());
    // The buffer has to be large enough from the start, as uncompress does not grow it. The test's
    // largest picture, 800 x 2 at 8 bytes a pixel, needs about 12,800 bytes of these 4 MiB. On
    // return size is the number of bytes written.
    std::vector<unsigned char> raw(4 << 20);
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, stream.data(), stream.size()), Z_OK);
    raw.resize(size);
    return raw;
}

// What a PNG without gAMA of these samples becomes: each sample to 8 bits
// (below 8 bits scaled up so that the largest is 255, 16 bits rounded from
// the top byte), grey as three channels, a palette index its colour,
// opaque without alpha.
std::vector<unsigned char> rgba_of(const png_recipe &s) {
    const int channels = s.colour_type == 2   ? 3
                         : s.colour_type == 4 ? 2
                         : s.colour_type == 6 ? 4
                                              : 1;
    const unsigned most = (1u << s.bit_depth) - 1;
    const auto eight = [&](unsigned v) {
        return static_cast<unsigned char>((v * 255 + most / 2) / most);
    };
    std::vector<unsigned char> out;
    for (std::size_t at = 0; at < s.samples.size(); at += channels) {
        const unsigned *v = &s.samples[at];
        if (s.colour_type == 3) {
            const auto &c = s.palette.at(v[0]);
            out.insert(out.end(), {c[0], c[1], c[2], 255});
        } else if (channels <= 2) {
            out.insert(out.end(), {eight(v[0]), eight(v[0]), eight(v[0]),
                                   channels == 2 ? eight(v[1]) : static_cast<unsigned char>(255)});
        } else {
            out.insert(out.end(), {eight(v[0]), eight(v[1]), eight(v[2]),
                                   channels == 4 ? eight(v[3]) : static_cast<unsigned char>(255)});
        }
    }
    return out;
}

// Every kind and size of PNG that libpng writes, interlaced or not, holds
// exactly what its rows need: read as it is, into the pixels its samples
// are, and read again with its data inflating to that exactly; one byte
// more, and it is refused. The size comes from libpng's own encoder, not
// from the reader's sum. The samples differ from pixel to pixel, so that a
// pixel of one pass taken for another's shows (16-bit interlaced pictures
// came out wrong from libpng's simplified interface that way).
TEST(BlocksToolPictures, AnyPngsImageDataMayInflateToWhatItsRowsNeedAndNoMore) {
    const int depths[7][5] = {{1, 2, 4, 8, 16}, {}, {8, 16}, {1, 2, 4, 8}, {8, 16}, {}, {8, 16}};
    // 32 x 32: CVE-2025-65018's own example, 16-bit RGB interlaced read as
    // 8-bit RGBA, which overflowed libpng's buffer before its fix (the
    // sanitizers' run of these tests would see it).
    const int sizes[][2] = {{1, 1}, {5, 3}, {9, 9}, {13, 1}, {1, 13}, {4, 7}, {800, 2}, {32, 32}};
    int tried = 0;
    for (const int colour_type : {0, 2, 3, 4, 6})
        for (const int depth : depths[colour_type]) {
            if (depth == 0)
                continue;
            for (const auto &size : sizes)
                for (const bool interlaced : {false, true}) {
                    const int w = size[0], h = size[1];
                    const int channels = colour_type == 2   ? 3
                                         : colour_type == 4 ? 2
                                         : colour_type == 6 ? 4
                                                            : 1;
                    // Opaque where there is alpha, so that every colour shows.
                    const unsigned most = (1u << depth) - 1;
                    std::vector<unsigned> samples(std::size_t(w) * h * channels);
                    for (std::size_t i = 0; i < samples.size(); i++)
                        samples[i] =
                            colour_type == 3 ? unsigned(i % 2)
                            : (colour_type & 4) && i % channels == std::size_t(channels - 1)
                                ? most
                                : unsigned(i * 40503 + 7) % (most + 1);
                    png_recipe s = png_of(colour_type, depth, w, h, samples);
                    if (colour_type == 3)
                        s.palette = {{{1, 2, 3}}, {{4, 5, 6}}};
                    s.interlaced = interlaced;
                    SCOPED_TRACE("colour type " + std::to_string(colour_type) + ", " +
                                 std::to_string(depth) + " bits, " + std::to_string(w) + " x " +
                                 std::to_string(h) + (interlaced ? ", interlaced" : ""));
                    const std::vector<unsigned char> png = png_file(s);
                    std::vector<unsigned char> raw = raw_image_data(png);
                    const result<picture> as_written = decode_png(png);
                    EXPECT_TRUE(as_written) << as_written.failure().line;
                    if (as_written) {
                        EXPECT_EQ(text(as_written.value().rgba), text(rgba_of(s)));
                    }
                    const result<picture> exact =
                        decode_png(with_image_data(png, zlib_stream(raw)));
                    EXPECT_TRUE(exact) << exact.failure().line;
                    raw.push_back(0);
                    const result<picture> more = decode_png(with_image_data(png, zlib_stream(raw)));
                    ASSERT_FALSE(more);
                    EXPECT_EQ(more.failure().line,
                              "is a damaged PNG: its image data is more than " + std::to_string(w) +
                                  " x " + std::to_string(h) + " pixels need");
                    tried++;
                }
        }
    EXPECT_EQ(tried, 15 * 8 * 2);
}

// Every picture the fuzzer once broke the path with goes through it again:
// a verdict, a line if it is refused, within a second.
TEST(BlocksToolPictures, PictureFuzzRegressionsGetTheirVerdictInASecond) {
    const std::filesystem::path folder = SOURCE_DIR "/tests/fuzz-regressions/pictures";
    int inputs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        // Notes kept beside the inputs are not run as pictures.
        if (entry.path().extension() == ".md")
            continue;
        SCOPED_TRACE(entry.path().string());
        inputs++;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
        // The clock starts once the file is in memory, so only the decoding is timed.
        const auto start = std::chrono::steady_clock::now();
        const result<picture> read = decode_picture(file);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took.count(), 1.0);
        // Either verdict will do, but a refusal must come with a line that is not empty and has no
        // line break in it.
        if (!read) {
            EXPECT_NE(read.failure().line, "");
            EXPECT_EQ(read.failure().line.find('\n'), std::string::npos);
        }
    }
    // Without this, a folder holding no inputs would pass.
    EXPECT_GT(inputs, 0);
}

// ---- Pictures refused, each with its line -----------------------------------

class BlocksToolRefusals : public testing::Test {
  protected:
    driver::scratch_folder dir;

    // The stream closes at the end of its statement, so the bytes are in the file before the path
    // is returned. That lets an entry of the table below make its file in place.
    std::string write(const std::string &name, const std::vector<unsigned char> &bytes) {
        std::ofstream(dir.file(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return dir.file(name);
    }
};

// One grey value throughout, so that the size is all that varies.
std::vector<unsigned char> grey_png(int width, int height) {
    return png_file(
        png_of(0, 8, width, height, std::vector<unsigned>(std::size_t(width) * height, 9)));
}

// A PNG's IHDR with another size, its CRC made right again: only the
// header is read before the refusal, so the pixels need not be there.
std::vector<unsigned char> png_declaring(std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> f = grey_png(1, 1);
    for (int i = 0; i < 4; i++) {
        // The first chunk starts at 8 with its length and type, so the width is at 16 and the
        // height at 20, both top byte first.
        f[16 + i] = width >> (24 - 8 * i) & 0xFF;
        f[20 + i] = height >> (24 - 8 * i) & 0xFF;
    }
    // The CRC runs from the type at 12 over 4 bytes of type and 13 of data, 17 together, and is
    // itself stored at 12 + 17 = 29.
    const std::uint32_t crc = crc32(0, f.data() + 12, 17);
    for (int i = 0; i < 4; i++)
        f[29 + i] = crc >> (24 - 8 * i) & 0xFF;
    return f;
}

// What libpng itself says of a PNG it refuses, in the words of the version
// the tool runs with: the tool's line carries them after its own part, and
// a new libpng may put them otherwise.
std::string libpng_says(const std::vector<unsigned char> &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            return "";
    }
    const std::string said = image.message;
    png_image_free(&image);
    return said;
}

TEST_F(BlocksToolRefusals, EachBadPictureGetsItsLine) {
    std::vector<unsigned char> truncated = grey_png(40, 40);
    truncated.resize(truncated.size() - 20);
    std::vector<unsigned char> bad_crc = grey_png(40, 40);
    bad_crc[bad_crc.size() - 20] ^= 0x55; // inside the pixels' compressed data
    std::vector<unsigned char> bmp_cut =
        bmp_file(bmp_of(40, 24, 10, 10, std::vector<std::uint32_t>(100)));
    bmp_cut.resize(bmp_cut.size() - 1);
    bmp_recipe rle = bmp_of(40, 8, 2, 1, {0, 0});
    rle.palette = {{{0, 0, 0}}};
    rle.compression = 1;
    // Masks with no clear meaning: red's bits apart, green's in blue's.
    bmp_recipe odd_masks = bmp_of(40, 32, 1, 1, {0});
    odd_masks.compression = 3;
    odd_masks.masks = {0xF00F00, 0xF0, 0xF};
    bmp_recipe overlapping = odd_masks;
    overlapping.masks = {0xFF0000, 0xFFF0, 0xFF};
    bmp_recipe no_table = bmp_of(40, 8, 1, 1, {0});
    // Colour 3 of a table of three, in the second row from the top.
    bmp_recipe past_table = bmp_of(40, 8, 3, 2, {0, 1, 2, 2, 3, 1});
    past_table.palette = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}};
    // A table of 70000 colours said where four fit.
    std::vector<unsigned char> table_lie = bmp_file(past_table);
    table_lie[46] = 0x70, table_lie[47] = 0x11, table_lie[48] = 0x01;
    std::vector<unsigned char> bmp_v2 = bmp_file(bmp_of(40, 24, 1, 1, {0}));
    bmp_v2[14] = 64; // the OS/2 2.x header
    std::vector<unsigned char> bmp_bits = bmp_file(bmp_of(40, 24, 1, 1, {0}));
    bmp_bits[28] = 7;
    std::vector<unsigned char> bmp_2bits = bmp_bits, bmp_64bits = bmp_bits;
    bmp_2bits[28] = 2;
    bmp_64bits[28] = 64;
    // A chunk that says it is longer than the file: 1.8 GB of text.
    std::vector<unsigned char> long_chunk = grey_png(1, 1);
    long_chunk.resize(33);
    long_chunk.insert(long_chunk.end(), {0x6B, 0x4A, 0xD2, 0x00, 't', 'E', 'X', 't', 'a', 0});
    // A chunk whose type is no name: libpng still sees it, and refuses it,
    // though chunks that change no pixel are taken out before it reads.
    std::vector<unsigned char> bad_type = grey_png(1, 1);
    bad_type.insert(bad_type.begin() + 33, {0, 0, 0, 0, 'e', '{', 't', 0, 0, 0, 0, 0});
    const std::vector<unsigned char> no_size = png_declaring(2147483648u, 1);
    // A 5 x 3 picture's 48 bytes of rows, then a GiB of zeros.
    const std::vector<unsigned char> bomb =
        png_with_stream(5, 3, 8, 2, false, zlib_stream(std::vector<unsigned char>(48), 1u << 30));
    // A JPEG or PNG inside a BMP has 0 bits a pixel, as those methods say.
    std::vector<unsigned char> jpeg_bmp = bmp_file(bmp_of(40, 24, 1, 1, {0}));
    jpeg_bmp[28] = 0;
    jpeg_bmp[30] = 4;
    std::vector<unsigned char> png_bmp = jpeg_bmp;
    png_bmp[30] = 5;
    // One bit of alpha has no room beside 5-6-5.
    bmp_recipe alpha_565 = bmp_of(124, 16, 1, 1, {0});
    alpha_565.compression = 3;
    alpha_565.masks = {0xF800, 0x07E0, 0x001F, 0x8000};
    mkfifo(dir.file("fifo").c_str(), 0600);
    mkdir(dir.file("folder").c_str(), 0700);
    // Sparse: a file over the limit costs nothing to make.
    {
        std::ofstream big(dir.file("big.png"), std::ios::binary);
        big.seekp((32 << 20) + 1);
        big.put(0);
    }

    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {dir.file("missing.png"), "No such file or directory"},
        {dir.file("folder"), "is a directory, not a regular file"},
        {dir.file("fifo"), "is a FIFO, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {dir.file("big.png"),
         "the file is 33554434 bytes, more than the 33554432 a picture may be"},
        {write("empty.png", {}), "is empty, not a picture"},
        {write("notes.txt", {'h', 'e', 'l', 'l', 'o'}), "is not a PNG or BMP picture"},
        {write("wide.png", grey_png(801, 1)),
         "is 801 x 1 pixels, more than the 800 x 600 a block may be"},
        {write("tall.png", grey_png(1, 601)),
         "is 1 x 601 pixels, more than the 800 x 600 a block may be"},
        {write("huge.png", png_declaring(1000000, 1000000)),
         "is 1000000 x 1000000 pixels, more than the 800 x 600 a block may be"},
        // Past libpng's own limit of a million, the same line.
        {write("wider.png", png_declaring(1000001, 1)),
         "is 1000001 x 1 pixels, more than the 800 x 600 a block may be"},
        {write("taller.png", png_declaring(1, 2147483647)),
         "is 1 x 2147483647 pixels, more than the 800 x 600 a block may be"},
        {write("no-size.png", no_size), "is a damaged PNG: " + libpng_says(no_size)},
        {write("cut.png", truncated), "is a damaged PNG: read beyond end of data"},
        {write("crc.png", bad_crc), "is a damaged PNG: " + libpng_says(bad_crc)},
        {write("long-chunk.png", long_chunk), "is a damaged PNG: read beyond end of data"},
        {write("type.png", bad_type), "is a damaged PNG: " + libpng_says(bad_type)},
        {write("bomb.png", bomb),
         "is a damaged PNG: its image data is more than 5 x 3 pixels need"},
        {write("jpeg.bmp", jpeg_bmp),
         "is a BMP compressed with method 4, a kind that is not read: save it uncompressed"},
        {write("png.bmp", png_bmp),
         "is a BMP compressed with method 5, a kind that is not read: save it uncompressed"},
        {write("alpha565.bmp", bmp_file(alpha_565)),
         "is a BMP with colour masks of a kind that is not read: save it as PNG"},
        {write("tall.bmp", bmp_file(bmp_of(40, 24, 1, 601, std::vector<std::uint32_t>(601)))),
         "is 1 x 601 pixels, more than the 800 x 600 a block may be"},
        {write("cut.bmp", bmp_cut), "is a damaged BMP: its pixels need 320 bytes, 319 are there"},
        {write("rle.bmp", bmp_file(rle)),
         "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
        {write("masks.bmp", bmp_file(odd_masks)),
         "is a BMP with colour masks of a kind that is not read: save it as PNG"},
        {write("overlap.bmp", bmp_file(overlapping)),
         "is a BMP with colour masks of a kind that is not read: save it as PNG"},
        {write("notable.bmp", bmp_file(no_table)), "is a damaged BMP: it has no colour table"},
        {write("index.bmp", bmp_file(past_table)),
         "is a damaged BMP: its pixel at (1, 1) from the top left is colour 3, past the 3 of its "
         "colour table"},
        {write("table.bmp", table_lie),
         "is a damaged BMP: its colour table says 70000 colours, room for 3 is there"},
        {write("v2.bmp", bmp_v2),
         "is a BMP with a 64-byte header, a kind that is not read: save it as PNG"},
        {write("bits.bmp", bmp_bits), "is a damaged BMP: 7 bits a pixel"},
        {write("bits2.bmp", bmp_2bits),
         "is a BMP of 2 bits a pixel, a kind that is not read: save it as PNG"},
        {write("bits64.bmp", bmp_64bits),
         "is a BMP of 64 bits a pixel, a kind that is not read: save it as PNG"},
        {write("stub.bmp", {'B', 'M', 0, 0}), "is a damaged BMP: its header is cut short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const result<picture> read = read_picture(c.path.c_str());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.failure().line, c.line);
    }
    // Where the line is libpng's, libpng has something to say.
    const std::vector<unsigned char> *libpngs[] = {&no_size, &bad_crc, &bad_type};
    for (const std::vector<unsigned char> *file : libpngs)
        EXPECT_NE(libpng_says(*file), "");
}

// ---- The block file ----------------------------------------------------------

// A picture whose every pixel differs from its neighbours, with holes, and
// no colour near magenta.
picture test_picture(int width, int height, int seed) {
    picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // One pixel in seven along each row and column is clear, in diagonals. The seed shifts
            // them: with 0 the pixel (0, 0) is a hole, with 1 it is not.
            const bool hole = (x + y + seed) % 7 == 0;
            // The casts wrap around at 256: with seed 0, x = 100 gives a red of 300 - 256 = 44.
            // Blue is cut to 7 bits, so it stays at 127 or less, far from magenta's 255.
            p.rgba.insert(p.rgba.end(), {static_cast<unsigned char>(x * 3 + seed),
                                         static_cast<unsigned char>(y * 5 + seed),
                                         static_cast<unsigned char>((x ^ y) & 0x7F),
                                         static_cast<unsigned char>(hole ? 0 : 255)});
        }
    return p;
}

class BlocksToolFile : public testing::Test {
  protected:
    driver::scratch_folder dir;
    std::vector<picture> pictures;

    void SetUp() override {
        // From a single pixel to the full 800 x 600, with odd widths and long thin shapes between.
        // The index of a size is also the seed of its picture.
        const int sizes[8][2] = {{1, 1},   {40, 40}, {800, 600}, {3, 200},
                                 {200, 3}, {64, 48}, {17, 93},   {799, 599}};
        for (int i = 0; i < 8; i++)
            pictures.push_back(test_picture(sizes[i][0], sizes[i][1], i));
        // A colour the painter's 16 bits would take for magenta.
        pictures[1].rgba[0] = 251, pictures[1].rgba[1] = 1, pictures[1].rgba[2] = 252;
        // Alpha is set outright, so the pixel is opaque whatever the hole pattern gives.
        pictures[1].rgba[3] = 255;
        const std::vector<unsigned char> file = block_file(pictures);
        std::ofstream(dir.file("blocks.dat"), std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), file.size());
    }
    // The colour depth is global to the library, and blocks are converted to it as they load. A
    // test that switches to 32 bits must not pass that on to the next one; this runs even after a
    // failed ASSERT.
    void TearDown() override { set_color_depth(16); }
};

TEST_F(BlocksToolFile, ThePaintersCheckTakesEightPicturesOfAnySizeUpToTheDisplay) {
    std::vector<unsigned char> file = block_file(pictures);
    const checked_datafile checked = check_datafile(file.data(), file.size());
    ASSERT_TRUE(checked) << checked.failure().line;
    EXPECT_EQ(checked.value().types, std::vector<std::uint32_t>(8, datafile_id("BMP ")));
    // Eight of the largest fit the painter's limits too.
    std::vector<picture> largest(8, test_picture(800, 600, 1));
    file = block_file(largest);
    EXPECT_LE(file.size(), DATAFILE_MAX_BYTES);
    const checked_datafile largest_checked = check_datafile(file.data(), file.size());
    EXPECT_TRUE(largest_checked) << largest_checked.failure().line;
}

TEST_F(BlocksToolFile, ThePainterShowsThePicturesAtSixteenBitsWithTheirHolesMasked) {
    const result<DATAFILE *, block_set_problem> loaded =
        load_block_set(dir.file("blocks.dat").c_str());
    DATAFILE *set = loaded ? loaded.value() : nullptr;
    ASSERT_NE(set, nullptr) << loaded.failure().line;
    for (int b = 0; b < 8; b++) {
        SCOPED_TRACE("block " + std::to_string(b));
        BITMAP *block = static_cast<BITMAP *>(set[b].dat);
        const picture &p = pictures[b];
        ASSERT_EQ(bitmap_color_depth(block), 16);
        ASSERT_EQ(block->w, p.width);
        ASSERT_EQ(block->h, p.height);
        // Counts the mismatches of a block so that only the first three are printed; the largest
        // picture has 480,000 pixels that could differ.
        int wrong = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                // Four bytes a pixel, row after row: (2, 1) in a picture 40 wide starts at (40 +
                // 2) * 4 = 168.
                const unsigned char *px = &p.rgba[(std::size_t(y) * p.width + x) * 4];
                // Under a clear pixel the picture still has a colour, which must not show: the
                // mask colour is expected instead.
                const int want = px[3] ? makecol16(px[0], px[1], px[2]) : MASK16;
                const int got = getpixel(block, x, y);
                // The near-magenta pixel: shown, one green step up.
                if (b == 1 && x == 0 && y == 0)
                    EXPECT_EQ(got, makecol16(251, 4, 252));
                else if (got != want && wrong++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << ") is " << got << ", not " << want;
            }
    }
    unload_datafile(set);
}

// At 32 bits a channel keeps all its 8 bits, so the comparison can be exact.
TEST_F(BlocksToolFile, AtThirtyTwoBitsTheBlocksAreThePicturesAgain) {
    // Has to come before the load, as that is when the blocks are converted.
    set_color_depth(32);
    const result<DATAFILE *, block_set_problem> loaded =
        load_block_set(dir.file("blocks.dat").c_str());
    DATAFILE *set = loaded ? loaded.value() : nullptr;
    ASSERT_NE(set, nullptr) << loaded.failure().line;
    // Green 1 would vanish in the 6 bits of a 16-bit green, as 1 >> 2 is 0. The value 4 is the
    // least that leaves a bit there.
    pictures[1].rgba[1] = 4; // as written
    for (int b = 0; b < 8; b++) {
        SCOPED_TRACE("block " + std::to_string(b));
        const picture back = block_picture(static_cast<BITMAP *>(set[b].dat));
        picture want = pictures[b];
        // The block file keeps magenta in place of the colour under a hole, so the expected
        // picture gets it too, with alpha still 0.
        for (std::size_t i = 0; i < want.rgba.size(); i += 4)
            if (!want.rgba[i + 3])
                want.rgba[i] = 255, want.rgba[i + 1] = 0, want.rgba[i + 2] = 255;
        EXPECT_EQ(back.width, want.width);
        EXPECT_EQ(back.height, want.height);
        EXPECT_TRUE(back.rgba == want.rgba);
    }
    unload_datafile(set);
}

TEST_F(BlocksToolFile, TheStoredBlocksComeOutWithTheirMagentaClear) {
    set_color_depth(32);
    const result<DATAFILE *, block_set_problem> loaded =
        load_block_set(SOURCE_DIR "/data/Cubes.dat");
    DATAFILE *set = loaded ? loaded.value() : nullptr;
    ASSERT_NE(set, nullptr) << loaded.failure().line;
    // The bitmap goes when the set is unloaded, so its picture is taken first and the checks below
    // work on that.
    const picture p = block_picture(static_cast<BITMAP *>(set[0].dat));
    unload_datafile(set);
    // The offsets below count on rows of 40 pixels.
    ASSERT_EQ(p.width, 40);
    // The corner of a cube is outside it; its middle is not.
    EXPECT_EQ(p.rgba[3], 0);
    // Pixel (20, 20) starts at byte 820 * 4 = 3280, and its alpha is the fourth byte, 3283.
    EXPECT_EQ(p.rgba[(20 * 40 + 20) * 4 + 3], 255);
    // And the PNG of it reads back the same.
    const result<std::vector<unsigned char>> png = encode_png(p);
    ASSERT_TRUE(png) << png.failure().line;
    const result<picture> again = decode_picture(png.value());
    ASSERT_TRUE(again) << again.failure().line;
    // All four channels are compared, so the PNG must also keep the colour beneath the clear
    // pixels.
    EXPECT_TRUE(again.value().rgba == p.rgba);
}

} // namespace
