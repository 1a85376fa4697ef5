// block-painter-blocks.exe from the ZIP under wine, as a Windows user runs
// it: make, extract and make again with Windows paths (a drive letter,
// backslashes, spaces and letters beyond ASCII), each bad input with its
// line and exit code, pictures played as when they are dropped onto the
// program (no command word), and a refused picture with no console to write
// to, shown in a box.
#include "wine_fixture.h"

#include "pictures.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A line as the Windows C runtime writes it: its line ending "\r\n".
std::string with_crlf(std::string line) {
    if (!line.empty() && line.back() == '\n')
        line.insert(line.size() - 1, "\r");
    return line;
}

// Whether `text` is well-formed UTF-8.
bool valid_utf8(const std::string &text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int more = c < 0x80         ? 0
                         : (c >> 5) == 6  ? 1
                         : (c >> 4) == 14 ? 2
                         : (c >> 3) == 30 ? 3
                                          : -1;
        if (more < 0 || (more > 0 && i + more >= text.size()))
            return false;
        for (int k = 1; k <= more; k++)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += 1 + more;
    }
    return true;
}

// Presses of "=" within which a set of three pictures shows all three. One
// press passes at least one block, and eight blocks hold each picture at
// least twice, so this many even when every press passes several.
constexpr int MAX_PRESSES = 24;

// How wine names a file of this machine: drive Z: is its root.
std::string windows_path(const std::string &path) {
    std::string w = "Z:" + path;
    for (char &c : w)
        if (c == '/')
            c = '\\';
    return w;
}

// The blocks of a file as the painter shows them (16 bits), each of its own
// size.
struct shown_block {
    int w = 0, h = 0;
    std::vector<uint16_t> px;
};

std::vector<shown_block> load_shown(const std::string &file) {
    std::vector<shown_block> blocks;
    set_color_depth(16);
    DATAFILE *data = load_datafile(file.c_str());
    if (!data)
        return blocks;
    for (int b = 0; b < BLOCKS; b++) {
        BITMAP *bmp = static_cast<BITMAP *>(data[b].dat);
        shown_block block{bmp->w, bmp->h, {}};
        for (int y = 0; y < bmp->h; y++)
            for (int x = 0; x < bmp->w; x++)
                block.px.push_back(as_displayed(getpixel(bmp, x, y)));
        blocks.push_back(std::move(block));
    }
    unload_datafile(data);
    return blocks;
}

// A block alone at the top-left corner over black, as the painter's first
// frame and cursor show it.
picture16 alone(const shown_block &b) {
    picture16 p;
    for (int y = 0; y < std::min(HEIGHT, b.h); y++)
        for (int x = 0; x < std::min(WIDTH, b.w); x++)
            if (b.px[y * b.w + x] != MASK16)
                p.px[y * WIDTH + x] = b.px[y * b.w + x];
    return p;
}

class windows_tool : public wine_fixture {
  protected:
    std::string folder; // the ZIP's folder, unpacked
    std::string tool;   // block-painter-blocks.exe in it

    void SetUp() override {
        ASSERT_TRUE(fs::exists(WINDOWS_ZIP))
            << WINDOWS_ZIP << " is missing: tools/windows/build.sh makes it";
        fs::create_directories(scratch() + "/zip");
        const std::string unpack =
            "cd '" + scratch() + "/zip' && '" CMAKE_COMMAND "' -E tar xf '" + WINDOWS_ZIP + "'";
        ASSERT_EQ(std::system(unpack.c_str()), 0);
        folder = scratch() + "/zip/block-painter-win64";
        tool = folder + "/block-painter-blocks.exe";
        ASSERT_TRUE(fs::exists(tool)) << "the ZIP holds no block-painter-blocks.exe";
    }

    struct outcome {
        int code = -1;
        std::string out, err;
    };

