// painter-driver: drives the block painter from outside, as a user would.
//
// It finds the painter's window on an X display, presses and releases keys
// through the XTest extension (held for real durations: a tap shorter than a
// logic tick may be missed), and captures the window's pixels with XGetImage,
// as raw pixel values for tests and as PNG for people. It can also start a
// virtual display (Xvfb) and the painter itself, so that tests, the
// screenshot script, ./run.sh and the measurements all share one tool.
//
// Nothing here links the painter or its library: only Xlib, XTest and libpng.
#pragma once

#include "error.h"
#include "scratch_folder.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace driver {

// Milliseconds on a monotonic clock.
double now_ms();
// Sleeps for `ms` milliseconds (really: restarted on interruption).
void sleep_ms(double ms);

// How many times longer than its own work a piece of work takes on this
// machine right now: the wall-clock time of `sample_ms` of one thread's CPU
// work, over that CPU time. 1 on an idle machine; about 3 when three times
// as many threads want to run as there are cores. A bound in time that
// must hold however busy the machine is (a verdict within a second) is
// scaled by it, measured in the same run.
double machine_slowdown(double sample_ms = 50);
// For a failure's message: "load average 31.2, the machine 2.4 times
// slower than idle".
std::string load_note(double slowdown_now);

// The painter's window title: the library names the window after the
// executable.
constexpr const char *PAINTER_TITLE = "block-painter";
// The class the library gives its windows (WM_CLASS): how the painter's own
// window is told from a dialog of the same title.
constexpr const char *PAINTER_CLASS = "Allegro";

// A rectangle of captured pixels, row by row.
struct image {
    int width = 0, height = 0;
    // Pixel values exactly as the X server holds them, in the visual's
    // format: at 16 bits 5-6-5 (the painter's own values), at 24 bits
    // 0xRRGGBB.
    std::vector<uint32_t> pixels;
    uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The pixel as 8-bit red, green, blue (each channel widened by repeating
    // its top bits), packed 0xRRGGBB.
    uint32_t rgb(int x, int y) const;
    // Writes the picture as an 8-bit RGB PNG; throws driver::error.
    void save_png(const std::string &path) const;
};

// ---- The first frame --------------------------------------------------

// What every painter frame shows before a key is pressed: a block at the
// top-left corner over black.
constexpr int FIRST_FRAME_BLOCK = 40;          // pixels, square
constexpr uint32_t TRANSPARENT_RGB = 0xFF00FF; // the painter's mask colour

// "" when `picture` shows a first frame; else what is wrong with it first.
// Without `block`, any block: something drawn within the top-left 40 x 40
// pixels, at least 200 of them (more than a stray cursor), none outside,
// and the corner pixel black (the corner of the painter's blocks is
// transparent). With `block` (40 x 40, TRANSPARENT_RGB where the canvas
// shows through), exactly that block: each channel compared in its top
// 5, 6 and 5 bits, the painter's own, however the X server widens them.
std::string first_frame_fault(const image &picture, const image *block = nullptr);

// One connection to an X display.
class display {
  public:
    // Opens `name`, or $DISPLAY when it is empty; throws driver::error when
    // it cannot, or when the server lacks the XTest extension.
    explicit display(const std::string &name = "");
    ~display();
    display(const display &) = delete;
    display &operator=(const display &) = delete;

    Display *x() const { return dpy_; }

    // The painter's picture: the largest viewable window of the X client
    // that owns a window titled `title` (for the full-screen driver an
    // override-redirect window, for the windowed driver the titled window
    // itself). 0 when there is none now.
    Window find_picture(const std::string &title = PAINTER_TITLE) const;
    // The window titled `title` (viewable or not), or 0.
    Window find_titled(const std::string &title = PAINTER_TITLE) const;
    // Every window of the server's tree below the root.
    std::vector<Window> all_windows() const;

    // A window of the server with a title, as a test looks at it.
    struct titled_window {
        Window id;
        std::string title;
        std::string wm_class; // the class half of WM_CLASS, "" for none
        bool viewable;
    };
    // Every window with a title (WM_NAME), in the order of all_windows.
    std::vector<titled_window> titled_windows() const;
    // Waits until a viewable window titled `title` that is not the
    // painter's (its class is not PAINTER_CLASS) is on the display, such
    // as a dialog the painter's programs show; returns it, or throws
    // driver::error after `timeout_s` seconds.
    Window wait_dialog(double timeout_s, const std::string &title = PAINTER_TITLE) const;
    // Gives `window` the keyboard, as a window manager gives it to a window
    // that comes up (Xvfb has none).
    void focus(Window window) const;

    // Waits until the painter's picture window is viewable and shows a
    // first frame (first_frame_fault: any block, or exactly `block` when it
    // is given). Returns the picture window; throws driver::error after
    // `timeout_s` seconds.
    Window wait_first_frame(double timeout_s, const std::string &title = PAINTER_TITLE,
                            const image *block = nullptr) const;
    // The same test once, now: the picture window, or 0 (with the reason in
    // `why` when it is given).
    Window first_frame_now(const std::string &title = PAINTER_TITLE, std::string *why = nullptr,
                           const image *block = nullptr) const;

