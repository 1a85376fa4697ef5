// The painter's tick and frame, driven on memory bitmaps through the key
// table, as the frame loop drives them.
#include "blocks.h"
#include "canvas.h"
#include "clock.h"
#include "config.h"
#include "fixtures.h"
#include "frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace {

// Drives the painter's tick and frame code without a screen or real input. The code under test
// keeps its state in globals (key table, cursor, selected block, canvas, back buffer, tick
// counter), so the fixture rebuilds them before each test and tears them down after it. A test
// sets keys or cursor, calls apply_tick(), apply_pending_ticks() or present_frame(), then compares
// the resulting bitmap with one that paint_expected() built independently.
constexpr int SIDE = 6; // test blocks are 6 x 6

class Painter : public testing::Test {
  protected:
    BITMAP *images[BLOCK_COUNT] = {};
    // One entry longer than the block count, to leave room for the DAT_END entry. The entries only
    // point at the bitmaps in `images`.
    DATAFILE set[BLOCK_COUNT + 1] = {};
    BITMAP *display = nullptr;

    // Even blocks are solid; odd ones have a magenta ring round an opaque core.
    void SetUp() override {
        for (int i = 0; i < BLOCK_COUNT; i++) {
            images[i] = make_block(SIDE, SIDE, colour_of(i), i % 2 == 1);
            set[i] = {images[i], DAT_BITMAP, 0, nullptr};
        }
        set[BLOCK_COUNT] = {nullptr, DAT_END, 0, nullptr};
        block_set = set;
        // Nothing else here selects a block or places the cursor: tests that never call select()
        // count on block 0 at (0, 0) from here on.
        reset_cursor();
        canvas = create_cleared_bitmap();
        back_buffer = create_cleared_bitmap();
        display = create_cleared_bitmap();
        // The counter outlives a test: the timer test leaves it at 5 and the pending-ticks test at
        // -1.
        speed_counter = 0;
        release_all();
    }

    // The bitmaps are freed through `images`, not through the set, which shares the same pointers.
    // The globals are nulled afterwards so that none keeps pointing at freed memory or at this
    // fixture's array.
    void TearDown() override {
        release_all();
        for (BITMAP *image : images)
            destroy_bitmap(image);
        destroy_bitmap(canvas);
        destroy_bitmap(back_buffer);
        destroy_bitmap(display);
        canvas = back_buffer = current_block = nullptr;
        block_set = nullptr;
    }

    // Gives each block its own colour, from (30, 100, 200) for block 0 to (240, 100, 60) for block
    // 7. Green stays at 100, so no block can match the mask, whose green is 0.
    static int colour_of(int block) { return makecol16(30 * (block + 1), 100, 200 - 20 * block); }

    // Allegro declares `key` volatile, which memset does not accept, hence the cast. The table has
    // one byte per key, so KEY_MAX is also its size in bytes.
    static void release_all() { std::memset(const_cast<char *>(key), 0, KEY_MAX); }

    // Replaces the held keys rather than adding to them. They stay down over any number of ticks
    // until the next hold() or release_all().
    static void hold(std::initializer_list<int> codes) {
        release_all();
        for (int code : codes)
            key[code] = 1;
    }

    // Index and bitmap pointer are separate globals and must be set together, or stepping and
    // drawing would work from different blocks.
    void select(int index) {
        block_index = index;
        current_block = images[index];
    }

    // What masked drawing of `block` at (x, y) must leave in `dest`, pixel by
    // pixel, so the expectation does not lean on the drawing under test.
    static void paint_expected(BITMAP *dest, BITMAP *block, int x, int y) {
        for (int by = 0; by < block->h; by++)
            for (int bx = 0; bx < block->w; bx++) {
                const int px = x + bx, py = y + by, colour = getpixel(block, bx, by);
                // Skips mask pixels and clips by hand: a block at x = -3 loses its columns 0 to 2,
                // and column 3 lands on x = 0.
                if (colour != MASK16 && px >= 0 && py >= 0 && px < dest->w && py < dest->h)
                    putpixel(dest, px, py, colour);
            }
    }
};

TEST_F(Painter, OneTickSelectsThenMovesThenStampsAtTheNewPlaceWithTheNewBlock) {
    // From block 0 at (0, 0), one tick must give block 1 at (3, 3). Stamping before the move or
    // before the selection would leave other pixels on the canvas.
    hold({KEY_EQUALS, KEY_RIGHT, KEY_DOWN, KEY_SPACE});
    apply_tick();

    EXPECT_EQ(block_index, 1);
    EXPECT_EQ(cursor_x, 3);
    EXPECT_EQ(cursor_y, 3);
    BITMAP *expected = create_cleared_bitmap();
    paint_expected(expected, images[1], 3, 3);
    EXPECT_EQ(difference(canvas, expected), "");
    destroy_bitmap(expected);
}

