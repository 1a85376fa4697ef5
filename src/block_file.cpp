#include "block_file.h"

#include "block_file_limits.h"
#include "config.h"
#include "datafile/check.h"
#include "file_kind.h"
#include "platform/files.h"
#include "platform/library.h"
#include "memory_room.h"
#include "words.h"
#include "quote.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

static_assert(DATAFILE_OBJECTS_LOADED == BLOCK_COUNT, "the loader is given exactly the block set");

problem<block_set_problem> refusal(block_set_problem kind, const char *filename,
                                   const std::string &what) {
    return fail(kind, about_file(filename, what));
}

// Whether the first BLOCK_COUNT objects are bitmaps, and if not, why not.
result<done> a_block_set(const std::vector<std::uint32_t> &types) {
    const int count = static_cast<int>(types.size());
    if (count < BLOCK_COUNT)
        return fail(filled(words_n("holds %s object, needs at least %s bitmaps",
                                   "holds %s objects, needs at least %s bitmaps", count),
                           {std::to_string(count), std::to_string(BLOCK_COUNT)}));
    for (int i = 0; i < BLOCK_COUNT; i++)
        if (types[i] != static_cast<std::uint32_t>(DAT_BITMAP))
            return fail(filled(words("object %s is of type \"%s\", not a bitmap"),
                               {std::to_string(i), datafile_type_name(types[i])}));
    return done{};
}

// Whether the system would give the loader what it allocates, and a little
// more for what the model leaves out. The library's loader, should an
// allocation fail half-way, frees the objects it made twice, which ends the
// program at once: so it is not started short of memory, and the line says
// what it needs. That this room is there again for it is the allocator's
// habit, not a promise: where the platform sees the library's allocations
// (Linux) a refused one stops the loader as well (load_datafile_bytes).
bool room_for_the_loader(std::uint64_t cost) {
    constexpr std::uint64_t SPARE = 1u << 20;
    return cost <= std::numeric_limits<std::uint64_t>::max() - SPARE &&
           memory_room_for(cost + SPARE);
}

} // namespace

result<DATAFILE *, block_set_problem> load_block_set(const char *filename,
                                                     std::vector<unsigned char> *as_read) {
    result<std::vector<unsigned char>> read = read_regular_file(filename, DATAFILE_MAX_BYTES);
    if (!read)
        return refusal(block_set_problem::unreadable, filename, read.failure().line);
    std::vector<unsigned char> bytes = std::move(read.value());

    // The library's loader trusts every field of the file: it sees only
    // files that pass the check.
    checked_datafile checked = check_datafile(bytes.data(), bytes.size());
    if (!checked) {
        // A picture here is a mistake people make: it is called what it is,
        // with what to do instead; a data file keeps the check's exact reason.
        if (std::optional<std::string> picture =
                picture_not_a_block_file(kind_of_file(bytes.data(), bytes.size()), filename))
            return fail(block_set_problem::refused, std::move(*picture));
        return refusal(block_set_problem::refused, filename,
                       filled(words("not a readable data file: %s"), {checked.failure().line}));
    }
    const result<done> set_of_blocks = a_block_set(checked.value().types);
    if (!set_of_blocks)
        return refusal(block_set_problem::not_a_block_set, filename, set_of_blocks.failure().line);

    // The caller's copy first: the room asked for next must be there with
    // that copy held, or the loader runs short after all (and frees twice).
    if (as_read)
        *as_read = bytes;
    if (!room_for_the_loader(checked.value().loader_cost))
        return refusal(block_set_problem::not_held, filename,
                       filled(words("out of memory: the library's loader needs %s bytes for the "
                                    "blocks"),
                              {std::to_string(checked.value().loader_cost)}));
    // The loader gets the file of the block set alone, cut from the file as
    // read, which goes with it.
    const std::vector<unsigned char> loaded =
        cut_loader_file(std::move(bytes), std::move(checked.value()));
    const result<DATAFILE *, handover_problem> set = load_datafile_bytes(loaded);
    if (set)
        return set.value();
    if (set.failure().kind == handover_problem::not_held)
        return refusal(block_set_problem::not_held, filename, set.failure().line);
    if (set.failure().kind == handover_problem::over_file_size)
        return refusal(block_set_problem::over_file_size, filename, set.failure().line);
    return refusal(block_set_problem::not_loaded, filename,
                   words("the library could not load it after it passed the check"));
}
