// `block-painter-blocks play`, and the launcher, as a user runs them, with a
// stand-in for the painter that tells what it was given: the bytes checked
// are the bytes the painter reads, whatever happens to the user's file and
// however deep its folder; "--" ends the options; every folder and program
// a line names is quoted; a painter that crashes is said to have; and too
// little memory gives one line and a documented code; and, with the real
// painter, what a stopped painter or a play ended by SIGKILL leaves.
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "harness.h"
#include "pictures.h"
#include "scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct outcome {
    int code = -1; // -1: ended by a signal
    int signal = 0;
    std::string err;
};

// A tree laid out as an install is (bin/ with the launcher and the tool,
// libexec/ with the painter, here the stand-in; share/ with Cubes.dat),
// under a folder of the test's own.
class Play : public testing::Test {
  protected:
    driver::scratch_folder scratch;
    const fs::path dir = scratch.path();
    fs::path prefix;

    void SetUp() override { install(dir / "usr"); }
    // All of it goes, the tree deeper than PATH_MAX too.
    void TearDown() override { EXPECT_EQ(scratch.remove(), ""); }

    // The layout, under `at`; without the painter when `painter` is "".
    void install(const fs::path &at, const std::string &painter = STAND_IN_PATH) {
        prefix = at;
        fs::create_directories(at / "bin");
        fs::create_directories(at / "libexec/block-painter");
        fs::create_directories(at / "share/block-painter");
        fs::copy_file(BLOCKS_TOOL_PATH, at / "bin/block-painter-blocks");
        fs::copy_file(LAUNCHER_PATH, at / "bin/block-painter");
        fs::permissions(at / "bin/block-painter", fs::perms::owner_all); // as installed
        if (!painter.empty())
            fs::copy_file(painter, at / "libexec/block-painter/block-painter");
        fs::copy_file(SOURCE_DIR "/data/Cubes.dat", at / "share/block-painter/Cubes.dat");
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    std::string program(const std::string &name) const { return (prefix / "bin" / name).string(); }

    // Runs `argv` (a program of bin/ first) in the test's folder, or in
    // this process's own, with `env` added; the stand-in's report goes to
    // "report".
    outcome run(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
                bool in_own_folder = false) const {
        driver::process::options o;
        argv[0] = program(argv[0]);
        o.argv = argv;
        o.cwd = in_own_folder ? "" : dir.string();
        env.emplace("STAND_IN_REPORT", path("report"));
        o.env_set = env;
        o.stderr_path = path(".err");
        driver::process p(o);
        if (!p.wait(20))
            ADD_FAILURE() << "still running after 20 s";
        p.kill_and_wait();
        outcome r{p.exit_code(), p.end_signal(), e2e::contents_of(o.stderr_path)};
        fs::remove(o.stderr_path);
        return r;
    }
    // Runs a shell command line in the test's folder, the programs of bin/
    // on its PATH.
    outcome shell(const std::string &line, std::map<std::string, std::string> env = {}) const {
        env.emplace("PATH", (prefix / "bin").string() + ":/usr/bin:/bin");
        return run({"/bin/sh", "-c", line}, env);
    }
    // What the stand-in found in its Cubes.dat; "" when it did not run
    // (and so wrote no report).
    std::string reported() const {
        const std::string held = driver::read_file(path("report")).value_or("");
        fs::remove(path("report"));
        return held;
    }
};

TEST_F(Play, ThePainterReadsTheBytesThatPassedTheCheck) {
    // The stand-in changes the user's file before it reads its Cubes.dat,
    // as a file changed between play's check and the painter's read.
    const std::string original = e2e::contents_of(SOURCE_DIR "/data/Cubes.dat");
    fs::copy_file(SOURCE_DIR "/data/Cubes.dat", path("mine.dat"));
    const outcome played =
        run({"block-painter", "mine.dat"}, {{"STAND_IN_CHANGE", path("mine.dat")}});
    EXPECT_EQ(played.code, 0);
    EXPECT_EQ(played.err, "");
    EXPECT_EQ(e2e::contents_of(path("mine.dat")), "changed after the check") << "the stand-in ran";
    EXPECT_TRUE(reported() == original) << "the painter read other bytes than those checked";
}

TEST_F(Play, ABlockFileDeeperThanPathMaxPlaysByItsRelativeName) {
    // Each test is a process of its own, so its working folder is its own
    // to change.
    const int folder = driver::make_deeper_than_path_max(dir.string());
    ASSERT_GE(folder, 0) << std::strerror(errno);
    const std::string original = e2e::contents_of(SOURCE_DIR "/data/Cubes.dat");
    const int file = openat(folder, "mine.dat", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, original.data(), original.size()), ssize_t(original.size()));
    close(file);
    const int own = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(fchdir(folder), 0);
    close(folder);
    const outcome played = run({"block-painter", "mine.dat"}, {}, true);
    ASSERT_EQ(fchdir(own), 0);
    close(own);
    EXPECT_EQ(played.code, 0);
    EXPECT_EQ(played.err, "");
    EXPECT_TRUE(reported() == original);
}

