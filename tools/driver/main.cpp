// painter-driver: the command line of the driver library (driver.h). See
// usage() below, or run `painter-driver help`.
#include "driver.h"
#include "session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Printed as it stands by the help command. The defaults quoted here (10 s, 5 starts, 60 presses,
// 10 seconds of ticks) are written again as fallback strings in run(), so a change to one needs
// the same change in the other.
const char *USAGE = R"(usage: painter-driver [--display NAME] COMMAND [ARGUMENTS]

Drives the block painter from outside, as a user would: real key presses
through the XTest extension, the window's real pixels through XGetImage (its
shared-memory form where the X server offers it).
Works on $DISPLAY, or on the display named with --display.

Commands on a running painter:
  wait-window [--timeout S] [--title NAME]
        Wait until the painter's window is viewable and shows its first frame
        (a block over black at the top-left corner), then print the id of the
        window holding the picture, as 0x... . Default timeout 10 s; title
        "block-painter" (the library names the window after the executable).
        Exit 1 when it does not come in time.
  wait-dialog [--timeout S] [--title NAME]
        Wait until a viewable window titled NAME (default "block-painter")
        that is not the painter's own (its WM_CLASS class is not the
        library's "Allegro") is on the display, such as the dialog a failure
        shows in, then print its id. Exit 1 when it does not come in time.
  windows           Print every window with a title, one a line: its id,
                    "viewable" or "unmapped", its WM_CLASS class ("-" for
                    none) and its title.
  focus --window ID Give window ID the keyboard, as a window manager would.
  hold KEY MS       Press KEY, keep it down MS milliseconds, release it.
  down KEY          Press KEY (the X server releases it when this command
                    ends; in a script it stays down until "up").
  up KEY            Release KEY.
  step KEY [N]      N times (default 1): press KEY, wait until the picture
                    changes (so at least one logic tick saw it), release it
                    and let the picture settle. Moves about one 3-pixel step
                    or one block at a time.
  capture FILE.png [--window ID]
                    Save the painter's picture (or window ID's) as a PNG.
  close [--window ID]
                    Send the window manager's close request (WM_DELETE_WINDOW)
                    to the painter's window, as its close button would.
  run SCRIPT        Run a driver script (see below) on the running painter.

Commands that start the painter themselves:
  session SCRIPT OUT.png [--painter PATH] [--data DIR] [--virtual]
        Start the painter in DIR (default: data), wait for its first frame,
        run SCRIPT, save the picture to OUT.png and end the painter with Esc.
        With --virtual it runs on a display of its own (Xvfb, 800x600x16)
        instead of $DISPLAY.
  measure [--painter PATH] [--data DIR] [--virtual] [--starts N]
          [--presses N] [--tick-seconds S]
        Measure, and print one "name value" line each: start-up to first
        frame (median of N starts, default 5), key-press-to-visible-change
        latency (median and 95th percentile over N presses, default 60) and
        the logic tick rate (over S seconds of held arrows, 1 to 14,
        default 10). Progress goes to stderr.
        These are measurements, not checks: it fails only if the painter
        does not work.

Keys: Left Right Up Down space minus equal Escape (any X keysym name works:
a key that gives it on the layout), or a physical key by its X keycode,
keycode:N (keycode:20 and keycode:21 are the two keys right of "0").

Scripts: one command a line; "#" starts a comment. Commands: hold KEY MS,
down KEY, up KEY, step KEY [N], wait MS, capture FILE.png. A script's
capture paths are relative to the current directory.

Exit status: 0 done, 1 failed (a message on stderr), 2 bad usage.
)";

// Returns the status for bad usage, so that main can return the call's result directly; failures
// in the work itself give 1 instead.
int usage_error(const std::string &what) {
    std::fprintf(stderr, "painter-driver: %s\n(painter-driver help shows the usage)\n",
                 what.c_str());
    return 2;
}

// A command line after parse() has split it. Option and flag names keep their leading dashes, so
// lookups must spell them the same way, as in option("--timeout", ...).
struct args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options; // --name value
    std::vector<std::string> flags;                           // --name

    // The first match wins: with "--timeout 5 --timeout 9" the result is "5". The value comes back
    // as text, and callers that want a number pass it through number().
    std::string option(const std::string &name, const std::string &fallback) const {
        for (const auto &[k, v] : options)
            if (k == name)
                return v;
        return fallback;
    }
    bool flag(const std::string &name) const {
        return std::find(flags.begin(), flags.end(), name) != flags.end();
    }
};

