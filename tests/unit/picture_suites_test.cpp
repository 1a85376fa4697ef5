// The two suites picture decoders are judged by, in tests/files/suites/:
// PngSuite and BMP Suite, every file given its verdict. A picture is read
// into the pixels the suite's own reference says, or refused with the line
// the manual page promises for its kind.
#include "blocks_tool/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

const fs::path SUITES = SOURCE_DIR "/tests/files/suites";

bytes contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), {});
}

// ---- A reference reading of a PNG, by another road -------------------------
//
// libpng's ordinary interface, every sample widened to 16 bits and nothing
// else done to it; then the rules the manual page gives, in this test's own
// arithmetic: a gamma other than sRGB's brought to libpng's sRGB (a power
// of 1/2.2), every channel rounded to 8 bits. Where a gamma is applied,
// libpng's tables are within 2 of that arithmetic, and take a 16-bit
// sample by its top 11 bits: the darkest shades of a linear 16-bit picture
// (below 32 of 65535) come out black.

[[noreturn]] void png_failed(png_structp, png_const_charp message) {
    throw std::runtime_error(message);
}

struct memory {
    const bytes *file;
    std::size_t at;
};
void from_memory(png_structp png, png_bytep data, png_size_t length) {
    auto *m = static_cast<memory *>(png_get_io_ptr(png));
    if (length > m->file->size() - m->at)
        png_error(png, "read beyond end of data");
    std::copy_n(m->file->data() + m->at, length, data);
    m->at += length;
}

struct reference {
    int width = 0, height = 0;
    bytes rgba;
    // Where libpng's arithmetic may take a channel, at most: its gamma
    // tables look a 16-bit sample up by its top 11 bits, so a channel may
    // come out as any of the values its other 5 bits span.
    bytes lowest, highest;
    bool gamma_changed = false; // colours brought from another gamma
};

reference reference_of(const bytes &file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, nullptr);
    png_infop info = png_create_info_struct(png);
    reference r;
    try {
        memory m{&file, 0};
        png_set_read_fn(png, &m, from_memory);
        png_read_info(png, info);
        double gamma = 0;
        const bool srgb = png_get_valid(png, info, PNG_INFO_sRGB);
        const bool has_gamma = png_get_gAMA(png, info, &gamma);
        r.gamma_changed = !srgb && has_gamma && std::fabs(gamma - 1 / 2.2) > 0.005;
        const bool sixteen = png_get_bit_depth(png, info) == 16;
        png_set_expand(png);
        png_set_expand_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        r.width = static_cast<int>(png_get_image_width(png, info));
        r.height = static_cast<int>(png_get_image_height(png, info));
        std::vector<bytes> rows(r.height, bytes(std::size_t(r.width) * 8));
        std::vector<png_bytep> pointers;
        for (bytes &row : rows)
            pointers.push_back(row.data());
        png_read_image(png, pointers.data());
        const auto eight = [&](unsigned sample, bool colour) {
            double v = sample / 65535.0;
            if (r.gamma_changed && colour)
                v = std::pow(v, 1 / (gamma * 2.2));
            return static_cast<unsigned char>(std::floor(v * 255 + 0.5));
        };
        for (const bytes &row : rows)
            for (std::size_t i = 0; i < row.size(); i += 2) {
                const unsigned sample = row[i] << 8 | row[i + 1];
                const bool colour = i % 8 != 6;
                r.rgba.push_back(eight(sample, colour));
                const bool looked_up = r.gamma_changed && colour && sixteen;
                r.lowest.push_back(eight(looked_up ? sample & ~31u : sample, colour));
                r.highest.push_back(eight(looked_up ? sample | 31u : sample, colour));
            }
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return r;
}

