/*
 * Turns a picture file into pixels by reading it whole, then handing its bytes to the decoder for
 * their kind.
 */
#include "blocks_tool/picture.h"

#include "blocks_tool/limits.h"
#include "file_kind.h"
#include "platform/files.h"
#include "size_refusal.h"
#include "words.h"

#include <utility>

result<picture> decode_picture(std::vector<unsigned char> file) {
    // Answered first, as an empty vector's data() may be null.
    if (file.empty())
        return fail(words("is empty, not a picture"));
    switch (kind_of_file(file.data(), file.size())) {
    case file_kind::png:
        return decode_png(std::move(file));
    case file_kind::bmp:
        return decode_bmp(file);
    default:
        return fail(words("is not a PNG or BMP picture"));
    }
}

result<picture> read_picture(const char *filename) {
    result<std::vector<unsigned char>> file =
        read_regular_file(filename, PICTURE_MAX_BYTES, a_picture());
    if (!file)
        return file.failure();
    // Moved so that a file of up to PICTURE_MAX_BYTES isn't held twice.
    return decode_picture(std::move(file.value()));
}