    // Keys, by X keysym name as XStringToKeysym knows it (the painter reads
    // Left Right Up Down space minus equal Escape; the key is one that gives
    // that keysym, as Xlib knew the layout when this connection opened), or
    // by the physical key, "keycode:N" (20 and 21 are the two keys right of
    // "0" on any layout). Each call reaches the server before it returns.
    void key_down(const std::string &key) const;
    void key_up(const std::string &key) const;
    // Several keys in one request batch: as close to "together" as X allows.
    void keys_down(const std::vector<std::string> &keys) const;
    void keys_up(const std::vector<std::string> &keys) const;
    // Holds `key` for `ms` milliseconds; returns the time it was held,
    // measured between the two round trips to the server.
    double hold(const std::string &key, double ms) const;
    // The name of the keysym that the display's layout puts on key
    // `keycode`, unshifted ("minus", "ssharp"), as the server has it now;
    // "" for none.
    std::string symbol(unsigned keycode) const;
    // Releases every key that this connection pressed and did not release.
    void release_all() const;

    // The pixels of `window` (0: the root) in the given rectangle (w or h of
    // 0: to the window's edge). Throws driver::error if the window is gone.
    // Uses XGetImage's shared-memory form (MIT-SHM) when the server offers
    // it: a busy server interleaves a plain XGetImage of a whole 800 x 600
    // picture with the painter's own frames and may take 50 ms or more for
    // it, the shared-memory one well under a millisecond. Set
    // PAINTER_DRIVER_NO_SHM=1 to use the plain XGetImage only.
    image capture(Window window, int x = 0, int y = 0, int w = 0, int h = 0) const;

    // Sends the window manager's close request (WM_PROTOCOLS /
    // WM_DELETE_WINDOW), as a close button would.
    void send_close_request(Window window) const;

  private:
    Display *dpy_ = nullptr;
    unsigned long resource_mask_ = 0;
    mutable std::map<unsigned, bool> held_;
    // The shared-memory segment for captures (see capture).
    struct shm_segment;
    mutable std::unique_ptr<shm_segment> shm_;
    mutable bool shm_usable_ = false;
    unsigned keycode(const std::string &key) const;
    void fake_key(unsigned code, bool down) const;
    void send_keys(const std::vector<std::string> &keys, bool down) const;
};

// ---- Processes ---------------------------------------------------------

// A child process; killed (SIGKILL) and reaped on destruction if still
// running.
class process {
  public:
    struct options {
        std::vector<std::string> argv; // argv[0] is the program path
        std::string cwd;               // "" : inherit
        std::map<std::string, std::string> env_set;
        std::vector<std::string> env_unset;
        std::string stdout_path = "/dev/null";
        std::string stderr_path = "/dev/null";
        std::vector<int> keep_fds; // descriptors the child inherits
    };
    process() = default;
    explicit process(const options &o);
    ~process();
    process(process &&other) noexcept;
    process &operator=(process &&other) noexcept;

    pid_t pid() const { return pid_; }
    double started_ms() const { return started_ms_; }
    bool running();
    // Waits up to `timeout_s`; true when it ended, its wait status in
    // status().
    bool wait(double timeout_s);
    int status() const { return status_; }
    double ended_ms() const { return ended_ms_; }
    // Exit code, or -1 when it was killed by a signal or still runs.
    int exit_code() const;
    // The signal that ended it, or 0.
    int end_signal() const;
    // Its peak resident memory in KiB (wait4's ru_maxrss), once it ended.
    long peak_rss_kb() const { return peak_rss_kb_; }
    void signal(int sig) const;
    void kill_and_wait();

  private:
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = 0;
    double started_ms_ = 0, ended_ms_ = 0;
    long peak_rss_kb_ = 0;
    void reaped(int status, long peak_rss_kb);
};

// An X server of its own that its owner starts and stops: Xvfb
// (virtual_display) or a Wayland desktop with Xwayland (wayland.h).
class x_server {
  public:
    virtual ~x_server() = default;
    // ":N", for DISPLAY
    virtual const std::string &name() const = 0;
};

// An Xvfb server of its own on a free display number (picked at random
// from 100 to 29999, Xvfb's -displayfd telling when it is ready), with one
// screen of the given size and depth.
class virtual_display : public x_server {
  public:
    virtual_display(int width = 800, int height = 600, int depth = 16, double timeout_s = 20);
    ~virtual_display() override;
    virtual_display(const virtual_display &) = delete;
    virtual_display &operator=(const virtual_display &) = delete;
    const std::string &name() const override { return name_; }

  private:
    process server_;
    std::string name_;
};

// Reads a whole file: its bytes ("" when it is empty), or none when it
// cannot be opened or read, errno then saying why.
std::optional<std::string> read_file(const std::string &path);

} // namespace driver