// Where the picture differs from what it should be, as a person sees it:
// below alpha 128 a hole whatever its colour; elsewhere each channel at
// most `within` from `want` (or from the span `lowest` to `highest`, when
// given). Empty when they agree.
std::string differences(const picture &got, int width, int height, const bytes &want, int within,
                        const bytes &lowest = {}, const bytes &highest = {}) {
    if (got.width != width || got.height != height)
        return "is " + std::to_string(got.width) + " x " + std::to_string(got.height) +
               ", should be " + std::to_string(width) + " x " + std::to_string(height);
    int wrong = 0;
    std::string first;
    for (std::size_t p = 0; p + 3 < want.size(); p += 4) {
        const bool hole = want[p + 3] < 128;
        bool same = hole == (got.rgba[p + 3] < 128);
        for (int c = 0; c < 4 && same && !hole; c++) {
            const int v = got.rgba[p + c];
            const int low = lowest.empty() ? want[p + c] : lowest[p + c];
            const int high = highest.empty() ? want[p + c] : highest[p + c];
            same = v >= low - within && v <= high + within;
        }
        if (same)
            continue;
        if (!wrong++) {
            const auto channels = [](const unsigned char *c) {
                return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                       std::to_string(c[2]) + "," + std::to_string(c[3]) + ")";
            };
            first = " (first at " + std::to_string(p / 4 % width) + "," +
                    std::to_string(p / 4 / width) + ": " + channels(&got.rgba[p]) + ", should be " +
                    channels(&want[p]) + ")";
        }
    }
    return wrong ? std::to_string(wrong) + " pixels wrong" + first : "";
}

std::vector<fs::path> files_in(const fs::path &folder, const std::string &extension) {
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// ---- PngSuite -----------------------------------------------------------------

// The suite's corrupt files (x...), each refused with its line: libpng's
// own words for what it finds, or, for a signature that is not PNG's, not
// taken for a PNG at all.
const std::map<std::string, std::string> PNG_REFUSALS = {
    {"xc1n0g08.png", "is a damaged PNG: Invalid IHDR data"},
    {"xc9n2c08.png", "is a damaged PNG: Invalid IHDR data"},
    {"xcrn0g04.png", "is not a PNG or BMP picture"},
    {"xcsn0g01.png", "is a damaged PNG: IDAT: CRC error"},
    {"xd0n2c08.png", "is a damaged PNG: Invalid IHDR data"},
    {"xd3n2c08.png", "is a damaged PNG: Invalid IHDR data"},
    {"xd9n2c08.png", "is a damaged PNG: Invalid IHDR data"},
    {"xdtn0g01.png", "is a damaged PNG: IEND: out of place"},
    {"xhdn0g08.png", "is a damaged PNG: IHDR: CRC error"},
    {"xlfn0g04.png", "is not a PNG or BMP picture"},
    {"xs1n0g01.png", "is not a PNG or BMP picture"},
    {"xs2n0g01.png", "is not a PNG or BMP picture"},
    {"xs4n0g01.png", "is not a PNG or BMP picture"},
    {"xs7n0g01.png", "is not a PNG or BMP picture"},
};

bool interlaced(const bytes &png) {
    return png.size() > 28 && png[28] != 0;
}

// Every PngSuite file but the corrupt ones is read into the pixels the
// reference reading gives (exactly, or within 2 where a gamma is applied:
// libpng's tables are not this test's arithmetic), and every interlaced one
// into exactly the pixels of its twin that is not interlaced: 16 bits a
// channel too, which libpng's simplified interface made wrong.
TEST(PictureSuites, EveryPngSuiteFileIsReadAsItsReferenceOrRefusedWithItsLine) {
    const fs::path folder = SUITES / "pngsuite";
    int read = 0, refused = 0, twins = 0, sixteen_bit_twins = 0;
    for (const fs::path &path : files_in(folder, ".png")) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const bytes file = contents(path);
        const result<picture> got = decode_picture(file);
        const auto refusal = PNG_REFUSALS.find(name);
        if (refusal != PNG_REFUSALS.end()) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.failure().line, refusal->second);
            refused++;
            continue;
        }
        ASSERT_TRUE(got) << got.failure().line;
        read++;
        const reference want = reference_of(file);
        EXPECT_EQ(differences(got.value(), want.width, want.height, want.rgba,
                              want.gamma_changed ? 2 : 0, want.lowest, want.highest),
                  "");
        if (!interlaced(file))
            continue;
        // basi0g16 and basn0g16; bgai4a16, whose twin is basn4a16.
        fs::path twin = folder / (name.substr(0, 3) + "n" + name.substr(4));
        if (!fs::exists(twin))
            twin = folder / ("basn" + name.substr(4));
        ASSERT_TRUE(fs::exists(twin));
        const result<picture> whole = decode_picture(contents(twin));
        ASSERT_TRUE(whole);
        EXPECT_EQ(differences(got.value(), whole.value().width, whole.value().height,
                              whole.value().rgba, 0),
                  "")
            << "against " << twin.filename();
        EXPECT_TRUE(got.value().rgba == whole.value().rgba) << "against " << twin.filename();
        twins++;
        sixteen_bit_twins += name.find("16.png") != std::string::npos;
    }
    EXPECT_EQ(refused, int(PNG_REFUSALS.size()));
    EXPECT_EQ(read, 161);
    EXPECT_EQ(twins, 35);
    EXPECT_EQ(sixteen_bit_twins, 5);
}