    // The tool run with wine to its end (a minute at most), from the test's
    // folder, its arguments as a Windows user types them.
    // `env` is added to wine's, so a test can set the user's language.
    outcome run(const std::vector<std::string> &args,
                const std::map<std::string, std::string> &env = {}) {
        driver::process::options o;
        o.argv = {"wine", tool};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env_set = wine_environment();
        o.env_set.insert(env.begin(), env.end());
        o.env_unset = {"DISPLAY"};
        if (!env.empty()) // the language is the test's alone
            o.env_unset.insert(o.env_unset.end(), LANGUAGE_OVER_LANG.begin(),
                               LANGUAGE_OVER_LANG.end());
        o.cwd = scratch();
        o.stdout_path = scratch() + "/tool-out.txt";
        o.stderr_path = scratch() + "/tool-err.txt";
        driver::process p(o);
        outcome r;
        if (!p.wait(60)) {
            p.kill_and_wait();
            ADD_FAILURE() << "the tool did not end within 60 s";
            return r;
        }
        r.code = p.exit_code();
        r.out = contents_of(o.stdout_path);
        r.err = contents_of(o.stderr_path);
        return r;
    }

    // The same with the Linux tool, for what both must give alike.
    outcome run_linux(const std::vector<std::string> &args,
                      const std::map<std::string, std::string> &env = {}) {
        driver::process::options o;
        o.argv = {BLOCKS_TOOL_PATH};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env_set = env;
        if (!env.empty())
            o.env_unset = LANGUAGE_OVER_LANG;
        o.cwd = scratch();
        o.stderr_path = scratch() + "/linux-err.txt";
        driver::process p(o);
        outcome r;
        EXPECT_TRUE(p.wait(60));
        r.code = p.exit_code();
        r.err = contents_of(o.stderr_path);
        return r;
    }

    // The example pictures, written into `dir`.
    std::vector<std::string> pictures(const std::string &dir) {
        fs::create_directories(dir);
        return write_example_pictures(dir);
    }
};

// In a folder whose name has spaces and letters beyond ASCII, pictures with
// such names too: make, extract and make again give the same file, and it
// is the file the Linux tool makes of the same pictures.
TEST_F(windows_tool, MakeExtractMakeWithWindowsPathsGivesTheSameFileAsOnLinux) {
    const std::string dir = scratch() + "/Bilder für Åsa/ein Ordner";
    const std::vector<std::string> made = pictures(dir);
    std::vector<std::string> names;
    for (size_t i = 0; i < made.size(); i++) {
        const fs::path from(made[i]);
        const std::string to =
            dir + "/Bild " + std::to_string(i + 1) + " grün ∗" + from.extension().string();
        fs::rename(from, to);
        names.push_back(to);
    }
    std::vector<std::string> make = {"make", windows_path(dir + "/Blöcke 1.dat")};
    for (const std::string &n : names)
        make.push_back(windows_path(n));
    const outcome first = run(make);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "");

    const outcome extract =
        run({"extract", windows_path(dir + "/Blöcke 1.dat"), windows_path(dir + "/Teile ä")});
    ASSERT_EQ(extract.code, 0) << extract.err;
    std::vector<std::string> again = {"make", windows_path(dir + "/Blöcke 2.dat")};
    for (int i = 1; i <= BLOCKS; i++) {
        const std::string part = dir + "/Teile ä/block-" + std::to_string(i) + ".png";
        ASSERT_TRUE(fs::exists(part)) << part;
        again.push_back(windows_path(part));
    }
    const outcome second = run(again);
    ASSERT_EQ(second.code, 0) << second.err;
    const std::string file = contents_of(dir + "/Blöcke 1.dat");
    EXPECT_FALSE(file.empty());
    EXPECT_TRUE(contents_of(dir + "/Blöcke 2.dat") == file)
        << "made again from its pictures, the file differs";

    std::vector<std::string> on_linux = {"make", scratch() + "/linux.dat"};
    on_linux.insert(on_linux.end(), names.begin(), names.end());
    ASSERT_EQ(run_linux(on_linux).code, 0);
    EXPECT_TRUE(contents_of(scratch() + "/linux.dat") == file)
        << "the Windows tool and the Linux tool made different files of the same pictures";
}

