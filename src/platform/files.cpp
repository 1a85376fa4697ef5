// Every function of files.h, the same on every system, over the steps each
// system supplies (platform/system.h): the limited read, the temporary
// file's name beside its file, the all-or-none commit and its undo, and
// every line they give.
#include "platform/files.h"

#include "size_refusal.h" // over_the_size_limit
#include "platform/system.h"
#include "words.h"
#include "quote.h"

#include <cstdint>
#include <filesystem>

namespace {

// What a file that is not a regular one is, for not_a_regular_file.
const char *kind_of(sys::file_type type) {
    switch (type) {
    case sys::file_type::folder:
        return words("a directory");
    case sys::file_type::fifo:
        return words("a FIFO");
    case sys::file_type::pipe:
        return words("a pipe");
    case sys::file_type::character_device:
        return words("a character device");
    case sys::file_type::block_device:
        return words("a block device");
    case sys::file_type::socket:
        return words("a socket");
    default:
        return words("a special file");
    }
}

// The folder a file goes in, and its own name there. Names are UTF-8 on
// every system.
std::string folder_of(const std::string &path) {
    const std::string folder = std::filesystem::u8path(path).parent_path().u8string();
    return folder.empty() ? "." : folder;
}

std::string name_of(const std::string &path) {
    return std::filesystem::u8path(path).filename().u8string();
}

// The file open_for_reading opened, closed when this goes.
struct open_file {
    sys::opened_file opened;
    explicit open_file(sys::opened_file o) : opened(o) {}
    open_file(const open_file &) = delete;
    open_file &operator=(const open_file &) = delete;
    ~open_file() { sys::close_file(opened.file); }
};

// Opens the file for reading if it is a regular one; anything else is
// refused before a byte is read, named by what it is.
result<sys::opened_file> open_regular(const std::string &filename) {
    const result<sys::opened_file> opened = sys::open_for_reading(filename);
    if (!opened || opened.value().type == sys::file_type::regular)
        return opened;
    sys::close_file(opened.value().file);
    return fail(not_a_regular_file(kind_of(opened.value().type)));
}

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
    return filled(words_n("its size reads as %s byte, yet reading it gives more: a pseudo-file "
                          "such as those in /proc, not %s",
                          "its size reads as %s bytes, yet reading it gives more: a pseudo-file "
                          "such as those in /proc, not %s",
                          size),
                  {grouped(size), kind});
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
        // Undone from the last, so that each name gets back what it had; the
        // line names the first that could not. Its old file, if it had one,
        // stays where it was kept aside, and the line says where: it is the
        // only copy left.
        const staged_file *not_back = nullptr;
        std::string why_not_back, kept;
        for (std::size_t i = done_so_far.size(); i-- > 0;) {
            const result<done> back = sys::put_back(staged[i], done_so_far[i]);
            if (!back && !not_back) {
                not_back = &staged[i];
                why_not_back = back.failure().line;
                if (done_so_far[i] == sys::placed::old_kept)
                    kept = sys::old_kept_at(staged[i]);
            }
        }
        for (const staged_file &s : staged) {
            if (s.temporary == kept)
                sys::keep_temporary(s.temporary);
            else
                sys::remove_temporary(s.temporary);
        }
        if (!not_back)
            return not_in_place(f, placed.failure().line);
        if (kept.empty())
            return fail(filled(
                /* TRANSLATORS: the first %s is the file that could not go in place, the third
                   one already put in place whose old file could not come back */
                words("%s: cannot put the new file in place: %s; %s could not be put back as it "
                      "was: %s"),
                {quoted_name(f.path), placed.failure().line, quoted_name(not_back->path),
                 why_not_back}));
        return fail(filled(
            /* TRANSLATORS: as "%s: cannot put the new file in place: %s; %s could not be put
               back as it was: %s", then where that file's old contents are kept */
            words("%s: cannot put the new file in place: %s; %s could not be put back as it "
                  "was: %s; its old file is kept as %s"),
            {quoted_name(f.path), placed.failure().line, quoted_name(not_back->path), why_not_back,
             quoted_name(kept)}));
    }
    for (std::size_t i = 0; i < staged.size(); i++)
        sys::drop_old(staged[i], done_so_far[i]);
    return done{};
}

} // namespace

// ---- Reading ----------------------------------------------------------------

result<std::vector<unsigned char>> read_regular_file(const char *filename, std::size_t limit,
                                                     const char *kind) {
    const result<sys::opened_file> opened = open_regular(filename);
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
    const result<sys::opened_file> opened = open_regular(filename);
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
    return filled(words_n("the file grew past the %s byte %s may be while it was read",
                          "the file grew past the %s bytes %s may be while it was read", limit),
                  {grouped(limit), kind});
}

// ---- Writing: whole or not at all ---------------------------------------------

// The temporary file is hidden beside the file it is for and named after
// it (".out.dat." and what makes it new), so that one left behind (by a
// signal nobody can handle, SIGKILL or a Windows console's Ctrl-C) says
// whose it was.
result<staged_file> stage_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    const std::string folder = folder_of(path);
    const auto cannot = [&](const std::string &why) {
        return fail(filled(words("cannot write in the folder %s: %s"), {quoted_name(folder), why}));
    };
    const result<sys::temporary_file> made =
        sys::create_temporary(folder + "/." + name_of(path) + ".");
    if (!made)
        return cannot(made.failure().line);
    const sys::temporary_file &file = made.value();
    const result<done> written = sys::write_whole(file.file, bytes);
    const result<done> closed = sys::close_temporary(file);
    if (!written || !closed) {
        sys::while_ending_signals_wait([&] { sys::remove_temporary(file.name); });
        return cannot((written ? closed : written).failure().line);
    }
    return staged_file{path, file.name};
}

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

// ---- What a name leads to, and folders ----------------------------------------

result<path_kind> kind_of_path(const std::string &path) {
    const result<sys::file_type> type = sys::type_of(path);
    if (!type)
        return type.failure();
    switch (type.value()) {
    case sys::file_type::none:
        return path_kind::missing;
    case sys::file_type::regular:
        return path_kind::file;
    case sys::file_type::folder:
        return path_kind::folder;
    default:
        return path_kind::other;
    }
}

bool same_file(const std::string &a, const std::string &b) {
    const result<sys::file_identity> one = sys::identity_of(a), other = sys::identity_of(b);
    return one && other && one.value().volume == other.value().volume &&
           one.value().file == other.value().file;
}

result<done> make_folder(const std::string &path) {
    return sys::create_folder(path);
}

void remove_empty_folder(const std::string &path) {
    sys::remove_folder(path);
}
