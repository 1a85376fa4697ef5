// The Windows release under wine: block-painter.exe and Cubes.dat as the ZIP
// holds them, unpacked into each test's own folder and started with wine in
// the run's wine prefix, on an Xvfb of the test's own; keys and pixels
// through the end-to-end harness, as for the Linux painter.
#include "wine_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string LOAD_FAILURE = "block-painter: cannot load the blocks: \"Cubes.dat\": ";

// Runs `command` with the shell; returns what it wrote on stdout. Fails the
// test when it ends with another code than 0.
std::string run(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << command;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

std::string quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The ZIP unpacked into `folder`; returns the folder the ZIP holds.
std::string unpack_zip(const std::string &folder) {
    fs::create_directories(folder);
    run("cd " + quoted(folder) + " && " + quoted(CMAKE_COMMAND) + " -E tar xf " +
        quoted(WINDOWS_ZIP));
    return folder + "/block-painter-win64";
}

class windows_painter : public wine_fixture {
  protected:
    std::string unpacked; // the ZIP's folder, unpacked

    void SetUp() override {
        ASSERT_TRUE(fs::exists(WINDOWS_ZIP))
            << WINDOWS_ZIP << " is missing: tools/windows/build.sh makes it";
        unpacked = unpack_zip(scratch() + "/zip");
        // The painter's folder: the ZIP's files and folders (launch() adds
        // Cubes.dat).
        for (const auto &entry : fs::directory_iterator(unpacked))
            if (entry.path().filename() != "Cubes.dat")
                fs::copy(entry.path(), fs::path(scratch()) / "work" / entry.path().filename(),
                         fs::copy_options::recursive);
    }

    // How the ZIP's program is started: by wine, in its folder, with the
    // ZIP's Cubes.dat unless the options say otherwise.
    start_options under_wine(start_options o = {}) {
        o.program = "wine";
        o.args.insert(o.args.begin(), "block-painter.exe");
        for (const auto &[name, value] : wine_environment())
            o.env[name] = value;
        if (o.copy_data && !o.cubes_content)
            o.cubes_content = contents_of(unpacked + "/Cubes.dat");
        o.copy_data = false;
        return o;
    }

    // How Explorer starts it: with no standard handles at all. Wine's
    // `start` does the same, waits for the program and ends with its exit
    // code. Wine's trace of message boxes (on wine's own stderr, which the
    // program cannot reach) names the text of any box the program shows.
    start_options without_standard_handles(start_options o = {}) {
        o = under_wine(o);
        o.args.erase(o.args.begin());
        o.args.insert(o.args.begin(),
                      {"start", "/wait", "/unix", scratch() + "/work/block-painter.exe"});
        o.env["WINEDEBUG"] = "-all,+msgbox";
        return o;
    }

    // How many windows are shown (mapped and not hidden under an unmapped
    // parent).
    int windows_shown() {
        int count = 0;
        for (Window w : x->all_windows()) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x->x(), w, &a) && a.map_state == IsViewable)
                count++;
        }
        return count;
    }

    // The message box: a window titled block-painter, shown, and smaller
    // than the library's picture, which bears the same title. 0 if none now.
    Window message_box() {
        for (Window w : x->all_windows()) {
            char *name = nullptr;
            if (!XFetchName(x->x(), w, &name) || !name)
                continue;
            const bool titled = std::string(name) == driver::PAINTER_TITLE;
            XFree(name);
            XWindowAttributes a;
            if (titled && XGetWindowAttributes(x->x(), w, &a) && a.map_state == IsViewable &&
                a.width < WIDTH && a.height < HEIGHT)
                return w;
        }
        return 0;
    }

    // After the program ended: neither its window nor any other is to be
    // seen (wine's own hidden helper windows may stay until the prefix's
    // services end).
    void expect_no_window_shown() {
        const double deadline = driver::now_ms() + 5000;
        while ((x->find_titled() || windows_shown()) && driver::now_ms() < deadline)
            driver::sleep_ms(10);
        EXPECT_EQ(x->find_titled(), 0u) << "a window titled block-painter is still there";
        EXPECT_EQ(windows_shown(), 0) << "windows are still shown";
    }
};