// Each bad input: its exit code and its one line, naming the file as typed
// (Windows' C library ends it with CR LF). The system's own reasons are in
// wine's words, so for those the line is checked up to them.
TEST_F(windows_tool, EachBadInputGetsItsLineAndCode) {
    const std::string dir = scratch() + "/in put";
    const std::vector<std::string> good = pictures(dir);
    write_file(dir + "/notes.txt", {'n', 'o', 't', 'e', 's'});
    {
        png_recipe s = png_of(0, 8, 801, 1);
        s.samples.assign(801, 1);
        write_file(dir + "/wide.png", png_file(s));
    }
    fs::create_directories(dir + "/a folder.png");
    std::vector<std::string> windows_good;
    for (const std::string &g : good)
        windows_good.push_back(windows_path(g));
    const auto with = [&](const std::string &bad) {
        std::vector<std::string> args = {"make", windows_path(dir + "/out.dat")};
        args.insert(args.end(), windows_good.begin(), windows_good.end() - 1);
        args.push_back(windows_path(bad));
        return args;
    };
    const auto named = [](const std::string &path) {
        return "block-painter-blocks: \"" + windows_path(path) + "\": ";
    };
    struct bad_input {
        std::string what;
        std::vector<std::string> args;
        int code;
        std::string line; // whole, or up to the system's reason
        bool whole;
    };
    std::vector<std::string> seven = {"make", windows_path(dir + "/out.dat")};
    seven.insert(seven.end(), windows_good.begin(), windows_good.end() - 1);
    const std::vector<bad_input> cases = {
        {"seven pictures", seven, 1,
         "block-painter-blocks: make takes exactly 8 pictures, not 7 (usage: "
         "block-painter-blocks make OUT.dat IMAGE1 ... IMAGE8)",
         true},
        {"a missing picture", with(dir + "/missing.png"), 2, named(dir + "/missing.png"), false},
        {"not a picture", with(dir + "/notes.txt"), 2,
         named(dir + "/notes.txt") + "is not a PNG or BMP picture", true},
        {"too wide", with(dir + "/wide.png"), 2,
         named(dir + "/wide.png") + "is 801 x 1 pixels, more than the 800 x 600 a block may be",
         true},
        {"a folder as a picture", with(dir + "/a folder.png"), 2,
         named(dir + "/a folder.png") + "is a directory, not a regular file", true},
        {"no such output folder",
         [&] {
             std::vector<std::string> a = with(good.back());
             a[1] = windows_path(dir + "/none/out.dat");
             return a;
         }(),
         3, named(dir + "/none/out.dat"), false},
        {"extract: no such file",
         {"extract", windows_path(dir + "/missing.dat"), windows_path(dir + "/blocks")},
         2,
         named(dir + "/missing.dat"),
         false},
    };
    for (const bad_input &c : cases) {
        SCOPED_TRACE(c.what);
        const outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_GE(r.err.size(), 2u) << "no line";
        EXPECT_EQ(r.err.substr(r.err.size() - 2), "\r\n");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.whole)
            EXPECT_EQ(r.err, c.line + "\r\n");
        else
            EXPECT_EQ(r.err.substr(0, c.line.size()), c.line) << r.err;
        EXPECT_FALSE(fs::exists(dir + "/out.dat"));
        EXPECT_FALSE(fs::exists(dir + "/blocks"));
    }
}

