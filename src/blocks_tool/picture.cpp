#include "blocks_tool/picture.h"

#include "blocks_tool/limits.h"
#include "platform.h"

#include <allegro.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using bytes = std::vector<unsigned char>;

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string too_large(std::int64_t width, std::int64_t height) {
    return "is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(PICTURE_MAX_WIDTH) + " x " +
           std::to_string(PICTURE_MAX_HEIGHT) + " a block may be";
}

bool fits(std::int64_t width, std::int64_t height) {
    return width <= PICTURE_MAX_WIDTH && height <= PICTURE_MAX_HEIGHT;
}

// ---- PNG, through libpng's simplified interface ----------------------------

std::string read_png(const bytes &file, picture &out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Reads the header only: the size is known before a pixel is decoded.
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return std::string("is a damaged PNG: ") + image.message;
    if (!fits(image.width, image.height)) {
        png_image_free(&image);
        return too_large(image.width, image.height);
    }
    // libpng takes 16-bit channels without a gamma of their own as linear
    // light and would make them much lighter; paint programs write them in
    // sRGB, as they write 8-bit ones.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    const bool read = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr);
    const std::string message = image.message;
    png_image_free(&image);
    if (!read) {
        out.rgba.clear();
        return "is a damaged PNG: " + message;
    }
    out.width = image.width;
    out.height = image.height;
    return "";
}

// ---- BMP: the header checked here, the pixels read by the library -----------

std::uint32_t le16(const bytes &b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
std::uint32_t le32(const bytes &b, std::size_t at) {
    return le16(b, at) | std::uint32_t(le16(b, at + 2)) << 16;
}
void put16(bytes &b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8 & 0xFF);
}
void put32(bytes &b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

constexpr std::size_t FILE_HEADER = 14;
constexpr std::size_t INFO_V3 = 40; // Windows 3; V4 and V5 begin with the same fields
constexpr std::size_t INFO_OS2 = 12;
enum : std::uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_ALPHABITFIELDS = 6
};

struct bmp_layout {
    std::int64_t width = 0, height = 0; // height > 0
    bool top_down = false;
    int bits = 0;
    bool bitfields = false;
    std::uint32_t masks[4] = {}; // red, green, blue, alpha
    bytes palette;               // blue, green, red per colour, full 8 bits
    std::size_t pixels_at = 0, stride = 0;
};

std::string damaged_bmp(const std::string &what) {
    return "is a damaged BMP: " + what;
}

// Reads and checks everything about a BMP but its pixels: a file that passes
// can be handed to the library's loader, which trusts its header.
std::string parse_bmp(const bytes &f, bmp_layout &l) {
    if (f.size() < FILE_HEADER + 4)
        return damaged_bmp("its header is cut short");
    const std::uint32_t pixels_at = le32(f, 10);
    const std::uint32_t info_size = le32(f, FILE_HEADER);
    // 12: OS/2; 40: Windows 3; 52 and 56: with colour masks; 108 and 124:
    // Windows 4 and 5, as paint programs write them today.
    if (info_size != INFO_OS2 && info_size != INFO_V3 && info_size != 52 && info_size != 56 &&
        info_size != 108 && info_size != 124)
        return "is a BMP with a " + std::to_string(info_size) +
               "-byte header, a kind that is not read: save it as PNG";
    if (f.size() < FILE_HEADER + info_size)
        return damaged_bmp("its header is cut short");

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
        return damaged_bmp("it is " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                           " pixels");
    if (!fits(l.width, l.height))
        return too_large(l.width, l.height);
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
        return damaged_bmp(std::to_string(l.bits) + " bits a pixel");

    if (compression == BI_RLE8 || compression == BI_RLE4)
        return "is a run-length compressed BMP, a kind that is not read: save it uncompressed";
    l.bitfields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    if (compression != BI_RGB && !l.bitfields)
        return "is a BMP compressed with method " + std::to_string(compression) +
               ", a kind that is not read: save it uncompressed";

    // The colour masks: after a Windows 3 header, inside the later ones,
    // at the same place either way.
    std::size_t tables_end = FILE_HEADER + info_size;
    if (l.bitfields) {
        if (l.bits != 16 && l.bits != 32)
            return damaged_bmp("colour masks for " + std::to_string(l.bits) + " bits a pixel");
        const int count = compression == BI_ALPHABITFIELDS || info_size >= 56 ? 4 : 3;
        const std::size_t at = FILE_HEADER + INFO_V3;
        if (info_size == INFO_V3)
            tables_end += 4 * count;
        if (f.size() < at + 4 * count)
            return damaged_bmp("its colour masks are cut short");
        for (int m = 0; m < count; m++)
            l.masks[m] = le32(f, at + 4 * m);
        // The loader knows these layouts: 5-5-5 and 5-6-5, and 8 bits each.
        const std::uint32_t *k = l.masks;
        const bool known = l.bits == 16 ? (k[0] == 0x7C00 && k[1] == 0x03E0 && k[2] == 0x001F) ||
                                              (k[0] == 0xF800 && k[1] == 0x07E0 && k[2] == 0x001F)
                                        : k[0] == 0xFF0000 && k[1] == 0xFF00 && k[2] == 0xFF &&
                                              (k[3] == 0 || k[3] == 0xFF000000);
        if (!known)
            return "is a BMP with colour masks of a kind that is not read: save it as PNG";
        if (l.bits == 16)
            l.masks[3] = 0;
    }
    if (pixels_at < tables_end || pixels_at > f.size())
        return damaged_bmp("its pixels start at byte " + std::to_string(pixels_at) +
                           ", outside the file or inside its header");

    if (l.bits <= 8) {
        // The colour table lies between the header and the pixels; a
        // count of 0 means all the colours the bits can hold.
        const std::uint32_t most = 1u << l.bits;
        const std::uint32_t declared = colours_used && colours_used < most ? colours_used : most;
        const std::size_t there = (pixels_at - tables_end) / entry;
        const std::size_t colours = std::min<std::size_t>(declared, there);
        if (colours == 0)
            return damaged_bmp("it has no colour table");
        for (std::size_t c = 0; c < colours; c++)
            l.palette.insert(l.palette.end(), f.begin() + tables_end + c * entry,
                             f.begin() + tables_end + c * entry + 3);
    }

    l.pixels_at = pixels_at;
    l.stride = (l.width * l.bits + 31) / 32 * 4;
    const std::size_t need = l.stride * l.height, there = f.size() - pixels_at;
    if (there < need)
        return damaged_bmp("its pixels need " + std::to_string(need) + " bytes, " +
                           std::to_string(there) + " are there");
    return "";
}

