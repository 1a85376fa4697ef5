// What one logic tick and one frame cost, on memory bitmaps with the library
// started without hardware, side by side with the least a frame can cost:
// the same bytes moved by memcpy and memset.
//
// The tick and the frame are the program's own (apply_tick, present_frame),
// driven through the key table and the globals as the frame loop drives them;
// a memory bitmap stands for the screen. The blocks are the real ones from
// data/Cubes.dat.
#include "blocks.h"
#include "canvas.h"
#include "clock.h"
#include "config.h"
#include "frame.h"

#include <allegro.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int BYTES_PER_PIXEL = COLOUR_DEPTH / 8;
constexpr std::size_t PICTURE_BYTES =
    static_cast<std::size_t>(DISPLAY_WIDTH) * DISPLAY_HEIGHT * BYTES_PER_PIXEL;

// The stamp counts the frame is measured on: an empty canvas, a picture
// someone might draw, and far more than anyone would.
constexpr int FEW_STAMPS = 1000;
constexpr int MANY_STAMPS = 100000;

// Where the cursor stands while frames are measured: wholly on the display,
// so the block is drawn in full.
constexpr int CURSOR_X = 380;
constexpr int CURSOR_Y = 280;

// Stamps land anywhere a block touches the canvas, edges included.
constexpr int STAMP_MARGIN = 40;

BITMAP *display = nullptr; // stands for the screen

void release_all_keys() {
    std::memset(const_cast<char *>(key), 0, KEY_MAX);
}

void hold(std::initializer_list<int> codes) {
    release_all_keys();
    for (int code : codes)
        key[code] = 1;
}

// A small deterministic generator, so every run stamps the same picture.
std::uint32_t next_random(std::uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The canvas cleared, then `stamps` blocks stamped on it through the
// program's own tick (space held, the cursor and block set between ticks),
// then the cursor put where frames are measured. The bitmaps themselves are
// made once, as in the program: where they lie in memory changes what a
// frame costs, so every case must use the same ones.
void prepare_picture(int stamps) {
    clear_bitmap(back_buffer);
    clear_bitmap(canvas);
    reset_cursor();
    hold({KEY_SPACE});
    std::uint32_t state = 12345;
    for (int i = 0; i < stamps; i++) {
        cursor_x =
            static_cast<int>(next_random(state) % (DISPLAY_WIDTH + STAMP_MARGIN)) - STAMP_MARGIN;
        cursor_y =
            static_cast<int>(next_random(state) % (DISPLAY_HEIGHT + STAMP_MARGIN)) - STAMP_MARGIN;
        block_index = i % BLOCK_COUNT;
        current_block = static_cast<BITMAP *>(block_set[block_index].dat);
        apply_tick();
    }
    release_all_keys();
    cursor_x = CURSOR_X;
    cursor_y = CURSOR_Y;
}

// The frame must have done its work: the display shows the canvas with the
// cursor on top, and the back buffer is cleared again.
std::string frame_fault() {
    BITMAP *expected = create_cleared_bitmap();
    draw_sprite(expected, canvas, 0, 0);
    draw_sprite(expected, current_block, cursor_x, cursor_y);
    std::string fault;
    for (int y = 0; y < DISPLAY_HEIGHT && fault.empty(); y++) {
        if (std::memcmp(display->line[y], expected->line[y], DISPLAY_WIDTH * BYTES_PER_PIXEL))
            fault = "the display differs from canvas + cursor on row " + std::to_string(y);
        for (int x = 0; x < DISPLAY_WIDTH && fault.empty(); x++)
            if (getpixel(back_buffer, x, y) != 0)
                fault = "the back buffer is not cleared on row " + std::to_string(y);
    }
    destroy_bitmap(expected);
    return fault;
}

void tick(benchmark::State &state, std::initializer_list<int> held) {
    prepare_picture(0);
    hold(held);
    for (auto _ : state) {
        apply_tick();
        benchmark::ClobberMemory();
    }
    release_all_keys();
}

void BM_tick_no_key(benchmark::State &state) {
    tick(state, {});
}
// All four arrows: every movement test is taken and the cursor stays put, so
// it neither drifts off the canvas nor overflows however long this runs.
void BM_tick_arrows(benchmark::State &state) {
    tick(state, {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT});
}
// At the measuring place the whole block is stamped in every tick.
void BM_tick_space(benchmark::State &state) {
    tick(state, {KEY_SPACE});
}

void BM_frame(benchmark::State &state) {
    prepare_picture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        present_frame(display);
        benchmark::ClobberMemory();
    }
    const std::string fault = frame_fault();
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 *
                            static_cast<std::int64_t>(PICTURE_BYTES));
}

// The same bytes a frame moves, with nothing else: the canvas copied into the
// back buffer, the back buffer copied to the display, the back buffer cleared.
void BM_floor(benchmark::State &state) {
    std::vector<char> from_canvas(PICTURE_BYTES, 1), back(PICTURE_BYTES), to_display(PICTURE_BYTES);
    for (auto _ : state) {
        std::memcpy(back.data(), from_canvas.data(), PICTURE_BYTES);
        std::memcpy(to_display.data(), back.data(), PICTURE_BYTES);
        std::memset(back.data(), 0, PICTURE_BYTES);
        benchmark::DoNotOptimize(back.data());
        benchmark::DoNotOptimize(to_display.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3 *
                            static_cast<std::int64_t>(PICTURE_BYTES));
}

// Besides the library's mean, median and spread: the fastest repetition, the
// one least disturbed by whatever else the machine was doing.
double fastest(const std::vector<double> &times) {
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_tick_no_key)->ComputeStatistics("min", fastest);
BENCHMARK(BM_tick_arrows)->ComputeStatistics("min", fastest);
BENCHMARK(BM_tick_space)->ComputeStatistics("min", fastest);
BENCHMARK(BM_floor)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_frame)
    ->ArgName("stamps")
    ->Arg(0)
    ->Arg(FEW_STAMPS)
    ->Arg(MANY_STAMPS)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// Passes everything on to the usual console or JSON output, and keeps the CPU
