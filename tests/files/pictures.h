// Pictures of every kind the block tool reads, written byte for byte at test
// time: PNG through libpng's full interface (every colour type and bit
// depth, transparency chunks, gamma, interlacing), BMP by hand (every
// header, depth and mask layout). The tests say what each pixel should
// become, so no picture file is kept in the source tree.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct png_recipe {
    int colour_type = 6; // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bit_depth = 8;
    int width = 1, height = 1;
    // Every sample of every pixel, row by row (for a palette: the index).
    std::vector<unsigned> samples;
    std::vector<std::array<unsigned char, 3>> palette;
    std::vector<unsigned char> palette_alpha; // a tRNS chunk for the palette
    // A tRNS chunk for grey or RGB: the colour that is transparent.
    std::optional<std::array<unsigned, 3>> transparent;
    bool interlaced = false;
    double gamma = 0; // 0: no gAMA chunk
};

// What a PNG of that colour type, depth and size is to hold: `samples`, and
// whatever the caller sets besides.
png_recipe png_of(int colour_type, int bit_depth, int width, int height,
                  std::vector<unsigned> samples = {});

// The PNG file. Throws std::runtime_error when libpng refuses the recipe.
std::vector<unsigned char> png_file(const png_recipe &recipe);

struct bmp_recipe {
    int header = 40; // the info header's size: 12 (OS/2), 40, 108 or 124
    int bits = 24;
    int width = 1, height = 1;
    bool top_down = false; // rows stored top first (a negative height)
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks; // red, green, blue[, alpha], written for compression 3 or 6
    std::vector<std::array<unsigned char, 3>> palette; // red, green, blue
    bool count_colours = true; // write the number of colours (else 0: "all")
    // Per pixel, row by row from the top: the index at 1, 4 and 8 bits, the
    // stored value at 16 and 32, 0xRRGGBB at 24.
    std::vector<std::uint32_t> pixels;
};

// What a BMP of that header, depth and size is to hold: `pixels`, and
// whatever the caller sets besides.
bmp_recipe bmp_of(int header, int bits, int width, int height,
                  std::vector<std::uint32_t> pixels = {});

// The BMP file.
std::vector<unsigned char> bmp_file(const bmp_recipe &recipe);

// A zlib stream of `head` bytes of the caller's and then `zeros` zero bytes,
// with the right checksum, made in time and memory that hardly grow with
// `zeros`: gigabytes of zeros cost a megabyte a GiB.
std::vector<unsigned char> zlib_stream(const std::vector<unsigned char> &head,
                                       std::uint64_t zeros = 0);

// A PNG of that header whose image data is `stream` as it is, in chunks of
// at most `chunk` bytes; the rows' bytes (a filter byte and the samples) are
// the caller's to get right or wrong.
std::vector<unsigned char> png_with_stream(int width, int height, int bit_depth, int colour_type,
                                           bool interlaced,
                                           const std::vector<unsigned char> &stream,
                                           std::size_t chunk = 1u << 20);

// Eight pictures of different sizes and kinds, as someone might bring them,
// written into the folder `dir` (which must exist) as picture-1 to
// picture-8 (.png or .bmp); returns their paths in order. Picture 1 is an
// opaque 60 x 45 RGB PNG; picture 2 a 50 x 50 palette PNG whose tRNS makes
// a ring with a hole in the middle; the others are 800 x 600 (grey and
// alpha, 16 bits), 1 x 1, 33 x 17, 120 x 7, 7 x 120 and 200 x 150, in
// BMP and PNG of other kinds. No opaque colour is near magenta.
std::vector<std::string> write_example_pictures(const std::string &dir);

// Writes `bytes` as the whole file; throws std::runtime_error if it cannot.
void write_file(const std::string &path, const std::vector<unsigned char> &bytes);

// Every picture of the suites decoders are judged by (tests/files/suites/:
// PngSuite, libpng's test pictures, BMP Suite), PNG and BMP, without the
// reference pictures of BMP Suite's html/; full paths, sorted.
std::vector<std::string> suite_pictures();
