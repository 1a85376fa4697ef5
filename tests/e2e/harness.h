// End-to-end harness: each test gets an X server of its own (Xvfb, or a
// Wayland desktop with Xwayland), a temporary copy of data/, the real
// build/block-painter started in it, and the driver to press
// keys and read the window's pixels. What the picture should be is worked out
// here from the blocks as stored in Cubes.dat, loaded with the library (no
// hardware), so a check compares every pixel of the 800 x 600 picture.
#pragma once

// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "driver.h"
#include "session.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

constexpr int WIDTH = 800, HEIGHT = 600, BLOCK = 40, BLOCKS = 8, STEP = 3;
constexpr uint16_t MASK16 = 0xF81F;

// Generous deadlines: the machine is shared and may be very busy.
constexpr double START_TIMEOUT_S = 30;
constexpr double CHANGE_TIMEOUT_MS = 5000;

// The programs under test: the painter (PAINTER_PATH) and the block-set
// tool (BLOCKS_TOOL_PATH) as built here, or another machine's, such as a
// cross build's for ARM, with the emulator that runs them
// (tests/e2e/CMakeLists.txt: E2E_PAINTER, E2E_BLOCKS_TOOL, E2E_EMULATOR).
// The command line that runs `program`, one of them, with `args`: the
// emulator's words first, if any.
std::vector<std::string> command(const std::string &program,
                                 const std::vector<std::string> &args = {});
bool emulated();
// How many times longer the programs under test take than the build
// machine's own painter: 1 when they are its own; under an emulator the
// painter's start-up to its first frame there against the native one's,
// both measured on this machine in this run (the fastest of a few of
// each), and never less than 1. Bounds of time are multiplied by it.
double emulator_slowdown();

// The bytes of the file at `path`, for a test to compare. One that cannot
// be read fails the test with a line that names it and why, and gives "",
// so that it is never compared as if it were empty unsaid.
std::string contents_of(const std::string &path);

// A figure measured once for the painter under test as built (its size and
// time) and kept in `file` for the other test processes of the run (each
// test is a process of its own); measured again when the file is missing
// or holds another build's. `measure` gives the figure, or 0 or less when
// it could not, which is given back and not kept.
double kept_for_this_painter(const std::string &file, const std::function<double()> &measure);

// A bound in time that holds however busy the machine is. Made just before
// the thing timed and asked just after it, it stretches a bound meant for
// an idle machine by how much slower than idle the machine was around the
// run (the larger of the two samples of driver::machine_slowdown) and by
// the emulator (emulator_slowdown).
class time_bound {
  public:
    time_bound() : before_(driver::machine_slowdown()) {}
    // `idle_bound` as it stands for this run; samples the machine again.
    double operator()(double idle_bound);
    // For the failure's message: the load and the slowdown it was allowed.
    std::string note() const;

  private:
    double before_, pace_ = 1;
};

// The eight blocks as the painter has them: 16-bit pixel values.
struct block_set {
    std::vector<uint16_t> pixels[BLOCKS]; // BLOCK x BLOCK each
    uint16_t at(int b, int x, int y) const { return pixels[b][y * BLOCK + x]; }
};
// Loaded once from the source tree's data/Cubes.dat.
const block_set &stored_blocks();

// A pixel of a 16-bit bitmap that the library loaded here (no hardware) as
// the X server's 16-bit visual holds it.
uint16_t as_displayed(int colour);

// A 16-bit picture the size of the display, built the painter's way.
struct picture16 {
    std::vector<uint16_t> px = std::vector<uint16_t>(WIDTH * HEIGHT, 0);
    uint16_t at(int x, int y) const { return px[y * WIDTH + x]; }
    // Masked drawing of block `b` at (x, y), clipped: draw_sprite.
    void draw(int b, int x, int y);
};

// What the painter shows: its canvas (the stamps, in order) and the cursor.
struct model {
    std::vector<std::array<int, 3>> stamps; // block, x, y
    int block = 0, x = 0, y = 0;
    picture16 render() const;
};

// The X server's pixel value for a 16-bit colour on a display of `depth`:
// the same value at 16 bits; at 24 bits each channel widened to 8 bits by
// repeating its top bits, as the library's 16-to-32-bit conversion does.
uint32_t shown(uint16_t colour, int depth);

// "" when `captured` shows exactly `expected`, else where they differ first
// and how many pixels differ.
std::string difference(const driver::image &captured, const picture16 &expected, int depth);

struct start_options {
    std::vector<std::string> args;            // after the program name
    std::map<std::string, std::string> env;   // added to the environment
    bool copy_data = true;                    // copy data/ into the folder
    std::optional<std::string> cubes_content; // if set: write this as Cubes.dat
    // If set: makes Cubes.dat at the path it is given (a link, a FIFO, ...).
    std::function<void(const std::string &)> make_cubes;
    // "" : the painter under test; else a program of the build machine,
    // or the first word of a command().
    std::string program;
};

