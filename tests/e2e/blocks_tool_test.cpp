// block-painter-blocks as a user runs it: make, extract and make again give
// the same pictures and the same file; every bad input gets its one line
// and exit code, within a second and a little memory, and leaves no new
// file and an existing one as it was.
// gtest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "block_file.h"
#include "blocks_tool/convert.h"
#include "blocks_tool/picture.h"
#include "harness.h"
#include "pictures.h"

#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct outcome {
    int code = -1; // -1: killed by a signal
    std::string out, err;
    double seconds = 0;
    long peak_kb = 0; // largest resident set
};

class BlocksTool : public testing::Test {
  protected:
    const driver::scratch_folder scratch;
    const fs::path dir = scratch.path();

    std::string path(const std::string &name) const { return (dir / name).string(); }

    // Runs the tool with `args`; ends it if it takes more than 20 s.
    outcome run(const std::vector<std::string> &args) const {
        driver::process::options o;
        o.argv = e2e::command(BLOCKS_TOOL_PATH, args);
        o.stdout_path = (dir / ".out").string();
        o.stderr_path = (dir / ".err").string();
        driver::process tool(o);
        outcome r;
        if (!tool.wait(20))
            ADD_FAILURE() << "still running after 20 s";
        tool.kill_and_wait();
        r.code = tool.exit_code();
        r.seconds = (tool.ended_ms() - tool.started_ms()) / 1000;
        r.peak_kb = tool.peak_rss_kb();
        r.out = e2e::contents_of(o.stdout_path);
        r.err = e2e::contents_of(o.stderr_path);
        fs::remove(o.stdout_path);
        fs::remove(o.stderr_path);
        return r;
    }

    // Every file and folder under the test's folder, with what a regular
    // file holds.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> all;
        for (const auto &entry : fs::recursive_directory_iterator(dir))
            all[entry.path().string()] = entry.is_regular_file()
                                             ? e2e::contents_of(entry.path().string())
                                         : entry.is_directory() ? "(folder)"
                                                                : "(other)";
        return all;
    }

    // The names in a folder, sorted.
    static std::vector<std::string> names(const fs::path &folder) {
        std::vector<std::string> all;
        for (const auto &entry : fs::directory_iterator(folder))
            all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
};

// A PNG as libpng's simplified reader gives it, 8-bit RGBA.
picture read_png_file(const std::string &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    picture p;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return p;
    image.format = PNG_FORMAT_RGBA;
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) {
        p.width = image.width;
        p.height = image.height;
    }
    return p;
}

