// Start-up to the first frame, of the painter and of its floor (a bare Xlib
// program, startup_floor.cpp) side by side: on an Xvfb of its own at
// 800 x 600 x 16, the programs are started in turn, round after round, so
// that whatever else the machine is doing falls on all of them alike.
//
//   startup-bench [--runs N] [--busy THREADS] [--data DIR] NAME=PROGRAM...
//
// A start is timed from just before the process is made to the first
// capture of its window that shows a first frame as the driver tells one
// (driver::first_frame_fault: the painter's block 0 over black; the floor's
// square with its corner left black). The window is the one titled with the
// program's file name, as the library titles the painter's. Each program
// runs in DIR (default: the current directory) and is ended with SIGTERM
// once seen.
//
// --busy starts that many threads that spin for the whole measurement, for
// figures on a machine with other work running.
//
// Prints one line a program, the first being the reference:
//   startup NAME MEDIAN_MS FASTEST_MS RATIO_TO_FIRST
// and each start's time on stderr.
#include "driver.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double START_TIMEOUT_S = 30;
constexpr double POLL_MS = 1;

struct program {
    std::string name, path, title;
    std::vector<double> starts;
};

// Starts `p` and returns the milliseconds to its first frame; ends it.
double time_start(const program &p, const driver::display &x, const std::string &display,
                  const std::string &dir) {
    driver::process::options o;
    o.argv = {p.path};
    o.cwd = dir;
    o.env_set["DISPLAY"] = display;
    driver::process child(o);
    const double started = child.started_ms();
    double seen = 0;
    while (!seen) {
        if (!child.running())
            throw driver::error(p.name + " ended (exit code " + std::to_string(child.exit_code()) +
                                ") before its first frame");
        if (driver::now_ms() - started > START_TIMEOUT_S * 1000)
            throw driver::error(p.name + " showed no first frame within 30 s");
        if (x.first_frame_now(p.title))
            seen = driver::now_ms();
        else
            driver::sleep_ms(POLL_MS);
    }
    child.signal(SIGTERM);
    if (!child.wait(5))
        child.kill_and_wait();
    // Its windows go with its connection; the next start begins on an
    // empty display.
    const double deadline = driver::now_ms() + 5000;
    while (x.find_titled(p.title) && driver::now_ms() < deadline)
        driver::sleep_ms(2);
    return seen - started;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int usage() {
    std::fprintf(stderr,
                 "usage: startup-bench [--runs N] [--busy THREADS] [--data DIR] NAME=PROGRAM...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int runs = 10, busy = 0;
    std::string dir = ".";
    std::vector<program> programs;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "--runs" || a == "--busy" || a == "--data") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--data")
                dir = v;
            else
                (a == "--runs" ? runs : busy) = std::atoi(v.c_str());
        } else if (a.find('=') != std::string::npos && a.rfind("--", 0) != 0) {
            program p;
            p.name = a.substr(0, a.find('='));
            p.path = a.substr(a.find('=') + 1);
            p.title = p.path.substr(p.path.rfind('/') + 1);
            programs.push_back(p);
        } else {
            return usage();
        }
    }
    if (programs.empty() || runs < 1 || busy < 0)
        return usage();

    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    try {
        driver::virtual_display server(800, 600, 16);
        driver::display x(server.name());
        for (int i = 0; i < busy; i++)
            spinners.emplace_back([&stop] {
                volatile unsigned long n = 0;
                while (!stop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
        for (int round = 1; round <= runs; round++)
            for (program &p : programs) {
                p.starts.push_back(time_start(p, x, server.name(), dir));
                std::fprintf(stderr, "startup-bench: round %d: %s %.1f ms\n", round, p.name.c_str(),
                             p.starts.back());
            }
    } catch (const driver::error &e) {
        stop = true;
        for (auto &t : spinners)
            t.join();
        std::fprintf(stderr, "startup-bench: %s\n", e.what());
        return 1;
    }
    stop = true;
    for (auto &t : spinners)
        t.join();

    const double reference = median(programs.front().starts);
    for (const program &p : programs)
        std::printf("startup %s %.1f %.1f %.2f\n", p.name.c_str(), median(p.starts),
                    *std::min_element(p.starts.begin(), p.starts.end()),
                    median(p.starts) / reference);
    return 0;
}
