#include "datafile/check.h"

#include "block_file_limits.h"
#include "datafile/failure.h"
#include "datafile/walk.h"
#include "size_refusal.h"
#include "words.h"

#include <utility>

namespace {

std::string place_words(const walk_place &p) {
    const std::string number = std::to_string(p.number);
    switch (p.what) {
    case walk_place::of::object:
        if (p.type.empty())
            return filled(words("object %s"), {number});
        /* TRANSLATORS: an object of a data file and its type, such as "object 3 (BMP)" */
        return filled(words("object %s (%s)"), {number, p.type});
    case walk_place::of::property:
        return filled(words("property %s"), {number});
    case walk_place::of::range:
        /* TRANSLATORS: a range of characters in a font */
        return filled(words("range %s"), {number});
    }
    return number;
}

// `what` with where the walk was in front of it: "object 9 (FILE), object 2
// (BMP): what". The separators are the catalog's, since languages set them
// apart differently (French puts a no-break space before the colon).
std::string at_place(const std::vector<walk_place> &where, const std::string &what) {
    if (where.empty())
        return what;
    std::string places = place_words(where.front());
    for (std::size_t i = 1; i < where.size(); i++)
        /* TRANSLATORS: an outer place in a data file, then one inside it */
        places = filled(words("%s, %s"), {places, place_words(where[i])});
    /* TRANSLATORS: a place in a data file, then what is wrong there */
    return filled(words("%s: %s"), {places, what});
}

void put_m32(unsigned char *at, std::uint32_t v) {
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

} // namespace

// The walk stops at the first problem by throwing it (datafile/failure.h),
// deep in the parts, so that none of them has to pass it up by hand; it is
// caught here, the only place, and given back as a result like any other.
checked_datafile check_datafile(const unsigned char *bytes, std::size_t size) {
    if (size > DATAFILE_MAX_BYTES)
        return fail(refusal_kind::over_a_limit, over_the_size_limit(size, DATAFILE_MAX_BYTES));
    walk_state state;
    try {
        return walk_datafile(state, bytes, size);
    } catch (const check_failure &failure) {
        return fail(failure.kind,
                    failure.of_whole_file ? failure.what : at_place(state.where, failure.what));
    }
}

std::vector<unsigned char> cut_loader_file(std::vector<unsigned char> file,
                                           datafile_layout layout) {
    const bool packed = !layout.unpacked.empty();
    std::vector<unsigned char> loaded = packed ? std::move(layout.unpacked) : std::move(file);
    const std::size_t all = loaded.size();
    loaded.resize(layout.loaded_end);
    // Unpacked objects after the loader's are dropped; give their memory
    // back if that is worth a copy.
    if (packed && loaded.size() < all / 2)
        loaded.shrink_to_fit();
    // The magic, "ALL.", then the count: a plain file of the loader's objects.
    put_m32(loaded.data(), datafile_id("slh."));
    put_m32(loaded.data() + 8, layout.loaded_count);
    return loaded;
}

std::string datafile_type_name(std::uint32_t type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((type >> shift) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}
