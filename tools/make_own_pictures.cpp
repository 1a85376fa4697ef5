// Draws eight pictures as a user might bring them to block-painter-blocks,
// for the README's picture of a set of one's own: a night scene in pieces
// of different sizes and kinds. Soft edges are alpha (the tool cuts them at
// half), the house is a BMP on magenta, the star a PNG with a palette.
//
//   make-own-pictures OUTPUT_DIR          writes 1-star.png .. 8-owl.png
//   make-own-pictures --large OUTPUT_DIR  writes large-1.png .. large-8.png:
//       eight photo-like pictures of the largest size, 800 x 600, each with
//       a round hole, for measuring (bench/own_blocks.sh)

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct rgba {
    double r, g, b, a; // 0..255
};

using shader = std::function<rgba(double x, double y)>;

// 1 inside, 0 outside, a pixel-wide soft edge between: `d` is the distance
// outside the shape (negative inside).
double coverage(double d) {
    return std::clamp(0.5 - d, 0.0, 1.0);
}

double circle(double x, double y, double cx, double cy, double r) {
    return std::hypot(x - cx, y - cy) - r;
}

rgba over(rgba top, rgba under) {
    const double a = top.a / 255, rest = 1 - a;
    const double out = top.a + under.a * rest;
    if (out <= 0)
        return {0, 0, 0, 0};
    const auto mix = [&](double t, double u) { return (t * top.a + u * under.a * rest) / out; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), out};
}

rgba paint(double r, double g, double b, double cover) {
    return {r, g, b, 255 * cover};
}

struct picture {
    std::string name;
    int w, h;
    shader pixel;
};

std::vector<unsigned char> render(const picture &p) {
    std::vector<unsigned char> out;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const rgba c = p.pixel(x + 0.5, y + 0.5);
            for (double v : {c.r, c.g, c.b, c.a})
                out.push_back(static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0))));
        }
    return out;
}

rgba moon(double x, double y) {
    const double d = circle(x, y, 32, 32, 28);
    rgba c = paint(244, 236, 196, coverage(d));
    for (auto [cx, cy, r] : {std::array<double, 3>{22, 24, 6}, {40, 38, 8}, {36, 18, 4}})
        if (circle(x, y, cx, cy, r) < 0 && d < 0)
            c = over(paint(214, 206, 170, coverage(circle(x, y, cx, cy, r))), c);
    return c;
}

rgba cloud(double x, double y) {
    double d = 1e9;
    for (auto [cx, cy, r] :
         {std::array<double, 3>{30, 36, 18}, {58, 26, 22}, {88, 36, 18}, {60, 42, 14}})
        d = std::min(d, circle(x, y, cx, cy, r));
    // A wide soft edge: half of it falls below the tool's alpha of 128.
    const double a = std::clamp(0.5 - d / 6, 0.0, 1.0);
    return paint(150 + y, 160 + y, 190 + y / 2, a);
}

rgba house(double x, double y) {
    const rgba none{255, 0, 255, 255}; // magenta: a hole, in a BMP
    if (y >= 40 && x >= 8 && x < 72) {
        if ((x >= 18 && x < 32 && y >= 50 && y < 64) || (x >= 48 && x < 62 && y >= 50 && y < 64))
            return (std::fmod(x, 7) < 1 || std::fmod(y, 7) < 1) ? rgba{90, 60, 40, 255}
                                                                : rgba{255, 214, 90, 255};
        if (x >= 34 && x < 46 && y >= 62)
            return {110, 70, 40, 255};
        return {196, int(y) % 8 < 1 ? 90.0 : 120.0, 90, 255};
    }
    if (y < 40 && std::fabs(x - 40) < y + 2 && y > 2)
        return (int(y) % 6 < 1) ? rgba{120, 40, 40, 255} : rgba{170, 60, 50, 255};
    return none;
}

rgba tree(double x, double y) {
    if (x >= 26 && x < 34 && y >= 76)
        return {110, 74, 44, 255};
    for (int layer = 0; layer < 3; layer++) {
        const double top = 4 + layer * 22, base = top + 34;
        if (y >= top && y < base && std::fabs(x - 30) < (y - top) * 0.8 + 1)
            return paint(30 + layer * 10, 120 + layer * 20 - (y - top), 60, 1);
    }
    return {0, 0, 0, 0};
}

rgba flower(double x, double y) {
    if (std::fabs(x - 14) < 1.5 && y > 14)
        return {60, 150, 60, 255};
    if (circle(x, y, 20, 30, 5) < 0 && y > 26)
        return {70, 170, 70, 255};
    rgba c{0, 0, 0, 0};
    for (int i = 0; i < 5; i++) {
        const double a = i * 2 * M_PI / 5;
        c = over(paint(230, 90, 150,
                       coverage(circle(x, y, 14 + 7 * std::cos(a), 12 + 7 * std::sin(a), 5))),
                 c);
    }
    return over(paint(250, 220, 60, coverage(circle(x, y, 14, 12, 3.5))), c);
}

