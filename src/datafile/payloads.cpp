#include "datafile/payloads.h"

#include "datafile/failure.h"
#include "datafile/loader_cost.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// The depth field of a bitmap or sprite; fails unless it is one the loader
// reads.
const pixel_format &depth_field(byte_reader &payload) {
    const int depth = as_short(read_m16(payload));
    const pixel_format *format = pixel_format_of(depth);
    if (!format)
        fail_damaged(filled(words("colour depth %s is not one of 8, 15, 16, 24, 32"),
                            {std::to_string(depth)}));
    return *format;
}

// Width and height, neither 0 (create_bitmap_ex).
void dimensions(byte_reader &payload, int &w, int &h) {
    w = read_m16(payload);
    h = read_m16(payload);
    if (w == 0 || h == 0)
        fail_damaged(filled(words("its size is %s x %s, not a picture"),
                            {std::to_string(w), std::to_string(h)}));
}

// Exactly w x h pixels, to the end of the payload.
void pixels(byte_reader &payload, int w, int h, int bytes_per_pixel) {
    const std::uint64_t need = std::uint64_t(w) * h * bytes_per_pixel;
    if (!has_bytes(payload, need) || bytes_left(payload) != need)
        fail_damaged(filled(
            /* TRANSLATORS: the third and fourth %s are counts of bytes, such as "3 bytes" */
            words_n("%s x %s pixels of %s need %s, %s is there",
                    "%s x %s pixels of %s need %s, %s are there", bytes_left(payload)),
            {std::to_string(w), std::to_string(h),
             counted(bytes_per_pixel, words_n("%s byte", "%s bytes", bytes_per_pixel)),
             counted(need, words_n("%s byte", "%s bytes", need)), grouped(bytes_left(payload))}));
    skip_bytes(payload, need);
}

// Depth, width, height, pixels (load_bitmap_object, read_bitmap). Gives
// the size.
void bitmap(walk_state &state, byte_reader &payload, int &w, int &h) {
    const pixel_format &format = depth_field(payload);
    dimensions(payload, w, h);
    charge(state.budget, bitmap_cost(format.depth, w, h));
    pixels(payload, w, h, format.file_bytes);
}

// A depth byte (1 or 255 mono; 0 or 8, 15, 16, 24, 32 colour), the first
// and last character, then a glyph for each (read_font_mono,
// read_font_color). Returns whether the range is mono.
bool font_range(walk_state &state, byte_reader &payload) {
    int depth = read_u8(payload);
    const bool mono = depth == 1 || depth == 255;
    if (depth == 0)
        depth = 8;
    const pixel_format *format = mono ? nullptr : pixel_format_of(depth);
    if (!mono && !format)
        fail_damaged(filled(words("colour depth %s is not one of 0 (8), 8, 15, 16, 24, 32"),
                            {std::to_string(depth)}));
    const int begin = as_int(read_m32(payload));
    const int last = as_int(read_m32(payload));
    if (begin < 0 || last < begin || last == INT_MAX)
        fail_damaged(filled(words("characters %s to %s are not a range"),
                            {std::to_string(begin), std::to_string(last)}));
    const std::uint64_t glyphs = std::uint64_t(last) - begin + 1;
    if (glyphs > bytes_left(payload) / 4)
        fail_damaged(filled(
            /* TRANSLATORS: the second %s is a count of bytes, such as "3 bytes" */
            words_n("%s glyph cannot fit in the %s left", "%s glyphs cannot fit in the %s left",
                    glyphs),
            {grouped(glyphs),
             counted(bytes_left(payload), words_n("%s byte", "%s bytes", bytes_left(payload)))}));
    charge(state.budget, font_range_cost(glyphs));
    for (std::uint64_t g = 0; g < glyphs; g++) {
        int w, h;
        std::uint64_t bytes;
        if (mono) { // 1 bit a pixel, rows padded to whole bytes
            w = read_m16(payload);
            h = read_m16(payload);
            if (w > SHRT_MAX || h > SHRT_MAX) // FONT_GLYPH keeps them in shorts
                fail_not_for_this_loader(
                    filled(words("glyph %s is %s x %s, more than a glyph can be"),
                           {std::to_string(g), std::to_string(w), std::to_string(h)}));
            bytes = std::uint64_t((w + 7) / 8) * h;
            charge(state.budget, mono_glyph_cost(bytes));
        } else { // a bitmap without a depth field (read_bitmap)
            dimensions(payload, w, h);
            bytes = std::uint64_t(w) * h * format->file_bytes;
            charge(state.budget, colour_glyph_cost(depth, w, h));
        }
        if (bytes > bytes_left(payload))
            fail_damaged(filled(
                /* TRANSLATORS: the fourth %s is a count of bytes, such as "3 bytes" */
                words("glyph %s (%s x %s) needs %s, %s are left"),
                {std::to_string(g), std::to_string(w), std::to_string(h),
                 counted(bytes, words_n("%s byte", "%s bytes", bytes)),
                 grouped(bytes_left(payload))}));
        skip_bytes(payload, bytes);
    }
    return mono;
}

