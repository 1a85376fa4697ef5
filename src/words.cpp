// The part of words.h that is the same on every system: the language
// set-up alone is each system's (src/platform/SYSTEM/words.cpp).
#include "words.h"

#include <libintl.h>

#include <cstdlib>
#include <vector>

std::string filled(const char *pattern, std::initializer_list<std::string> values) {
    const std::vector<std::string> value(values);
    std::string line;
    std::size_t next = 0; // the value a plain %s takes
    for (const char *p = pattern; *p; p++) {
        if (*p != '%') {
            line += *p;
            continue;
        }
        if (p[1] == '%') {
            line += '%';
            p++;
            continue;
        }
        // %s, or %N$s: anything else is written as it stands.
        std::size_t index = next;
        const char *after = p + 1;
        if (*after >= '1' && *after <= '9') {
            char *end = nullptr;
            const unsigned long n = std::strtoul(after, &end, 10);
            if (*end == '$') {
                index = n - 1;
                after = end + 1;
            }
        }
        if (*after != 's') {
            line += *p;
            continue;
        }
        if (index < value.size())
            line += value[index];
        next = index + 1;
        p = after;
    }
    return line;
}

std::string languages_without_paths(const std::string &languages, const char *separators) {
    std::string kept;
    std::size_t start = 0;
    while (start <= languages.size()) {
        std::size_t end = languages.find(':', start);
        if (end == std::string::npos)
            end = languages.size();
        const std::string entry = languages.substr(start, end - start);
        if (!entry.empty() && entry.find_first_of(separators) == std::string::npos)
            kept += (kept.empty() ? "" : ":") + entry;
        start = end + 1;
    }
    return kept;
}

const char *words(const char *english) {
    return dgettext(TEXT_DOMAIN, english);
}

const char *words_n(const char *one, const char *many, std::uint64_t n) {
    // Past what an unsigned long holds (32 bits on armhf and Windows), a
    // number with the same last digits picks the same form in every
    // language's rule.
    const unsigned long told = n <= 0xFFFFFFFFu ? static_cast<unsigned long>(n)
                                                : static_cast<unsigned long>(n % 1000000 + 1000000);
    return dngettext(TEXT_DOMAIN, one, many, told);
}
