// Start-up and ending, as a user sees them: the first frame, Esc, the
// command line, the window's close request, a bad block file, a system in
// the way, no display.
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

// The line the painter prints when it cannot load the blocks; the reason
// after it depends on what is wrong with the file.
const std::string LOAD_FAILURE = "block-painter: cannot load the blocks: \"Cubes.dat\": ";

TEST_P(painter_depths, FirstFrameIsBlockZeroAtTheOriginOverBlack) {
    start(); // checks the first frame, pixel by pixel
    ASSERT_FALSE(HasFatalFailure());
    // With no key held, ticks go by and change nothing.
    driver::sleep_ms(500);
    EXPECT_EQ(differs(model{}), "");
}

TEST_P(painter_depths, EscHeldEndsWithCodeZeroWithinOneSecondSayingNothing) {
    start();
    ASSERT_FALSE(HasFatalFailure());
    // Use it a little first: a stamp and a move.
    x->hold("space", 150);
    step("Right");
    time_bound bound;
    const double ms = quit();
    ASSERT_GE(ms, 0) << "the painter did not end within 10 s of holding Esc";
    EXPECT_LT(ms, bound(1000)) << "milliseconds from pressing Esc to the end of the process, "
                                  "more than a second on an idle machine allows with "
                               << bound.note();
    RecordProperty("esc_to_exit_ms", std::to_string(ms));
    EXPECT_EQ(painter.exit_code(), 0);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "");
    expect_no_painter_window(*x);
}

TEST_F(painter_test, CommandLineArgumentsChangeNothing) {
    start_options o;
    o.args = {"--help", "-windowed", "Cubes.dat", "two words", "-640", "", "--version"};
    start(o); // the same first frame
    ASSERT_FALSE(HasFatalFailure());
    const auto moved = locate(step("Right"), model{}, {0});
    ASSERT_TRUE(moved) << "after Right: " << differs(model{}) << " " << keep(capture(), "right");
    EXPECT_GT(moved->x, 0);
    EXPECT_EQ(moved->x % STEP, 0);
    EXPECT_EQ(moved->y, 0);
    const double ms = quit();
    ASSERT_GE(ms, 0);
    EXPECT_EQ(painter.exit_code(), 0);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "");
}

TEST_F(painter_test, CloseRequestToTheWindowedDriverLeavesItRunning) {
    // The library reads allegro.cfg from the folder named by ALLEGRO; the
    // program itself reads no settings.
    const std::string config = scratch() + "/config";
    std::filesystem::create_directory(config);
    std::ofstream(config + "/allegro.cfg") << "[graphics]\ngfx_card = XWIN\n";
    start_options o;
    o.env["ALLEGRO"] = config;
    start(o);
    ASSERT_FALSE(HasFatalFailure());
    const Window titled = x->find_titled();
    ASSERT_NE(titled, 0u);
    // The windowed driver shows its titled window; the full-screen one
    // leaves it unmapped and draws in an override-redirect window.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x->x(), titled, &a));
    ASSERT_EQ(a.map_state, IsViewable) << "not the windowed driver: allegro.cfg was not used";
    ASSERT_FALSE(a.override_redirect);

    for (int i = 0; i < 3; i++)
        x->send_close_request(titled);
    driver::sleep_ms(1000);
    ASSERT_TRUE(painter.running())
        << "the painter ended on a close request, exit code " << painter.exit_code();
    EXPECT_EQ(differs(model{}), "");
    // And it still plays.
    const auto moved = locate(step("Down"), model{}, {0});
    ASSERT_TRUE(moved) << keep(capture(), "down");
    EXPECT_GT(moved->y, 0);
    EXPECT_EQ(moved->y % STEP, 0);
    const double ms = quit();
    ASSERT_GE(ms, 0);
    EXPECT_EQ(painter.exit_code(), 0);
    EXPECT_EQ(err(), "");
}

