// make-hostile-block-files FOLDER: writes block files made to cost far more
// than their size, for the end-to-end suite (tests/e2e/block_files_test.cpp). Each
// NAME.dat comes with NAME.txt: "first frame" when the painter must take it,
// else the line it must print.
//
// The files: blocks followed by thousands of RLE sprites as wide as the
// format allows, which the painter never loads; eight blocks that together
// cost the loader more than its budget, and a pair just within it and a
// byte over; eight blocks that unpack to more
// than a data file may hold; a packed file of zeros with no header; the
// largest block set a file may hold; and a file dat wrote with type and
// property ids of bytes above 0x7F.
#include "block_file_limits.h"
#include "dat_fixtures.h"
#include "datafile/check.h"
#include "datafile_builder.h"
#include "words.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string PREFIX = "block-painter: cannot load the blocks: \"Cubes.dat\": ";

// Writes NAME.dat and NAME.txt: the check's verdict as the painter prints
// it, or "first frame". `expected` is the kind of refusal the file is made
// to get, or nothing for one made to pass, so that a file the check judges
// otherwise stops the test here.
void write_case(const std::string &folder, const std::string &name, const byte_buffer &file,
                std::optional<refusal_kind> expected) {
    const datafile_verdict refused = verdict_of(check_datafile(file.data(), file.size()));
    const std::optional<refusal_kind> kind =
        refused ? std::optional<refusal_kind>(refused->kind) : std::nullopt;
    if (kind != expected)
        throw std::runtime_error(name + ": the check gives \"" + (refused ? refused->line : "") +
                                 "\"");
    write_bytes(folder + "/" + name + ".dat", file);
    std::ofstream(folder + "/" + name + ".txt")
        << (refused ? PREFIX + "not a readable data file: " + refused->line : "first frame")
        << "\n";
}

void dat(const std::string &dir, const std::string &args) {
    const std::string command = "cd '" + dir + "' && '" DAT_TOOL "' " + args + " >dat.log 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("dat " + args + " failed; see " + dir + "/dat.log");
}

// The budget pair: a block set shown in its first frame (block 0 at 16
// bits, the others 1000 x 1580 at 8, which the loader converts), the last
// block with a property of a size found by the check itself: the largest
// that passes, and one byte more. Packed whole: 11 MB of file in a few KB.
std::pair<byte_buffer, byte_buffer> budget_pair() {
    std::vector<byte_buffer> blocks = {object("BMP ", first_block(16, 40, 40))};
    for (int i = 1; i < 8; i++)
        blocks.push_back(object("BMP ", bitmap(8, 1000, 1580, 1, 0x21 * i)));
    const byte_buffer last = blocks.back();
    const auto with_note = [&](std::size_t size) {
        blocks.back() = property("NOTE", byte_buffer(size, 'n')) + last;
        return datafile(blocks);
    };
    const auto passes = [](const byte_buffer &file) {
        return check_datafile(file.data(), file.size()).ok();
    };
    std::size_t low = 0, high = 1u << 20; // passes, does not
    if (!passes(with_note(low)) || passes(with_note(high)))
        throw std::runtime_error("the budget pair's blocks do not leave room for a note");
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (passes(with_note(middle)) ? low : high) = middle;
    }
    byte_buffer over = packed_whole(with_note(high));
    const datafile_verdict over_refused = verdict_of(check_datafile(over.data(), over.size()));
    const std::string line = over_refused ? over_refused->line : "";
    if (line.find(" takes " + grouped(DATAFILE_LOADER_BUDGET + 1) + " bytes") == std::string::npos)
        throw std::runtime_error("the budget pair's file over is not one byte over: " + line);
    return {packed_whole(with_note(low)), over};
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
        const std::optional<refusal_kind> passes = std::nullopt, over = refusal_kind::over_a_limit;
        // Never loaded: objects after the eighth.
        write_case(folder, "sprites-8bit-4000",
                   blocks_and(object("RLE ", empty_sprite(8, 65535, 1)), 4000, true), passes);
        write_case(folder, "sprites-8bit-20000",
                   blocks_and(object("RLE ", empty_sprite(8, 65535, 1)), 20000, true), passes);
        write_case(folder, "sprites-24bit-20000",
                   blocks_and(object("RLE ", empty_sprite(24, 65535, 1)), 20000, true), passes);
        // 8-bit pixels cost 1 byte as read and 2 more converted: eight
        // 1200 x 1200 blocks are 11.5 MB of file but over the budget.
        write_case(folder, "over-budget",
                   packed_datafile(eight_blocks(8, 1200, 1200, 1), lzss_pack), over);
        // One file just within the loader's budget and one a byte over it.
        // The loader keeps a pointer a line of each bitmap; these blocks have
        // so many lines that, were a pointer charged at its size on 32 bits,
        // the one over would cost 88 KB less and pass there.
        const auto [under, over_by_one] = budget_pair();
        write_case(folder, "budget-just-under", under, passes);
        write_case(folder, "budget-just-over", over_by_one, over);
        // 20 MB of zeros after the blocks, packed into 2.4 MB.
        write_case(folder, "over-unpacked",
                   blocks_and(object("DATA", byte_buffer(10u << 20, 0)), 2, true), over);
        // Refused at its first code, which gives no "ALL." header.
        write_case(folder, "packed-zeros", packed_zeros(text("slh!"), 16u << 20),
                   refusal_kind::damaged);
        // The largest real block set: eight display-size blocks at 32 bits
        // with alpha, not compressed.
        write_case(folder, "largest", datafile(eight_blocks(-32, 800, 600, 4)), passes);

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
        write_case(folder, "ids-any-bytes", read_bytes(made + "/ids.dat"), passes);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-hostile-block-files: %s\n", e.what());
        return 1;
    }
    return 0;
}