// Every file of the picture suites (tests/files/suites/) through the Windows
// tool, whose libpng is pinned apart from Linux's: those the Linux tool
// reads become, eight at a time, the very block file the Linux tool makes
// of them (16-bit interlaced PNGs among them, which libpng's simplified
// interface made wrong on both); of those it refuses, one of each line
// gets that line from the Windows tool too, the file named as typed.
TEST_F(windows_tool, EverySuitePictureGetsTheVerdictTheLinuxToolGivesIt) {
    const std::vector<std::string> files = suite_pictures();
    std::vector<std::string> set;
    int sets = 0;
    const auto make_set = [&] {
        SCOPED_TRACE("the set from " + set.front());
        for (std::size_t i = 0; set.size() < std::size_t(BLOCKS); i++) // the last filled up
            set.push_back(set[i]);
        std::vector<std::string> on_linux = {"make", scratch() + "/linux.dat"};
        std::vector<std::string> on_windows = {"make", windows_path(scratch() + "/windows.dat")};
        for (const std::string &file : set) {
            on_linux.push_back(file);
            on_windows.push_back(windows_path(file));
        }
        ASSERT_EQ(run_linux(on_linux).code, 0);
        const outcome r = run(on_windows);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(driver::read_file(scratch() + "/windows.dat") ==
                    driver::read_file(scratch() + "/linux.dat"))
            << "the Windows tool made another block file of these pictures than the Linux tool";
        set.clear();
        sets++;
    };
    std::set<std::string> lines;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::vector<std::string> args = {"make", scratch() + "/one.dat"};
        args.insert(args.end(), BLOCKS, file);
        const outcome linux_verdict = run_linux(args);
        if (linux_verdict.code == 0) {
            set.push_back(file);
            if (set.size() == std::size_t(BLOCKS))
                make_set();
            continue;
        }
        const std::string named = "block-painter-blocks: \"" + file + "\": ";
        ASSERT_EQ(linux_verdict.err.substr(0, named.size()), named);
        const std::string line = linux_verdict.err.substr(named.size());
        if (!lines.insert(line).second)
            continue;
        std::vector<std::string> windows_args = {"make", windows_path(scratch() + "/one.dat")};
        windows_args.insert(windows_args.end(), BLOCKS, windows_path(file));
        const outcome r = run(windows_args);
        EXPECT_EQ(r.code, linux_verdict.code);
        EXPECT_EQ(r.err,
                  with_crlf("block-painter-blocks: \"" + windows_path(file) + "\": " + line));
    }
    if (!set.empty())
        make_set();
    EXPECT_EQ(sets, 41); // of 324 pictures read
    EXPECT_GT(lines.size(), 10u);
}

// A refusal in the user's language: the same line the Linux tool gives in
// that language (the catalogs beside the program, found from its folder),
// the file's name as typed inside it, the exit code the same; the system's
// own words (a file not found) in UTF-8 and not in English; English with no
// language of a catalog.
TEST_F(windows_tool, RefusalsComeInTheUsersLanguage) {
    const std::vector<std::string> good = pictures(scratch());
    write_file(scratch() + "/notes.txt", {'n', 'o', 't', 'e', 's'});
    std::vector<std::string> named;
    for (const std::string &g : good)
        named.push_back(fs::path(g).filename().string());
    std::vector<std::string> not_a_picture = {"make", "out.dat"};
    not_a_picture.insert(not_a_picture.end(), named.begin(), named.end() - 1);
    not_a_picture.push_back("notes.txt");
    std::vector<std::string> seven(not_a_picture.begin(), not_a_picture.end() - 1);
    const std::vector<std::string> missing = {"extract", "missing.dat", "blocks"};

    const outcome english = run(missing, {{"LANG", "C.UTF-8"}});
    // Two refusals, each with the Linux tool's English line, which no
    // language of a catalog may give.
    struct refusal {
        std::vector<std::string> args;
        std::string english;
    };
    std::vector<refusal> refusals;
    for (const auto &args : {not_a_picture, seven})
        refusals.push_back({args, with_crlf(run_linux(args, {{"LANG", "C.UTF-8"}}).err)});
    for (const char *language : {"de_DE", "fr_FR", "es_ES", "pt_BR", "C", "xx_XX"}) {
        SCOPED_TRACE(language);
        const std::map<std::string, std::string> env = {{"LANG", std::string(language) + ".UTF-8"}};
        const bool has_catalog = std::string(language) != "C" && std::string(language) != "xx_XX";
        for (const refusal &r : refusals) {
            const outcome on_linux = run_linux(r.args, env), on_windows = run(r.args, env);
            EXPECT_EQ(on_windows.code, on_linux.code);
            EXPECT_EQ(on_windows.err, with_crlf(on_linux.err));
            if (has_catalog) {
                EXPECT_NE(on_windows.err, r.english) << "not in the language";
            }
            EXPECT_FALSE(fs::exists(scratch() + "/out.dat"));
        }
        const outcome not_found = run(missing, env);
        EXPECT_EQ(not_found.code, 2);
        EXPECT_EQ(not_found.err.rfind("block-painter-blocks: \"missing.dat\"", 0), 0u)
            << not_found.err;
        EXPECT_TRUE(valid_utf8(not_found.err)) << not_found.err;
        if (std::string(language) != "xx_XX") { // wine has no words of its own for it
            EXPECT_EQ(not_found.err == english.err, !has_catalog) << not_found.err;
        }
    }
}

