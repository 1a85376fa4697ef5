// What one logic tick and one frame cost, on memory bitmaps with the library
// started without hardware, side by side with the least a frame can cost:
// the same bytes moved by memcpy and memset.
//
// The tick and the frame are the program's own (apply_tick, present_frame),
// driven through the key table and the globals as the frame loop drives them;
// a memory bitmap stands for the screen. The blocks are the real ones from
// data/Cubes.dat.
#include "block_file.h"
#include "blocks.h"
#include "canvas.h"
#include "clock.h"
#include "config.h"
#include "frame.h"

#include <allegro.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int BYTES_PER_PIXEL = COLOUR_DEPTH / 8;
constexpr std::size_t PICTURE_BYTES =
    static_cast<std::size_t>(DISPLAY_WIDTH) * DISPLAY_HEIGHT * BYTES_PER_PIXEL;
// What a frame moves: the canvas into the back buffer, the back buffer to the
// display, the back buffer cleared.
constexpr std::int64_t FRAME_BYTES = 3 * static_cast<std::int64_t>(PICTURE_BYTES);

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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FRAME_BYTES);
}

// The same bytes a frame moves, with nothing else: the canvas copied into the
// back buffer, the back buffer copied to the display, the back buffer cleared.
struct floor_buffers {
    std::vector<char> canvas = std::vector<char>(PICTURE_BYTES, 1);
    std::vector<char> back = std::vector<char>(PICTURE_BYTES);
    std::vector<char> display = std::vector<char>(PICTURE_BYTES);
};

void move_floor_bytes(floor_buffers &b) {
    std::memcpy(b.back.data(), b.canvas.data(), PICTURE_BYTES);
    std::memcpy(b.display.data(), b.back.data(), PICTURE_BYTES);
    std::memset(b.back.data(), 0, PICTURE_BYTES);
    benchmark::DoNotOptimize(b.back.data());
    benchmark::DoNotOptimize(b.display.data());
    benchmark::ClobberMemory();
}

void BM_floor(benchmark::State &state) {
    floor_buffers buffers;
    for (auto _ : state)
        move_floor_bytes(buffers);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FRAME_BYTES);
}

constexpr int SIDE_BY_SIDE_STAMPS[] = {0, FEW_STAMPS, MANY_STAMPS};
BITMAP *more_canvases[2] = {}; // for the side-by-side frames, beside the program's own

double thread_cpu_ns() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e9 + now.tv_nsec;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The floor and the frames on the three canvases, taken in turn in every
// iteration and each timed on its own: whatever else the machine does falls
// on all four alike, so their ratios hold even when the machine is busy,
// which separate benchmarks, minutes apart, cannot promise. Counters hold
// the median CPU time of each (in microseconds) and the ratios.
void BM_side_by_side(benchmark::State &state) {
    BITMAP *const own_canvas = canvas;
    BITMAP *const canvases[] = {own_canvas, more_canvases[0], more_canvases[1]};
    constexpr int CASES = std::size(SIDE_BY_SIDE_STAMPS);
    for (int i = 0; i < CASES; i++) {
        canvas = canvases[i];
        prepare_picture(SIDE_BY_SIDE_STAMPS[i]);
    }
    floor_buffers buffers;
    std::vector<double> floor_ns, frame_ns[CASES];
    for (auto _ : state) {
        double start = thread_cpu_ns();
        move_floor_bytes(buffers);
        floor_ns.push_back(thread_cpu_ns() - start);
        for (int i = 0; i < CASES; i++) {
            canvas = canvases[i];
            start = thread_cpu_ns();
            present_frame(display);
            benchmark::ClobberMemory();
            frame_ns[i].push_back(thread_cpu_ns() - start);
        }
    }
    canvas = own_canvas;

    const double floor = median(floor_ns), empty = median(frame_ns[0]);
    state.counters["floor_us"] = floor / 1e3;
    for (int i = 0; i < CASES; i++) {
        const std::string stamps = std::to_string(SIDE_BY_SIDE_STAMPS[i]);
        const double frame = median(frame_ns[i]);
        state.counters["frame_" + stamps + "_us"] = frame / 1e3;
        state.counters["frame_" + stamps + "_x_floor"] = frame / floor;
        if (i > 0)
            state.counters["frame_" + stamps + "_vs_0_pct"] = 100 * (frame - empty) / empty;
    }
}

BENCHMARK(BM_tick_no_key);
BENCHMARK(BM_tick_arrows);
BENCHMARK(BM_tick_space);
BENCHMARK(BM_floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame)
    ->ArgName("stamps")
    ->Arg(0)
    ->Arg(FEW_STAMPS)
    ->Arg(MANY_STAMPS)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_side_by_side)->Unit(benchmark::kMicrosecond);

