// Writes the eight example pictures of tests/files/pictures.h into a folder
// and prints their paths, one a line, in order.
//
//   make-example-pictures DIR
#include "pictures.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-example-pictures DIR\n");
        return 2;
    }
    try {
        for (const std::string &path : write_example_pictures(argv[1]))
            std::printf("%s\n", path.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-example-pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
