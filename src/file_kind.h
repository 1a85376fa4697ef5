// What a file is, told by its first bytes, not by its name: a block file, a
// picture the block tool reads, or a picture people often try that it does
// not read. Used where a block file is expected, so that a picture there is
// called what it is, and by `play`, which takes either.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

enum class file_kind {
    block_file, // the data-file magic, "slh." (plain) or "slh!" (packed)
    png,        // the PNG signature
    bmp,        // "BM"
    jpeg,       // FF D8 FF
    gif,        // "GIF87a" or "GIF89a"
    other,      // anything else, an empty file among them
};

// The most first bytes kind_of_file looks at; fewer will do.
constexpr std::size_t FILE_KIND_BYTES = 8;

file_kind kind_of_file(const unsigned char *bytes, std::size_t size);

// "a PNG picture", "a JPEG picture"; "" for a block file or other.
const char *picture_kind_name(file_kind kind);

// One line for a picture where a block file should be, naming the file as
// `filename` (as given) and saying what to do instead, such as
//   "sun.png": is a PNG picture, not a block file: play pictures with
//   block-painter sun.png ..., or make a block file with block-painter-blocks make
// Nothing when `kind` is no picture.
std::optional<std::string> picture_not_a_block_file(file_kind kind, const std::string &filename);
