/*
 * Drives the painter through its X display and judges it by captured pixels: keys go in, and a
 * difference or a standstill between two captures tells that it has reacted or come to rest.
 * script_runner only borrows the display that running_painter owns, so the painter object has to
 * outlive it. run_session and measure share one order: construct, start, send keys, settle, stop.
 * An error on the way leaves the cleaning up to running_painter's destructor, which releases the
 * keys and kills the child.
 */
#include "session.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace driver {

namespace {

// step() and measure() both spell this limit out as "3 s" in their messages, so the texts have to
// change with it.
constexpr double KEY_CHANGE_TIMEOUT_MS = 3000;

// The first line of the painter's stderr, for a failure's message.
std::string first_line(const std::optional<std::string> &text) {
    if (!text)
        return "(its stderr cannot be read)";
    std::string line = text->substr(0, text->find('\n'));
    return line.empty() ? "(nothing on stderr)" : line;
}

} // namespace

// ---- Script commands ---------------------------------------------------

Window script_runner::picture() const {
    const Window w = d_.find_picture();
    if (!w)
        throw error("no painter window on this display");
    return w;
}

void script_runner::hold(const std::string &key, double ms) const {
    d_.hold(key, ms);
}

// Each capture that differs becomes the reference for the next. Running out of time is no error:
// the latest capture is returned even if the picture still moves, so a caller cannot tell the two
// cases apart.
image script_runner::settle(Window w, double quiet_ms, double timeout_ms) const {
    const double deadline = now_ms() + timeout_ms;
    image before = d_.capture(w);
    for (;;) {
        sleep_ms(quiet_ms);
        image now = d_.capture(w);
        if (now.pixels == before.pixels || now_ms() > deadline)
            return now;
        before = std::move(now);
    }
}

void script_runner::step(const std::string &key, int n) const {
    const Window w = picture();
    for (int i = 0; i < n; i++) {
        const image before = d_.capture(w);
        d_.key_down(key);
        const double deadline = now_ms() + KEY_CHANGE_TIMEOUT_MS;
        bool changed = false;
        while (!changed && now_ms() < deadline) {
            sleep_ms(2); // polls gently: the painter needs the processor too
            changed = d_.capture(w).pixels != before.pixels;
        }
        // Released before the check, so that a step that fails leaves no key down.
        d_.key_up(key);
        if (!changed)
            throw error("the picture did not change within 3 s of pressing " + key);
        // The next round's reference picture must be a still one, or leftover movement from this
        // press would count as the answer to the next.
        settle(w, 60);
    }
}

void script_runner::run_line(const std::string &raw, const std::string &where) const {
    // A "#" anywhere starts a comment, so no argument can contain one. Without it find gives npos
    // and substr keeps the whole line.
    const std::string line = raw.substr(0, raw.find('#'));
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return;
    auto fail = [&](const std::string &what) { throw error(where + ": " + what); };
    auto number = [&](const std::string &text) {
        char *end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so "300ms" leaves end at the "m" and
        // is refused, as is "-1".
        if (text.empty() || *end || v < 0)
            fail("\"" + text + "\" is not a number of at least 0");
        return v;
    };
    const std::string &c = words[0];
    const size_t args = words.size() - 1;
    if (c == "hold" && args == 2)
        hold(words[1], number(words[2]));
    else if (c == "down" && args == 1)
        d_.key_down(words[1]);
    else if (c == "up" && args == 1)
        d_.key_up(words[1]);
    else if (c == "step" && (args == 1 || args == 2))
        step(words[1], args == 2 ? static_cast<int>(number(words[2])) : 1);
    else if (c == "wait" && args == 1)
        sleep_ms(number(words[1]));
    else if (c == "capture" && args == 1)
        settle(picture()).save_png(words[1]);
    else
        fail("cannot read \"" + line + "\" (commands: hold KEY MS, down KEY, up KEY, " +
             "step KEY [N], wait MS, capture FILE.png)");
}

void script_runner::run_file(const std::string &path) const {
    std::ifstream in(path);
    if (!in)
        throw error("cannot read the script " + path);
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        try {
            run_line(line, path + ":" + std::to_string(number));
        } catch (...) {
            // A "down" without its "up" leaves a key held from line to line; it must not stay
            // pressed after the script, whether that fails here or reaches its end.
            d_.release_all();
            throw;
        }
    }
    d_.release_all();
}

