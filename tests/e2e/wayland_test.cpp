// The painter on a Wayland desktop, where most Linux desktops are now and X
// programs run under Xwayland: each test starts a weston of its own
// (headless, 1024 x 768) with its Xwayland, on an X display and a Wayland
// socket nobody else uses, and stops it at the end (driver/wayland.h).
//
// Xwayland's screen is 24 bits deep and larger than the picture: the
// library's full-screen window covers it, with the 800 x 600 picture in its
// top-left corner, which Xwayland shows as the whole screen.
#include "harness.h"
#include "wayland.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int DESKTOP_WIDTH = 1024, DESKTOP_HEIGHT = 768;
constexpr int XWAYLAND_DEPTH = 24;

// Right is held until the pictures have caught this many ticks one by one,
// or the cursor is this far across, or for this long at most.
constexpr int ENOUGH_SINGLE_STEPS = 3;
constexpr int FAR_ENOUGH = 600;
constexpr double HOLD_LIMIT_MS = 10000;
constexpr double INSTALL_TIMEOUT_S = 120;

class wayland_painter : public painter_test {
  protected:
    void SetUp() override { depth = XWAYLAND_DEPTH; }

    std::unique_ptr<driver::x_server> start_server() override {
        return std::make_unique<driver::wayland_display>(DESKTOP_WIDTH, DESKTOP_HEIGHT);
    }

    // The desktop has windows of its own (weston's window manager): the
    // display is this test's own when weston started Xwayland for it (as
    // it does for the first X client), at the depth the pictures are worked
    // out for, and shows no painter yet.
    void check_own_display() override {
        const std::string log = static_cast<driver::wayland_display &>(*server).log();
        ASSERT_NE(log.find("Spawned Xwayland server"), std::string::npos)
            << "display " << server->name() << " is not weston's Xwayland: " << log;
        ASSERT_EQ(DefaultDepth(x->x(), DefaultScreen(x->x())), XWAYLAND_DEPTH);
        ASSERT_EQ(x->find_titled(), 0u) << "a painter is already on " << server->name();
    }

    // The build tree installed into the test's folder: its prefix.
    std::string installed() {
        const std::string prefix = scratch() + "/installed";
        driver::process::options install;
        install.argv = {CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix};
        install.stderr_path = scratch() + "/install.txt";
        driver::process installing(install);
        EXPECT_TRUE(installing.wait(INSTALL_TIMEOUT_S)) << "cmake --install took too long";
        EXPECT_EQ(installing.exit_code(), 0)
            << "cmake --install failed: " << contents_of(scratch() + "/install.txt");
        EXPECT_TRUE(fs::exists(prefix + "/bin/block-painter"));
        return prefix;
    }

    // Ends the painter with Esc; it must end with code 0 and say nothing.
    void quit_quietly() {
        ASSERT_GE(quit(), 0) << "the painter did not end within 10 s of Esc";
        EXPECT_EQ(painter.exit_code(), 0);
        EXPECT_EQ(err(), "");
        EXPECT_EQ(out(), "");
    }
};

TEST_F(wayland_painter, ShowsTheFirstFrameAndEndsWithEscSayingNothing) {
    start(); // checks the first frame pixel for pixel
    ASSERT_FALSE(HasFatalFailure());
    quit_quietly();
}