// ---- The ZIP and the program file -------------------------------------------

TEST(windows_release, ZipHoldsTheProgramsTheBlocksAReadmeAndTheLicenceInOneFolder) {
    const driver::scratch_folder scratch;
    const std::string &name = scratch.path();
    const std::string unpacked = unpack_zip(name);
    std::set<std::string> top, files;
    for (const auto &entry : fs::directory_iterator(name))
        top.insert(entry.path().filename().string());
    for (const auto &entry : fs::recursive_directory_iterator(unpacked))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), unpacked).string());
    EXPECT_EQ(top, (std::set<std::string>{"block-painter-win64"}));
    // And the catalog of every language po/LINGUAS names, where the
    // programs look for it.
    std::set<std::string> expected = {"block-painter.exe", "block-painter-blocks.exe", "Cubes.dat",
                                      "README.txt", "LICENSE.txt"};
    std::istringstream linguas(contents_of(SOURCE_DIR "/po/LINGUAS"));
    std::string language;
    while (linguas >> language) {
        if (language[0] == '#') {
            std::getline(linguas, language);
            continue;
        }
        expected.insert("locale/" + language + "/LC_MESSAGES/block-painter.mo");
    }
    EXPECT_GT(expected.size(), 5u) << "po/LINGUAS names no language";
    EXPECT_EQ(files, expected);
    // The blocks and the licence as the source tree has them.
    EXPECT_EQ(contents_of(unpacked + "/Cubes.dat"), contents_of(SOURCE_DIR "/data/Cubes.dat"));
    EXPECT_EQ(contents_of(unpacked + "/LICENSE.txt"), contents_of(SOURCE_DIR "/LICENSE"));
}

TEST(windows_release, ProgramCarriesOneIconOf32By32With256ColoursAsDrawnForLinux) {
    const std::string exe = quoted(WINDOWS_EXE);
    // One icon and one group naming it.
    const std::string list = run("wrestool -l " + exe);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
    EXPECT_NE(list.find("[type=icon "), std::string::npos) << list;
    EXPECT_NE(list.find("[type=group_icon "), std::string::npos) << list;

    // Rebuilt as an .ico, it lists as the drawn one does: one 32 x 32 picture
    // of 8 bits, 256 colours.
    const std::string described = "--icon --index=1 --width=32 --height=32 --bit-depth=8 "
                                  "--palette-size=256\n";
    EXPECT_EQ(run("wrestool -x --type=group_icon " + exe + " | icotool -l -"), described);
    EXPECT_EQ(run("icotool -l " + quoted(LINUX_ICON)), described);

    // The picture itself, byte for byte: the program's icon resource is the
    // .ico's one image, where its directory entry says (size at byte 14,
    // offset at 18, little-endian).
    const std::string drawn = contents_of(LINUX_ICON);
    ASSERT_GE(drawn.size(), 22u);
    auto field = [&](int at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; i--)
            v = v << 8 | static_cast<unsigned char>(drawn[at + i]);
        return v;
    };
    const uint32_t size = field(14), offset = field(18);
    ASSERT_LE(uint64_t(offset) + size, drawn.size());
    const std::string resource = run("wrestool -x --raw --type=icon " + exe);
    EXPECT_TRUE(resource == drawn.substr(offset, size))
        << "the icon in the program (" << resource.size() << " bytes) is not the drawn one ("
        << size << " bytes)";
}

// ---- The program, played -------------------------------------------------------