// libintl makes a catalog's path of each LANGUAGE entry: one that is a
// path, with "\\" or "/", is dropped, so the German catalog planted outside
// the program's folder, named by "..\\" steps from its locale folder, is
// never read, and the French of the entry after it is.
TEST_F(windows_tool, LanguageEntriesThatArePathsAreDropped) {
    fs::create_directories(scratch() + "/planted/LC_MESSAGES");
    fs::copy_file(folder + "/locale/de/LC_MESSAGES/block-painter.mo",
                  scratch() + "/planted/LC_MESSAGES/block-painter.mo");
    const std::vector<std::string> missing = {"extract", "missing.dat", "blocks"};
    const std::string french = run(missing, {{"LANG", "fr_FR.UTF-8"}}).err;
    const std::string german = run(missing, {{"LANG", "de_DE.UTF-8"}}).err;
    ASSERT_NE(french, german);
    // From Z:\...\locale up to Z:\, then down to the planted folder.
    std::string backslashes, slashes;
    for (int i = 0; i < 64; i++) {
        backslashes += "..\\";
        slashes += "../";
    }
    std::string down = scratch().substr(1) + "/planted";
    slashes += down;
    std::replace(down.begin(), down.end(), '/', '\\');
    backslashes += down;
    for (const std::string &entry : {backslashes, slashes}) {
        SCOPED_TRACE(entry);
        const outcome planted =
            run(missing, {{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", entry + ":fr"}});
        EXPECT_EQ(planted.code, 2);
        EXPECT_EQ(planted.err, french);
    }
}

// The user's temporary folder: wine names the user as this machine does.
// "" when the prefix has no user.
fs::path user_temp() {
    for (const auto &user : fs::directory_iterator(fs::path(WINE_PREFIX) / "drive_c/users"))
        if (user.path().filename() != "Public")
            return user.path() / "Temp";
    return {};
}

std::set<std::string> entries_of(const fs::path &folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (auto it = fs::directory_iterator(folder, ignored); it != fs::directory_iterator(); ++it)
        names.insert(it->path().filename().string());
    return names;
}

// Three pictures dropped onto the program: with no command word it plays
// them, blocks 1 2 3 1 2 3 1 2 (the first frame, the set's file and steps
// through it), through a private folder in the user's temporary folder that
// is gone when the painter has ended.
TEST_F(windows_tool, ThreePicturesWithoutACommandWordPlayAsEightBlocks) {
    const std::vector<std::string> all = pictures(scratch() + "/pictures");
    // Three of different sizes, none covering the others' corner alike.
    const std::vector<std::string> three = {all[0], all[1], all[4]};
    // The set they stand for, made by the Linux tool: what the painter must show.
    std::vector<std::string> make = {"make", scratch() + "/expected.dat"};
    for (int i = 0; i < BLOCKS; i++)
        make.push_back(three[i % 3]);
    ASSERT_EQ(run_linux(make).code, 0);
    const std::vector<shown_block> set = load_shown(scratch() + "/expected.dat");
    ASSERT_EQ(set.size(), size_t(BLOCKS));

    const fs::path temp = user_temp();
    ASSERT_FALSE(temp.empty()) << "no user in the wine prefix";
    const auto temp_entries = [&] { return entries_of(temp); };
    const std::set<std::string> temp_before = temp_entries();

    start_options o;
    o.program = "wine";
    o.args = {tool};
    for (const std::string &p : three)
        o.args.push_back(windows_path(p));
    o.copy_data = false;
    o.env = wine_environment();
    launch(o);
    ASSERT_FALSE(HasFatalFailure());

    // The first frame: picture 1 alone at the corner, every pixel.
    driver::image first;
    first.width = set[0].w;
    first.height = set[0].h;
    first.red_mask = 0xF800, first.green_mask = 0x07E0, first.blue_mask = 0x001F;
    for (uint16_t c : set[0].px)
        first.pixels.push_back(c);
    const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
    std::string why;
    while (!(window = x->first_frame_now(driver::PAINTER_TITLE, &why, &first))) {
        ASSERT_TRUE(painter.running()) << "it ended (exit code " << painter.exit_code()
                                       << ") before the first frame; stderr: " << err();
        ASSERT_LT(driver::now_ms(), deadline) << "no first frame: " << why;
        driver::sleep_ms(5);
    }
    ASSERT_EQ(difference(settled(), alone(set[0]), depth), "") << keep(capture(), "first-picture");

    // The set it plays, in its private folder meanwhile: byte for byte the
    // file the Linux tool makes of the pictures 1 2 3 1 2 3 1 2.
    std::vector<std::string> private_folders;
    for (const std::string &name : temp_entries())
        if (!temp_before.count(name))
            private_folders.push_back(name);
    ASSERT_EQ(private_folders.size(), 1u) << "not one new folder in the temporary folder";
    EXPECT_TRUE(contents_of((temp / private_folders[0] / "Cubes.dat").string()) ==
                contents_of(scratch() + "/expected.dat"))
        << "the set played is not pictures 1 2 3 1 2 3 1 2";

    // "=" steps through the set, each block one of the three pictures alone
    // at the corner. Under wine, and on a busy machine, one press can reach
    // the painter over several ticks and pass more than one block, and the
    // set repeats its pictures (1 2 3 1 2 3 1 2), so a press may show the
    // picture shown before; the file above says what the blocks are. What
    // holds however a press is timed: every press shows one of the three
    // alone, and pressing on shows all three.
    std::set<int> seen = {0};
    for (int press = 0; press < MAX_PRESSES && seen.size() < 3; press++) {
        const driver::image now = step("equal");
        int which = -1;
        for (int p = 0; p < 3 && which < 0; p++)
            if (difference(now, alone(set[p]), depth).empty())
                which = p;
        ASSERT_GE(which, 0) << "press " << press + 1
                            << " of \"=\" shows none of the three pictures alone: "
                            << keep(now, "step");
        seen.insert(which);
    }
    EXPECT_EQ(seen.size(), 3u) << MAX_PRESSES << " presses of \"=\" showed " << seen.size()
                               << " of the three pictures";

    ASSERT_GE(quit(30), 0) << "it did not end within 30 s of holding Esc";
    EXPECT_EQ(painter.exit_code(), 0);
    // The private folder is gone with the painter.
    EXPECT_EQ(temp_entries(), temp_before);
}

// A picture played, and the program's process ended at once, as Task
// Manager's End task or a power cut ends it: the painter, in the program's
// job, ends with it; the private folder the program could not remove, the
// next play removes, and not its own while it plays.
TEST_F(windows_tool, ThePainterEndsWithAPlayEndedAtOnceAndTheNextPlayRemovesItsFolder) {
    const std::vector<std::string> all = pictures(scratch() + "/pictures");
    const fs::path temp = user_temp();
    ASSERT_FALSE(temp.empty()) << "no user in the wine prefix";
    const std::set<std::string> before = entries_of(temp);
    const auto new_entries = [&] {
        std::vector<std::string> found;
        for (const std::string &name : entries_of(temp))
            if (!before.count(name))
                found.push_back(name);
        return found;
    };
    start_options o;
    o.program = "wine";
    o.args = {tool, windows_path(all[0])};
    o.copy_data = false;
    o.env = wine_environment();
    // The first frame: the picture alone at the corner.
    std::vector<std::string> make = {"make", scratch() + "/expected.dat"};
    for (int i = 0; i < BLOCKS; i++)
        make.push_back(all[0]);
    ASSERT_EQ(run_linux(make).code, 0);
    const std::vector<shown_block> set = load_shown(scratch() + "/expected.dat");
    ASSERT_FALSE(set.empty());
    driver::image first;
    first.width = set[0].w;
    first.height = set[0].h;
    first.red_mask = 0xF800, first.green_mask = 0x07E0, first.blue_mask = 0x001F;
    for (uint16_t c : set[0].px)
        first.pixels.push_back(c);
    const auto play_to_first_frame = [&] {
        launch(o);
        const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
        std::string why;
        while (!(window = x->first_frame_now(driver::PAINTER_TITLE, &why, &first))) {
            ASSERT_TRUE(painter.running()) << "it ended (exit code " << painter.exit_code()
                                           << ") before the first frame; stderr: " << err();
            ASSERT_LT(driver::now_ms(), deadline) << "no first frame: " << why;
            driver::sleep_ms(5);
        }
    };
    play_to_first_frame();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> killed = new_entries();
    ASSERT_EQ(killed.size(), 1u) << "not one private folder while it plays";

    // The program's own process, which wine runs it in, ended by SIGKILL.
    painter.signal(SIGKILL);
    ASSERT_TRUE(painter.wait(START_TIMEOUT_S));
    // wine's own windows may stay on the display: the painter's goes.
    const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
    while (x->find_titled() && driver::now_ms() < deadline)
        driver::sleep_ms(10);
    EXPECT_EQ(x->find_titled(), 0u) << "the painter's window is still there";
    EXPECT_EQ(new_entries(), killed) << "the folder of the play ended at once";

    play_to_first_frame();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> playing = new_entries();
    EXPECT_EQ(playing.size(), 1u);
    EXPECT_NE(playing, killed) << "the folder of the play ended at once is still there";
    ASSERT_GE(quit(30), 0) << "it did not end within 30 s of holding Esc";
    EXPECT_EQ(painter.exit_code(), 0);
    EXPECT_EQ(entries_of(temp), before);
}

// A text as wine's traces show it (debugstr_w): printable ASCII as it is,
// with " and \ escaped, every other character as \NNNN (hexadecimal).
std::string as_wine_traces(const std::string &utf8) {
    std::string traced;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        unsigned code = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more && i + k < utf8.size(); k++)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + more;
        char escaped[16];
        if (code == '"' || code == '\\')
            traced += {'\\', static_cast<char>(code)};
        else if (code >= 0x20 && code < 0x7F)
            traced += static_cast<char>(code);
        else {
            std::snprintf(escaped, sizeof escaped, "\\%04x", code);
            traced += escaped;
        }
    }
    return traced;
}

// Started as from Explorer, with pictures dropped on it, one of which it
// refuses: no console to write to, so the line shows in a box titled as the
// painter's, in the user's language, and the program ends with make's code
// when it is closed.
class windows_tool_box : public windows_tool, public testing::WithParamInterface<const char *> {};

TEST_P(windows_tool_box, WithoutAConsoleARefusedPictureShowsItsLineInABox) {
    const std::map<std::string, std::string> language = {{"LANG", GetParam()}};
    const std::string dir = scratch() + "/pictures";
    fs::create_directories(dir);
    {
        png_recipe s = png_of(0, 8, 801, 1);
        s.samples.assign(801, 1);
        write_file(dir + "/wide.png", png_file(s));
    }
    // What the Linux tool says of it, after the file's name (": ...", or
    // " : ..." in French).
    const std::string linux_line = run_linux({dir + "/wide.png"}, language).err;
    const size_t after_name = linux_line.find("wide.png\"");
    ASSERT_NE(after_name, std::string::npos) << linux_line;
    const std::string reason =
        linux_line.substr(after_name + 9, linux_line.find('\n') - after_name - 9);
    start_options o;
    o.program = "wine";
    o.args = {"start", "/wait", "/unix", tool, windows_path(dir + "/wide.png")};
    o.copy_data = false;
    o.env = wine_environment();
    o.env["WINEDEBUG"] = "-all,+msgbox";
    o.env.insert(language.begin(), language.end());
    launch(o);
    ASSERT_FALSE(HasFatalFailure());
    // The box, once it is shown (a window of that title may exist, unmapped,
    // before the box takes the keyboard).
    const auto box_shown = [&] {
        const Window w = x->find_titled();
        XWindowAttributes a;
        return w && XGetWindowAttributes(x->x(), w, &a) && a.map_state == IsViewable;
    };
    const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
    while (!box_shown()) {
        ASSERT_TRUE(painter.running()) << "it ended (exit code " << painter.exit_code()
                                       << ") and showed no box; stderr: " << err();
        ASSERT_LT(driver::now_ms(), deadline) << "no message box";
        driver::sleep_ms(20);
    }
    driver::sleep_ms(1000);
    ASSERT_TRUE(painter.running()) << "the program ended with the box unanswered";
    // Return answers it. There is no window manager here to give the new
    // box the keyboard, as a desktop does, and now and then wine leaves it
    // without (a box that takes no key at all for half a minute, seen about
    // once in ten runs): after two presses it is closed by its close button
    // instead, as a person would, which ends it the same way.
    bool closed = false;
    for (int press = 0; press < 2 && !closed; press++) {
        if (const Window box = x->find_titled()) {
            XSetInputFocus(x->x(), box, RevertToParent, CurrentTime);
            XSync(x->x(), False);
            driver::sleep_ms(100);
        }
        x->hold("Return", 150);
        closed = painter.wait(5);
    }
    if (!closed) {
        const Window box = x->find_titled();
        ASSERT_NE(box, 0u) << "the box went, yet the program did not end";
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = box;
        close.xclient.message_type = XInternAtom(x->x(), "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = XInternAtom(x->x(), "WM_DELETE_WINDOW", False);
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(x->x(), box, False, NoEventMask, &close);
        XSync(x->x(), False);
        closed = painter.wait(20);
    }
    ASSERT_TRUE(closed) << "neither Return nor its close button closed the box; stderr: " << err();
    EXPECT_EQ(painter.exit_code(), 2);
    // The line, as wine traced the box's text; nothing written anywhere else.
    const std::string text = err();
    EXPECT_NE(text.find("MSGBOX_OnInit L\"block-painter"), std::string::npos) << text;
    EXPECT_NE(text.find(as_wine_traces("wide.png\"" + reason)), std::string::npos)
        << "not the line \"" << reason << "\": " << text;
    EXPECT_EQ(out(), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, windows_tool_box,
                         testing::Values("C.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8",
                                         "pt_BR.UTF-8"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param).substr(0, 5) == "C.UTF"
                                        ? std::string("English")
                                        : std::string(info.param).substr(0, 5);
                         });

} // namespace
} // namespace e2e
