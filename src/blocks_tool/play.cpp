// Playing a block file, or pictures, without making anything the user keeps:
// the set goes in a private folder of its own (the painter reads its blocks
// from the file "Cubes.dat" in its working folder), the painter is started
// there and waited for, and the folder goes when it ends, a signal included.
//
// Each file is told by its first bytes, never by its name. Every line names
// the file as the user gave it: the painter itself knows only "Cubes.dat", so
// a block file is first put through the painter's own check here, under the
// user's name, and the painter starts only on one that passed, reading the
// very bytes that passed: they are written into the folder, never linked,
// so that a file changed meanwhile changes nothing.
#include "blocks_tool/play.h"

#include "block_file.h"
#include "blocks_tool/convert.h"
#include "blocks_tool/picture.h"
#include "config.h"
#include "exit_codes.h"
#include "file_kind.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/processes.h"
#include "quote.h"

#include <allegro.h>

#include <cstdio>
#include <utility>

namespace {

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

int usage(const std::string &why) {
    /* TRANSLATORS: what is wrong, then how the command is used */
    return give_up(TOOL_USAGE, PAINTER, filled(words("%s (usage: %s)"), {why, USAGE}));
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
    return fail(filled(words("cannot find the painter: neither %s nor %s is the painter"),
                       {quoted_name(installed), quoted_name(beside)}));
}

// Starts the painter in `folder`, which holds its Cubes.dat, waits for it
// and removes the folder. Gives the painter's exit code, or 128 + n after
// signal n: one play passed on says nothing more (the user sent it), one
// that ended the painter by itself (a crash) is said.
int run_in(const std::string &folder) {
    int code = 0;
    const result<std::string> painter = find_painter();
    if (!painter) {
        code = give_up(TOOL_INTERNAL, PAINTER, painter.failure().line);
    } else if (!ending_signal()) {
        const result<program_ending> ended = run_program(painter.value(), folder);
        if (!ended)
            code = give_up(TOOL_INTERNAL, PAINTER, ended.failure().line);
        else if (ended.value().signal && !ending_signal())
            code =
                give_up(ended.value().exit_code, PAINTER,
                        /* TRANSLATORS: a signal's number, then the system's name for it */
                        filled(words("the painter ended by signal %s (%s)"),
                               {std::to_string(ended.value().signal), ended.value().signal_name}));
        else
            code = ended.value().exit_code;
    }
    remove_private_folder(folder);
    if (const int signal = ending_signal())
        return EXIT_SIGNAL_BASE + signal;
    return code;
}

// Makes the private folder with `blocks` in it as Cubes.dat, written as
// every file the programs write is (never seen half-written), and plays it.
int play_in_private_folder(std::vector<unsigned char> blocks) {
    const result<std::string> folder = make_private_folder();
    if (!folder)
        return give_up(TOOL_NO_OUTPUT, PAINTER, folder.failure().line);
    const std::string path = folder.value() + "/" + BLOCK_FILE;
    const result<staged_file> staged = stage_file(path, blocks);
    const result<done> written = staged ? commit_files({staged.value()}) : staged.failure();
    if (!written) {
        remove_private_folder(folder.value());
        return give_up(TOOL_NO_OUTPUT, PAINTER,
                       filled(words("cannot write the blocks in the private folder %s: %s"),
                              {quoted_name(folder.value()), written.failure().line}));
    }
    std::vector<unsigned char>().swap(blocks); // the painter needs the room
    return run_in(folder.value());
}

int play_block_file(const std::string &file) {
    // The painter's own check, under the user's name: the painter, given the
    // bytes that passed it, has nothing left to refuse in them.
    std::vector<unsigned char> checked;
    const result<DATAFILE *, block_set_problem> set = load_block_set(file.c_str(), &checked);
    // A file-size limit is said as for what play writes; the painter's
    // codes for the rest.
    const block_set_problem kind = set ? block_set_problem::not_loaded : set.failure().kind;
    if (!set)
        return give_up(kind == block_set_problem::over_file_size ? TOOL_NO_OUTPUT
                       : kind == block_set_problem::not_held     ? PAINTER_NO_LIBRARY
                                                                 : PAINTER_NO_BLOCKS,
                       PAINTER, filled(words("cannot load the blocks: %s"), {set.failure().line}));
    unload_datafile(set.value());
    return play_in_private_folder(std::move(checked));
}

int play_pictures(const std::vector<std::string> &files) {
    // Each picture is read once; fewer than eight repeat in order.
    std::vector<picture> read;
    for (const std::string &name : files) {
        result<picture> one = read_picture(name.c_str());
        if (!one)
            return give_up(TOOL_BAD_INPUT, TOOL, about_file(name, one.failure().line));
        read.push_back(std::move(one.value()));
    }
    std::vector<picture> blocks;
    for (int b = 0; b < BLOCK_COUNT; b++)
        blocks.push_back(read[b % read.size()]);
    std::vector<picture>().swap(read);
    std::vector<unsigned char> file = block_file(blocks);
    std::vector<picture>().swap(blocks);
    return play_in_private_folder(std::move(file));
}

// The files named after the options: "--" ends them, and play takes no
// other, so any other word beginning with "-" before it is refused (a lone
// "-" is a name).
result<std::vector<std::string>> files_named(const std::vector<std::string> &arguments) {
    std::vector<std::string> files;
    bool options = true;
    for (const std::string &word : arguments) {
        if (options && word == "--")
            options = false;
        else if (options && word.size() > 1 && word[0] == '-')
            return fail(filled(words("unknown option %s; a file whose name begins with \"-\" goes "
                                     "after \"--\""),
                               {quoted_name(word)}));
        else
            files.push_back(word);
    }
    return files;
}

} // namespace