// The next entry of an RLE sprite's line `y`: a run of pixels, solid when
// positive (its pixels follow) and transparent when negative; or none at the
// line's end-of-line mark. Entries are 1 byte at 8 bits (0 ends a line), 2
// at 15 and 16 (0xF81F), 4 at 24 and 32 (0xFF00FF); in memory a pixel takes
// as many bytes as an entry.
std::optional<long long> next_run(byte_reader &payload, const pixel_format &format, int y) {
    switch (format.rle_bytes) {
    case 1: {
        const long long run = static_cast<std::int8_t>(read_u8(payload));
        return run == 0 ? std::nullopt : std::optional<long long>(run);
    }
    case 2: {
        const unsigned v = read_i16(payload);
        if (v == 0xF81F)
            return std::nullopt;
        // At 15 bits the mark in memory is 0x7C1F, which a solid run of that
        // length would look like.
        if (format.depth == 15 && v == 0x7C1F)
            fail_not_for_this_loader(
                filled(words("line %s has a run of 31775 pixels"), {std::to_string(y)}));
        return static_cast<std::int16_t>(v);
    }
    default: {
        const std::uint32_t v = read_i32(payload);
        if (v == 0xFF00FF)
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    }
}

} // namespace

void check_bitmap(walk_state &state, byte_reader &payload) {
    int w, h;
    bitmap(state, payload, w, h);
}

// Stored as a bitmap (read_compiled_sprite), which the library then turns
// into a sprite.
void check_compiled_sprite(walk_state &state, byte_reader &payload) {
    int w, h;
    bitmap(state, payload, w, h);
    charge(state.budget, compiled_sprite_cost(w, h));
}

// Depth, width, height, the size in memory, then h lines of runs, each
// line ended by a marker (read_rle_sprite). The loader copies the runs into
// `size` bytes unchecked, and draw_rle_sprite, which converts the sprite to
// the display's depth, walks them; so every line must end, stay within the
// width, and the whole must fill `size` exactly.
void check_rle_sprite(walk_state &state, byte_reader &payload) {
    const pixel_format &format = depth_field(payload);
    int w, h;
    dimensions(payload, w, h);
    const int size = as_int(read_m32(payload));
    if (size < 0)
        fail_damaged(filled(words("its size is negative (%s)"), {std::to_string(size)}));
    charge(state.budget, rle_sprite_cost(size));
    charge(state.budget, rle_conversion_cost(format.depth, w, h));

    const int entry = format.rle_bytes;
    std::uint64_t in_memory = 0;
    for (int y = 0; y < h; y++) {
        long long x = 0;
        while (const std::optional<long long> run = next_run(payload, format, y)) {
            in_memory += entry;
            const long long pixels_in_run = *run < 0 ? -*run : *run;
            if (pixels_in_run > w - x)
                fail_damaged(filled(words("line %s runs past the width of %s"),
                                    {std::to_string(y), std::to_string(w)}));
            x += pixels_in_run;
            if (*run > 0) {
                if (std::uint64_t(*run) * format.file_bytes > bytes_left(payload))
                    fail_damaged(
                        filled(words("line %s: its pixels end early"), {std::to_string(y)}));
                skip_bytes(payload, *run * format.file_bytes);
                in_memory += std::uint64_t(*run) * entry;
            }
        }
        in_memory += entry; // the end-of-line marker
        if (in_memory > std::uint64_t(size))
            fail_damaged(
                counted(size, words_n("its runs take more than its size of %s byte",
                                      "its runs take more than its size of %s bytes", size)));
    }
    if (in_memory != std::uint64_t(size))
        fail_damaged(filled(words_n("its runs take %s byte, not its size of %s",
                                    "its runs take %s bytes, not its size of %s", in_memory),
                            {grouped(in_memory), grouped(std::uint64_t(size))}));
}