TEST_F(windows_painter, FirstFrameIsBlockZeroAtTheOriginOverBlack) {
    const double started = driver::now_ms();
    start(under_wine()); // checks the first frame, pixel by pixel
    ASSERT_FALSE(HasFatalFailure());
    RecordProperty("start_to_first_frame_ms", std::to_string(driver::now_ms() - started));
    // With no key held, ticks go by and change nothing.
    driver::sleep_ms(500);
    EXPECT_EQ(differs(model{}), "");
}

TEST_F(windows_painter, ArrowsMoveTheBlockInThreePixelSteps) {
    start(under_wine());
    ASSERT_FALSE(HasFatalFailure());
    struct move {
        const char *key;
        int dx, dy;
    };
    const move moves[] = {{"Right", 1, 0}, {"Down", 0, 1}, {"Left", -1, 0}, {"Up", 0, -1}};
    // Away from the edges first: a press that the program lets go of late
    // moves the block further than one would think.
    x->hold("Right", 2000);
    x->hold("Down", 2000);
    const driver::image middle = settled();
    const auto from = locate(middle, model{}, {0});
    ASSERT_TRUE(from) << "the picture is not block 0 over black: " << keep(middle, "middle");
    model at = *from;
    for (int round = 0; round < 2; round++)
        for (const move &m : moves) {
            SCOPED_TRACE(m.key);
            // Held until the picture changes: under wine a key can reach
            // the program a few hundred milliseconds late.
            const driver::image p = step(m.key);
            const auto now = locate(p, model{}, {0});
            ASSERT_TRUE(now) << "the picture is not block 0 over black: " << keep(p, m.key);
            const int dx = now->x - at.x, dy = now->y - at.y;
            EXPECT_EQ(dx % STEP, 0) << "moved " << dx << " pixels across";
            EXPECT_EQ(dy % STEP, 0) << "moved " << dy << " pixels down";
            EXPECT_EQ(dx * m.dy, 0) << "moved across the key's way";
            EXPECT_EQ(dy * m.dx, 0) << "moved across the key's way";
            EXPECT_GT(dx * m.dx + dy * m.dy, 0) << "did not move towards " << m.key;
            at = *now;
        }
}

// Under wine a held key reaches the program a tick or more late, so single
// presses cannot count ticks. An arrow held with the selection key counts
// them instead: each tick that sees both moves 3 pixels and one block.
TEST_F(windows_painter, EqualsStepsForwardAndMinusBackOneBlockEachTick) {
    start(under_wine());
    ASSERT_FALSE(HasFatalFailure());
    struct selection {
        const char *key, *arrow;
        int direction;
    };
    for (const selection s : {selection{"equal", "Right", +1}, selection{"minus", "Down", -1}}) {
        SCOPED_TRACE(s.key);
        model m = *locate(settled(), model{});
        int proven = 0;
        for (int attempt = 0; attempt < 8 && proven < 2; attempt++) {
            // The selection key goes down first and up last, so every tick
            // that sees the arrow sees it too; one that falls between the
            // two presses adds a block without a step.
            const driver::image before = capture();
            x->keys_down({s.key, s.arrow});
            wait_change(before); // a key may reach the program late
            driver::sleep_ms(150 + 40 * attempt);
            x->keys_up({s.arrow, s.key});
            const driver::image p = settled();
            const auto now = locate(p, model{});
            ASSERT_TRUE(now) << "no stored block explains the picture: " << keep(p, s.key);
            const int ticks = (now->x - m.x + now->y - m.y) / STEP;
            if (ticks == 0) {
                std::printf("the picture changed, yet %s did not move it; again\n", s.arrow);
                m = *now;
                continue;
            }
            const int blocks = ((now->block - m.block) * s.direction % BLOCKS + BLOCKS) % BLOCKS;
            const int extra = ((blocks - ticks) % BLOCKS + BLOCKS) % BLOCKS;
            ASSERT_LE(extra, 2) << ticks << " ticks took block " << m.block << " to " << now->block
                                << ": " << keep(p, s.key);
            // A count of ticks that is a multiple of 4 gives the same block
            // either way round; it proves nothing.
            if (extra == 0 && ticks % 4 != 0)
                proven++;
            else if (extra)
                std::printf("a tick saw %s alone; again\n", s.key);
            m = *now;
        }
        EXPECT_EQ(proven, 2) << "too few clean holds";
    }
}

