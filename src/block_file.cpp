#include "block_file.h"

#include "block_file_limits.h"
#include "config.h"
#include "datafile_check.h"
#include "platform.h"

#include <cstdint>
#include <vector>

namespace {

static_assert(DATAFILE_OBJECTS_LOADED == BLOCK_COUNT, "the loader is given exactly the block set");

std::string problem(const char *filename, const std::string &what) {
    return std::string("\"") + filename + "\": " + what;
}

} // namespace

DATAFILE *load_block_set(const char *filename, std::string &error) {
    std::vector<unsigned char> bytes;
    std::string unreadable = read_regular_file(filename, DATAFILE_MAX_BYTES, bytes);
    if (!unreadable.empty()) {
        error = problem(filename, unreadable);
        return nullptr;
    }

    // The library's loader trusts every field of the file: it sees only
    // files that pass the check.
    datafile_summary summary;
    std::string damage = check_datafile(std::move(bytes), &summary);
    if (!damage.empty()) {
        error = problem(filename, "not a readable data file: " + damage);
        return nullptr;
    }

    const std::vector<std::uint32_t> &types = summary.types;
    const int count = static_cast<int>(types.size());
    if (count < BLOCK_COUNT) {
        error = problem(filename, "holds " + std::to_string(count) +
                                      (count == 1 ? " object" : " objects") + ", needs at least " +
                                      std::to_string(BLOCK_COUNT) + " bitmaps");
        return nullptr;
    }
    for (int i = 0; i < BLOCK_COUNT; i++) {
        if (types[i] != static_cast<std::uint32_t>(DAT_BITMAP)) {
            error = problem(filename, "object " + std::to_string(i) + " is of type \"" +
                                          datafile_type_name(types[i]) + "\", not a bitmap");
            return nullptr;
        }
    }

    // The loader gets the file of the block set alone; what is left of the
    // file as read is not needed any more.
    std::vector<unsigned char>().swap(bytes);
    std::string failure;
    DATAFILE *set = load_datafile_bytes(summary.loaded, failure);
    if (!set) {
        error = problem(filename, failure);
        return nullptr;
    }
    return set;
}
