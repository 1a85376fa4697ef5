// Blocks of one's own: eight pictures of different sizes and kinds made
// into a block file by block-painter-blocks, played by the real painter,
// and played at once by the tool, which starts the painter itself.
// What it shows is worked out from the library's own load of that file, as
// the painter loads it (16 bits), pixel by pixel.
#include "harness.h"

#include "pictures.h"

#include <allegro.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

// The blocks of a file as the painter has them, each of its own size.
struct own_set {
    struct block {
        int w = 0, h = 0;
        std::vector<uint16_t> px;
    };
    std::vector<block> blocks;
};

own_set load_own(const std::string &file) {
    DATAFILE *data = load_datafile(file.c_str());
    if (!data)
        throw std::runtime_error("the library cannot load " + file);
    own_set s;
    for (int b = 0; b < BLOCKS; b++) {
        BITMAP *bmp = static_cast<BITMAP *>(data[b].dat);
        own_set::block block{bmp->w, bmp->h, {}};
        for (int y = 0; y < bmp->h; y++)
            for (int x = 0; x < bmp->w; x++)
                block.px.push_back(as_displayed(getpixel(bmp, x, y)));
        s.blocks.push_back(std::move(block));
    }
    unload_datafile(data);
    return s;
}

// Masked drawing of a block, clipped, as draw_sprite does it.
void draw(picture16 &p, const own_set::block &b, int x0, int y0) {
    for (int y = std::max(0, y0); y < std::min(HEIGHT, y0 + b.h); y++)
        for (int x = std::max(0, x0); x < std::min(WIDTH, x0 + b.w); x++) {
            const uint16_t c = b.px[(y - y0) * b.w + x - x0];
            if (c != MASK16)
                p.px[y * WIDTH + x] = c;
        }
}

class own_blocks : public painter_depths {
  protected:
    own_set set;
    std::string file;
    std::vector<std::string> paths; // the pictures the file is made of

    void SetUp() override {
        painter_depths::SetUp();
        const std::string pictures = scratch() + "/pictures";
        std::filesystem::create_directory(pictures);
        driver::process::options o;
        paths = write_example_pictures(pictures);
        std::vector<std::string> args = {"make", scratch() + "/own.dat"};
        args.insert(args.end(), paths.begin(), paths.end());
        o.argv = command(BLOCKS_TOOL_PATH, args);
        o.stderr_path = scratch() + "/make.txt";
        driver::process make(o);
        ASSERT_TRUE(make.wait(START_TIMEOUT_S));
        ASSERT_EQ(make.exit_code(), 0) << contents_of(o.stderr_path);
        file = contents_of(scratch() + "/own.dat");
        set = load_own(scratch() + "/own.dat");
    }

    // Stamps (block, x, y) in order, then the cursor's block at its place
    // (none when `cursor` is negative).
    picture16 render(const std::vector<std::array<int, 3>> &stamps, int cursor, int cx = 0,
                     int cy = 0) const {
        picture16 p;
        for (const auto &s : stamps)
            draw(p, set.blocks[s[0]], s[1], s[2]);
        if (cursor >= 0)
            draw(p, set.blocks[cursor], cx, cy);
        return p;
    }

    // Waits for the painter's first frame: block 0 of the set as the
    // driver's first-frame test takes it (0xRRGGBB, holes TRANSPARENT_RGB).
    void wait_first_frame() {
        driver::image first;
        first.width = set.blocks[0].w;
        first.height = set.blocks[0].h;
        first.red_mask = 0xF800, first.green_mask = 0x07E0, first.blue_mask = 0x001F;
        for (uint16_t c : set.blocks[0].px)
            first.pixels.push_back(c);
        const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
        std::string why;
        while (!(window = x->first_frame_now(driver::PAINTER_TITLE, &why, &first))) {
            ASSERT_TRUE(painter.running()) << "the painter ended (exit code " << painter.exit_code()
                                           << ") before its first frame; stderr: " << err();
            ASSERT_LT(driver::now_ms(), deadline) << "no first frame: " << why;
            driver::sleep_ms(5);
        }
    }

    bool shows(const picture16 &want, double timeout_ms = CHANGE_TIMEOUT_MS) const {
        const double deadline = driver::now_ms() + timeout_ms;
        while (!difference(capture(), want, depth).empty()) {
            if (driver::now_ms() > deadline)
                return false;
            driver::sleep_ms(4);
        }
        return true;
    }
};

