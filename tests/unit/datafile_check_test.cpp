// The data-file check (src/datafile/check.h): every file dat writes passes
// and loads; every prefix of a file, damaged copies, and files built here
// with one field wrong each are refused with a message naming the problem.
#include "block_file.h"
#include "block_file_limits.h"
#include "dat_fixtures.h"
#include "datafile/check.h"
#include "datafile_builder.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

// Verdicts compared whole, kind and line, and printed so when they differ.
std::ostream &operator<<(std::ostream &out, refusal_kind kind) {
    switch (kind) {
    case refusal_kind::damaged:
        return out << "damaged";
    case refusal_kind::over_a_limit:
        return out << "over a limit";
    case refusal_kind::not_for_this_loader:
        return out << "not for this loader";
    }
    // Reached only by a value outside the three enumerators, which a cast can make. The switch has
    // no default, so a compiler that warns about unhandled enumerators can point here when a new
    // kind is added.
    return out << "kind " << static_cast<int>(kind);
}
// This operator and the two functions after it stand at global scope, outside the unnamed
// namespace below, because std::optional and GoogleTest find them by argument-dependent lookup on
// datafile_problem. Moved into the unnamed namespace, they would no longer be found from inside
// those templates.
bool operator==(const datafile_problem &a, const datafile_problem &b) {
    return a.kind == b.kind && a.line == b.line;
}
// Needed as well as ==, because comparing two optionals with != uses the != of the values they
// hold, as DamagedCopiesAreRefusedOrLoad does with its verdict and PASSED.
bool operator!=(const datafile_problem &a, const datafile_problem &b) {
    return !(a == b);
}
// GoogleTest calls this to print a verdict when an expectation fails. The quotes round the line
// make an empty message or stray spaces at its ends visible.
void PrintTo(const datafile_problem &problem, std::ostream *out) {
    *out << problem.kind << ": \"" << problem.line << "\"";
}

namespace {

using byte_string = byte_buffer;

// A pass is the empty optional, so a verdict may be dereferenced only once it is known to differ
// from PASSED.
const datafile_verdict PASSED = std::nullopt;
datafile_verdict refused(refusal_kind kind, std::string line) {
    return datafile_problem{kind, std::move(line)};
}
constexpr refusal_kind DAMAGED = refusal_kind::damaged;
constexpr refusal_kind OVER_A_LIMIT = refusal_kind::over_a_limit;
constexpr refusal_kind NOT_FOR_THIS_LOADER = refusal_kind::not_for_this_loader;

// The tail shared by two refusals: UnpackingIsBounded expects it after an object's name, and
// AreRefusedAsSoonAsTheirBytesAreWrong expects it alone.
const std::string TOO_MUCH_UNPACKED = "compressed data unpacks to more than the " +
                                      std::to_string(DATAFILE_MAX_UNPACKED) +
                                      " bytes a data file may hold";

// A 16-bit RLE sprite: w, h, the in-memory size, then the words.
byte_string rle16(int w, int h, int size, const std::vector<unsigned> &words) {
    // The header is 10 bytes: three 16-bit fields and the 32-bit size. The size is written as
    // given and not worked out from the words, so that a test can make the two disagree.
    byte_string b = m16_of(16) + m16_of(w) + m16_of(h) + m32_of(size);
    for (unsigned word : words)
        b = b + i16_of(word);
    return b;
}

// Keeps the verdict and drops everything else the check returns. Tests that need the list of
// types, or that go on to cut_loader_file, call check_datafile themselves.
datafile_verdict check(const byte_string &file) {
    return verdict_of(check_datafile(file.data(), file.size()));
}

// --- Files dat writes -------------------------------------------------------

class DatMade : public testing::Test {
  protected:
    // Shared by every test of a suite, and built once for it because making the files means
    // running dat many times. Tests read the fixtures and must leave them unchanged; files of
    // their own, such as damaged.dat, go in the same folder under other names.
    static driver::scratch_folder *dir;
    static std::vector<DatFixture> fixtures;