TEST_F(Play, DoubleDashEndsTheOptions) {
    const std::vector<std::string> pictures = write_example_pictures(dir.string());
    fs::copy_file(pictures[0], path("-x.png"));
    const std::string usage = " (usage: block-painter [BLOCKS.dat | PICTURE...])\n";
    const std::string installed = e2e::contents_of(SOURCE_DIR "/data/Cubes.dat");
    const struct {
        std::vector<std::string> argv;
        int code;
        std::string err;
        bool painted; // the stand-in ran, on a set made of -x.png
    } cases[] = {
        {{"block-painter", "--", "-x.png"}, 0, "", true},
        {{"block-painter-blocks", "play", "--", "-x.png"}, 0, "", true},
        {{"block-painter-blocks", "--", "-x.png"}, 0, "", true},
        {{"block-painter", "-x.png"},
         1,
         "block-painter: unknown option \"-x.png\"; a file whose name begins with \"-\" goes "
         "after \"--\"" +
             usage,
         false},
        {{"block-painter-blocks", "play", "--"},
         1,
         "block-painter: nothing to play: give one block file, or one to eight PNG or BMP "
         "pictures" +
             usage,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const outcome played = run(c.argv);
        EXPECT_EQ(played.code, c.code);
        EXPECT_EQ(played.err, c.err);
        const std::string blocks = reported();
        if (c.painted)
            EXPECT_EQ(blocks.compare(0, 4, "slh."), 0) << "no block set made of the picture";
        else
            EXPECT_EQ(blocks, "");
    }
    // The launcher with "--" alone, as with nothing, plays the installed blocks.
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"block-painter"}, {"block-painter", "--"}}) {
        SCOPED_TRACE(argv.size());
        const outcome played = run(argv);
        EXPECT_EQ(played.code, 0);
        EXPECT_EQ(played.err, "");
        EXPECT_TRUE(reported() == installed);
    }
}