TEST_F(windows_painter, SpaceStampsTheBlockLeavingItsMagentaOut) {
    start(under_wine());
    ASSERT_FALSE(HasFatalFailure());
    // Block 0 stamped at the origin; then another block stamped partly over
    // it.
    model m = stamp_and_leave(model{});
    ASSERT_FALSE(HasFailure());
    // Back over the stamp, partly: a press may go a few ticks further than
    // needed, so it aims at a span, not a place.
    auto key_towards = [](const model &at) -> const char * {
        if (at.x < 6)
            return "Right";
        if (at.x > 24)
            return "Left";
        if (at.y > 15)
            return "Up";
        if (at.y < -15)
            return "Down";
        return nullptr;
    };
    for (int press = 0; press < 30 && key_towards(m); press++) {
        const driver::image p = step(key_towards(m));
        const auto now = locate(p, m, {0});
        ASSERT_TRUE(now) << "lost the cursor: " << keep(p, "back");
        m = *now;
    }
    ASSERT_EQ(key_towards(m), nullptr) << "not over the stamp: (" << m.x << ", " << m.y << ")";
    // Another block (eight ticks of a late release would come round to the
    // same one).
    std::optional<model> picked;
    for (int press = 0; press < 5 && (!picked || picked->block == 0); press++) {
        picked = locate(step("equal"), m);
        ASSERT_TRUE(picked) << "after \"=\": no stored block explains the picture";
    }
    ASSERT_NE(picked->block, 0);
    m = stamp_and_leave(*picked);
    ASSERT_FALSE(HasFailure());

    // Pixel for pixel: where the second block is magenta the first shows.
    const driver::image p = settled();
    EXPECT_EQ(difference(p, m.render(), depth), "") << keep(p, "two-stamps");
    const block_set &s = stored_blocks();
    const int b2 = m.stamps[1][0], x2 = m.stamps[1][1], y2 = m.stamps[1][2];
    int through = 0;
    for (int y = std::max(0, y2); y < std::min(BLOCK, y2 + BLOCK); y++)
        for (int px = x2; px < BLOCK; px++)
            if (s.at(b2, px - x2, y - y2) == MASK16 && s.at(0, px, y) != MASK16)
                through++;
    EXPECT_GT(through, 20) << "the stamps overlap too little to show it";
}

TEST_F(windows_painter, EscEndsWithCodeZeroSayingNothing) {
    start(under_wine());
    ASSERT_FALSE(HasFatalFailure());
    x->hold("space", 150);
    step("Right");
    const double ms = quit(30);
    ASSERT_GE(ms, 0) << "the program did not end within 30 s of holding Esc";
    RecordProperty("esc_to_exit_ms", std::to_string(ms));
    EXPECT_LT(ms, 5000) << "from pressing Esc to the end of the process";
    EXPECT_EQ(painter.exit_code(), 0);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "");
    expect_no_window_shown();
}

TEST_F(windows_painter, MissingBlockFileEndsWithCodeTwoAndTheLine) {
    start_options o;
    o.copy_data = false;
    launch(under_wine(o));
    ASSERT_FALSE(HasFatalFailure());
    // The reason is the system's own text for a missing file.
    expect_ended(2, LOAD_FAILURE);
    expect_no_window_shown();
}

