// The signals that ask the painter to end, as a person meets them: a
// logout's SIGTERM, a closed terminal's SIGHUP, Ctrl-C. Each ends it at any
// moment of its life with nothing said, no core dump and no window left,
// its parent seeing it ended by that very signal (a shell: 128 + n); one
// the painter was started with ignored, as in the background of a script,
// stays ignored.
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace e2e {
namespace {

// The moments of the painter's life a signal is sent at, each told by what
// can be seen of it, so that however busy the machine it is that moment.
enum class moment {
    starting,         // its own program runs (after exec), no window yet
    window_appearing, // its window is there, the first frame not yet
    running,          // the first frame shown
};

// Its own program runs once the process is no longer the copy of this one
// that fork made.
bool program_started(pid_t pid) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && exe != std::filesystem::read_symlink("/proc/self/exe");
}

class ending_signals : public painter_test {
  protected:
    // Launches the painter and waits for `when`; false (the test failed)
    // when the painter ended first or the moment never came. `run` spreads
    // the signals sent while starting over its start-up.
    bool launch_until(moment when, int run) {
        launch();
        if (HasFatalFailure() || !wait_until(moment::starting))
            return false;
        if (when == moment::starting)
            driver::sleep_ms(5 * (run % 20));
        return wait_until(when);
    }

    // Waits for the moment `when` of the painter launched.
    bool wait_until(moment when) {
        const double deadline = driver::now_ms() + START_TIMEOUT_S * 1000;
        const auto came = [&] {
            switch (when) {
            case moment::starting:
                return program_started(painter.pid());
            case moment::window_appearing:
                return x->find_titled() != 0;
            case moment::running:
                return x->first_frame_now() != 0;
            }
            return false;
        };
        while (!came()) {
            if (!painter.running()) {
                ADD_FAILURE() << "the painter ended (exit code " << painter.exit_code()
                              << ", signal " << painter.end_signal()
                              << ") first; stderr: " << err();
                return false;
            }
            if (driver::now_ms() > deadline) {
                ADD_FAILURE() << "the moment did not come within " << START_TIMEOUT_S << " s";
                return false;
            }
        }
        return true;
    }

    // The painter ended by `sig` alone, quietly, leaving no window.
    void expect_ended_by(int sig) {
        ASSERT_TRUE(painter.wait(START_TIMEOUT_S))
            << "still running " << START_TIMEOUT_S << " s after the signal";
        EXPECT_EQ(painter.end_signal(), sig) << "exit code " << painter.exit_code();
        EXPECT_FALSE(WIFSIGNALED(painter.status()) && WCOREDUMP(painter.status())) << "a core dump";
        EXPECT_EQ(out(), "");
        EXPECT_EQ(err(), "");
        expect_no_painter_window(*x);
    }
};

struct ending_case {
    int signal;
    moment when;
    const char *name;
};

void PrintTo(const ending_case &c, std::ostream *os) {
    *os << c.name;
}

class signal_at : public ending_signals, public testing::WithParamInterface<ending_case> {};

// 20 times at each moment: the library's own handler, which these replace,
// aborted 7 to 10 times in 10 as the window appeared.
TEST_P(signal_at, EndsThePainterQuietlyByThatSignal) {
    for (int run = 0; run < 20; run++) {
        SCOPED_TRACE(run);
        if (!launch_until(GetParam().when, run))
            return;
        painter.signal(GetParam().signal);
        expect_ended_by(GetParam().signal);
        if (HasFailure())
            return;
    }
}

const ending_case ENDING_CASES[] = {
    {SIGTERM, moment::starting, "SigtermWhileStarting"},
    {SIGTERM, moment::window_appearing, "SigtermAsTheWindowAppears"},
    {SIGTERM, moment::running, "SigtermWhileRunning"},
    {SIGHUP, moment::starting, "SighupWhileStarting"},
    {SIGHUP, moment::window_appearing, "SighupAsTheWindowAppears"},
    {SIGHUP, moment::running, "SighupWhileRunning"},
    {SIGINT, moment::starting, "SigintWhileStarting"},
    {SIGINT, moment::window_appearing, "SigintAsTheWindowAppears"},
    {SIGINT, moment::running, "SigintWhileRunning"},
};
INSTANTIATE_TEST_SUITE_P(, signal_at, testing::ValuesIn(ENDING_CASES),
                         [](const testing::TestParamInfo<ending_case> &info) {
                             return std::string(info.param.name);
                         });

// Started with SIGINT ignored, as a program in the background of a shell
// script is: SIGINT at every moment changes nothing, and it still ends with
// Esc, with code 0.
TEST_F(ending_signals, SigintIgnoredAtStartStaysIgnored) {
    for (int run = 0; run < 10; run++) {
        SCOPED_TRACE(run);
        struct sigaction ignore = {}, before = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &before);
        const bool launched = launch_until(moment::starting, run);
        sigaction(SIGINT, &before, nullptr);
        if (!launched)
            return;
        painter.signal(SIGINT);
        for (const moment when : {moment::window_appearing, moment::running}) {
            if (!wait_until(when))
                return;
            painter.signal(SIGINT);
        }
        window = x->first_frame_now();
        driver::sleep_ms(100); // time for the last one to be acted on
        ASSERT_TRUE(painter.running());
        ASSERT_TRUE(wait_for(model{})) << differs(model{});
        ASSERT_GE(quit(), 0) << "Esc did not end it";
        EXPECT_EQ(painter.exit_code(), 0);
        EXPECT_EQ(err(), "");
        expect_no_painter_window(*x);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace e2e