TEST_F(Play, APainterEndedByASignalItWasNotPassedIsSaid) {
    fs::copy_file(SOURCE_DIR "/data/Cubes.dat", path("mine.dat"));
    const struct {
        int signal;
        const char *name;
    } cases[] = {{SIGSEGV, "Segmentation fault"}, {SIGABRT, "Aborted"}, {SIGKILL, "Killed"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome played =
            run({"block-painter", "mine.dat"}, {{"STAND_IN_SIGNAL", std::to_string(c.signal)}});
        EXPECT_EQ(played.code, 128 + c.signal);
        EXPECT_EQ(played.err, "block-painter: the painter ended by signal " +
                                  std::to_string(c.signal) + " (" + c.name + ")\n");
    }
}

TEST_F(Play, EveryFolderAndProgramALineNamesIsQuoted) {
    fs::copy_file(SOURCE_DIR "/data/Cubes.dat", path("mine.dat"));
    // $TMPDIR naming a folder that is not there, with a newline in its name.
    const std::string tmpdir = path("no\nsuch");
    const outcome no_tmpdir = run({"block-painter", "mine.dat"}, {{"TMPDIR", tmpdir}});
    EXPECT_EQ(no_tmpdir.code, 3);
    EXPECT_EQ(no_tmpdir.err, "block-painter: cannot make a private folder in \"" +
                                 path("no\\nsuch") + "\": No such file or directory\n");

    // An install in a folder with a newline in its name: without the
    // painter, then with a painter that cannot be run.
    const fs::path odd = dir / "odd\nplace";
    const std::string shown = path("odd\\nplace");
    install(odd, "");
    const std::string installed = shown + "/bin/../libexec/block-painter/block-painter";
    const std::string beside = shown + "/bin/block-painter";
    const outcome missing = run({"block-painter-blocks", "mine.dat"});
    EXPECT_EQ(missing.code, 4);
    EXPECT_EQ(missing.err, "block-painter: cannot find the painter: neither \"" + installed +
                               "\" nor \"" + beside + "\" is the painter\n");

    const std::string painter = (odd / "libexec/block-painter/block-painter").string();
    std::ofstream(painter) << "no program, but marked as one";
    fs::permissions(painter, fs::perms::owner_all);
    const outcome unrunnable = run({"block-painter-blocks", "mine.dat"});
    EXPECT_EQ(unrunnable.code, 4);
    EXPECT_EQ(unrunnable.err,
              "block-painter: cannot start \"" + installed + "\": Exec format error\n");
}

// Under an address-space limit (ulimit -v) from too little to start at all
// to enough, each command ends with one line and a documented code, or
// works: never an abort. Somewhere between, the memory it asks for is
// refused, and says so.
TEST_F(Play, TooLittleMemoryGivesOneLineAndADocumentedCode) {
    const std::vector<std::string> pictures = write_example_pictures(dir.string());
    // The largest block set there can be: eight 800 x 600 blocks at 32 bits.
    fs::copy_file(LARGEST_BLOCK_FILE, path("largest.dat"));
    std::string eight;
    for (int i = 0; i < 8; i++)
        eight += " '" + pictures[i % pictures.size()] + "'";
    const struct {
        const char *what;
        std::string command;
        std::vector<int> codes; // those it may give, 0 first
    } cases[] = {
        {"extract", "block-painter-blocks extract largest.dat out", {0, 4}},
        {"make", "block-painter-blocks make made.dat" + eight, {0, 4}},
        // The stand-in painter plays what play made; play's own codes, and
        // the painter's for a block file the system would not hold.
        {"play", "block-painter largest.dat", {0, 1, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int out_of_memory = 0;
        // The dynamic loader itself needs about 16 MB; 96 MB is plenty.
        for (int kb = 16 << 10; kb <= 96 << 10; kb += 2 << 10) {
            SCOPED_TRACE(kb);
            const outcome o = shell("ulimit -v " + std::to_string(kb) + " && exec " + c.command);
            fs::remove_all(path("out"));
            fs::remove(path("made.dat"));
            reported();
            if (o.code == 127 &&
                o.err.find("error while loading shared libraries") != std::string::npos)
                continue; // too little to start the program at all
            EXPECT_EQ(o.signal, 0) << o.err;
            EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), o.code), c.codes.end())
                << o.code << ": " << o.err;
            if (o.code == 0) {
                EXPECT_EQ(o.err, "");
                continue;
            }
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
            out_of_memory += o.err.find("out of memory") != std::string::npos;
        }
        EXPECT_GT(out_of_memory, 0) << "no limit was low enough to refuse it memory";
    }
}

