// The policy of files.h, the same on every system, over the steps each
// system supplies (platform/system.h).
#include "platform/files.h"

#include "block_file_limits.h" // over_the_size_limit
#include "platform/system.h"
#include "words.h"
#include "quote.h"

#include <cstdint>

namespace {

// The file open_regular opened, closed when this goes.
struct open_file {
    sys::opened_file opened;
    explicit open_file(sys::opened_file o) : opened(o) {}
    open_file(const open_file &) = delete;
    open_file &operator=(const open_file &) = delete;
    ~open_file() { sys::close_file(opened.file); }
};

// Reads into `to` until it holds `size` bytes or the file ends: how many.
result<std::size_t> read_up_to(sys::native_file file, unsigned char *to, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const result<std::size_t> n = sys::read_some(file, to + got, size - got);
        if (!n)
            return n.failure();
        if (n.value() == 0)
            break;
        got += n.value();
    }
    return got;
}

// A pseudo-file (sys::is_pseudo_file) that has given more than its size.
std::string made_up_while_read(std::uint64_t size, const char *kind) {
    /* TRANSLATORS: the second %s is what the file should be: "a data file" or "a picture" */
    return filled(words("its size reads as %s bytes, yet reading it gives more: a pseudo-file such "
                        "as those in /proc, not %s"),
                  {std::to_string(size), kind});
}

problem<failed> not_in_place(const staged_file &file, const std::string &why) {
    return fail(
        filled(words("%s: cannot put the new file in place: %s"), {quoted_name(file.path), why}));
}

void remove_temporaries(const std::vector<staged_file> &staged) {
    for (const staged_file &f : staged)
        sys::remove_temporary(f.temporary);
}

// commit_files, with the ending signals held.
result<done> commit_in_order(const std::vector<staged_file> &staged) {
    // A name held by a folder would make its replacing fail: looked at
    // before anything is replaced.
    for (const staged_file &f : staged) {
        const result<done> free = sys::not_a_folder(f.path);
        if (!free) {
            remove_temporaries(staged);
            return not_in_place(f, free.failure().line);
        }
    }
    std::vector<sys::placed> done_so_far;
    for (const staged_file &f : staged) {
        const result<sys::placed> placed = sys::put_in_place(f);
        if (placed) {
            done_so_far.push_back(placed.value());
            continue;
        }
        // Undone from the last, so that each name gets back what it had.
        for (std::size_t i = done_so_far.size(); i-- > 0;)
            sys::put_back(staged[i], done_so_far[i]);
        remove_temporaries(staged);
        return not_in_place(f, placed.failure().line);
    }
    for (std::size_t i = 0; i < staged.size(); i++)
        sys::drop_old(staged[i], done_so_far[i]);
    return done{};
}

} // namespace

// ---- Reading ----------------------------------------------------------------

result<std::vector<unsigned char>> read_regular_file(const char *filename, std::size_t limit,
                                                     const char *kind) {
    const result<sys::opened_file> opened = sys::open_regular(filename);
    if (!opened)
        return opened.failure();
    const open_file file(opened.value());
    const std::uint64_t size = file.opened.size;
    if (size > limit)
        return fail(over_the_size_limit(size, limit, kind));
    // The size may change while it is read: read at most one byte past the
    // limit, so a file that grows is still caught.
    std::vector<unsigned char> bytes;
    bytes.reserve(size);
    unsigned char buffer[1 << 16];
    for (;;) {
        const result<std::size_t> n = read_up_to(file.opened.file, buffer, sizeof buffer);
        if (!n)
            return n.failure();
        if (n.value() == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n.value());
        if (bytes.size() > limit)
            return fail(grew_past_the_size_limit(limit, kind));
        // More than its size: a real file that grew meanwhile is read on,
        // as far as the limit, and the check judges what came; a pseudo-file
        // is named after its first read.
        if (bytes.size() > size && sys::is_pseudo_file(file.opened.file))
            return fail(made_up_while_read(size, kind));
    }
    return bytes;
}

result<std::vector<unsigned char>> read_file_start(const std::string &filename, std::size_t count) {
    const result<sys::opened_file> opened = sys::open_regular(filename);
    if (!opened)
        return opened.failure();
    const open_file file(opened.value());
    std::vector<unsigned char> bytes(count);
    const result<std::size_t> got = read_up_to(file.opened.file, bytes.data(), count);
    if (!got)
        return got.failure();
    bytes.resize(got.value());
    return bytes;
}

std::string not_a_regular_file(const char *kind) {
    /* TRANSLATORS: %s is a kind of file, such as "a directory" or "a FIFO" */
    return filled(words("is %s, not a regular file"), {kind});
}

std::string grew_past_the_size_limit(std::size_t limit, const char *kind) {
    /* TRANSLATORS: the second %s is what the file should be: "a data file" or "a picture" */
    return filled(words("the file grew past the %s bytes %s may be while it was read"),
                  {std::to_string(limit), kind});
}

// ---- Writing: whole or not at all ---------------------------------------------

result<done> commit_files(const std::vector<staged_file> &staged) {
    // No signal may end the program between the first file put in place and
    // the last, nor while one is undone.
    result<done> committed = done{};
    sys::while_ending_signals_wait([&] { committed = commit_in_order(staged); });
    return committed;
}

void discard_files(const std::vector<staged_file> &staged) {
    sys::while_ending_signals_wait([&] { remove_temporaries(staged); });
}
