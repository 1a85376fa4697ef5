// The data-file check (src/datafile_check.h): every file dat writes passes
// and loads; every prefix of a file, damaged copies, and files built here
// with one field wrong each are refused with a message naming the problem.
#include "block_file.h"
#include "datafile_check.h"
#include "dat_fixtures.h"
#include "fixtures.h"
#include "datafile/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace {

using byte_string = std::vector<unsigned char>;

// --- Building data files byte by byte --------------------------------------

byte_string operator+(byte_string a, const byte_string &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

byte_string m16(unsigned v) {
    return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
byte_string m32(std::uint32_t v) {
    return m16(v >> 16) + m16(v & 0xFFFF);
}
byte_string i16(unsigned v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}
byte_string text(const std::string &s) {
    return byte_string(s.begin(), s.end());
}
byte_string filled(std::size_t n, unsigned char c = 0x5A) {
    return byte_string(n, c);
}

// An uncompressed chunk: stored size, data size, data.
byte_string chunk(const byte_string &data) {
    return m32(data.size()) + m32(data.size()) + data;
}

// LZSS of literals only: a flag byte for every eight bytes.
byte_string lzss_literals(const byte_string &data) {
    byte_string out;
    for (std::size_t i = 0; i < data.size(); i += 8) {
        std::size_t n = std::min<std::size_t>(8, data.size() - i);
        out.push_back(static_cast<unsigned char>((1u << n) - 1));
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    return out;
}

// A compressed chunk: stored size, minus the data size, LZSS.
byte_string packed_chunk(const byte_string &data) {
    byte_string stored = lzss_literals(data);
    return m32(stored.size()) + m32(-static_cast<std::int32_t>(data.size())) + stored;
}

byte_string object(const std::string &type, const byte_string &data) {
    return text(type) + chunk(data);
}

byte_string property(const std::string &type, const byte_string &value) {
    return text("prop") + text(type) + m32(value.size()) + value;
}

// "ALL.", the count and the objects.
byte_string datafile_body(const std::vector<byte_string> &objects) {
    byte_string body = text("ALL.") + m32(objects.size());
    for (const byte_string &o : objects)
        body = body + o;
    return body;
}

// The same as an uncompressed packfile.
byte_string datafile(const std::vector<byte_string> &objects) {
    return text("slh.") + datafile_body(objects);
}

// The same, the whole file compressed.
byte_string packed_datafile(const std::vector<byte_string> &objects) {
    return text("slh!") + lzss_literals(datafile_body(objects));
}

byte_string bitmap(int depth, int w, int h, int bytes_per_pixel) {
    return m16(depth & 0xFFFF) + m16(w) + m16(h) + filled(std::size_t(w) * h * bytes_per_pixel);
}

std::vector<byte_string> eight_blocks() {
    return std::vector<byte_string>(8, object("BMP ", bitmap(16, 4, 4, 2)));
}

// Eight blocks and then `extra`.
byte_string blocks_and(const byte_string &extra) {
    std::vector<byte_string> objects = eight_blocks();
    objects.push_back(extra);
    return datafile(objects);
}

// A 16-bit RLE sprite: w, h, the in-memory size, then the words.
byte_string rle16(int w, int h, int size, const std::vector<unsigned> &words) {
    byte_string b = m16(16) + m16(w) + m16(h) + m32(size);
    for (unsigned word : words)
        b = b + i16(word);
    return b;
}

std::string check(const byte_string &file) {
    return check_datafile(file.data(), file.size());
}

// --- Files dat writes -------------------------------------------------------

class DatMade : public testing::Test {
  protected:
    static temp_dir *dir;
    static std::vector<DatFixture> fixtures;

    static void SetUpTestSuite() {
        dir = new temp_dir;
        fixtures = make_dat_fixtures(dir->path, DAT_TOOL);
        // Unsorted, and the painter's own kind of file.
        run_dat(*dir, "-n0 -c1 -s0 -t BMP -bpp 16 -a unsorted.dat x_bmp8.bmp b3.bmp b1.bmp b0.bmp "
                      "b2.bmp b4.bmp b7.bmp b6.bmp b5.bmp");
        fixtures.push_back({"unsorted-c1-s0", dir->file("unsorted.dat")});
        // Ids with bytes above 0x7F: an object type and a property's.
        std::ofstream(dir->file("notes.txt")) << "notes";
        run_dat(*dir, "-s0 -t BMP -bpp 16 -a ids.dat b0.bmp b1.bmp b2.bmp b3.bmp b4.bmp b5.bmp "
                      "b6.bmp b7.bmp");
        run_dat(*dir, "-s0 -t NOT\xC3\x89 -a ids.dat notes.txt");
        run_dat(*dir, "ids.dat B0_BMP '\xCE\xA9=z'");
        fixtures.push_back({"ids-c0-s0", dir->file("ids.dat")});
        fixtures.push_back({"Cubes.dat", SOURCE_DIR "/data/Cubes.dat"});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    static const DatFixture &fixture(const std::string &name) {
        for (const DatFixture &f : fixtures)
            if (f.name == name)
                return f;
        throw std::runtime_error("no fixture " + name);
    }
};
temp_dir *DatMade::dir = nullptr;
std::vector<DatFixture> DatMade::fixtures;

TEST_F(DatMade, EveryFilePassesTheCheckAndLoads) {
    // The painter's loader is given the first eight objects; the library's
    // own load of the whole file finds the objects the check found.
    ASSERT_EQ(fixtures.size(), 12u);
    for (const DatFixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        byte_string bytes = read_bytes(f.path);
        datafile_summary summary;
        EXPECT_EQ(check_datafile(bytes.data(), bytes.size(), &summary), "");
        ASSERT_GE(summary.types.size(), 8u);

        std::string error;
        DATAFILE *set = load_block_set(f.path.c_str(), error);
        ASSERT_NE(set, nullptr) << error;
        std::size_t count = 0;
        for (; set[count].type != DAT_END; count++) {
            EXPECT_NE(set[count].dat, nullptr);
            ASSERT_LT(count, summary.types.size());
            EXPECT_EQ(std::uint32_t(set[count].type), summary.types[count]);
        }
        EXPECT_EQ(count, 8u);
        unload_datafile(set);

        DATAFILE *whole = load_datafile(f.path.c_str());
        ASSERT_NE(whole, nullptr);
        for (count = 0; whole[count].type != DAT_END; count++) {
            ASSERT_LT(count, summary.types.size());
            EXPECT_EQ(std::uint32_t(whole[count].type), summary.types[count]);
        }
        EXPECT_EQ(count, summary.types.size());
        unload_datafile(whole);
    }
}

TEST_F(DatMade, HoldEveryKindOfObject) {
    // What the fixtures are for: every type, depth and option dat has.
    byte_string bytes = read_bytes(fixture("all-c0-s2").path);
    datafile_summary summary;
    ASSERT_EQ(check_datafile(bytes.data(), bytes.size(), &summary), "");
    std::map<std::string, int> kinds;
    for (std::uint32_t type : summary.types)
        kinds[datafile_type_name(type)]++;
    EXPECT_EQ(kinds["BMP"], 8 + 6);
    EXPECT_EQ(kinds["RLE"], 6);
    EXPECT_EQ(kinds["CMP"], 3);
    EXPECT_EQ(kinds["XCMP"], 1);
    EXPECT_EQ(kinds["FONT"], 3);
    EXPECT_EQ(kinds["SAMP"], 2);
    EXPECT_EQ(kinds["MIDI"], 1);
    EXPECT_EQ(kinds["PAL"], 1);
    EXPECT_EQ(kinds["DATA"], 1);
    EXPECT_EQ(kinds["FILE"], 1);
    byte_string with_info = read_bytes(fixture("all-c0-s0").path);
    ASSERT_EQ(check_datafile(with_info.data(), with_info.size(), &summary), "");
    EXPECT_EQ(datafile_type_name(summary.types.back()), "info");
}

TEST_F(DatMade, EveryPrefixIsRefusedWithAMessage) {
    for (const char *name : {"Cubes.dat", "all-c1-s0", "all-c2-s2", "unsorted-c1-s0"}) {
        SCOPED_TRACE(name);
        byte_string bytes = read_bytes(fixture(name).path);
        for (std::size_t length = 0; length < bytes.size(); length++) {
            std::string problem = check_datafile(bytes.data(), length);
            ASSERT_NE(problem, "") << "a prefix of " << length << " bytes passes";
            ASSERT_EQ(problem.find('\n'), std::string::npos);
        }
    }
}

TEST_F(DatMade, DamagedCopiesAreRefusedOrLoad) {
    // 1 to 8 random bytes changed, until 3000 copies are refused: each with
    // a one-line message; a copy that passes (only pixels or names changed)
    // must load.
    std::mt19937 random(20261215);
    const char *names[] = {"Cubes.dat", "all-c0-s0", "all-c1-s1", "all-c2-s2"};
    std::vector<byte_string> sources;
    for (const char *name : names)
        sources.push_back(read_bytes(fixture(name).path));
    const std::string damaged = dir->file("damaged.dat");
    int refused = 0, passed = 0;
    for (int copy = 0; refused < 3000 && copy < 20000; copy++) {
        const char *name = names[copy % 4];
        byte_string bytes = sources[copy % 4];
        int changes = 1 + random() % 8;
        for (int c = 0; c < changes; c++)
            bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        std::string problem = check(bytes);
        if (!problem.empty()) {
            ASSERT_EQ(problem.find('\n'), std::string::npos) << name;
            refused++;
            continue;
        }
        passed++;
        write_bytes(damaged, bytes);
        std::string error;
        DATAFILE *set = load_block_set(damaged.c_str(), error);
        if (set)
            unload_datafile(set);
        else // only the painter's own contract may refuse it now
            ASSERT_NE(error.find("bitmap"), std::string::npos) << name << ": " << error;
    }
    std::printf("damaged copies: %d refused, %d still valid and loaded\n", refused, passed);
    EXPECT_EQ(refused, 3000);
}

TEST_F(DatMade, PasswordProtectedFilesAreRefused) {
    run_dat(*dir, "-007 secret -c0 -s2 -t BMP -bpp 16 -a secret.dat b0.bmp b1.bmp b2.bmp b3.bmp "
                  "b4.bmp b5.bmp b6.bmp b7.bmp");
    byte_string bytes = read_bytes(dir->file("secret.dat"));
    EXPECT_EQ(check(bytes), "no packfile magic (\"slh.\" or \"slh!\") at the start");
}

// --- One thing wrong at a time ----------------------------------------------

struct Case {
    const char *what;
    byte_string file;
    std::string problem;
};

TEST(DatafileCheck, BuiltFilesPass) {
    EXPECT_EQ(check(datafile(eight_blocks())), "");
    EXPECT_EQ(check(packed_datafile(eight_blocks())), "") << "whole file packed";
    EXPECT_EQ(check(blocks_and(text("BMP ") + packed_chunk(bitmap(-32, 3, 2, 4)))), "");
    EXPECT_EQ(check(blocks_and(property("NAME", text("x")) + object("DATA", {}))), "");
    EXPECT_EQ(check(blocks_and(object("RLE ", rle16(4, 2, 12, {0xFFFE, 2, 7, 7, 0xF81F, 0xF81F})))),
              "");
    // Type and property ids are any four bytes but the end-of-list mark.
    EXPECT_EQ(check(blocks_and(m32(0) + chunk({}))), "") << "type 0";
    EXPECT_EQ(check(blocks_and(text("prop") + m32(0xCEA93D7A) + m32(1) + text("x") +
                               m32(0x4E4F54C3) + chunk(filled(3)))),
              "")
        << "bytes above 0x7F";
}

TEST(DatafileCheck, RefusesEachBrokenField) {
    // After the last literal, a reference cut after its first byte.
    const byte_string cut_reference =
        datafile_body(eight_blocks()).size() % 8 ? byte_string{0x01} : byte_string{0x00, 0x01};
    byte_string many_properties;
    for (int p = 0; p < 257; p++)
        many_properties = many_properties + property("NAME", {});
    const byte_string font_head = m16(0) + m16(1); // new format, one range
    const byte_string mono_range =
        byte_string{1} + m32(32) + m32(33) + m16(8) + m16(2) + filled(2) + m16(0) + m16(0);
    const byte_string colour_range =
        byte_string{0} + m32(40) + m32(40) + m16(1) + m16(1) + filled(1);
    byte_string inner = m32(1) + object("DATA", {});
    for (int d = 0; d < 9; d++)
        inner = m32(1) + object("FILE", inner);
    const Case cases[] = {
        {"empty", {}, "the file is empty"},
        {"short", text("sl"), "the file is 2 bytes, too short for a packfile magic"},
        {"magic", text("slh+ALL."), "no packfile magic (\"slh.\" or \"slh!\") at the start"},
        {"header", text("slh.ALL!") + m32(0),
         "no data-file header (\"ALL.\") after the packfile magic"},
        {"old format", text("slh.all.") + m16(0),
         "old-format data file (\"all.\"), which is not read"},
        {"count -1", text("slh.ALL.") + m32(0xFFFFFFFF), "the object count is negative (-1)"},
        {"count too big", text("slh.ALL.") + m32(2) + object("DATA", {}),
         "the object count (2) is more than the 12 bytes after it can hold"},
        {"trailing", datafile(eight_blocks()) + filled(3), "3 bytes follow the last object"},
        {"type -1", blocks_and(m32(0xFFFFFFFF) + chunk({})),
         "object 8: its type 0xFFFFFFFF marks the end of a list, not an object"},
        {"property size -1", blocks_and(text("propNAME") + m32(0xFFFFFFFF) + object("DATA", {})),
         "object 8, property 0: its size (-1) is more than the 12 bytes left"},
        {"property type", blocks_and(text("prop") + m32(0xFFFFFFFF) + m32(0) + object("DATA", {})),
         "object 8, property 0: its type 0xFFFFFFFF marks the end of a list, not a property"},
        {"too many properties", blocks_and(many_properties + object("DATA", {})),
         "object 8: more than 256 properties"},
        {"chunk sizes differ", blocks_and(text("DATA") + m32(2) + m32(1) + filled(2)),
         "object 8 (DATA): its chunk is not compressed but its sizes differ (2 stored, 1)"},
        {"chunk beyond the end", blocks_and(text("DATA") + m32(100) + m32(100) + filled(2)),
         "object 8 (DATA): its stored size (100) is more than the 2 bytes left"},
        {"chunk size -1", blocks_and(text("DATA") + m32(0xFFFFFFFF) + m32(0xFFFFFFFF)),
         "object 8 (DATA): its stored size (-1) is more than the 0 bytes left"},
        {"packed: beyond the end",
         blocks_and(text("DATA") + m32(5) + m32(-4) + byte_string{0x07, 1, 2, 3}),
         "object 8 (DATA): its stored size (5) is more than the 4 bytes left"},
        {"packed: short", blocks_and(text("DATA") + m32(4) + m32(-5) + byte_string{0x07, 1, 2, 3}),
         "object 8 (DATA): compressed data gives 3 of its 5 bytes"},
        {"packed: long",
         blocks_and(text("DATA") + m32(5) + m32(-3) + byte_string{0x0F, 1, 2, 3, 4}),
         "object 8 (DATA): compressed data gives more than its 3 bytes"},
        {"packed: overshoot",
         blocks_and(text("DATA") + m32(4) + m32(-3) + byte_string{0x01, 1, 0xEE, 0xF0}),
         "object 8 (DATA): compressed data gives more than its 3 bytes"},
        {"packed: unwritten ring",
         blocks_and(text("DATA") + m32(3) + m32(-3) + byte_string{0x00, 0xF0, 0xF0}),
         "object 8 (DATA): compressed data refers to bytes it never wrote"},
        {"packed file: cut code", packed_datafile(eight_blocks()) + cut_reference,
         "compressed data ends inside a code"},
        {"bitmap depth", blocks_and(object("BMP ", bitmap(12, 2, 2, 2))),
         "object 8 (BMP): colour depth 12 is not one of 8, 15, 16, 24, 32"},
        {"bitmap 0 wide", blocks_and(object("BMP ", bitmap(8, 0, 5, 1))),
         "object 8 (BMP): its size is 0 x 5, not a picture"},
        {"bitmap huge", blocks_and(object("BMP ", m16(32) + m16(65535) + m16(65535) + filled(16))),
         "object 8 (BMP): 65535 x 65535 pixels of 3 bytes need 12884508675 bytes, 16 are there"},
        {"bitmap short", blocks_and(object("BMP ", m16(16) + m16(2) + m16(2) + filled(7))),
         "object 8 (BMP): 2 x 2 pixels of 2 bytes need 8 bytes, 7 are there"},
        {"bitmap long", blocks_and(object("BMP ", bitmap(8, 2, 2, 1) + filled(1))),
         "object 8 (BMP): 2 x 2 pixels of 1 byte need 4 bytes, 5 are there"},
        {"rle: no end of line", blocks_and(object("RLE ", rle16(4, 1, 4, {0xFFFC, 0xFFFC}))),
         "object 8 (RLE): line 0 runs past the width of 4"},
        {"rle: file ends", blocks_and(object("RLE ", rle16(4, 2, 4, {0xFFFC, 0xF81F}))),
         "object 8 (RLE): ends early"},
        {"rle: run past width", blocks_and(object("RLE ", rle16(2, 1, 8, {3, 1, 2, 3, 0xF81F}))),
         "object 8 (RLE): line 0 runs past the width of 2"},
        {"rle: size too small", blocks_and(object("RLE ", rle16(4, 1, 2, {0xFFFC, 0xF81F}))),
         "object 8 (RLE): its runs take more than its size of 2 bytes"},
        {"rle: size too big", blocks_and(object("RLE ", rle16(4, 1, 6, {0xFFFC, 0xF81F}))),
         "object 8 (RLE): its runs take 4 bytes, not its size of 6"},
        {"rle: 15-bit run that looks like the end of a line",
         blocks_and(object("RLE ", m16(15) + m16(31775) + m16(1) + m32(4) + i16(0x7C1F))),
         "object 8 (RLE): line 0 has a run of 31775 pixels"},
        {"font: old style", blocks_and(object("FONT", m16(8) + filled(8 * 224))),
         "object 8 (FONT): old-style font (height field 8), which is not read"},
        {"font: no ranges", blocks_and(object("FONT", m16(0) + m16(0))),
         "object 8 (FONT): a font with no ranges"},
        {"font: mixed", blocks_and(object("FONT", m16(0) + m16(2) + mono_range + colour_range)),
         "object 8 (FONT): range 1: the font mixes mono and colour ranges"},
        {"font: depth", blocks_and(object("FONT", font_head + byte_string{7} + m32(1) + m32(1))),
         "object 8 (FONT), range 0: colour depth 7 is not one of 0 (8), 8, 15, 16, 24, 32"},
        {"font: range backwards",
         blocks_and(object("FONT", font_head + byte_string{1} + m32(9) + m32(8))),
         "object 8 (FONT), range 0: characters 9 to 8 are not a range"},
        {"font: huge range",
         blocks_and(object("FONT", font_head + byte_string{1} + m32(0) + m32(1 << 30))),
         "object 8 (FONT), range 0: 1073741825 glyphs cannot fit in the 0 bytes left"},
        {"font: glyph short",
         blocks_and(object("FONT", font_head + byte_string{1} + m32(5) + m32(5) + m16(9) + m16(2) +
                                       filled(3))),
         "object 8 (FONT), range 0: glyph 0 (9 x 2) needs 4 bytes, 3 are left"},
        {"font: glyph too wide",
         blocks_and(object("FONT", font_head + byte_string{1} + m32(5) + m32(5) + m16(40000) +
                                       m16(1) + filled(5000))),
         "object 8 (FONT), range 0: glyph 0 is 40000 x 1, more than a glyph can be"},
        {"sample bits", blocks_and(object("SAMP", m16(12) + m16(8000) + m32(0))),
         "object 8 (SAMP): 12 bits a sample is not 8 or 16 (or -8, -16 for stereo)"},
        {"sample length", blocks_and(object("SAMP", m16(0xFFF0) + m16(8000) + m32(2) + filled(7))),
         "object 8 (SAMP): 2 samples need 8 bytes, 7 are there"},
        {"sample huge", blocks_and(object("SAMP", m16(8) + m16(8000) + m32(0xFFFFFFFF))),
         "object 8 (SAMP): 4294967295 samples need 4294967295 bytes, 0 are there"},
        {"midi track -1", blocks_and(object("MIDI", m16(96) + m32(0xFFFFFFFF))),
         "object 8 (MIDI): track 0 is -1 bytes, more than the 0 bytes left"},
        {"midi short", blocks_and(object("MIDI", m16(96) + m32(0))), "object 8 (MIDI): ends early"},
        {"nested count", blocks_and(object("FILE", m32(0xFFFFFFFF))),
         "object 8 (FILE): the object count is negative (-1)"},
        {"nested bad object",
         blocks_and(object("FILE", m32(1) + object("BMP ", bitmap(9, 1, 1, 1)))),
         "object 8 (FILE), object 0 (BMP): colour depth 9 is not one of 8, 15, 16, 24, 32"},
        {"nested too deep", blocks_and(object("FILE", inner)),
         "object 8 (FILE), object 0 (FILE), object 0 (FILE), object 0 (FILE), object 0 (FILE), "
         "object 0 (FILE), object 0 (FILE), object 0 (FILE), object 0 (FILE): data files nested "
         "more than 8 deep"},
        {"nested trailing", blocks_and(object("FILE", m32(0) + filled(1))),
         "object 8 (FILE): 1 byte follows the last object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(c.file), c.problem);
    }
}

TEST(DatafileCheck, UnpackingIsBounded) {
    // A chunk may not claim more unpacked bytes than a file may hold,
    // whatever its codes would give.
    byte_string huge = blocks_and(text("DATA") + m32(2) + m32(-(1 << 30)) + byte_string{0x01, 'x'});
    EXPECT_EQ(check(huge), "object 8 (DATA): compressed data unpacks to more than the " +
                               std::to_string(DATAFILE_MAX_UNPACKED) +
                               " bytes a data file may hold");
}

TEST_F(DatMade, IdsOfAnyBytesPass) {
    // dat builds ids from signed chars: "NOTÉ" becomes 0xFFFFFFC3, and the
    // property id of "Ω" starts 0xFF 0xA9.
    byte_string bytes = read_bytes(fixture("ids-c0-s0").path);
    datafile_summary summary;
    ASSERT_EQ(check_datafile(bytes.data(), bytes.size(), &summary), "");
    ASSERT_EQ(summary.types.size(), 10u); // eight blocks, the notes, dat's info
    EXPECT_EQ(summary.types[8], 0xFFFFFFC3u);
    const byte_string property = text("prop") + byte_string{0xFF, 0xA9};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), property.begin(), property.end()),
              bytes.end());
}

// --- The loader's budget ------------------------------------------------------

// An 8-bit RLE sprite of w x h pixels whose lines are all empty: h bytes of
// runs that the loader converts to 16 bits as w x h pixels.
byte_string empty_sprite(int w, int h) {
    return m16(8) + m16(w) + m16(h) + m32(h) + filled(h, 0);
}

bool over_budget(const std::string &problem, const std::string &where) {
    const std::string start = where + ": loading the file up to here takes ";
    const std::string end =
        " bytes, more than the " + std::to_string(DATAFILE_LOADER_BUDGET) + " the loader may use";
    return problem.compare(0, start.size(), start) == 0 && problem.size() > end.size() &&
           problem.compare(problem.size() - end.size(), end.size(), end) == 0;
}

TEST(LoaderBudget, IsCountedOverAllObjectsTogether) {
    // Each sprite is 266 bytes and well within the budget alone; converted,
    // three of them are not.
    const byte_string sprite = object("RLE ", empty_sprite(4000, 256));
    EXPECT_EQ(check(datafile({sprite, sprite})), "");
    EXPECT_PRED2(over_budget, check(datafile({sprite, sprite, sprite})), "object 2 (RLE)");
    EXPECT_PRED2(over_budget, check(packed_datafile({sprite, sprite, sprite})), "object 2 (RLE)");
    // Inside a nested file as well.
    EXPECT_PRED2(over_budget, check(datafile({object("FILE", m32(3) + sprite + sprite + sprite)})),
                 "object 0 (FILE), object 2 (RLE)");
}

TEST(LoaderBudget, CountsWhatTheLoaderDoes) {
    // A bitmap at its stored depth and again at 16 bits: 8-bit pixels of
    // 11.6 MB cost three times that.
    EXPECT_PRED2(over_budget, check(datafile({object("BMP ", bitmap(8, 3400, 3400, 1))})),
                 "object 0 (BMP)");
    EXPECT_EQ(check(datafile({object("BMP ", bitmap(8, 3000, 3000, 1))})), "");
    // A 16-bit sprite is kept as it is read, whatever its size says.
    EXPECT_EQ(check(datafile({object(
                  "RLE ", m16(16) + m16(65535) + m16(255) + m32(2 * 255) +
                              [] {
                                  byte_string lines;
                                  for (int y = 0; y < 255; y++)
                                      lines = lines + i16(0xF81F);
                                  return lines;
                              }())})),
              "");
}

TEST(LoaderBudget, ObjectsAfterTheEighthAreCheckedButNeverLoaded) {
    // Fifty sprites that would cost the loader 500 MB: not given to it.
    std::vector<byte_string> objects = eight_blocks();
    for (int i = 0; i < 50; i++)
        objects.push_back(object("RLE ", empty_sprite(4000, 256)));
    const byte_string file = packed_datafile(objects);
    datafile_summary summary;
    ASSERT_EQ(check_datafile(file.data(), file.size(), &summary), "");
    EXPECT_EQ(summary.types.size(), 58u);

    // The loader's file: a plain data file of the eight blocks alone.
    datafile_summary loaded;
    ASSERT_EQ(check_datafile(summary.loaded.data(), summary.loaded.size(), &loaded), "");
    EXPECT_EQ(loaded.types, std::vector<std::uint32_t>(8, datafile_id("BMP ")));
    EXPECT_EQ(summary.loaded, datafile(eight_blocks()));

    // From a plain file the caller is done with, made in place.
    byte_string plain = datafile(objects);
    datafile_summary in_place;
    ASSERT_EQ(check_datafile(std::move(plain), &in_place), "");
    EXPECT_EQ(in_place.loaded, datafile(eight_blocks()));
    EXPECT_EQ(in_place.types, summary.types);

    // Still checked: damage after the eighth object is damage.
    objects.back() = object("RLE ", m16(8) + m16(4000) + m16(256) + m32(256));
    EXPECT_EQ(check(datafile(objects)), "object 57 (RLE): ends early");
}

// --- Packed files, checked as they unpack ---------------------------------------

TEST(PackedFiles, AreRefusedAsSoonAsTheirBytesAreWrong) {
    // What comes after the first bad bytes is never unpacked: were it, its
    // last code, cut short, would be the problem named. (Literals come in
    // eights, so the cut code starts a group of its own.)
    const byte_string cut_code = {0x00, 0x01};
    EXPECT_EQ(check(text("slh!") + lzss_literals(text("XLL.") + m32(8)) + cut_code),
              "no data-file header (\"ALL.\") after the packfile magic");
    const byte_string bad_depth = datafile_body({object("BMP ", bitmap(12, 2, 2, 2))});
    EXPECT_EQ(
        check(text("slh!") + lzss_literals(bad_depth + filled(40 - bad_depth.size())) + cut_code),
        "object 0 (BMP): colour depth 12 is not one of 8, 15, 16, 24, 32");

    // 16 MiB of codes that would give 135 MB of zeros to an object that
    // claims 100 MB: refused when the output reaches the limit.
    byte_string zeros =
        text("slh!") + lzss_literals(text("ALL.") + m32(1) + property("NAME", {}) + text("DATA") +
                                     m32(100000000) + m32(100000000));
    while (zeros.size() + 17 <= DATAFILE_MAX_BYTES) {
        zeros.push_back(0); // a flag byte: eight references of 18 bytes
        for (int k = 0; k < 8; k++) {
            zeros.push_back(0x00);
            zeros.push_back(0x0F);
        }
    }
    EXPECT_EQ(check(zeros), "compressed data unpacks to more than the " +
                                std::to_string(DATAFILE_MAX_UNPACKED) +
                                " bytes a data file may hold");
}

TEST(PackedFiles, PassAsTheirPlainSelves) {
    // Runs and references as dat makes them give the same verdicts and the
    // same file for the loader as the file unpacked.
    std::vector<byte_string> objects = eight_blocks();
    objects.push_back(object("BMP ", bitmap(16, 300, 200, 2)));
    const byte_string body = datafile_body(objects);
    datafile_summary plain, packed;
    ASSERT_EQ(check_datafile(datafile(objects).data(), datafile(objects).size(), &plain), "");
    const byte_string file = text("slh!") + lzss_pack(body);
    ASSERT_LT(file.size(), body.size() / 4);
    ASSERT_EQ(check_datafile(file.data(), file.size(), &packed), "");
    EXPECT_EQ(packed.types, plain.types);
    EXPECT_EQ(packed.loaded, plain.loaded);
}

// --- The limits as documented -------------------------------------------------

// The numbers of the limits table in a Markdown file: rows of the form
// "| `NAME` | 16,777,216 bytes (16 MiB) | why |", by name.
std::map<std::string, std::uint64_t> documented_limits(const std::string &path) {
    std::ifstream in(path);
    std::map<std::string, std::uint64_t> limits;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 3, "| `") != 0)
            continue;
        const std::size_t name_end = line.find('`', 3);
        const std::size_t value = line.find("| ", name_end);
        if (name_end == std::string::npos || value == std::string::npos)
            continue;
        std::string digits;
        for (std::size_t i = value + 2; i < line.size() && (isdigit(line[i]) || line[i] == ',');
             i++)
            if (line[i] != ',')
                digits += line[i];
        if (!digits.empty())
            limits[line.substr(3, name_end - 3)] = std::stoull(digits);
    }
    return limits;
}