// Under a limit on open files (ulimit -n) from the fewest the program can
// be started with to enough, each command either works or, before it opens
// anything, says the system's limit is too low, in the system's words, with
// exit code 4: never a sound file blamed. Once it works, it works under
// every higher limit.
TEST_F(Play, TooFewOpenFilesIsTheSystemsLimitInEveryCommand) {
    const std::vector<std::string> pictures = write_example_pictures(dir.string());
    fs::copy_file(SOURCE_DIR "/data/Cubes.dat", path("mine.dat"));
    std::string eight;
    for (int i = 0; i < 8; i++)
        eight += " '" + pictures[i % pictures.size()] + "'";
    const struct {
        const char *what;
        std::string command;
        std::string line; // when refused
    } cases[] = {
        {"extract", "block-painter-blocks extract mine.dat out",
         "block-painter-blocks: cannot have 2 more files open (ulimit -n): Too many open files\n"},
        {"make", "block-painter-blocks make made.dat" + eight,
         "block-painter-blocks: cannot have 2 more files open (ulimit -n): Too many open files\n"},
        // (The launcher, a shell script, is not among them: under 5 the
        // shell itself has too few for its own files.)
        {"play", "block-painter-blocks play mine.dat",
         "block-painter: cannot have 4 more files open (ulimit -n): Too many open files\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int refused = 0, worked = 0;
        for (int n = 3; n <= 12; n++) {
            SCOPED_TRACE("ulimit -n " + std::to_string(n));
            const outcome o = shell("ulimit -n " + std::to_string(n) + " && exec " + c.command);
            fs::remove_all(path("out"));
            fs::remove(path("made.dat"));
            const std::string report = reported();
            if (o.code == 127 &&
                o.err.find("error while loading shared libraries") != std::string::npos)
                continue; // too few to start the program at all
            EXPECT_EQ(o.signal, 0) << o.err;
            if (o.code == 0) {
                EXPECT_EQ(o.err, "");
                worked++;
                continue;
            }
            EXPECT_EQ(worked, 0) << "worked under a lower limit";
            EXPECT_EQ(o.code, 4) << o.err;
            EXPECT_EQ(o.err, c.line);
            EXPECT_EQ(report, "") << "the painter was started";
            refused++;
        }
        EXPECT_GT(refused, 0) << "no limit was low enough";
        EXPECT_GT(worked, 0) << "no limit was high enough";
    }
}

// The loader's in-memory copy of a block file read is not a file written,
// but the system counts it as one. Under a soft file-size limit (ulimit -S
// -f), which a process may lift for itself, a block file larger than the
// limit is taken apart, or checked for play, all the same; under a hard one
// each command says so, with the exit code of a file-size limit.
TEST_F(Play, AFileSizeLimitBelowTheBlockFileRead) {
    fs::copy_file(SOURCE_DIR "/data/Cubes.dat", path("mine.dat"));
    const std::string size = std::to_string(fs::file_size(path("mine.dat")));
    ASSERT_GT(fs::file_size(path("mine.dat")), 16u << 10);
    const std::string over = "\"mine.dat\": cannot hold the checked file in memory: its " + size +
                             " bytes are over the file-size limit (ulimit -f)\n";
    const struct {
        const char *what;
        std::string command;
        int code;
        std::string err;
    } cases[] = {
        {"extract, a soft limit",
         "ulimit -S -f 16 && exec block-painter-blocks extract mine.dat out", 0, ""},
        {"extract, a hard limit", "ulimit -f 16 && exec block-painter-blocks extract mine.dat out",
         3, "block-painter-blocks: " + over},
        {"play, a hard limit", "ulimit -f 16 && exec block-painter-blocks play mine.dat", 3,
         "block-painter: cannot load the blocks: " + over},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const outcome o = shell(c.command);
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(reported(), "") << "the painter was started";
        for (int i = 1; i <= 8; i++)
            EXPECT_EQ(fs::is_regular_file(path("out/block-" + std::to_string(i) + ".png")),
                      c.code == 0)
                << i;
        fs::remove_all(path("out"));
    }
}

// The library's loader, refused memory half-way, frees what it made twice,
// and glibc then ends the program. Refused each of its allocations in turn,
// from the first to the last, each command ends with one line saying "out
// of memory" and its code, never by a signal, whatever the allocator would
// have done; with none refused it works, having asked for exactly as many.
TEST_F(Play, EachAllocationOfTheLoaderRefusedGivesOutOfMemory) {
    if (e2e::emulated())
        GTEST_SKIP() << "the refusing library is this machine's, the programs another's";
    const std::vector<std::string> pictures = write_example_pictures(dir.string());
    fs::copy_file(LARGEST_BLOCK_FILE, path("largest.dat"));
    std::string eight;
    for (int i = 0; i < 8; i++)
        eight += " '" + pictures[i % pictures.size()] + "'";
    const struct {
        const char *what;
        std::string command;
        int code;
        std::string line;
    } cases[] = {
        {"extract", "block-painter-blocks extract largest.dat out", 4,
         "block-painter-blocks: \"largest.dat\": out of memory\n"},
        {"make", "block-painter-blocks make made.dat" + eight, 4,
         "block-painter-blocks: \"made.dat\": out of memory\n"},
        {"play", "block-painter largest.dat", 1,
         "block-painter: cannot load the blocks: \"largest.dat\": out of memory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        long refused = 1;
        for (;; refused++) {
            SCOPED_TRACE("allocation " + std::to_string(refused));
            const outcome o =
                shell("exec " + c.command, {{"LD_PRELOAD", FAILING_ALLOCATIONS_PATH},
                                            {"FAIL_LOADER_ALLOCATION", std::to_string(refused)},
                                            {"LOADER_ALLOCATIONS", path("asked")}});
            fs::remove_all(path("out"));
            fs::remove(path("made.dat"));
            reported();
            if (o.code == 0)
                break;
            EXPECT_EQ(o.signal, 0) << o.err;
            EXPECT_EQ(o.code, c.code) << o.err;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
            EXPECT_EQ(o.err.substr(0, c.line.size()), c.line);
            const std::string end = "out of memory\n";
            EXPECT_TRUE(o.err.size() >= end.size() &&
                        o.err.compare(o.err.size() - end.size(), end.size(), end) == 0)
                << o.err;
            if (refused > 1000)
                FAIL() << "still refused after 1000 allocations";
        }
        // Every allocation the loader asked for was refused once.
        EXPECT_EQ(e2e::contents_of(path("asked")), std::to_string(refused - 1) + "\n");
        EXPECT_GT(refused, 8)
            << "fewer allocations than blocks: the refusals were not the loader's";
        fs::remove(path("asked"));
    }
}

} // namespace

namespace e2e {
namespace {

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = driver::read_file((entry.path() / "stat").string()).value_or("");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent)
            found.push_back(std::stoi(name));
    }
    return found;
}

