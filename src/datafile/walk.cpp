#include "datafile/walk.h"

#include "datafile/failure.h"
#include "datafile/payloads.h"
#include "datafile/reader.h"
#include "datafile/unpack.h"

#include <algorithm>

namespace {

constexpr std::uint32_t PACKED_MAGIC = datafile_id("slh!");   // F_PACK_MAGIC
constexpr std::uint32_t PLAIN_MAGIC = datafile_id("slh.");    // F_NOPACK_MAGIC
constexpr std::uint32_t DATAFILE_MAGIC = datafile_id("ALL."); // DAT_MAGIC
constexpr std::uint32_t OLD_DATAFILE_MAGIC = datafile_id("all.");
constexpr std::uint32_t PROPERTY = datafile_id("prop"); // DAT_PROPERTY
// DAT_END: the loader ends its lists of objects and of properties at this
// type, and looks for its loader among its free slots, which hold none.
constexpr std::uint32_t END_OF_LIST = 0xFFFFFFFF;

// The smallest object: its type and the chunk's two sizes.
constexpr std::size_t SMALLEST_OBJECT = 12;

std::string too_much_unpacked() {
    return filled(words_n("compressed data unpacks to more than the %s byte a data file may hold",
                          "compressed data unpacks to more than the %s bytes a data file may hold",
                          DATAFILE_MAX_UNPACKED),
                  {grouped(DATAFILE_MAX_UNPACKED)});
}

std::vector<std::uint32_t> walk_objects(walk_state &state, byte_reader &bytes);

// A size field against the bytes after it; the field's own lines for either
// fault (`negative` with its size, `too_big` with its size and the bytes left).
void size_within(byte_reader &bytes, int size, const char *negative, const char *too_big) {
    if (size < 0)
        fail_damaged(filled(negative, {std::to_string(size)}));
    if (!has_bytes(bytes, size))
        fail_damaged(filled(too_big, {grouped(std::uint64_t(size)),
                                      counted(bytes_left(bytes),
                                              words_n("%s byte", "%s bytes", bytes_left(bytes)))}));
}

// A data file inside the chunk (load_file_object).
void walk_nested_file(walk_state &state, byte_reader &payload) {
    if (state.depth == DATAFILE_MAX_DEPTH)
        fail_over_a_limit(filled(words_n("data files nested more than %s deep",
                                         "data files nested more than %s deep", DATAFILE_MAX_DEPTH),
                                 {std::to_string(DATAFILE_MAX_DEPTH)}));
    state.depth++;
    walk_objects(state, payload);
    state.depth--;
}

// Every type the library registers a loader for (datafile.c,
// _initialize_datafile_types). Anything else, palettes and binary data
// included, is loaded as raw bytes (load_data_object).
void check_payload(walk_state &state, std::uint32_t type, byte_reader &payload) {
    static const struct {
        std::uint32_t id;
        void (*check)(walk_state &, byte_reader &);
    } types[] = {
        {datafile_id("FILE"), walk_nested_file},      {datafile_id("BMP "), check_bitmap},
        {datafile_id("CMP "), check_compiled_sprite}, {datafile_id("XCMP"), check_compiled_sprite},
        {datafile_id("RLE "), check_rle_sprite},      {datafile_id("FONT"), check_font},
        {datafile_id("SAMP"), check_sample},          {datafile_id("MIDI"), check_midi},
    };
    for (const auto &t : types)
        if (t.id == type) {
            t.check(state, payload);
            return;
        }
    const std::size_t size = bytes_left(payload);
    charge(state.budget, raw_cost(size));
    skip_bytes(payload, size);
}

// "prop", a type and a size, then that many bytes (_load_property,
// _add_property).
void walk_property(walk_state &state, byte_reader &bytes) {
    const std::uint32_t type = read_m32(bytes);
    if (type == END_OF_LIST)
        fail_damaged(words("its type 0xFFFFFFFF marks the end of a list, not a property"));
    const int size = as_int(read_m32(bytes));
    size_within(bytes, size, words("its size is negative (%s)"),
                /* TRANSLATORS: the second %s is a count of bytes, such as "3 bytes" */
                words("its size (%s) is more than the %s left"));
    charge(state.budget, property_cost(size));
    skip_bytes(bytes, size);
}

// The stored size, then the data size, negative when compressed
// (pack_fopen_chunk). Returns the payload; compressed data is unpacked
// into `unpacked`, which must outlive it.
byte_reader read_chunk(walk_state &state, byte_reader &bytes,
                       std::vector<unsigned char> &unpacked) {
    if (!has_bytes(bytes, 8))
        fail_damaged(words("its chunk sizes are missing: the file ends"));
    const int stored = as_int(read_m32(bytes));
    const int size = as_int(read_m32(bytes));
    size_within(bytes, stored, words("its stored size is negative (%s)"),
                /* TRANSLATORS: the second %s is a count of bytes, such as "3 bytes" */
                words("its stored size (%s) is more than the %s left"));
    if (size >= 0) {
        if (size != stored)
            fail_damaged(
                filled(words("its chunk is not compressed but its sizes differ (%s stored, %s)"),
                       {grouped(std::uint64_t(stored)), grouped(std::uint64_t(size))}));
        return take_bytes(bytes, size);
    }
    // Compressed: exactly the stored bytes must give exactly -size bytes.
    const std::size_t expected = -std::int64_t(size);
    if (expected > state.unpacked_allowance)
        fail_over_a_limit(too_much_unpacked());
    state.unpacked_allowance -= expected;
    const byte_reader codes = take_bytes(bytes, stored);
    std::size_t allowance = expected;
    unpacked.reserve(expected);
    lzss_unpacker unpacker =
        start_unpacking(codes.next, stored, unpacked, allowance,
                        {refusal_kind::damaged,
                         filled(words_n("compressed data gives more than its %s byte",
                                        "compressed data gives more than its %s bytes", expected),
                                {grouped(expected)})},
                        false);
    unpack_until(unpacker, SIZE_MAX);
    if (unpacked.size() != expected)
        fail_damaged(filled(words_n("compressed data gives %s of its %s byte",
                                    "compressed data gives %s of its %s bytes", expected),
                            {grouped(unpacked.size()), grouped(expected)}));
    return reader_of(unpacked.data(), unpacked.size());
}

// Object number `c`: its properties, its type, its chunk (load_object).
std::uint32_t walk_object(walk_state &state, byte_reader &bytes, int c) {
    state.where.push_back({walk_place::of::object, c, ""});
    if (reader_at_end(bytes))
        fail_damaged(words("missing: the file ends before it"));
    std::uint32_t type = read_m32(bytes);
    for (int p = 0; type == PROPERTY; p++) {
        if (p == DATAFILE_MAX_PROPERTIES)
            fail_over_a_limit(filled(words_n("more than %s property", "more than %s properties",
                                             DATAFILE_MAX_PROPERTIES),
                                     {std::to_string(DATAFILE_MAX_PROPERTIES)}));
        state.where.push_back({walk_place::of::property, p, ""});
        walk_property(state, bytes);
        state.where.pop_back();
        type = read_m32(bytes);
    }
    if (type == END_OF_LIST)
        fail_damaged(words("its type 0xFFFFFFFF marks the end of a list, not an object"));
    state.where.back().type = datafile_type_name(type);
    charge(state.budget, object_cost());
    std::vector<unsigned char> unpacked;
    byte_reader payload = read_chunk(state, bytes, unpacked);
    check_payload(state, type, payload);
    if (!reader_at_end(payload))
        fail_damaged(counted(bytes_left(payload),
                             words_n("%s byte is left over at its end",
                                     "%s bytes are left over at its end", bytes_left(payload))));
    state.where.pop_back();
    return type;
}

// An object count, then that many objects, each after its properties
// (load_file_object). Nothing may follow the last object. At the top
// level, only the first DATAFILE_OBJECTS_LOADED are counted against the
// loader's budget, and where they end is noted.
std::vector<std::uint32_t> walk_objects(walk_state &state, byte_reader &bytes) {
    if (!has_bytes(bytes, 4))
        fail_damaged(words("the object count is missing"));
    const int count = as_int(read_m32(bytes));
    if (count < 0)
        fail_damaged(filled(words("the object count is negative (%s)"), {std::to_string(count)}));
    if (!has_bytes(bytes, std::size_t(count) * SMALLEST_OBJECT))
        fail_damaged(
            filled(words_n("the object count (%s) is more than the %s byte after it can hold",
                           "the object count (%s) is more than the %s bytes after it can "
                           "hold",
                           bytes_left(bytes)),
                   {grouped(std::size_t(count)), grouped(bytes_left(bytes))}));
    const bool top = state.depth == 0;
    if (top) {
        state.loaded_count = std::min(count, DATAFILE_OBJECTS_LOADED);
        state.budget.counting = true;
        charge(state.budget, object_list_cost(state.loaded_count));
        state.loaded_end = bytes.next;
    } else {
        charge(state.budget, object_list_cost(count));
    }
    std::vector<std::uint32_t> types;
    for (int c = 0; c < count; c++) {
        const bool loaded = c < DATAFILE_OBJECTS_LOADED;
        if (top)
            state.budget.counting = loaded;
        types.push_back(walk_object(state, bytes, c));
        if (top && loaded)
            state.loaded_end = bytes.next;
    }
    if (!reader_at_end(bytes))
        fail_damaged(counted(bytes_left(bytes),
                             words_n("%s byte follows the last object",
                                     "%s bytes follow the last object", bytes_left(bytes))));
    return types;
}

// "ALL." and the objects after it (load_datafile_callback).
std::vector<std::uint32_t> walk_top_level(walk_state &state, byte_reader bytes) {
    if (!has_bytes(bytes, 4))
        fail_damaged(words("no data-file header (\"ALL.\") after the packfile magic"));
    const std::uint32_t header = read_m32(bytes);
    if (header == OLD_DATAFILE_MAGIC)
        fail_not_for_this_loader(words("old-format data file (\"all.\"), which is not read"));
    if (header != DATAFILE_MAGIC)
        fail_damaged(words("no data-file header (\"ALL.\") after the packfile magic"));
    return walk_objects(state, bytes);
}

} // namespace

