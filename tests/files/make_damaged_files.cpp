// make-damaged-block-files FOLDER: writes a sample of damaged block files for
// the end-to-end suite (tests/e2e/block_files_test.cpp), each refused by the check:
// prefixes of data/Cubes.dat and of compressed dat-made files, and copies
// with random bytes changed; and pictures, which people put where a block
// file should be. Each NNN.dat (picture-KIND.dat) comes with NNN.txt, the
// line the painter must print for it when it is its Cubes.dat.
#include "dat_fixtures.h"
#include "datafile/check.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

int written = 0;

void write_sample(const std::string &folder, const std::vector<unsigned char> &bytes) {
    const datafile_verdict refused = verdict_of(check_datafile(bytes.data(), bytes.size()));
    if (!refused)
        return; // still a valid file: not a sample of refusal
    char name[16];
    std::snprintf(name, sizeof name, "%03d", written++);
    write_bytes(folder + "/" + name + ".dat", bytes);
    std::ofstream(folder + "/" + name + ".txt")
        << "block-painter: cannot load the blocks: \"Cubes.dat\": not a readable data file: "
        << refused->line << "\n";
}

// The start of a picture of each kind: the painter tells them by their
// first bytes alone, and says what they are.
void write_pictures(const std::string &folder) {
    const struct {
        const char *kind;
        std::string bytes;
        const char *line;
    } pictures[] = {
        {"png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
         "is a PNG picture, not a block file: play pictures with block-painter Cubes.dat ..., or "
         "make a block file with block-painter-blocks make"},
        {"bmp", std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0", 14),
         "is a BMP picture, not a block file: play pictures with block-painter Cubes.dat ..., or "
         "make a block file with block-painter-blocks make"},
        {"jpeg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11),
         "is a JPEG picture, not a block file, and block-painter reads PNG and BMP pictures "
         "only: save it as PNG in a paint program, then play it with block-painter "
         "PICTURE.png ..."},
        {"gif", "GIF89a\x01\0\x01\0",
         "is a GIF picture, not a block file, and block-painter reads PNG and BMP pictures "
         "only: save it as PNG in a paint program, then play it with block-painter "
         "PICTURE.png ..."},
    };
    for (const auto &p : pictures) {
        const std::string name = folder + "/picture-" + p.kind;
        write_bytes(name + ".dat", {p.bytes.begin(), p.bytes.end()});
        std::ofstream(name + ".txt")
            << "block-painter: cannot load the blocks: \"Cubes.dat\": " << p.line << "\n";
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-damaged-block-files CUBES_DAT FOLDER\n");
        return 2;
    }
    const std::string folder = argv[2];
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    try {
        std::mt19937 random(4);
        const std::string fixtures = folder + "/fixtures";
        std::filesystem::create_directories(fixtures);
        std::vector<std::vector<unsigned char>> sources = {read_bytes(argv[1])};
        for (const DatFixture &f : make_dat_fixtures(fixtures, DAT_TOOL))
            if (f.name == "all-c1-s0" || f.name == "all-c2-s2")
                sources.push_back(read_bytes(f.path));
        for (const auto &source : sources) {
            // Prefixes: the short ones, then lengths spread over the file.
            for (std::size_t length : {0, 1, 3, 4, 5, 8, 11, 12, 15, 16, 20, 21, 100})
                write_sample(folder, {source.begin(), source.begin() + length});
            for (int i = 0; i < 12; i++) {
                std::size_t length = 24 + random() % (source.size() - 24);
                write_sample(folder, {source.begin(), source.begin() + length});
            }
            // Random damage, until 10 refused copies.
            for (int refused = written + 10; written < refused;) {
                std::vector<unsigned char> bytes = source;
                for (int c = 1 + random() % 8; c > 0; c--)
                    bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
                write_sample(folder, bytes);
            }
        }
        write_pictures(folder);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-damaged-block-files: %s\n", e.what());
        return 1;
    }
    std::printf("%d damaged block files\n", written);
    return 0;
}
