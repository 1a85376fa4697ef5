/*
 * Draws pictures and font images, writes sounds, a tune and raw bytes, then runs the dat utility
 * over them to build one data file for each pairing of its -c and -s options from 0 to 2. The
 * helpers each write one kind of input, and make_dat_fixtures calls them before the dat runs that
 * read what they wrote. Everything is passed on through files in one folder, so names and order
 * matter. A failed save or dat run throws, which ends the whole build.
 */
#include "dat_fixtures.h"

#include <allegro.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Low byte first, as a WAV file holds its numbers: 0x1234 goes in as 34 12. Bits above the low
// sixteen are dropped.
void put16le(std::vector<unsigned char> &b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32le(std::vector<unsigned char> &b, unsigned long v) {
    put16le(b, v & 0xFFFF);
    put16le(b, (v >> 16) & 0xFFFF);
}
// MIDI lengths are big-endian, so the top byte goes first: 36 becomes 00 00 00 24.
void put32be(std::vector<unsigned char> &b, unsigned long v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((v >> shift) & 0xFF);
}

// A picture with some structure (so compression has something to find),
// some pixels of the mask colour, and, at 32 bits, varying alpha.
BITMAP *picture(int depth, int w, int h, int seed, bool alpha) {
    BITMAP *bmp = create_bitmap_ex(depth, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The masks wrap each component into a byte: at x 17 with seed 0, red is 272 & 255 =
            // 16.
            int r = (x * 16 + seed * 40) & 255, g = (y * 16) & 255, b = ((x ^ y) * 8) & 255;
            // At 8 bits a pixel is a palette index, so the number is used as it is; the deeper
            // formats mix it from the components.
            int colour = depth == 8 ? (x + y * 3 + seed) & 255
                         : alpha    ? makeacol32(r, g, b, (x * 32 + y) & 255)
                                    : makecol_depth(depth, r, g, b);
            putpixel(bmp, x, y, colour);
        }
    // A transparent corner, for the sprites.
    rectfill(bmp, 0, 0, w / 3, h / 3, bitmap_mask_color(bmp));
    return bmp;
}

void save_picture(const std::string &path, BITMAP *bmp) {
    PALETTE pal;
    for (int i = 0; i < PAL_SIZE; i++) {
        // Allegro's palette components run from 0 to 63, so the products wrap: entry 13 gets red
        // 65 & 63 = 1, green 39 and blue 13.
        pal[i].r = (i * 5) & 63;
        pal[i].g = (i * 3) & 63;
        pal[i].b = i & 63;
    }
    // save_bitmap picks the format by the name's extension, which is why the pictures with alpha
    // are named .tga.
    if (save_bitmap(path.c_str(), bmp, pal) != 0)
        throw std::runtime_error("cannot save " + path);
    // The bitmap is used up here: callers hand it over and must not touch it afterwards.
    destroy_bitmap(bmp);
}

// A font image as import_bitmap_font reads it: glyph boxes on a border
// colour (255 at 8 bits, yellow above); mono when only one ink colour is
// used besides 0.
void save_font_image(const std::string &path, int depth, bool mono) {
    const int glyphs = 20, gw = 6, gh = 8;
    // Twenty boxes of 6 x 8 with one pixel of border around each make 141 x 10.
    BITMAP *bmp = create_bitmap_ex(depth, 1 + glyphs * (gw + 1), gh + 2);
    const int border = depth == 8 ? 255 : makecol_depth(depth, 255, 255, 0);
    clear_to_color(bmp, border);
    for (int i = 0; i < glyphs; i++) {
        int x0 = 1 + i * (gw + 1);
        // rectfill includes both corners: box 3 covers x 22 to 27 and y 1 to 8, and column 28
        // stays border.
        rectfill(bmp, x0, 1, x0 + gw - 1, gh, 0);
        for (int k = 0; k < 5; k++) {
            // No ink may equal the border or the 0 behind the glyph. The 8-bit colour inks run
            // from 2 to 25, and the deeper ones have blue 200 where yellow has none.
            int ink = mono         ? 1
                      : depth == 8 ? 2 + (i + k) % 50
                                   : makecol_depth(depth, 40 * k, 9 * i, 200);
            // The remainders keep each dot inside its box: for glyph 3, k = 4 lands at x 22 + 1
            // and y 1 + 7, the last row.
            putpixel(bmp, x0 + (i + k) % gw, 1 + (k * 3 + i) % gh, ink);
        }
    }
    save_picture(path, bmp);
}

// A WAV file: 8-bit unsigned or 16-bit signed, mono or stereo.
void save_wav(const std::string &path, int bits, int channels, int frames) {
    // The samples are gathered first, since the header gives their size before them.
    std::vector<unsigned char> data;
    for (int i = 0; i < frames * channels; i++) {
        if (bits == 8)
            data.push_back((i * 7) & 255);
        else
            put16le(data, (i * 523) & 0xFFFF);
    }
    std::vector<unsigned char> wav = {'R', 'I', 'F', 'F'};
    // The size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the data
    // chunk's header, then the samples. 300 bytes of them give 336.
    put32le(wav, 36 + data.size());
    for (char c : std::string("WAVEfmt "))
        wav.push_back(c);
    put32le(wav, 16);
    put16le(wav, 1); // PCM
    put16le(wav, channels);
    put32le(wav, 11025);
    // Bytes per second, then bytes per frame: 16-bit stereo gives 44100 and 4.
    put32le(wav, 11025 * channels * bits / 8);
    put16le(wav, channels * bits / 8);
    put16le(wav, bits);
    for (char c : std::string("data"))
        wav.push_back(c);
    put32le(wav, data.size());
    wav.insert(wav.end(), data.begin(), data.end());
    write_bytes(path, wav);
}

// A standard MIDI file of format 1 with two tracks of a few notes.
void save_midi(const std::string &path) {
    // The header's numbers are its length 6, format 1, two tracks and 96 ticks to a quarter note.
    std::vector<unsigned char> mid = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    for (int track = 0; track < 2; track++) {
        std::vector<unsigned char> events;
        for (int n = 0; n < 4; n++) {
            // Each note starts at once and is released 0x60 = 96 ticks later, a quarter note; the
            // second track plays a semitone higher.
            const unsigned char on[] = {0x00, 0x90, static_cast<unsigned char>(60 + n + track), 100,
                                        0x60, 0x80, static_cast<unsigned char>(60 + n + track), 0};
            events.insert(events.end(), std::begin(on), std::end(on));
        }
        const unsigned char end[] = {0x00, 0xFF, 0x2F, 0x00};
        events.insert(events.end(), std::begin(end), std::end(end));
        for (char c : std::string("MTrk"))
            mid.push_back(c);
        // The length goes before the events, so they are built apart: four notes of 8 bytes and
        // the 4-byte end mark make 36.
        put32be(mid, events.size());
        mid.insert(mid.end(), events.begin(), events.end());
    }
    write_bytes(path, mid);
}

// Runs dat inside `dir`, so `args` can use bare file names, and a relative path to the tool is
// resolved from there too. Each run overwrites dat.log, which leaves the failing run's output in
// it when this throws.
void dat(const std::string &dir, const std::string &dat_tool, const std::string &args) {
    const std::string command = "cd '" + dir + "' && '" + dat_tool + "' " + args + " >dat.log 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("dat " + args + " failed; see " + dir + "/dat.log");
}

} // namespace

