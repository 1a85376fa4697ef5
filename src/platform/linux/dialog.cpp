// The Linux piece of dialog.h, through xmessage (x11-utils): an X program,
// so it shows wherever the painter's own window would, Xwayland included,
// on every desktop alike; the library's own allegro_message runs it too,
// but titles it "xmessage", turns every letter outside ASCII into "^", and
// works only once the library's X driver has started, which the block-set
// tool never starts.
#include "platform/linux/dialog.h"

#include "platform/linux/write.h"

#include "words.h"

#include <allegro.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

// The painter's window is titled after the program, and so is the dialog:
// the desktop's task list shows them alike.
constexpr const char *TITLE = "block-painter";

// xmessage does not wrap, and a line naming a long path would run off the
// screen: it is broken at spaces into rows of at most this many characters,
// as a terminal wraps it. Nothing else of it changes.
constexpr std::size_t COLUMNS = 80;

std::string wrapped(std::string text) {
    std::size_t row = 0;                   // characters in the row so far
    std::size_t space = std::string::npos; // the row's last space
    std::size_t before_space = 0;          // characters before it
    for (std::size_t i = 0; i < text.size(); i++) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue; // the rest of a UTF-8 character
        if (row >= COLUMNS && text[i] == ' ') {
            text[i] = '\n';
            row = 0;
            space = std::string::npos;
            continue;
        }
        if (row >= COLUMNS && space != std::string::npos) {
            text[space] = '\n';
            row -= before_space + 1;
            space = std::string::npos;
        }
        if (text[i] == ' ') {
            space = i;
            before_space = row;
        }
        row++;
    }
    return text;
}

// The text goes to xmessage as its standard input, an in-memory file, so
// that no part of it can be taken for one of xmessage's options.
int text_file(const std::string &text) {
    const int fd = memfd_create("failure", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!write_all(fd, std::vector<unsigned char>(text.begin(), text.end())) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void show_on_desktop(const std::string &line) {
    const char *from_desktop = std::getenv(FROM_DESKTOP_VARIABLE);
    if (!from_desktop || std::strcmp(from_desktop, "1") != 0)
        return;
    // The painter's window goes first, as on Windows: an empty picture
    // beside the dialog would only puzzle. (The library's exit handler, run
    // again when the process ends, then finds nothing left to undo.)
    allegro_exit();
    const int text = text_file(wrapped(line) + "\n");
    if (text < 0)
        return;
    // Return closes it as OK does (-default); "*international" lets it show
    // the UTF-8 of a file's name in the user's locale. What xmessage itself
    // says (a missing font charset, no display) is not the person's
    // business: the line is on standard error already.
    /* TRANSLATORS: the button that closes the dialog a failure shows in; no ":" or "," in it */
    const std::string ok = words("OK");
    const std::string button = ok + ":0";
    const char *const argv[] = {
        "xmessage", "-title",   TITLE,     "-buttons", button.c_str(),
        "-default", ok.c_str(), "-center", "-xrm",     "*international: true",
        "-file",    "-",        nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(text);
        return;
    }
    posix_spawn_file_actions_adddup2(&actions, text, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char *const *>(argv),
                     environ) == 0)
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    posix_spawn_file_actions_destroy(&actions);
    close(text);
}
