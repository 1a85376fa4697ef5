// A stand-in for the painter, for the tests of `block-painter-blocks play`:
// it does what the real one does with its working folder (reads Cubes.dat)
// and tells the test what it found, then ends as the test asks. Told
// through the environment, which play passes on:
//   STAND_IN_CHANGE   a file to overwrite first (the user's block file,
//                     changed after play checked it)
//   STAND_IN_REPORT   where to copy the bytes Cubes.dat holds
//   STAND_IN_SIGNAL   a signal to end by, at its default
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main() {
    if (const char *change = std::getenv("STAND_IN_CHANGE"))
        std::ofstream(change, std::ios::binary | std::ios::trunc) << "changed after the check";
    if (const char *report = std::getenv("STAND_IN_REPORT")) {
        std::ifstream in("Cubes.dat", std::ios::binary);
        const std::string held((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(report, std::ios::binary) << (in ? held : std::string("(no Cubes.dat)"));
    }
    if (const char *sig = std::getenv("STAND_IN_SIGNAL")) {
        std::signal(std::atoi(sig), SIG_DFL);
        std::raise(std::atoi(sig));
    }
    return 0;
}