TEST_F(BlocksTool, MakeExtractMakeGivesThePicturesAndTheFileBack) {
    fs::create_directory(dir / "pictures");
    const std::vector<std::string> pictures = write_example_pictures(path("pictures"));
    std::vector<std::string> args = {"make", path("a.dat")};
    args.insert(args.end(), pictures.begin(), pictures.end());
    outcome r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "") << "nothing said when all is well";

    r = run({"extract", path("a.dat"), path("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(names(dir / "out"), (std::vector<std::string>{
                                      "block-1.png", "block-2.png", "block-3.png", "block-4.png",
                                      "block-5.png", "block-6.png", "block-7.png", "block-8.png"}));
    // Each extracted picture is its original: opaque pixels exactly,
    // transparent ones transparent.
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(pictures[i]);
        const result<picture> read = read_picture(pictures[i].c_str());
        ASSERT_TRUE(read) << read.failure().line;
        const picture &original = read.value();
        const picture back = read_png_file(path("out/block-" + std::to_string(i + 1) + ".png"));
        ASSERT_EQ(back.width, original.width);
        ASSERT_EQ(back.height, original.height);
        long wrong = 0, clear = 0;
        for (std::size_t p = 0; p < original.rgba.size(); p += 4) {
            const unsigned char *o = &original.rgba[p], *b = &back.rgba[p];
            const bool hole = o[3] < 128 || (o[0] == 255 && o[1] == 0 && o[2] == 255);
            clear += hole;
            if (hole ? b[3] != 0 : b[3] != 255 || b[0] != o[0] || b[1] != o[1] || b[2] != o[2])
                wrong++;
        }
        EXPECT_EQ(wrong, 0) << "pixels not given back";
        if (i == 1) {
            EXPECT_GT(clear, 0) << "the ring has its hole";
        }
    }

    // Made again from what came out: the same file, byte for byte, and so
    // the same pictures again.
    args = {"make", path("b.dat")};
    for (int i = 1; i <= 8; i++)
        args.push_back(path("out/block-" + std::to_string(i) + ".png"));
    r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(e2e::contents_of(path("a.dat")) == e2e::contents_of(path("b.dat")));
    r = run({"extract", path("b.dat"), path("again")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (int i = 1; i <= 8; i++) {
        const std::string name = "block-" + std::to_string(i) + ".png";
        EXPECT_TRUE(e2e::contents_of(path("out/" + name)) ==
                    e2e::contents_of(path("again/" + name)))
            << name;
    }
}

TEST_F(BlocksTool, TheStoredSetComesApartAndIsMadeAgainToTheSamePictures) {
    outcome r = run({"extract", SOURCE_DIR "/data/Cubes.dat", path("cubes")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> args = {"make", path("cubes.dat")};
    for (int i = 1; i <= 8; i++)
        args.push_back(path("cubes/block-" + std::to_string(i) + ".png"));
    r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"extract", path("cubes.dat"), path("again")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (int i = 1; i <= 8; i++) {
        const std::string name = "block-" + std::to_string(i) + ".png";
        EXPECT_TRUE(e2e::contents_of(path("cubes/" + name)) ==
                    e2e::contents_of(path("again/" + name)))
            << name;
    }
}

// ---- Bad input ---------------------------------------------------------------

// Files with no command word before them are played, as `play` plays them
// (Windows hands the program the pictures dropped onto it that way): the
// same line and exit code with the word and without. Nothing here gets as
// far as starting the painter.
TEST_F(BlocksTool, FilesWithoutACommandWordArePlayed) {
    fs::create_directory(dir / "pictures");
    const std::vector<std::string> good = write_example_pictures(path("pictures"));
    write_file(path("notes.txt"), {'n', 'o', 't', 'e', 's'});
    std::vector<std::string> nine = good;
    nine.push_back(good[0]);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a missing file", {path("missing.png")}},
        {"not a picture", {path("notes.txt")}},
        {"a missing file among pictures", {good[0], path("missing.png")}},
        {"nine pictures", nine},
    };
    for (const auto &[what, files] : cases) {
        SCOPED_TRACE(what);
        std::vector<std::string> with_word = {"play"};
        with_word.insert(with_word.end(), files.begin(), files.end());
        const outcome played = run(with_word);
        const outcome plain = run(files);
        EXPECT_NE(played.code, 0);
        EXPECT_NE(played.err, "");
        EXPECT_EQ(plain.code, played.code);
        EXPECT_EQ(plain.err, played.err);
    }
    // With nothing at all, or an option it does not know, it plays nothing.
    const std::string usage = " (usage: block-painter-blocks make OUT.dat IMAGE1 ... IMAGE8, or "
                              "block-painter-blocks extract IN.dat DIR, or block-painter-blocks "
                              "[play] BLOCKS.dat | PICTURE...)\n";
    const outcome nothing = run({});
    EXPECT_EQ(nothing.code, 1);
    EXPECT_EQ(nothing.err, "block-painter-blocks: no command and no file to play" + usage);
    const outcome option = run({"--frobnicate", good[0]});
    EXPECT_EQ(option.code, 1);
    EXPECT_EQ(option.err, "block-painter-blocks: unknown option \"--frobnicate\"" + usage);
}

TEST_F(BlocksTool, EachBadInputGetsItsLineAndLeavesTheOutputAsItWas) {
    fs::create_directory(dir / "pictures");
    const std::vector<std::string> good = write_example_pictures(path("pictures"));
    write_file(path("notes.txt"), {'n', 'o', 't', 'e', 's'});
    std::vector<unsigned char> cut;
    {
        png_recipe s = png_of(2, 8, 100, 100);
        s.samples.assign(100 * 100 * 3, 77);
        cut = png_file(s);
        cut.resize(cut.size() / 2);
    }
    write_file(path("cut.png"), cut);
    {
        png_recipe s = png_of(0, 8, 801, 1);
        s.samples.assign(801, 1);
        write_file(path("wide.png"), png_file(s));
    }
    // Claims 65535 x 65535 pixels: 16 GB, were it believed.
    {
        bmp_recipe s = bmp_of(40, 32, 1, 1);
        s.pixels = {0};
        std::vector<unsigned char> b = bmp_file(s);
        b[18] = b[19] = b[22] = b[23] = 0xFF;
        write_file(path("huge.bmp"), b);
    }
    mkfifo(path("fifo.png").c_str(), 0600);
    fs::create_directory(dir / "folder.dat");
    // Other names for the first picture.
    fs::create_hard_link(good[0], path("hard.dat"));
    fs::create_symlink(good[0], path("soft.dat"));
    write_file(path("two\nlines.png"), {'n', 'o', 't', 'e', 's'});
    // Old pictures taken apart before, and a folder among the names.
    for (const char *folder : {"mixed-3", "mixed-8"}) {
        fs::create_directory(dir / folder);
        write_file(path(folder) + "/block-1.png", {'o', 'l', 'd', '1'});
        write_file(path(folder) + "/block-2.png", {'o', 'l', 'd', '2'});
    }
    fs::create_directory(dir / "mixed-3" / "block-3.png");
    fs::create_directory(dir / "mixed-8" / "block-8.png");
    write_file(path("broken.dat"), {'s', 'l', 'h', '.', 'A', 'L', 'L', '.', 0, 0, 0, 8});

    // Seven good pictures and one bad one, the bad one last.
    const auto with = [&](const std::string &bad) {
        std::vector<std::string> args(good.begin(), good.end() - 1);
        args.push_back(bad);
        return args;
    };
    const std::string missing = path("missing.png");
    // What the painter says of a file it refuses, word for word.
    const auto painter_says = [](const std::string &file) {
        const result<DATAFILE *, block_set_problem> loaded = load_block_set(file.c_str());
        EXPECT_FALSE(loaded);
        return loaded ? std::string() : loaded.failure().line;
    };

    struct bad_input {
        std::string what;
        std::vector<std::string> pictures; // for make; empty for extract
        std::string in;                    // for extract
        std::string out;                   // OUT.dat, or DIR
        bool can_exist;                    // tried over an existing output too
        int code;
        std::string line;
    };
    std::vector<bad_input> cases = {
        {"seven pictures",
         {good.begin(), good.end() - 1},
         "",
         path("out.dat"),
         true,
         1,
         "make takes exactly 8 pictures, not 7 (usage: block-painter-blocks make OUT.dat IMAGE1 "
         "... IMAGE8)"},
        {"a missing picture", with(missing), "", path("out.dat"), true, 2,
         "\"" + missing + "\": No such file or directory"},
        {"a FIFO", with(path("fifo.png")), "", path("out.dat"), true, 2,
         "\"" + path("fifo.png") + "\": is a FIFO, not a regular file"},
        {"a device", with("/dev/zero"), "", path("out.dat"), true, 2,
         "\"/dev/zero\": is a character device, not a regular file"},
        // Read as a picture, named as one.
        {"a pseudo-file", with("/proc/self/status"), "", path("out.dat"), true, 2,
         "\"/proc/self/status\": its size reads as 0 bytes, yet reading it gives more: a "
         "pseudo-file such as those in /proc, not a picture"},
        {"not a picture", with(path("notes.txt")), "", path("out.dat"), true, 2,
         "\"" + path("notes.txt") + "\": is not a PNG or BMP picture"},
        {"a damaged picture", with(path("cut.png")), "", path("out.dat"), true, 2,
         "\"" + path("cut.png") + "\": is a damaged PNG: read beyond end of data"},
        {"too wide", with(path("wide.png")), "", path("out.dat"), true, 2,
         "\"" + path("wide.png") + "\": is 801 x 1 pixels, more than the 800 x 600 a block may be"},
        {"a huge size declared", with(path("huge.bmp")), "", path("out.dat"), true, 2,
         "\"" + path("huge.bmp") +
             "\": is 65535 x 65535 pixels, more than the 800 x 600 a block may be"},
        {"no such output folder", good, "", path("none/out.dat"), false, 3,
         "\"" + path("none/out.dat") + "\": cannot write in the folder \"" + path("none") +
             "\": No such file or directory"},
        {"a folder where the file goes", good, "", path("folder.dat"), false, 3,
         "\"" + path("folder.dat") + "\": cannot put the new file in place: Is a directory"},
        // The block file would take the picture's name: refused before a
        // picture is read (the missing one first would be named otherwise).
        {"the output is a picture",
         {missing, good[1], good[2], good[3], good[4], good[5], good[6], good[0]},
         "",
         good[0],
         false,
         1,
         "\"" + good[0] + "\": is picture 8, \"" + good[0] +
             "\", as well; the block file would replace it"},
        {"the output is a hard link to a picture", good, "", path("hard.dat"), false, 1,
         "\"" + path("hard.dat") + "\": is picture 1, \"" + good[0] +
             "\", as well; the block file would replace it"},
        {"the output is a symbolic link to a picture", good, "", path("soft.dat"), false, 1,
         "\"" + path("soft.dat") + "\": is picture 1, \"" + good[0] +
             "\", as well; the block file would replace it"},
        {"a newline in a picture's name", with(path("two\nlines.png")), "", path("out.dat"), true,
         2, "\"" + path("two\\nlines.png") + "\": is not a PNG or BMP picture"},
        {"extract: no such file",
         {},
         path("missing.dat"),
         path("blocks"),
         true,
         2,
         "\"" + path("missing.dat") + "\": No such file or directory"},
        {"extract: a file the painter refuses",
         {},
         path("broken.dat"),
         path("blocks"),
         true,
         2,
         painter_says(path("broken.dat"))},
        {"extract: a picture, not a block file",
         {},
         good[0],
         path("blocks"),
         true,
         2,
         "\"" + good[0] +
             "\": is a PNG picture, not a block file: play pictures with "
             "block-painter " +
             good[0] + " ..., or make a block file with block-painter-blocks make"},
        {"extract: a file where the folder goes",
         {},
         SOURCE_DIR "/data/Cubes.dat",
         path("notes.txt"),
         false,
         3,
         "\"" + path("notes.txt") + "\": is not a folder"},
        {"extract: no such folder above",
         {},
         SOURCE_DIR "/data/Cubes.dat",
         path("none/blocks"),
         false,
         3,
         "\"" + path("none/blocks") + "\": cannot make the folder: No such file or directory"},
        // All eight or none: the old pictures stay.
        {"extract: a folder named like the third picture",
         {},
         SOURCE_DIR "/data/Cubes.dat",
         path("mixed-3"),
         false,
         3,
         "\"" + path("mixed-3/block-3.png") +
             "\": cannot put the new file in place: Is a directory"},
        {"extract: a folder named like the last picture",
         {},
         SOURCE_DIR "/data/Cubes.dat",
         path("mixed-8"),
         false,
         3,
         "\"" + path("mixed-8/block-8.png") +
             "\": cannot put the new file in place: Is a directory"},
    };
    // Permissions stop everyone but root.
    if (geteuid() != 0) {
        fs::create_directory(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"a folder that cannot be written in", good, "", path("locked/out.dat"),
                         false, 3,
                         "\"" + path("locked/out.dat") + "\": cannot write in the folder \"" +
                             path("locked") + "\": Permission denied"});
        cases.push_back({"extract: a folder that cannot be written in",
                         {},
                         SOURCE_DIR "/data/Cubes.dat",
                         path("locked"),
                         false,
                         3,
                         "\"" + path("locked/block-1.png") + "\": cannot write in the folder \"" +
                             path("locked") + "\": Permission denied"});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool make = c.in.empty();
        std::vector<std::string> args;
        if (make) {
            args = {"make", c.out};
            args.insert(args.end(), c.pictures.begin(), c.pictures.end());
        } else {
            args = {"extract", c.in, c.out};
        }
        // With no output there, then over an output that was there before.
        for (const bool existing : {false, true}) {
            if (existing && !c.can_exist)
                continue;
            SCOPED_TRACE(existing ? "over an existing output" : "with no output there");
            if (existing && make)
                write_file(c.out, {'o', 'l', 'd'});
            if (existing && !make) {
                fs::create_directory(c.out);
                write_file(c.out + "/block-1.png", {'o', 'l', 'd'});
            }
            const auto was = tree();
            e2e::time_bound bound;
            const outcome r = run(args);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.err, "block-painter-blocks: " + c.line + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_LT(r.seconds, bound(2.0))
                << "a verdict takes a moment; 2 s on an idle machine, with " << bound.note();
            EXPECT_LT(r.peak_kb, 48 * 1024) << "a verdict takes little memory";
            EXPECT_TRUE(tree() == was) << "a file came, went or changed";
            if (c.can_exist)
                fs::remove_all(c.out);
        }
    }
}

// ---- Ended midway -------------------------------------------------------------

// The tool started as from a terminal (the ending signals not ignored, the
// file-size limit `fsize_limit` bytes when not 0), its standard error to
// `err`. Gives its process id.
pid_t start_tool(const std::vector<std::string> &args, const std::string &err,
                 rlim_t fsize_limit = 0) {
    std::vector<std::string> all = e2e::command(BLOCKS_TOOL_PATH, args);
    const pid_t child = fork();
    if (child == 0) {
        for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ})
            signal(sig, SIG_DFL);
        if (fsize_limit) {
            const rlimit limit = {fsize_limit, fsize_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(120);
        }
        if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
            _exit(121);
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(122);
    }
    return child;
}

