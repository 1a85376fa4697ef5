// The machine's pace: how much longer than its own work a thing takes right
// now, because others want the same cores.
#include "driver.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace driver {

namespace {

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

} // namespace

double machine_slowdown(double sample_ms) {
    // Work until this thread has had `sample_ms` of CPU; the wall clock
    // meanwhile says how long that took with the machine as it is.
    const double wall_start = now_ms(), cpu_start = thread_cpu_ms();
    volatile unsigned sink = 1;
    double cpu = 0;
    while ((cpu = thread_cpu_ms() - cpu_start) < sample_ms)
        for (int i = 0; i < 10000; i++)
            sink = sink * 1664525u + 1013904223u;
    const double ratio = (now_ms() - wall_start) / cpu;
    return ratio < 1 ? 1 : ratio;
}

std::string load_note(double slowdown_now) {
    std::string load = "?";
    std::ifstream("/proc/loadavg") >> load;
    char note[128];
    std::snprintf(note, sizeof note, "load average %s, the machine %.1f times slower than idle",
                  load.c_str(), slowdown_now);
    return note;
}

} // namespace driver
