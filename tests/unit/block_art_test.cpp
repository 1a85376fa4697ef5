// The committed block file holds exactly what the block-art tool draws, so
// the two cannot drift apart.
#include "block_art.h"
#include "block_file.h"
#include "config.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Reads the file through load_block_set, then draws each block afresh and compares it with the
// object of the same index, so the order counts as well as the pixels.
TEST(BlockArt, CommittedBlockFileHoldsWhatTheToolDraws) {
    const result<DATAFILE *, block_set_problem> loaded =
        load_block_set(SOURCE_DIR "/data/Cubes.dat");
    DATAFILE *set = loaded ? loaded.value() : nullptr;
    // The streamed line is evaluated only when the assertion fails, so failure() is not asked of a
    // result that loaded.
    ASSERT_NE(set, nullptr) << loaded.failure().line;
    // Allegro closes a loaded data file's array with a DAT_END object, which the count leaves out.
    int count = 0;
    while (set[count].type != DAT_END)
        count++;
    EXPECT_EQ(count, BLOCK_ART_COUNT) << "nothing but the blocks";
    for (int i = 0; i < BLOCK_ART_COUNT; i++) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        BITMAP *drawn = draw_block_art(i);
        EXPECT_EQ(difference(static_cast<BITMAP *>(set[i].dat), drawn), "")
            << "remake data/Cubes.dat: cmake --build build --target update-cubes";
        destroy_bitmap(drawn);
    }
    unload_datafile(set);
}

TEST(BlockArt, BlocksAreDistinctCubesOnMagenta) {
    std::vector<int> centres;
    for (int i = 0; i < BLOCK_ART_COUNT; i++) {
        BITMAP *block = draw_block_art(i);
        const int last = BLOCK_ART_SIZE - 1;
        for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
            EXPECT_EQ(getpixel(block, x, y), MASK16) << "corner of block " << i;
        int opaque = 0;
        for (int colour : pixels(block))
            opaque += colour != MASK16;
        EXPECT_GT(opaque, BLOCK_ART_SIZE * BLOCK_ART_SIZE / 2) << "block " << i;
        // One sample a block, on the middle column a quarter of the way down; the loop after this
        // one needs it to differ between every two blocks.
        centres.push_back(getpixel(block, BLOCK_ART_SIZE / 2, BLOCK_ART_SIZE / 4));
        destroy_bitmap(block);
    }
    for (int i = 0; i < BLOCK_ART_COUNT; i++)
        for (int j = i + 1; j < BLOCK_ART_COUNT; j++)
            EXPECT_NE(centres[i], centres[j]) << "blocks " << i << " and " << j;
}

} // namespace
