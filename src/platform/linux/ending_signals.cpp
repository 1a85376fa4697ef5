// The one owner of the ending signals in a Linux process (ending_signals.h):
// its handler, the temporary files it removes, the signal it notes for
// `play` and the program it passes it on to.
#include "platform/linux/ending_signals.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace ending_signals {

namespace {

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Those ignored when the program started, read before main runs, so before
// anything (the library) could put a handler of its own on them.
const sigset_t ignored_at_start = [] {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS) {
        struct sigaction now = {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            sigaddset(&set, sig);
    }
    return set;
}();

// The temporary files listed, for the handler: it may only read them, so
// each is a copy on the heap that nothing frees or changes while it is
// listed, and a slot is filled or emptied only while the signals are held.
constexpr int TEMPORARY_SLOTS = 64;
const char *volatile temporary_names[TEMPORARY_SLOTS];

// Set once the program handles the signals itself; the signal noted then,
// and the program to pass it on to.
volatile sig_atomic_t program_handles = 0;
volatile sig_atomic_t caught_signal = 0;
volatile pid_t running_child = 0;

// unlink, kill, sigaction and raise are async-signal-safe.
extern "C" void on_ending_signal(int sig) {
    if (program_handles) {
        if (!caught_signal)
            caught_signal = sig;
        // A stopped program would keep the signal waiting, and play with
        // it: it goes on, to act on it.
        if (running_child > 0) {
            kill(running_child, sig);
            kill(running_child, SIGCONT);
        }
        return;
    }
    for (const char *volatile &name : temporary_names)
        if (name)
            unlink(name);
    // Back at the default, the signal raised again (and held back while the
    // handler runs) ends the program as the handler returns.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(sig, &plain, nullptr);
    raise(sig);
}

} // namespace

void take_ending_signals() {
    for (const int sig : ENDING_SIGNALS) {
        struct sigaction now = {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler != SIG_DFL)
            continue; // ignored, someone else's, or ours already
        struct sigaction ours = {};
        ours.sa_handler = on_ending_signal;
        ours.sa_mask = all();
        sigaction(sig, &ours, nullptr);
    }
}

// Over whatever handler is there: the library's X system driver puts its
// own on SIGTERM and SIGINT as it starts, one that ends the program from
// within the handler, and puts it over a signal that was ignored.
void handled_by_program() {
    program_handles = 1;
    for (const int sig : ENDING_SIGNALS) {
        struct sigaction ours = {};
        ours.sa_handler = sigismember(&ignored_at_start, sig) ? SIG_IGN : on_ending_signal;
        ours.sa_mask = all();
        sigaction(sig, &ours, nullptr);
    }
}

void end_by(int sig) {
    for (const char *volatile &name : temporary_names)
        if (name)
            unlink(name);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(sig, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached: the signal ended the program
}

int first_caught() {
    return caught_signal;
}

void pass_on_to(pid_t child) {
    running_child = child;
}

void as_at_start_in_child() {
    for (const int sig : ENDING_SIGNALS) {
        struct sigaction now = {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler == on_ending_signal) {
            struct sigaction plain = {};
            plain.sa_handler = SIG_DFL;
            sigaction(sig, &plain, nullptr);
        }
    }
}

sigset_t all() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : ENDING_SIGNALS)
        sigaddset(&set, sig);
    return set;
}

held::held() {
    const sigset_t ending = all();
    sigprocmask(SIG_BLOCK, &ending, &before);
}

held::~held() {
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool list_temporary(const std::string &name) {
    for (const char *volatile &slot : temporary_names)
        if (!slot) {
            slot = strdup(name.c_str());
            return slot != nullptr;
        }
    return false;
}

void unlist_temporary(const std::string &name) {
    for (const char *volatile &slot : temporary_names)
        if (slot && name == slot) {
            const char *copy = slot;
            slot = nullptr;
            std::free(const_cast<char *>(copy));
            return;
        }
}

} // namespace ending_signals