    // Runs once for DatMade and again for the suites made from DatMadePrefixes, which inherit it.
    // It therefore has to start from nothing each time: a new folder is made, and the assignment
    // to fixtures below throws away the entries of an earlier suite, whose paths lead into a
    // deleted folder object.
    static void SetUpTestSuite() {
        dir = new driver::scratch_folder;
        fixtures = make_dat_fixtures(dir->path(), DAT_TOOL);
        // Unsorted, and the painter's own kind of file.
        run_dat(*dir, "-n0 -c1 -s0 -t BMP -bpp 16 -a unsorted.dat x_bmp8.bmp b3.bmp b1.bmp b0.bmp "
                      "b2.bmp b4.bmp b7.bmp b6.bmp b5.bmp");
        fixtures.push_back({"unsorted-c1-s0", dir->file("unsorted.dat")});
        // Ids with bytes above 0x7F: an object type and a property's.
        std::ofstream(dir->file("notes.txt")) << "notes";
        // notes.txt is already closed here, since the temporary stream ends with its own
        // statement. The three runs must keep this order: the blocks come first so that they are
        // objects 0 to 7, the notes are then added to the same file, and the last run sets a
        // property on B0_BMP, which the first run created. A hex escape takes in every hex digit
        // after it, so the space after \x89 and the equals sign after \xA9 are what end them.
        run_dat(*dir, "-s0 -t BMP -bpp 16 -a ids.dat b0.bmp b1.bmp b2.bmp b3.bmp b4.bmp b5.bmp "
                      "b6.bmp b7.bmp");
        run_dat(*dir, "-s0 -t NOT\xC3\x89 -a ids.dat notes.txt");
        run_dat(*dir, "ids.dat B0_BMP '\xCE\xA9=z'");
        fixtures.push_back({"ids-c0-s0", dir->file("ids.dat")});
        // This one is the file in the source tree and not a copy in the scratch folder, so a test
        // that wrote to its path would change the repository.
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
        // A misspelt name ends the test with this message. There is no entry to return a reference
        // to, so falling out of the loop cannot be allowed to continue.
        throw std::runtime_error("no fixture " + name);
    }
};
driver::scratch_folder *DatMade::dir = nullptr;
std::vector<DatFixture> DatMade::fixtures;

TEST_F(DatMade, EveryFilePassesTheCheckAndLoads) {
    // The painter's loader is given the first eight objects; the library's
    // own load of the whole file finds the objects the check found.
    ASSERT_EQ(fixtures.size(), 12u);
    // Of the twelve entries, three are pushed by SetUpTestSuite, so make_dat_fixtures has to
    // supply nine. The count is asserted before the loop because a shorter list would otherwise
    // just mean fewer files tested, with no failure.
    for (const DatFixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        byte_string bytes = read_bytes(f.path);
        const checked_datafile checked = check_datafile(bytes.data(), bytes.size());
        EXPECT_EQ(verdict_of(checked), PASSED);
        const std::vector<std::uint32_t> &types = checked.value().types;
        // The painter's load below must give eight objects, and each is compared with the entry of
        // the same index here.
        ASSERT_GE(types.size(), 8u);

        const result<DATAFILE *, block_set_problem> loaded = load_block_set(f.path.c_str());
        // Null stands for a failed load. The call to loaded.failure() in the next assertion is
        // evaluated only if that assertion fails, so it is not reached when there is a value.
        DATAFILE *set = loaded ? loaded.value() : nullptr;
        ASSERT_NE(set, nullptr) << loaded.failure().line;
        std::size_t count = 0;
        for (; set[count].type != DAT_END; count++) {
            EXPECT_NE(set[count].dat, nullptr);
            ASSERT_LT(count, types.size());
            // The library keeps the type as a signed int and the check as an unsigned one. The
            // cast makes ids with the top bit set compare equal: 0xFFFFFFC3 is -61 in the
            // library's array.
            EXPECT_EQ(std::uint32_t(set[count].type), types[count]);
        }
        // Exactly eight, even for files with more objects: load_block_set gives the blocks alone,
        // ended by DAT_END like a full load.
        EXPECT_EQ(count, 8u);
        unload_datafile(set);

        DATAFILE *whole = load_datafile(f.path.c_str());
        ASSERT_NE(whole, nullptr);
        for (count = 0; whole[count].type != DAT_END; count++) {
            ASSERT_LT(count, types.size());
            EXPECT_EQ(std::uint32_t(whole[count].type), types[count]);
        }
        // Equality here also shows that types lists top-level objects only. An object inside a
        // FILE is not in the array counted by this loop, so listing it would make the two numbers
        // differ.
        EXPECT_EQ(count, types.size());
        unload_datafile(whole);
    }
}

TEST_F(DatMade, HoldEveryKindOfObject) {
    // What the fixtures are for: every type, depth and option dat has.
    byte_string bytes = read_bytes(fixture("all-c0-s2").path);
    const checked_datafile checked = check_datafile(bytes.data(), bytes.size());
    ASSERT_EQ(verdict_of(checked), PASSED);
    // Reading a missing key of the map gives 0, so a type absent from the file fails its line
    // below with a count of 0.
    std::map<std::string, int> kinds;
    for (std::uint32_t type : checked.value().types)
        kinds[datafile_type_name(type)]++;
    // Eight blocks and six further bitmaps.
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
    // The object named info is looked for in the -s0 file, where it must be the last one. That is
    // why ids-c0-s0 has ten objects in IdsOfAnyBytesPass.
    byte_string with_info = read_bytes(fixture("all-c0-s0").path);
    const checked_datafile with_info_checked = check_datafile(with_info.data(), with_info.size());
    ASSERT_EQ(verdict_of(with_info_checked), PASSED);
    EXPECT_EQ(datafile_type_name(with_info_checked.value().types.back()), "info");
}

// Every prefix of a file, each checked from its first byte: the work grows
// with the square of the file's size, so the prefixes are dealt out over
// shards that run side by side (a test each, the same prefixes in all).
constexpr int PREFIX_SHARDS = 8;
class DatMadePrefixes : public DatMade,
                        public testing::WithParamInterface<std::tuple<const char *, int>> {};

TEST_P(DatMadePrefixes, EveryPrefixIsRefusedWithAMessage) {
    const auto [name, shard] = GetParam();
    byte_string bytes = read_bytes(fixture(name).path);
    // Shard 3, for example, checks lengths 3, 11, 19 and so on. The eight starting points 0 to 7
    // together cover each length below the file's size exactly once, and shard 0 begins with no
    // bytes at all. The full length is left out, since the whole file has to pass.
    for (std::size_t length = shard; length < bytes.size(); length += PREFIX_SHARDS) {
        const datafile_verdict verdict = verdict_of(check_datafile(bytes.data(), length));
        // An assertion and not an expectation, because the next two lines dereference the verdict,
        // which is empty on a pass.
        ASSERT_NE(verdict, PASSED) << "a prefix of " << length << " bytes";
        ASSERT_NE(verdict->line, "");
        ASSERT_EQ(verdict->line.find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, DatMadePrefixes,
                         testing::Combine(testing::Values("Cubes.dat", "all-c1-s0", "all-c2-s2",
                                                          "unsorted-c1-s0"),
                                          testing::Range(0, PREFIX_SHARDS)),
                         [](const testing::TestParamInfo<std::tuple<const char *, int>> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "Cubes.dat" with shard 3 becomes "Cubes_dat_3". The shard
                             // number at the end keeps the eight tests of one file distinct. The
                             // cast to unsigned char is needed because isalnum is undefined for
                             // negative values other than EOF.
                             std::string name = std::get<0>(info.param);
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name + "_" + std::to_string(std::get<1>(info.param));
                         });

TEST_F(DatMade, DamagedCopiesAreRefusedOrLoad) {
    // 1 to 8 random bytes changed, until 3000 copies are refused: each with
    // a one-line message; a copy that passes (only pixels or names changed)
    // must load.
    std::mt19937 random(20261215);
    // The generator has a fixed seed and is reduced with % rather than through a standard
    // distribution. The standard fixes the output of mt19937 but not that of the distributions, so
    // a failing copy comes back the same on the next run.
    const char *names[] = {"Cubes.dat", "all-c0-s0", "all-c1-s1", "all-c2-s2"};
    std::vector<byte_string> sources;
    for (const char *name : names)
        sources.push_back(read_bytes(fixture(name).path));
    const std::string damaged = dir->file("damaged.dat");
    // Inside this test the counter hides the helper function refused, so an expected verdict
    // cannot be written with that helper here.
    int refused = 0, passed = 0;
    // The second bound ends the loop if the check lets too much through. Fewer than 3000 copies
    // are then refused, and the last expectation of the test fails instead of the loop running on.
    for (int copy = 0; refused < 3000 && copy < 20000; copy++) {
        const char *name = names[copy % 4];
        byte_string bytes = sources[copy % 4];
        int changes = 1 + random() % 8;
        // Since C++17 the right side of an assignment is evaluated first, so the new value is
        // drawn before its position. Two changes may hit the same byte, and a new value may equal
        // the old one, so a copy can even come out unchanged and pass.
        for (int c = 0; c < changes; c++)
            bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        const datafile_verdict verdict = check(bytes);
        if (verdict != PASSED) {
            ASSERT_NE(verdict->line, "") << name;
            ASSERT_EQ(verdict->line.find('\n'), std::string::npos) << name;
            refused++;
            continue;
        }
        passed++;
        write_bytes(damaged, bytes);
        const result<DATAFILE *, block_set_problem> loaded = load_block_set(damaged.c_str());
        // A copy that passed the check may still lack what the painter needs, for instance after a
        // changed name. Refusal as not_a_block_set is therefore accepted, while any other kind
        // would mean that the loading path and the check disagree about the same bytes.
        DATAFILE *set = loaded ? loaded.value() : nullptr;
        if (set)
            unload_datafile(set);
        else // only the painter's own contract may refuse it now
            ASSERT_EQ(loaded.failure().kind, block_set_problem::not_a_block_set)
                << name << ": " << loaded.failure().line;
    }
    std::printf("damaged copies: %d refused, %d still valid and loaded\n", refused, passed);
    EXPECT_EQ(refused, 3000);
}

TEST_F(DatMade, PasswordProtectedFilesAreRefused) {
    run_dat(*dir, "-007 secret -c0 -s2 -t BMP -bpp 16 -a secret.dat b0.bmp b1.bmp b2.bmp b3.bmp "
                  "b4.bmp b5.bmp b6.bmp b7.bmp");
    byte_string bytes = read_bytes(dir->file("secret.dat"));
    // A password has no verdict of its own: the answer is the one given to any file that starts
    // with neither magic, as in the "magic" case of RefusesEachBrokenField. The file is not added
    // to fixtures, so the count of twelve still holds.
    EXPECT_EQ(check(bytes),
              refused(DAMAGED, "no packfile magic (\"slh.\" or \"slh!\") at the start"));
}

// --- One thing wrong at a time ----------------------------------------------

struct Case {
    // Shown through SCOPED_TRACE when the case fails; it plays no part in the comparison.
    const char *what;
    byte_string file;
    refusal_kind kind;
    std::string problem;
};

// These passes give the refusals of the next test their meaning. If the builders produced bad
// files by themselves, a refusal there would say nothing about the one field that was altered.
TEST(DatafileCheck, BuiltFilesPass) {
    EXPECT_EQ(check(datafile(eight_blocks())), PASSED);
    EXPECT_EQ(check(packed_datafile(eight_blocks())), PASSED) << "whole file packed";
    // Depth -32 is accepted although the message about depths lists only positive ones. It stores
    // 4 bytes a pixel, here 3 x 2 x 4 = 24 bytes, whereas depth 32 stores 3, as the "bitmap huge"
    // case shows.
    EXPECT_EQ(check(blocks_and(text("BMP ") + packed_chunk(bitmap(-32, 3, 2, 4)))), PASSED);
    EXPECT_EQ(check(blocks_and(property("NAME", text("x")) + object("DATA", {}))), PASSED);
    EXPECT_EQ(check(blocks_and(object("RLE ", rle16(4, 2, 12, {0xFFFE, 2, 7, 7, 0xF81F, 0xF81F})))),
              PASSED);
    // Type and property ids are any four bytes but the end-of-list mark.
    EXPECT_EQ(check(blocks_and(m32_of(0) + chunk({}))), PASSED) << "type 0";
    EXPECT_EQ(check(blocks_and(property(0xCEA93D7A, text("x")) + object(0x4E4F54C3, filled(3)))),
              PASSED)
        << "bytes above 0x7F";
}

// Each case alters one thing and expects the exact text. The altered object follows eight good
// blocks, so it is object 8 in the messages. cut_reference depends on how literals are packed: a
// flags byte stands before each group of eight codes. If the body leaves its last group part full,
// one more byte already begins a two-byte reference; if it ends on a multiple of eight, a flags
// byte of 0x00 has to come first.
TEST(DatafileCheck, RefusesEachBrokenField) {
    // After the last literal, a reference cut after its first byte.
    const byte_string cut_reference =
        datafile_body(eight_blocks()).size() % 8 ? byte_string{0x01} : byte_string{0x00, 0x01};
    // One more than the 256 allowed. The properties are empty and otherwise valid, so the number
    // of them is the only thing to refuse.
    byte_string many_properties;
    for (int p = 0; p < 257; p++)
        many_properties = many_properties + property("NAME", {});
    const byte_string font_head = m16_of(0) + m16_of(1); // new format, one range
    // Two glyphs, for characters 32 and 33. The first is 8 x 2 at one bit a pixel, which takes 2
    // bytes; the second is 0 x 0 and takes none. The range has to be valid itself, so that the
    // "font: mixed" case gets past range 0 and is refused at range 1.
    const byte_string mono_range = byte_string{1} + m32_of(32) + m32_of(33) + m16_of(8) +
                                   m16_of(2) + filled(2) + m16_of(0) + m16_of(0);
    // One 1 x 1 glyph for character 40, with depth 0, which counts as 8 and so takes one byte.
    const byte_string colour_range =
        byte_string{0} + m32_of(40) + m32_of(40) + m16_of(1) + m16_of(1) + filled(1);
    // A data file holding one empty object, wrapped nine times here and once more by the "nested
    // too deep" case, which makes ten FILE objects. The message stops at the ninth, so the
    // innermost levels are not reached.
    byte_string inner = m32_of(1) + object("DATA", {});
    for (int d = 0; d < 9; d++)
        inner = m32_of(1) + object("FILE", inner);
    // In compressed chunks the second size is negative and its magnitude is the unpacked size.
    // Flags 0x07 announce three literals, so "packed: short" yields 3 of 5 bytes; 0x0F announces
    // four for a chunk of 3. In "packed: overshoot" one literal and a reference, at least three
    // bytes long, pass the 3 claimed. For "count too big", an empty object takes 12 bytes, so two
    // cannot fit in 12. For "sample length", 0xFFF0 is -16, stereo: 2 samples x 2 channels x 2
    // bytes = 8. A mono glyph's rows are whole bytes, so 9 x 2 needs 4.
    const Case cases[] = {
        {"empty", {}, DAMAGED, "the file is empty"},
        {"short", text("sl"), DAMAGED, "the file is 2 bytes, too short for a packfile magic"},
        {"magic", text("slh+ALL."), DAMAGED,
         "no packfile magic (\"slh.\" or \"slh!\") at the start"},
        {"header", text("slh.ALL!") + m32_of(0), DAMAGED,
         "no data-file header (\"ALL.\") after the packfile magic"},
        {"old format", text("slh.all.") + m16_of(0), NOT_FOR_THIS_LOADER,
         "old-format data file (\"all.\"), which is not read"},
        {"count -1", text("slh.ALL.") + m32_of(0xFFFFFFFF), DAMAGED,
         "the object count is negative (-1)"},
        {"count too big", text("slh.ALL.") + m32_of(2) + object("DATA", {}), DAMAGED,
         "the object count (2) is more than the 12 bytes after it can hold"},
        {"trailing", datafile(eight_blocks()) + filled(3), DAMAGED,
         "3 bytes follow the last object"},
        {"type -1", blocks_and(m32_of(0xFFFFFFFF) + chunk({})), DAMAGED,
         "object 8: its type 0xFFFFFFFF marks the end of a list, not an object"},
        {"property size -1", blocks_and(text("propNAME") + m32_of(0xFFFFFFFF) + object("DATA", {})),
         DAMAGED, "object 8, property 0: its size is negative (-1)"},
        {"property beyond the end", blocks_and(text("propNAME") + m32_of(100) + object("DATA", {})),
         DAMAGED, "object 8, property 0: its size (100) is more than the 12 bytes left"},
        {"property type", blocks_and(property(0xFFFFFFFF, {}) + object("DATA", {})), DAMAGED,
         "object 8, property 0: its type 0xFFFFFFFF marks the end of a list, not a property"},
        {"too many properties", blocks_and(many_properties + object("DATA", {})), OVER_A_LIMIT,
         "object 8: more than 256 properties"},
        {"chunk sizes differ", blocks_and(text("DATA") + m32_of(2) + m32_of(1) + filled(2)),
         DAMAGED,
         "object 8 (DATA): its chunk is not compressed but its sizes differ (2 stored, 1)"},
        {"chunk beyond the end", blocks_and(text("DATA") + m32_of(100) + m32_of(100) + filled(2)),
         DAMAGED, "object 8 (DATA): its stored size (100) is more than the 2 bytes left"},
        {"chunk size -1", blocks_and(text("DATA") + m32_of(0xFFFFFFFF) + m32_of(0xFFFFFFFF)),
         DAMAGED, "object 8 (DATA): its stored size is negative (-1)"},
        {"packed: beyond the end",
         blocks_and(text("DATA") + m32_of(5) + m32_of(-4) + byte_string{0x07, 1, 2, 3}), DAMAGED,
         "object 8 (DATA): its stored size (5) is more than the 4 bytes left"},
        {"packed: short",
         blocks_and(text("DATA") + m32_of(4) + m32_of(-5) + byte_string{0x07, 1, 2, 3}), DAMAGED,
         "object 8 (DATA): compressed data gives 3 of its 5 bytes"},
        {"packed: long",
         blocks_and(text("DATA") + m32_of(5) + m32_of(-3) + byte_string{0x0F, 1, 2, 3, 4}), DAMAGED,
         "object 8 (DATA): compressed data gives more than its 3 bytes"},
        {"packed: overshoot",
         blocks_and(text("DATA") + m32_of(4) + m32_of(-3) + byte_string{0x01, 1, 0xEE, 0xF0}),
         DAMAGED, "object 8 (DATA): compressed data gives more than its 3 bytes"},
        {"packed: unwritten ring",
         blocks_and(text("DATA") + m32_of(3) + m32_of(-3) + byte_string{0x00, 0xF0, 0xF0}), DAMAGED,
         "object 8 (DATA): compressed data refers to bytes it never wrote"},
        {"packed file: cut code", packed_datafile(eight_blocks()) + cut_reference, DAMAGED,
         "compressed data ends inside a code"},
        {"bitmap depth", blocks_and(object("BMP ", bitmap(12, 2, 2, 2))), DAMAGED,
         "object 8 (BMP): colour depth 12 is not one of 8, 15, 16, 24, 32"},
        {"bitmap 0 wide", blocks_and(object("BMP ", bitmap(8, 0, 5, 1))), DAMAGED,
         "object 8 (BMP): its size is 0 x 5, not a picture"},
        {"bitmap huge",
         blocks_and(object("BMP ", m16_of(32) + m16_of(65535) + m16_of(65535) + filled(16))),
         DAMAGED,
         "object 8 (BMP): 65535 x 65535 pixels of 3 bytes need 12884508675 bytes, 16 are there"},
        {"bitmap short", blocks_and(object("BMP ", m16_of(16) + m16_of(2) + m16_of(2) + filled(7))),
         DAMAGED, "object 8 (BMP): 2 x 2 pixels of 2 bytes need 8 bytes, 7 are there"},
        {"bitmap long", blocks_and(object("BMP ", bitmap(8, 2, 2, 1) + filled(1))), DAMAGED,
         "object 8 (BMP): 2 x 2 pixels of 1 byte need 4 bytes, 5 are there"},
        {"rle: no end of line", blocks_and(object("RLE ", rle16(4, 1, 4, {0xFFFC, 0xFFFC}))),
         DAMAGED, "object 8 (RLE): line 0 runs past the width of 4"},
        {"rle: file ends", blocks_and(object("RLE ", rle16(4, 2, 4, {0xFFFC, 0xF81F}))), DAMAGED,
         "object 8 (RLE): ends early"},
        {"rle: run past width", blocks_and(object("RLE ", rle16(2, 1, 8, {3, 1, 2, 3, 0xF81F}))),
         DAMAGED, "object 8 (RLE): line 0 runs past the width of 2"},
        {"rle: size too small", blocks_and(object("RLE ", rle16(4, 1, 2, {0xFFFC, 0xF81F}))),
         DAMAGED, "object 8 (RLE): its runs take more than its size of 2 bytes"},
        {"rle: size too big", blocks_and(object("RLE ", rle16(4, 1, 6, {0xFFFC, 0xF81F}))), DAMAGED,
         "object 8 (RLE): its runs take 4 bytes, not its size of 6"},
        {"rle: 15-bit run that looks like the end of a line",
         blocks_and(
             object("RLE ", m16_of(15) + m16_of(31775) + m16_of(1) + m32_of(4) + i16_of(0x7C1F))),
         NOT_FOR_THIS_LOADER, "object 8 (RLE): line 0 has a run of 31775 pixels"},
        {"font: old style", blocks_and(object("FONT", m16_of(8) + filled(8 * 224))),
         NOT_FOR_THIS_LOADER,
         "object 8 (FONT): old-style font (height field 8), which is not read"},
        {"font: no ranges", blocks_and(object("FONT", m16_of(0) + m16_of(0))), NOT_FOR_THIS_LOADER,
         "object 8 (FONT): a font with no ranges"},
        {"font: mixed",
         blocks_and(object("FONT", m16_of(0) + m16_of(2) + mono_range + colour_range)),
         NOT_FOR_THIS_LOADER, "object 8 (FONT): range 1: the font mixes mono and colour ranges"},
        {"font: depth",
         blocks_and(object("FONT", font_head + byte_string{7} + m32_of(1) + m32_of(1))), DAMAGED,
         "object 8 (FONT), range 0: colour depth 7 is not one of 0 (8), 8, 15, 16, 24, 32"},
        {"font: range backwards",
         blocks_and(object("FONT", font_head + byte_string{1} + m32_of(9) + m32_of(8))), DAMAGED,
         "object 8 (FONT), range 0: characters 9 to 8 are not a range"},
        {"font: huge range",
         blocks_and(object("FONT", font_head + byte_string{1} + m32_of(0) + m32_of(1 << 30))),
         DAMAGED, "object 8 (FONT), range 0: 1073741825 glyphs cannot fit in the 0 bytes left"},
        {"font: glyph short",
         blocks_and(object("FONT", font_head + byte_string{1} + m32_of(5) + m32_of(5) + m16_of(9) +
                                       m16_of(2) + filled(3))),
         DAMAGED, "object 8 (FONT), range 0: glyph 0 (9 x 2) needs 4 bytes, 3 are left"},
        {"font: glyph too wide",
         blocks_and(object("FONT", font_head + byte_string{1} + m32_of(5) + m32_of(5) +
                                       m16_of(40000) + m16_of(1) + filled(5000))),
         NOT_FOR_THIS_LOADER,
         "object 8 (FONT), range 0: glyph 0 is 40000 x 1, more than a glyph can be"},
        {"sample bits", blocks_and(object("SAMP", m16_of(12) + m16_of(8000) + m32_of(0))), DAMAGED,
         "object 8 (SAMP): 12 bits a sample is not 8 or 16 (or -8, -16 for stereo)"},
        {"sample length",
         blocks_and(object("SAMP", m16_of(0xFFF0) + m16_of(8000) + m32_of(2) + filled(7))), DAMAGED,
         "object 8 (SAMP): 2 samples need 8 bytes, 7 are there"},
        {"sample huge", blocks_and(object("SAMP", m16_of(8) + m16_of(8000) + m32_of(0xFFFFFFFF))),
         DAMAGED, "object 8 (SAMP): 4294967295 samples need 4294967295 bytes, 0 are there"},
        {"midi track -1", blocks_and(object("MIDI", m16_of(96) + m32_of(0xFFFFFFFF))), DAMAGED,
         "object 8 (MIDI): the size of track 0 is negative (-1)"},
        {"midi track beyond the end",
         blocks_and(object("MIDI", m16_of(96) + m32_of(5) + filled(2))), DAMAGED,
         "object 8 (MIDI): track 0 is 5 bytes, more than the 2 bytes left"},
        {"midi short", blocks_and(object("MIDI", m16_of(96) + m32_of(0))), DAMAGED,
         "object 8 (MIDI): ends early"},
        {"nested count", blocks_and(object("FILE", m32_of(0xFFFFFFFF))), DAMAGED,
         "object 8 (FILE): the object count is negative (-1)"},
        {"nested bad object",
         blocks_and(object("FILE", m32_of(1) + object("BMP ", bitmap(9, 1, 1, 1)))), DAMAGED,
         "object 8 (FILE), object 0 (BMP): colour depth 9 is not one of 8, 15, 16, 24, 32"},
        {"nested too deep", blocks_and(object("FILE", inner)), OVER_A_LIMIT,
         "object 8 (FILE), object 0 (FILE), object 0 (FILE), object 0 (FILE), object 0 (FILE), "
         "object 0 (FILE), object 0 (FILE), object 0 (FILE), object 0 (FILE): data files nested "
         "more than 8 deep"},
        {"nested trailing", blocks_and(object("FILE", m32_of(0) + filled(1))), DAMAGED,
         "object 8 (FILE): 1 byte follows the last object"},
    };
    // Kind and text are compared together, so rewording a message in the check means changing it
    // here too. Expectations rather than assertions let one run report every case that differs.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(c.file), refused(c.kind, c.problem));
    }
}

TEST(DatafileCheck, UnpackingIsBounded) {
    // A chunk may not claim more unpacked bytes than a file may hold,
    // whatever its codes would give.
    byte_string huge =
        blocks_and(text("DATA") + m32_of(2) + m32_of(-(1 << 30)) + byte_string{0x01, 'x'});
    // The codes hold a single literal, 'x'. Had the chunk been unpacked, the complaint would be
    // that it gives 1 byte of those claimed, so this message shows that the claim of 1 GiB is
    // refused by itself.
    EXPECT_EQ(check(huge), refused(OVER_A_LIMIT, "object 8 (DATA): " + TOO_MUCH_UNPACKED));
}

TEST_F(DatMade, IdsOfAnyBytesPass) {
    // dat builds ids from signed chars: "NOTÉ" becomes 0xFFFFFFC3, and the
    // property id of "Ω" starts 0xFF 0xA9.
    byte_string bytes = read_bytes(fixture("ids-c0-s0").path);
    const checked_datafile checked = check_datafile(bytes.data(), bytes.size());
    ASSERT_EQ(verdict_of(checked), PASSED);
    ASSERT_EQ(checked.value().types.size(), 10u); // eight blocks, the notes, dat's info
    // The notes were added after the eight blocks, hence index 8. The id is built from four
    // characters, and the fourth, 0xC3, is -61 as a signed char. Widened, its upper 24 bits are
    // all ones and cover the N, O and T combined with it.
    EXPECT_EQ(checked.value().types[8], 0xFFFFFFC3u);
    // 0xA9, widened with its sign and shifted into the second place, sets the whole first byte to
    // ones, which hides the 0xCE there. Only these two bytes are searched for after "prop".
    const byte_string property = text("prop") + byte_string{0xFF, 0xA9};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), property.begin(), property.end()),
              bytes.end());
}

