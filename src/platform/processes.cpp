// The parts of processes.h that read the same on every system: the private
// folder, the program's own folder and a program run, with their lines,
// over each system's steps (platform/system.h).
#include "platform/processes.h"

#include "platform/system.h"
#include "words.h"
#include "quote.h"

#include <filesystem>

namespace {

// A private folder's name: this stem, the process that made it
// (sys::this_process), "-", then what makes it new.
constexpr const char *PRIVATE_STEM = "block-painter-";

// Removes the private folders in `parent` whose process is gone.
void remove_abandoned_folders(const std::string &parent) {
    const std::string stem = PRIVATE_STEM;
    std::error_code error;
    for (std::filesystem::directory_iterator it(std::filesystem::u8path(parent), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        const std::size_t owner_end = name.find('-', stem.size());
        if (name.compare(0, stem.size(), stem) != 0 || owner_end == std::string::npos)
            continue;
        const std::string path = it->path().u8string();
        if (!sys::process_lives(name.substr(stem.size(), owner_end - stem.size())) &&
            sys::is_private_folder(path)) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

} // namespace

result<std::string> make_private_folder() {
    const result<std::string> parent = sys::temporary_folder();
    if (!parent)
        return parent;
    remove_abandoned_folders(parent.value());
    const result<std::string> made =
        sys::make_private_folder_in(parent.value(), PRIVATE_STEM + sys::this_process() + "-");
    if (!made)
        return fail(filled(words("cannot make a private folder in %s: %s"),
                           {quoted_name(parent.value()), made.failure().line}));
    return made;
}

result<std::string> own_folder() {
    const result<std::string> program = sys::own_program();
    if (!program)
        return fail(filled(words("cannot find its own program: %s"), {program.failure().line}));
    return std::filesystem::u8path(program.value()).parent_path().u8string();
}

result<program_ending> run_program(const std::string &program, const std::string &folder) {
    const result<program_ending, sys::not_run> ran = sys::run_and_wait(program, folder);
    if (ran)
        return ran.value();
    const char *line = ran.failure().kind == sys::not_run::not_started
                           ? words("cannot start %s: %s")
                           : words("cannot learn how %s ended: %s");
    return fail(filled(line, {quoted_name(program), ran.failure().line}));
}

result<done> room_for_open_files(int count) {
    const result<done> room = sys::open_at_once(count);
    if (room)
        return done{};
    return fail(filled(words("cannot have %s more files open (ulimit -n): %s"),
                       {std::to_string(count), room.failure().line}));
}
