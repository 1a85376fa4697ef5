// Block files as the painter's Cubes.dat, each a test of its own: the damaged
// ones and the ones made to cost far more than their size that tests/files
// makes (NAME.dat, with NAME.txt holding "first frame" when the painter must
// take it, else the line it must print), the usual data/Cubes.dat, and things
// that are not files, or not real ones. Each gets its verdict within a second of start: the
// first frame, or its one line and exit code 2, never a signal. And the
// painter's peak memory stays within 64 MB of its usual footprint. (A second
// on an idle machine: on a busy one, the second is stretched as much as the
// machine is slower than idle at that moment, measured around the run.)
#include "harness.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string LOAD_FAILURE = "block-painter: cannot load the blocks: \"Cubes.dat\": ";
const std::string FIRST_FRAME = "first frame";

// Bounds of time, each multiplied by emulator_slowdown() when the painter is
// another machine's, run by an emulator.
constexpr double VERDICT_MS = 1000;
// A case that has given no verdict by then is killed: it has failed anyway,
// and the next case should not wait for it.
constexpr double CASE_CAP_S = 10;
constexpr long EXTRA_KB = 64 * 1024;

// How a case puts its Cubes.dat in place.
enum class made { from_file, fifo, directory, symlink, sparse };

struct file_case {
    std::string name; // the test's name: letters, digits and _
    made how;
    std::string from;     // the file it copies, or what the link points to
    std::string expected; // FIRST_FRAME, or the line the painter prints
};

// For gtest's listing and messages: the case by name, not its bytes.
void PrintTo(const file_case &c, std::ostream *out) {
    *out << (c.from.empty() ? c.name : c.from);
}

