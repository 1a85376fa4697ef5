// block-painter-blocks: makes a block file for the painter from eight
// pictures of one's own, and takes a block file apart into pictures again.
//
//   block-painter-blocks make OUT.dat IMAGE1 ... IMAGE8
//   block-painter-blocks extract IN.dat DIR
//   block-painter-blocks [play] BLOCKS.dat | PICTURE... (blocks_tool/play.h)
//
// Files with no command word before them are played: that is what Windows
// gives the program when pictures are dropped onto it.
//
// Both go through the painter's own way from disk to a loaded block set, so
// a file that `make` keeps is one the painter plays, and `extract` takes
// apart exactly what the painter would show.

#include "block_file.h"
#include "blocks_tool/convert.h"
#include "blocks_tool/picture.h"
#include "blocks_tool/play.h"
#include "config.h"
#include "exit_codes.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/processes.h"
#include "words.h"
#include "quote.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *PROGRAM = "block-painter-blocks";

constexpr const char *MAKE_USAGE = "block-painter-blocks make OUT.dat IMAGE1 ... IMAGE8";
constexpr const char *EXTRACT_USAGE = "block-painter-blocks extract IN.dat DIR";
constexpr const char *PLAY_USAGE = "block-painter-blocks [play] BLOCKS.dat | PICTURE...";

// Files are played in the painter's name, and so is a failure for want of
// memory while they are (main's handler says it): set by run once the
// command line is known to name files to play.
bool playing = false;

int give_up(int code, const std::string &line) {
    return ::give_up(code, PROGRAM, line);
}

// `line`, said of the file `name` (about_file), without that name.
std::string without_name(const std::string &line, const std::string &name) {
    const std::string named = about_file(name, "");
    return line.rfind(named, 0) == 0 ? line.substr(named.size()) : line;
}

int make(const std::string &out, const std::vector<std::string> &images) {
    if (images.size() != BLOCK_COUNT)
        return give_up(
            TOOL_USAGE,
            filled(words("make takes exactly %s pictures, not %s (usage: %s)"),
                   {std::to_string(BLOCK_COUNT), std::to_string(images.size()), MAKE_USAGE}));
    // The block file takes its name only once it is whole, and a picture
    // under that name would be gone: refused before anything is read.
    for (int i = 0; i < BLOCK_COUNT; i++)
        if (out == images[i] || same_file(out, images[i]))
            return give_up(
                TOOL_USAGE,
                /* TRANSLATORS: the block file's name, the picture's number and the
                   picture's name */
                filled(words("%s: is picture %s, %s, as well; the block file would "
                             "replace it"),
                       {quoted_name(out), std::to_string(i + 1), quoted_name(images[i])}));
    std::vector<picture> pictures;
    for (int i = 0; i < BLOCK_COUNT; i++) {
        result<picture> read = read_picture(images[i].c_str());
        if (!read)
            return give_up(TOOL_BAD_INPUT, about_file(images[i], read.failure().line));
        pictures.push_back(std::move(read.value()));
    }
    std::vector<unsigned char> file = block_file(pictures);
    pictures.clear();

    const result<staged_file> staged = stage_file(out, file);
    if (!staged)
        return give_up(TOOL_NO_OUTPUT, about_file(out, staged.failure().line));
    std::vector<unsigned char>().swap(file); // on disk now; the loading below needs the room
    // The file as written goes the painter's own way to a loaded block set
    // before it may take the name.
    const std::string &temporary = staged.value().temporary;
    const result<DATAFILE *, block_set_problem> set = load_block_set(temporary.c_str());
    if (!set) {
        discard_files({staged.value()});
        // What the system would not give is no fault of the file: said of
        // the file the user named, not of the temporary one it never sees.
        const block_set_problem kind = set.failure().kind;
        if (kind == block_set_problem::not_held || kind == block_set_problem::over_file_size)
            return give_up(kind == block_set_problem::over_file_size ? TOOL_NO_OUTPUT
                                                                     : TOOL_INTERNAL,
                           about_file(out, without_name(set.failure().line, temporary)));
        return give_up(TOOL_INTERNAL, filled(words("%s: not kept, the painter would refuse it: %s"),
                                             {quoted_name(out), set.failure().line}));
    }
    unload_datafile(set.value());
    const result<done> committed = commit_files({staged.value()});
    if (!committed)
        return give_up(TOOL_NO_OUTPUT, committed.failure().line);
    return 0;
}