TEST_P(own_blocks, FirstFrameAndAStampWithHolesShowTheFileAsTheLibraryLoadsIt) {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(set.blocks[0].w, 60);
    ASSERT_EQ(set.blocks[1].w, 50);
    start_options o;
    o.copy_data = false;
    o.cubes_content = file;
    launch(o);
    ASSERT_FALSE(HasFatalFailure());
    wait_first_frame();
    ASSERT_FALSE(HasFatalFailure());
    // The first frame: block 0 at the origin over black, every pixel.
    ASSERT_TRUE(shows(render({}, 0)))
        << difference(capture(), render({}, 0), depth) << " " << keep(capture(), "first");

    // Block 0 stamped; then "=" until the cursor is block 1, the ring, over it.
    x->hold("space", 400);
    int cursor = 0;
    for (int press = 0; press < 16 && cursor != 1; press++) {
        const driver::image p = step("equal");
        cursor = -1;
        for (int b = 0; b < BLOCKS && cursor < 0; b++)
            if (difference(p, render({{0, 0, 0}}, b), depth).empty())
                cursor = b;
        ASSERT_GE(cursor, 0) << "after \"=\" the picture is no block over the stamp of block 0: "
                             << keep(p, "select");
    }
    ASSERT_EQ(cursor, 1);
    // The ring stamped over block 0; the cursor then goes up out of sight.
    x->hold("space", 400);
    x->hold("Up", 1000);
    const driver::image p = settled();
    const picture16 want = render({{0, 0, 0}, {1, 0, 0}}, -1);
    EXPECT_EQ(difference(p, want, depth), "") << keep(p, "stamps");

    // Through the ring's hole and round it, block 0 shows in its colours.
    int beneath = 0;
    const own_set::block &ring = set.blocks[1], &under = set.blocks[0];
    for (int y = 0; y < std::min(ring.h, under.h); y++)
        for (int x = 0; x < std::min(ring.w, under.w); x++)
            if (ring.px[y * ring.w + x] == MASK16 && under.px[y * under.w + x] != MASK16) {
                EXPECT_EQ(p.at(x, y), shown(under.px[y * under.w + x], depth)) << x << ", " << y;
                beneath++;
            }
    EXPECT_GT(beneath, 300) << "too few pixels of the ring let block 0 show";
}

TEST_P(own_blocks, PicturesPlayedByTheToolShowAsTheFileMadeOfThem) {
    // `block-painter-blocks play PICTURE...` makes the set and starts the
    // painter it finds on it, which shows the same blocks as the file made
    // of the same pictures; Esc ends both, and the painter's code is the
    // tool's.
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> args = {"play"};
    args.insert(args.end(), paths.begin(), paths.end());
    const std::vector<std::string> play = command(BLOCKS_TOOL_PATH, args);
    start_options o;
    o.program = play[0];
    o.args.assign(play.begin() + 1, play.end());
    o.copy_data = false;
    launch(o);
    ASSERT_FALSE(HasFatalFailure());
    wait_first_frame();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shows(render({}, 0)))
        << difference(capture(), render({}, 0), depth) << " " << keep(capture(), "played");
    // "=" shows the file's other blocks. One press may pass more than one
    // block on a busy machine, so each press must show one of the file's
    // eight alone, whichever.
    std::set<int> seen = {0};
    for (int press = 0; press < 4; press++) {
        const driver::image next = step("equal");
        int which = -1;
        for (int b = 0; b < BLOCKS && which < 0; b++)
            if (difference(next, render({}, b), depth).empty())
                which = b;
        ASSERT_GE(which, 0) << "press " << press + 1
                            << " of \"=\" shows none of the file's blocks alone: "
                            << keep(next, "played-equal");
        seen.insert(which);
    }
    EXPECT_GT(seen.size(), 1u) << "four presses of \"=\" showed block 0 alone each time";
    ASSERT_GE(quit(), 0) << "the tool did not end within 10 s of holding Esc";
    EXPECT_EQ(painter.exit_code(), 0) << "stderr: " << err();
    EXPECT_EQ(err(), "");
}

INSTANTIATE_TEST_SUITE_P(, own_blocks, testing::Values(16, 24), depth_name);

} // namespace
} // namespace e2e