// One painter on a display of its own.
class painter_test : public testing::Test {
  protected:
    int depth = 16;
    std::unique_ptr<driver::x_server> server;
    std::unique_ptr<driver::display> x;
    driver::process painter;
    Window window = 0;

    void TearDown() override;
    // The X server the painter runs on: an Xvfb at 800 x 600 and `depth`.
    virtual std::unique_ptr<driver::x_server> start_server();
    // Fails the test unless `x` is a display of this test's own.
    virtual void check_own_display();
    // Starts the X server if it is not running yet.
    void own_server();

    // Gives the test's X server (started if it is not yet) the keyboard
    // layout `layout`, with `variant` unless it is "", as a person does
    // with setxkbmap; fails the test if setxkbmap fails. A painter that runs
    // meanwhile sees the layout change under it.
    void set_layout(const std::string &layout, const std::string &variant = "");

    // Starts the display (if not yet) and the painter; does not wait.
    void launch(const start_options &o = {});
    // launch, then wait for the first frame and check it is exactly block 0
    // at (0, 0) over black.
    void start(const start_options &o = {});
    std::string out() const;
    std::string err() const;
    // The test's scratch folder, made on first use and removed at the
    // end; the painter works in its folder "work".
    const std::string &scratch() const;
    // Waits (START_TIMEOUT_S at most) for the painter to end by itself, and
    // checks its exit code, that stdout is empty and that stderr is one line
    // starting with `prefix`. Returns stderr.
    std::string expect_ended(int code, const std::string &prefix);
    // Whether the program's end, as its process gave it, says nothing of
    // how the program ended: never for the painter itself. (Under wine on a
    // busy machine, wineserver kills a program's process that has not
    // finished leaving a second after the program ended, and its exit code
    // is lost with it; expect_ended then starts it once more.)
    virtual bool end_lost() const { return false; }
    start_options launched; // what the last launch was given

    // The picture: the window's top-left 800 x 600. On a screen larger than
    // that the library's full-screen window covers the screen and holds the
    // picture in its corner.
    driver::image capture() const { return x->capture(window, 0, 0, WIDTH, HEIGHT); }
    // Waits until the picture stays the same for `quiet_ms` (about nine
    // ticks: a key the painter still counts as held would have moved
    // something); returns it.
    driver::image settled(double quiet_ms = 300) const;
    // Polls until the picture differs from `before`; fails the test if it
    // does not within CHANGE_TIMEOUT_MS.
    driver::image wait_change(const driver::image &before) const;
    // Polls until the picture shows `m` exactly; false after `timeout_ms`.
    bool wait_for(const model &m, double timeout_ms = CHANGE_TIMEOUT_MS) const;
    std::string differs(const model &m) const { return difference(capture(), m.render(), depth); }

    // Presses `key` until the picture changes, then releases it (at least
    // one tick saw it; on a busy machine a few may have); returns the
    // settled picture.
    driver::image step(const std::string &key);

    // Where the cursor is, with the canvas of `m` known: the block and
    // position whose drawing over the canvas gives exactly `captured`.
    // Searches the blocks in `candidates` (all eight if empty) and positions
    // that explain the pixels that differ from the bare canvas.
    std::optional<model> locate(const driver::image &captured, const model &canvas,
                                const std::vector<int> &candidates = {}) const;
    // Walks the cursor of `m` (its canvas and block known) to (tx, ty) with
    // the arrows, checking every picture on the way; returns where it ends,
    // which is (tx, ty) unless the test has failed.
    model walk_to(model m, int tx, int ty);
    // Stamps with a held space where the cursor of `m` stands, then moves
    // straight down clear of it; returns the new state with the stamp, and
    // fails the test unless the picture shows it. (A held key that no tick
    // saw, when the machine held the painter up for the whole hold, is
    // reported on stdout and tried again.)
    model stamp_and_leave(model m);

    // The index of the block that shows at (x, y) over black, alone in the
    // picture; -1 if none matches exactly.
    int block_at(const driver::image &captured, int x, int y) const;

    // Saves `picture` as a PNG for a person to look at after a failure;
    // returns where (under $TMPDIR/painter-e2e-failures/).
    std::string keep(const driver::image &picture, const std::string &what) const;

    // Holds Esc until the painter ends; returns the milliseconds from the
    // press to its end, or a negative number if it did not end in time.
    double quit(double timeout_s = 10);

  private:
    mutable std::optional<driver::scratch_folder> scratch_; // scratch()
};

// No window of the painter stays on the display: polls, since the server
// removes a client's windows a moment after the client is gone.
void expect_no_painter_window(const driver::display &x);

// For tests that run at 16 and 24 bits.
class painter_depths : public painter_test, public testing::WithParamInterface<int> {
  protected:
    void SetUp() override { depth = GetParam(); }
};

std::string depth_name(const testing::TestParamInfo<int> &info);

} // namespace e2e
