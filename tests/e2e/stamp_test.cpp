// Space: stamps stay on the canvas, their magenta shows what is beneath, and
// a held space while moving leaves a trail 3 pixels apart.
#include "harness.h"

#include <algorithm>
#include <climits>

namespace e2e {
namespace {

TEST_P(painter_depths, StampsStayAndTheirMagentaShowsWhatIsBeneath) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    // Block 0 stamped at the start; the cursor moves away, the stamp stays.
    model m = stamp_and_leave(model{});
    ASSERT_FALSE(HasFailure());

    // Partly over the first stamp, another block, stamped.
    m = walk_to(m, 15, 0);
    ASSERT_FALSE(HasFailure());
    const auto picked = locate(step("equal"), m);
    ASSERT_TRUE(picked) << "after \"=\": no stored block explains the picture";
    ASSERT_NE(picked->block, 0);
    m = stamp_and_leave(*picked);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(m.stamps.size(), 2u);

    // Both stay as they were stamped, the second over the first.
    const driver::image p = settled();
    EXPECT_EQ(difference(p, m.render(), depth), "") << keep(p, "two-stamps");

    // Where the second block is magenta and the first is not, the first
    // shows through, in its own colour.
    const block_set &s = stored_blocks();
    const int b2 = m.stamps[1][0], x2 = m.stamps[1][1];
    int through = 0;
    for (int y = 0; y < BLOCK; y++)
        for (int px = x2; px < BLOCK; px++)
            if (s.at(b2, px - x2, y) == MASK16 && s.at(0, px, y) != MASK16) {
                EXPECT_EQ(p.at(px, y), shown(s.at(0, px, y), depth))
                    << "at (" << px << ", " << y << ")";
                through++;
            }
    EXPECT_GT(through, 20) << "too few pixels where the first stamp should show through";
}

TEST_F(painter_test, SpaceHeldWhileMovingLeavesATrailThreePixelsApart) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    // Space first, so no tick moves without stamping; Right released first
    // for the same reason.
    x->key_down("space");
    x->key_down("Right");
    driver::sleep_ms(800);
    x->key_up("Right");
    x->key_up("space");
    settled();
    x->hold("Down", 1500); // the cursor leaves the trail, straight down
    const driver::image p = settled();

    // The cursor: what is lit below the trail's rows.
    int left = INT_MAX, top = INT_MAX;
    for (int y = BLOCK; y < HEIGHT; y++)
        for (int px = 0; px < WIDTH; px++)
            if (p.at(px, y)) {
                left = std::min(left, px);
                top = std::min(top, y);
            }
    ASSERT_NE(left, INT_MAX) << "no cursor below the trail";
    const int end = left; // the trail's last stamp stands where the cursor turned down

    // The first stamp: at 0 if a tick saw the space alone, else at 3.
    bool found = false;
    for (int first : {0, STEP}) {
        model m;
        for (int sx = first; sx <= end; sx += STEP)
            m.stamps.push_back({0, sx, 0});
        m.x = end;
        m.y = top;
        if (difference(p, m.render(), depth).empty()) {
            found = true;
            EXPECT_GE(m.stamps.size(), 10u) << "a short trail";
        }
    }
    EXPECT_TRUE(found) << keep(p, "trail") << ": the picture is not a trail of block 0 every 3 "
                       << "pixels from x = 0 or 3 to x = " << end << " with the cursor at (" << end
                       << ", " << top << ")";
}

} // namespace
} // namespace e2e
