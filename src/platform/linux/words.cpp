// The Linux side of words.h: glibc's own gettext, the catalogs found from
// the program's own folder.
#include "platform/files.h"
#include "platform/processes.h"
#include "words.h"

#include <clocale>
#include <cstdlib>
#include <string>
#include <libintl.h>

namespace {

// Where the catalogs are, from the program's folder: the install's
// share/locale, seen from bin/ (the tool) or from libexec/block-painter/
// (the painter), else locale/ beside the program, as in the build tree.
// Only relative steps, so an installed tree may be moved as a whole.
std::string catalogs_folder() {
    const result<std::string> here = own_folder();
    if (!here)
        return "";
    for (const char *step : {LOCALE_FROM_TOOL, LOCALE_FROM_PAINTER, "locale"}) {
        const std::string folder = here.value() + "/" + step;
        const result<path_kind> kind = kind_of_path(folder);
        if (kind && kind.value() == path_kind::folder)
            return folder;
    }
    return "";
}

} // namespace

void use_the_users_language() {
    // LC_CTYPE too: the C library's own words (strerror) come in the
    // locale's characters, and in the C locale's ASCII an accent would be
    // a "?". Xlib reads the locale's compose table for it no more than
    // before (prepare_library_environment hands it an empty one).
    // A LANGUAGE entry that is a path would make gettext load a catalog
    // from outside the install: it is dropped, for the painter `play` starts
    // too.
    if (const char *languages = std::getenv("LANGUAGE")) {
        const std::string kept = languages_without_paths(languages, "/");
        if (kept.empty())
            unsetenv("LANGUAGE");
        else if (kept != languages)
            setenv("LANGUAGE", kept.c_str(), 1);
    }
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    const std::string folder = catalogs_folder();
    if (!folder.empty())
        bindtextdomain(TEXT_DOMAIN, folder.c_str());
    bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
}
