/*
 * Runs the painter on an X display of its own, sends it keys and compares its window, pixel by
 * pixel, with pictures worked out from the blocks in Cubes.dat. A `model` (stamps plus cursor) is
 * rendered to a 16-bit picture, `shown` turns its colours into the display's pixel values, and
 * `difference` compares them with a capture. `launch` creates the server, the connection and the
 * work folder as needed, then starts the program; `start` also waits for the first frame. The key
 * helpers rest on `settled` and `locate`, which read the cursor's position back from the picture
 * instead of assuming it. Waits are polls against a deadline, and TearDown takes everything down
 * in a fixed order.
 */
#include "harness.h"

#include <allegro.h>
#include <allegro/internal/aintern.h> // the library's colour-conversion blitters

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

// If loading throws, the static stays uninitialised and the next call tries again. The library
// must already be installed and set to 16 bits, or the depth test below rejects the blocks.
const block_set &stored_blocks() {
    static const block_set set = [] {
        block_set s;
        const std::string file = SOURCE_DIR "/data/Cubes.dat";
        DATAFILE *data = load_datafile(file.c_str());
        if (!data)
            throw std::runtime_error("cannot load " + file);
        for (int b = 0; b < BLOCKS; b++) {
            BITMAP *bmp = static_cast<BITMAP *>(data[b].dat);
            // The type is tested before `bmp` is followed, since other kinds of object do not hold
            // a BITMAP. A file with too few objects stops here as well: the library ends the array
            // with an entry of type DAT_END, so the loop never runs past it.
            if (data[b].type != DAT_BITMAP || bmp->w != BLOCK || bmp->h != BLOCK ||
                bitmap_color_depth(bmp) != 16)
                throw std::runtime_error("object " + std::to_string(b) + " of " + file +
                                         " is not a 40x40 16-bit bitmap");
            // Row by row, the order that block_set::at indexes as y * BLOCK + x.
            for (int y = 0; y < BLOCK; y++)
                for (int x = 0; x < BLOCK; x++)
                    s.pixels[b].push_back(as_displayed(getpixel(bmp, x, y)));
        }
        unload_datafile(data);
        return s;
    }();
    return set;
}

uint16_t as_displayed(int c) {
    // Without hardware the library's 16-bit layout need not be the
    // display's; its own shifts give the channels, which are then packed as
    // the X server's 16-bit visual has them (5-6-5, red highest). Magenta,
    // the mask, reads the same either way.
    const int r = (c >> _rgb_r_shift_16) & 31, g = (c >> _rgb_g_shift_16) & 63,
              b = (c >> _rgb_b_shift_16) & 31;
    // Magenta, for example: r = 31, g = 0, b = 31 gives 0xF800 | 0 | 0x1F = 0xF81F, which is
    // MASK16.
    return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

// `b` must be 0 to BLOCKS - 1; the position may lie partly or wholly outside the picture.
void picture16::draw(int b, int x0, int y0) {
    const block_set &s = stored_blocks();
    // The loops are clipped, not the block: at x0 = -10, x runs from 0 to 29 and reads the block's
    // columns 10 to 39. A block wholly outside gives an empty loop.
    for (int y = std::max(0, y0); y < std::min(HEIGHT, y0 + BLOCK); y++)
        for (int x = std::max(0, x0); x < std::min(WIDTH, x0 + BLOCK); x++) {
            const uint16_t c = s.at(b, x - x0, y - y0);
            // Magenta leaves what lies beneath, black or an earlier stamp.
            if (c != MASK16)
                px[y * WIDTH + x] = c;
        }
}

// Later stamps cover earlier ones, so their order in the list matters; the cursor goes on last,
// over them all.
picture16 model::render() const {
    picture16 p;
    for (const auto &s : stamps)
        p.draw(s[0], s[1], s[2]);
    p.draw(block, x, y);
    return p;
}

uint32_t shown(uint16_t c, int depth) {
    if (depth == 16)
        return c;
    // The library's X driver shows a 16-bit screen on a 24-bit visual
    // through its own 16-to-32-bit conversion blitter; all 65536 colours go
    // through that same blitter once, here.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint16_t> from(65536);
        for (int i = 0; i < 65536; i++)
            from[i] = static_cast<uint16_t>(i);
        std::vector<uint32_t> to(65536);
        COLORCONV_BLITTER_FUNC *blit = _get_colorconv_blitter(16, 32);
        if (!blit)
            throw std::runtime_error("the library has no 16-to-32-bit colour conversion");
        // The colours are laid out as a 256 x 256 picture whose pixel number i has colour i, so
        // that after the conversion to[i] is what colour i becomes. The third field is the length
        // of a row in bytes: 512 for the 16-bit side, 1024 for the 32-bit side.
        GRAPHICS_RECT src{256, 256, 256 * 2, from.data()};
        GRAPHICS_RECT dest{256, 256, 256 * 4, to.data()};
        blit(&src, &dest);
        _release_colorconv_blitter(blit);
        // A 24-bit pixel value has no fourth byte, so it is cleared before the values are compared
        // with captured ones.
        for (auto &v : to)
            v &= 0xFFFFFF;
        return to;
    }();
    return table[c];
}

