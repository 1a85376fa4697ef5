// BMP to a picture, by our own code from a checked header: every kind the
// manual page promises (1, 4, 8, 16, 24 and 32 bits a pixel; Windows 3 to 5
// and OS/2 headers; colour masks of any contiguous bits in any order; rows
// top or bottom first), and alpha where the header has an alpha mask.
// Everything the decoding will touch is checked to be in the file before a
// pixel is read, and the size before anything is allocated. A file is
// damaged when a pixel depends on what is wrong with it (a colour table
// said longer than its room, a colour index past the table); a header field
// no pixel depends on (the file's size, the pixels' size, density, planes)
// is not read at all, as old paint programs wrote them wrong.
#include "blocks_tool/picture.h"
#include "blocks_tool/picture/size.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

std::uint32_t le16(const bytes &b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
std::uint32_t le32(const bytes &b, std::size_t at) {
    return le16(b, at) | std::uint32_t(le16(b, at + 2)) << 16;
}

constexpr std::size_t FILE_HEADER = 14;
constexpr std::size_t INFO_V3 = 40; // Windows 3; the later ones begin with the same fields
constexpr std::size_t INFO_OS2 = 12;
enum : std::uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6
};

// One colour channel within a pixel's bits.
struct channel {
    std::uint32_t mask = 0;
    int shift = 0, width = 0;
};

channel channel_of(std::uint32_t mask) {
    channel c;
    c.mask = mask;
    if (mask) {
        while (!(mask >> c.shift & 1))
            c.shift++;
        while (c.shift + c.width < 32 && mask >> (c.shift + c.width) & 1)
            c.width++;
    }
    return c;
}

// Whether the mask's bits are all side by side (none is).
bool contiguous(const channel &c) {
    const std::uint64_t bits = ((std::uint64_t(1) << c.width) - 1) << c.shift;
    return bits == c.mask;
}

// The channel's value as 8 bits, its largest 255. Up to 8 bits widened by
// repeating them (5 bits v become v << 3 | v >> 2), as paint programs do;
// wider ones rounded to the nearest, as a PNG's 16-bit channels are.
unsigned char widened(const channel &c, std::uint32_t pixel) {
    if (c.width == 0)
        return 0;
    const std::uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.width > 8) {
        const std::uint64_t most = (std::uint64_t(1) << c.width) - 1;
        return static_cast<unsigned char>((v * std::uint64_t(255) + most / 2) / most);
    }
    std::uint32_t out = v;
    int have = c.width;
    for (; have < 8; have += c.width)
        out = out << c.width | v;
    return static_cast<unsigned char>(out >> (have - 8));
}

struct bmp_layout {
    std::int64_t width = 0, height = 0; // height > 0
    bool top_down = false;
    int bits = 0;
    channel channels[4]; // red, green, blue, alpha (its mask 0: opaque)
    bytes palette;       // blue, green, red per colour, full 8 bits
    std::size_t pixels_at = 0, stride = 0;
};

std::string damaged(const std::string &what) {
    return filled(words("is a damaged BMP: %s"), {what});
}

// Whether the colour masks say clearly where each channel is: each of
// contiguous bits within the pixel, no bit in two. A colour whose mask is
// 0 is 0; alpha whose mask is 0 is opaque.
bool clear_masks(int bits, const std::uint32_t m[4]) {
    std::uint32_t taken = 0;
    for (int c = 0; c < 4; c++) {
        if ((m[c] & taken) || (bits == 16 && m[c] > 0xFFFF) || !contiguous(channel_of(m[c])))
            return false;
        taken |= m[c];
    }
    return true;
}

