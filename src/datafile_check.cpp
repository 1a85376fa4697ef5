// The data-file check; datafile_check.h says what it guarantees. Each part
// of the file has one function below, in the order the file is laid out,
// and each says which loader function it stands in front of.
//
// All numbers are read as the loader reads them: pack_mgetw/pack_mgetl
// (big-endian) for the structure, pack_igetw/pack_igetl (little-endian) for
// pixel and RLE data. A problem is thrown as a check_failure and caught once, in
// check_datafile, which turns it into the one-line message.
//
// Beside the structure, each payload check adds what the loader will
// allocate for it to one running total (checker::charge), from the loader's
// own code: read_bitmap, read_rle_sprite, read_compiled_sprite (a sprite
// made with get_rle_sprite where compiled sprites are not native code),
// read_font_mono and read_font_color, read_sample, read_midi, read_block,
// _load_property, load_file_object.
#include "datafile_check.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

namespace {

constexpr std::uint32_t PACKED_MAGIC = datafile_id("slh!");   // F_PACK_MAGIC
constexpr std::uint32_t UNPACKED_MAGIC = datafile_id("slh."); // F_NOPACK_MAGIC
constexpr std::uint32_t DATAFILE_MAGIC = datafile_id("ALL."); // DAT_MAGIC
constexpr std::uint32_t OLD_DATAFILE_MAGIC = datafile_id("all.");
constexpr std::uint32_t PROPERTY = datafile_id("prop");
// DAT_END: the loader ends its lists of objects and of properties at this
// type, and looks for its loader among its free slots, which hold none.
constexpr std::uint32_t END_OF_LIST = 0xFFFFFFFF;

const std::string TOO_MUCH = "compressed data unpacks to more than the " +
                             std::to_string(DATAFILE_MAX_UNPACKED) + " bytes a data file may hold";

// The smallest object: its type and the chunk's two sizes.
constexpr std::size_t SMALLEST_OBJECT = 12;

// What the loader keeps beside the data of each thing it allocates (a
// BITMAP record, a glyph, a property, a list) and the allocator's own
// bookkeeping, rounded up.
constexpr std::uint64_t ALLOCATION = 128;
// An entry of a DATAFILE array, and of a property list.
constexpr std::uint64_t DATAFILE_ENTRY = 32;
constexpr std::uint64_t PROPERTY_ENTRY = 16;
// The painter's display depth: the loader converts bitmaps and sprites to it.
constexpr int LOADED_DEPTH = 16;

struct check_failure {
    std::string what;
    bool placed = false; // already says where it was found
};

[[noreturn]] void fail(std::string what) {
    throw check_failure{std::move(what)};
}

// A problem of the packed file as a whole, not of the object being read
// when it came out.
[[noreturn]] void fail_unplaced(std::string what) {
    throw check_failure{std::move(what), true};
}

std::string plural(std::uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// --- LZSS (lzss.c) --------------------------------------------------------

// Unpacks Allegro's LZSS as lzss_read does, on demand: a 4096-byte ring
// whose first 4078 slots start as zeros and which is written from slot 4078
// on; each flag byte announces eight codes, each a literal byte (flag bit 1)
// or a two-byte reference to 3 .. 18 bytes already in the ring (flag bit 0).
// The input must end on a whole code. Each byte out is appended to `out` and
// taken from `allowance`; one more than it allows fails with `too_much`.
class lzss_decoder {
  public:
    lzss_decoder(const unsigned char *in, std::size_t size, std::vector<unsigned char> &out,
                 std::size_t &allowance, std::string too_much, bool whole_file)
        : p_(in), end_(in + size), out_(out), allowance_(allowance), too_much_(std::move(too_much)),
          whole_file_(whole_file) {}

    // Decodes whole codes until `out` holds `want` bytes or the input ends.
    void decode_until(std::size_t want) {
        while (out_.size() < want && p_ < end_)
            code();
    }

  private:
    static constexpr unsigned RING = 4096, LOOKAHEAD = 18, THRESHOLD = 2;
    unsigned char ring_[RING] = {};
    unsigned r_ = RING - LOOKAHEAD; // the next slot written
    std::size_t written_ = 0;
    unsigned flags_ = 0;
    int codes_left_ = 0; // announced by the last flag byte
    const unsigned char *p_, *end_;
    std::vector<unsigned char> &out_;
    std::size_t &allowance_;
    std::string too_much_;
    bool whole_file_;

    [[noreturn]] void problem(std::string what) {
        if (whole_file_)
            fail_unplaced(std::move(what));
        fail(std::move(what));
    }

    void put(unsigned char c) {
        out_.push_back(ring_[r_] = c);
        r_ = (r_ + 1) % RING;
        written_++;
    }

    void code() {
        if (codes_left_ == 0) {
            flags_ = *p_++;
            codes_left_ = 8;
            if (p_ == end_)
                problem("compressed data ends after a flag byte, without a code");
        }
        const bool literal = flags_ & 1;
        flags_ >>= 1;
        codes_left_--;
        if (literal) {
            if (allowance_ == 0)
                problem(too_much_);
            allowance_--;
            put(*p_++);
            return;
        }
        if (end_ - p_ < 2)
            problem("compressed data ends inside a code");
        unsigned from = p_[0] | (p_[1] & 0xF0) << 4;
        unsigned length = (p_[1] & 0x0F) + THRESHOLD + 1;
        p_ += 2;
        if (length > allowance_)
            problem(too_much_);
        // Slots from 4078 on hold nothing until the output reaches them.
        if (from >= RING - LOOKAHEAD && from - (RING - LOOKAHEAD) >= written_)
            problem("compressed data refers to bytes it never wrote");
        allowance_ -= length;
        for (unsigned k = 0; k < length; k++)
            put(ring_[(from + k) % RING]);
    }
};

// --- Reading bytes --------------------------------------------------------

// The bytes of one part of the file, read front to back. Reading past the
// end fails with "ends early". A reader over a packed file's output asks
// its decoder for more as it goes, so the structure is checked as the bytes
// come out.
class byte_reader {
  public:
    byte_reader(const unsigned char *data, std::size_t size) : data_(data), left_(size) {}
    // What `source` writes into `out` from `from` on. `out` must have room
    // reserved for all of it, so that what was read stays where it is.
    byte_reader(lzss_decoder &source, const std::vector<unsigned char> &out, std::size_t from)
        : data_(out.data() + from), left_(out.size() - from), source_(&source), out_(&out) {}

    // Whether n more bytes are there (unpacking as far as needed).
    bool has(std::size_t n) {
        pull(n);
        return n <= left_;
    }
    // All the bytes that remain (unpacking all that is left).
    std::size_t left() {
        pull(SIZE_MAX);
        return left_;
    }
    bool empty() { return !has(1); }
    const unsigned char *data() const { return data_; }

    unsigned u8() { return *advance(1); }
    unsigned m16() { // pack_mgetw
        const unsigned char *p = advance(2);
        return unsigned(p[0]) << 8 | p[1];
    }
    std::uint32_t m32() { // pack_mgetl
        const unsigned char *p = advance(4);
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
               p[3];
    }
    unsigned i16() { // pack_igetw
        const unsigned char *p = advance(2);
        return unsigned(p[1]) << 8 | p[0];
    }
    std::uint32_t i32() { // pack_igetl
        const unsigned char *p = advance(4);
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
               p[0];
    }
    // The next n bytes, as their own reader.
    byte_reader take(std::size_t n) {
        const unsigned char *p = advance(n);
        return byte_reader(p, n);
    }
    void skip(std::size_t n) { advance(n); }

  private:
    const unsigned char *data_;
    std::size_t left_;
    lzss_decoder *source_ = nullptr;
    const std::vector<unsigned char> *out_ = nullptr;

    void pull(std::size_t n) {
        if (!source_ || n <= left_)
            return;
        const std::size_t at = data_ - out_->data();
        source_->decode_until(n > SIZE_MAX - at ? SIZE_MAX : at + n);
        left_ = out_->size() - at;
    }

    const unsigned char *advance(std::size_t n) {
        if (!has(n))
            fail("ends early");
        const unsigned char *p = data_;
        data_ += n;
        left_ -= n;
        return p;
    }
};

// The loader keeps 16- and 32-bit fields in ints and shorts.
int as_int(std::uint32_t v) {
    return static_cast<int>(v);
}
int as_short(unsigned v) {
    return static_cast<std::int16_t>(v);
}

void put_m32(unsigned char *at, std::uint32_t v) {
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// --- The checker ----------------------------------------------------------

class checker {
  public:
    // The file, from its packfile magic (pack_fopen, load_datafile); fills
    // `summary`. A plain file's loader file is its own first bytes: with
    // `plain` given, their length goes there and summary.loaded stays
    // empty, to be cut from the file itself (finish_loaded_file).
    void file(byte_reader bytes, datafile_summary &summary, std::size_t *plain) {
        if (bytes.empty())
            fail("the file is empty");
        if (!bytes.has(4))
            fail("the file is " + plural(bytes.left(), "byte", "bytes") +
                 ", too short for a packfile magic");
        const unsigned char *const start = bytes.data();
        std::uint32_t magic = bytes.m32();
        if (magic == UNPACKED_MAGIC) {
            top_level(bytes, summary);
            if (plain) {
                *plain = loaded_end_ - start;
                return;
            }
            summary.loaded.assign(start, loaded_end_);
        } else if (magic == PACKED_MAGIC) {
            // Unpacked after a plain magic of its own, into room for all the
            // file may unpack to: the file for the loader is then a prefix.
            std::vector<unsigned char> unpacked;
            unpacked.reserve(4 + DATAFILE_MAX_UNPACKED);
            unpacked.assign(start, start + 4);
            const std::size_t packed = bytes.left();
            lzss_decoder decoder(bytes.data(), packed, unpacked, unpacked_allowance_, TOO_MUCH,
                                 true);
            top_level(byte_reader(decoder, unpacked, 4), summary);
            const std::size_t all = unpacked.size();
            unpacked.resize(loaded_end_ - unpacked.data());
            // Objects after the loader's are dropped; give their memory back
            // if that is worth a copy.
            if (unpacked.size() < all / 2)
                unpacked.shrink_to_fit();
            summary.loaded = std::move(unpacked);
        } else {
            // Password-protected files start with an encrypted magic: refused too.
            fail("no packfile magic (\"slh.\" or \"slh!\") at the start");
        }
        finish_loaded_file(summary.loaded);
    }

    // Makes the first objects' bytes, "ALL." and the count before them, a
    // plain file of those objects alone.
    void finish_loaded_file(std::vector<unsigned char> &loaded) const {
        put_m32(loaded.data(), UNPACKED_MAGIC);
        put_m32(loaded.data() + 8, loaded_count_);
    }

  private:
    std::size_t unpacked_allowance_ = DATAFILE_MAX_UNPACKED; // LZSS output still allowed
    int depth_ = 0;                                          // of nested data files

    // What the loader allocates for the objects it is given, so far, and
    // whether the object being checked is one of them.
    std::uint64_t loader_cost_ = 0;
    bool counting_ = false;

    // Where the loader's file ends: after the last object it is given.
    const unsigned char *loaded_end_ = nullptr;
    std::uint32_t loaded_count_ = 0;

    // Where the check is, outermost first: "object 9 (FILE)", "object 2 (BMP)".
    std::vector<std::string> where_;

    // Runs `step` at `place`; a problem it finds is prefixed with where it
    // was found ("object 9 (FILE), object 2 (BMP): ..."), once.
    template <typename Step> void at(const std::string &place, Step step) {
        where_.push_back(place);
        try {
            step();
        } catch (check_failure &failure) {
            if (!failure.placed) {
                std::string prefix;
                for (const std::string &w : where_)
                    prefix += w + (&w == &where_.back() ? ": " : ", ");
                failure.what = prefix + failure.what;
                failure.placed = true;
            }
            where_.pop_back();
            throw;
        }
        where_.pop_back();
    }

    // Adds what the loader allocates for the part being checked, if it is
    // given this object; fails once the total is over the budget.
    void charge(std::uint64_t bytes) {
        if (!counting_)
            return;
        loader_cost_ += bytes;
        if (loader_cost_ > DATAFILE_LOADER_BUDGET)
            fail("loading the file up to here takes " + std::to_string(loader_cost_) +
                 " bytes, more than the " + std::to_string(DATAFILE_LOADER_BUDGET) +
                 " the loader may use");
    }

    // "ALL." and the objects after it (load_datafile_callback).
    void top_level(byte_reader bytes, datafile_summary &summary) {
        if (!bytes.has(4))
            fail("no data-file header (\"ALL.\") after the packfile magic");
        std::uint32_t header = bytes.m32();
        if (header == OLD_DATAFILE_MAGIC)
            fail("old-format data file (\"all.\"), which is not read");
        if (header != DATAFILE_MAGIC)
            fail("no data-file header (\"ALL.\") after the packfile magic");
        summary.types = objects(bytes);
    }

    // An object count, then that many objects, each after its properties
    // (load_file_object). Nothing may follow the last object.
    std::vector<std::uint32_t> objects(byte_reader &bytes) {
        if (!bytes.has(4))
            fail("the object count is missing");
        int count = as_int(bytes.m32());
        if (count < 0)
            fail("the object count is negative (" + std::to_string(count) + ")");
        if (!bytes.has(std::size_t(count) * SMALLEST_OBJECT))
            fail("the object count (" + std::to_string(count) + ") is more than the " +
                 plural(bytes.left(), "byte", "bytes") + " after it can hold");
        const bool top = depth_ == 0;
        if (top) {
            loaded_count_ = std::min(count, DATAFILE_OBJECTS_LOADED);
            counting_ = true;
            charge(ALLOCATION + DATAFILE_ENTRY * (loaded_count_ + 1));
            loaded_end_ = bytes.data();
        } else {
            charge(ALLOCATION + DATAFILE_ENTRY * (std::uint64_t(count) + 1));
        }
        std::vector<std::uint32_t> types;
        for (int c = 0; c < count; c++) {
            if (top)
                counting_ = c < DATAFILE_OBJECTS_LOADED;
            types.push_back(object(bytes, c));
            if (top && c < DATAFILE_OBJECTS_LOADED)
                loaded_end_ = bytes.data();
        }
        if (!bytes.empty())
            fail(plural(bytes.left(), "byte follows", "bytes follow") + " the last object");
        return types;
    }

    // Object number `c`: its properties, its type, its chunk (load_object).
    std::uint32_t object(byte_reader &bytes, int c) {
        const std::string number = "object " + std::to_string(c);
        std::uint32_t type = 0;
        at(number, [&] {
            if (bytes.empty())
                fail("missing: the file ends before it");
            type = bytes.m32();
            for (int p = 0; type == PROPERTY; p++) {
                if (p == DATAFILE_MAX_PROPERTIES)
                    fail("more than " + std::to_string(DATAFILE_MAX_PROPERTIES) + " properties");
                at("property " + std::to_string(p), [&] { property(bytes); });
                type = bytes.m32();
            }
            if (type == END_OF_LIST)
                fail("its type 0xFFFFFFFF marks the end of a list, not an object");
            where_.back() = number + " (" + datafile_type_name(type) + ")";
            charge(ALLOCATION);
            std::vector<unsigned char> unpacked;
            byte_reader payload = chunk(bytes, unpacked);
            check_payload(type, payload);
            if (!payload.empty())
                fail(plural(payload.left(), "byte is", "bytes are") + " left over at its end");
        });
        return type;
    }

    // "prop", a type and a size, then that many bytes (_load_property,
    // _add_property).
    void property(byte_reader &bytes) {
        std::uint32_t type = bytes.m32();
        if (type == END_OF_LIST)
            fail("its type 0xFFFFFFFF marks the end of a list, not a property");
        int size = as_int(bytes.m32());
        if (size < 0 || !bytes.has(size))
            fail("its size (" + std::to_string(size) + ") is more than the " +
                 plural(bytes.left(), "byte", "bytes") + " left");
        charge(ALLOCATION + PROPERTY_ENTRY + std::uint64_t(size) + 1);
        bytes.skip(size);
    }

    // The stored size, then the data size, negative when compressed
    // (pack_fopen_chunk). Returns the payload; compressed data is unpacked
    // into `unpacked`, which must outlive it.
    byte_reader chunk(byte_reader &bytes, std::vector<unsigned char> &unpacked) {
        if (!bytes.has(8))
            fail("its chunk sizes are missing: the file ends");
        int stored = as_int(bytes.m32());
        int size = as_int(bytes.m32());
        if (stored < 0 || !bytes.has(stored))
            fail("its stored size (" + std::to_string(stored) + ") is more than the " +
                 plural(bytes.left(), "byte", "bytes") + " left");
        if (size >= 0) {
            if (size != stored)
                fail("its chunk is not compressed but its sizes differ (" + std::to_string(stored) +
                     " stored, " + std::to_string(size) + ")");
            return bytes.take(size);
        }
        // Compressed: exactly the stored bytes must give exactly -size bytes.
        const std::size_t expected = -std::int64_t(size);
        if (expected > unpacked_allowance_)
            fail(TOO_MUCH);
        unpacked_allowance_ -= expected;
        byte_reader in = bytes.take(stored);
        std::size_t allowance = expected;
        unpacked.reserve(expected);
        lzss_decoder decoder(
            in.data(), stored, unpacked, allowance,
            "compressed data gives more than its " + plural(expected, "byte", "bytes"), false);
        decoder.decode_until(SIZE_MAX);
        if (unpacked.size() != expected)
            fail("compressed data gives " + std::to_string(unpacked.size()) + " of its " +
                 plural(expected, "byte", "bytes"));
        return byte_reader(unpacked.data(), unpacked.size());
    }

    // --- Payloads, one function per type the loader parses ---

    using payload_check = void (checker::*)(byte_reader &);
    struct object_type {
        std::uint32_t id;
        payload_check check;
    };

    void check_payload(std::uint32_t type, byte_reader &payload) {
        // Every type the library registers a loader for (datafile.c,
        // _initialize_datafile_types). Anything else, palettes and binary
        // data included, is loaded as raw bytes (load_data_object).
        static const object_type types[] = {
            {datafile_id("FILE"), &checker::nested_file},
            {datafile_id("BMP "), &checker::bitmap},
            {datafile_id("CMP "), &checker::compiled_sprite},
            {datafile_id("XCMP"), &checker::compiled_sprite},
            {datafile_id("RLE "), &checker::rle_sprite},
            {datafile_id("FONT"), &checker::font},
            {datafile_id("SAMP"), &checker::sample},
            {datafile_id("MIDI"), &checker::midi},
        };
        for (const object_type &t : types)
            if (t.id == type) {
                (this->*t.check)(payload);
                return;
            }
        charge(payload.left());
        payload.skip(payload.left());
    }

    // A data file inside the chunk (load_file_object).
    void nested_file(byte_reader &payload) {
        if (depth_ == DATAFILE_MAX_DEPTH)
            fail("data files nested more than " + std::to_string(DATAFILE_MAX_DEPTH) + " deep");
        depth_++;
        objects(payload);
        depth_--;
    }

    // Bytes a pixel takes in the file, by the depth field of bitmaps and
    // sprites (read_bitmap, read_rle_sprite); -32 is 32 bits with alpha.
    static int stored_pixel_bytes(int depth) {
        switch (depth) {
        case 8:
            return 1;
        case 15:
        case 16:
            return 2;
        case 24:
        case 32:
            return 3;
        case -32:
            return 4;
        default:
            return 0;
        }
    }

    // Bytes a pixel takes in a bitmap of that depth in memory.
    static int memory_pixel_bytes(int depth) {
        return depth == 8 ? 1 : depth == 15 || depth == 16 ? 2 : depth == 24 ? 3 : 4;
    }

    // A bitmap the loader creates (create_bitmap_ex): its record, a pointer
    // a line, the pixels.
    static std::uint64_t bitmap_cost(int depth, int w, int h) {
        return ALLOCATION + std::uint64_t(h) * sizeof(void *) +
               std::uint64_t(w) * h * memory_pixel_bytes(depth);
    }

    // An RLE sprite made from a 16-bit bitmap (get_rle_sprite), at most: a
    // run entry and a pixel for every pixel, and an end mark a line, of 2
    // bytes each.
    static std::uint64_t made_sprite_cost(int w, int h) {
        return ALLOCATION + 2 * (2 * std::uint64_t(w) * h + h);
    }

    // The depth field of a bitmap or sprite; fails unless it is one the
    // loader reads.
    static int depth_field(byte_reader &payload) {
        int depth = as_short(payload.m16());
        if (!stored_pixel_bytes(depth))
            fail("colour depth " + std::to_string(depth) + " is not one of 8, 15, 16, 24, 32");
        return depth;
    }

    // Width and height, neither 0 (create_bitmap_ex).
    static void dimensions(byte_reader &payload, int &w, int &h) {
        w = payload.m16();
        h = payload.m16();
        if (w == 0 || h == 0)
            fail("its size is " + std::to_string(w) + " x " + std::to_string(h) +
                 ", not a picture");
    }

    static void pixels(byte_reader &payload, int w, int h, int bytes_per_pixel) {
        std::uint64_t need = std::uint64_t(w) * h * bytes_per_pixel;
        if (!payload.has(need) || payload.left() != need)
            fail(std::to_string(w) + " x " + std::to_string(h) + " pixels of " +
                 plural(bytes_per_pixel, "byte", "bytes") + " need " +
                 plural(need, "byte", "bytes") + ", " + std::to_string(payload.left()) +
                 (payload.left() == 1 ? " is" : " are") + " there");
        payload.skip(need);
    }

    // Depth, width, height, pixels (load_bitmap_object, read_bitmap): read
    // at the stored depth, then converted to the display's. Gives the size.
    void bitmap(byte_reader &payload, int &w, int &h) {
        int depth = depth_field(payload);
        dimensions(payload, w, h);
        charge(bitmap_cost(depth, w, h) + bitmap_cost(LOADED_DEPTH, w, h));
        pixels(payload, w, h, stored_pixel_bytes(depth));
    }
    void bitmap(byte_reader &payload) {
        int w, h;
        bitmap(payload, w, h);
    }

    // Stored as a bitmap (read_compiled_sprite), which the library then
    // turns into a sprite (get_compiled_sprite, which is get_rle_sprite
    // where compiled sprites are not native code), by way of a scratch
    // buffer as large, which it keeps.
    void compiled_sprite(byte_reader &payload) {
        int w, h;
        bitmap(payload, w, h);
        charge(2 * made_sprite_cost(w, h));
    }

    // Depth, width, height, the size in memory, then h lines of runs, each
    // line ended by a marker (read_rle_sprite). The loader copies the runs
    // into `size` bytes unchecked, and draw_rle_sprite, which converts the
    // sprite to the display's depth, walks them; so every line must end,
    // stay within the width, and the whole must fill `size` exactly.
    void rle_sprite(byte_reader &payload) {
        int depth = depth_field(payload);
        int pixel_bytes = stored_pixel_bytes(depth);
        int w, h;
        dimensions(payload, w, h);
        int size = as_int(payload.m32());
        if (size < 0)
            fail("its size is negative (" + std::to_string(size) + ")");
        // The sprite as stored; at another depth than the display's, the
        // loader draws it into a bitmap of its depth, blits that to one of
        // the display's and makes a new sprite of it, however few runs the
        // file holds.
        charge(ALLOCATION + std::uint64_t(size));
        if (depth != LOADED_DEPTH)
            charge(bitmap_cost(depth, w, h) + bitmap_cost(LOADED_DEPTH, w, h) +
                   2 * made_sprite_cost(w, h));

        // Entries are 1 byte at 8 bits (0 ends a line), 2 at 15 and 16
        // (0xF81F ends a line), 4 at 24 and 32 (0xFF00FF ends a line);
        // positive entries are solid runs followed by their pixels,
        // negative ones transparent runs.
        // In memory a pixel takes as many bytes as an entry: 1 at 8 bits, 2 at
        // 15 and 16, 4 at 24 and 32.
        const int entry = depth == 8 ? 1 : depth == 15 || depth == 16 ? 2 : 4;
        std::uint64_t in_memory = 0;
        for (int y = 0; y < h; y++) {
            long long x = 0;
            for (;;) {
                long long run;
                if (entry == 1) {
                    run = static_cast<std::int8_t>(payload.u8());
                    if (run == 0)
                        break;
                } else if (entry == 2) {
                    unsigned v = payload.i16();
                    if (v == 0xF81F)
                        break;
                    run = static_cast<std::int16_t>(v);
                    // At 15 bits the marker in memory is 0x7C1F, which a
                    // solid run of that length would look like.
                    if (depth == 15 && v == 0x7C1F)
                        fail("line " + std::to_string(y) + " has a run of 31775 pixels");
                } else {
                    std::uint32_t v = payload.i32();
                    if (v == 0xFF00FF)
                        break;
                    run = static_cast<std::int32_t>(v);
                }
                in_memory += entry;
                long long pixels_in_run = run < 0 ? -run : run;
                if (pixels_in_run > w - x)
                    fail("line " + std::to_string(y) + " runs past the width of " +
                         std::to_string(w));
                x += pixels_in_run;
                if (run > 0) {
                    if (std::uint64_t(run) * pixel_bytes > payload.left())
                        fail("line " + std::to_string(y) + ": its pixels end early");
                    payload.skip(run * pixel_bytes);
                    in_memory += std::uint64_t(run) * entry;
                }
            }
            in_memory += entry; // the end-of-line marker
            if (in_memory > std::uint64_t(size))
                fail("its runs take more than its size of " + plural(size, "byte", "bytes"));
        }
        if (in_memory != std::uint64_t(size))
            fail("its runs take " + plural(in_memory, "byte", "bytes") + ", not its size of " +
                 std::to_string(size));
    }

    // A height of 0 (the format dat writes; the older fixed and proportional
    // fonts are refused), then ranges of glyphs (load_font_object, read_font).
    // All ranges must be mono or all colour: the font's destructor follows
    // the last range's kind, and a font without ranges has none.
    void font(byte_reader &payload) {
        int height = as_short(payload.m16());
        if (height != 0)
            fail("old-style font (height field " + std::to_string(height) + "), which is not read");
        int ranges = payload.m16();
        if (ranges == 0)
            fail("a font with no ranges");
        charge(ALLOCATION);
        bool first_mono = false;
        for (int r = 0; r < ranges; r++) {
            bool mono = false;
            at("range " + std::to_string(r), [&] { mono = font_range(payload); });
            if (r == 0)
                first_mono = mono;
            else if (mono != first_mono)
                fail("range " + std::to_string(r) + ": the font mixes mono and colour ranges");
        }
    }

    // A depth byte (1 or 255 mono; 0 or 8, 15, 16, 24, 32 colour), the first
    // and last character, then a glyph for each (read_font_mono,
    // read_font_color). Returns whether the range is mono.
    bool font_range(byte_reader &payload) {
        int depth = payload.u8();
        bool mono = depth == 1 || depth == 255;
        if (depth == 0)
            depth = 8;
        int pixel_bytes = mono ? 0 : stored_pixel_bytes(depth);
        if (!mono && !pixel_bytes)
            fail("colour depth " + std::to_string(depth) +
                 " is not one of 0 (8), 8, 15, 16, 24, 32");
        int begin = as_int(payload.m32());
        int last = as_int(payload.m32());
        if (begin < 0 || last < begin || last == INT_MAX)
            fail("characters " + std::to_string(begin) + " to " + std::to_string(last) +
                 " are not a range");
        std::uint64_t glyphs = std::uint64_t(last) - begin + 1;
        if (glyphs > payload.left() / 4)
            fail(plural(glyphs, "glyph", "glyphs") + " cannot fit in the " +
                 plural(payload.left(), "byte", "bytes") + " left");
        charge(ALLOCATION + glyphs * sizeof(void *));
        for (std::uint64_t g = 0; g < glyphs; g++) {
            int w, h;
            std::uint64_t bytes;
            if (mono) { // 1 bit a pixel, rows padded to whole bytes
                w = payload.m16();
                h = payload.m16();
                if (w > SHRT_MAX || h > SHRT_MAX) // FONT_GLYPH keeps them in shorts
                    fail("glyph " + std::to_string(g) + " is " + std::to_string(w) + " x " +
                         std::to_string(h) + ", more than a glyph can be");
                bytes = std::uint64_t((w + 7) / 8) * h;
                charge(ALLOCATION + bytes);
            } else { // a bitmap without a depth field (read_bitmap)
                dimensions(payload, w, h);
                bytes = std::uint64_t(w) * h * pixel_bytes;
                // 8-bit glyphs stay so; the others are converted.
                charge(bitmap_cost(depth, w, h) +
                       (depth == 8 ? 0 : bitmap_cost(LOADED_DEPTH, w, h)));
            }
            if (bytes > payload.left())
                fail("glyph " + std::to_string(g) + " (" + std::to_string(w) + " x " +
                     std::to_string(h) + ") needs " + plural(bytes, "byte", "bytes") + ", " +
                     std::to_string(payload.left()) + " are left");
            payload.skip(bytes);
        }
        return mono;
    }

    // Bits (negative for stereo), frequency, length, then the samples
    // (load_sample_object, read_sample).
    void sample(byte_reader &payload) {
        int bits = as_short(payload.m16());
        int channels = bits < 0 ? 2 : 1;
        if (bits != 8 && bits != 16 && bits != -8 && bits != -16)
            fail(std::to_string(bits) + " bits a sample is not 8 or 16 (or -8, -16 for stereo)");
        payload.m16(); // frequency: any
        std::uint64_t length = payload.m32();
        std::uint64_t need = length * channels * ((bits < 0 ? -bits : bits) / 8);
        if (need != payload.left())
            fail(plural(length, "sample", "samples") + " need " + plural(need, "byte", "bytes") +
                 ", " + std::to_string(payload.left()) + " are there");
        charge(ALLOCATION + need);
        payload.skip(need);
    }

    // Divisions, then 32 tracks, each a length and that many bytes
    // (load_midi_object, read_midi).
    void midi(byte_reader &payload) {
        payload.m16(); // divisions: any
        charge(ALLOCATION);
        for (int t = 0; t < 32; t++) {
            int length = as_int(payload.m32());
            if (length < 0 || std::size_t(length) > payload.left())
                fail("track " + std::to_string(t) + " is " + std::to_string(length) +
                     " bytes, more than the " + plural(payload.left(), "byte", "bytes") + " left");
            if (length > 0)
                charge(ALLOCATION + std::uint64_t(length));
            payload.skip(length);
        }
    }
};

} // namespace

std::string datafile_type_name(std::uint32_t type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((type >> shift) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

namespace {

std::string check(const unsigned char *bytes, std::size_t size, datafile_summary *summary,
                  std::vector<unsigned char> *own) {
    if (size > DATAFILE_MAX_BYTES)
        return "the file is " + std::to_string(size) + " bytes, more than the " +
               std::to_string(DATAFILE_MAX_BYTES) + " a data file may be";
    try {
        datafile_summary found;
        checker checking;
        std::size_t plain = 0;
        checking.file(byte_reader(bytes, size), found, own ? &plain : nullptr);
        if (own && found.loaded.empty()) {
            // A plain file: the loader's file is its beginning.
            own->resize(plain);
            found.loaded = std::move(*own);
            checking.finish_loaded_file(found.loaded);
        }
        if (summary)
            *summary = std::move(found);
        return "";
    } catch (const check_failure &failure) {
        return failure.what;
    }
}

} // namespace

std::string check_datafile(const unsigned char *bytes, std::size_t size,
                           datafile_summary *summary) {
    return check(bytes, size, summary, nullptr);
}

std::string check_datafile(std::vector<unsigned char> &&bytes, datafile_summary *summary) {
    return check(bytes.data(), bytes.size(), summary, &bytes);
}
