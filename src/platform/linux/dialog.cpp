// The Linux piece of dialog.h, through xmessage (x11-utils): an X program,
// so it shows wherever the painter's own window would, Xwayland included,
// on every desktop alike; the library's own allegro_message runs it too,
// but titles it "xmessage", turns every letter outside ASCII into "^", and
// works only once the library's X driver has started, which the block-set
// tool never starts.
#include "platform/linux/dialog.h"

#include "platform/linux/ending_signals.h"
#include "platform/linux/write.h"

#include "words.h"

#include <allegro.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern char **environ;

namespace {

// The painter's window is titled after the program, and so is the dialog:
// the desktop's task list shows them alike.
constexpr const char *TITLE = "block-painter";

// xmessage draws its text in its locale's characters and draws nothing at
// all when one byte is not one of them, so it runs in C.UTF-8 whatever the
// user's locale (the lines are UTF-8 in every language, words.cpp), and
// whatever is not well-formed UTF-8 there (a name's Latin-1, or bytes that
// are no text) is written out as \xNN, as a name's control characters are
// (quote.h), and so are any control characters left.
constexpr const char *DIALOG_LOCALE = "C.UTF-8";

// One thing the dialog draws: a character, a column wide, or a byte
// written out, four.
struct cell {
    std::string text;
    std::size_t columns;
};

// The length of the well-formed UTF-8 character at `at`, or 0 where there
// is none (a byte out of place, an overlong form, a surrogate, past
// U+10FFFF).
std::size_t character_length(const std::string &text, std::size_t at) {
    const auto byte = [&](std::size_t i) -> unsigned {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const auto follows = [&](std::size_t i, unsigned lowest, unsigned highest) {
        return byte(i) >= lowest && byte(i) <= highest;
    };
    const unsigned first = byte(0);
    if (first < 0x80)
        return 1;
    if (first >= 0xC2 && first <= 0xDF)
        return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        const unsigned lowest = first == 0xE0 ? 0xA0 : 0x80, highest = first == 0xED ? 0x9F : 0xBF;
        return follows(1, lowest, highest) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        const unsigned lowest = first == 0xF0 ? 0x90 : 0x80, highest = first == 0xF4 ? 0x8F : 0xBF;
        return follows(1, lowest, highest) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4
                                                                                               : 0;
    }
    return 0;
}

std::vector<cell> cells_of(const std::string &line) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<cell> cells;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t length = character_length(line, i);
        const unsigned char first = static_cast<unsigned char>(line[i]);
        const bool control =
            (length == 1 && (first < 0x20 || first == 0x7F)) ||
            (length == 2 && first == 0xC2 && static_cast<unsigned char>(line[i + 1]) <= 0x9F);
        if (length > 0 && !control) {
            cells.push_back({line.substr(i, length), 1});
            i += length;
            continue;
        }
        for (std::size_t end = i + (length ? length : 1); i < end; i++) {
            const unsigned char byte = static_cast<unsigned char>(line[i]);
            cells.push_back({std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF], 4});
        }
    }
    return cells;
}

// xmessage does not wrap, and a line naming a long path would run off the
// screen: it is broken into rows of at most this many columns, at its last
// space as a terminal wraps it (the space goes), and a word longer than a
// row where the row is full. Past this many rows, only the first
// HEAD_ROWS and the last show, "..." between them: the end of a line names
// the file itself and what is wrong with it, which a person must see.
constexpr std::size_t COLUMNS = 80;
constexpr std::size_t ROWS = 20;
constexpr std::size_t HEAD_ROWS = 3;

std::string joined(std::vector<cell>::const_iterator from, std::vector<cell>::const_iterator to) {
    std::string text;
    for (; from != to; ++from)
        text += from->text;
    return text;
}