// ---- libpng's own test pictures -------------------------------------------------

// contrib/testpngs of libpng 1.6.39 (Debian's libpng1.6 source): every
// colour type and bit depth with and without tRNS, each as it is, with a
// gamma of 1.8, linear (1.0) and sRGB. Each is read into the reference
// reading's pixels: a gamma other than sRGB's is applied, an sRGB chunk or
// none leaves the numbers as they are.
TEST(PictureSuites, EveryLibpngTestPictureIsReadAsItsReference) {
    int read = 0;
    for (const fs::path &path : files_in(SUITES / "libpng-testpngs", ".png")) {
        SCOPED_TRACE(path.filename().string());
        const bytes file = contents(path);
        const result<picture> got = decode_picture(file);
        ASSERT_TRUE(got) << got.failure().line;
        const reference want = reference_of(file);
        EXPECT_EQ(differences(got.value(), want.width, want.height, want.rgba,
                              want.gamma_changed ? 2 : 0, want.lowest, want.highest),
                  "");
        EXPECT_EQ(want.gamma_changed,
                  path.filename().string().find("-1.8") != std::string::npos ||
                      path.filename().string().find("-linear") != std::string::npos);
        read++;
    }
    EXPECT_EQ(read, 104);
}

// Its crashers (contrib/testpngs/crashers), files that once made libpng
// crash or allocate without bound: each a chunk that says it is longer
// than the file, or data that fails its check, refused with its line in
// well under a second (the reader's walk of the chunks finds the lengths
// before libpng allocates for them); one whose ancillary chunks are empty
// is a picture.
TEST(PictureSuites, EachLibpngCrasherGetsItsVerdict) {
    const fs::path folder = SUITES / "libpng-testpngs" / "crashers";
    int judged = 0;
    for (const fs::path &path : files_in(folder, ".png")) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const result<picture> got = decode_picture(contents(path));
        judged++;
        if (name == "empty_ancillary_chunks.png") {
            EXPECT_TRUE(got) << got.failure().line;
            continue;
        }
        ASSERT_FALSE(got);
        const std::string line =
            name == "bad_iCCP.png"   ? "is a damaged PNG: IHDR: CRC error"
            : name == "badadler.png" ? "is a damaged PNG: IDAT: incorrect data check"
            : name == "badcrc.png"   ? "is a damaged PNG: IDAT: CRC error"
                                     : "is a damaged PNG: read beyond end of data";
        EXPECT_EQ(got.failure().line, line);
    }
    EXPECT_EQ(judged, 23);
}

// ---- BMP Suite ---------------------------------------------------------------

