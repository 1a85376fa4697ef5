// The Windows side of words.h, for now: the English lines as they are.
#include "platform/words.h"

void use_the_users_language() {}

const char *words(const char *english) {
    return english;
}

const char *words_n(const char *one, const char *many, std::uint64_t n) {
    return n == 1 ? one : many;
}