datafile_layout walk_datafile(walk_state &state, const unsigned char *bytes, std::size_t size) {
    byte_reader file = reader_of(bytes, size);
    if (reader_at_end(file))
        fail_damaged(words("the file is empty"));
    if (!has_bytes(file, 4))
        fail_damaged(
            counted(size, words_n("the file is %s byte, too short for a packfile magic",
                                  "the file is %s bytes, too short for a packfile magic", size)));
    const std::uint32_t magic = read_m32(file);
    datafile_layout layout;
    if (magic == PLAIN_MAGIC) {
        layout.types = walk_top_level(state, file);
        layout.loaded_end = state.loaded_end - bytes;
    } else if (magic == PACKED_MAGIC) {
        // Unpacked after the magic, into room for all the file may unpack
        // to, so that what was read stays where it is.
        std::vector<unsigned char> &unpacked = layout.unpacked;
        unpacked.reserve(4 + DATAFILE_MAX_UNPACKED);
        unpacked.assign(bytes, bytes + 4);
        lzss_unpacker unpacker =
            start_unpacking(file.next, file.left, unpacked, state.unpacked_allowance,
                            {refusal_kind::over_a_limit, too_much_unpacked()}, true);
        layout.types = walk_top_level(state, reader_of_unpacked(unpacker, unpacked, 4));
        layout.loaded_end = state.loaded_end - unpacked.data();
    } else {
        // Password-protected files start with an encrypted magic: refused too.
        fail_damaged(words("no packfile magic (\"slh.\" or \"slh!\") at the start"));
    }
    layout.loaded_count = state.loaded_count;
    layout.loader_cost = state.budget.spent;
    return layout;
}