TEST_F(Painter, SelectionKeysStepAndWrapAround) {
    struct {
        int start;
        bool equals, minus;
        int expected;
    } cases[] = {
        {0, true, false, 1},  {6, true, false, 7},
        {7, true, false, 0}, // "=": next, 7 wraps to 0
        {5, false, true, 4},  {1, false, true, 0},
        {0, false, true, 7}, // "-": previous, 0 wraps to 7
        {0, true, true, 0},   {7, true, true, 7},
        {3, true, true, 3}, // both: no change
        {4, false, false, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "from block " << c.start << ", = " << c.equals << ", - " << c.minus);
        select(c.start);
        release_all();
        key[KEY_EQUALS] = c.equals;
        key[KEY_MINUS] = c.minus;
        apply_tick();
        EXPECT_EQ(block_index, c.expected);
        EXPECT_EQ(current_block, images[c.expected]);
    }
}

TEST_F(Painter, HeldSelectionKeyCyclesThroughAllEightBlocksInEightTicks) {
    hold({KEY_EQUALS});
    // A held key steps on every tick, not just when first pressed; on tick 8 the remainder is 0,
    // back at block 0.
    for (int tick = 1; tick <= BLOCK_COUNT; tick++) {
        apply_tick();
        EXPECT_EQ(current_block, images[tick % BLOCK_COUNT]);
    }
}

