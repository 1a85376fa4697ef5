// Draws the program's icon from the block art and writes it into a folder as
// block-painter.ico (for the Windows executable), block-painter.png (for
// Linux desktops) and block-painter-192.png and -512.png (for the web page).
//
//   make-icon OUTPUT_DIR

#include "icon.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

int fail(const std::string &why) {
    std::fprintf(stderr, "make-icon: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icon OUTPUT_DIR\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return fail("cannot start the Allegro library");

    BITMAP *picture = draw_icon();
    if (!picture)
        return fail("cannot draw the icon: out of memory");
    indexed_icon icon;
    std::string error;
    const bool indexed = index_icon(picture, icon, error);
    destroy_bitmap(picture);
    if (!indexed)
        return fail(error);

    const std::string dir = argv[1];
    const std::string ico_path = dir + "/block-painter.ico";
    const std::vector<std::uint8_t> ico = encode_ico(icon);
    std::ofstream ico_file(ico_path, std::ios::binary);
    ico_file.write(reinterpret_cast<const char *>(ico.data()), ico.size());
    if (!ico_file.flush())
        return fail("cannot write " + ico_path);

    const std::string png_path = dir + "/block-painter.png";
    if (!write_icon_png(png_path.c_str(), icon, error))
        return fail("cannot write " + png_path + ": " + error);
    // The web page's, for installing it as an app (192 and 512 pixels).
    for (int scale : {6, 16}) {
        const std::string path =
            dir + "/block-painter-" + std::to_string(ICON_SIZE * scale) + ".png";
        if (!write_icon_png(path.c_str(), icon, error, scale))
            return fail("cannot write " + path + ": " + error);
    }
    return 0;
}
