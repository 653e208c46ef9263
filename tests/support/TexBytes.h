#pragma once
// Builds ".tex" files in memory for tests, fuzz seeds and benchmarks: any chains of any
// formats, an extra block, and room to damage what was built.

#include <cstdint>
#include <cstring>
#include <vector>

namespace texbytes {

struct Level {
    uint16_t rows = 0;
    uint16_t rowBytes = 0;
    std::vector<uint8_t> bytes; // rows x rowBytes
};

// Bytes per pixel of the uncompressed table entries (0 for the others).
inline int PixelBytes(int format) { return format == 4 ? 4 : (format <= 3 || format == 11 || format == 12) ? 2 : 0; }

// A chain of an uncompressed format: level i is (w >> i) x (h >> i) (at least 1), every
// byte of pixel (x, y) of level i is Fill(i, x, y).
inline uint8_t Fill(int level, int x, int y) { return uint8_t(level * 64 + x * 3 + y * 7 + 1); }
inline std::vector<Level> Chain(int format, int w, int h, int levels)
{
    std::vector<Level> out;
    const int bpp = PixelBytes(format);
    for (int i = 0; i < levels; ++i) {
        int lw = w >> i, lh = h >> i;
        lw = lw ? lw : 1;
        lh = lh ? lh : 1;
        Level l;
        l.rows = uint16_t(lh);
        l.rowBytes = uint16_t(lw * bpp);
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x)
                for (int b = 0; b < bpp; ++b)
                    l.bytes.push_back(Fill(i, x, y));
        out.push_back(l);
    }
    return out;
}
// A DXT1 chain: rows of 4 x 4 blocks of 8 bytes.
inline std::vector<Level> BlockChain(int w, int h, int levels)
{
    std::vector<Level> out;
    for (int i = 0; i < levels; ++i) {
        int lw = w >> i, lh = h >> i;
        Level l;
        l.rows = uint16_t(((lh ? lh : 1) + 3) / 4);
        l.rowBytes = uint16_t(((lw ? lw : 1) + 3) / 4 * 8);
        l.bytes.assign(size_t(l.rows) * l.rowBytes, uint8_t(0x11 * (i + 1)));
        out.push_back(l);
    }
    return out;
}

struct Tex {
    uint16_t width = 0, height = 0;
    std::vector<Level> chains[16];
    bool hasExtra = false;
    std::vector<uint8_t> extra;

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> f(103, 0);
        std::memcpy(f.data(), "TEX1999C\r\n\x1a", 11);
        Put16(f, 11, width);
        Put16(f, 13, height);
        for (int i = 0; i < 16; ++i) {
            if (chains[i].empty())
                continue;
            Put32(f, 15 + 5 * i, uint32_t(f.size()));
            f[15 + 5 * i + 4] = uint8_t(chains[i].size());
            for (const Level& l : chains[i]) {
                std::vector<uint8_t> h(4);
                Put16(h, 0, l.rows);
                Put16(h, 2, l.rowBytes);
                f.insert(f.end(), h.begin(), h.end());
                f.insert(f.end(), l.bytes.begin(), l.bytes.end());
            }
        }
        if (hasExtra) {
            Put32(f, 95, uint32_t(f.size()));
            Put32(f, 99, uint32_t(extra.size()));
            f.insert(f.end(), extra.begin(), extra.end());
        }
        return f;
    }

    static void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v)
    {
        f[at] = uint8_t(v);
        f[at + 1] = uint8_t(v >> 8);
    }
    static void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            f[at + i] = uint8_t(v >> (8 * i));
    }
};

// A picture of one format with its chain.
inline Tex Simple(int format, int w, int h, int levels)
{
    Tex t;
    t.width = uint16_t(w);
    t.height = uint16_t(h);
    t.chains[format] = format >= 6 && format <= 10 ? BlockChain(w, h, levels) : Chain(format, w, h, levels);
    return t;
}

} // namespace texbytes