// times so the frames can be set against the floor at the end.
class collecting_reporter : public benchmark::BenchmarkReporter {
  public:
    explicit collecting_reporter(benchmark::BenchmarkReporter *shown) : shown_(shown) {}

    bool ReportContext(const Context &context) override { return shown_->ReportContext(context); }

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                failures_++;
                continue;
            }
            const double ns = run.GetAdjustedCPUTime() * nanoseconds_per(run.time_unit);
            if (run.run_type == Run::RT_Iteration)
                times_[run.run_name.str()].push_back(ns);
            else
                aggregates_[run.run_name.str() + "_" + run.aggregate_name] = ns;
        }
        shown_->ReportRuns(runs);
    }

    void Finalize() override { shown_->Finalize(); }

    int failures() const { return failures_; }

    // The median and the fastest over repetitions, in nanoseconds, from the
    // library's aggregates or, when there are none (a single repetition),
    // from the runs themselves; 0 when the benchmark did not run.
    double median_ns(const std::string &name) const {
        if (auto found = aggregates_.find(name + "_median"); found != aggregates_.end())
            return found->second;
        std::vector<double> times = runs_of(name);
        if (times.empty())
            return 0;
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    double fastest_ns(const std::string &name) const {
        if (auto found = aggregates_.find(name + "_min"); found != aggregates_.end())
            return found->second;
        return fastest(runs_of(name));
    }

  private:
    static double nanoseconds_per(benchmark::TimeUnit unit) {
        return 1e9 / benchmark::GetTimeUnitMultiplier(unit);
    }

    std::vector<double> runs_of(const std::string &name) const {
        auto found = times_.find(name);
        return found == times_.end() ? std::vector<double>{} : found->second;
    }

    benchmark::BenchmarkReporter *shown_;
    std::map<std::string, std::vector<double>> times_; // each repetition, unless hidden
    std::map<std::string, double> aggregates_;         // "BM_floor_median" and so on
    int failures_ = 0;
};

// Fixed-format lines that bench/run.sh reads back: for the floor and each
// frame, the median and the fastest repetition, then each against the floor
// and against the frame on an empty canvas.
void print_summary(const collecting_reporter &results) {
    const double floor[] = {results.median_ns("BM_floor"), results.fastest_ns("BM_floor")};
    const std::string empty_frame = "BM_frame/stamps:0";
    const double empty[] = {results.median_ns(empty_frame), results.fastest_ns(empty_frame)};
    if (floor[0] <= 0 || empty[0] <= 0)
        return;
    std::printf("\nFrame against its floor, CPU time: median | fastest of the repetitions\n");
    std::printf("floor: %.1f | %.1f us\n", floor[0] / 1e3, floor[1] / 1e3);
    for (int stamps : {0, FEW_STAMPS, MANY_STAMPS}) {
        const std::string name = "BM_frame/stamps:" + std::to_string(stamps);
        const double frame[] = {results.median_ns(name), results.fastest_ns(name)};
        if (frame[0] <= 0)
            continue;
        std::printf("frame %d stamps: %.1f | %.1f us; %.2f | %.2f x floor; "
                    "%+.1f | %+.1f %% against 0 stamps\n",
                    stamps, frame[0] / 1e3, frame[1] / 1e3, frame[0] / floor[0],
                    frame[1] / floor[1], 100 * (frame[0] - empty[0]) / empty[0],
                    100 * (frame[1] - empty[1]) / empty[1]);
    }
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "painter-bench: cannot start the Allegro library without hardware\n");
        return 1;
    }
    // As in the painter: the blocks are converted to 16 bits as they load.
    set_color_depth(COLOUR_DEPTH);
    std::string error;
    block_set = load_block_set(BLOCK_FILE_PATH, error);
    if (!block_set) {
        std::fprintf(stderr, "painter-bench: cannot load the blocks: %s\n", error.c_str());
        return 1;
    }
    // In the program's order: the screen, then the back buffer, then the canvas.
    display = create_cleared_bitmap();
    back_buffer = display ? create_cleared_bitmap() : nullptr;
    canvas = back_buffer ? create_cleared_bitmap() : nullptr;
    if (!canvas) {
        std::fprintf(stderr, "painter-bench: out of memory\n");
        return 1;
    }

    collecting_reporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Only beside the console table: it would spoil JSON or CSV output.
    if (dynamic_cast<benchmark::ConsoleReporter *>(benchmark::CreateDefaultDisplayReporter()))
        print_summary(reporter);

    destroy_bitmap(canvas);
    destroy_bitmap(back_buffer);
    destroy_bitmap(display);
    unload_datafile(block_set);
    // A benchmark that failed its own check measured the wrong thing.
    return reporter.failures() ? 1 : 0;
}
