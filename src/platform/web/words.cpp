// The web side of words.h: the C library's gettext (emscripten's musl), the
// catalogs packed into the page under /locale, the language the browser
// asks pages for (navigator.languages).
#include "words.h"

#include <emscripten.h>
#include <fcntl.h>
#include <libintl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

// Where the page's build packs the catalogs (cmake/web.cmake).
constexpr const char *CATALOGS = "/locale";

// musl's gettext maps a catalog with __map_file, which gives a null pointer
// when it cannot. Emscripten leaves musl's own out of its C library and
// puts a stub in its place that always fails, and says so with -1, not
// null: gettext takes the -1 for a catalog and reads at its address, out of
// the page's memory ("memory access out of bounds" in __mo_lookup) as soon
// as a language is set, whether its catalog is packed or not. This is
// musl's own, over emscripten's file system, which can map a file.
extern "C" const unsigned char *__map_file(const char *pathname, std::size_t *size) {
    const int fd = open(pathname, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat info;
    void *map = MAP_FAILED;
    if (fstat(fd, &info) == 0) {
        map = mmap(nullptr, info.st_size, PROT_READ, MAP_SHARED, fd, 0);
        *size = info.st_size;
    }
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<const unsigned char *>(map);
}

namespace {

// The browser's languages, most wanted first, as gettext names them: "de",
// "pt_BR" (navigator.languages says "pt-BR"). Each line one.
EM_JS(char *, browser_languages, (), {
    var asked = navigator.languages || [navigator.language || ""];
    var names = asked.map(function(tag) { return tag.split("-").join("_"); }).join("\n");
    return allocateUTF8(names);
});

bool has_catalog(const std::string &language) {
    const std::string path =
        std::string(CATALOGS) + "/" + language + "/LC_MESSAGES/" + TEXT_DOMAIN + ".mo";
    return access(path.c_str(), F_OK) == 0;
}

// The first of the browser's languages that has a catalog, by its full name
// (pt_BR) or the language's alone (de for de_AT); empty when none has.
std::string first_language_with_catalog() {
    char *asked = browser_languages();
    std::string list = asked ? asked : "";
    std::free(asked);
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string tag = list.substr(start, end - start);
        start = end + 1;
        if (tag.empty())
            continue;
        if (has_catalog(tag))
            return tag;
        const std::string language = tag.substr(0, tag.find('_'));
        if (has_catalog(language))
            return language;
    }
    return "";
}

// Hands the page (web/page.js) its lines: the language's name (an HTML
// language tag) and one line each, in the order of page_lines below.
EM_JS(void, give_page_its_words, (const char *language, const char *lines), {
    if (!Module['pageWords'])
        return;
    var names = [
        'title', 'played-with', 'key-arrows', 'key-select', 'key-space', 'key-esc', 'ended', 'again'
    ];
    var told = UTF8ToString(lines).split('\n');
    var words = {};
    names.forEach(function(name, i) { words[name] = told[i]; });
    Module['pageWords'](UTF8ToString(language), words);
});

// What the page says around the picture: the keys, as the software centre
// says them, and the end.
std::string page_lines() {
    std::string lines;
    for (const char *line :
         {words("Block Painter"), words("It is played with the keyboard alone:"),
          words("the arrow keys move the cursor"),
          words("= and - choose the next or the previous cube"), words("space stamps the cube"),
          words("Esc quits"), words("The painter has ended."), words("Play again")}) {
        lines += line;
        lines += '\n';
    }
    return lines;
}

} // namespace

// The messages' locale named after the language found, which is all musl's
// gettext looks at; English, the programs' own, where none has a catalog.
// The page speaks the same language as the painter.
void use_the_users_language() {
    std::string language = first_language_with_catalog();
    if (!language.empty()) {
        std::setlocale(LC_MESSAGES, language.c_str());
        bindtextdomain(TEXT_DOMAIN, CATALOGS);
        bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
    }
    std::string tag = language.empty() ? "en" : language;
    for (char &c : tag)
        if (c == '_')
            c = '-';
    give_page_its_words(tag.c_str(), page_lines().c_str());
}
