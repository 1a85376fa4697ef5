// Higher-level driving built on driver.h: key steps that wait for the
// picture, driver scripts, a whole scripted session, and the measurements.
#pragma once

#include "driver.h"

#include <memory>
#include <ostream>
#include <string>

namespace driver {

// Runs driver commands, alone or from a script, on a running painter.
class script_runner {
  public:
    explicit script_runner(const display &d) : d_(d) {}

    void hold(const std::string &key, double ms) const;
    // `n` times: press `key`, wait until the painter's picture changes,
    // release it, and wait until the picture has settled again.
    void step(const std::string &key, int n) const;
    // Waits until two captures `quiet_ms` apart are equal (at most
    // `timeout_ms`); returns the settled picture.
    image settle(Window w, double quiet_ms = 120, double timeout_ms = 3000) const;
    // Runs one script line ("hold Right 300"); `where` names it in errors.
    void run_line(const std::string &line, const std::string &where) const;
    void run_file(const std::string &path) const;

  private:
    const display &d_;
    Window picture() const;
};

// Where the cursor's 40 x 40 block stands, from the bounding box of the
// non-black pixels of a picture that shows nothing else (an empty canvas).
// Works while the block is clipped at one edge. Throws when nothing shows.
struct point {
    int x, y;
};
point locate_lone_block(const image &picture, int block_size = 40);

// Starts the painter (on a display of its own or an existing one) and ends
// it with Esc.
struct painter_options {
    std::string painter = "build/block-painter";
    std::string data_dir = "data";
    std::string display_name;     // "" : $DISPLAY
    bool virtual_display = false; // start Xvfb 800x600x16 instead
};

class running_painter {
  public:
    explicit running_painter(const painter_options &o);
    ~running_painter();
    running_painter(const running_painter &) = delete;
    running_painter &operator=(const running_painter &) = delete;

    // Starts the painter and waits for its first frame; returns the
    // milliseconds from just before the start to the first frame seen.
    double start(double timeout_s = 20);
    // Holds Esc until the painter ends (at most `timeout_s`); throws if it
    // does not end with code 0.
    void stop(double timeout_s = 10);

    const display &x() const { return *display_; }
    Window picture() const { return picture_; }
    const std::string &display_name() const { return name_; }

  private:
    painter_options o_;
    std::unique_ptr<virtual_display> server_;
    std::string name_;
    std::unique_ptr<display> display_;
    scratch_folder scratch_; // the painter's stderr, in a folder of its own
    process painter_;
    Window picture_ = 0;
};

// Starts the painter, runs `script`, saves its picture to `out_png`, ends it.
void run_session(const painter_options &o, const std::string &script, const std::string &out_png);

struct measure_options : painter_options {
    int starts = 5;
    int presses = 60;
    double tick_seconds = 10;
};

struct measurements {
    double startup_ms = 0; // median over the starts
    double latency_median_ms = 0, latency_p95_ms = 0;
    int presses = 0;
    double tick_rate = 0;    // logic ticks per second
    double tick_seconds = 0; // how long the arrows were held for it
};

// Measures; progress goes to `log`.
measurements measure(const measure_options &o, std::ostream &log);

} // namespace driver
