#include "block_file.h"

#include "block_file_limits.h"
#include "config.h"
#include "datafile/check.h"
#include "file_kind.h"
#include "platform.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

static_assert(DATAFILE_OBJECTS_LOADED == BLOCK_COUNT, "the loader is given exactly the block set");

DATAFILE *fail(block_set_failure &failure, block_set_problem problem, const char *filename,
               const std::string &what) {
    failure = {problem, std::string("\"") + filename + "\": " + what};
    return nullptr;
}

// A line that names the file itself.
DATAFILE *fail_as(block_set_failure &failure, block_set_problem problem, std::string line) {
    failure = {problem, std::move(line)};
    return nullptr;
}

// "" when the first BLOCK_COUNT objects are bitmaps, else why not.
std::string not_a_block_set(const std::vector<std::uint32_t> &types) {
    const int count = static_cast<int>(types.size());
    if (count < BLOCK_COUNT)
        return "holds " + std::to_string(count) + (count == 1 ? " object" : " objects") +
               ", needs at least " + std::to_string(BLOCK_COUNT) + " bitmaps";
    for (int i = 0; i < BLOCK_COUNT; i++)
        if (types[i] != static_cast<std::uint32_t>(DAT_BITMAP))
            return "object " + std::to_string(i) + " is of type \"" + datafile_type_name(types[i]) +
                   "\", not a bitmap";
    return "";
}

} // namespace

DATAFILE *load_block_set(const char *filename, block_set_failure &failure) {
    std::vector<unsigned char> bytes;
    const std::string unreadable = read_regular_file(filename, DATAFILE_MAX_BYTES, bytes);
    if (!unreadable.empty())
        return fail(failure, block_set_problem::unreadable, filename, unreadable);

    // The library's loader trusts every field of the file: it sees only
    // files that pass the check.
    checked_datafile checked = check_datafile(bytes.data(), bytes.size());
    if (checked.verdict.kind != verdict_kind::passed) {
        // A picture here is a mistake people make: it is called what it is,
        // with what to do instead; a data file keeps the check's exact reason.
        const std::string picture =
            picture_not_a_block_file(kind_of_file(bytes.data(), bytes.size()), filename);
        if (!picture.empty())
            return fail_as(failure, block_set_problem::refused, picture);
        return fail(failure, block_set_problem::refused, filename,
                    "not a readable data file: " + checked.verdict.line);
    }
    const std::string wrong = not_a_block_set(checked.layout.types);
    if (!wrong.empty())
        return fail(failure, block_set_problem::not_a_block_set, filename, wrong);

    // The loader gets the file of the block set alone, cut from the file as
    // read, which goes with it.
    const std::vector<unsigned char> loaded =
        cut_loader_file(std::move(bytes), std::move(checked.layout));
    handover_problem problem = handover_problem::none;
    std::string error;
    DATAFILE *set = load_datafile_bytes(loaded, problem, error);
    if (problem == handover_problem::not_held)
        return fail(failure, block_set_problem::not_held, filename, error);
    if (problem == handover_problem::not_loaded)
        return fail(failure, block_set_problem::not_loaded, filename,
                    "the library could not load it after it passed the check");
    return set;
}