// Splits arguments; `valued` names the options that take a value.
args parse(const std::vector<std::string> &in, const std::vector<std::string> &valued,
           const std::vector<std::string> &bare) {
    args out;
    for (size_t i = 0; i < in.size(); i++) {
        const std::string &a = in[i];
        // The prefix counts only at position 0, and a lone "--" is positional. So is anything with
        // a single dash: "hold Left -5" gets its "-5" as far as number(), which refuses it with a
        // message that names MS.
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
                if (i + 1 >= in.size())
                    throw std::invalid_argument(a + " needs a value");
                // The next argument is taken as the value whatever it looks like, even when it
                // starts with dashes, and ++i keeps the loop from reading it a second time.
                out.options.emplace_back(a, in[++i]);
            } else if (std::find(bare.begin(), bare.end(), a) != bare.end()) {
                out.flags.push_back(a);
            } else {
                throw std::invalid_argument("unknown option " + a);
            }
        } else {
            out.positional.push_back(a);
        }
    }
    return out;
}

// Reads a whole argument as a number. strtod stops at the first character it cannot use, so "10s"
// leaves end at the "s" and is refused. Empty text needs its own test, because there end already
// points at the terminating zero.
double number(const std::string &text, const std::string &what) {
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || v < 0)
        throw std::invalid_argument(what + " must be a number of at least 0, not \"" + text + "\"");
    return v;
}

// The window a command works on: the one given by --window, else the painter's picture. Base 0
// lets strtoul read both decimal and the 0x form that wait-window, wait-dialog and windows print,
// so their output can be passed straight back in.
Window window_option(const driver::display &d, const args &a) {
    const std::string id = a.option("--window", "");
    if (!id.empty())
        return static_cast<Window>(std::strtoul(id.c_str(), nullptr, 0));
    const Window w = d.find_picture();
    // A driver::error rather than invalid_argument: the command line was right but the painter is
    // not there, so the exit status is 1, not 2.
    if (!w)
        throw driver::error("no painter window on this display");
    return w;
}

// The painter to start and where, as "session" and "measure" take them.
driver::painter_options painter_options_of(const args &a, const std::string &display_name) {
    // Each field's own default is handed in as the fallback, so an option left out keeps the value
    // that painter_options starts with.
    driver::painter_options o;
    o.painter = a.option("--painter", o.painter);
    o.data_dir = a.option("--data", o.data_dir);
    o.display_name = display_name;
    o.virtual_display = a.flag("--virtual");
    return o;
}

// Both bounds are inclusive; equal ones demand an exact count. Callers run it before they index
// positional, which is what makes those accesses valid.
void need(const args &a, size_t lo, size_t hi, const std::string &command) {
    if (a.positional.size() < lo || a.positional.size() > hi)
        throw std::invalid_argument("wrong number of arguments for " + command);
}

