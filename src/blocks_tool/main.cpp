// block-painter-blocks: makes a block file for the painter from eight
// pictures of one's own, and takes a block file apart into pictures again.
//
//   block-painter-blocks make OUT.dat IMAGE1 ... IMAGE8
//   block-painter-blocks extract IN.dat DIR
//
// Both go through the painter's own way from disk to a loaded block set, so
// a file that `make` keeps is one the painter plays, and `extract` takes
// apart exactly what the painter would show.

#include "block_file.h"
#include "blocks_tool/convert.h"
#include "blocks_tool/output.h"
#include "blocks_tool/picture.h"
#include "config.h"
#include "platform.h"

#include <allegro.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *PROGRAM = "block-painter-blocks";

// Exit codes; the README and the manual page list them.
constexpr int EXIT_USAGE = 1;     // the command line is wrong
constexpr int EXIT_BAD_INPUT = 2; // a picture, or the block file to take apart, cannot be used
constexpr int EXIT_NO_OUTPUT = 3; // the block file or a picture cannot be written
constexpr int EXIT_INTERNAL = 4;  // the library, memory, or a made file the painter would refuse

constexpr const char *MAKE_USAGE = "block-painter-blocks make OUT.dat IMAGE1 ... IMAGE8";
constexpr const char *EXTRACT_USAGE = "block-painter-blocks extract IN.dat DIR";

int fail(int code, const std::string &line) {
    report_failure(std::string(PROGRAM) + ": " + line);
    return code;
}

std::string quoted(const std::string &s) {
    return "\"" + s + "\"";
}

int make(const char *out, char **images, int count) {
    if (count != BLOCK_COUNT)
        return fail(EXIT_USAGE, "make takes exactly " + std::to_string(BLOCK_COUNT) +
                                    " pictures, not " + std::to_string(count) +
                                    " (usage: " + MAKE_USAGE + ")");
    std::vector<picture> pictures;
    for (int i = 0; i < BLOCK_COUNT; i++) {
        result<picture> read = read_picture(images[i]);
        if (!read)
            return fail(EXIT_BAD_INPUT, quoted(images[i]) + ": " + read.failure().line);
        pictures.push_back(std::move(read.value()));
    }
    std::vector<unsigned char> file = block_file(pictures);
    pictures.clear();

    staged_file staged;
    std::string problem = stage_file(out, file, staged);
    if (!problem.empty())
        return fail(EXIT_NO_OUTPUT, quoted(out) + ": " + problem);
    std::vector<unsigned char>().swap(file); // on disk now; the loading below needs the room
    // The file as written goes the painter's own way to a loaded block set
    // before it may take the name.
    block_set_failure refusal;
    DATAFILE *set = load_block_set(staged.temporary.c_str(), refusal);
    if (!set) {
        discard_files({staged});
        return fail(EXIT_INTERNAL,
                    quoted(out) + ": not kept, the painter would refuse it: " + refusal.line);
    }
    unload_datafile(set);
    problem = commit_files({staged});
    if (!problem.empty())
        return fail(EXIT_NO_OUTPUT, quoted(out) + ": " + problem);
    return 0;
}

int extract(const char *in, const std::string &dir) {
    block_set_failure refusal;
    DATAFILE *set = load_block_set(in, refusal);
    if (!set) {
        // The file is the user's to mend unless the system got in the way.
        const bool system = refusal.problem == block_set_problem::not_held ||
                            refusal.problem == block_set_problem::not_loaded;
        return fail(system ? EXIT_INTERNAL : EXIT_BAD_INPUT, refusal.line);
    }
    std::vector<std::vector<unsigned char>> pngs(BLOCK_COUNT);
    for (int i = 0; i < BLOCK_COUNT; i++) {
        result<std::vector<unsigned char>> png =
            encode_png(block_picture(static_cast<BITMAP *>(set[i].dat)));
        if (!png) {
            unload_datafile(set);
            return fail(EXIT_INTERNAL, "cannot make a PNG of block " + std::to_string(i + 1) +
                                           ": " + png.failure().line);
        }
        pngs[i] = std::move(png.value());
    }
    unload_datafile(set);

    // The folder is made if it is not there, and removed again if nothing
    // could be put in it.
    bool made = false;
    struct stat info;
    if (stat(dir.c_str(), &info) != 0) {
        if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0)
            return fail(EXIT_NO_OUTPUT,
                        quoted(dir) + ": cannot make the folder: " + std::strerror(errno));
        made = true;
    } else if (!S_ISDIR(info.st_mode)) {
        return fail(EXIT_NO_OUTPUT, quoted(dir) + ": is not a folder");
    }
    std::vector<staged_file> staged;
    for (int i = 0; i < BLOCK_COUNT; i++) {
        const std::string path = dir + "/block-" + std::to_string(i + 1) + ".png";
        staged_file file;
        const std::string problem = stage_file(path, pngs[i], file);
        if (!problem.empty()) {
            discard_files(staged);
            if (made)
                rmdir(dir.c_str());
            return fail(EXIT_NO_OUTPUT, quoted(path) + ": " + problem);
        }
        staged.push_back(file);
    }
    const std::string problem = commit_files(staged);
    if (!problem.empty())
        return fail(EXIT_NO_OUTPUT, quoted(dir) + ": " + problem);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::printf("usage: %s\n       %s\n", MAKE_USAGE, EXTRACT_USAGE);
        return 0;
    }
    if (command != "make" && command != "extract")
        return fail(EXIT_USAGE, (command.empty() ? std::string("no command")
                                                 : "unknown command " + quoted(command)) +
                                    " (usage: " + MAKE_USAGE + ", or " + EXTRACT_USAGE + ")");
    if (command == "extract" && argc != 4)
        return fail(EXIT_USAGE, std::string("extract takes a block file and a folder (usage: ") +
                                    EXTRACT_USAGE + ")");
    if (command == "make" && argc < 3)
        return fail(EXIT_USAGE, std::string("make takes an output file and ") +
                                    std::to_string(BLOCK_COUNT) +
                                    " pictures (usage: " + MAKE_USAGE + ")");

    // No display, keyboard or sound: memory bitmaps, the loaders and the
    // colour conversion alone. At 32 bits the blocks arrive in full colour.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return fail(EXIT_INTERNAL, "cannot start the Allegro library");
    set_color_depth(32);

    if (command == "make")
        return make(argv[2], argv + 3, argc - 3);
    return extract(argv[2], argv[3]);
}
END_OF_MAIN()
