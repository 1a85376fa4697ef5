// The icon files the build writes, read back with decoders of their own and
// compared pixel by pixel with the picture the icon code draws.
#include "block_art.h"
#include "icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int MASK16 = 0xF81F; // pure magenta at 16 bits
constexpr std::uint8_t OPAQUE = 255, CLEAR = 0;

using rgba = std::array<std::uint8_t, 4>;

// What a decoder makes of an icon file.
struct decoded {
    std::string error; // empty when the file could be read
    int width = 0, height = 0;
    // decode_png only tells a palette image, 8, from any other, 0; decode_ico gives the depth the
    // header states.
    int bits_per_pixel = 0;   // of the stored picture
    std::vector<rgba> pixels; // top row first
};

// Uses libpng's simplified reader, which returns 0 on failure and leaves the reason in
// image.message. The pixels mean nothing once error is set.
decoded decode_png(const std::string &path) {
    decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        out.error = image.message;
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    // The simplified reader reports a palette image as colour-mapped.
    out.bits_per_pixel = (image.format & PNG_FORMAT_FLAG_COLORMAP) ? 8 : 0;
    // The stored format must be read before this line replaces it with the wanted one, for which
    // libpng expands palette and transparency into four bytes a pixel. That is the size of an
    // rgba, so the vector's storage takes the rows directly, top first.
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(image.width * image.height);
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        out.error = image.message;
    return out;
}

// The low byte comes first, so 34 12 reads as 0x1234. at() throws past the end, and decode_ico
// turns that into an error instead of checking before each field.
unsigned le16(const std::vector<std::uint8_t> &b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8;
}
unsigned le32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

// Reads the first image of a .ico file, which must be an uncompressed 8-bit
// BMP with an AND mask.
decoded decode_ico(const std::string &path) {
    decoded out;
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened leaves b empty, and the first le16 then has it reported as too
    // short.
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(file), {}};
    try {
        if (le16(b, 0) != 0 || le16(b, 2) != 1 || le16(b, 4) < 1) {
            out.error = "not an icon file";
            return out;
        }
        const std::size_t entry = 6;
        const unsigned size = le32(b, entry + 8), offset = le32(b, entry + 12);
        if (offset + size > b.size()) {
            out.error = "image runs past the end of the file";
            return out;
        }
        // One byte cannot hold 256, so a directory entry writes that size as 0.
        const int entry_width = b.at(entry) ? b.at(entry) : 256;
        const int entry_height = b.at(entry + 1) ? b.at(entry + 1) : 256;
        const std::size_t header = offset;
        out.width = static_cast<int>(le32(b, header + 4));
        out.height = static_cast<int>(le32(b, header + 8)) / 2; // colour rows + mask rows
        out.bits_per_pixel = le16(b, header + 14);
        if (out.width != entry_width || out.height != entry_height ||
            le16(b, entry + 6) != static_cast<unsigned>(out.bits_per_pixel)) {
            out.error = "directory entry and image header disagree";
            return out;
        }
        if (out.bits_per_pixel != 8 || le32(b, header + 16) != 0) {
            out.error = "not an uncompressed 8-bit image";
            return out;
        }
        // Zero stands for the full 256 colours an 8-bit index can reach.
        const unsigned colours = le32(b, header + 32) ? le32(b, header + 32) : 256;
        const std::size_t palette = header + le32(b, header);
        const std::size_t colour_rows = palette + 4 * colours;
        // Both kinds of row are padded to 4 bytes. At a width of 48 a colour row takes 48 bytes,
        // and the mask's 6 bytes become 8.
        const std::size_t colour_stride = (out.width + 3) / 4 * 4;
        const std::size_t mask_rows = colour_rows + colour_stride * out.height;
        const std::size_t mask_stride = ((out.width + 7) / 8 + 3) / 4 * 4;
        if (mask_rows + mask_stride * out.height > offset + size) {
            out.error = "pixels run past the end of the image";
            return out;
        }
        for (int y = 0; y < out.height; y++) {
            const int row = out.height - 1 - y; // stored bottom row first
            for (int x = 0; x < out.width; x++) {
                const unsigned index = b.at(colour_rows + row * colour_stride + x);
                // A set mask bit means clear, and the leftmost pixel is the highest bit: x = 10 is
                // byte 1, bit 0x20.
                const bool clear = b.at(mask_rows + row * mask_stride + x / 8) & (0x80 >> x % 8);
                if (index >= colours) {
                    out.error = "pixel index past the palette";
                    return out;
                }
                const std::size_t c = palette + 4 * index; // blue, green, red, unused
                out.pixels.push_back({b.at(c + 2), b.at(c + 1), b.at(c), clear ? CLEAR : OPAQUE});
            }
        }
    } catch (const std::out_of_range &) {
        // Pixels read before the throw stay in out, so error has to be looked at first.
        out.error = "file too short";
    }
    return out;
}

// Pairs a file with its decoder, so that one test body runs on both formats.
struct icon_file {
    const char *name;
    decoded (*decode)(const std::string &);
};

