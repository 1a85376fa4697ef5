// Test entry point: the library starts with no hardware at all, so memory
// bitmaps, masked drawing, the key table and the data-file loader work
// while no display or keyboard exists.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "cannot start the Allegro library without hardware\n");
        return 1;
    }
    // As in the painter: blocks are converted to 16 bits as they load.
    set_color_depth(16);
    return RUN_ALL_TESTS();
}
