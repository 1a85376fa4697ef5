// The Windows side of words.h: GNU libintl (built static from Debian's
// gettext by tools/windows/build.sh), the catalogs in locale/ beside the
// programs, as the ZIP and the installer put them:
//
//   block-painter.exe, block-painter-blocks.exe
//   locale\de\LC_MESSAGES\block-painter.mo, locale\fr\..., ...
#include "platform/processes.h"
#include "platform/windows/text.h"
#include "words.h"

#include <windows.h>

#include <cstdlib>
#include <libintl.h>
#include <string>

namespace {

bool is_set(const char *variable) {
    const char *value = std::getenv(variable);
    return value && *value;
}

// The user's Windows display language as a locale name gettext knows,
// "de_DE", "pt_BR", "fr_CA": gettext looks for that catalog and then for the
// language's alone ("de", "fr"), so Brazilian Portuguese finds pt_BR and
// every German finds de. Empty when Windows cannot name it.
std::string display_language() {
    const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    wchar_t language[16], country[16];
    if (!GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, language, 16) ||
        !GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME, country, 16))
        return "";
    return narrow(language) + "_" + narrow(country);
}

} // namespace

// Only the messages: libintl reads the language from the environment as
// gettext does everywhere, and here nothing else needs a locale. The C
// runtime's own words (strerror) are English in every Windows, the
// system's come from FormatMessage in its display language already, and
// the runtime's character type in the user's code page would only change
// how it reads the UTF-8 the programs hold their names in.
void use_the_users_language() {
    // What the environment says comes first, as on Linux (a Command Prompt
    // with "set LANG=fr" gets French); else the language Windows shows
    // itself in, handed on as the messages' locale, so that the painter the
    // tool starts speaks the same language.
    // A LANGUAGE entry that is a path ("..\\..\\x", or with "/") would make
    // libintl load a catalog from outside the program's folder: it is
    // dropped, for the painter the tool starts too.
    if (const char *languages = std::getenv("LANGUAGE")) {
        const std::string kept = languages_without_paths(languages, "/\\");
        if (kept != languages)
            _putenv(("LANGUAGE=" + kept).c_str());
    }
    if (!is_set("LANGUAGE") && !is_set("LC_ALL") && !is_set("LC_MESSAGES") && !is_set("LANG")) {
        const std::string language = display_language();
        if (!language.empty())
            _putenv(("LC_MESSAGES=" + language).c_str());
    }
    // By its wide name: the folder may hold any letter (C:\Users\Jürgen\...),
    // which a name in the ANSI code page could lose.
    const result<std::string> here = own_folder();
    if (here)
        wbindtextdomain(TEXT_DOMAIN, widen(here.value() + "\\locale").c_str());
    // The catalogs are UTF-8 and so is every line the programs write, so
    // libintl (built without iconv) has nothing to convert.
    bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
}
