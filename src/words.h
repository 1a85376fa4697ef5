// The words a person reads, in their language: every line either program
// says goes through words() (GNU gettext, text domain "block-painter"), and
// a line with something of the user's in it (a file name as typed, a
// number) is one whole sentence with %s where each goes, so that a
// translator sees the sentence and may move its parts. File names,
// "Cubes.dat", option and command words, exit codes, numbers and the
// programs' names are never translated.
//
// The catalogs (po/LANG.po) are built into LANG/LC_MESSAGES/block-painter.mo
// under share/locale of the install, or locale/ beside the programs in the
// build tree.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// The catalogs' name: LANG/LC_MESSAGES/block-painter.mo.
constexpr const char *TEXT_DOMAIN = "block-painter";

// Takes the language from the environment as every program does (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) and sets only the message and character-type
// categories: numbers, sorting and everything else the programs do stay as
// in the C locale. Called first thing in main.
void use_the_users_language();

// LANGUAGE's list ("de:fr:en", as gettext reads it) without the entries
// holding one of `separators` (the system's path separators): gettext
// makes a catalog's path of each entry, so "../../x" would load one from
// outside the install. What is left keeps its order; "" when nothing is.
// For each system's use_the_users_language, before gettext sees it.
std::string languages_without_paths(const std::string &languages, const char *separators);

// The line in the user's language, or `english` where there is none.
const char *words(const char *english);

// The same for a line with a count in it: `one` for n == 1 in English,
// `many` otherwise; the language's own rule picks among its forms.
const char *words_n(const char *one, const char *many, std::uint64_t n);

// `pattern` (a line from words) with its %s filled by `values` in order, or
// as %1$s, %2$s... name them, which a translator may reorder; %% is "%".
std::string filled(const char *pattern, std::initializer_list<std::string> values);
