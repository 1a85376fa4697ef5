// Space: stamps stay on the canvas, their magenta shows what is beneath, and
// a held space while moving leaves a trail 3 pixels apart.
#include "harness.h"

#include <climits>

namespace e2e {
namespace {

TEST_P(painter_depths, StampsStayAndTheirMagentaShowsWhatIsBeneath) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    model m;
    // Block 0 stamped where the cursor is: the cursor covers it exactly.
    x->hold("space", 400); // a dozen ticks: at least one sees it
    m.stamps.push_back({0, 0, 0});
    EXPECT_EQ(differs(m), "");

    // Partly over the first stamp, another block.
    while (m.x < 12) {
        const auto now = locate(step("Right"), m, {0});
        ASSERT_TRUE(now) << "after Right: the stamp and block 0 do not explain the picture";
        m = *now;
    }
    ASSERT_LT(m.x, 34) << "the cursor went past the first stamp";
    const auto picked = locate(step("equal"), m);
    ASSERT_TRUE(picked) << "after \"=\": no stored block explains the picture";
    ASSERT_NE(picked->block, 0);
    m = *picked;
    x->hold("space", 400); // a dozen ticks: at least one sees it
    m.stamps.push_back({m.block, m.x, m.y});
    EXPECT_TRUE(wait_for(m)) << differs(m);

    // The cursor moves away; both stamps stay as they were stamped.
    x->hold("Down", 1500);
    const driver::image p = settled();
    const auto away = locate(p, m, {m.block});
    ASSERT_TRUE(away) << "the two stamps and the cursor do not explain the picture";
    EXPECT_GE(away->y, BLOCK) << "the cursor should be clear of the stamps";
    EXPECT_EQ(difference(p, away->render(), depth), "");

    // Where the second block is magenta and the first is not, the first
    // shows through, in its own colour.
    const block_set &s = stored_blocks();
    const int b2 = m.block, x2 = m.x;
    int through = 0;
    for (int y = 0; y < BLOCK; y++)
        for (int px = x2; px < BLOCK; px++)
            if (s.at(b2, px - x2, y) == MASK16 && s.at(0, px, y) != MASK16) {
                EXPECT_EQ(p.at(px, y), shown(s.at(0, px, y), depth)) << "at (" << px << ", " << y << ")";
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
    EXPECT_TRUE(found) << "the picture is not a trail of block 0 every 3 pixels from x = 0 or 3 "
                          "to x = "
                       << end << " with the cursor at (" << end << ", " << top << ")";
}

} // namespace
} // namespace e2e