// Carries out one command. Each branch checks its arguments before it opens a display or starts a
// painter, so a usage mistake is reported as such even where no X server runs. Success returns 0;
// failures leave as exceptions, which main turns into exit statuses.
int run(const std::string &display_name, const std::string &command,
        const std::vector<std::string> &rest) {
    if (command == "wait-window" || command == "wait-dialog") {
        const args a = parse(rest, {"--timeout", "--title"}, {});
        need(a, 0, 0, command);
        const double timeout = number(a.option("--timeout", "10"), "--timeout");
        const std::string title = a.option("--title", driver::PAINTER_TITLE);
        driver::display d(display_name);
        const Window w = command == "wait-window" ? d.wait_first_frame(timeout, title)
                                                  : d.wait_dialog(timeout, title);
        std::printf("0x%lx\n", static_cast<unsigned long>(w));
        return 0;
    }
    if (command == "windows") {
        // Empty lists make parse() refuse any option, and the 0 to 0 range refuses any positional
        // argument.
        need(parse(rest, {}, {}), 0, 0, command);
        driver::display d(display_name);
        // The title comes last because it may contain spaces, and "-" for a missing class keeps
        // the columns before it in place.
        for (const auto &t : d.titled_windows())
            std::printf("0x%lx %s %s %s\n", static_cast<unsigned long>(t.id),
                        t.viewable ? "viewable" : "unmapped",
                        t.wm_class.empty() ? "-" : t.wm_class.c_str(), t.title.c_str());
        return 0;
    }
    if (command == "focus") {
        const args a = parse(rest, {"--window"}, {});
        need(a, 0, 0, command);
        // Checked here because window_option() would otherwise fall back to the painter's picture,
        // while this command requires an explicit window.
        if (a.option("--window", "").empty())
            throw std::invalid_argument("focus needs --window ID");
        driver::display d(display_name);
        d.focus(window_option(d, a));
        return 0;
    }
    if (command == "hold" || command == "down" || command == "up" || command == "step" ||
        command == "capture" || command == "close" || command == "run") {
        const args a = parse(rest, {"--window"}, {});
        // Arguments first, then the display.
        const std::map<std::string, std::pair<size_t, size_t>> counts = {
            {"hold", {2, 2}},    {"down", {1, 1}},  {"up", {1, 1}}, {"step", {1, 2}},
            {"capture", {1, 1}}, {"close", {0, 0}}, {"run", {1, 1}}};
        // The names in this map must match those in the condition above. A command added only
        // there would make at() throw std::out_of_range, which main reports as a failure with
        // status 1.
        need(a, counts.at(command).first, counts.at(command).second, command);
        // The count check has already run, so a hold has its second argument here.
        const double ms = command == "hold" ? number(a.positional[1], "MS") : 0;
        // The cast drops any fraction: "step Left 2.9" makes 2 steps.
        const int n = command == "step" && a.positional.size() > 1
                          ? static_cast<int>(number(a.positional[1], "N"))
                          : 1;
        // Declared before the runner, so the connection outlives it.
        driver::display d(display_name);
        driver::script_runner runner(d);
        if (command == "hold") {
            runner.hold(a.positional[0], ms);
        } else if (command == "down") {
            d.key_down(a.positional[0]);
        } else if (command == "up") {
            d.key_up(a.positional[0]);
        } else if (command == "step") {
            runner.step(a.positional[0], n);
        } else if (command == "capture") {
            d.capture(window_option(d, a)).save_png(a.positional[0]);
        } else if (command == "close") {
            const std::string id = a.option("--window", "");
            // Looks for the titled window, not the picture as window_option() does: with the
            // full-screen driver the picture is a separate override-redirect window, and the close
            // request belongs to the titled one.
            Window w = id.empty() ? d.find_titled() : std::strtoul(id.c_str(), nullptr, 0);
            if (!w)
                throw driver::error("no painter window on this display");
            d.send_close_request(w);
        } else {
            runner.run_file(a.positional[0]);
        }
        return 0;
    }
    if (command == "session") {
        const args a = parse(rest, {"--painter", "--data"}, {"--virtual"});
        need(a, 2, 2, command);
        const driver::painter_options o = painter_options_of(a, display_name);
        driver::run_session(o, a.positional[0], a.positional[1]);
        return 0;
    }
    if (command == "measure") {
        const args a =
            parse(rest, {"--painter", "--data", "--starts", "--presses", "--tick-seconds"},
                  {"--virtual"});
        need(a, 0, 0, command);
        driver::measure_options o;
        // Assigns only the painter_options part of o; the fields that measure_options adds are
        // filled in below.
        static_cast<driver::painter_options &>(o) = painter_options_of(a, display_name);
        o.starts = static_cast<int>(number(a.option("--starts", "5"), "--starts"));
        o.presses = static_cast<int>(number(a.option("--presses", "60"), "--presses"));
        o.tick_seconds = number(a.option("--tick-seconds", "10"), "--tick-seconds");
        // Tests the values after the casts, so "--starts 0.5" has become 0 and is refused, while
        // "--starts 2.9" passes as 2. It comes before measure(), so no painter is started for a
        // bad range.
        if (o.starts < 1 || o.presses < 1 || o.tick_seconds < 1 || o.tick_seconds > 14)
            throw std::invalid_argument("--starts and --presses need at least 1, --tick-seconds "
                                        "1 to 14 (the cursor must stay in the picture)");
        // Progress goes to stderr so that stdout holds nothing but the "name value" lines for a
        // script to read.
        const driver::measurements m = driver::measure(o, std::cerr);
        std::printf("startup_ms %.1f\n", m.startup_ms);
        std::printf("latency_median_ms %.1f\n", m.latency_median_ms);
        std::printf("latency_p95_ms %.1f\n", m.latency_p95_ms);
        std::printf("latency_presses %d\n", m.presses);
        std::printf("tick_rate_per_s %.2f\n", m.tick_rate);
        std::printf("tick_seconds %.2f\n", m.tick_seconds);
        return 0;
    }
    // Reached only when no branch matched, since each one returns.
    throw std::invalid_argument("unknown command \"" + command + "\"");
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> all(argv + 1, argv + argc);
    std::string display_name;
    // Recognised only ahead of the command; after it, parse() would refuse --display as an unknown
    // option. Both words are removed, so "--display :5" alone leaves nothing and ends as "no
    // command given".
    if (all.size() >= 2 && all[0] == "--display") {
        display_name = all[1];
        all.erase(all.begin(), all.begin() + 2);
    }
    if (all.empty())
        return usage_error("no command given");
    const std::string command = all[0];
    // Answered before run(), so help needs no display, and further arguments are ignored.
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // The order of the handlers matters: std::invalid_argument is also a std::exception, so with
    // the general one first usage mistakes would exit with 1 instead of 2. A driver::error is a
    // std::runtime_error and lands in the second.
    try {
        return run(display_name, command, {all.begin() + 1, all.end()});
    } catch (const std::invalid_argument &e) {
        return usage_error(e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "painter-driver: %s\n", e.what());
        return 1;
    }
}
