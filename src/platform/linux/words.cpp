// The Linux side of words.h: glibc's own gettext, the catalogs found from
// the program's own folder.
#include "platform/processes.h"
#include "platform/words.h"

#include <sys/stat.h>

#include <clocale>
#include <libintl.h>

namespace {

constexpr const char *DOMAIN = "block-painter";

bool is_folder(const std::string &path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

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
        if (is_folder(folder))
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
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    const std::string folder = catalogs_folder();
    if (!folder.empty())
        bindtextdomain(DOMAIN, folder.c_str());
    bind_textdomain_codeset(DOMAIN, "UTF-8");
}

const char *words(const char *english) {
    return dgettext(DOMAIN, english);
}

const char *words_n(const char *one, const char *many, std::uint64_t n) {
    // Past what an unsigned long holds (32 bits on armhf), a number with the
    // same last digits picks the same form in every language's rule.
    const unsigned long told = n <= 0xFFFFFFFFu ? static_cast<unsigned long>(n)
                                                : static_cast<unsigned long>(n % 1000000 + 1000000);
    return dngettext(DOMAIN, one, many, told);
}
