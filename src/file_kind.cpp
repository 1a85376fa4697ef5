#include "file_kind.h"

#include "words.h"
#include "quote.h"

#include <cstring>

namespace {

bool starts_with(const unsigned char *bytes, std::size_t size, const char *magic,
                 std::size_t length) {
    // The size test must come first: with 3 bytes and a 4-byte magic it fails, and memcmp never
    // reads past the buffer.
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

} // namespace

file_kind kind_of_file(const unsigned char *bytes, std::size_t size) {
    if (starts_with(bytes, size, "slh.", 4) || starts_with(bytes, size, "slh!", 4))
        return file_kind::block_file;
    if (starts_with(bytes, size, "\x89PNG\r\n\x1A\n", 8))
        return file_kind::png;
    // Two bytes settle it, whatever follows them.
    if (starts_with(bytes, size, "BM", 2))
        return file_kind::bmp;
    if (starts_with(bytes, size, "\xFF\xD8\xFF", 3))
        return file_kind::jpeg;
    if (starts_with(bytes, size, "GIF87a", 6) || starts_with(bytes, size, "GIF89a", 6))
        return file_kind::gif;
    return file_kind::other;
}

const char *picture_kind_name(file_kind kind) {
    switch (kind) {
    case file_kind::png:
        return words("a PNG picture");
    case file_kind::bmp:
        return words("a BMP picture");
    case file_kind::jpeg:
        return words("a JPEG picture");
    case file_kind::gif:
        return words("a GIF picture");
    default:
        return "";
    }
}

std::optional<std::string> picture_not_a_block_file(file_kind kind, const std::string &filename) {
    const std::string what = picture_kind_name(kind);
    if (what.empty())
        return std::nullopt;
    // Control characters shown, so that the line stays one line.
    const std::string quoted = quoted_name(filename);
    // PNG and BMP can be played or made into blocks as they are; JPEG and
    // GIF must become one of those first.
    if (kind == file_kind::png || kind == file_kind::bmp)
        /* TRANSLATORS: the first %s is the file's name in quotes, the second what it is, such as
           "a PNG picture", the third its name as typed */
        return filled(words("%s: is %s, not a block file: play pictures with block-painter %s ..., "
                            "or make a block file with block-painter-blocks make"),
                      {quoted, what, shown_name(filename)});
    /* TRANSLATORS: the first %s is the file's name in quotes, the second what it is, such as
       "a JPEG picture"; PICTURE.png stands for a file name */
    return filled(words("%s: is %s, not a block file, and block-painter reads PNG and BMP pictures "
                        "only: save it as PNG in a paint program, then play it with block-painter "
                        "PICTURE.png ..."),
                  {quoted, what});
}