TEST_F(windows_painter, DamagedBlockFilesEndWithCodeTwoAndTheLine) {
    const std::string stored = contents_of(unpacked + "/Cubes.dat");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"cut in half", stored.substr(0, stored.size() / 2)},
        {"text", "this is not a data file\n"},
    };
    for (const auto &[what, content] : files) {
        SCOPED_TRACE(what);
        start_options o;
        o.cubes_content = content;
        launch(under_wine(o));
        ASSERT_FALSE(HasFatalFailure());
        const std::string line = expect_ended(2, LOAD_FAILURE);
        EXPECT_NE(line.find("not a readable data file: "), std::string::npos) << line;
        expect_no_window_shown();
    }
}

TEST_F(windows_painter, FolderNamedLikeTheBlockFileIsNamedAsOne) {
    fs::create_directories(scratch() + "/work/Cubes.dat");
    std::ofstream(scratch() + "/work/Cubes.dat/keep"); // launch() leaves a full folder
    start_options o;
    o.copy_data = false;
    launch(under_wine(o));
    ASSERT_FALSE(HasFatalFailure());
    // Windows' C library ends a line on stderr with CR LF.
    EXPECT_EQ(expect_ended(2, LOAD_FAILURE),
              LOAD_FAILURE + "is a directory, not a regular file\r\n");
    expect_no_window_shown();
}

// Started as from Explorer, it has nowhere to write the line: it shows it in
// a message box with the error icon instead, and ends with the line's exit
// code when the box is closed. The library's window is gone by then.
TEST_F(windows_painter, WithoutStandardErrorTheLineShowsInABoxUntilReturnClosesIt) {
    start_options o;
    o.copy_data = false;
    launch(without_standard_handles(o));
    ASSERT_FALSE(HasFatalFailure());
    // First the library's picture shows; when the blocks fail it goes, and
    // the box comes.
    // The library's own window, titled the same, may be mapped small for a
    // moment before it takes its size: the box is the small one still there
    // a moment later.
    Window box = 0;
    const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
    for (;;) {
        ASSERT_TRUE(painter.running()) << "it ended (exit code " << painter.exit_code()
                                       << ") and showed no box; stderr: " << err();
        ASSERT_LT(driver::now_ms(), deadline) << "no message box titled block-painter";
        if ((box = message_box())) {
            driver::sleep_ms(300);
            if (message_box() == box)
                break;
        }
        driver::sleep_ms(20);
    }
    const double shown_at = driver::now_ms();
    RecordProperty("start_to_box_ms", std::to_string(shown_at - painter.started_ms()));
    // The library's window is gone (not only hidden), and nothing covers
    // the screen any more.
    int titled = 0, covering = 0;
    for (Window w : x->all_windows()) {
        char *name = nullptr;
        if (XFetchName(x->x(), w, &name) && name) {
            titled += std::string(name) == driver::PAINTER_TITLE;
            XFree(name);
        }
        XWindowAttributes a;
        covering += XGetWindowAttributes(x->x(), w, &a) && a.map_state == IsViewable &&
                    a.width >= WIDTH && a.height >= HEIGHT;
    }
    EXPECT_EQ(titled, 1) << "the library's window is still there beside the box";
    EXPECT_EQ(covering, 0) << "the library's picture still covers the screen";
    // The error icon: a red disc (an information or warning icon would be
    // blue or yellow). The box may show before it is drawn.
    auto red_pixels = [&](const driver::image &p) {
        int red = 0;
        for (int y = 0; y < p.height; y++)
            for (int px = 0; px < p.width; px++) {
                const uint32_t c = p.rgb(px, y);
                red += (c >> 16 & 0xFF) > 180 && (c >> 8 & 0xFF) < 90 && (c & 0xFF) < 90;
            }
        return red;
    };
    driver::image picture = x->capture(box);
    for (const double until = driver::now_ms() + CHANGE_TIMEOUT_MS;
         red_pixels(picture) <= 100 && driver::now_ms() < until; picture = x->capture(box))
        driver::sleep_ms(50);
    EXPECT_GT(red_pixels(picture), 100) << "no error icon: " << keep(picture, "box");

    // Nobody answers it for two seconds: it stays, and so does the program.
    driver::sleep_ms(2000);
    EXPECT_EQ(message_box(), box) << "the box went away by itself";
    ASSERT_TRUE(painter.running()) << "the program ended with the box unanswered";

    x->hold("Return", 150);
    ASSERT_TRUE(painter.wait(30)) << "Return did not close the box";
    EXPECT_EQ(painter.exit_code(), 2);
    RecordProperty("box_shown_ms", std::to_string(painter.ended_ms() - shown_at));
    // Its text, as wine traced it: the one line, shown once.
    const std::string text = err();
    const std::string traced = "MSGBOX_OnInit L\"block-painter: cannot load the blocks: "
                               "\\\"Cubes.dat\\\": ";
    EXPECT_NE(text.find(traced), std::string::npos) << "stderr: " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "stderr: " << text;
    EXPECT_EQ(out(), "");
    expect_no_window_shown();
}