point locate_lone_block(const image &p, int size) {
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            if (p.at(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        throw error("the cursor is not in the picture");
    // An edge at 0 may be a clipped one, so the opposite edge is used instead. With size 40 and
    // columns 0 to 29 lit, x is 29 - 39 = -10; a block wholly visible at 0 ends at 39 and still
    // gives 0. One clipped on the right has left > 0, which is its true position.
    return {left > 0 ? left : right - (size - 1), top > 0 ? top : bottom - (size - 1)};
}

// ---- A painter of our own ----------------------------------------------

running_painter::running_painter(const painter_options &o) : o_(o) {
    if (o.virtual_display) {
        server_ = std::make_unique<virtual_display>(800, 600, 16);
        name_ = server_->name();
    } else {
        name_ = o.display_name;
        if (name_.empty()) {
            const char *env = std::getenv("DISPLAY");
            name_ = env ? env : "";
        }
        if (name_.empty())
            throw error("no X display: DISPLAY is not set (--virtual starts one)");
    }
    display_ = std::make_unique<display>(name_);
}

// The painter is killed here, before the members go. They are destroyed in reverse order of
// declaration: the folder with its stderr, then the display connection, and the virtual server
// last.
running_painter::~running_painter() {
    if (display_)
        display_->release_all();
    painter_.kill_and_wait();
}

double running_painter::start(double timeout_s) {
    // The child enters data_dir before exec, where a relative painter path would no longer lead to
    // the program. realpath allocates its result, hence the free below.
    char *absolute = realpath(o_.painter.c_str(), nullptr);
    if (!absolute)
        throw error("no painter at " + o_.painter + " (build it first)");
    const std::string program = absolute;
    std::free(absolute);
    // A window left by another painter could be taken for the first frame of the one about to
    // start.
    if (display_->find_titled())
        throw error("a painter window is already open on " + name_);

    process::options po;
    po.argv = {program};
    po.cwd = o_.data_dir;
    po.env_set["DISPLAY"] = name_;
    po.stderr_path = scratch_.file("stderr.txt");
    painter_ = process(po);
    // Taken by the process constructor before it forks, so the result includes the time to create
    // the child.
    const double started = painter_.started_ms();
    const double deadline = started + timeout_s * 1000;
    for (;;) {
        std::string why;
        if (Window w = display_->first_frame_now(PAINTER_TITLE, &why)) {
            picture_ = w;
            return now_ms() - started;
        }
        if (!painter_.running())
            throw error(
                "the painter ended (exit code " + std::to_string(painter_.exit_code()) +
                ") before its first frame: " + first_line(read_file(scratch_.file("stderr.txt"))));
        if (now_ms() > deadline)
            throw error("no first frame within " + std::to_string(static_cast<int>(timeout_s)) +
                        " s: " + why);
        sleep_ms(1);
    }
}

// Esc stays down for the whole wait and is released before anything can throw. The painter may be
// started again after a normal return.
void running_painter::stop(double timeout_s) {
    display_->key_down("Escape");
    const bool ended = painter_.wait(timeout_s);
    display_->key_up("Escape");
    if (!ended) {
        painter_.kill_and_wait();
        throw error("the painter did not end within " +
                    std::to_string(static_cast<int>(timeout_s)) + " s of holding Esc");
    }
    if (painter_.exit_code() != 0)
        throw error("the painter ended with exit code " + std::to_string(painter_.exit_code()) +
                    ": " + first_line(read_file(scratch_.file("stderr.txt"))));
    // Its windows go with its connection; wait until the server agrees.
    const double deadline = now_ms() + timeout_s * 1000;
    // Without this wait a start() right after could still find the old window and refuse.
    while (display_->find_titled() && now_ms() < deadline)
        sleep_ms(5);
    picture_ = 0;
}

void run_session(const painter_options &o, const std::string &script, const std::string &out_png) {
    running_painter p(o);
    p.start();
    script_runner runner(p.x());
    runner.run_file(script);
    runner.settle(p.picture()).save_png(out_png);
    p.stop();
}

// ---- Measurements ------------------------------------------------------

namespace {

// Sorts its own copy, so the caller's order stays. An even count gives the mean of the middle two:
// 1, 2, 4, 9 gives 3. It needs at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest-rank percentile.
double percentile(std::vector<double> v, double pct) {
    std::sort(v.begin(), v.end());
    // For 60 values and 95 percent the rank is 57, so v[56] is returned and three values lie above
    // it. The clamp turns rank 0, from a percentage of 0, into 1.
    size_t rank = static_cast<size_t>(std::ceil(pct / 100 * v.size()));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

} // namespace

measurements measure(const measure_options &o, std::ostream &log) {
    measurements m;
    running_painter p(o);
    const display &d = p.x();
    script_runner runner(d);

    // Start-up: from just before the process is made to the first frame
    // seen on the display.
    std::vector<double> starts;
    for (int i = 0; i < o.starts; i++) {
        starts.push_back(p.start());
        log << "measure: start " << i + 1 << ": " << starts.back() << " ms to the first frame\n";
        // The last painter is left running for the measurements that follow.
        if (i + 1 < o.starts)
            p.stop();
    }
    m.startup_ms = median(starts);
    const Window w = p.picture();

    // Latency: from sending the key press to the first capture that differs.
    // Presses start at random moments, so they fall anywhere in a tick.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> jitter(0, 40);
    std::vector<double> latencies;
    const image first = runner.settle(w, 80);
    point at = locate_lone_block(first);
    for (int i = 0; i < o.presses; i++) {
        // The press has to move the block, or no change would ever be seen. It goes left until x
        // is under 30, then right again, which keeps it off the left edge.
        const std::string key = at.x < 30 ? "Right" : "Left";
        // A strip round the cursor: small captures poll quickly.
        const int left = std::max(0, at.x - 12), width = std::min(64, first.width - left);
        const image before = d.capture(w, left, 0, width, 48);
        sleep_ms(jitter(random));
        const double pressed = now_ms();
        d.key_down(key);
        double seen = 0;
        while (!seen) {
            if (d.capture(w, left, 0, width, 48).pixels != before.pixels)
                seen = now_ms();
            else if (now_ms() - pressed > KEY_CHANGE_TIMEOUT_MS)
                break;
            else
                sleep_ms(0.3);
        }
        d.key_up(key);
        if (!seen)
            throw error("the picture did not change within 3 s of pressing " + key);
        latencies.push_back(seen - pressed);
        at = locate_lone_block(runner.settle(w, 80));
    }
    m.presses = static_cast<int>(latencies.size());
    m.latency_median_ms = median(latencies);
    m.latency_p95_ms = percentile(latencies, 95);
    log << "measure: latency over " << m.presses << " presses: median " << m.latency_median_ms
        << " ms, 95th percentile " << m.latency_p95_ms << " ms\n";

    // Tick rate: arrows held for the whole time (right, then down, so the
    // cursor stays in the picture); every tick moves it 3 pixels.
    const point from = locate_lone_block(runner.settle(w, 80));
    // Right gets 55 percent of the time and Down the rest: 5.5 s and 4.5 s of the default 10.
    const double right_ms = o.tick_seconds * 550, total_ms = o.tick_seconds * 1000;
    d.key_down("Right");
    const double held_from = now_ms();
    // Sleeps to a moment counted from held_from, so the time the key calls take does not add up.
    sleep_ms(held_from + right_ms - now_ms());
    d.key_up("Right");
    d.key_down("Down");
    sleep_ms(held_from + total_ms - now_ms());
    d.key_up("Down");
    const double held_ms = now_ms() - held_from;
    const point to = locate_lone_block(runner.settle(w, 120));
    // One arrow is held at a time, so the two distances can be added: 600 pixels right and 300
    // down make 300 ticks. They are divided by the time really held, not the time asked for.
    const double ticks = ((to.x - from.x) + (to.y - from.y)) / 3.0;
    m.tick_seconds = held_ms / 1000;
    m.tick_rate = ticks / m.tick_seconds;
    log << "measure: " << ticks << " ticks in " << m.tick_seconds << " s of held arrows\n";

    p.stop();
    return m;
}

} // namespace driver