// Reads and checks everything about a BMP but its pixels: a layout that
// comes back says where each row is, and every row is in the file.
result<bmp_layout> parse(const bytes &f) {
    bmp_layout l;
    if (f.size() < FILE_HEADER + 4)
        return fail(damaged(words("its header is cut short")));
    const std::uint32_t pixels_at = le32(f, 10);
    const std::uint32_t info_size = le32(f, FILE_HEADER);
    // 12: OS/2; 40: Windows 3; 52 and 56: with colour masks; 108 and 124:
    // Windows 4 and 5, as paint programs write them today.
    if (info_size != INFO_OS2 && info_size != INFO_V3 && info_size != 52 && info_size != 56 &&
        info_size != 108 && info_size != 124)
        return fail(filled(words("is a BMP with a %s-byte header, a kind that is not read: save it "
                                 "as PNG"),
                           {std::to_string(info_size)}));
    if (f.size() < FILE_HEADER + info_size)
        return fail(damaged(words("its header is cut short")));

    const std::size_t i = FILE_HEADER;
    std::uint32_t compression = BI_RGB, colours_used = 0;
    std::size_t entry = 4;
    if (info_size == INFO_OS2) {
        l.width = le16(f, i + 4);
        l.height = le16(f, i + 6);
        l.bits = le16(f, i + 10);
        entry = 3;
    } else {
        l.width = std::int32_t(le32(f, i + 4));
        l.height = std::int32_t(le32(f, i + 8));
        l.bits = le16(f, i + 14);
        compression = le32(f, i + 16);
        colours_used = le32(f, i + 32);
    }
    l.top_down = l.height < 0;
    l.height = l.top_down ? -l.height : l.height;
    if (l.width <= 0 || l.height == 0)
        return fail(damaged(filled(words("it is %s x %s pixels"),
                                   {std::to_string(l.width), std::to_string(l.height)})));
    if (!fits_a_block(l.width, l.height))
        return fail(too_large(l.width, l.height));

    // The compression before the bits: a BMP holding a JPEG or PNG says 0
    // bits a pixel, as those methods define it, and is not damaged.
    if (compression == BI_RLE8 || compression == BI_RLE4)
        return fail(
            words("is a run-length compressed BMP, a kind that is not read: save it uncompressed"));
    const bool bitfields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    if (compression != BI_RGB && !bitfields)
        return fail(
            filled(words("is a BMP compressed with method %s, a kind that is not read: save "
                         "it uncompressed"),
                   {std::to_string(compression)}));
    // 2 bits (Windows CE) and 64 (16 a channel) are BMPs some programs
    // write, of a kind not read here; any other count is no BMP's.
    if (l.bits == 2 || l.bits == 64)
        return fail(filled(words("is a BMP of %s bits a pixel, a kind that is not read: save it "
                                 "as PNG"),
                           {std::to_string(l.bits)}));
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
        return fail(damaged(filled(words("%s bits a pixel"), {std::to_string(l.bits)})));

    // Without masks: 5-5-5 at 16 bits, 8-8-8 at 24 and 32, no alpha.
    std::uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
    if (l.bits >= 24)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    // The colour masks: after a Windows 3 header, inside the later ones,
    // at the same place either way.
    std::size_t tables_end = FILE_HEADER + info_size;
    if (bitfields) {
        if (l.bits != 16 && l.bits != 32)
            return fail(damaged(
                filled(words("colour masks for %s bits a pixel"), {std::to_string(l.bits)})));
        const int count = compression == BI_ALPHABITFIELDS || info_size >= 56 ? 4 : 3;
        const std::size_t at = FILE_HEADER + INFO_V3;
        if (info_size == INFO_V3)
            tables_end += 4 * count;
        if (f.size() < at + 4 * count)
            return fail(damaged(words("its colour masks are cut short")));
        masks[3] = 0;
        for (int m = 0; m < count; m++)
            masks[m] = le32(f, at + 4 * m);
        if (!clear_masks(l.bits, masks))
            return fail(
                words("is a BMP with colour masks of a kind that is not read: save it as PNG"));
    }
    for (int m = 0; m < 4; m++)
        l.channels[m] = channel_of(masks[m]);
    if (pixels_at < tables_end || pixels_at > f.size())
        return fail(damaged(filled(words("its pixels start at byte %s, outside the file or inside "
                                         "its header"),
                                   {std::to_string(pixels_at)})));

    if (l.bits <= 8) {
        // The colour table lies between the header and the pixels; a
        // count of 0 means all the colours the bits can hold. A count the
        // room before the pixels cannot hold is a lie the pixels depend
        // on; more colours than the bits can use, there, are left unused.
        const std::uint32_t most = 1u << l.bits;
        const std::size_t there = (pixels_at - tables_end) / entry;
        if (colours_used > there)
            return fail(damaged(filled(words("its colour table says %s colours, room for %s is "
                                             "there"),
                                       {std::to_string(colours_used), std::to_string(there)})));
        const std::uint32_t declared = colours_used && colours_used < most ? colours_used : most;
        const std::size_t colours = std::min<std::size_t>(declared, there);
        if (colours == 0)
            return fail(damaged(words("it has no colour table")));
        for (std::size_t c = 0; c < colours; c++)
            l.palette.insert(l.palette.end(), f.begin() + tables_end + c * entry,
                             f.begin() + tables_end + c * entry + 3);
    }

    l.pixels_at = pixels_at;
    l.stride = (l.width * l.bits + 31) / 32 * 4;
    const std::size_t need = l.stride * l.height, there = f.size() - pixels_at;
    if (there < need)
        return fail(damaged(filled(words("its pixels need %s bytes, %s are there"),
                                   {std::to_string(need), std::to_string(there)})));
    return l;
}

} // namespace

result<picture> decode_bmp(const bytes &file) {
    result<bmp_layout> parsed = parse(file);
    if (!parsed)
        return fail(parsed.failure().line);
    const bmp_layout &l = parsed.value();
    const channel &alpha = l.channels[3];
    const std::size_t colours = l.palette.size() / 3;

    picture out;
    out.width = static_cast<int>(l.width);
    out.height = static_cast<int>(l.height);
    out.rgba.assign(std::size_t(out.width) * out.height * 4, 0);
    unsigned char *p = out.rgba.data();
    for (int y = 0; y < out.height; y++) {
        const unsigned char *row =
            file.data() + l.pixels_at + l.stride * (l.top_down ? y : out.height - 1 - y);
        for (int x = 0; x < out.width; x++, p += 4) {
            p[3] = 255;
            if (l.bits <= 8) {
                // Pixels packed from the high bits of each byte down.
                const int per_byte = 8 / l.bits;
                const unsigned index =
                    row[x / per_byte] >> (8 - l.bits * (x % per_byte + 1)) & ((1u << l.bits) - 1);
                // An index past the table has no colour: the file is
                // damaged, and no colour is made up for it.
                if (index >= colours)
                    return fail(damaged(
                        filled(words("its pixel at (%s, %s) from the top left is colour %s, past "
                                     "the %s of its colour table"),
                               {std::to_string(x), std::to_string(y), std::to_string(index),
                                std::to_string(colours)})));
                p[0] = l.palette[3 * index + 2];
                p[1] = l.palette[3 * index + 1];
                p[2] = l.palette[3 * index];
                continue;
            }
            const unsigned char *at = row + std::size_t(x) * (l.bits / 8);
            std::uint32_t pixel = 0;
            for (int b = l.bits / 8 - 1; b >= 0; b--)
                pixel = pixel << 8 | at[b];
            for (int c = 0; c < 3; c++)
                p[c] = widened(l.channels[c], pixel);
            if (alpha.mask)
                p[3] = widened(alpha, pixel);
        }
    }
    return out;
}