// The size is checked first, because the loops below read the capture at every position of an 800
// x 600 picture.
std::string difference(const driver::image &captured, const picture16 &expected, int depth) {
    if (captured.width != WIDTH || captured.height != HEIGHT)
        return "the picture is " + std::to_string(captured.width) + "x" +
               std::to_string(captured.height) + ", not 800x600";
    long count = 0;
    std::string first;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            const uint32_t want = shown(expected.at(x, y), depth);
            // The right side of && runs just for a pixel that differs, so `count` counts those,
            // and the text is made for the first one alone: the topmost, and leftmost in its row.
            if (captured.at(x, y) != want && count++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "(%d, %d) is 0x%06x, not 0x%06x", x, y,
                              captured.at(x, y), want);
                first = text;
            }
        }
    if (!count)
        return "";
    return std::to_string(count) + " pixels differ, the first at " + first;
}

std::string depth_name(const testing::TestParamInfo<int> &info) {
    return "depth" + std::to_string(info.param);
}

// ---- The programs under test -------------------------------------------

namespace {

// Splits at white space with no regard for quotes, so no word of the emulator's command line can
// contain a space. No words at all means that the programs run natively.
std::vector<std::string> emulator_words() {
    std::vector<std::string> words;
    std::istringstream in(E2E_EMULATOR);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The milliseconds from starting `argv` in a folder of data/ on `server` to
// its first frame; then Esc ends it.
double first_frame_ms(const std::vector<std::string> &argv, const driver::x_server &server,
                      const driver::display &x, const std::string &folder) {
    // A window left by the run before could be taken for the new program's first frame, so it is
    // given up to five seconds to go.
    const double gone = driver::now_ms() + 5000;
    while (x.find_titled() && driver::now_ms() < gone)
        driver::sleep_ms(10);
    driver::process::options o;
    o.argv = argv;
    o.cwd = folder;
    o.env_set["DISPLAY"] = server.name();
    driver::process p(o);
    const double deadline = p.started_ms() + START_TIMEOUT_S * 1000;
    while (!x.first_frame_now()) {
        if (!p.running() || driver::now_ms() > deadline)
            throw std::runtime_error("no first frame from " + argv.back() +
                                     " to measure the emulator's pace by");
        driver::sleep_ms(2);
    }
    // Taken before Esc is sent, so the time to shut down is not part of the figure.
    const double ms = driver::now_ms() - p.started_ms();
    x.key_down("Escape");
    // Esc stays down until the program has ended or ten seconds have passed; a short press could
    // fall between two looks at the keyboard.
    p.wait(10);
    x.key_up("Escape");
    return ms;
}

double measure_slowdown() {
    const driver::scratch_folder folder;
    const std::string &made = folder.path();
    fs::copy_file(SOURCE_DIR "/data/Cubes.dat", made + "/Cubes.dat");
    driver::virtual_display server(WIDTH, HEIGHT, 16);
    const driver::display x(server.name());
    // Higher than any real time, so the first round replaces both.
    double native = 1e9, emulated = 1e9;
    // The two programs take turns, so a busy spell tends to touch both, and the fastest of three
    // runs drops the disturbed ones. With 200 ms native and 3000 ms emulated at best, the factor
    // is 15.
    for (int round = 0; round < 3; round++) {
        native = std::min(native, first_frame_ms({NATIVE_PAINTER_PATH}, server, x, made));
        emulated = std::min(emulated, first_frame_ms(command(PAINTER_PATH), server, x, made));
    }
    std::printf("first frame: %.0f ms under the emulator, %.0f ms native\n", emulated, native);
    return std::max(1.0, emulated / native);
}

} // namespace

// With emulator words "emu -x", program "p" and argument "a", the result is emu, -x, p, a; without
// an emulator it is p, a.
std::vector<std::string> command(const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> argv = emulator_words();
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool emulated() {
    return !emulator_words().empty();
}

// Measured once for the painter as built (its size and time), kept beside
// the tests for the other test processes of the run; whoever runs the
// tests under an emulator removes the file first (tools/arm/build.sh), so
// that the figure is of that run.
double emulator_slowdown() {
    // Kept twice: the static serves this process, the file the others. A native run returns 1
    // without starting anything.
    static const double factor = [] {
        if (!emulated())
            return 1.0;
        return kept_for_this_painter(E2E_KEPT_DIR "/emulator-slowdown",
                                     [] { return measure_slowdown(); });
    }();
    return factor;
}

std::string contents_of(const std::string &path) {
    const std::optional<std::string> bytes = driver::read_file(path);
    if (!bytes) {
        // Saved at once, since building the failure message may itself change errno.
        const int why = errno;
        ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(why);
        return "";
    }
    return *bytes;
}

double kept_for_this_painter(const std::string &file, const std::function<double()> &measure) {
    struct stat painter_file {};
    if (stat(PAINTER_PATH, &painter_file) != 0)
        throw std::runtime_error("cannot find the painter at " PAINTER_PATH);
    // Identifies the build without a space in it, because it is read back below as one word: 1000
    // bytes changed at 5 s and 7 ns gives "1000/5.7".
    const std::string build = std::to_string(painter_file.st_size) + "/" +
                              std::to_string(painter_file.st_mtim.tv_sec) + "." +
                              std::to_string(painter_file.st_mtim.tv_nsec);
    std::ifstream in(file);
    std::string kept_build;
    double figure = 0;
    // A missing file, a cut-off one, another build's or a figure that is not positive all lead to
    // a new measurement.
    if (in >> kept_build >> figure && kept_build == build && figure > 0)
        return figure;
    figure = measure();
    if (figure <= 0)
        return figure;
    // Written whole under another name, then renamed: a test process beside
    // this one reads the old figure or the new, never half of one.
    const std::string part = file + "." + std::to_string(getpid());
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the rename. The process number in the name keeps two processes that measure at
    // once from writing to the same file.
    std::ofstream(part) << build << " " << std::to_string(figure) << "\n";
    fs::rename(part, file);
    return figure;
}

// A bound of 100 ms with samples of 1.5 before and 2 now, under an emulator 10 times slower,
// becomes 2000 ms. The pace is stored for note(), which shows 1 if asked before this has run.
double time_bound::operator()(double idle_bound) {
    pace_ = std::max(before_, driver::machine_slowdown());
    return idle_bound * pace_ * emulator_slowdown();
}

std::string time_bound::note() const {
    std::string n = driver::load_note(pace_);
    if (emulated())
        n += ", the emulator " + std::to_string(emulator_slowdown()) + " times slower";
    return n;
}

// ---- One painter on a display of its own -------------------------------

std::unique_ptr<driver::x_server> painter_test::start_server() {
    return std::make_unique<driver::virtual_display>(WIDTH, HEIGHT, depth);
}

// Must run before the painter starts, whose own window would fail it. A failed ASSERT leaves this
// function alone, so the caller has to ask HasFatalFailure.
void painter_test::check_own_display() {
    // Nothing else on it.
    ASSERT_TRUE(x->all_windows().empty())
        << "display " << server->name() << " already has windows: not this test's own";
}

// The server is made on first need, by set_layout or by launch, whichever comes first. `depth` has
// to be set by then; a later change does not reach a running server.
void painter_test::own_server() {
    if (!server) {
        server = start_server();
        std::printf("display %s\n", server->name().c_str());
    }
}

void painter_test::set_layout(const std::string &layout, const std::string &variant) {
    // The driver's Xvfb runs with -noreset: without it the server would
    // reset, and forget the layout, when its last client leaves, which
    // setxkbmap may be until the painter and the driver connect.
    own_server();
    driver::process::options o;
    o.argv = {"setxkbmap", "-display", server->name(), "-layout", layout};
    if (!variant.empty())
        o.argv.insert(o.argv.end(), {"-variant", variant});
    o.stderr_path = scratch() + "/setxkbmap.txt";
    driver::process setxkbmap(o);
    const std::string shown = layout + (variant.empty() ? "" : "(" + variant + ")");
    // The exit code is asked for once the process is known to have ended.
    ASSERT_TRUE(setxkbmap.wait(START_TIMEOUT_S)) << "setxkbmap " << shown << " did not end";
    ASSERT_EQ(setxkbmap.exit_code(), 0)
        << "setxkbmap " << shown << ": " << contents_of(scratch() + "/setxkbmap.txt");
}

void painter_test::launch(const start_options &o) {
    // Remembered so that expect_ended can start the same program again.
    launched = o;
    own_server();
    if (!x) {
        x = std::make_unique<driver::display>(server->name());
        check_own_display();
        ASSERT_FALSE(HasFatalFailure());
    }
    const std::string &dir = scratch();
    std::error_code ignored;
    // A second launch in one test finds the earlier file here. copy_file refuses to replace an
    // existing file, and writing to a link or FIFO that make_cubes left would go through it
    // instead of replacing it.
    fs::remove(dir + "/work/Cubes.dat", ignored);
    if (o.copy_data)
        fs::copy_file(SOURCE_DIR "/data/Cubes.dat", dir + "/work/Cubes.dat");
    // This comes after the copy and replaces its content; make_cubes comes last and, unless
    // copy_data is false, finds the copy already at its path.
    if (o.cubes_content)
        std::ofstream(dir + "/work/Cubes.dat", std::ios::binary) << *o.cubes_content;
    if (o.make_cubes)
        o.make_cubes(dir + "/work/Cubes.dat");

    driver::process::options po;
    if (o.program.empty()) {
        po.argv = command(PAINTER_PATH, o.args);
    } else {
        // A program named by the test runs as it is, with no emulator words put before it.
        po.argv = {o.program};
        po.argv.insert(po.argv.end(), o.args.begin(), o.args.end());
    }
    po.cwd = dir + "/work";
    po.env_set = o.env;
    // Set after the test's own variables, so the painter goes to this test's display whatever
    // `env` holds.
    po.env_set["DISPLAY"] = server->name();
    po.stdout_path = dir + "/stdout.txt";
    po.stderr_path = dir + "/stderr.txt";
    painter = driver::process(po);
}

void painter_test::start(const start_options &o) {
    launch(o);
    ASSERT_FALSE(HasFatalFailure());
    const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
    std::string why;
    // The window is kept for every later capture; it stays 0 until there is a first frame, and
    // `why` holds the latest reason for a timeout's message.
    while (!(window = x->first_frame_now(driver::PAINTER_TITLE, &why))) {
        ASSERT_TRUE(painter.running()) << "the painter ended (exit code " << painter.exit_code()
                                       << ") before its first frame; stderr: " << err();
        ASSERT_LT(driver::now_ms(), deadline) << "no first frame: " << why;
        driver::sleep_ms(5);
    }
    ASSERT_TRUE(wait_for(model{}))
        << "the first frame is not block 0 at (0, 0) over black: " << differs(model{});
}

// The order matters: keys are released while the connection is there, the painter ends before its
// server, the connection closes before the server it leads to, and the folder with the painter's
// working directory and output goes last. `x` is null if the test never reached launch.
void painter_test::TearDown() {
    if (x)
        x->release_all();
    painter.kill_and_wait();
    x.reset();
    server.reset();
    scratch_.reset();
}

const std::string &painter_test::scratch() const {
    if (!scratch_) {
        scratch_.emplace();
        fs::create_directory(scratch_->file("work"));
    }
    return scratch_->path();
}

std::string painter_test::expect_ended(int code, const std::string &prefix) {
    // Two runs at most. The second one's end is judged as it is, even if it too was lost.
    for (int run = 0; run < 2; run++) {
        if (!painter.wait(START_TIMEOUT_S)) {
            ADD_FAILURE() << "the painter did not end by itself within " << START_TIMEOUT_S << " s";
            return "";
        }
        if (run > 0 || !end_lost())
            break;
        // Printed before the new launch, which replaces `painter` and sends stderr to the same
        // file.
        std::printf("its end was lost (signal %d, stderr: %s); once more\n", painter.end_signal(),
                    err().c_str());
        // A copy, because launch assigns to `launched` and takes its options by reference.
        const start_options again = launched;
        launch(again);
        if (HasFatalFailure())
            return "";
    }
    EXPECT_EQ(painter.exit_code(), code)
        << (painter.end_signal() ? "ended by signal " + std::to_string(painter.end_signal()) : "");
    const std::string text = err();
    // rfind from position 0 can match at the very start alone, so this asks whether the text
    // begins with `prefix`.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << "stderr: " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "stderr: " << text;
    EXPECT_EQ(out(), "");
    return text;
}

std::string painter_test::out() const {
    return contents_of(scratch() + "/stdout.txt");
}
std::string painter_test::err() const {
    return contents_of(scratch() + "/stderr.txt");
}

// Compares captures `quiet_ms` apart until two in a row are equal. After 3 * 5000 ms = 15 s it
// fails the test but still returns the latest picture.
driver::image painter_test::settled(double quiet_ms) const {
    const double deadline = driver::now_ms() + 3 * CHANGE_TIMEOUT_MS;
    driver::image before = capture();
    for (;;) {
        driver::sleep_ms(quiet_ms);
        driver::image now = capture();
        if (now.pixels == before.pixels)
            return now;
        if (driver::now_ms() > deadline) {
            ADD_FAILURE() << "the picture does not settle with no key held";
            return now;
        }
        before = std::move(now);
    }
}

// The failure is not fatal and the caller gets the unchanged picture, so that step goes on to
// release its key.
driver::image painter_test::wait_change(const driver::image &before) const {
    const double deadline = driver::now_ms() + CHANGE_TIMEOUT_MS;
    for (;;) {
        driver::image now = capture();
        if (now.pixels != before.pixels)
            return now;
        if (driver::now_ms() > deadline) {
            ADD_FAILURE() << "the picture did not change within " << CHANGE_TIMEOUT_MS << " ms";
            return now;
        }
        driver::sleep_ms(4); // gently: the painter and the X server need the processor
    }
}

// Reports by its result and does not fail the test. The picture is compared before the clock is
// read, so even a timeout of 0 gets one look.
bool painter_test::wait_for(const model &m, double timeout_ms) const {
    const picture16 want = m.render();
    const double deadline = driver::now_ms() + timeout_ms;
    for (;;) {
        if (difference(capture(), want, depth).empty())
            return true;
        if (driver::now_ms() > deadline)
            return false;
        driver::sleep_ms(4);
    }
}

driver::image painter_test::step(const std::string &key) {
    // Captured before the press, or a quick change could already be in it and wait_change would
    // wait for another.
    const driver::image before = capture();
    x->key_down(key);
    wait_change(before);
    x->key_up(key);
    return settled();
}

std::optional<model> painter_test::locate(const driver::image &captured, const model &canvas,
                                          const std::vector<int> &candidates) const {
    picture16 base;
    for (const auto &s : canvas.stamps)
        base.draw(s[0], s[1], s[2]);
    // The pixels that the cursor changed.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    // Finds the smallest rectangle around all pixels that differ from the bare canvas. It may be
    // smaller than the block, whose magenta pixels, and those equal to the canvas beneath, change
    // nothing.
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            if (captured.at(x, y) != shown(base.at(x, y), depth)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    // A cursor standing exactly on a stamp of its own block changes no pixel, so it is not found
    // either.
    if (right < 0 || right - left >= BLOCK || bottom - top >= BLOCK)
        return std::nullopt; // not visible, or more than one block's worth changed
    std::vector<int> blocks = candidates;
    if (blocks.empty())
        for (int b = 0; b < BLOCKS; b++)
            blocks.push_back(b);
    const block_set &s = stored_blocks();
    for (int b : blocks)
        for (int y0 = bottom - (BLOCK - 1); y0 <= top; y0++)
            for (int x0 = right - (BLOCK - 1); x0 <= left; x0++) {
                // Inside the block's rectangle: its opaque pixels, or the
                // canvas through the magenta ones. Outside it nothing changed.
                bool match = true;
                // `match` in the outer condition ends the search of this position, since the break
                // leaves the inner loop alone.
                for (int y = std::max(0, y0); match && y < std::min(HEIGHT, y0 + BLOCK); y++)
                    for (int x = std::max(0, x0); x < std::min(WIDTH, x0 + BLOCK); x++) {
                        uint16_t c = s.at(b, x - x0, y - y0);
                        if (c == MASK16)
                            c = base.at(x, y);
                        if (captured.at(x, y) != shown(c, depth)) {
                            match = false;
                            break;
                        }
                    }
                if (match) {
                    model m = canvas;
                    m.block = b, m.x = x0, m.y = y0;
                    return m;
                }
            }
    return std::nullopt;
}

// Goes across first, then up or down, and takes the position anew from the picture after every
// press, so a press that moves several steps does no harm. The 200 presses bound the walk if the
// target is never met exactly, as when it is not a whole number of steps away.
model painter_test::walk_to(model m, int tx, int ty) {
    for (int press = 0; press < 200 && (m.x != tx || m.y != ty); press++) {
        const int dx = tx - m.x, dy = ty - m.y;
        const std::string key = dx ? (dx > 0 ? "Right" : "Left") : (dy > 0 ? "Down" : "Up");
        const int steps = std::abs(dx ? dx : dy) / STEP;
        driver::image p;
        if (steps > 12) {
            // Held for six steps fewer than needed, at 30 a second, to avoid overshooting: 90
            // pixels are 30 steps, so 24 * 1000 / 30 = 800 ms. Single presses do the rest.
            x->hold(key, (steps - 6) * 1000.0 / 30); // most of the way, held
            p = settled();
        } else {
            p = step(key);
        }
        const auto now = locate(p, m, {m.block});
        if (!now) {
            ADD_FAILURE() << "lost the cursor on the way to (" << tx << ", " << ty
                          << "): " << keep(p, "walk");
            return m;
        }
        m = *now;
    }
    EXPECT_EQ(m.x, tx);
    EXPECT_EQ(m.y, ty);
    return m;
}

model painter_test::stamp_and_leave(model m) {
    // Two canvases are kept: `stamped` with the new stamp and `m` without it. Which one explains
    // the picture tells whether the space was seen.
    model stamped = m;
    stamped.stamps.push_back({m.block, m.x, m.y});
    for (int attempt = 1; attempt <= 3; attempt++) {
        // The cursor covers its own stamp exactly, so the picture cannot yet show whether it is
        // there; hence the move down before checking.
        x->hold("space", 400); // a dozen ticks
        settled();
        // Straight down until clear of the stamp (about 30 steps a hold).
        driver::image p;
        std::optional<model> now, without;
        for (int hold = 0; hold < 5; hold++) {
            x->hold("Down", 1000);
            p = settled();
            now = locate(p, stamped, {m.block});
            without = locate(p, m, {m.block});
            // Neither canvas explains the picture; `without` is empty, so the failure below
            // reports it.
            if (!now && !without)
                break;
            const model &at = now ? *now : *without;
            if (at.x != m.x) {
                ADD_FAILURE() << "Down moved the cursor across: " << keep(p, "down");
                return stamped;
            }
            // From BLOCK pixels down the two rectangles no longer overlap, so the whole stamp, or
            // its absence, is in view.
            if (at.y >= m.y + BLOCK)
                break;
        }
        if (now && now->y >= m.y + BLOCK)
            return *now;
        if (!without || without->y < m.y + BLOCK) {
            ADD_FAILURE() << "after stamping block " << m.block << " at (" << m.x << ", " << m.y
                          << ") and moving down, the picture shows neither that stamp nor "
                             "none: "
                          << keep(p, "stamp");
            return stamped;
        }
        std::printf("attempt %d: no tick saw the space held 400 ms (a busy machine); again\n",
                    attempt);
        // Back to where the stamp was meant to go, so `stamped` still describes what the next
        // attempt should give.
        m = walk_to(*without, m.x, m.y);
        // walk_to reports its failures as non-fatal ones, which HasFatalFailure would miss.
        if (testing::Test::HasFailure())
            return stamped;
    }
    ADD_FAILURE() << "three stamps of 400 ms left nothing on the canvas";
    return stamped;
}

int painter_test::block_at(const driver::image &captured, int x0, int y0) const {
    // The whole picture is compared, so stamps or anything else beside the block give -1.
    for (int b = 0; b < BLOCKS; b++) {
        model m;
        m.block = b, m.x = x0, m.y = y0;
        if (difference(captured, m.render(), depth).empty())
            return b;
    }
    return -1;
}

// To be called while a test is running: outside one, gtest has no current test to name the file
// after.
std::string painter_test::keep(const driver::image &picture, const std::string &what) const {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." + what;
    // Names of parameterised tests contain slashes, which would be taken as folders: "a/b" becomes
    // "a-b".
    for (char &c : name)
        if (c == '/')
            c = '-';
    const fs::path folder = fs::temp_directory_path() / "painter-e2e-failures";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const std::string path = (folder / (name + ".png")).string();
    // The result is put into failure messages, so an error in saving becomes text there and does
    // not hide the failure being reported.
    try {
        picture.save_png(path);
    } catch (const std::exception &e) {
        return std::string("(not saved: ") + e.what() + ")";
    }
    return path;
}

void expect_no_painter_window(const driver::display &x) {
    const double deadline = driver::now_ms() + 5000;
    while (x.find_titled() && driver::now_ms() < deadline)
        driver::sleep_ms(10);
    // Asked afresh after the wait, so this decides both when the window went and when the time ran
    // out.
    EXPECT_EQ(x.find_titled(), 0u) << "a window titled block-painter is still there";
    EXPECT_TRUE(x.all_windows().empty()) << x.all_windows().size() << " windows are left";
}

double painter_test::quit(double timeout_s) {
    const double pressed = driver::now_ms();
    x->key_down("Escape");
    const bool ended = painter.wait(timeout_s);
    // Released whether or not the painter ended, so the key does not stay down on the display.
    x->key_up("Escape");
    return ended ? painter.ended_ms() - pressed : -1;
}

} // namespace e2e
