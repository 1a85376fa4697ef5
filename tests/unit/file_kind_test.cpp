// Telling a block file from a picture by the first bytes: every kind by its
// own magic, and the near misses that are none of them.
#include "file_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct kind_case {
    const char *what;
    std::string bytes;
    file_kind kind;
};

void PrintTo(const kind_case &c, std::ostream *out) {
    *out << c.what;
}

class kind_of_file_test : public testing::TestWithParam<kind_case> {};

TEST_P(kind_of_file_test, TellsTheKindByTheFirstBytes) {
    const kind_case &c = GetParam();
    const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes.data());
    EXPECT_EQ(kind_of_file(bytes, c.bytes.size()), c.kind);
}

const kind_case KINDS[] = {
    {"plain data file", "slh.ALL.\0\0\0\x08", file_kind::block_file},
    {"packed data file", "slh!\x12\x34", file_kind::block_file},
    {"magic alone", "slh.", file_kind::block_file},
    {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), file_kind::png},
    {"BMP", "BM\x36\x10\0\0", file_kind::bmp},
    {"BMP of two bytes", "BM", file_kind::bmp},
    {"JPEG JFIF", "\xFF\xD8\xFF\xE0\0\x10JFIF", file_kind::jpeg},
    {"JPEG Exif",
     "\xFF\xD8\xFF\xE1"
     "Exif",
     file_kind::jpeg},
    {"GIF 89a", "GIF89a\x01\0\x01\0", file_kind::gif},
    {"GIF 87a", "GIF87a\x01\0\x01\0", file_kind::gif},
    // Near misses: a wrong case, a byte short, a text that begins alike.
    {"empty", "", file_kind::other},
    {"SLH. in capitals", "SLH.ALL.", file_kind::other},
    {"slh without its fourth byte", "slh", file_kind::other},
    {"slh followed by another byte", "slh?ALL.", file_kind::other},
    {"PNG signature cut short", "\x89PNG\r\n\x1A", file_kind::other},
    {"PNG with its line ending changed", "\x89PNG\n\n\x1A\n", file_kind::other},
    {"bm in small letters", "bm\x36\x10", file_kind::other},
    {"B alone", "B", file_kind::other},
    {"JPEG's first two bytes", "\xFF\xD8", file_kind::other},
    {"GIF of an unknown year", "GIF90a", file_kind::other},
    {"a word that starts GIF", "GIFTS", file_kind::other},
    {"text", "a shopping list\n", file_kind::other},
};

INSTANTIATE_TEST_SUITE_P(, kind_of_file_test, testing::ValuesIn(KINDS));

// Only a picture where a block file should be gets a line of its own, and
// it names the file as given.
TEST(picture_not_a_block_file, NamesPicturesAsGivenAndNothingElse) {
    EXPECT_EQ(picture_not_a_block_file(file_kind::png, "my pictures/sun.png"),
              "\"my pictures/sun.png\": is a PNG picture, not a block file: play pictures with "
              "block-painter my pictures/sun.png ..., or make a block file with "
              "block-painter-blocks make");
    EXPECT_EQ(picture_not_a_block_file(file_kind::gif, "a.gif")
                  .value_or("")
                  .rfind("\"a.gif\": is a GIF", 0),
              0u);
    // A newline in the name stays inside the one line.
    EXPECT_EQ(picture_not_a_block_file(file_kind::bmp, "a\nb.bmp").value_or(""),
              "\"a\\nb.bmp\": is a BMP picture, not a block file: play pictures with "
              "block-painter a\\nb.bmp ..., or make a block file with block-painter-blocks make");
    EXPECT_EQ(picture_not_a_block_file(file_kind::block_file, "mine.dat"), std::nullopt);
    EXPECT_EQ(picture_not_a_block_file(file_kind::other, "notes.txt"), std::nullopt);
}

} // namespace