// --- The loader's budget ------------------------------------------------------

bool over_budget(const datafile_verdict &verdict, const std::string &where) {
    // Only the start and end of the message are matched. The number of bytes between them is left
    // open, so a change in how the cost is counted does not break these tests while the same
    // object is still the one refused.
    const std::string start = where + ": loading the file up to here takes ";
    const std::string end =
        " bytes, more than the " + std::to_string(DATAFILE_LOADER_BUDGET) + " the loader may use";
    if (verdict == PASSED)
        return false;
    const std::string &line = verdict->line;
    // The size test comes before the last comparison because line.size() - end.size() is unsigned:
    // for a shorter line it would wrap round, and compare would throw for a position past the end.
    return verdict->kind == OVER_A_LIMIT && line.compare(0, start.size(), start) == 0 &&
           line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

TEST(LoaderBudget, IsCountedOverAllObjectsTogether) {
    // Each sprite is 266 bytes and well within the budget alone; converted,
    // three of them are not.
    const byte_string sprite = object("RLE ", empty_sprite(8, 4000, 256));
    EXPECT_EQ(check(datafile({sprite, sprite})), PASSED);
    // The third sprite is the one named because the total is tested as each object is added. The
    // packed and nested forms below must stop at the same sprite.
    EXPECT_PRED2(over_budget, check(datafile({sprite, sprite, sprite})), "object 2 (RLE)");
    EXPECT_PRED2(over_budget, check(packed_datafile({sprite, sprite, sprite})), "object 2 (RLE)");
    // Inside a nested file as well.
    EXPECT_PRED2(over_budget,
                 check(datafile({object("FILE", m32_of(3) + sprite + sprite + sprite)})),
                 "object 0 (FILE), object 2 (RLE)");
}

TEST(LoaderBudget, CountsWhatTheLoaderDoes) {
    // A bitmap at its stored depth and again at 16 bits: 8-bit pixels of
    // 11.6 MB cost three times that.
    EXPECT_PRED2(over_budget, check(datafile({object("BMP ", bitmap(8, 3400, 3400, 1))})),
                 "object 0 (BMP)");
    // 9,000,000 pixels take 9 MB as stored and 18 MB at 16 bits, 27 MB together; the 3400 x 3400
    // bitmap above comes to about 34.7 MB. The two sizes lie on either side of
    // DATAFILE_LOADER_BUDGET, so a change to that limit may need new sizes here.
    EXPECT_EQ(check(datafile({object("BMP ", bitmap(8, 3000, 3000, 1))})), PASSED);
    // A 16-bit sprite is kept as it is read, whatever its size says.
    EXPECT_EQ(check(datafile({object(
                  "RLE ", m16_of(16) + m16_of(65535) + m16_of(255) + m32_of(2 * 255) +
                              [] {
                                  // Each of the 255 lines is just its end mark, 2 bytes, which
                                  // gives the size of 510. The picture measures over 16 million
                                  // pixels and would be far over the budget if width and height
                                  // were what counted.
                                  byte_string lines;
                                  for (int y = 0; y < 255; y++)
                                      lines = lines + i16_of(0xF81F);
                                  return lines;
                              }())})),
              PASSED);
}

TEST(LoaderBudget, ObjectsAfterTheEighthAreCheckedButNeverLoaded) {
    // Fifty sprites that would cost the loader 500 MB: not given to it.
    std::vector<byte_string> objects = eight_blocks();
    for (int i = 0; i < 50; i++)
        objects.push_back(object("RLE ", empty_sprite(8, 4000, 256)));
    const byte_string file = packed_datafile(objects);
    checked_datafile checked = check_datafile(file.data(), file.size());
    ASSERT_EQ(verdict_of(checked), PASSED);
    // The eight blocks and the fifty sprites: every object is listed, including those the loader
    // will not get.
    EXPECT_EQ(checked.value().types.size(), 58u);
    // Copied now, because checked.value() is moved from in the cut_loader_file call that follows,
    // and the list is needed again for the plain file.
    const std::vector<std::uint32_t> types = checked.value().types;

    // The loader's file: a plain data file of the eight blocks alone.
    const byte_string loaded = cut_loader_file(file, std::move(checked.value()));
    const checked_datafile loaded_checked = check_datafile(loaded.data(), loaded.size());
    ASSERT_EQ(verdict_of(loaded_checked), PASSED);
    EXPECT_EQ(loaded_checked.value().types, std::vector<std::uint32_t>(8, datafile_id("BMP ")));
    // Byte for byte what the builder makes from the blocks alone, so the object count in the
    // header has been rewritten and nothing of the sprites remains.
    EXPECT_EQ(loaded, datafile(eight_blocks()));

    // From a plain file, made in place of its own bytes.
    byte_string plain = datafile(objects);
    // Taken before the move. Moving the buffer keeps its storage, so finding the same address in
    // the result shows that the file was shortened where it lay.
    const unsigned char *const plain_bytes = plain.data();
    checked_datafile in_place = check_datafile(plain.data(), plain.size());
    ASSERT_EQ(verdict_of(in_place), PASSED);
    EXPECT_EQ(in_place.value().types, types);
    // Both arguments are moved from, so neither plain nor in_place may be used after this call.
    const byte_string cut = cut_loader_file(std::move(plain), std::move(in_place.value()));
    EXPECT_EQ(cut, datafile(eight_blocks()));
    EXPECT_EQ(cut.data(), plain_bytes) << "copied, not made in place";

    // Still checked: damage after the eighth object is damage.
    objects.back() = object("RLE ", m16_of(8) + m16_of(4000) + m16_of(256) + m32_of(256));
    // The last of the 58 objects is number 57. Its new header promises 256 lines, but not one byte
    // of them follows.
    EXPECT_EQ(check(datafile(objects)), refused(DAMAGED, "object 57 (RLE): ends early"));
}

// --- Packed files, checked as they unpack ---------------------------------------

TEST(PackedFiles, AreRefusedAsSoonAsTheirBytesAreWrong) {
    // What comes after the first bad bytes is never unpacked: were it, its
    // last code, cut short, would be the problem named. (Literals come in
    // eights, so the cut code starts a group of its own.)
    const byte_string cut_code = {0x00, 0x01};
    // "XLL." and the count make 8 bytes, exactly one group of literals. cut_code is then a new
    // flags byte of 0x00, announcing references, and one byte of a two-byte reference.
    EXPECT_EQ(check(text("slh!") + lzss_literals(text("XLL.") + m32_of(8)) + cut_code),
              refused(DAMAGED, "no data-file header (\"ALL.\") after the packfile magic"));
    const byte_string bad_depth = datafile_body({object("BMP ", bitmap(12, 2, 2, 2))});
    // Padding to 40 bytes fills five groups of eight, so that cut_code again starts a group. The
    // body must not be longer than 40 bytes, or the unsigned subtraction wraps round.
    EXPECT_EQ(
        check(text("slh!") + lzss_literals(bad_depth + filled(40 - bad_depth.size())) + cut_code),
        refused(DAMAGED, "object 0 (BMP): colour depth 12 is not one of 8, 15, 16, 24, 32"));

    // 16 MiB of codes that would give 135 MB of zeros to an object that
    // claims 100 MB: refused when the output reaches the limit.
    const byte_string zeros = packed_zeros(
        text("slh!") + lzss_literals(text("ALL.") + m32_of(1) + property("NAME", {}) +
                                     text("DATA") + m32_of(100000000) + m32_of(100000000)),
        DATAFILE_MAX_BYTES);
    // The line has no object name in front, unlike the one in UnpackingIsBounded: here the total
    // output reaches the limit, whereas there one chunk claims too much.
    EXPECT_EQ(check(zeros), refused(OVER_A_LIMIT, TOO_MUCH_UNPACKED));
}

TEST(PackedFiles, PassAsTheirPlainSelves) {
    // Runs and references as dat makes them give the same verdicts and the
    // same file for the loader as the file unpacked.
    std::vector<byte_string> objects = eight_blocks();
    // 300 x 200 pixels of 2 bytes are 120,000 bytes, enough material for long references.
    objects.push_back(object("BMP ", bitmap(16, 300, 200, 2)));
    const byte_string body = datafile_body(objects);
    const byte_string plain_file = datafile(objects);
    checked_datafile plain = check_datafile(plain_file.data(), plain_file.size());
    ASSERT_EQ(verdict_of(plain), PASSED);
    const byte_string file = packed_datafile(objects, lzss_pack);
    // Makes sure that references were really used. Literals alone would make the file larger than
    // the body, since each eight bytes gain a flags byte.
    ASSERT_LT(file.size(), body.size() / 4);
    checked_datafile packed = check_datafile(file.data(), file.size());
    ASSERT_EQ(verdict_of(packed), PASSED);
    EXPECT_EQ(packed.value().types, plain.value().types);
    // Both results are moved from here, so the types have to be compared before this line.
    EXPECT_EQ(cut_loader_file(file, std::move(packed.value())),
              cut_loader_file(plain_file, std::move(plain.value())));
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
        // If there was no closing backtick, name_end is npos and this search finds nothing either,
        // so testing both afterwards is enough.
        const std::size_t value = line.find("| ", name_end);
        if (name_end == std::string::npos || value == std::string::npos)
            continue;
        std::string digits;
        // Takes digits and drops commas up to the first other character: "16,777,216 bytes" gives
        // 16777216. A row whose second column starts with something else leaves digits empty and
        // is skipped.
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
    for (const char *document : {"docs/block-file.md"}) {
        SCOPED_TRACE(document);
        // The maps are compared whole, so a row missing from the document, an extra one or a
        // differing number fails. A new limit has to be entered in the document's table and in the
        // map above. A document that cannot be opened gives an empty map, which fails too.
        EXPECT_EQ(documented_limits(std::string(SOURCE_DIR "/") + document), header);
    }
}

// --- Through the painter's entry point ---------------------------------------

TEST(BlockSetLoading, ReportsTheObjectAndProblem) {
    driver::scratch_folder dir;
    write_bytes(dir.file("Cubes.dat"), blocks_and(object("BMP ", bitmap(12, 2, 2, 2))));
    const result<DATAFILE *, block_set_problem> loaded =
        load_block_set(dir.file("Cubes.dat").c_str());
    ASSERT_FALSE(loaded);
    // The file could be read but did not pass the check, which is a different kind from the
    // unreadable one expected for an oversized file below. The message carries the path in quotes
    // and then the check's own line, unchanged.
    EXPECT_EQ(loaded.failure().kind, block_set_problem::refused);
    EXPECT_EQ(loaded.failure().line,
              "\"" + dir.file("Cubes.dat") +
                  "\": not a readable data file: object 8 (BMP): colour depth 12 is not "
                  "one of 8, 15, 16, 24, 32");
}

TEST(BlockSetLoading, TheLoaderNeverSeesTheFileName) {
    // A '#' in a name makes the library look for an object inside a data
    // file; the loader reads the checked bytes, not the name.
    driver::scratch_folder dir;
    const std::string name = dir.file("blocks#1.dat");
    write_bytes(name, datafile(eight_blocks()));
    const result<DATAFILE *, block_set_problem> loaded = load_block_set(name.c_str());
    DATAFILE *set = loaded ? loaded.value() : nullptr;
    ASSERT_NE(set, nullptr) << loaded.failure().line;
    unload_datafile(set);
}

TEST(BlockSetLoading, AFileChangingMeanwhileNeverReachesTheLoader) {
    // The loader reads the bytes the check passed, from memory, not the file
    // again: while another thread keeps cutting the file short and writing
    // it whole again, every load either succeeds or is refused, never
    // hangs or crashes.
    driver::scratch_folder dir;
    const std::string name = dir.file("Cubes.dat");
    const byte_string whole = read_bytes(SOURCE_DIR "/data/Cubes.dat");
    // Written before the thread starts, so that the first load finds a file.
    write_bytes(name, whole);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The remainder keeps cut below the file's size, so each short version is a proper prefix,
        // and the multiplication scatters the lengths over the file instead of stepping through
        // them in order.
        for (std::size_t cut = 1; !done; cut = (cut * 7919) % whole.size()) {
            write_bytes(name, byte_string(whole.begin(), whole.begin() + cut));
            write_bytes(name, whole);
        }
    });
    int loaded = 0, refused = 0;
    for (int i = 0; i < 2000; i++) {
        const result<DATAFILE *, block_set_problem> attempt = load_block_set(name.c_str());
        DATAFILE *set = attempt ? attempt.value() : nullptr;
        if (set) {
            // The width of every block is looked at so that a set which loaded is also known to
            // have usable bitmaps.
            for (int b = 0; b < 8; b++)
                EXPECT_EQ(static_cast<BITMAP *>(set[b].dat)->w, 40);
            unload_datafile(set);
            loaded++;
        } else {
            // Not ASSERT: the writer thread must still be stopped and joined.
            EXPECT_EQ(attempt.failure().kind, block_set_problem::refused) << attempt.failure().line;
            refused++;
        }
    }
    // The flag has to be set before the join, or the writer would loop for ever. Leaving the test
    // without the join would destroy a running thread object, which ends the whole program.
    done = true;
    writer.join();
    // The split between the two counts depends on how the threads are scheduled, so it is printed
    // and not tested.
    std::printf("%d loaded, %d refused\n", loaded, refused);
}