// Its exit code as a shell gives it: 128 + the signal's number when a
// signal ended it.
int exit_code_of(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// An 800 x 600 picture of noise: its block is 1.44 MB, and its PNG as
// extract writes it more than that.
void write_noise_picture(const std::string &file) {
    std::mt19937 random(800600);
    png_recipe s = png_of(2, 8, 800, 600);
    for (int i = 0; i < 800 * 600 * 3; i++)
        s.samples.push_back(random() & 0xFF);
    write_file(file, png_file(s));
}

TEST_F(BlocksTool, EndedBySignalsWhileMakingItLeavesNoTemporaryFile) {
    // Eight 800 x 600 pictures: a block file of 11.5 MB, which stays a
    // temporary file while it is written, then read back and loaded.
    write_noise_picture(path("noise.png"));
    std::vector<std::string> args = {"make", path("whole.dat")};
    args.insert(args.end(), 8, path("noise.png"));
    ASSERT_EQ(run(args).code, 0);
    const auto whole_size = fs::file_size(path("whole.dat"));
    args[1] = path("out.dat");

    // The temporary file beside out.dat, and how large it is now; 0 if none.
    const auto temporary = [&]() -> std::pair<std::string, std::uintmax_t> {
        std::error_code e;
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind(".out.dat.", 0) == 0)
                return {entry.path().filename().string(), entry.file_size(e)};
        return {"", 0};
    };
    for (const int sig : {SIGTERM, SIGINT}) {
        // As soon as the temporary file is there (being written), and once
        // it is whole (being checked and loaded).
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (whole ? ", the file whole" : ", writing"));
            write_file(path("out.dat"), {'o', 'l', 'd'});
            const pid_t tool = start_tool(args, path(".err"));
            bool seen = false;
            for (int waited = 0; waited < 20000 && !seen; waited++) {
                const auto [name, size] = temporary();
                seen = !name.empty() && (!whole || size == whole_size);
                if (!seen)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(tool, sig);
            const int code = exit_code_of(tool);
            ASSERT_TRUE(seen) << "no temporary file seen; the tool ended with " << code;
            EXPECT_EQ(code, 128 + sig);
            EXPECT_EQ(temporary().first, "") << "left behind";
            EXPECT_EQ(e2e::contents_of(path("out.dat")), "old");
        }
    }
}

