#include "blocks_tool/picture.h"

#include "blocks_tool/limits.h"
#include "platform.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

} // namespace

result<picture> decode_picture(std::vector<unsigned char> file) {
    if (file.empty())
        return fail("is empty, not a picture");
    if (file.size() >= sizeof PNG_SIGNATURE &&
        std::equal(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE), file.begin()))
        return decode_png(std::move(file));
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M')
        return decode_bmp(file);
    return fail("is not a PNG or BMP picture");
}

result<picture> read_picture(const char *filename) {
    std::vector<unsigned char> file;
    const std::string unreadable =
        read_regular_file(filename, PICTURE_MAX_BYTES, file, "a picture");
    if (!unreadable.empty())
        return fail(unreadable);
    return decode_picture(std::move(file));
}
