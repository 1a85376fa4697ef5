// How every line of both programs shows a name the user gave: in double
// quotes, with control characters written out, so that a name holding a
// newline or an escape sequence still reads as one line and cannot move the
// terminal's cursor or colour what follows.
#pragma once

#include "words.h"

#include <string>

// `name` with its control characters written out: a newline shows as \n, a
// tab as \t, every other byte below 0x20 and DEL as \xNN, and a C1 control
// (U+0080 to U+009F, the bytes C2 80 to C2 9F in UTF-8; U+009B is the 8-bit
// CSI some terminals act on) as its two bytes, \xC2\xNN. Every other byte,
// the rest of UTF-8 and bytes that are no UTF-8 at all included, and a
// backslash too (Windows paths are full of them), stays as it is.
inline std::string shown_name(const std::string &name) {
    static const char digits[] = "0123456789ABCDEF";
    const auto written_out = [](unsigned char byte) {
        return std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
    };
    std::string shown;
    for (std::size_t i = 0; i < name.size(); i++) {
        const char c = name[i];
        const unsigned char byte = static_cast<unsigned char>(c);
        const unsigned char next =
            i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            shown += written_out(byte);
        else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += written_out(byte) + written_out(next);
            i++;
        } else
            shown += c;
    }
    return shown;
}

// The same in double quotes, as every line names a file.
inline std::string quoted_name(const std::string &name) {
    return "\"" + shown_name(name) + "\"";
}

// A line about a file: its name in quotes, then what is wrong with it.
inline std::string about_file(const std::string &name, const std::string &line) {
    /* TRANSLATORS: a file's name in quotes, then what is wrong with it */
    return filled(words("%s: %s"), {quoted_name(name), line});
}