TEST_F(BlocksTool, AFileSizeLimitIsSaidAndLeavesNothing) {
    // ulimit -f applies to root too.
    write_noise_picture(path("noise.png"));
    std::vector<std::string> args = {"make", path("noise.dat")};
    args.insert(args.end(), 8, path("noise.png"));
    ASSERT_EQ(run(args).code, 0);
    args = {"make", path("one.dat"), path("noise.png")};
    args.insert(args.end(), 7, path("1x1.bmp"));
    {
        bmp_recipe dot = bmp_of(40, 24, 1, 1);
        dot.pixels = {0x102030};
        write_file(path("1x1.bmp"), bmp_file(dot));
    }
    ASSERT_EQ(run(args).code, 0);
    const auto one_size = fs::file_size(path("one.dat"));
    fs::create_directory(dir / "old");
    write_file(path("old/block-1.png"), {'o', 'l', 'd'});

    struct limited {
        const char *what;
        std::vector<std::string> args;
        rlim_t limit;
        std::string line;
    };
    const std::vector<limited> cases = {
        {"make: 11.5 MB under a limit of 1 MiB",
         {"make", path("noise.dat"), path("noise.png"), path("noise.png"), path("noise.png"),
          path("noise.png"), path("noise.png"), path("noise.png"), path("noise.png"),
          path("noise.png")},
         1 << 20,
         "\"" + path("noise.dat") + "\": cannot write in the folder \"" + dir.string() +
             "\": File too large"},
        // The block file is handed to the loader within the limit; the
        // PNG of its noisy block is larger.
        {"extract: a new folder",
         {"extract", path("one.dat"), path("new")},
         one_size + 1024,
         "\"" + path("new/block-1.png") + "\": cannot write in the folder \"" + path("new") +
             "\": File too large"},
        {"extract: over old pictures",
         {"extract", path("one.dat"), path("old")},
         one_size + 1024,
         "\"" + path("old/block-1.png") + "\": cannot write in the folder \"" + path("old") +
             "\": File too large"},
    };
    for (const limited &c : cases) {
        SCOPED_TRACE(c.what);
        const auto was = tree();
        const int code = exit_code_of(start_tool(c.args, path(".err"), c.limit));
        const std::string err = e2e::contents_of(path(".err"));
        fs::remove(path(".err"));
        EXPECT_EQ(code, 3);
        EXPECT_EQ(err, "block-painter-blocks: " + c.line + "\n");
        EXPECT_TRUE(tree() == was) << "a file came, went or changed";
    }
}

