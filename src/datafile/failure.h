// How the check stops at its first problem: the part that finds it throws a
// check_failure, which check_datafile catches, the only place that does, and
// turns into the verdict, naming where the walk was (walk_state::where).
#pragma once

#include "datafile/check.h"
#include "words.h"

#include <cstdint>
#include <string>
#include <utility>

struct check_failure {
    refusal_kind kind;
    std::string what;
    // A problem of a packed file as a whole (its codes), not of the object
    // whose bytes were being unpacked when it came out: no object is named.
    bool of_whole_file = false;
};

[[noreturn]] inline void fail_damaged(std::string what) {
    throw check_failure{refusal_kind::damaged, std::move(what)};
}
[[noreturn]] inline void fail_over_a_limit(std::string what) {
    throw check_failure{refusal_kind::over_a_limit, std::move(what)};
}
[[noreturn]] inline void fail_not_for_this_loader(std::string what) {
    throw check_failure{refusal_kind::not_for_this_loader, std::move(what)};
}

// A count in the words for it: counted(n, words_n("%s byte", "%s bytes", n))
// gives "1 byte", "3 bytes", "16,777,216 bytes" (grouped, words.h).
inline std::string counted(std::uint64_t n, const char *pattern) {
    return filled(pattern, {grouped(n)});
}
