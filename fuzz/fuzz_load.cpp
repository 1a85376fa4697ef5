/*
 * Takes raw bytes through the check, the cut for the loader, Allegro's loader and a full read,
 * then unloads the result. A refusal by the check is an ordinary outcome and goes back to the
 * caller; a failure after that point aborts the process. The library must be installed before the
 * first call, since loading and drawing rely on it.
 */
#include "fuzz_load.h"

#include "platform/library.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Touches what the loader made of one object, so that anything it got
// wrong is read by the sanitizers.
long read_through(const DATAFILE &object, int depth) {
    long sum = 0;
    switch (object.type) {
    case DAT_FILE: {
        const DATAFILE *inner = static_cast<const DATAFILE *>(object.dat);
        // The array carries no count: its DAT_END entry ends it, here as at the top level.
        for (int i = 0; inner[i].type != DAT_END; i++)
            sum += read_through(inner[i], depth + 1);
        break;
    }
    case DAT_BITMAP: {
        BITMAP *bitmap = static_cast<BITMAP *>(object.dat);
        for (int y = 0; y < bitmap->h; y++)
            for (int x = 0; x < bitmap->w; x++)
                sum += getpixel(bitmap, x, y);
        break;
    }
    case DAT_RLE_SPRITE:
    case DAT_C_SPRITE:
    case DAT_XC_SPRITE: {
        // Drawn, half outside, onto a bitmap of its depth.
        RLE_SPRITE *sprite = static_cast<RLE_SPRITE *>(object.dat);
        BITMAP *target = create_bitmap_ex(sprite->color_depth, 64, 64);
        if (!target)
            fuzz_broken("cannot make a bitmap to draw on", "64 x 64");
        // A 20 x 10 sprite goes to (-10, -5), so clipping runs and target pixel (0, 0) comes from
        // sprite pixel (10, 5).
        draw_rle_sprite(target, sprite, -sprite->w / 2, -sprite->h / 2);
        sum += getpixel(target, 0, 0);
        destroy_bitmap(target);
        break;
    }
    default:
        break;
    }
    // The list may be null, and is walked for every type, even those whose data the switch leaves
    // alone.
    for (const DATAFILE_PROPERTY *p = object.prop; p && p->type != DAT_END; p++)
        sum += p->dat[0];
    return sum;
}

} // namespace

void fuzz_broken(const char *what, const std::string &detail) {
    std::fprintf(stderr, "fuzz: %s: %s\n", what, detail.c_str());
    // An abort counts as a crash to libFuzzer, which then keeps the input.
    std::abort();
}

datafile_verdict load_checked(const unsigned char *bytes, std::size_t size) {
    checked_datafile checked = check_datafile(bytes, size);
    if (!checked)
        return verdict_of(checked);
    // Of a plain file, only the beginning goes to the loader: only that is
    // copied.
    const std::size_t own_bytes = checked.value().unpacked.empty() ? checked.value().loaded_end : 0;
    // own_bytes is worked out beforehand because this call moves the checked value away.
    const std::vector<unsigned char> loaded = cut_loader_file(
        std::vector<unsigned char>(bytes, bytes + own_bytes), std::move(checked.value()));
    const result<DATAFILE *, handover_problem> handed = load_datafile_bytes(loaded);
    if (!handed && handed.failure().kind == handover_problem::not_loaded)
        fuzz_broken("the check passed a file the library cannot load", "load_datafile failed");
    if (!handed)
        fuzz_broken("cannot hand the checked bytes to the loader", handed.failure().line);
    DATAFILE *file = handed.value();
    long sum = 0;
    for (int i = 0; file[i].type != DAT_END; i++)
        sum += read_through(file[i], 0);
    if (sum == -1)
        std::fprintf(stderr, "(never printed: keeps the reads)\n");
    unload_datafile(file);
    return std::nullopt;
}