int play(const std::vector<std::string> &arguments) {
    catch_ending_signals();
    const result<std::vector<std::string>> named = files_named(arguments);
    if (!named)
        return usage(named.failure().line);
    const std::vector<std::string> &files = named.value();
    static_assert(BLOCK_COUNT == 8, "the usage line says eight");
    if (files.empty())
        return usage(
            words("nothing to play: give one block file, or one to eight PNG or BMP pictures"));
    if (files.size() > static_cast<std::size_t>(BLOCK_COUNT))
        return usage(filled(words("plays one block file, or one to eight PNG or BMP pictures, not "
                                  "%s files"),
                            {std::to_string(files.size())}));

    // What each file is, from its first bytes; a file that cannot be read is
    // named at once.
    std::vector<file_kind> kinds;
    for (const std::string &file : files) {
        const result<std::vector<unsigned char>> start = read_file_start(file, FILE_KIND_BYTES);
        if (!start)
            return give_up(TOOL_BAD_INPUT, PAINTER, about_file(file, start.failure().line));
        kinds.push_back(kind_of_file(start.value().data(), start.value().size()));
    }
    for (std::size_t i = 0; i < files.size(); i++)
        if (kinds[i] == file_kind::jpeg || kinds[i] == file_kind::gif)
            return give_up(TOOL_BAD_INPUT, PAINTER,
                           /* TRANSLATORS: the file's name in quotes, then what it is, such as
                              "a JPEG picture" */
                           filled(words("%s: is %s, which block-painter does not read: save it as "
                                        "PNG in a paint program and play that"),
                                  {quoted_name(files[i]), picture_kind_name(kinds[i])}));
    // One file that is no picture is a block file to the painter, whose
    // check says what is wrong with it if it is not one.
    if (files.size() == 1 && kinds[0] != file_kind::png && kinds[0] != file_kind::bmp)
        return play_block_file(files[0]);
    for (std::size_t i = 0; i < files.size(); i++)
        if (kinds[i] == file_kind::block_file)
            return usage(filled(words("%s is a block file, which plays alone, not among pictures"),
                                {quoted_name(files[i])}));
    return play_pictures(files);
}
