#include "blocks.h"

#include "config.h"

#include "datafile_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

DATAFILE *block_set = nullptr;
int block_index = 0;
BITMAP *current_block = nullptr;
int cursor_x = 0;
int cursor_y = 0;

namespace {

std::string problem(const char *filename, const std::string &what) {
    return std::string("\"") + filename + "\": " + what;
}

// Reads the whole file, up to one byte more than a data file may be.
// Returns "" or the system's reason.
std::string read_file(const char *filename, std::vector<unsigned char> &bytes) {
    std::FILE *file = std::fopen(filename, "rb");
    if (!file)
        return std::strerror(errno);
    unsigned char buffer[1 << 16];
    std::size_t n;
    while (bytes.size() <= DATAFILE_MAX_BYTES &&
           (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(file);
    const int reason = errno;
    std::fclose(file);
    return failed ? std::strerror(reason) : "";
}

// The library's loader reads only from a named file, and from a real one:
// pack_fopen_vtable streams are refused by the chunk reader. So the checked
// bytes go into an anonymous in-memory file, sealed against any change, and
// the loader reads that through /proc: it sees exactly the bytes the check
// saw, whatever happens to the file on disk meanwhile. Returns nullptr, with
// `error` set, only if the system cannot do this.
DATAFILE *load_checked_bytes(const std::vector<unsigned char> &bytes, std::string &error) {
    int fd = memfd_create("block-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = std::string("cannot hold the checked file in memory: ") + std::strerror(errno);
        return nullptr;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = std::string("cannot hold the checked file in memory: ") + std::strerror(errno);
            close(fd);
            return nullptr;
        }
        done += n;
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        error = std::string("cannot seal the checked file: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    DATAFILE *set = load_datafile(path.c_str());
    close(fd);
    if (!set)
        error = "the library could not load it after it passed the check";
    return set;
}

} // namespace

DATAFILE *load_block_set(const char *filename, std::string &error) {
    std::vector<unsigned char> bytes;
    std::string unreadable = read_file(filename, bytes);
    if (!unreadable.empty()) {
        error = problem(filename, unreadable);
        return nullptr;
    }

    // The library's loader trusts every field of the file: it sees only
    // files that pass the check.
    datafile_summary summary;
    std::string damage = check_datafile(bytes.data(), bytes.size(), &summary);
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

    std::string failure;
    DATAFILE *set = load_checked_bytes(bytes, failure);
    if (!set) {
        error = problem(filename, failure);
        return nullptr;
    }
    return set;
}

void reset_cursor() {
    block_index = 0;
    current_block = static_cast<BITMAP *>(block_set[0].dat);
    cursor_x = 0;
    cursor_y = 0;
}

void select_block() {
    if (key[KEY_EQUALS]) {
        block_index++;
        if (block_index > BLOCK_COUNT - 1)
            block_index = 0;
        current_block = static_cast<BITMAP *>(block_set[block_index].dat);
    }
    if (key[KEY_MINUS]) {
        block_index--;
        if (block_index < 0)
            block_index = BLOCK_COUNT - 1;
        current_block = static_cast<BITMAP *>(block_set[block_index].dat);
    }
}

void move_cursor() {
    if (key[KEY_UP])
        cursor_y -= CURSOR_STEP;
    if (key[KEY_DOWN])
        cursor_y += CURSOR_STEP;
    if (key[KEY_LEFT])
        cursor_x -= CURSOR_STEP;
    if (key[KEY_RIGHT])
        cursor_x += CURSOR_STEP;
}

void draw_cursor(BITMAP *dest) {
    draw_sprite(dest, current_block, cursor_x, cursor_y);
}
