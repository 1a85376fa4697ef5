// What every test under wine shares: the one prefix of the run, the
// environment wine is started with, and wine stopped after each test, so
// that every process of the prefix (the program, wine's own services) ends
// with the test and its display.
#pragma once

#include "harness.h"

#include <cstdlib>
#include <map>
#include <string>

namespace e2e {

class wine_fixture : public painter_test {
  protected:
    void TearDown() override {
        if (x)
            x->release_all();
        stop_wine();
        painter_test::TearDown();
    }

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
