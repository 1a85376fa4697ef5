// "=" and "-": through all eight stored blocks, round in both directions;
// both held together change nothing.
#include "harness.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace e2e {
namespace {

class blocks : public painter_depths {
  protected:
    // Presses `key` again and again, each time until the picture changes.
    // Every picture must be one of the stored blocks, exactly, at (0, 0)
    // over black. A press that one tick saw moves `direction` (+1 or -1)
    // blocks; on a busy machine a press may span a few ticks, so this goes
    // on until it has seen every one-block move once, the wrap-around
    // included.
    void cycle_through_blocks(const std::string &key, int direction) {
        int shown = 0;
        std::set<int> moved_from; // blocks from which one press moved one block
        std::set<int> seen{0};
        for (int press = 0; press < 80 && moved_from.size() < BLOCKS; press++) {
            const driver::image picture = step(key);
            const int b = block_at(picture, 0, 0);
            ASSERT_GE(b, 0) << "after pressing " << key << " " << press + 1
                            << " times the picture is not a stored block at (0, 0) over black: "
                            << keep(picture, "block");
            if (b == shown)
                continue; // a late release: eight ticks saw the key, round to the same block
            if ((shown + direction + BLOCKS) % BLOCKS == b)
                moved_from.insert(shown);
            seen.insert(b);
            shown = b;
        }
        EXPECT_EQ(seen.size(), size_t(BLOCKS)) << "not every block showed";
        std::ostringstream missing;
        for (int b = 0; b < BLOCKS; b++)
            if (!moved_from.count(b))
                missing << " " << b << "->" << (b + direction + BLOCKS) % BLOCKS;
        EXPECT_EQ(missing.str(), "") << "one-block moves never seen";
    }
};

TEST_P(blocks, EqualsStepsForwardThroughAllEightStoredBlocksAndWrapsFromLastToFirst) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    cycle_through_blocks("equal", +1);
}

TEST_P(blocks, MinusStepsBackThroughAllEightStoredBlocksAndWrapsFromFirstToLast) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    cycle_through_blocks("minus", -1);
}

INSTANTIATE_TEST_SUITE_P(, blocks, testing::Values(16, 24), depth_name);

TEST_F(painter_test, EqualsAndMinusHeldTogetherChangeNothing) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    // At the first block and at another one (the wrap-around both ways).
    for (int where = 0; where < 2; where++) {
        if (where == 1)
            step("minus");
        bool clean = false;
        // The two presses reach the painter one after the other; a tick that
        // falls in the microseconds between them sees one key alone. That
        // attempt proves nothing and is tried again.
        for (int attempt = 1; attempt <= 5 && !clean; attempt++) {
            const driver::image before = settled();
            const int block = block_at(before, 0, 0);
            ASSERT_GE(block, 0) << keep(before, "before");
            x->keys_down({"equal", "minus"});
            driver::sleep_ms(150);
            const driver::image held = capture();
            // Held together for a second, 30 ticks: the picture never moves.
            // (A painter that moved at all while both are held would move
            // in every tick, in every attempt.)
            bool still = true;
            const double until = driver::now_ms() + 1000;
            while (driver::now_ms() < until && still) {
                still = capture().pixels == held.pixels;
                driver::sleep_ms(5);
            }
            x->keys_up({"equal", "minus"});
            const driver::image after = settled();
            clean = still && held.pixels == before.pixels && after.pixels == before.pixels;
            if (!clean)
                std::printf("attempt %d: a tick saw one key alone, or the keys came late "
                            "(block %d, then %d while held, %d after)\n",
                            attempt, block, block_at(held, 0, 0), block_at(after, 0, 0));
        }
        EXPECT_TRUE(clean) << "never held both keys without a tick between the presses";
    }
}

} // namespace
} // namespace e2e