std::vector<unsigned char> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    // One test covers both steps: a stream that did not open fails the write as well.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<DatFixture> make_dat_fixtures(const std::string &dir, const std::string &dat_tool) {
    // The inputs. Blocks b0 .. b7 sort before everything else (x_...).
    std::string blocks;
    for (int i = 0; i < 8; i++) {
        save_picture(dir + "/b" + std::to_string(i) + ".bmp", picture(16, 40, 40, i, false));
        // The leading space lets the whole list follow the data file's name in the command.
        blocks += " b" + std::to_string(i) + ".bmp";
    }
    // Each added file becomes one object, named after the file, so each
    // object has its own file.
    struct Addition {
        const char *type;
        int bpp; // 0: none given
        std::string file;
    };
    const std::vector<Addition> additions = {
        {"BMP", 8, "x_bmp8.bmp"},     {"BMP", 15, "x_bmp15.bmp"}, {"BMP", 16, "x_bmp16.bmp"},
        {"BMP", 24, "x_bmp24.bmp"},   {"BMP", 32, "x_bmp32.bmp"}, {"BMP", 32, "x_bmpa.tga"},
        {"RLE", 8, "x_rle8.bmp"},     {"RLE", 15, "x_rle15.bmp"}, {"RLE", 16, "x_rle16.bmp"},
        {"RLE", 24, "x_rle24.bmp"},   {"RLE", 32, "x_rle32.bmp"}, {"RLE", 32, "x_rlea.tga"},
        {"CMP", 8, "x_cmp8.bmp"},     {"CMP", 16, "x_cmp16.bmp"}, {"CMP", 32, "x_cmpa.tga"},
        {"XCMP", 8, "x_xcmp8.bmp"},   {"FONT", 0, "x_mono.bmp"},  {"FONT", 0, "x_colour.bmp"},
        {"FONT", 0, "x_tcolour.bmp"}, {"SAMP", 0, "x_snd8.wav"},  {"SAMP", 0, "x_snd16.wav"},
        {"MIDI", 0, "x_tune.mid"},    {"PAL", 0, "x_pal.bmp"},    {"DATA", 0, "x_notes.bin"},
        {"FILE", 0, "x_inner.dat"},
    };
    int seed = 0;
    for (const Addition &a : additions) {
        const std::string path = dir + "/" + a.file;
        const std::string type = a.type;
        if (type == "BMP" || type == "RLE" || type == "CMP" || type == "XCMP" || type == "PAL") {
            const bool alpha = a.file.find(".tga") != std::string::npos;
            // Only 8-bit objects and the palette need an indexed source. The others start from 24
            // bits, and dat's -bpp brings them to the depth asked for.
            const int depth = alpha ? 32 : a.bpp == 8 || type == "PAL" ? 8 : 24;
            save_picture(path, picture(depth, 17 + seed % 5, 9 + seed % 7, seed, alpha));
        }
        // Counts entries without a picture too, so a picture's size and colours follow from its
        // place in the list: entry 6 is 18 x 15.
        seed++;
    }
    save_font_image(dir + "/x_mono.bmp", 8, true);
    save_font_image(dir + "/x_colour.bmp", 8, false);
    save_font_image(dir + "/x_tcolour.bmp", 24, false);
    save_wav(dir + "/x_snd8.wav", 8, 1, 300);
    save_wav(dir + "/x_snd16.wav", 16, 2, 200);
    save_midi(dir + "/x_tune.mid");
    write_bytes(dir + "/x_notes.bin", {'s', 'o', 'm', 'e', ' ', 'b', 'y', 't', 'e', 's'});

    // The nested data file holds a few objects of its own, compressed
    // object by object (dat compresses the objects inside, not the chunk).
    save_picture(dir + "/inner1.bmp", picture(8, 12, 12, 7, false));
    save_picture(dir + "/inner2.bmp", picture(24, 12, 12, 8, false));
    dat(dir, dat_tool, "-c1 -s0 -t BMP -bpp 8 -a x_inner.dat inner1.bmp");
    dat(dir, dat_tool, "-c1 -s0 -t RLE -bpp 16 -a x_inner.dat inner2.bmp");
    dat(dir, dat_tool, "-c1 -s0 -t DATA -a x_inner.dat x_notes.bin");

    std::vector<DatFixture> fixtures;
    for (int c = 0; c <= 2; c++)
        for (int s = 0; s <= 2; s++) {
            const std::string name = "all-c" + std::to_string(c) + "-s" + std::to_string(s);
            const std::string file = name + ".dat";
            const std::string options = "-c" + std::to_string(c) + " -s" + std::to_string(s);
            // The blocks go in with the first run, which creates the file. Type and depth hold for
            // a whole run, so each addition then takes a run of its own.
            dat(dir, dat_tool, options + " -t BMP -bpp 16 -a " + file + blocks);
            for (const Addition &a : additions)
                dat(dir, dat_tool,
                    options + " -t " + a.type + (a.bpp ? " -bpp " + std::to_string(a.bpp) : "") +
                        " -a " + file + " " + a.file);
            fixtures.push_back({name, dir + "/" + file});
        }
    return fixtures;
}