// With nothing wrong, the same start shows no box, and `start` hands back the
// code the program ended with (not the 2 of the box above).
TEST_F(windows_painter, WithoutStandardHandlesItRunsAndEscEndsWithCodeZero) {
    start(without_standard_handles());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(quit(30), 0) << "the program did not end within 30 s of holding Esc";
    EXPECT_EQ(painter.exit_code(), 0);
    EXPECT_EQ(err(), "") << "a message box was shown";
    expect_no_window_shown();
}

// In the background the program pauses: its frame loop, which otherwise
// never waits, and its timer both stop until it is active again. Wine shows
// it as held keys let go and a process that takes no processor time. (Wine
// brings the program back only when a window manager hands it the focus,
// which Xvfb alone has not: the way back is not played here.)
TEST_F(windows_painter, FocusMovedToAnotherWindowPausesItWithHeldKeysLetGo) {
    start(under_wine());
    ASSERT_FALSE(HasFatalFailure());
    Display *d = x->x();
    const Window own = x->find_titled();
    ASSERT_NE(own, 0u);
    // The processor time the program's process has taken, in milliseconds.
    const std::string stat_file = "/proc/" + std::to_string(painter.pid()) + "/stat";
    auto processor_ms = [&] {
        const std::string stat = contents_of(stat_file);
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 0; i < 13 && fields >> field; i++)
            if (i == 11 || i == 12) // utime, stime
                ticks += std::stol(field);
        return ticks * 1000.0 / sysconf(_SC_CLK_TCK);
    };
    auto processor_share = [&](double ms) {
        const double from = processor_ms(), at = driver::now_ms();
        driver::sleep_ms(ms);
        return (processor_ms() - from) / (driver::now_ms() - at);
    };

    // Active, with the focus, an arrow held: it moves, and works all the time.
    XSetInputFocus(d, own, RevertToParent, CurrentTime);
    XSync(d, False);
    x->key_down("Right");
    wait_change(capture());
    // The frame loop never waits: it keeps a processor as busy as the
    // machine lets it (a busy machine gives it a share of one, not all).
    const double active = processor_share(1000);
    EXPECT_GT(active, 0.05) << "the frame loop waits while active";

    // The focus to a window of another program, the arrow still held.
    const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 200, 0, 0, 0);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(d, other, CWOverrideRedirect, &attributes);
    XMapRaised(d, other);
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    driver::sleep_ms(500);
    const driver::image away = capture();
    const double paused = processor_share(1500);
    x->key_up("Right");
    EXPECT_LT(paused, std::min(0.05, active / 4))
        << "in the background it still works (" << active << " of a processor when active)";
    EXPECT_EQ(capture().pixels, away.pixels) << "the picture changed in the background";
    const auto at = locate(away, model{}, {0});
    EXPECT_TRUE(at) << "the picture is not block 0 over black: " << keep(away, "away");
    XDestroyWindow(d, other);
}

} // namespace
} // namespace e2e
