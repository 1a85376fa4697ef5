// libFuzzer target over the painter's whole block-file path: the bytes are
// written to a file and given to load_block_set, which reads them, checks
// them and loads them only if they pass; a loaded set must hold eight
// bitmaps, which are read through, then unloaded. Beside that, whatever the
// check passes is loaded whatever its objects' types (load_checked), since
// the check promises a safe load of any file it passes, not only of block
// sets. Built with
// -fsanitize=fuzzer,address,undefined (fuzz/CMakeLists.txt); against a
// library built with the same sanitizers for long campaigns
// (tools/fuzz-campaign.sh).
#include "block_file.h"
#include "config.h"
#include "fuzz_load.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string input_file; // where each input is written

// A failure the sanitizers would not see: stop with a report.
[[noreturn]] void broken(const char *what, const std::string &detail) {
    std::fprintf(stderr, "block_file_fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        broken("cannot start the library", "install_allegro");
    set_color_depth(COLOUR_DEPTH); // as the painter: blocks convert to 16 bits
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/block-fuzz-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        broken("cannot make the input file", pattern);
    close(fd);
    input_file = pattern;
    std::atexit([] { std::remove(input_file.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    load_checked(data, size);

    std::FILE *file = std::fopen(input_file.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        broken("cannot write the input file", input_file);

    const result<DATAFILE *, block_set_problem> loaded = load_block_set(input_file.c_str());
    DATAFILE *set = loaded ? loaded.value() : nullptr;
    if (!set) {
        // Refused: with one line that names the file, never by the loader
        // failing on a file the check passed.
        const std::string &line = loaded.failure().line;
        const std::string named = "\"" + input_file + "\": ";
        if (line.compare(0, named.size(), named) != 0 || line.size() == named.size() ||
            line.find('\n') != std::string::npos)
            broken("refused without a proper message", line);
        if (loaded.failure().kind == block_set_problem::not_loaded)
            broken("the check passed a file the library cannot load", line);
        return 0;
    }

    // The eight-bitmap test, then every pixel of every block read through.
    for (int i = 0; i < BLOCK_COUNT; i++) {
        if (set[i].type != DAT_BITMAP || !set[i].dat)
            broken("a loaded set's first eight objects are not all bitmaps", std::to_string(i));
        BITMAP *block = static_cast<BITMAP *>(set[i].dat);
        long sum = 0;
        for (int y = 0; y < block->h; y++)
            for (int x = 0; x < block->w; x++)
                sum += getpixel(block, x, y);
        if (sum < 0)
            broken("negative pixels", std::to_string(i));
    }
    unload_datafile(set);
    return 0;
}
