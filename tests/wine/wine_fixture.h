// What every test under wine shares: the one prefix of the run, the
// environment wine is started with, and wine stopped after each test, so
// that every process of the prefix (the program, wine's own services) ends
// with the test and its display.
#pragma once

#include "harness.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The variables that name the language of wine and its programs, above
// LANG: a test that sets the language unsets them, so that the
// environment it runs in cannot speak over it.
const std::vector<std::string> LANGUAGE_OVER_LANG = {"LANGUAGE", "LC_ALL", "LC_MESSAGES"};

class wine_fixture : public painter_test {
  protected:
    void TearDown() override {
        if (x)
            x->release_all();
        stop_wine();
        painter_test::TearDown();
    }

    // wineserver ends a program's Unix process with SIGKILL when it has not
    // finished leaving a second after the program ended (its threads held
    // up on a busy machine): its exit code is lost then, not wrong.
    bool end_lost() const override { return painter.end_signal() == SIGKILL; }

    static void stop_wine() {
        std::system("WINEPREFIX='" WINE_PREFIX "' sh -c 'wineserver -k; wineserver -w' "
                    ">/dev/null 2>&1");
    }

    // wine's own diagnostics would fill stderr; no .NET or HTML engine to
    // install; no menu builder, which would copy Start menu entries into
    // this machine's own desktop menus.
    static std::map<std::string, std::string> wine_environment() {
        return {{"WINEPREFIX", WINE_PREFIX},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
    }
};

} // namespace e2e