std::string test_name(const std::string &file_name) {
    std::string name = file_name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The NAME.dat / NAME.txt pairs a file maker wrote in `folder`, by name. A
// .dat without its .txt expects "", which no painter prints: its test fails
// and says so.
std::vector<file_case> made_files(const std::string &folder) {
    std::vector<file_case> cases;
    std::error_code absent;
    for (const auto &entry : fs::directory_iterator(folder, absent)) {
        const fs::path dat = entry.path();
        if (dat.extension() != ".dat")
            continue;
        fs::path txt = dat;
        std::string expected =
            driver::read_file(txt.replace_extension(".txt").string()).value_or("");
        if (!expected.empty() && expected.back() == '\n')
            expected.pop_back();
        cases.push_back({test_name(dat.stem().string()), made::from_file, dat.string(), expected});
    }
    std::sort(cases.begin(), cases.end(),
              [](const file_case &a, const file_case &b) { return a.name < b.name; });
    return cases;
}

const std::vector<file_case> NOT_FILES = {
    {"fifo", made::fifo, "", LOAD_FAILURE + "is a FIFO, not a regular file"},
    {"directory", made::directory, "", LOAD_FAILURE + "is a directory, not a regular file"},
    {"dev_zero", made::symlink, "/dev/zero",
     LOAD_FAILURE + "is a character device, not a regular file"},
    {"dev_urandom", made::symlink, "/dev/urandom",
     LOAD_FAILURE + "is a character device, not a regular file"},
    {"sparse_10GiB", made::sparse, "",
     LOAD_FAILURE + "the file is 10737418240 bytes, more than the 16777216 a data file may be"},
    // A regular file whose size reads 0, which gives 8 bytes for every page
    // of the address space.
    {"proc_pagemap", made::symlink, "/proc/self/pagemap",
     LOAD_FAILURE + "its size reads as 0 bytes, yet reading it gives more: a pseudo-file such as "
                    "those in /proc, not a data file"},
};

const file_case USUAL = {"data_Cubes", made::from_file, SOURCE_DIR "/data/Cubes.dat", FIRST_FRAME};

void make(const file_case &c, const std::string &path) {
    switch (c.how) {
    case made::from_file: {
        // A hard link where it can be (the files are up to 16 MiB), a copy
        // across file systems.
        std::error_code elsewhere;
        fs::create_hard_link(c.from, path, elsewhere);
        if (elsewhere)
            fs::copy_file(c.from, path);
        break;
    }
    case made::fifo: // with no writer: opening it for reading would wait for ever
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make the FIFO " + path);
        break;
    case made::directory:
        fs::create_directory(path);
        break;
    case made::symlink:
        fs::create_symlink(c.from, path);
        break;
    case made::sparse:
        std::ofstream(path).close();
        fs::resize_file(path, 10ull << 30);
        break;
    }
}

// What one run of the painter came to.
struct outcome {
    std::string verdict; // FIRST_FRAME, or what the painter printed on stderr
    std::string out;     // and on stdout
    int code = -1;       // exit code, -1 when a signal ended it
    int signal = 0;
    double ms = 0; // from start to the verdict
    long peak_kb = 0;
};

class cubes_dat : public painter_test, public testing::WithParamInterface<file_case> {
  protected:
    // Starts the painter on `c` and waits for its verdict: the first frame
    // (then Esc ends it), or its end. Kills it after CASE_CAP_S.
    outcome play(const file_case &c) {
        outcome o;
        // A window left from a run before would pass for this run's.
        const double gone = driver::now_ms() + 5000;
        while (x && x->find_titled() && driver::now_ms() < gone)
            driver::sleep_ms(10);
        start_options so;
        so.copy_data = false;
        so.make_cubes = [&c](const std::string &path) { make(c, path); };
        launch(so);
        if (HasFatalFailure())
            return o;
        const double deadline = painter.started_ms() + CASE_CAP_S * 1000 * emulator_slowdown();
        while (painter.running() && driver::now_ms() < deadline) {
            if (x->first_frame_now()) {
                o.ms = driver::now_ms() - painter.started_ms();
                o.verdict = FIRST_FRAME;
                quit();
                break;
            }
            driver::sleep_ms(10); // gently: a capture costs the painter's X server
        }
        if (!painter.wait(0))
            painter.kill_and_wait();
        if (o.verdict.empty()) {
            o.ms = painter.ended_ms() - painter.started_ms();
            o.verdict = err();
            if (!o.verdict.empty() && o.verdict.back() == '\n')
                o.verdict.pop_back();
        }
        o.out = out();
        o.code = painter.exit_code();
        o.signal = painter.end_signal();
        o.peak_kb = painter.peak_rss_kb();
        return o;
    }

    // The painter's peak memory with data/Cubes.dat, from start through the
    // first frame to Esc: what every case is held against. Each case is a
    // process of its own, so the figure is kept in a file beside the cases
    // for the painter as built (its size and time), and measured only when
    // that is missing or stale.
    long usual_peak_kb() {
        return static_cast<long>(kept_for_this_painter(BLOCK_FILES_DIR "/usual-peak-rss", [this] {
            const outcome usual = play(USUAL);
            EXPECT_EQ(usual.verdict, FIRST_FRAME) << "the usual Cubes.dat";
            EXPECT_EQ(usual.code, 0) << "the usual Cubes.dat";
            return usual.verdict == FIRST_FRAME && usual.code == 0 ? double(usual.peak_kb) : 0.0;
        }));
    }
};

std::string case_name(const testing::TestParamInfo<file_case> &info) {
    return info.param.name;
}

TEST_P(cubes_dat, VerdictWithinASecondInBoundedMemory) {
    const file_case &c = GetParam();
    const long usual_kb = usual_peak_kb();
    ASSERT_GT(usual_kb, 0) << "no peak memory measured for the usual Cubes.dat";

    // A second on an idle machine for the painter built here; on a busy
    // one, or under an emulator, as much more as they are slower.
    time_bound bound;
    outcome o = play(c);
    double verdict_ms = bound(VERDICT_MS);
    const auto right = [&c](const outcome &run) {
        return run.verdict == c.expected && run.code == (c.expected == FIRST_FRAME ? 0 : 2) &&
               run.out.empty();
    };
    // A case late but otherwise right runs once more: the machine's pace is
    // sampled, and the load may have come in a burst between the samples.
    if (right(o) && o.ms >= verdict_ms) {
        std::printf("late at first: %.0f ms with %s; once more\n", o.ms, bound.note().c_str());
        bound = time_bound();
        o = play(c);
        verdict_ms = bound(VERDICT_MS);
    }
    ASSERT_FALSE(HasFatalFailure());
    std::printf("%s: %.0f ms, %ld KiB peak (usual %ld KiB): %s\n", c.name.c_str(), o.ms, o.peak_kb,
                usual_kb, o.verdict.substr(0, 120).c_str());
    RecordProperty("verdict_ms", std::to_string(o.ms));
    RecordProperty("peak_rss_kb", std::to_string(o.peak_kb));

    EXPECT_EQ(o.signal, 0) << "the painter was ended by signal " << o.signal
                           << (o.signal == SIGKILL ? " (killed after no verdict in 10 s)" : "");
    EXPECT_EQ(o.verdict, c.expected);
    if (c.expected == FIRST_FRAME)
        EXPECT_EQ(o.code, 0) << "after Esc";
    else
        EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "") << "on stdout";
    EXPECT_LT(o.ms, verdict_ms) << "milliseconds from start to the verdict, more than "
                                << VERDICT_MS << " on an idle machine allows with " << bound.note();
    EXPECT_GT(o.peak_kb, 0) << "no peak memory measured";
    EXPECT_LE(o.peak_kb, usual_kb + EXTRA_KB)
        << "peak resident memory in KiB, more than 64 MB over the usual " << usual_kb << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Usual, cubes_dat, testing::Values(USUAL), case_name);
INSTANTIATE_TEST_SUITE_P(Damaged, cubes_dat,
                         testing::ValuesIn(made_files(BLOCK_FILES_DIR "/damaged")), case_name);
INSTANTIATE_TEST_SUITE_P(Hostile, cubes_dat,
                         testing::ValuesIn(made_files(BLOCK_FILES_DIR "/hostile")), case_name);
INSTANTIATE_TEST_SUITE_P(NotAFile, cubes_dat, testing::ValuesIn(NOT_FILES), case_name);

// The cases above come from the makers' folders: a maker that made too few
// would otherwise pass unseen.
TEST(block_file_makers, MadeTheirFiles) {
    EXPECT_GT(made_files(BLOCK_FILES_DIR "/damaged").size(), 50u);
    EXPECT_GT(made_files(BLOCK_FILES_DIR "/hostile").size(), 0u);
}

} // namespace
} // namespace e2e