TEST(Limits, DocumentsGiveTheHeadersNumbers) {
    const std::map<std::string, std::uint64_t> header = {
        {"DATAFILE_MAX_BYTES", DATAFILE_MAX_BYTES},
        {"DATAFILE_MAX_UNPACKED", DATAFILE_MAX_UNPACKED},
        {"DATAFILE_LOADER_BUDGET", DATAFILE_LOADER_BUDGET},
        {"DATAFILE_OBJECTS_LOADED", DATAFILE_OBJECTS_LOADED},
        {"DATAFILE_MAX_DEPTH", DATAFILE_MAX_DEPTH},
        {"DATAFILE_MAX_PROPERTIES", DATAFILE_MAX_PROPERTIES},
    };
    for (const char *document : {"README.md", "docs/block-file.md"}) {
        SCOPED_TRACE(document);
        EXPECT_EQ(documented_limits(std::string(SOURCE_DIR "/") + document), header);
    }
}

// --- Through the painter's entry point ---------------------------------------

TEST(BlockSetLoading, ReportsTheObjectAndProblem) {
    temp_dir dir;
    write_bytes(dir.file("Cubes.dat"), blocks_and(object("BMP ", bitmap(12, 2, 2, 2))));
    std::string error;
    EXPECT_EQ(load_block_set(dir.file("Cubes.dat").c_str(), error), nullptr);
    EXPECT_EQ(error, "\"" + dir.file("Cubes.dat") +
                         "\": not a readable data file: object 8 (BMP): colour depth 12 is not "
                         "one of 8, 15, 16, 24, 32");
}