// Pictures made to hurt, each the first of eight to `make`: its one line and
// exit code within a second and 64 MB, and nothing new in the folder the
// block file was to go to.
TEST_F(BlocksTool, EachHostilePictureGetsItsLineWithinASecondAnd64Mb) {
    fs::create_directory(dir / "pictures");
    fs::create_directory(dir / "out");
    const std::vector<std::string> good = write_example_pictures(path("pictures"));
    const std::vector<unsigned char> rows_5x3(48); // 3 rows of a filter byte and 5 RGB pixels
    // The first 33 bytes of a PNG, its signature and header, then a text
    // chunk that says it holds 1.8 GB.
    const std::vector<unsigned char> small = png_file(png_of(0, 8, 1, 1, {0}));
    std::vector<unsigned char> long_text(small.begin(), small.begin() + 33);
    long_text.insert(long_text.end(), {0x6B, 0x4A, 0xD2, 0x00, 't', 'E', 'X', 't'});
    for (int i = 0; i < 20; i++)
        long_text.insert(long_text.end(), {'e', 'n', 't', 0});
    std::vector<unsigned char> jpeg_bmp = bmp_file(bmp_of(124, 24, 1, 1, {0}));
    jpeg_bmp[28] = 0; // bits a pixel: 0, as a JPEG or PNG inside says
    jpeg_bmp[30] = 4;
    std::vector<unsigned char> png_bmp = jpeg_bmp;
    png_bmp[30] = 5;

    const struct {
        std::string what, name;
        std::vector<unsigned char> file;
        std::string line;
    } cases[] = {
        {"a 5 x 3 PNG whose image data goes on with 8 GiB of zeros", "zeros.png",
         png_with_stream(5, 3, 8, 2, false, zlib_stream(rows_5x3, std::uint64_t(8) << 30)),
         "is a damaged PNG: its image data is more than 5 x 3 pixels need"},
        {"the same, in chunks of 8 KiB", "zeros-chunked.png",
         png_with_stream(5, 3, 8, 2, false, zlib_stream(rows_5x3, std::uint64_t(1) << 30), 8192),
         "is a damaged PNG: its image data is more than 5 x 3 pixels need"},
        // Its seven passes: 1 x 1, none, none, 1 x 1, 2 x 1, 2 x 2, 4 x 2,
        // each row a filter byte and its pixels: 23 bytes.
        {"an interlaced 4 x 4 grey PNG with a GiB of zeros after its passes", "passes.png",
         png_with_stream(4, 4, 8, 0, true,
                         zlib_stream(std::vector<unsigned char>(23), std::uint64_t(1) << 30)),
         "is a damaged PNG: its image data is more than 4 x 4 pixels need"},
        {"a PNG with a text chunk of 1.8 GB in 121 bytes", "text.png", long_text,
         "is a damaged PNG: read beyond end of data"},
        {"a BMP holding a JPEG, 0 bits a pixel", "jpeg.bmp", jpeg_bmp,
         "is a BMP compressed with method 4, a kind that is not read: save it uncompressed"},
        {"a BMP holding a PNG, 0 bits a pixel", "png.bmp", png_bmp,
         "is a BMP compressed with method 5, a kind that is not read: save it uncompressed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string picture = path(c.name);
        write_file(picture, c.file);
        std::vector<std::string> args = {"make", path("out/blocks.dat"), picture};
        args.insert(args.end(), good.begin() + 1, good.end());
        e2e::time_bound bound;
        const outcome r = run(args);
        std::printf("%-70s %.2f s, %ld KB\n", c.what.c_str(), r.seconds, r.peak_kb);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "block-painter-blocks: \"" + picture + "\": " + c.line + "\n");
        EXPECT_LT(r.seconds, bound(1.0)) << "1 s on an idle machine, with " << bound.note();
        EXPECT_LT(r.peak_kb, 64 * 1024);
        EXPECT_TRUE(names(dir / "out").empty()) << "left in the output folder";
        fs::remove(picture);
    }
}

