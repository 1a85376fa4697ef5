// libFuzzer target that reads its input as choices, not as a file: each
// input becomes a data file that is right in every field the format fixes,
// with hostile numbers wherever the format lets them be anything: sizes,
// counts, depths, runs, glyph ranges, nesting, properties with any bytes in
// their ids, compression of the whole file or of single objects.
//
// What must hold: such a file is refused only for going over one of the
// limits of block_file_limits.h, never as damaged; and a file that passes
// loads, and is read through (fuzz_load.h).
#include "block_file_limits.h"
#include "datafile/check.h"
#include "datafile_builder.h"
#include "fuzz_load.h"

#include <allegro.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Pixel and sample bytes one input may make: one input in ten enough to
// reach every limit, the others less, so that most runs are quick.
constexpr std::size_t MOST_DATA = 17u << 20, MOST_DATA_USUALLY = 1u << 20;

// The most pixels of a sprite the library converts (RLE sprites not at 16
// bits, compiled sprites) among the objects it loads. get_rle_sprite grows
// its buffer 1 KB at a time, so making a sprite of n bytes copies about
// n * n / 2048 bytes where realloc copies: glibc's moves large blocks
// without copying, the sanitizers' allocator copies every time, and a sprite
// of a million pixels takes the sanitized library over 10 s (the painter,
// which loads bitmaps only, never makes one). A cost of the sanitized build,
// not a hang, so kept below the campaign's time-out here.
constexpr std::uint64_t MOST_CONVERTED_SPRITE = 1u << 17;

class generator {
  public:
    explicit generator(FuzzedDataProvider &in)
        : in_(in),
          data_left_(in.ConsumeProbability<float>() < 0.1f ? MOST_DATA : MOST_DATA_USUALLY) {}

    byte_buffer file() {
        int count = 0;
        const byte_buffer all = objects(0, count);
        const byte_buffer plain = write_datafile(count, all);
        return in_.ConsumeBool() ? packed_whole(plain) : plain;
    }

  private:
    FuzzedDataProvider &in_;
    std::size_t data_left_;
    bool loaded_ = false; // the object is one the loader is given

    int pick(int low, int high) { return in_.ConsumeIntegralInRange<int>(low, high); }

    // A width or height: the edges of the display, of a byte, a short, and
    // of the format's 16 bits, or anything.
    int dimension() {
        static const int edges[] = {1,    2,    3,    7,     8,     40,    127,   128,
                                    255,  256,  599,  600,   601,   799,   800,   801,
                                    1024, 4095, 4096, 31775, 32767, 32768, 65534, 65535};
        if (in_.ConsumeBool())
            return edges[pick(0, sizeof edges / sizeof *edges - 1)];
        return pick(1, 65535);
    }

    // Makes w x h fit the data still allowed at `pixel_bytes` a pixel.
    void fit(int &w, int &h, int pixel_bytes) {
        const std::size_t most = data_left_ / pixel_bytes;
        if (std::size_t(w) > most)
            w = std::max<std::size_t>(1, most);
        if (std::size_t(w) * h > most)
            h = std::max<std::size_t>(1, most / w);
        data_left_ -= std::min(data_left_, std::size_t(w) * h * pixel_bytes);
    }

    // n bytes of pixels or samples: one colour, a few, or noise.
    void fill(byte_buffer &b, std::size_t n) {
        const int kind = pick(0, 2);
        const unsigned char first = in_.ConsumeIntegral<unsigned char>();
        const unsigned char second = in_.ConsumeIntegral<unsigned char>();
        std::uint32_t noise = first * 2654435761u + second;
        for (std::size_t k = 0; k < n; k++) {
            if (kind == 0)
                b.push_back(first);
            else if (kind == 1)
                b.push_back(k % 7 < 3 ? first : second);
            else
                b.push_back((noise = noise * 1103515245u + 12345u) >> 24);
        }
    }

    static int stored_pixel_bytes(int depth) {
        return depth == 8 ? 1 : depth == 15 || depth == 16 ? 2 : depth == -32 ? 4 : 3;
    }
    int depth() {
        static const int depths[] = {8, 15, 16, 24, 32, -32};
        return depths[pick(0, 5)];
    }

    // Any four bytes but the loader's end-of-list mark.
    std::uint32_t any_id() {
        std::uint32_t id = in_.ConsumeIntegral<std::uint32_t>();
        return id == 0xFFFFFFFF ? 0xFFFFFFFE : id;
    }