TEST(BlockSetLoading, TheLoaderNeverSeesTheFileName) {
    // A '#' in a name makes the library look for an object inside a data
    // file; the loader reads the checked bytes, not the name.
    temp_dir dir;
    const std::string name = dir.file("blocks#1.dat");
    write_bytes(name, datafile(eight_blocks()));
    std::string error;
    DATAFILE *set = load_block_set(name.c_str(), error);
    ASSERT_NE(set, nullptr) << error;
    unload_datafile(set);
}

TEST(BlockSetLoading, AFileChangingMeanwhileNeverReachesTheLoader) {
    // The loader reads the bytes the check passed, from memory, not the file
    // again: while another thread keeps cutting the file short and writing
    // it whole again, every load either succeeds or is refused, never
    // hangs or crashes.
    temp_dir dir;
    const std::string name = dir.file("Cubes.dat");
    const byte_string whole = read_bytes(SOURCE_DIR "/data/Cubes.dat");
    write_bytes(name, whole);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::size_t cut = 1; !done; cut = (cut * 7919) % whole.size()) {
            write_bytes(name, byte_string(whole.begin(), whole.begin() + cut));
            write_bytes(name, whole);
        }
    });
    int loaded = 0, refused = 0;
    for (int i = 0; i < 2000; i++) {
        std::string error;
        DATAFILE *set = load_block_set(name.c_str(), error);
        if (set) {
            for (int b = 0; b < 8; b++)
                ASSERT_EQ(static_cast<BITMAP *>(set[b].dat)->w, 40);
            unload_datafile(set);
            loaded++;
        } else {
            ASSERT_NE(error.find("not a readable data file"), std::string::npos) << error;
            refused++;
        }
    }
    done = true;
    writer.join();
    std::printf("%d loaded, %d refused\n", loaded, refused);
}

TEST(BlockSetLoading, RefusesFilesTooBigToBeBlockFiles) {
    temp_dir dir;
    const std::string name = dir.file("big.dat");
    std::ofstream(name).close();
    std::filesystem::resize_file(name, DATAFILE_MAX_BYTES + 1);
    std::string error;
    EXPECT_EQ(load_block_set(name.c_str(), error), nullptr);
    EXPECT_NE(error.find("the file is " + std::to_string(DATAFILE_MAX_BYTES + 1) +
                         " bytes, more than the " + std::to_string(DATAFILE_MAX_BYTES) +
                         " a data file may be"),
              std::string::npos)
        << error;
}

// Every input the fuzzer once broke the path with goes through it again.
TEST(BlockSetLoading, FuzzRegressionsAreRefusedOrLoad) {
    const std::filesystem::path folder = SOURCE_DIR "/tests/fuzz-regressions";
    int inputs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".md")
            continue;
        SCOPED_TRACE(entry.path().string());
        inputs++;
        std::string error;
        DATAFILE *set = load_block_set(entry.path().c_str(), error);
        if (set)
            unload_datafile(set);
        else
            EXPECT_NE(error, "");
    }
    std::printf("%d fuzz regression inputs\n", inputs);
}

} // namespace