TEST_F(wayland_painter, HeldArrowMovesTheCursorInThreePixelSteps) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    // Every picture while Right is held shows block 0 on the top row, a
    // whole number of steps from the corner, never going back. Pictures
    // taken between two ticks show a single step of 3 pixels; on a busy
    // machine some of them span several ticks.
    int at = 0, single_steps = 0;
    x->key_down("Right");
    const double until = driver::now_ms() + HOLD_LIMIT_MS;
    while (single_steps < ENOUGH_SINGLE_STEPS && at < FAR_ENOUGH && driver::now_ms() < until) {
        driver::sleep_ms(2);
        const driver::image p = capture();
        const auto seen = locate(p, model{}, {0});
        if (!seen)
            continue; // a frame caught half sent to the server
        ASSERT_EQ(seen->y, 0) << keep(p, "moved-down");
        ASSERT_EQ(seen->x % STEP, 0) << "x " << seen->x << ": " << keep(p, "off-step");
        ASSERT_GE(seen->x, at) << keep(p, "went-back");
        single_steps += seen->x - at == STEP;
        at = seen->x;
    }
    x->key_up("Right");
    const driver::image last = settled();
    const auto end = locate(last, model{}, {0});
    ASSERT_TRUE(end) << keep(last, "end");
    EXPECT_EQ(end->y, 0);
    EXPECT_EQ(end->x % STEP, 0);
    EXPECT_GE(end->x, at);
    EXPECT_GE(single_steps, 1) << "the cursor moved to x " << end->x
                               << " but was never seen to move by one step of 3 pixels";
}

TEST_F(wayland_painter, StampStaysWhenTheCursorMovesOn) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    model m = walk_to(model{}, 120, 90);
    ASSERT_FALSE(HasFailure());
    m = stamp_and_leave(m); // checks the stamp shows with the cursor below it
    ASSERT_FALSE(HasFailure());
    // Further away, and the stamp is still there.
    m = walk_to(m, 300, m.y);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(differs(m), "") << keep(capture(), "stamp-gone");
    quit_quietly();
}

// The installed painter, through its launcher, started from a folder
// without Cubes.dat as a desktop's menu would.
TEST_F(wayland_painter, InstalledLauncherStartsThePainter) {
    const std::string prefix = installed();
    ASSERT_FALSE(HasFailure());

    start_options o;
    o.program = prefix + "/bin/block-painter";
    o.copy_data = false;
    start(o);
    ASSERT_FALSE(HasFatalFailure());
    quit_quietly();
}

// Started as the desktop entry starts it, with a picture it cannot read:
// the line shows in a dialog on the desktop, through Xwayland; Return closes
// it, and then the launcher ends with the picture's exit code. No painter
// window meanwhile. (weston's headless backend has no keyboard of its own,
// so its window manager gives no window the keyboard: the test does, as a
// desktop does for a window that comes up.)
TEST_F(wayland_painter, RefusedPictureFromTheDesktopShowsItsLineInADialog) {
    const std::string prefix = installed();
    ASSERT_FALSE(HasFailure());
    std::ofstream(scratch() + "/work/photo.jpg", std::ios::binary)
        << std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

    start_options o;
    o.program = prefix + "/bin/block-painter";
    o.copy_data = false;
    o.args = {"--from-desktop", "--", "photo.jpg"}; // as the entry gives it
    launch(o);
    ASSERT_FALSE(HasFatalFailure());
    Window dialog = 0;
    try {
        dialog = x->wait_dialog(START_TIMEOUT_S);
    } catch (const driver::error &e) {
        FAIL() << e.what() << "; the launcher said: " << err();
    }
    for (const auto &w : x->titled_windows())
        EXPECT_NE(w.wm_class, driver::PAINTER_CLASS) << "a painter window beside the dialog";
    EXPECT_TRUE(painter.running()) << "the launcher did not wait for its dialog to be closed";
    // Return closes it. On a busy desktop the focus can come after the key,
    // which then goes nowhere: pressed again while the dialog stays.
    for (int press = 0; press < 5; press++) {
        x->focus(dialog);
        x->hold("Return", 200);
        const std::vector<Window> shown = x->all_windows();
        if (painter.wait(5) || std::find(shown.begin(), shown.end(), dialog) == shown.end())
            break;
    }
    expect_ended(2, "block-painter: \"photo.jpg\": is a JPEG picture, which block-painter does "
                    "not read: save it as PNG in a paint program and play that\n");
}

} // namespace
} // namespace e2e
