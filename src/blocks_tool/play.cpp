// Playing a block file, or pictures, without making anything the user keeps:
// the set goes in a private folder of its own (the painter reads its blocks
// from the file "Cubes.dat" in its working folder), the painter is started
// there and waited for, and the folder goes when it ends, a signal included.
//
// Each file is told by its first bytes, never by its name. Every line names
// the file as the user gave it: the painter itself knows only "Cubes.dat", so
// a block file is first put through the painter's own check here, under the
// user's name, and the painter starts only on one that passed.
#include "blocks_tool/play.h"

#include "block_file.h"
#include "blocks_tool/convert.h"
#include "blocks_tool/picture.h"
#include "config.h"
#include "file_kind.h"
#include "platform.h"
#include "quote.h"

#include <allegro.h>

#include <cstdio>

namespace {

// Exit codes of play's own, before the painter gives its own; the manual
// page lists them.
constexpr int EXIT_USAGE = 1;     // the command line is wrong
constexpr int EXIT_BAD_INPUT = 2; // a file cannot be played
constexpr int EXIT_NO_FOLDER = 3; // the private folder or the set in it cannot be made
constexpr int EXIT_INTERNAL = 4;  // the painter cannot be found or started
constexpr int EXIT_SIGNAL_BASE = 128;
// The painter's own codes for a block file it refuses (src/main.cpp), given
// here when play's check, the painter's, refuses it first.
constexpr int PAINTER_NO_LIBRARY = 1; // the system would not hold the file
constexpr int PAINTER_NO_BLOCKS = 2;  // the file

// play speaks for the painter, which is what the user started
// (`block-painter FILE...`); a picture refused is refused in make's words.
constexpr const char *PAINTER = "block-painter";
constexpr const char *TOOL = "block-painter-blocks";
constexpr const char *USAGE = "block-painter [BLOCKS.dat | PICTURE...]";

// Where the painter is, from this program's folder: installed (the path the
// build compiles in), else beside it, as in the build tree and the Windows
// folder.
constexpr const char *PAINTER_INSTALLED = PAINTER_FROM_TOOL;
constexpr const char *PAINTER_BESIDE = PAINTER_FILE_NAME;

int say(int code, const char *program, const std::string &line) {
    report_failure(std::string(program) + ": " + line);
    return code;
}

int usage(const std::string &why) {
    return say(EXIT_USAGE, PAINTER, why + " (usage: " + USAGE + ")");
}

result<std::string> find_painter() {
    result<std::string> here = own_folder();
    if (!here)
        return here;
    const std::string installed = here.value() + "/" + PAINTER_INSTALLED;
    const std::string beside = here.value() + "/" + PAINTER_BESIDE;
    if (is_program(installed))
        return installed;
    // Installed, the file beside is the launcher, a script: never the
    // painter, even when the painter is missing.
    const result<std::vector<unsigned char>> start = read_file_start(beside, 2);
    const bool script = start && start.value() == std::vector<unsigned char>{'#', '!'};
    if (is_program(beside) && !script)
        return beside;
    return fail("cannot find the painter: neither " + installed + " nor " + beside +
                " is the painter");
}

// Starts the painter in `folder`, which holds its Cubes.dat, waits for it
// and removes the folder. Gives the painter's exit code, or 128 + n after
// signal n.
int run_in(const std::string &folder) {
    int code = 0;
    const result<std::string> painter = find_painter();
    if (!painter) {
        code = say(EXIT_INTERNAL, PAINTER, painter.failure().line);
    } else if (!ending_signal()) {
        const result<int> ended = run_program(painter.value(), folder);
        code = ended ? ended.value() : say(EXIT_INTERNAL, PAINTER, ended.failure().line);
    }
    remove_private_folder(folder);
    if (const int signal = ending_signal())
        return EXIT_SIGNAL_BASE + signal;
    return code;
}

int play_block_file(const std::string &file) {
    // The painter's own check, under the user's name: the painter, given a
    // file that passed it, has nothing left to refuse in it.
    const result<DATAFILE *, block_set_problem> set = load_block_set(file.c_str());
    if (!set)
        return say(set.failure().kind == block_set_problem::not_held ? PAINTER_NO_LIBRARY
                                                                     : PAINTER_NO_BLOCKS,
                   PAINTER, "cannot load the blocks: " + set.failure().line);
    unload_datafile(set.value());

    const result<std::string> folder = make_private_folder();
    if (!folder)
        return say(EXIT_NO_FOLDER, PAINTER, folder.failure().line);
    const result<done> linked = link_or_copy(file, folder.value() + "/" + BLOCK_FILE);
    if (!linked) {
        remove_private_folder(folder.value());
        return say(EXIT_NO_FOLDER, PAINTER,
                   quoted_name(file) + ": cannot put it in the private folder " +
                       quoted_name(folder.value()) + ": " + linked.failure().line);
    }
    return run_in(folder.value());
}

int play_pictures(const std::vector<std::string> &files) {
    // Each picture is read once; fewer than eight repeat in order.
    std::vector<picture> read;
    for (const std::string &name : files) {
        result<picture> one = read_picture(name.c_str());
        if (!one)
            return say(EXIT_BAD_INPUT, TOOL, quoted_name(name) + ": " + one.failure().line);
        read.push_back(std::move(one.value()));
    }
    std::vector<picture> blocks;
    for (int b = 0; b < BLOCK_COUNT; b++)
        blocks.push_back(read[b % read.size()]);
    std::vector<picture>().swap(read);
    std::vector<unsigned char> file = block_file(blocks);
    std::vector<picture>().swap(blocks);

    const result<std::string> folder = make_private_folder();
    if (!folder)
        return say(EXIT_NO_FOLDER, PAINTER, folder.failure().line);
    const std::string path = folder.value() + "/" + BLOCK_FILE;
    // Written as every file the programs write is: never seen half-written.
    const result<staged_file> staged = stage_file(path, file);
    const result<done> written = staged ? commit_files({staged.value()}) : staged.failure();
    if (!written) {
        remove_private_folder(folder.value());
        return say(EXIT_NO_FOLDER, PAINTER,
                   "cannot write the blocks in the private folder " + quoted_name(folder.value()) +
                       ": " + written.failure().line);
    }
    std::vector<unsigned char>().swap(file); // the painter needs the room
    return run_in(folder.value());
}

} // namespace

