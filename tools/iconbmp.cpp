// iconbmp: the window icon of the game, a 32-bit bitmap (BGRA, bottom row first, alpha kept)
// box-filtered down from the icon's PNG, which SDL reads without any picture library.
//   iconbmp <icon.png> <size> <out.bmp>

#include "tools/ReplacedFile.h"
#include "tools/TexImage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: iconbmp <icon.png> <size> <out.bmp>\n");
        return 2;
    }
    TexImage in;
    std::string error;
    if (!in.LoadPng(argv[1], error)) {
        std::fprintf(stderr, "iconbmp: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const int size = std::atoi(argv[2]);
    if (size <= 0 || size > in.Width() || size > in.Height() || in.Width() % size || in.Height() % size) {
        std::fprintf(stderr, "iconbmp: %s cannot be reduced to %d x %d\n", argv[1], size, size);
        return 1;
    }
    const int fx = in.Width() / size, fy = in.Height() / size;
    std::string bytes;
    auto u16 = [&](unsigned v) { bytes += char(v & 0xFF); bytes += char(v >> 8 & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    const unsigned image = unsigned(size) * unsigned(size) * 4;
    bytes += "BM";
    u32(14 + 40 + image);
    u32(0);
    u32(14 + 40);
    u32(40); // BITMAPINFOHEADER
    u32(unsigned(size));
    u32(unsigned(size));
    u16(1);
    u16(32);
    u32(0); // uncompressed
    u32(image);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            // Colours weighted by their coverage, so that the edge does not darken.
            unsigned r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < fy; ++j)
                for (int i = 0; i < fx; ++i) {
                    const TexPixel& p = in.At(x * fx + i, y * fy + j);
                    r += p.r * p.a;
                    g += p.g * p.a;
                    b += p.b * p.a;
                    a += p.a;
                }
            const unsigned n = unsigned(fx * fy);
            bytes += char(a ? b / a : 0);
            bytes += char(a ? g / a : 0);
            bytes += char(a ? r / a : 0);
            bytes += char((a + n / 2) / n);
        }
    if (!ReplaceFileWith(argv[3], bytes.data(), bytes.size(), error)) {
        std::fprintf(stderr, "iconbmp: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