// GoogleTest finds this by its name and argument types, and shows the file's name in messages
// instead of raw bytes.
void PrintTo(const icon_file &file, std::ostream *out) {
    *out << file.name;
}

class IconFile : public testing::TestWithParam<icon_file> {};

TEST_P(IconFile, Holds32x32In256ColoursWhatTheIconCodeDraws) {
    const decoded file = GetParam().decode(std::string(ICON_DIR "/") + GetParam().name);
    // These checks end the test at once, because the loop below indexes the pixels by ICON_SIZE
    // and could run past a smaller picture.
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.width, ICON_SIZE);
    ASSERT_EQ(file.height, ICON_SIZE);
    EXPECT_EQ(file.bits_per_pixel, 8) << "256 colours";
    BITMAP *drawn = draw_icon();
    for (int y = 0; y < ICON_SIZE; y++) {
        for (int x = 0; x < ICON_SIZE; x++) {
            const int c = getpixel(drawn, x, y);
            // Clear pixels become the same fixed value on both sides, so only their being clear is
            // compared. The others must match exactly once the 16-bit colour is widened to 8 bits
            // a channel.
            const rgba want = c == MASK16 ? rgba{0, 0, 0, CLEAR}
                                          : rgba{static_cast<std::uint8_t>(getr16(c)),
                                                 static_cast<std::uint8_t>(getg16(c)),
                                                 static_cast<std::uint8_t>(getb16(c)), OPAQUE};
            rgba got = file.pixels[y * ICON_SIZE + x];
            if (got[3] == CLEAR)
                got = {0, 0, 0, CLEAR}; // a hidden colour does not matter
            ASSERT_EQ(got, want) << "pixel (" << x << ", " << y << ")";
        }
    }
    destroy_bitmap(drawn);
}

INSTANTIATE_TEST_SUITE_P(Formats, IconFile,
                         testing::Values(icon_file{"block-painter.png", decode_png},
                                         icon_file{"block-painter.ico", decode_ico}),
                         [](const auto &info) {
                             // sizeof counts the closing null, so 14 characters go, the dot among
                             // them, leaving png and ico. A dot is not allowed in a test name.
                             return std::string(info.param.name).substr(sizeof "block-painter");
                         });

TEST(Icon, IsMadeOfTheBlockArtOnATransparentGround) {
    std::set<int> art_colours;
    for (int i = 0; i < BLOCK_ART_COUNT; i++) {
        BITMAP *block = draw_block_art(i);
        for (int y = 0; y < BLOCK_ART_SIZE; y++)
            for (int x = 0; x < BLOCK_ART_SIZE; x++)
                art_colours.insert(getpixel(block, x, y));
        destroy_bitmap(block);
    }
    BITMAP *icon = draw_icon();
    int opaque = 0;
    for (int y = 0; y < ICON_SIZE; y++) {
        for (int x = 0; x < ICON_SIZE; x++) {
            const int c = getpixel(icon, x, y);
            // This holds for the clear pixels too, so the mask colour must itself occur in the
            // block art.
            EXPECT_TRUE(art_colours.count(c)) << "pixel (" << x << ", " << y << ")";
            opaque += c != MASK16;
        }
    }
    const int last = ICON_SIZE - 1;
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}})
        EXPECT_EQ(getpixel(icon, x, y), MASK16) << "corner (" << x << ", " << y << ")";
    EXPECT_GT(opaque, ICON_SIZE * ICON_SIZE / 2);
    destroy_bitmap(icon);
}

TEST(Icon, IndexingTakesWhatAPaletteCanHoldAndRefusesTheRest) {
    // The last two cases have a single colour, so only their size or depth can be the reason for a
    // refusal.
    struct picture_case {
        const char *what;
        int depth, size, colours;
        bool fits;
    };
    // One palette slot is kept for the transparent ground.
    const picture_case cases[] = {
        {"as many colours as fit", 16, ICON_SIZE, ICON_PALETTE_SIZE - 1, true},
        {"one colour too many", 16, ICON_SIZE, ICON_PALETTE_SIZE, false},
        {"block-sized", 16, BLOCK_ART_SIZE, 1, false},
        {"8-bit", 8, ICON_SIZE, 1, false},
    };
    for (const picture_case &c : cases) {
        SCOPED_TRACE(c.what);
        BITMAP *picture = create_bitmap_ex(c.depth, c.size, c.size);
        clear_to_color(picture, bitmap_mask_color(picture));
        // The colours go in row by row over the mask ground: at a size of 32, i = 40 lands on (8,
        // 1).
        for (int i = 0; i < c.colours; i++)
            putpixel(picture, i % c.size, i / c.size, i + 1); // distinct, never the mask
        indexed_icon icon;
        std::string error;
        EXPECT_EQ(index_icon(picture, icon, error), c.fits) << error;
        // A refusal must come with a message, and a success must leave it empty.
        EXPECT_EQ(error.empty(), c.fits);
        if (c.fits) {
            EXPECT_EQ(icon.palette.size(), static_cast<std::size_t>(ICON_PALETTE_SIZE));
        }
        destroy_bitmap(picture);
    }
}

} // namespace
