// libFuzzer target over the picture path of `block-painter-blocks make`: the
// bytes are one picture file, read by the same code `make` uses (PNG
// through libpng after our own bounds, BMP by our own decoder). A picture
// refused must be refused with one line; a picture read must be within the
// block's limits and whole, and its block, made into a block file by the
// code that makes `make`'s, must be one the painter's check passes and its
// loader loads, as `make` requires before it keeps the file. One block, not
// eight: the eight are the same code over the same pixels, and eight of
// 800 x 600 would take the loader seconds under the sanitizers, hiding the
// picture's own time. Slow or greedy inputs are findings
// through libFuzzer's -timeout, -rss_limit_mb and -malloc_limit_mb (see
// fuzz/smoke.sh and tools/fuzz-campaign.sh).
#include "blocks_tool/convert.h"
#include "blocks_tool/limits.h"
#include "blocks_tool/picture.h"
#include "fuzz_load.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // As `make` starts the library: no display, 32 bits.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fuzz_broken("cannot start the library", "install_allegro");
    set_color_depth(32);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    const result<picture> read = decode_picture(std::vector<unsigned char>(data, data + size));
    if (!read) {
        const std::string &line = read.failure().line;
        if (line.empty() || line.find('\n') != std::string::npos)
            fuzz_broken("a picture refused without a proper line", line);
        return 0;
    }
    const picture &p = read.value();
    if (p.width < 1 || p.height < 1 || p.width > PICTURE_MAX_WIDTH ||
        p.height > PICTURE_MAX_HEIGHT || p.rgba.size() != std::size_t(p.width) * p.height * 4)
        fuzz_broken("a picture read with a size it cannot have",
                    std::to_string(p.width) + " x " + std::to_string(p.height) + ", " +
                        std::to_string(p.rgba.size()) + " bytes");
    const std::vector<unsigned char> file = block_file({p});
    if (const datafile_verdict refused = load_checked(file.data(), file.size()))
        fuzz_broken("make would write a block file the painter refuses", refused->line);
    return 0;
}