// Whether a run ended in an error. Google Benchmark 1.8 (Debian 13) says so
// in `skipped`, 1.7 (Debian 12) in `error_occurred`: the first overload is
// taken where the old member is there, the second elsewhere.
template <typename R>
auto run_failed(const R &run, int) -> decltype(static_cast<bool>(run.error_occurred)) {
    return run.error_occurred;
}
template <typename R> bool run_failed(const R &run, long) {
    return static_cast<bool>(run.skipped);
}

// Passes everything on to the usual console or JSON output, and keeps, for
// the figures printed at the end, every benchmark's CPU time a run and the
// side-by-side counters: their medians over the repetitions (only those are
// shown when only aggregates are reported).
class collecting_reporter : public benchmark::BenchmarkReporter {
  public:
    explicit collecting_reporter(benchmark::BenchmarkReporter *shown) : shown_(shown) {}

    bool ReportContext(const Context &context) override { return shown_->ReportContext(context); }

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run_failed(run, 0)) {
                failures_++;
                continue;
            }
            keep(run, run.run_name.str() + "_cpu_ns",
                 run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
            if (run.run_name.function_name == "BM_side_by_side")
                for (const auto &[name, counter] : run.counters)
                    keep(run, name, counter.value);
        }
        shown_->ReportRuns(runs);
    }

    void Finalize() override { shown_->Finalize(); }

    int failures() const { return failures_; }

    // Every figure kept, in the order first seen: its median.
    std::vector<std::pair<std::string, double>> figures() const {
        std::vector<std::pair<std::string, double>> out;
        for (const std::string &name : order_) {
            if (const auto found = medians_.find(name); found != medians_.end())
                out.emplace_back(name, found->second);
            else if (const auto all = repetitions_.find(name); all != repetitions_.end())
                out.emplace_back(name, median(all->second));
        }
        return out;
    }

  private:
    void keep(const Run &run, const std::string &name, double value) {
        if (std::find(order_.begin(), order_.end(), name) == order_.end())
            order_.push_back(name);
        if (run.run_type == Run::RT_Iteration)
            repetitions_[name].push_back(value);
        else if (run.aggregate_name == "median")
            medians_[name] = value;
    }

    benchmark::BenchmarkReporter *shown_;
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> repetitions_;
    std::map<std::string, double> medians_;
    int failures_ = 0;
};

// One "NAME VALUE" line a figure, for bench/run.sh: each benchmark's CPU
// time a run as NAME_cpu_ns (BM_tick_no_key_cpu_ns, BM_frame/stamps:0_cpu_ns)
// and the side-by-side counters under their own names (floor_us,
// frame_1000_us, frame_1000_x_floor, frame_1000_vs_0_pct).
void print_figures(const collecting_reporter &results) {
    std::printf("\nFigures, medians over the repetitions:\n");
    for (const auto &[name, value] : results.figures())
        std::printf("%s %.3f\n", name.c_str(), value);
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
    const result<DATAFILE *, block_set_problem> loaded = load_block_set(BLOCK_FILE_PATH);
    if (!loaded) {
        std::fprintf(stderr, "painter-bench: cannot load the blocks: %s\n",
                     loaded.failure().line.c_str());
        return 1;
    }
    block_set = loaded.value();
    // In the program's order: the screen, then the back buffer, then the canvas.
    display = create_cleared_bitmap();
    back_buffer = display ? create_cleared_bitmap() : nullptr;
    canvas = back_buffer ? create_cleared_bitmap() : nullptr;
    for (BITMAP *&more : more_canvases)
        more = canvas ? create_cleared_bitmap() : nullptr;
    if (!more_canvases[1]) {
        std::fprintf(stderr, "painter-bench: out of memory\n");
        return 1;
    }

    benchmark::BenchmarkReporter *const shown = benchmark::CreateDefaultDisplayReporter();
    collecting_reporter reporter(shown);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Only beside the console table: it would spoil JSON or CSV output.
    if (dynamic_cast<benchmark::ConsoleReporter *>(shown))
        print_figures(reporter);

    for (BITMAP *more : more_canvases)
        destroy_bitmap(more);
    destroy_bitmap(canvas);
    destroy_bitmap(back_buffer);
    destroy_bitmap(display);
    unload_datafile(block_set);
    // A benchmark that failed its own check measured the wrong thing.
    return reporter.failures() ? 1 : 0;
}