int extract(const std::string &in, const std::string &dir) {
    const result<DATAFILE *, block_set_problem> loaded = load_block_set(in.c_str());
    if (!loaded) {
        // The file is the user's to mend unless the system got in the way;
        // a file-size limit is said as for what is written.
        const block_set_problem kind = loaded.failure().kind;
        if (kind == block_set_problem::over_file_size)
            return give_up(TOOL_NO_OUTPUT, loaded.failure().line);
        const bool system =
            kind == block_set_problem::not_held || kind == block_set_problem::not_loaded;
        return give_up(system ? TOOL_INTERNAL : TOOL_BAD_INPUT, loaded.failure().line);
    }
    DATAFILE *set = loaded.value();
    std::vector<std::vector<unsigned char>> pngs(BLOCK_COUNT);
    for (int i = 0; i < BLOCK_COUNT; i++) {
        result<std::vector<unsigned char>> png =
            encode_png(block_picture(static_cast<BITMAP *>(set[i].dat)));
        if (!png) {
            unload_datafile(set);
            return give_up(TOOL_INTERNAL, filled(words("cannot make a PNG of block %s: %s"),
                                                 {std::to_string(i + 1), png.failure().line}));
        }
        pngs[i] = std::move(png.value());
    }
    unload_datafile(set);

    // The folder is made if it is not there, and removed again if nothing
    // could be put in it.
    const result<path_kind> there = kind_of_path(dir);
    if (!there)
        return give_up(TOOL_NO_OUTPUT, filled(words("%s: cannot make the folder: %s"),
                                              {quoted_name(dir), there.failure().line}));
    const bool made = there.value() == path_kind::missing;
    if (made) {
        const result<done> folder = make_folder(dir);
        if (!folder)
            return give_up(TOOL_NO_OUTPUT, filled(words("%s: cannot make the folder: %s"),
                                                  {quoted_name(dir), folder.failure().line}));
    } else if (there.value() != path_kind::folder) {
        return give_up(TOOL_NO_OUTPUT, filled(words("%s: is not a folder"), {quoted_name(dir)}));
    }
    std::vector<staged_file> staged;
    for (int i = 0; i < BLOCK_COUNT; i++) {
        const std::string path = dir + "/block-" + std::to_string(i + 1) + ".png";
        const result<staged_file> file = stage_file(path, pngs[i]);
        if (!file) {
            discard_files(staged);
            if (made)
                remove_empty_folder(dir);
            return give_up(TOOL_NO_OUTPUT, about_file(path, file.failure().line));
        }
        staged.push_back(file.value());
    }
    // All eight or none.
    const result<done> committed = commit_files(staged);
    if (!committed) {
        if (made)
            remove_empty_folder(dir);
        return give_up(TOOL_NO_OUTPUT, committed.failure().line);
    }
    return 0;
}

// `arguments` are those after the program's name, in UTF-8, the names every
// file function here takes.
int run(const std::vector<std::string> &arguments) {
    const std::string command = arguments.empty() ? "" : arguments[0];
    if (command == "--help" || command == "-h") {
        /* TRANSLATORS: keep the three command lines lined up under each other */
        const std::string help = filled(words("usage: %s\n       %s\n       %s\n"),
                                        {MAKE_USAGE, EXTRACT_USAGE, PLAY_USAGE});
        write_text(standard_stream::output, help);
        return 0;
    }
    // Anything else that is not a command word is a file to play; an
    // option we do not know is not, and "--" ends the options before files.
    const bool command_word = command == "make" || command == "extract" || command == "play";
    if (command.empty() || (!command_word && command[0] == '-' && command != "--"))
        return give_up(
            TOOL_USAGE,
            /* TRANSLATORS: what is wrong, then the three ways the command is used */
            filled(words("%s (usage: %s, or %s, or %s)"),
                   {command.empty() ? std::string(words("no command and no file to play"))
                                    : filled(words("unknown option %s"), {quoted_name(command)}),
                    MAKE_USAGE, EXTRACT_USAGE, PLAY_USAGE}));
    if (command == "extract" && arguments.size() != 3)
        return give_up(
            TOOL_USAGE,
            filled(words("extract takes a block file and a folder (usage: %s)"), {EXTRACT_USAGE}));
    if (command == "make" && arguments.size() < 2)
        return give_up(TOOL_USAGE,
                       filled(words("make takes an output file and %s pictures (usage: %s)"),
                              {std::to_string(BLOCK_COUNT), MAKE_USAGE}));
    playing = command == "play" || !command_word;
    // Too low a limit on open files is the system's, said before any file
    // is opened; play runs the painter, which needs more.
    const result<done> files = room_for_open_files(playing ? PAINTER_OPEN_FILES : TOOL_OPEN_FILES);
    if (!files)
        return ::give_up(TOOL_INTERNAL, playing ? "block-painter" : PROGRAM, files.failure().line);

    // No display, keyboard or sound: memory bitmaps, the loaders and the
    // colour conversion alone. At 32 bits the blocks arrive in full colour.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return give_up(TOOL_INTERNAL, words("cannot start the Allegro library"));
    set_color_depth(32);

    if (command == "make")
        return make(arguments[1], {arguments.begin() + 2, arguments.end()});
    if (command == "play")
        return play({arguments.begin() + 1, arguments.end()});
    if (!command_word)
        return play(arguments);
    return extract(arguments[1], arguments[2]);
}

} // namespace

int main(int argc, char **argv) {
    use_the_users_language();
    leave_own_console();
    // Memory the system will not give (ulimit -v, a cgroup) is a failure
    // like any other: one line and the code for it, not an abort.
    try {
        return run(program_arguments(argc, argv));
    } catch (const std::bad_alloc &) {
        return give_up(TOOL_INTERNAL, playing ? "block-painter" : PROGRAM, words("out of memory"));
    }
}
END_OF_MAIN()
