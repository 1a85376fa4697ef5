// Loading the block file: what the painter accepts, and the one line it
// gives for each file it refuses. Fixtures are packed with the library's
// own dat utility from pictures the test draws.
#include "block_file.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A folder with block0.bmp .. block9.bmp (40 x 40, each its own colour) and a
// small binary file, ready for dat.
class BlockFile : public testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so data files packed by one test are
    // not added to by another.
    driver::scratch_folder dir;

    void SetUp() override {
        for (int i = 0; i < 10; i++) {
            // Red rises by 20 a block, from 0 to 180. That is more than the 8 that one step of
            // 16-bit red spans, so the ten colours stay distinct after makecol16.
            BITMAP *block = make_block(40, 40, makecol16(20 * i, 200, 40), true);
            save_block(dir, "block" + std::to_string(i) + ".bmp", block);
            destroy_bitmap(block);
        }
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // dat runs.
        std::ofstream(dir.file("notes.bin")) << "not a picture";
    }

    // Both ends are included and each name brings its own leading space, so the list can follow a
    // file name directly: blocks(0, 2) gives " block0.bmp block1.bmp block2.bmp".
    static std::string blocks(int first, int last) {
        std::string names;
        for (int i = first; i <= last; i++)
            names += " block" + std::to_string(i) + ".bmp";
        return names;
    }

    // Adds the listed pictures, in order, to a data file.
    void add_blocks(const std::string &file, const std::string &names,
                    const std::string &options = "-s2") {
        // Further calls on the same file append to it, so the order of calls sets the object
        // indices. A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_EQ(run_dat(dir, "-n0 -bpp 16 -t BMP " + options + " -a " + file + names), 0);
    }

    void add_binary(const std::string &file, const std::string &options = "-s2") {
        ASSERT_EQ(run_dat(dir, "-n0 -t DATA " + options + " -a " + file + " notes.bin"), 0);
    }
};

TEST_F(BlockFile, EightBitmapsLoadAsSixteenBitBlocks) {
    for (const char *options : {"-s2 -c0", "-s0 -c1", "-s1 -c2"}) {
        SCOPED_TRACE(options);
        // Since dat adds to a file that exists, the previous round's blocks would otherwise stay
        // in front and be the ones checked. In the first round there is nothing to remove, and the
        // result is ignored.
        std::remove(dir.file("test.dat").c_str());
        add_blocks("test.dat", blocks(0, 7), options);
        const result<DATAFILE *, block_set_problem> loaded =
            load_block_set(dir.file("test.dat").c_str());
        DATAFILE *set = loaded ? loaded.value() : nullptr;
        ASSERT_NE(set, nullptr) << loaded.failure().line;
        for (int i = 0; i < 8; i++) {
            BITMAP *block = static_cast<BITMAP *>(set[i].dat);
            EXPECT_EQ(bitmap_color_depth(block), 16);
            EXPECT_EQ(getpixel(block, 0, 0), MASK16) << "magenta stays the mask colour";
            // The middle of a 40 x 40 block, well away from its masked corner, shows the block's
            // own colour; with the index in it, a swapped order fails too.
            EXPECT_EQ(getpixel(block, 20, 20), makecol16(20 * i, 200, 40)) << "block " << i;
        }
        unload_datafile(set);
    }
}

TEST_F(BlockFile, ObjectsAfterTheEighthAreIgnored) {
    // Ten bitmaps, a binary object, and dat's own info object at the end.
    add_blocks("test.dat", blocks(0, 9), "-s0");
    add_binary("test.dat", "-s0");
    const result<DATAFILE *, block_set_problem> loaded =
        load_block_set(dir.file("test.dat").c_str());
    DATAFILE *set = loaded ? loaded.value() : nullptr;
    ASSERT_NE(set, nullptr) << loaded.failure().line;
    unload_datafile(set);
}

TEST_F(BlockFile, RefusedFilesAreNamedWithTheirProblem) {
    std::ofstream(dir.file("text.dat")) << "hello, this is not a data file\n";
    // Opening the stream and writing nothing leaves a file of 0 bytes.
    std::ofstream(dir.file("empty.dat"));
    add_blocks("seven.dat", blocks(0, 6));
    add_binary("single.dat");
    // Eight objects, one of them binary data.
    add_binary("first.dat");
    // The binary object went in first, so it is object 0 and the seven bitmaps are 1 to 7. With
    // eight objects the file has enough of them, and the refusal must come from the type.
    add_blocks("first.dat", blocks(0, 6));
    // Three bitmaps take indices 0 to 2, the binary object 3 and the last four bitmaps 4 to 7; the
    // message counts from 0, hence "object 3" for the fourth.
    add_blocks("fourth.dat", blocks(0, 2));
    add_binary("fourth.dat");
    add_blocks("fourth.dat", blocks(3, 6));

    const block_set_problem refused = block_set_problem::refused,
                            not_a_block_set = block_set_problem::not_a_block_set;
    const struct {
        std::string file;
        block_set_problem problem;
        std::string message;
    } cases[] = {
        {"missing.dat", block_set_problem::unreadable,
         "\"" + dir.file("missing.dat") + "\": No such file or directory"},
        {"text.dat", refused,
         "\"" + dir.file("text.dat") +
             "\": not a readable data file: no packfile magic (\"slh.\" or \"slh!\") at the start"},
        {"empty.dat", refused,
         "\"" + dir.file("empty.dat") + "\": not a readable data file: the file is empty"},
        {"seven.dat", not_a_block_set,
         "\"" + dir.file("seven.dat") + "\": holds 7 objects, needs at least 8 bitmaps"},
        {"single.dat", not_a_block_set,
         "\"" + dir.file("single.dat") + "\": holds 1 object, needs at least 8 bitmaps"},
        {"first.dat", not_a_block_set,
         "\"" + dir.file("first.dat") + "\": object 0 is of type \"DATA\", not a bitmap"},
        {"fourth.dat", not_a_block_set,
         "\"" + dir.file("fourth.dat") + "\": object 3 is of type \"DATA\", not a bitmap"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const result<DATAFILE *, block_set_problem> loaded =
            load_block_set(dir.file(c.file).c_str());
        // Stops the whole test if a file is accepted, because the checks below need a failure to
        // read.
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.failure().kind, c.problem);
        EXPECT_EQ(loaded.failure().line, c.message);
    }
}

} // namespace