TEST_F(painter_test, MissingBlockFileEndsWithCodeTwoAndTheDocumentedLine) {
    start_options o;
    o.copy_data = false;
    launch(o);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(expect_ended(2, LOAD_FAILURE), LOAD_FAILURE + "No such file or directory\n");
    expect_no_painter_window(*x);
}

TEST_F(painter_test, InvalidBlockFilesEndWithCodeTwo) {
    const std::string stored = contents_of(SOURCE_DIR "/data/Cubes.dat");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"text", "this is not a data file\n"},
        {"cut in half", stored.substr(0, stored.size() / 2)},
    };
    for (const auto &[what, content] : files) {
        SCOPED_TRACE(what);
        start_options o;
        o.cubes_content = content;
        launch(o);
        ASSERT_FALSE(HasFatalFailure());
        expect_ended(2, LOAD_FAILURE);
        expect_no_painter_window(*x);
    }
}

TEST_F(painter_test, TheSystemInTheWayGetsOneTrueLine) {
    // Each case is set up by a shell, which then becomes the painter. (A
    // pseudo-file as Cubes.dat is among the block files' cases.)
    const std::vector<std::string> painter = command(PAINTER_PATH);
    // Cubes.dat is eight blocks, not packed: the loader is given all of it.
    const std::string size =
        std::to_string(std::filesystem::file_size(SOURCE_DIR "/data/Cubes.dat"));
    const struct {
        const char *what;
        std::vector<std::string> run; // the program and its arguments
        int code;
        std::string line;
    } cases[] = {
        {"a file-size limit below it",
         {"/bin/sh", "-c", "ulimit -f 16 && exec \"$0\" \"$@\""},
         1,
         LOAD_FAILURE + "cannot hold the checked file in memory: its " + size +
             " bytes are over the file-size limit (ulimit -f)"},
        // A mount namespace of its own (private, as unshare makes it), with
        // a tmpfs over /proc; needs root.
        {"no /proc",
         {"unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs tmpfs /proc && exec \"$0\" \"$@\""},
         1,
         "block-painter: cannot start: /proc is not mounted; the painter needs it to hand the "
         "checked blocks to the library"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.run[0] == "unshare" && geteuid() != 0) {
            std::printf("%s: skipped, needs root\n", c.what);
            continue;
        }
        start_options o;
        o.program = c.run[0];
        o.args.assign(c.run.begin() + 1, c.run.end());
        o.args.insert(o.args.end(), painter.begin(), painter.end());
        launch(o);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(expect_ended(c.code, "block-painter: "), c.line + "\n");
        expect_no_painter_window(*x);
    }
}

// Memory the system will not give (ulimit -v; a cgroup is the same to the
// program) is a failure like any other: under every limit from where the
// program can be started at all up to where it plays, the painter either
// plays, or ends with exit code 1 and one line, never by a signal, and that
// line says "out of memory" at whichever step the memory ran out (the
// keyboard's and the timer's threads, the display, the blocks), where the
// library itself names no reason or another one.
TEST_F(painter_test, TooLittleMemoryGivesOneLineAndExitCodeOne) {
    if (emulated())
        GTEST_SKIP() << "an emulator's own memory is under the limit too";
    const std::vector<std::string> program = command(PAINTER_PATH);
    int played = 0, out_of_memory = 0;
    for (int mb = 16; mb <= 64 && played < 3; mb++) {
        SCOPED_TRACE(std::to_string(mb) + " MiB");
        start_options o;
        o.program = "/bin/sh";
        o.args = {"-c", "ulimit -v " + std::to_string(mb * 1024) + " && exec \"$0\" \"$@\""};
        o.args.insert(o.args.end(), program.begin(), program.end());
        launch(o);
        ASSERT_FALSE(HasFatalFailure());
        const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
        while (painter.running() && !(window = x->first_frame_now()) && driver::now_ms() < deadline)
            driver::sleep_ms(10);
        if (window) {
            played++;
            ASSERT_GE(quit(), 0) << "it plays, but did not end within 10 s of holding Esc";
            EXPECT_EQ(painter.exit_code(), 0);
            EXPECT_EQ(err(), "");
            window = 0;
            expect_no_painter_window(*x);
            continue;
        }
        ASSERT_TRUE(painter.wait(START_TIMEOUT_S)) << "neither a first frame nor an end";
        const std::string line = err();
        if (painter.exit_code() == 127 &&
            line.find("error while loading shared libraries") != std::string::npos)
            continue; // too little for the system to start the program at all
        EXPECT_EQ(painter.end_signal(), 0) << line;
        EXPECT_EQ(painter.exit_code(), 1) << line;
        EXPECT_EQ(line.rfind("block-painter: ", 0), 0u) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_EQ(out(), "");
        EXPECT_NE(line.find("out of memory"), std::string::npos) << line;
        out_of_memory += line.find("out of memory") != std::string::npos;
    }
    EXPECT_GT(played, 0) << "it never played, even with 64 MiB";
    EXPECT_GT(out_of_memory, 0) << "no limit gave the line \"out of memory\"";
}