// The BMP as the library's loader reads every kind of it safely: a Windows 3
// header, the masks, the colour table, the pixels, one after the other.
bytes plain_bmp(const bytes &f, const bmp_layout &l) {
    const std::size_t colours = l.palette.size() / 3;
    const std::uint32_t pixels_at = FILE_HEADER + INFO_V3 + (l.bitfields ? 12 : 0) + 4 * colours;
    const std::size_t pixel_bytes = l.stride * l.height;
    bytes b;
    b.reserve(pixels_at + pixel_bytes);
    b.push_back('B');
    b.push_back('M');
    put32(b, pixels_at + pixel_bytes);
    put32(b, 0);
    put32(b, pixels_at);
    put32(b, INFO_V3);
    put32(b, l.width);
    // Bottom row first: the loader reads the height as an unsigned number
    // where long has 64 bits, so it cannot take a top-down picture.
    put32(b, l.height);
    put16(b, 1); // planes
    put16(b, l.bits);
    put32(b, l.bitfields ? BI_BITFIELDS : BI_RGB);
    for (int k = 0; k < 3; k++)
        put32(b, 0); // image size, resolution
    put32(b, colours);
    put32(b, 0);
    if (l.bitfields)
        for (int m = 0; m < 3; m++)
            put32(b, l.masks[m]);
    for (std::size_t c = 0; c < colours; c++) {
        b.insert(b.end(), l.palette.begin() + 3 * c, l.palette.begin() + 3 * c + 3);
        b.push_back(0);
    }
    for (std::int64_t row = 0; row < l.height; row++) {
        const std::size_t from = l.pixels_at + l.stride * (l.top_down ? l.height - 1 - row : row);
        b.insert(b.end(), f.begin() + from, f.begin() + from + l.stride);
    }
    return b;
}

