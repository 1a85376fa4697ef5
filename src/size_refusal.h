// The refusal of a file over its size limit, worded once for the two places
// that give it: the limited read (platform/files.h), before a byte is read,
// and the data-file check (datafile/check.h), for bytes it is handed. It
// sits here, beside neither, because the check includes nothing from
// platform/; the limits themselves are in block_file_limits.h and
// blocks_tool/limits.h.
#pragma once

#include "words.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the file should be, in words: a data file, or a picture for the
// block-set tool.
inline const char *a_data_file() {
    /* TRANSLATORS: what a file should be, in "the file is %s bytes, more than the %s %s may be" */
    return words("a data file");
}
inline const char *a_picture() {
    /* TRANSLATORS: what a file should be, in "the file is %s bytes, more than the %s %s may be" */
    return words("a picture");
}

// "the file is 20000000 bytes, more than the 16777216 a data file may be":
// `kind` is a_data_file() or a_picture().
inline std::string over_the_size_limit(std::uint64_t size, std::size_t limit,
                                       const char *kind = a_data_file()) {
    /* TRANSLATORS: the last %s is what the file should be: "a data file" or "a picture" */
    return filled(words_n("the file is %s byte, more than the %s %s may be",
                          "the file is %s bytes, more than the %s %s may be", size),
                  {grouped(size), grouped(limit), kind});
}