// Under a limit on open files (ulimit -n) from the fewest the painter can
// be started with to enough, it either plays or, before it opens anything,
// says the system's limit is too low, in the system's words, with exit code
// 1: never Cubes.dat blamed. Once it plays, it plays under every higher one.
TEST_F(painter_test, TooFewOpenFilesIsTheSystemsLimit) {
    const std::vector<std::string> program = command(PAINTER_PATH);
    int played = 0, refused = 0;
    for (int n = 3; n <= 12; n++) {
        SCOPED_TRACE("ulimit -n " + std::to_string(n));
        start_options o;
        o.program = "/bin/sh";
        o.args = {"-c", "ulimit -n " + std::to_string(n) + " && exec \"$0\" \"$@\""};
        o.args.insert(o.args.end(), program.begin(), program.end());
        launch(o);
        ASSERT_FALSE(HasFatalFailure());
        const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
        while (painter.running() && !(window = x->first_frame_now()) && driver::now_ms() < deadline)
            driver::sleep_ms(10);
        if (window) {
            played++;
            ASSERT_GE(quit(), 0) << "it plays, but did not end within 10 s of holding Esc";
            EXPECT_EQ(painter.exit_code(), 0);
            EXPECT_EQ(err(), "");
            window = 0;
            expect_no_painter_window(*x);
            continue;
        }
        ASSERT_TRUE(painter.wait(START_TIMEOUT_S)) << "neither a first frame nor an end";
        const std::string line = err();
        if (painter.exit_code() == 127 &&
            line.find("error while loading shared libraries") != std::string::npos)
            continue; // too few for the system to start the program at all
        EXPECT_EQ(played, 0) << "played under a lower limit";
        EXPECT_EQ(painter.end_signal(), 0) << line;
        EXPECT_EQ(painter.exit_code(), 1) << line;
        EXPECT_EQ(line, "block-painter: cannot start: cannot have 4 more files open (ulimit -n): "
                        "Too many open files\n");
        refused++;
    }
    EXPECT_GT(refused, 0) << "no limit was low enough";
    EXPECT_GT(played, 0) << "it never played, even with 12 open files";
}

TEST_F(painter_test, NoDisplayAtAllEndsWithCodeOne) {
    driver::process::options po;
    po.argv = command(PAINTER_PATH);
    po.cwd = SOURCE_DIR "/data";
    po.env_unset = {"DISPLAY"};
    po.stdout_path = scratch() + "/stdout.txt";
    po.stderr_path = scratch() + "/stderr.txt";
    driver::process p(po);
    ASSERT_TRUE(p.wait(START_TIMEOUT_S)) << "the painter did not end without a display";
    EXPECT_EQ(p.exit_code(), 1);
    const std::string err = contents_of(scratch() + "/stderr.txt");
    EXPECT_EQ(err.rfind("block-painter: cannot start the Allegro library: ", 0), 0u)
        << "stderr: " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "stderr: " << err;
    EXPECT_EQ(contents_of(scratch() + "/stdout.txt"), "");
}

} // namespace
} // namespace e2e
