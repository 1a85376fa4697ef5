// make-hostile-block-files FOLDER: writes block files made to cost far more
// than their size, for the end-to-end suite (tests/e2e/block_files_test.cpp). Each
// NAME.dat comes with NAME.txt: "first frame" when the painter must take it,
// else the line it must print.
//
// The files: blocks followed by thousands of RLE sprites as wide as the
// format allows, which the painter never loads; eight blocks that together
// cost the loader more than its budget; eight blocks that unpack to more
// than a data file may hold; a packed file of zeros with no header; the
// largest block set a file may hold; and a file dat wrote with type and
// property ids of bytes above 0x7F.
#include "dat_fixtures.h"
#include "datafile/writer.h"
#include "datafile_check.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

void text(bytes &b, const char *s) {
    b.insert(b.end(), s, s + 4);
}

// An object of `type` holding `payload`, in a chunk that is not compressed.
void object(bytes &b, const char *type, const bytes &payload) {
    text(b, type);
    m32(b, payload.size());
    m32(b, payload.size());
    b.insert(b.end(), payload.begin(), payload.end());
}

// A bitmap of one colour byte.
bytes bitmap(int depth, int w, int h, int pixel_bytes, unsigned char colour) {
    bytes b;
    m16(b, depth & 0xFFFF);
    m16(b, w);
    m16(b, h);
    b.insert(b.end(), std::size_t(w) * h * pixel_bytes, colour);
    return b;
}

// The first block, as the painter shows it in its first frame: a lit 40 x
// 40 square at the top-left corner, its corner pixel and everything beyond
// it magenta, so transparent. At 16 bits (little-endian words) or 32 bits
// with alpha (red, green, blue, alpha bytes).
bytes first_block(int depth, int w, int h) {
    bytes b;
    m16(b, depth & 0xFFFF);
    m16(b, w);
    m16(b, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const bool lit = x < 40 && y < 40 && (x || y);
            const bytes pixel = depth == 16
                                    ? (lit ? bytes{0xE0, 0x07} : bytes{0x1F, 0xF8})
                                    : (lit ? bytes{0, 255, 0, 255} : bytes{255, 0, 255, 255});
            b.insert(b.end(), pixel.begin(), pixel.end());
        }
    return b;
}

// An RLE sprite of w x 1 pixels whose one line is empty: the end-of-line
// mark alone.
bytes empty_sprite(int depth, int w) {
    const int entry = depth == 8 ? 1 : 4;
    bytes b;
    m16(b, depth);
    m16(b, w);
    m16(b, 1);
    m32(b, entry);
    if (entry == 1)
        b.push_back(0);
    else
        b.insert(b.end(), {0xFF, 0x00, 0xFF, 0x00}); // 0xFF00FF, little-endian
    return b;
}