// The largest picture file, 32 MiB, nearly all of it a text chunk, eight
// times: each costs its bytes and no more (libpng never sees the text).
TEST_F(BlocksTool, ThePicturesTextIsNotHeldTwice) {
    {
        std::vector<unsigned char> f = png_file(png_of(0, 8, 2, 2, {1, 2, 3, 4}));
        const std::vector<unsigned char> tail(f.begin() + 33, f.end()); // the rows and the end
        f.resize(33);
        const std::uint32_t length = (32u << 20) - 33 - 12 - std::uint32_t(tail.size());
        for (int i = 0; i < 4; i++)
            f.push_back(length >> (24 - 8 * i) & 0xFF);
        const std::size_t from = f.size();
        f.insert(f.end(), {'t', 'E', 'X', 't', 'k', 0});
        f.resize(f.size() + length - 2, 'a');
        const std::uint32_t crc = crc32(0, f.data() + from, static_cast<uInt>(f.size() - from));
        for (int i = 0; i < 4; i++)
            f.push_back(crc >> (24 - 8 * i) & 0xFF);
        f.insert(f.end(), tail.begin(), tail.end());
        ASSERT_EQ(f.size(), 32u << 20);
        write_file(path("text.png"), f);
    } // freed before the tool starts: its peak would count the test's own
    std::vector<std::string> args = {"make", path("text.dat")};
    args.insert(args.end(), 8, path("text.png"));
    e2e::time_bound bound;
    const outcome r = run(args);
    std::printf("eight 32 MiB PNGs of text: %.2f s, %ld KB\n", r.seconds, r.peak_kb);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_LT(r.seconds, bound(8.0)) << "8 s on an idle machine, with " << bound.note();
    EXPECT_LT(r.peak_kb, 64 * 1024);
}