// A PACKFILE over bytes in memory, for the library's loader.
struct memory_file {
    const bytes *data;
    std::size_t at;
};
memory_file *mf(void *userdata) {
    return static_cast<memory_file *>(userdata);
}
int mf_close(void *) {
    return 0;
}
int mf_getc(void *u) {
    return mf(u)->at < mf(u)->data->size() ? (*mf(u)->data)[mf(u)->at++] : EOF;
}
int mf_ungetc(int c, void *u) {
    if (mf(u)->at == 0)
        return EOF;
    mf(u)->at--;
    return c;
}
long mf_fread(void *p, long n, void *u) {
    const std::size_t k = std::min<std::size_t>(n, mf(u)->data->size() - mf(u)->at);
    std::memcpy(p, mf(u)->data->data() + mf(u)->at, k);
    mf(u)->at += k;
    return static_cast<long>(k);
}
int mf_putc(int, void *) {
    return EOF;
}
long mf_fwrite(const void *, long, void *) {
    return 0;
}
int mf_fseek(void *u, int offset) {
    if (offset < 0 || std::size_t(offset) > mf(u)->data->size() - mf(u)->at)
        return -1;
    mf(u)->at += offset;
    return 0;
}
int mf_feof(void *u) {
    return mf(u)->at >= mf(u)->data->size();
}
int mf_ferror(void *) {
    return 0;
}
const PACKFILE_VTABLE MEMORY_FILE = {mf_close,  mf_getc,  mf_ungetc, mf_fread, mf_putc,
                                     mf_fwrite, mf_fseek, mf_feof,   mf_ferror};

std::string read_bmp(const bytes &file, picture &out) {
    bmp_layout l;
    std::string problem = parse_bmp(file, l);
    if (!problem.empty())
        return problem;
    const bytes plain = plain_bmp(file, l);
    memory_file source{&plain, 0};
    PACKFILE *pf = pack_fopen_vtable(&MEMORY_FILE, &source);
    if (!pf)
        return "cannot be read: out of memory";
    // At its own depth, unconverted: the library keeps a colour table at 6
    // bits a channel, so colours come from the file's own table here.
    const int conversion = get_color_conversion();
    set_color_conversion(COLORCONV_NONE);
    PALETTE unused;
    BITMAP *bmp = load_bmp_pf(pf, unused);
    set_color_conversion(conversion);
    pack_fclose(pf);
    if (!bmp)
        return "cannot be read: out of memory";

    const int depth = bitmap_color_depth(bmp);
    const std::size_t colours = l.palette.size() / 3;
    out.width = bmp->w;
    out.height = bmp->h;
    out.rgba.assign(std::size_t(out.width) * out.height * 4, 0);
    unsigned char *p = out.rgba.data();
    for (int y = 0; y < bmp->h; y++) {
        const std::size_t row = l.pixels_at + l.stride * (l.top_down ? y : bmp->h - 1 - y);
        for (int x = 0; x < bmp->w; x++, p += 4) {
            const int c = getpixel(bmp, x, y);
            p[3] = 255;
            switch (depth) {
            case 8:
                // An index past the table is black, as the loader makes it.
                if (std::size_t(c) < colours) {
                    p[0] = l.palette[3 * c + 2];
                    p[1] = l.palette[3 * c + 1];
                    p[2] = l.palette[3 * c];
                }
                break;
            case 15:
                p[0] = getr15(c), p[1] = getg15(c), p[2] = getb15(c);
                break;
            case 16:
                p[0] = getr16(c), p[2] = getb16(c);
                // 5-bit green without masks reaches the library's 6-bit
                // green through 8 bits: its top five bits are the file's.
                p[1] = l.bitfields ? getg16(c) : _rgb_scale_5[(c >> _rgb_g_shift_16 & 63) >> 1];
                break;
            case 24:
                p[0] = getr24(c), p[1] = getg24(c), p[2] = getb24(c);
                break;
            default:
                p[0] = getr32(c), p[1] = getg32(c), p[2] = getb32(c);
                // The loader leaves alpha out; the file has it when its
                // header has an alpha mask.
                if (l.masks[3])
                    p[3] = file[row + 4 * x + 3];
            }
        }
    }
    destroy_bitmap(bmp);
    return "";
}

} // namespace

std::string decode_picture(const bytes &file, picture &out) {
    out = picture{};
    if (file.empty())
        return "is empty, not a picture";
    if (file.size() >= sizeof PNG_SIGNATURE &&
        std::equal(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE), file.begin()))
        return read_png(file, out);
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M')
        return read_bmp(file, out);
    return "is not a PNG or BMP picture";
}

std::string read_picture(const char *filename, picture &out) {
    const result<bytes> file = read_regular_file(filename, PICTURE_MAX_BYTES, "a picture");
    if (!file)
        return file.failure().line;
    return decode_picture(file.value(), out);
}

std::string encode_png(const picture &p, std::vector<unsigned char> &png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Once for the size, once to write.
    if (png_image_write_get_memory_size(image, size, 0, p.rgba.data(), 0, nullptr)) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, p.rgba.data(), 0, nullptr)) {
            png.resize(size);
            return "";
        }
    }
    png.clear();
    return image.message;
}