    // Keeps a sprite the library converts within MOST_CONVERTED_SPRITE.
    void convertible(int w, int &h) const {
        if (loaded_ && std::uint64_t(w) * h > MOST_CONVERTED_SPRITE)
            h = std::max<std::uint64_t>(1, MOST_CONVERTED_SPRITE / w);
    }

    byte_buffer bitmap(bool compiled = false) {
        byte_buffer b;
        const int d = depth();
        int w = dimension(), h = dimension();
        if (compiled)
            convertible(w, h);
        fit(w, h, stored_pixel_bytes(d));
        append_m16(b, d & 0xFFFF);
        append_m16(b, w);
        append_m16(b, h);
        fill(b, std::size_t(w) * h * stored_pixel_bytes(d));
        return b;
    }

    // Lines of solid and transparent runs within the width, or empty
    // lines, each ended by its depth's marker; the size is what the runs
    // take in memory.
    byte_buffer rle_sprite() {
        const int d = depth();
        const int entry = d == 8 ? 1 : d == 15 || d == 16 ? 2 : 4;
        const int pixel_bytes = stored_pixel_bytes(d);
        const long longest_solid = d == 8 ? 127 : entry == 2 ? 32767 : 65535;
        const long longest_gap = d == 8 ? 128 : entry == 2 ? 32768 : 65535;
        // No fit: a sprite's area costs the file nothing, which is the point.
        const int w = dimension();
        int h = dimension();
        if (d != 16)
            convertible(w, h);
        const bool empty_lines = in_.ConsumeBool();
        byte_buffer runs;
        std::uint64_t in_memory = 0;
        auto put_entry = [&](std::int32_t v) {
            if (entry == 1)
                runs.push_back(static_cast<unsigned char>(v));
            else if (entry == 2)
                append_i16(runs, static_cast<std::uint16_t>(v));
            else
                append_i32(runs, static_cast<std::uint32_t>(v));
            in_memory += entry;
        };
        for (int y = 0; y < h; y++) {
            for (long x = 0; !empty_lines && x < w && in_.remaining_bytes() > 0;) {
                const bool solid = in_.ConsumeBool();
                long run = pick(1, int(std::min<long>(w - x, solid ? longest_solid : longest_gap)));
                // Values a run may not take: the end-of-line markers.
                if (entry == 2 && (run == 31775 || run == 2017))
                    run--;
                if (run == 0)
                    break;
                if (solid && std::size_t(run) * pixel_bytes > data_left_)
                    break;
                put_entry(solid ? run : -run);
                if (solid) {
                    data_left_ -= run * pixel_bytes;
                    fill(runs, run * pixel_bytes);
                    in_memory += std::uint64_t(run) * entry;
                }
                x += run;
            }
            if (entry == 1)
                runs.push_back(0);
            else if (entry == 2)
                append_i16(runs, 0xF81F);
            else
                append_i32(runs, 0xFF00FF);
            in_memory += entry;
        }
        byte_buffer b;
        append_m16(b, d & 0xFFFF);
        append_m16(b, w);
        append_m16(b, h);
        append_m32(b, in_memory);
        append_bytes(b, runs);
        return b;
    }

    // New-style font: ranges all mono or all colour, each from any first
    // character, of tiny or large glyphs.
    byte_buffer font() {
        byte_buffer b;
        append_m16(b, 0);
        const int ranges = pick(1, 4);
        append_m16(b, ranges);
        const bool mono = in_.ConsumeBool();
        for (int r = 0; r < ranges; r++) {
            static const int colour_depths[] = {0, 8, 15, 16, 24, 32};
            const int d = mono ? (in_.ConsumeBool() ? 1 : 255) : colour_depths[pick(0, 5)];
            const int pixel_bytes = d == 0 || d == 8 ? 1 : d == 15 || d == 16 ? 2 : 3;
            const int begin = pick(0, 0x10FFFF);
            const int glyphs = in_.ConsumeBool() ? pick(1, 300) : pick(1, 200000);
            b.push_back(d);
            append_m32(b, begin);
            append_m32(b, begin + glyphs - 1);
            int w = mono ? pick(0, 32767) : dimension(), h = mono ? pick(0, 32767) : dimension();
            for (int g = 0; g < glyphs; g++) {
                if (mono) {
                    std::size_t need = std::size_t((w + 7) / 8) * h;
                    if (need > data_left_)
                        w = h = 0, need = 0;
                    data_left_ -= need;
                    append_m16(b, w);
                    append_m16(b, h);
                    fill(b, need);
                } else {
                    fit(w, h, pixel_bytes);
                    append_m16(b, w);
                    append_m16(b, h);
                    fill(b, std::size_t(w) * h * pixel_bytes);
                }
            }
        }
        return b;
    }