rgba grass(double x, double y) {
    const double blade = 30 + 8 * std::sin(x * 0.9) + 6 * std::sin(x * 0.37);
    if (y < 48 - blade)
        return {0, 0, 0, 0};
    return {40, 110 + 60 * std::fabs(std::sin(x * 0.9)), 50, 255};
}

rgba owl(double x, double y) {
    rgba c = paint(120, 90, 60, coverage(std::hypot((x - 18) / 14, (y - 24) / 16) * 14 - 14));
    for (double ex : {12.0, 24.0}) {
        c = over(paint(250, 250, 230, coverage(circle(x, y, ex, 18, 5))), c);
        c = over(paint(20, 20, 20, coverage(circle(x, y, ex, 18, 2))), c);
    }
    if (y > 22 && y < 27 && std::fabs(x - 18) < (27 - y) * 0.6)
        c = {230, 160, 40, 255};
    return c;
}

bool write_png(const std::string &path, int w, int h, const std::vector<unsigned char> &px) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr);
}

// A palette PNG (with its alpha in tRNS), through libpng's colour maps.
bool write_palette_png(const std::string &path, int w, int h,
                       const std::vector<unsigned char> &px) {
    std::vector<unsigned char> colours, indices;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        std::size_t k = 0;
        while (k < colours.size() && !std::equal(&px[i], &px[i] + 4, &colours[k]))
            k += 4;
        if (k == colours.size()) {
            if (colours.size() == 4 * 256)
                return false;
            colours.insert(colours.end(), &px[i], &px[i] + 4);
        }
        indices.push_back(static_cast<unsigned char>(k / 4));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(colours.size() / 4);
    return png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, colours.data());
}

// A 24-bit BMP, bottom row first, rows padded to four bytes.
bool write_bmp(const std::string &path, int w, int h, const std::vector<unsigned char> &px) {
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<unsigned char> f;
    const auto put = [&](unsigned v, int bytes) {
        for (int i = 0; i < bytes; i++)
            f.push_back(v >> (8 * i) & 0xFF);
    };
    f = {'B', 'M'};
    put(54 + stride * h, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(w, 4);
    put(h, 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; i++)
        put(0, 4);
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &px[(y * w + x) * 4];
            f.insert(f.end(), {p[2], p[1], p[0]});
        }
        f.resize(f.size() + stride - w * 3, 0);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(f.data()), f.size());
    return bool(out);
}

// A twinkle of four points with a faint halo, kept at 128 so that it stays.
rgba star(double x, double y) {
    const double u = std::fabs(x - 20), v = std::fabs(y - 20);
    const double d = std::min(u * 4 + v, u + v * 4) / 4;
    return d < 5 ? rgba{255, 250, 200, 255} : d < 8 ? rgba{200, 200, 255, 128} : rgba{0, 0, 0, 0};
}

// Smooth shading under grain, as a photo has, so that PNG's compression has
// as little to gain as on one; a round hole in the middle.
picture large(int i) {
    const shader pixel = [i](double x, double y) {
        unsigned grain =
            unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(i) * 83492791u;
        grain = (grain ^ grain >> 13) * 1274126177u;
        const double n = double(grain >> 24 & 31) - 16;
        const double hole = circle(x, y, 400, 300, 60 + 10 * i);
        return paint(128 + 100 * std::sin(x / (90 + 7 * i)) + n, 128 + 100 * std::cos(y / 70) + n,
                     40 * i + x / 10 + n, hole < 0 ? 0 : 1);
    };
    return {"large-" + std::to_string(i + 1) + ".png", 800, 600, pixel};
}

} // namespace

int main(int argc, char **argv) {
    const bool large_ones = argc == 3 && std::string(argv[1]) == "--large";
    if (argc != 2 && !large_ones) {
        std::fprintf(stderr, "usage: make-own-pictures [--large] OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[argc - 1];
    std::vector<picture> pictures = {
        {"1-star.png", 40, 40, star},    {"2-moon.png", 64, 64, moon},
        {"3-cloud.png", 120, 60, cloud}, {"4-house.bmp", 80, 84, house},
        {"5-tree.png", 60, 96, tree},    {"6-flower.png", 28, 44, flower},
        {"7-grass.png", 200, 48, grass}, {"8-owl.png", 36, 42, owl},
    };
    if (large_ones) {
        pictures.clear();
        for (int i = 0; i < 8; i++)
            pictures.push_back(large(i));
    }
    for (const picture &p : pictures) {
        const std::string path = dir + "/" + p.name;
        const std::vector<unsigned char> px = render(p);
        const bool written = p.name == "4-house.bmp"  ? write_bmp(path, p.w, p.h, px)
                             : p.name == "1-star.png" ? write_palette_png(path, p.w, p.h, px)
                                                      : write_png(path, p.w, p.h, px);
        if (!written) {
            std::fprintf(stderr, "make-own-pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