// The state of process `pid` as /proc gives it ('T' stopped), 0 once gone.
char state_of(pid_t pid) {
    const std::string stat =
        driver::read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

// Waits (START_TIMEOUT_S at most) until `done` holds.
bool eventually(const std::function<bool()> &done) {
    const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
    while (!done() && driver::now_ms() < deadline)
        driver::sleep_ms(10);
    return done();
}

// `play` with the real painter, on a display of its own, its private
// folders in a temporary folder of the test's own.
class play_with_painter : public painter_test {
  protected:
    void SetUp() override {
        if (emulated())
            GTEST_SKIP() << "the tool finds the painter beside it, this machine's";
        fs::create_directory(tmpdir());
    }
    std::string tmpdir() const { return scratch() + "/tmp"; }
    std::vector<std::string> private_folders() const {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(tmpdir()))
            found.push_back(entry.path().filename().string());
        return found;
    }
    start_options play_options() const {
        start_options o;
        o.program = BLOCKS_TOOL_PATH;
        o.args = {"play", "Cubes.dat"};
        o.env = {{"TMPDIR", tmpdir()}};
        return o;
    }
    // Starts play (this test's `painter` process) to its first frame; gives
    // the painter it runs.
    pid_t start_play() {
        start(play_options());
        if (HasFatalFailure())
            return 0;
        const std::vector<pid_t> painters = children_of(painter.pid());
        EXPECT_EQ(painters.size(), 1u);
        return painters.empty() ? 0 : painters[0];
    }
};

// The signal play passes on waits in a stopped painter, so play goes on to
// continue it: both end, nothing said, the folder gone.
TEST_F(play_with_painter, SigtermToPlayEndsAStoppedPainter) {
    const pid_t played = start_play();
    ASSERT_GT(played, 0);
    kill(played, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return state_of(played) == 'T'; })) << "not stopped";
    painter.signal(SIGTERM);
    ASSERT_TRUE(painter.wait(START_TIMEOUT_S)) << "play still runs";
    EXPECT_EQ(painter.exit_code(), 128 + SIGTERM);
    EXPECT_EQ(err(), "");
    expect_no_painter_window(*x);
    EXPECT_TRUE(private_folders().empty()) << testing::PrintToString(private_folders());
}

// Play ended by SIGKILL takes its painter with it; the folder it could not
// remove, the next play removes, and never that of a play still running.
TEST_F(play_with_painter, SigkillToPlayEndsThePainterAndTheNextPlayRemovesItsFolder) {
    const pid_t killed_painter = start_play();
    ASSERT_GT(killed_painter, 0);
    painter.signal(SIGKILL);
    ASSERT_TRUE(painter.wait(START_TIMEOUT_S));
    EXPECT_TRUE(eventually([&] {
        const char state = state_of(killed_painter);
        return state == 0 || state == 'Z';
    })) << "the painter still runs";
    expect_no_painter_window(*x);
    EXPECT_EQ(private_folders().size(), 1u) << "the folder of the play killed";

    // A play that runs: the folder of the one killed goes.
    ASSERT_GT(start_play(), 0);
    const std::vector<std::string> running = private_folders();
    EXPECT_EQ(running.size(), 1u) << testing::PrintToString(running);

    // Another play beside it, on no display: its painter fails, and it
    // removes its own folder and leaves the running one's.
    driver::process::options o;
    o.argv = {BLOCKS_TOOL_PATH, "play", "Cubes.dat"};
    o.cwd = scratch() + "/work";
    o.env_set = {{"TMPDIR", tmpdir()}};
    o.env_unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    driver::process beside(o);
    ASSERT_TRUE(beside.wait(START_TIMEOUT_S));
    EXPECT_EQ(beside.exit_code(), 1);
    EXPECT_EQ(private_folders(), running);

    ASSERT_GE(quit(), 0);
    EXPECT_EQ(painter.exit_code(), 0);
    EXPECT_TRUE(private_folders().empty()) << testing::PrintToString(private_folders());
}

} // namespace
} // namespace e2e