    byte_buffer sample() {
        static const int kinds[] = {8, 16, -8, -16};
        const int bits = kinds[pick(0, 3)];
        const int frame_bytes = (bits < 0 ? 2 : 1) * (std::abs(bits) / 8);
        int length = pick(0, 1 << 22), one = 1;
        fit(length, one, frame_bytes);
        byte_buffer b;
        append_m16(b, bits & 0xFFFF);
        append_m16(b, in_.ConsumeIntegral<std::uint16_t>());
        append_m32(b, length);
        fill(b, std::size_t(length) * frame_bytes);
        return b;
    }

    byte_buffer midi() {
        byte_buffer b;
        append_m16(b, in_.ConsumeIntegral<std::uint16_t>());
        for (int t = 0; t < 32; t++) {
            int length = in_.ConsumeBool() ? 0 : pick(1, 1 << 16), one = 1;
            fit(length, one, 1);
            append_m32(b, length);
            fill(b, length);
        }
        return b;
    }

    byte_buffer raw() {
        int length = in_.ConsumeBool() ? pick(0, 64) : pick(0, 1 << 24), one = 1;
        fit(length, one, 1);
        byte_buffer b;
        fill(b, length);
        return b;
    }

    // The objects, each after its properties, and their `count`. Deeper
    // than the limit sometimes, so that the limit is tried too.
    byte_buffer objects(int depth, int &count) {
        count = depth > 0 && in_.ConsumeBool()           ? pick(0, 3)
                : in_.ConsumeProbability<float>() < 0.9f ? pick(0, 12)
                                                         : pick(0, 3000);
        byte_buffer b;
        for (int c = 0; c < count; c++) {
            if (depth == 0)
                loaded_ = c < DATAFILE_OBJECTS_LOADED;
            const int properties =
                in_.ConsumeProbability<float>() < 0.95f ? pick(0, 3) : pick(250, 257);
            for (int p = 0; p < properties; p++) {
                const std::uint32_t id = any_id();
                append_bytes(b, property(id, text(in_.ConsumeRandomLengthString(40))));
            }
            // The first eight are bitmaps more often than not: block sets.
            int kind = c < 8 && depth == 0 && in_.ConsumeBool() ? 0 : pick(0, 8);
            if (kind == 7 && depth > DATAFILE_MAX_DEPTH)
                kind = 6;
            static const char *const types[] = {"BMP ", "RLE ", "CMP ", "FONT", "SAMP",
                                                "MIDI", "DATA", "FILE", "XCMP"};
            std::uint32_t type = 0;
            for (int k = 0; k < 4; k++)
                type = type << 8 | static_cast<unsigned char>(types[kind][k]);
            if (kind == 6 && in_.ConsumeBool())
                type = any_id();    // raw bytes under any type the loader has no reader for
            if (type == 0x70726F70) // "prop" would start a property instead
                type = 0x70726F71;
            byte_buffer payload;
            switch (kind) {
            case 0:
                payload = bitmap();
                break;
            case 2:
            case 8:
                payload = bitmap(true);
                break;
            case 1:
                payload = rle_sprite();
                break;
            case 3:
                payload = font();
                break;
            case 4:
                payload = sample();
                break;
            case 5:
                payload = midi();
                break;
            case 7: {
                int inner = 0;
                const byte_buffer nested = objects(depth + 1, inner);
                payload = m32_of(inner) + nested;
                break;
            }
            default:
                payload = raw();
                break;
            }
            const bool packed = in_.ConsumeBool();
            append_bytes(b, packed ? m32_of(type) + packed_chunk(payload, lzss_pack)
                                   : object(type, payload));
        }
        return b;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        fuzz_broken("cannot start the library", "install_allegro");
    set_color_depth(16); // as the painter: the loader converts to 16 bits
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const byte_buffer file = generator(in).file();
    // To look at a finding: GENERATED_FILE=f.dat block-file-generator INPUT
    if (const char *keep = std::getenv("GENERATED_FILE"))
        std::ofstream(keep, std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), file.size());
    const datafile_verdict refused = load_checked(file.data(), file.size());
    if (refused && refused->kind != refusal_kind::over_a_limit)
        fuzz_broken("a file right in every field was refused", refused->line);
    return 0;
}