// A 16-bit BMP with one bit of alpha: where the bit is off, the block has a
// hole, as for a 32-bit BMP with alpha.
TEST_F(BlocksTool, ASixteenBitBmpsAlphaBitMakesHoles) {
    bmp_recipe s = bmp_of(124, 16, 4, 1, {0x8000 | 0x7C00, 0x03E0, 0x8000 | 0x001F, 0x7FFF});
    s.compression = 3;
    s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
    write_file(path("alpha.bmp"), bmp_file(s));
    std::vector<std::string> args = {"make", path("alpha.dat")};
    args.insert(args.end(), 8, path("alpha.bmp"));
    ASSERT_EQ(run(args).code, 0);
    ASSERT_EQ(run({"extract", path("alpha.dat"), path("out")}).code, 0);
    const picture back = read_png_file(path("out/block-1.png"));
    ASSERT_EQ(back.width, 4);
    const unsigned char expected[4][4] = {
        {255, 0, 0, 255}, {255, 0, 255, 0}, {0, 0, 255, 255}, {255, 0, 255, 0}};
    for (int x = 0; x < 4; x++) {
        SCOPED_TRACE(x);
        EXPECT_EQ(back.rgba[4 * x + 3], expected[x][3]);
        if (expected[x][3]) {
            EXPECT_TRUE(std::equal(expected[x], expected[x] + 3, &back.rgba[4 * x]));
        }
    }
}