TEST_F(Painter, ArrowsMoveThreePixelsPerTick) {
    struct {
        std::initializer_list<int> keys;
        int dx, dy;
    } cases[] = {
        {{}, 0, 0},
        {{KEY_UP}, 0, -3},
        {{KEY_DOWN}, 0, 3},
        {{KEY_LEFT}, -3, 0},
        {{KEY_RIGHT}, 3, 0},
        {{KEY_UP, KEY_DOWN}, 0, 0},
        {{KEY_LEFT, KEY_RIGHT}, 0, 0},
        {{KEY_UP, KEY_LEFT}, -3, -3},
        {{KEY_DOWN, KEY_RIGHT}, 3, 3},
        {{KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "expecting (" << c.dx << ", " << c.dy << ")");
        // Cases share the cursor, so each starts afresh, away from 0 so that moves both ways are
        // plain to see.
        cursor_x = 100;
        cursor_y = 50;
        hold(c.keys);
        apply_tick();
        EXPECT_EQ(cursor_x, 100 + c.dx);
        EXPECT_EQ(cursor_y, 50 + c.dy);
    }
}

TEST_F(Painter, CursorLeavesThePictureAndComesBack) {
    hold({KEY_DOWN});
    for (int tick = 0; tick < 200; tick++)
        apply_tick();
    EXPECT_EQ(cursor_y, 600);
    present_frame(display);
    BITMAP *black = create_cleared_bitmap();
    EXPECT_EQ(difference(display, black), "") << "a block at y = 600 is wholly clipped";

    // 200 ticks of 3 pixels undo the 600 exactly only if the cursor was never held at an edge:
    // stopped at 594, it would end at -6.
    hold({KEY_UP});
    for (int tick = 0; tick < 200; tick++)
        apply_tick();
    EXPECT_EQ(cursor_y, 0);
    present_frame(display);
    paint_expected(black, images[0], 0, 0);
    EXPECT_EQ(difference(display, black), "");
    destroy_bitmap(black);
}

TEST_F(Painter, StampsAreMaskedSoLaterStampsCoverOnlyWhereOpaque) {
    // Held for the whole test, so each apply_tick() below stamps once with whatever block and
    // place are set by then.
    hold({KEY_SPACE});
    cursor_x = cursor_y = 10;
    select(0); // solid
    apply_tick();
    select(1); // magenta ring round an opaque core
    apply_tick();
    // At x = 13 its core covers columns 14 to 17: column 14 overwrites block 1's core, while the
    // ring over bare canvas must leave black, not magenta.
    select(3); // the same shape, half on the empty canvas
    cursor_x = 13;
    apply_tick();

    BITMAP *expected = create_cleared_bitmap();
    paint_expected(expected, images[0], 10, 10);
    paint_expected(expected, images[1], 10, 10);
    paint_expected(expected, images[3], 13, 10);
    EXPECT_EQ(difference(canvas, expected), "");
    EXPECT_EQ(getpixel(canvas, 10, 10), colour_of(0)) << "the ring let block 0 show";
    EXPECT_EQ(getpixel(canvas, 11, 11), colour_of(1));
    for (int colour : pixels(canvas))
        ASSERT_NE(colour, MASK16) << "a stamp wrote the mask colour into the canvas";
    destroy_bitmap(expected);
}

TEST_F(Painter, StampsAreClippedAtEveryEdge) {
    const struct {
        // Covers partial cuts, places just outside and far ones. At (-5, -5) only the block's last
        // corner pixel is inside, which for the ringed block is magenta and so draws nothing; at x
        // = -6 the six columns end at -1.
        int x, y;
    } places[] = {{-3, 0},   {0, -3},  {-5, -5}, {797, 597},   {795, 0},         {0, 599},
                  {-6, 100}, {800, 0}, {0, 600}, {-100000, 5}, {100000, -100000}};
    for (int block : {0, 1}) {
        for (const auto &p : places) {
            SCOPED_TRACE(testing::Message()
                         << "block " << block << " at (" << p.x << ", " << p.y << ")");
            // Stamps stay on the canvas, so the previous place must be wiped first.
            clear_bitmap(canvas);
            select(block);
            cursor_x = p.x;
            cursor_y = p.y;
            hold({KEY_SPACE});
            apply_tick();
            BITMAP *expected = create_cleared_bitmap();
            paint_expected(expected, images[block], p.x, p.y);
            EXPECT_EQ(difference(canvas, expected), "");
            destroy_bitmap(expected);
        }
    }
}

TEST_F(Painter, FrameShowsCanvasWithTheCursorOnTopThenClearsTheBackBuffer) {
    hold({KEY_SPACE});
    apply_tick(); // block 0 stamped at (0, 0)
    // With space released, block 1 is only the cursor: it must appear in the frame without having
    // been stamped.
    release_all();
    select(1);
    cursor_x = cursor_y = 3;
    present_frame(display);

    BITMAP *expected = create_cleared_bitmap();
    paint_expected(expected, images[0], 0, 0);
    paint_expected(expected, images[1], 3, 3);
    EXPECT_EQ(difference(display, expected), "");
    EXPECT_EQ(getpixel(display, 3, 3), colour_of(0)) << "the cursor's ring shows the canvas";
    EXPECT_EQ(getpixel(display, 5, 5), colour_of(1)) << "the cursor is on top";

    // Reused as the all-black reference for the back buffer.
    clear_bitmap(expected);
    EXPECT_EQ(difference(back_buffer, expected), "") << "back buffer not cleared";
    destroy_bitmap(expected);
}

TEST_F(Painter, FirstFrameShowsBlockZeroAtTheOriginOverBlack) {
    present_frame(display);
    BITMAP *expected = create_cleared_bitmap();
    paint_expected(expected, images[0], 0, 0);
    EXPECT_EQ(difference(display, expected), "");
    destroy_bitmap(expected);
}

TEST_F(Painter, AllPendingTicksAreAppliedBeforeDrawing) {
    struct {
        // 15 pending ticks move 15 x 3 = 45 pixels. A count of -1 must apply none and stay -1, so
        // draining has to stop at zero or below, not only at exactly zero.
        int pending, x;
    } cases[] = {{0, 0}, {1, 3}, {15, 45}, {-1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pending << " ticks pending");
        cursor_x = 0;
        speed_counter = c.pending;
        hold({KEY_RIGHT});
        apply_pending_ticks();
        EXPECT_EQ(cursor_x, c.x);
        EXPECT_EQ(speed_counter.load(), c.pending < 0 ? c.pending : 0);
    }
}

TEST_F(Painter, TicksWithNoKeyHeldChangeNothing) {
    // Thirty ticks are enough for any unasked step, move or stamp to show up in the checks below.
    speed_counter = 30;
    apply_pending_ticks();
    EXPECT_EQ(speed_counter.load(), 0);
    EXPECT_EQ(block_index, 0);
    EXPECT_EQ(cursor_x, 0);
    EXPECT_EQ(cursor_y, 0);
    BITMAP *empty = create_cleared_bitmap();
    EXPECT_EQ(difference(canvas, empty), "");
    destroy_bitmap(empty);
}

TEST_F(Painter, TimerCallbackCountsOneTickPerCall) {
    // Calls the callback directly, with no timer running, so the count depends on the calls alone.
    for (int call = 0; call < 5; call++)
        increment_speed_counter();
    EXPECT_EQ(speed_counter.load(), 5);
}

} // namespace