int play(const std::vector<std::string> &files) {
    catch_ending_signals();
    static_assert(BLOCK_COUNT == 8, "the usage line says eight");
    if (files.empty())
        return usage("nothing to play: give one block file, or one to eight PNG or BMP pictures");
    if (files.size() > static_cast<std::size_t>(BLOCK_COUNT))
        return usage("plays one block file, or one to eight PNG or BMP pictures, not " +
                     std::to_string(files.size()) + " files");

    // What each file is, from its first bytes; a file that cannot be read is
    // named at once.
    std::vector<file_kind> kinds;
    for (const std::string &file : files) {
        const result<std::vector<unsigned char>> start = read_file_start(file, FILE_KIND_BYTES);
        if (!start)
            return say(EXIT_BAD_INPUT, PAINTER, quoted_name(file) + ": " + start.failure().line);
        kinds.push_back(kind_of_file(start.value().data(), start.value().size()));
    }
    for (std::size_t i = 0; i < files.size(); i++)
        if (kinds[i] == file_kind::jpeg || kinds[i] == file_kind::gif)
            return say(EXIT_BAD_INPUT, PAINTER,
                       quoted_name(files[i]) + ": is " + picture_kind_name(kinds[i]) +
                           ", which block-painter does not read: save it as PNG in a paint "
                           "program and play that");
    // One file that is no picture is a block file to the painter, whose
    // check says what is wrong with it if it is not one.
    if (files.size() == 1 && kinds[0] != file_kind::png && kinds[0] != file_kind::bmp)
        return play_block_file(files[0]);
    for (std::size_t i = 0; i < files.size(); i++)
        if (kinds[i] == file_kind::block_file)
            return usage(quoted_name(files[i]) +
                         " is a block file, which plays alone, not among pictures");
    return play_pictures(files);
}