// Every file of the suite's good (g), questionable (q), bad (b) and
// invalid (x) ones: the reference PNG (html/) its pixels must be, or the
// line it is refused with. Questionable ones are read when their meaning
// is clear (masks in any order, an OS/2 header of 40 bytes, a palette
// larger than the bits use); the kinds not read say so. Of the bad ones,
// those whose fault is in a header field no pixel depends on (a file size,
// a density, planes) are read as their pixels say; the others are refused.
struct bmp_verdict {
    const char *file;
    const char *reference; // html/NAME.png; "" when refused
    const char *line = "";
};
const bmp_verdict BMP_VERDICTS[] = {
    {"g/pal1.bmp", "pal1"},
    {"g/pal1bg.bmp", "pal1bg"},
    {"g/pal1wb.bmp", "pal1"},
    {"g/pal4.bmp", "pal4"},
    {"g/pal4gs.bmp", "pal4gs"},
    {"g/pal4rle.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"g/pal8-0.bmp", "pal8"},
    {"g/pal8.bmp", "pal8"},
    {"g/pal8gs.bmp", "pal8gs"},
    {"g/pal8nonsquare.bmp", "pal8nonsquare-e"},
    {"g/pal8os2.bmp", "pal8"},
    {"g/pal8rle.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"g/pal8topdown.bmp", "pal8"},
    {"g/pal8v4.bmp", "pal8"},
    {"g/pal8v5.bmp", "pal8"},
    {"g/pal8w124.bmp", "pal8w124"},
    {"g/pal8w125.bmp", "pal8w125"},
    {"g/pal8w126.bmp", "pal8w126"},
    {"g/rgb16-565.bmp", "rgb16-565"},
    {"g/rgb16-565pal.bmp", "rgb16-565"},
    {"g/rgb16.bmp", "rgb16"},
    {"g/rgb16bfdef.bmp", "rgb16"},
    {"g/rgb24.bmp", "rgb24"},
    {"g/rgb24pal.bmp", "rgb24"},
    {"g/rgb32.bmp", "rgb24"},
    {"g/rgb32bf.bmp", "rgb24"},
    {"g/rgb32bfdef.bmp", "rgb24"},
    {"q/pal1huffmsb.bmp", "",
     "is a BMP with a 64-byte header, a kind that is not read: save it as PNG"},
    {"q/pal1p1.bmp", "pal1p1"},
    {"q/pal2.bmp", "", "is a BMP of 2 bits a pixel, a kind that is not read: save it as PNG"},
    {"q/pal2color.bmp", "", "is a BMP of 2 bits a pixel, a kind that is not read: save it as PNG"},
    {"q/pal4rlecut.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"q/pal4rletrns.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"q/pal8offs.bmp", "pal8"},
    {"q/pal8os2-hs.bmp", "pal8"},
    {"q/pal8os2-sz.bmp", "pal8"},
    {"q/pal8os2sp.bmp", "pal8"},
    {"q/pal8os2v2-16.bmp", "",
     "is a BMP with a 16-byte header, a kind that is not read: save it as PNG"},
    {"q/pal8os2v2-40sz.bmp", "pal8"},
    {"q/pal8os2v2-sz.bmp", "",
     "is a BMP with a 64-byte header, a kind that is not read: save it as PNG"},
    {"q/pal8os2v2.bmp", "",
     "is a BMP with a 64-byte header, a kind that is not read: save it as PNG"},
    {"q/pal8oversizepal.bmp", "pal8"},
    {"q/pal8rlecut.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"q/pal8rletrns.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"q/rgb16-231.bmp", "rgb16-231"},
    {"q/rgb16-3103.bmp", "rgb16-3103"},
    {"q/rgb16faketrns.bmp", "rgb16"},
    {"q/rgb24jpeg.bmp", "",
     "is a BMP compressed with method 4, a kind that is not read: save it uncompressed"},
    {"q/rgb24largepal.bmp", "rgb24"},
    {"q/rgb24lprof.bmp", "rgb24"},
    {"q/rgb24png.bmp", "",
     "is a BMP compressed with method 5, a kind that is not read: save it uncompressed"},
    {"q/rgb24rle24.bmp", "",
     "is a BMP with a 64-byte header, a kind that is not read: save it as PNG"},
    {"q/rgb32-111110.bmp", "rgb24"},
    {"q/rgb32-7187.bmp", "rgb32-7187"},
    {"q/rgb32-xbgr.bmp", "rgb24"},
    {"q/rgb32fakealpha.bmp", "rgb24"},
    {"q/rgb32h52.bmp", "rgb24"},
    {"q/rgba16-1924.bmp", "rgba16-1924"},
    {"q/rgba16-4444.bmp", "rgba16-4444"},
    {"q/rgba16-5551.bmp", "rgba16-5551"},
    {"q/rgba32-1.bmp", "rgba32"},
    {"q/rgba32-1010102.bmp", "rgba32-1010102"},
    {"q/rgba32-2.bmp", "rgba32"},
    {"q/rgba32-61754.bmp", "rgba32-61754"},
    {"q/rgba32-81284.bmp", "rgba32-81284"},
    {"q/rgba32abf.bmp", "rgba32"},
    {"q/rgba32h56.bmp", "rgba32"},
    {"q/rgba64.bmp", "", "is a BMP of 64 bits a pixel, a kind that is not read: save it as PNG"},
    {"b/badbitcount.bmp", "", "is a damaged BMP: 30000 bits a pixel"},
    {"b/badbitssize.bmp", "pal1"},
    {"b/baddens1.bmp", "pal1"},
    {"b/baddens2.bmp", "pal1"},
    {"b/badfilesize.bmp", "pal1"},
    {"b/badheadersize.bmp", "",
     "is a BMP with a 66-byte header, a kind that is not read: save it as PNG"},
    {"b/badpalettesize.bmp", "",
     "is a damaged BMP: its colour table says 305402420 colours, room for 252 is there"},
    {"b/badplanes.bmp", "pal1"},
    {"b/badrle.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"b/badrle4.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"b/badrle4bis.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"b/badrle4ter.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"b/badrlebis.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"b/badrleter.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"b/badwidth.bmp", "", "is a damaged BMP: it is -127 x 64 pixels"},
    {"b/pal8badindex.bmp", "",
     "is a damaged BMP: its pixel at (8, 0) from the top left is colour 102, past the 101 of its "
     "colour table"},
    {"b/reallybig.bmp", "", "is 3000000 x 2000000 pixels, more than the 800 x 600 a block may be"},
    {"b/rgb16-880.bmp", "rgb16-880"},
    {"b/rletopdown.bmp", "",
     "is a run-length compressed BMP, a kind that is not read: save it uncompressed"},
    {"b/shortfile.bmp", "", "is a damaged BMP: its pixels need 1024 bytes, 211 are there"},
    {"x/ba-bm.bmp", "", "is not a PNG or BMP picture"},
};

// Each BMP Suite file read into its reference's pixels or refused with its
// line. A channel of under 8 bits is widened here by repeating its bits,
// as paint programs do, where the suite's PNGs round it to the nearest: at
// most one level apart. A bit that no mask gives to alpha stays nothing:
// rgb32fakealpha and rgb16faketrns are opaque, and are held to the opaque
// pictures they are made from.
TEST(PictureSuites, EveryBmpSuiteFileIsReadAsItsReferenceOrRefusedWithItsLine) {
    const fs::path folder = SUITES / "bmpsuite";
    std::set<std::string> judged;
    for (const bmp_verdict &v : BMP_VERDICTS) {
        SCOPED_TRACE(v.file);
        judged.insert(v.file);
        const result<picture> got = decode_picture(contents(folder / v.file));
        if (*v.reference == 0) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.failure().line, v.line);
            continue;
        }
        ASSERT_TRUE(got) << got.failure().line;
        const reference want =
            reference_of(contents(folder / "html" / (std::string(v.reference) + ".png")));
        EXPECT_EQ(differences(got.value(), want.width, want.height, want.rgba, 1), "");
    }
    // No file of the suite goes without its verdict.
    for (const char *kind : {"g", "q", "b", "x"})
        for (const fs::path &path : files_in(folder / kind, ".bmp"))
            EXPECT_EQ(judged.count(std::string(kind) + "/" + path.filename().string()), 1u) << path;
    EXPECT_EQ(judged.size(), std::size(BMP_VERDICTS));
}

} // namespace
