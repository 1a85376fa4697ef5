// Seeds of the picture fuzzer: the eight example pictures of the tests
// (tests/files/pictures.h), small pictures of the kinds they leave out, so
// that every branch of both readers has an input to start from, and every
// file of the picture suites (tests/files/suites/: PngSuite, BMP Suite),
// each named after its folder and its name.
//
//   picture-seeds DIR     prints the paths it wrote, one a line
#include "pictures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::vector<unsigned char>>> other_kinds() {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
    {
        png_recipe s = png_of(6, 8, 9, 9, std::vector<unsigned>(9 * 9 * 4, 200));
        s.interlaced = true;
        files.push_back({"interlaced.png", png_file(s)});
    }
    {
        png_recipe s = png_of(2, 16, 3, 2, std::vector<unsigned>(3 * 2 * 3, 0x1234));
        s.gamma = 1 / 2.2;
        s.transparent = std::array<unsigned, 3>{0x1234, 0x1234, 0x1234};
        files.push_back({"rgb16-trns.png", png_file(s)});
    }
    files.push_back({"grey1.png", png_file(png_of(0, 1, 9, 2, std::vector<unsigned>(18, 1)))});
    {
        bmp_recipe s = bmp_of(12, 4, 5, 3, std::vector<std::uint32_t>(15, 2));
        s.palette.assign(16, {{1, 2, 3}});
        files.push_back({"os2-4bit.bmp", bmp_file(s)});
    }
    {
        bmp_recipe s = bmp_of(40, 1, 17, 2, std::vector<std::uint32_t>(34, 1));
        s.palette = {{{0, 0, 0}}, {{255, 255, 255}}};
        s.top_down = true;
        files.push_back({"top-down-1bit.bmp", bmp_file(s)});
    }
    {
        bmp_recipe s = bmp_of(124, 16, 3, 2, {0x8000, 0x7FFF, 0x801F, 0x03E0, 0xFC00, 0x0001});
        s.compression = 3;
        s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        files.push_back({"v5-alpha-16bit.bmp", bmp_file(s)});
    }
    {
        bmp_recipe s = bmp_of(40, 16, 3, 1, {0xF800, 0x07E0, 0x001F});
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F};
        files.push_back({"565.bmp", bmp_file(s)});
    }
    return files;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture-seeds DIR\n");
        return 2;
    }
    try {
        for (const std::string &path : write_example_pictures(argv[1]))
            std::printf("%s\n", path.c_str());
        for (const auto &f : other_kinds()) {
            write_file(std::string(argv[1]) + "/" + f.first, f.second);
            std::printf("%s/%s\n", argv[1], f.first.c_str());
        }
        namespace fs = std::filesystem;
        const fs::path suites = SUITES_DIR;
        for (const auto &entry : fs::recursive_directory_iterator(suites)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".png" && extension != ".bmp"))
                continue;
            std::string name = fs::relative(entry.path(), suites).string();
            std::replace(name.begin(), name.end(), '/', '-');
            std::ifstream in(entry.path(), std::ios::binary);
            write_file(std::string(argv[1]) + "/" + name,
                       std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
            std::printf("%s/%s\n", argv[1], name.c_str());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "picture-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
