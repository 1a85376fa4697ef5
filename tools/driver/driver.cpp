// The driver's small shared pieces: time and whole files.
#include "driver.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace driver {

double now_ms() {
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only the difference between two readings means
    // anything.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(double ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    // An empty or unopened file inserts nothing here, so str() gives an empty string in both
    // cases.
    all << in.rdbuf();
    return all.str();
}
} // namespace driver
