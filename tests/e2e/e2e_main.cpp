// Entry point of the end-to-end tests: the library starts with no hardware,
// only to load the stored blocks that the pictures are checked against.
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
    set_color_depth(16); // blocks load as the painter has them
    return RUN_ALL_TESTS();
}
