// The arrow keys: 3-pixel steps, 30 steps a second while held, clipping at
// every edge, and the way back from outside the picture.
#include "harness.h"

#include <cmath>
#include <optional>
#include <string>

namespace e2e {
namespace {

bool all_black(const driver::image &p) {
    for (uint32_t v : p.pixels)
        if (v)
            return false;
    return true;
}

TEST_P(painter_depths, ArrowsMoveTheCursorInThreePixelSteps) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    model at; // block 0 at (0, 0)
    struct move {
        const char *key;
        int dx, dy;
    };
    const move moves[] = {{"Right", 1, 0}, {"Down", 0, 1}, {"Right", 1, 0}, {"Down", 0, 1},
                          {"Left", -1, 0}, {"Up", 0, -1},  {"Left", -1, 0}, {"Up", 0, -1}};
    for (const move &m : moves) {
        SCOPED_TRACE(m.key);
        const auto now = locate(step(m.key), model{}, {0});
        ASSERT_TRUE(now) << "the picture is not block 0 over black: " << keep(capture(), m.key);
        const int dx = now->x - at.x, dy = now->y - at.y;
        // Each tick that saw the key moved the block 3 pixels that way, and
        // only that way (on a busy machine a press may span a few ticks).
        EXPECT_EQ(dx % STEP, 0) << "moved " << dx << " pixels across";
        EXPECT_EQ(dy % STEP, 0) << "moved " << dy << " pixels down";
        EXPECT_EQ(dx * m.dy, 0);
        EXPECT_EQ(dy * m.dx, 0);
        EXPECT_GT(dx * m.dx + dy * m.dy, 0) << "did not move towards " << m.key;
        at = *now;
    }
}

TEST_F(painter_test, HoldingAnArrowMovesThirtyStepsASecond) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    // Two holds of 2 s or more, timed between the press and the release as
    // the X server got them.
    const double right_ms = x->hold("Right", 4000);
    const driver::image across_picture = settled();
    auto at = locate(across_picture, model{}, {0});
    ASSERT_TRUE(at) << keep(across_picture, "right");
    const double down_ms = x->hold("Down", 3000);
    const driver::image down_picture = settled();
    auto end = locate(down_picture, model{}, {0});
    ASSERT_TRUE(end) << keep(down_picture, "down");
    EXPECT_EQ(end->x, at->x);

    const double across = at->x / double(STEP), expect_across = 30 * right_ms / 1000;
    const double down = end->y / double(STEP), expect_down = 30 * down_ms / 1000;
    EXPECT_NEAR(across, expect_across, expect_across * 0.10)
        << "Right held " << right_ms << " ms: " << across << " steps";
    EXPECT_NEAR(down, expect_down, expect_down * 0.10)
        << "Down held " << down_ms << " ms: " << down << " steps";
    RecordProperty("steps_per_second_right", std::to_string(across * 1000 / right_ms));
    RecordProperty("steps_per_second_down", std::to_string(down * 1000 / down_ms));
}

TEST_F(painter_test, CursorIsClippedAtEveryEdgeAndComesBackFromOutside) {
    start();
    ASSERT_FALSE(HasFatalFailure());

    // Top-left: past the corner, the block loses its left columns and top
    // rows.
    step("Left");
    step("Up");
    auto at = locate(capture(), model{}, {0});
    ASSERT_TRUE(at) << "clipped at the top-left corner: " << keep(capture(), "top-left");
    EXPECT_LT(at->x, 0);
    EXPECT_LT(at->y, 0);
    EXPECT_EQ(at->x % STEP, 0);
    EXPECT_EQ(at->y % STEP, 0);

    // Bottom-right: hold both arrows and let go of each when the block
    // crosses its edge.
    x->keys_down({"Right", "Down"});
    bool right_held = true, down_held = true;
    const double deadline = driver::now_ms() + 20000;
    while (right_held || down_held) {
        ASSERT_LT(driver::now_ms(), deadline) << "the cursor did not reach the far edges";
        driver::sleep_ms(2);
        // A capture may catch a frame half drawn (the library sends the
        // picture to the X server in parts): such a one explains nothing
        // and is skipped; the deadline above catches a wrong picture.
        const driver::image p = capture();
        const auto now = locate(p, model{}, {0});
        if (!now) {
            if (all_black(p)) {
                x->keys_up({"Right", "Down"}); // wholly outside already: walked back below
                break;
            }
            continue;
        }
        if (right_held && now->x + BLOCK > WIDTH) {
            x->key_up("Right");
            right_held = false;
        }
        if (down_held && now->y + BLOCK > HEIGHT) {
            x->key_up("Down");
            down_held = false;
        }
    }
    driver::image p = settled();
    at = locate(p, model{}, {0});
    if (!at) {
        // Went on past an edge (the painter got the release late): wholly
        // outside. Back left until it shows, then up if it still does not.
        ASSERT_TRUE(all_black(p)) << "neither the block nor an empty picture: " << keep(p, "edge");
        for (int i = 0; i < 40 && !at; i++)
            at = locate(step("Left"), model{}, {0});
        for (int i = 0; i < 40 && !at; i++)
            at = locate(step("Up"), model{}, {0});
        ASSERT_TRUE(at) << keep(capture(), "back");
    }
    EXPECT_GT(at->x + BLOCK, WIDTH) << "x " << at->x;
    EXPECT_GT(at->y + BLOCK, HEIGHT) << "y " << at->y;
    EXPECT_EQ(at->x % STEP, 0);
    EXPECT_EQ(at->y % STEP, 0);

    // Out of the picture to the right: nothing of it shows ...
    x->hold("Right", 1500);
    EXPECT_TRUE(all_black(settled())) << "the block is wholly outside, the picture black";
    // ... and it comes back with its position kept: Left brings it in.
    const model outside = *at; // where it left
    driver::image back;
    std::optional<model> seen;
    for (int i = 0; i < 60 && !seen; i++)
        seen = locate(back = step("Left"), model{}, {0});
    ASSERT_TRUE(seen) << "the block did not come back";
    EXPECT_EQ(seen->y, outside.y);
    EXPECT_LT(seen->x, WIDTH);
    EXPECT_GT(seen->x, WIDTH / 2) << "it came back in at the right edge";
    EXPECT_EQ(seen->x % STEP, 0);
}

} // namespace
} // namespace e2e