TEST(BlockSetLoading, RefusesFilesTooBigToBeBlockFiles) {
    driver::scratch_folder dir;
    const std::string name = dir.file("big.dat");
    std::ofstream(name).close();
    // resize_file needs an existing file, hence the empty one made just before. One byte over the
    // limit is the smallest size that must be refused.
    std::filesystem::resize_file(name, DATAFILE_MAX_BYTES + 1);
    const result<DATAFILE *, block_set_problem> loaded = load_block_set(name.c_str());
    ASSERT_FALSE(loaded);
    // The contents are all zeros and would fail for want of a magic with the kind refused. Getting
    // unreadable shows that the size was what stopped the file.
    EXPECT_EQ(loaded.failure().kind, block_set_problem::unreadable);
    EXPECT_NE(loaded.failure().line.find("the file is " + std::to_string(DATAFILE_MAX_BYTES + 1) +
                                         " bytes, more than the " +
                                         std::to_string(DATAFILE_MAX_BYTES) +
                                         " a data file may be"),
              std::string::npos)
        << loaded.failure().line;
}

// Every input the fuzzer once broke the path with goes through it again.
TEST(BlockSetLoading, FuzzRegressionsAreRefusedOrLoad) {
    const std::filesystem::path folder = SOURCE_DIR "/tests/fuzz-regressions";
    int inputs = 0;
    // The iterator does not go into subfolders, and they are passed over by the test for regular
    // files. It throws if the folder is missing, which fails the test.
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        // Pictures have their own folder and their own path.
        if (entry.path().extension() == ".md" || !entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().string());
        inputs++;
        const result<DATAFILE *, block_set_problem> loaded = load_block_set(entry.path().c_str());
        DATAFILE *set = loaded ? loaded.value() : nullptr;
        // Both outcomes are accepted, since the inputs are there to show that the path returns at
        // all. A refusal must only come with a message.
        if (set)
            unload_datafile(set);
        else
            EXPECT_NE(loaded.failure().line, "");
    }
    std::printf("%d fuzz regression inputs\n", inputs);
}

} // namespace
