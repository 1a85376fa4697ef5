// fuzz-seeds FOLDER: writes the dat-made fixtures (dat_fixtures.h)
// into FOLDER, for the fuzzer's seed corpus; prints their paths.
#include "dat_fixtures.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "fuzz-seeds: cannot start the library\n");
        return 1;
    }
    try {
        for (const DatFixture &fixture : make_dat_fixtures(argv[1], DAT_TOOL))
            std::printf("%s\n", fixture.path.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fuzz-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