// A height of 0 (the format dat writes; the older fixed and proportional
// fonts are not read), then ranges of glyphs (load_font_object, read_font).
// All ranges must be mono or all colour: the font's destructor follows the
// last range's kind, and a font without ranges has none.
void check_font(walk_state &state, byte_reader &payload) {
    const int height = as_short(read_m16(payload));
    if (height != 0)
        fail_not_for_this_loader(
            filled(words("old-style font (height field %s), which is not read"),
                   {std::to_string(height)}));
    const int ranges = read_m16(payload);
    if (ranges == 0)
        fail_not_for_this_loader(words("a font with no ranges"));
    charge(state.budget, font_cost());
    bool first_mono = false;
    for (int r = 0; r < ranges; r++) {
        state.where.push_back({walk_place::of::range, r, ""});
        const bool mono = font_range(state, payload);
        state.where.pop_back();
        if (r == 0)
            first_mono = mono;
        else if (mono != first_mono)
            fail_not_for_this_loader(filled(
                words("range %s: the font mixes mono and colour ranges"), {std::to_string(r)}));
    }
}

// Bits (negative for stereo), frequency, length, then the samples
// (load_sample_object, read_sample).
void check_sample(walk_state &state, byte_reader &payload) {
    const int bits = as_short(read_m16(payload));
    const int channels = bits < 0 ? 2 : 1;
    if (bits != 8 && bits != 16 && bits != -8 && bits != -16)
        fail_damaged(filled(words("%s bits a sample is not 8 or 16 (or -8, -16 for stereo)"),
                            {std::to_string(bits)}));
    read_m16(payload); // frequency: any
    const std::uint64_t length = read_m32(payload);
    const std::uint64_t need = length * channels * ((bits < 0 ? -bits : bits) / 8);
    if (need != bytes_left(payload))
        fail_damaged(filled(
            /* TRANSLATORS: the second %s is a count of bytes, such as "3 bytes" */
            words_n("%s sample needs %s, %s are there", "%s samples need %s, %s are there", length),
            {grouped(length), counted(need, words_n("%s byte", "%s bytes", need)),
             grouped(bytes_left(payload))}));
    charge(state.budget, sample_cost(need));
    skip_bytes(payload, need);
}

// Divisions, then 32 tracks, each a length and that many bytes
// (load_midi_object, read_midi).
void check_midi(walk_state &state, byte_reader &payload) {
    read_m16(payload); // divisions: any
    charge(state.budget, midi_cost());
    for (int t = 0; t < 32; t++) {
        const int length = as_int(read_m32(payload));
        if (length < 0)
            fail_damaged(filled(words("the size of track %s is negative (%s)"),
                                {std::to_string(t), std::to_string(length)}));
        if (std::size_t(length) > bytes_left(payload))
            fail_damaged(filled(
                /* TRANSLATORS: the third %s is a count of bytes, such as "3 bytes" */
                words_n("track %s is %s byte, more than the %s left",
                        "track %s is %s bytes, more than the %s left", length),
                {std::to_string(t), grouped(length),
                 counted(bytes_left(payload),
                         words_n("%s byte", "%s bytes", bytes_left(payload)))}));
        charge(state.budget, midi_track_cost(length));
        skip_bytes(payload, length);
    }
}