std::string shown_text(const std::string &line) {
    std::vector<std::string> rows;
    std::vector<cell> row;
    std::size_t width = 0;
    for (const cell &next : cells_of(line)) {
        if (width + next.columns > COLUMNS) {
            if (next.text == " ") {
                rows.push_back(joined(row.begin(), row.end()));
                row.clear();
                width = 0;
                continue;
            }
            const auto space =
                std::find_if(row.rbegin(), row.rend(), [](const cell &c) { return c.text == " "; });
            if (space != row.rend()) {
                const auto at = space.base() - 1;
                rows.push_back(joined(row.cbegin(), at));
                row.erase(row.begin(), at + 1);
                width = 0;
                for (const cell &c : row)
                    width += c.columns;
            }
            if (width + next.columns > COLUMNS) {
                rows.push_back(joined(row.begin(), row.end()));
                row.clear();
                width = 0;
            }
        }
        row.push_back(next);
        width += next.columns;
    }
    rows.push_back(joined(row.begin(), row.end()));
    if (rows.size() > ROWS) {
        rows.erase(rows.begin() + HEAD_ROWS, rows.end() - (ROWS - HEAD_ROWS - 1));
        rows.insert(rows.begin() + HEAD_ROWS, "...");
    }
    std::string text;
    for (const std::string &r : rows)
        text += r + "\n";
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

// Waits until the dialog `child` has gone, or an ending signal of `waited`
// (which holds SIGCHLD too, all of them held) came: the dialog then goes at
// once, and the signal is given back; else 0. Once a second it looks
// anyway, for a SIGCHLD that never comes (ignored, or caught by another).
int wait_for_dialog(pid_t child, const sigset_t &waited) {
    for (;;) {
        const timespec second = {1, 0};
        const int sig = sigtimedwait(&waited, nullptr, &second);
        if (sig > 0 && sig != SIGCHLD) {
            kill(child, SIGTERM);
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            return sig;
        }
        const pid_t ended = waitpid(child, nullptr, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR))
            return 0;
    }
}

} // namespace

int show_on_desktop(const std::string &line) {
    const char *from_desktop = std::getenv(FROM_DESKTOP_VARIABLE);
    if (!from_desktop || std::strcmp(from_desktop, "1") != 0)
        return 0;
    // The painter's window goes first, as on Windows: an empty picture
    // beside the dialog would only puzzle. (The library's exit handler, run
    // again when the process ends, then finds nothing left to undo.)
    allegro_exit();
    const int text = text_file(shown_text(line));
    if (text < 0)
        return 0;
    // Return closes it as OK does (-default); "*international" lets it show
    // the UTF-8 of a file's name. What xmessage itself says (a missing font
    // charset, no display) is not the person's business: the line is on
    // standard error already.
    /* TRANSLATORS: the button that closes the dialog a failure shows in; no ":" or "," in it */
    const std::string ok = words("OK");
    const std::string button = ok + ":0";
    const char *const argv[] = {
        "xmessage", "-title",   TITLE,     "-buttons", button.c_str(),
        "-default", ok.c_str(), "-center", "-xrm",     "*international: true",
        "-file",    "-",        nullptr};
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; variable++)
        if (std::strncmp(*variable, "LC_ALL=", 7) != 0)
            environment.push_back(*variable);
    environment.push_back(std::string("LC_ALL=") + DIALOG_LOCALE);
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(&variable[0]);
    envp.push_back(nullptr);

    // An ending signal (a logout's SIGTERM, SIGHUP, Ctrl-C) closes the
    // dialog and ends the program as it would have without one: while the
    // dialog shows, those not ignored and not held already wait, with
    // SIGCHLD, for wait_for_dialog; xmessage starts with the mask as it was.
    sigset_t before;
    sigprocmask(SIG_BLOCK, nullptr, &before);
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    const sigset_t ending = ending_signals::all();
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction now = {};
        if (sigismember(&ending, sig) == 1 && !sigismember(&before, sig) &&
            sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            sigaddset(&waited, sig);
    }
    sigprocmask(SIG_BLOCK, &waited, nullptr);

    int ended_by = 0;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) == 0) {
        if (posix_spawnattr_init(&attributes) == 0) {
            posix_spawnattr_setsigmask(&attributes, &before);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
            posix_spawn_file_actions_adddup2(&actions, text, STDIN_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t child;
            if (posix_spawnp(&child, argv[0], &actions, &attributes,
                             const_cast<char *const *>(argv), envp.data()) == 0)
                ended_by = wait_for_dialog(child, waited);
            posix_spawnattr_destroy(&attributes);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    close(text);

    // The signal that closed it raised again, to whoever takes it once the
    // mask is as it was: it ends the program, or, where the program notes
    // such signals itself, the caller ends with its code. A SIGCHLD of
    // xmessage's still waiting is taken here, not left to the program.
    if (ended_by)
        raise(ended_by);
    if (!sigismember(&before, SIGCHLD)) {
        sigset_t child_ended;
        sigemptyset(&child_ended);
        sigaddset(&child_ended, SIGCHLD);
        const timespec now = {0, 0};
        while (sigtimedwait(&child_ended, nullptr, &now) > 0) {
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return ended_by;
}