// Every file of the picture suites (tests/files/suites/) through the tool as
// it is built, on this processor or under emulation on another: the files
// this test's own reader takes become, eight at a time, the very block file
// their pictures make; each file it refuses gets the same line from the
// tool, naming the file as typed, and exit code 2. The unit tests hold the
// reader to the suites' references (tests/unit/picture_suites_test.cpp);
// this holds the tool, with the libpng and processor it runs on, to the
// reader.
TEST_F(BlocksTool, EverySuitePictureGetsTheVerdictTheReaderGivesIt) {
    const std::vector<std::string> files = suite_pictures();
    std::vector<std::string> set;
    std::vector<picture> pictures;
    int made = 0, refused = 0;
    const auto make_set = [&] {
        SCOPED_TRACE("the set from " + set.front());
        for (std::size_t i = 0; set.size() < std::size_t(e2e::BLOCKS);
             i++) // the last set filled up
            set.push_back(set[i]), pictures.push_back(pictures[i]);
        std::vector<std::string> args = {"make", path("set.dat")};
        args.insert(args.end(), set.begin(), set.end());
        const outcome r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<unsigned char> want = block_file(pictures);
        EXPECT_TRUE(e2e::contents_of(path("set.dat")) == std::string(want.begin(), want.end()))
            << "the tool made another block file of these pictures than they make";
        set.clear();
        pictures.clear();
        made++;
    };
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = e2e::contents_of(file);
        const result<picture> read =
            decode_picture(std::vector<unsigned char>(bytes.begin(), bytes.end()));
        if (read) {
            set.push_back(file);
            pictures.push_back(read.value());
            if (set.size() == std::size_t(e2e::BLOCKS))
                make_set();
            continue;
        }
        std::vector<std::string> args = {"make", path("one.dat")};
        args.insert(args.end(), e2e::BLOCKS, file);
        const outcome r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "block-painter-blocks: \"" + file + "\": " + read.failure().line + "\n");
        refused++;
    }
    if (!set.empty())
        make_set();
    // PngSuite's 175, BMP Suite's 89 and libpng's 127, of which 324 are
    // read: 41 sets.
    EXPECT_EQ(made, 41);
    EXPECT_EQ(refused, 391 - 324);
}

} // namespace