// "ALL.", the count and the objects, packed whole ("slh!") or not.
bytes datafile(int count, const bytes &objects, bool packed) {
    bytes body;
    text(body, "ALL.");
    m32(body, count);
    body.insert(body.end(), objects.begin(), objects.end());
    bytes file;
    text(file, packed ? "slh!" : "slh.");
    const bytes rest = packed ? lzss_pack(body) : body;
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

// Eight 40 x 40 blocks at 16 bits, then `count` objects of `type` holding
// `payload`, the whole file packed.
bytes blocks_and(int count, const char *type, const bytes &payload) {
    bytes objects;
    object(objects, "BMP ", first_block(16, 40, 40));
    for (int i = 1; i < 8; i++)
        object(objects, "BMP ", bitmap(16, 40, 40, 2, 0x11 * (i + 1)));
    for (int i = 0; i < count; i++)
        object(objects, type, payload);
    return datafile(8 + count, objects, true);
}

// Eight w x h blocks of `depth`; for a file the painter takes (16 and -32
// bits), the first one shows as a first frame.
bytes eight_blocks(int depth, int w, int h, int pixel_bytes, bool packed) {
    bytes objects;
    const bool shown = depth == 16 || depth == -32;
    if (shown)
        object(objects, "BMP ", first_block(depth, w, h));
    for (int i = shown; i < 8; i++)
        object(objects, "BMP ", bitmap(depth, w, h, pixel_bytes, 0x21 * (i + 1)));
    return datafile(8, objects, packed);
}

// "slh!" then `size` bytes of codes that each repeat 18 zeros from the
// ring's first slots, which start as zeros: 135 MB out of 16 MiB, and no
// "ALL." among them.
bytes packed_zeros(std::size_t size) {
    bytes file;
    text(file, "slh!");
    while (file.size() + 17 <= size) {
        file.push_back(0); // eight references
        for (int k = 0; k < 8; k++)
            file.insert(file.end(), {0x00, 0x0F});
    }
    return file;
}

const std::string PREFIX = "block-painter: cannot load the blocks: \"Cubes.dat\": ";

// Writes NAME.dat and NAME.txt: the check's verdict as the painter prints
// it, or "first frame". `expect_refusal` says which the file is made to get,
// so that a file the check judges otherwise stops the test here.
void write_case(const std::string &folder, const std::string &name, const bytes &file,
                bool expect_refusal) {
    const std::string verdict = check_datafile(file.data(), file.size());
    if (verdict.empty() == expect_refusal)
        throw std::runtime_error(name + ": the check gives \"" + verdict + "\"");
    write_bytes(folder + "/" + name + ".dat", file);
    std::ofstream(folder + "/" + name + ".txt")
        << (verdict.empty() ? "first frame" : PREFIX + "not a readable data file: " + verdict)
        << "\n";
}

void dat(const std::string &dir, const std::string &args) {
    const std::string command = "cd '" + dir + "' && '" DAT_TOOL "' " + args + " >dat.log 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("dat " + args + " failed; see " + dir + "/dat.log");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-hostile-block-files FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    try {
        // Never loaded: objects after the eighth.
        write_case(folder, "sprites-8bit-4000", blocks_and(4000, "RLE ", empty_sprite(8, 65535)),
                   false);
        write_case(folder, "sprites-8bit-20000", blocks_and(20000, "RLE ", empty_sprite(8, 65535)),
                   false);
        write_case(folder, "sprites-24bit-20000",
                   blocks_and(20000, "RLE ", empty_sprite(24, 65535)), false);
        // 8-bit pixels cost 1 byte as read and 2 more converted: eight
        // 1200 x 1200 blocks are 11.5 MB of file but over the budget.
        write_case(folder, "over-budget", eight_blocks(8, 1200, 1200, 1, true), true);
        // 20 MB of zeros after the blocks, packed into 2.4 MB.
        write_case(folder, "over-unpacked", blocks_and(2, "DATA", bytes(10u << 20, 0)), true);
        write_case(folder, "packed-zeros", packed_zeros(16u << 20), true);
        // The largest real block set: eight display-size blocks at 32 bits
        // with alpha, not compressed.
        write_case(folder, "largest", eight_blocks(-32, 800, 600, 4, false), false);

        // dat writes ids with bytes above 0x7F: a property on the first
        // block, an object type of its own.
        const std::string made = folder + "/made";
        std::system(("mkdir -p '" + made + "'").c_str());
        std::string blocks;
        for (int i = 0; i < 8; i++) {
            BITMAP *block = create_bitmap_ex(16, 40, 40);
            clear_to_color(block, makecol16(30 * i, 200, 40));
            putpixel(block, 0, 0, bitmap_mask_color(block)); // black in the first frame
            const std::string name = "b" + std::to_string(i) + ".bmp";
            save_bitmap((made + "/" + name).c_str(), block, nullptr);
            destroy_bitmap(block);
            blocks += " " + name;
        }
        write_bytes(made + "/notes.txt", {'n', 'o', 't', 'e', 's'});
        dat(made, "-s0 -bpp 16 -t BMP -a ids.dat" + blocks);
        dat(made, "-s0 -t NOT\xC3\x89 -a ids.dat notes.txt");
        dat(made, "ids.dat B0_BMP '\xCE\xA9=z'");
        write_case(folder, "ids-any-bytes", read_bytes(made + "/ids.dat"), false);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-hostile-block-files: %s\n", e.what());
        return 1;
    }
    return 0;
}
