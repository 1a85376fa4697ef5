// Writes the eight block images as block0.bmp .. block7.bmp into a folder;
// the build packs them into Cubes.dat with the library's dat utility.
//
//   make-block-art OUTPUT_DIR

#include "block_art.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-block-art OUTPUT_DIR\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "make-block-art: cannot start the Allegro library\n");
        return 1;
    }
    for (int i = 0; i < BLOCK_ART_COUNT; i++) {
        const std::string path = std::string(argv[1]) + "/block" + std::to_string(i) + ".bmp";
        BITMAP *block = draw_block_art(i);
        if (!block || save_bmp(path.c_str(), block, nullptr) != 0) {
            std::fprintf(stderr, "make-block-art: cannot write %s\n", path.c_str());
            return 1;
        }
        destroy_bitmap(block);
    }
    return 0;
}
