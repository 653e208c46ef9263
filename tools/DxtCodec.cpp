/*
 * Compresses images to DXT1, DXT3 and DXT5 blocks of 4x4 texels and expands them again. Encode
 * cuts an image into blocks, and EncodeBlock writes the alpha part, where the kind has one, and
 * then the colours. EncodeColours picks two 16-bit end points along the main direction of the
 * block's colours, and TryEnds and Refit take turns to improve them. In DXT1 the order of the end
 * points selects the mode, so TryEnds swaps them to suit and DecodeColours reads the mode back.
 * Both directions share Palette, so the encoder measures its error against the colours that Decode
 * yields.
 */
#include "tools/DxtCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct ColourVec {
    float r = 0, g = 0, b = 0;
};

// Rounds to the nearest step of 5, 6 and 5 bits. The clamp is needed because the points found by
// EncodeColours and Refit can lie outside 0..255. Red 200 gives 200 * 31 / 255 = 24.3, so 24.
uint16_t Pack565(float r, float g, float b)
{
    auto q = [](float v, int maxv) {
        int i = static_cast<int>(std::lround(std::clamp(v, 0.0f, 255.0f) * maxv / 255.0f));
        return std::clamp(i, 0, maxv);
    };
    return static_cast<uint16_t>((q(r, 31) << 11) | (q(g, 63) << 5) | q(b, 31));
}

// Repeats the high bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, and 24 becomes 192 | 6 = 198.
TexPixel Unpack565(uint16_t c)
{
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
            static_cast<uint8_t>((b << 3) | (b >> 2)), 255};
}

// Weighted mean of two colours, rounded by the added d / 2: 255 and 0 at 2 to 1 give (510 + 1) / 3
// = 170.
TexPixel Mix(const TexPixel& a, const TexPixel& b, int wa, int wb)
{
    int d = wa + wb;
    return {static_cast<uint8_t>((a.r * wa + b.r * wb + d / 2) / d),
            static_cast<uint8_t>((a.g * wa + b.g * wb + d / 2) / d),
            static_cast<uint8_t>((a.b * wa + b.b * wb + d / 2) / d), 255};
}

// The colour palette of a colour block; fourColour false gives the three-colour mode
// with transparent black as entry 3.
void Palette(uint16_t c0, uint16_t c1, bool fourColour, TexPixel pal[4])
{
    pal[0] = Unpack565(c0);
    pal[1] = Unpack565(c1);
    if (fourColour) {
        pal[2] = Mix(pal[0], pal[1], 2, 1);
        pal[3] = Mix(pal[0], pal[1], 1, 2);
    } else {
        pal[2] = Mix(pal[0], pal[1], 1, 1);
        pal[3] = {0, 0, 0, 0};
    }
}

int Dist(const TexPixel& a, const TexPixel& b)
{
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Chooses the palette entries for the texels; returns the total squared error.
long Assign(const std::array<TexPixel, 16>& px, const bool use[16], const TexPixel pal[4], int entries,
            uint8_t idx[16])
{
    long err = 0;
    for (int i = 0; i < 16; ++i) {
        if (!use[i])
            continue;
        int best = 0, bestD = std::numeric_limits<int>::max();
        for (int k = 0; k < entries; ++k) {
            int d = Dist(px[i], pal[k]);
            // Strictly less, so on a tie the lower entry wins. Texels not in use keep the index
            // they had and add no error.
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        idx[i] = static_cast<uint8_t>(best);
        err += bestD;
    }
    return err;
}

struct ColourResult {
    uint16_t c0 = 0, c1 = 0;
    uint8_t idx[16] = {};
    long err = std::numeric_limits<long>::max();
};

// Evaluates a pair of end points in the required mode (swapping them as the mode needs).
ColourResult TryEnds(const std::array<TexPixel, 16>& px, const bool use[16], uint16_t a, uint16_t b,
                     bool fourColour)
{
    ColourResult res;
    // DXT1 reads c0 > c1 as four colours and c0 <= c1 as three, so the order is part of the data.
    // Swapping needs no change of indexes, as they are chosen afterwards.
    if (fourColour) {
        if (a < b)
            std::swap(a, b);
        if (a == b) {
            // Equal end points read as three-colour mode in DXT1; entry 0 is exact anyway.
            res.c0 = a;
            res.c1 = b;
            TexPixel pal[4];
            Palette(a, b, true, pal);
            res.err = 0;
            for (int i = 0; i < 16; ++i)
                if (use[i])
                    res.err += Dist(px[i], pal[0]);
            return res;
        }
    } else if (a > b) {
        std::swap(a, b);
    }
    res.c0 = a;
    res.c1 = b;
    TexPixel pal[4];
    Palette(a, b, fourColour, pal);
    // Three-colour mode offers only entries 0 to 2: entry 3 is transparent and would punch a hole
    // into an opaque texel.
    res.err = Assign(px, use, pal, fourColour ? 4 : 3, res.idx);
    return res;
}

// Least-squares end points for fixed palette weights; keeps the previous ones when the
// system is degenerate.
bool Refit(const std::array<TexPixel, 16>& px, const bool use[16], const uint8_t idx[16], bool fourColour,
           uint16_t& a, uint16_t& b)
{
    // Share of the first end point in each palette entry, the second having the rest. These must
    // match the weights used in Palette.
    static const float w4[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    static const float w3[4] = {1.0f, 0.0f, 0.5f, 0.0f};
    float aa = 0, bb = 0, ab = 0;
    ColourVec ax, bx;
    for (int i = 0; i < 16; ++i) {
        if (!use[i] || (!fourColour && idx[i] == 3))
            continue;
        float wa = fourColour ? w4[idx[i]] : w3[idx[i]];
        float wb = 1.0f - wa;
        aa += wa * wa;
        bb += wb * wb;
        ab += wa * wb;
        ax.r += wa * px[i].r;
        ax.g += wa * px[i].g;
        ax.b += wa * px[i].b;
        bx.r += wb * px[i].r;
        bx.g += wb * px[i].g;
        bx.b += wb * px[i].b;
    }
    // Determinant of the two normal equations. If all texels chose the same entry it is 0, and a
    // and b stay as they were; with one texel on entry 0 and one on entry 1 it is 1, and the end
    // points are those two colours.
    float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-6f)
        return false;
    float f = 1.0f / det;
    ColourVec e0{(ax.r * bb - bx.r * ab) * f, (ax.g * bb - bx.g * ab) * f, (ax.b * bb - bx.b * ab) * f};
    ColourVec e1{(bx.r * aa - ax.r * ab) * f, (bx.g * aa - ax.g * ab) * f, (bx.b * aa - ax.b * ab) * f};
    a = Pack565(e0.r, e0.g, e0.b);
    b = Pack565(e1.r, e1.g, e1.b);
    return true;
}

ColourResult EncodeColours(const std::array<TexPixel, 16>& px, const bool use[16], bool fourColour)
{
    int n = 0;
    ColourVec mean;
    for (int i = 0; i < 16; ++i) {
        if (!use[i])
            continue;
        ++n;
        mean.r += px[i].r;
        mean.g += px[i].g;
        mean.b += px[i].b;
    }
    // A block that is transparent throughout: both end points stay 0, which is three-colour order,
    // and PutColourBlock sets all indexes to 3.
    if (n == 0) {
        ColourResult res;
        res.err = 0;
        return res;
    }
    mean.r /= n;
    mean.g /= n;
    mean.b /= n;
    // Principal axis of the colours by power iteration on their covariance.
    float c[6] = {};
    for (int i = 0; i < 16; ++i) {
        if (!use[i])
            continue;
        float r = px[i].r - mean.r, g = px[i].g - mean.g, b = px[i].b - mean.b;
        c[0] += r * r;
        c[1] += r * g;
        c[2] += r * b;
        c[3] += g * g;
        c[4] += g * b;
        c[5] += b * b;
    }
    // Starts from grey. If all colours are equal the covariance is zero, the loop stops at once
    // and both ends become the mean.
    ColourVec axis{1, 1, 1};
    for (int it = 0; it < 8; ++it) {
        ColourVec v{c[0] * axis.r + c[1] * axis.g + c[2] * axis.b, c[1] * axis.r + c[3] * axis.g + c[4] * axis.b,
               c[2] * axis.r + c[4] * axis.g + c[5] * axis.b};
        float len = std::sqrt(v.r * v.r + v.g * v.g + v.b * v.b);
        if (len < 1e-6f)
            break;
        axis = {v.r / len, v.g / len, v.b / len};
    }
    float lo = std::numeric_limits<float>::max(), hi = -lo;
    for (int i = 0; i < 16; ++i) {
        if (!use[i])
            continue;
        float t = (px[i].r - mean.r) * axis.r + (px[i].g - mean.g) * axis.g + (px[i].b - mean.b) * axis.b;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    uint16_t a = Pack565(mean.r + axis.r * hi, mean.g + axis.g * hi, mean.b + axis.b * hi);
    uint16_t b = Pack565(mean.r + axis.r * lo, mean.g + axis.g * lo, mean.b + axis.b * lo);
    ColourResult best = TryEnds(px, use, a, b, fourColour);
    for (int it = 0; it < 3 && best.err > 0; ++it) {
        uint16_t ra = best.c0, rb = best.c1;
        if (!Refit(px, use, best.idx, fourColour, ra, rb))
            break;
        ColourResult next = TryEnds(px, use, ra, rb, fourColour);
        // Rounding to 565 can make a refit worse, so only a smaller error replaces the best
        // result.
        if (next.err >= best.err)
            break;
        best = next;
    }
    return best;
}

void PutColourBlock(const ColourResult& res, const bool transparent[16], uint8_t* out)
{
    out[0] = res.c0 & 0xFF;
    out[1] = res.c0 >> 8;
    out[2] = res.c1 & 0xFF;
    out[3] = res.c1 >> 8;
    for (int row = 0; row < 4; ++row) {
        uint8_t v = 0;
        for (int col = 0; col < 4; ++col) {
            int i = row * 4 + col;
            // Texels run from the lowest two bits up: indexes 0, 1, 2, 3 in a row give 0xE4. A
            // null transparent means the block has no holes.
            int k = transparent && transparent[i] ? 3 : res.idx[i];
            v |= static_cast<uint8_t>(k << (2 * col));
        }
        out[4 + row] = v;
    }
}

void EncodeAlpha5(const std::array<TexPixel, 16>& px, uint8_t* out)
{
    int lo = 255, hi = 0;
    for (const TexPixel& p : px) {
        lo = std::min<int>(lo, p.a);
        hi = std::max<int>(hi, p.a);
    }
    // Higher alpha first selects the eight-value mode. Equal alphas are read in six-value mode,
    // but index 0 means the first value in both. With 255 and 0, entry 4 is (4 * 255 + 3) / 7 =
    // 146 and entry 5 is 109, so alpha 128 takes entry 4.
    out[0] = static_cast<uint8_t>(hi);
    out[1] = static_cast<uint8_t>(lo);
    uint64_t bits = 0;
    if (hi > lo) {
        // Eight-value mode: entry 0 = hi, 1 = lo, 2..7 in between.
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestD = 1 << 30;
            for (int k = 0; k < 8; ++k) {
                int v = k == 0 ? hi : k == 1 ? lo : ((8 - k) * hi + (k - 1) * lo + 3) / 7;
                int d = std::abs(v - px[i].a);
                if (d < bestD) {
                    bestD = d;
                    best = k;
                }
            }
            bits |= static_cast<uint64_t>(best) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i)
        out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void DecodeColours(const uint8_t* in, bool allowThree, std::array<TexPixel, 16>& texels)
{
    uint16_t c0 = static_cast<uint16_t>(in[0] | (in[1] << 8));
    uint16_t c1 = static_cast<uint16_t>(in[2] | (in[3] << 8));
    TexPixel pal[4];
    // Only DXT1 has the three-colour mode; for the other kinds the order of the end points means
    // nothing and four colours are used.
    Palette(c0, c1, !allowThree || c0 > c1, pal);
    for (int i = 0; i < 16; ++i) {
        int k = (in[4 + i / 4] >> (2 * (i % 4))) & 3;
        texels[i] = pal[k];
    }
}

} // namespace

void DxtCodec::EncodeBlock(Kind kind, const std::array<TexPixel, 16>& texels, uint8_t* out)
{
    bool use[16];
    if (kind == Dxt1) {
        bool transparent[16];
        bool any = false;
        for (int i = 0; i < 16; ++i) {
            transparent[i] = texels[i].a < 128;
            use[i] = !transparent[i];
            any = any || transparent[i];
        }
        // With transparent texels the block must use the three-colour mode (c0 <= c1).
        PutColourBlock(EncodeColours(texels, use, !any), transparent, out);
        return;
    }
    for (bool& u : use)
        u = true;
    if (kind == Dxt3) {
        for (int i = 0; i < 8; ++i) {
            // Four bits per texel, the even one in the low half: alpha 128 gives 2047 / 255 = 8,
            // which DecodeBlock turns into 8 * 17 = 136.
            int lo = (texels[2 * i].a * 15 + 127) / 255;
            int hi = (texels[2 * i + 1].a * 15 + 127) / 255;
            out[i] = static_cast<uint8_t>(lo | (hi << 4));
        }
    } else {
        EncodeAlpha5(texels, out);
    }
    PutColourBlock(EncodeColours(texels, use, true), nullptr, out + 8);
}

void DxtCodec::DecodeBlock(Kind kind, const uint8_t* in, std::array<TexPixel, 16>& texels)
{
    if (kind == Dxt1) {
        DecodeColours(in, true, texels);
        return;
    }
    // Colours go first, since DecodeColours writes whole texels with alpha 255 here and the stored
    // alpha has to replace that.
    DecodeColours(in + 8, false, texels);
    if (kind == Dxt3) {
        for (int i = 0; i < 16; ++i) {
            int v = (in[i / 2] >> (4 * (i % 2))) & 15;
            texels[i].a = static_cast<uint8_t>(v * 17);
        }
        return;
    }
    int a0 = in[0], a1 = in[1];
    int pal[8] = {a0, a1};
    if (a0 > a1) {
        for (int k = 2; k < 8; ++k)
            pal[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        // Six-value mode: four steps between the ends, then fixed 0 and 255. Blocks from
        // EncodeAlpha5 get here only with equal ends and index 0.
        for (int k = 2; k < 6; ++k)
            pal[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(in[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        texels[i].a = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
}

std::vector<uint8_t> DxtCodec::Encode(Kind kind, const TexImage& image)
{
    int bw = (image.Width() + 3) / 4, bh = (image.Height() + 3) / 4;
    int bytes = BlockBytes(kind);
    std::vector<uint8_t> out(static_cast<size_t>(bw) * bh * bytes);
    std::array<TexPixel, 16> block;
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            for (int i = 0; i < 16; ++i) {
                // Past the edge the last column or row is repeated, so a 2x2 image fills its block
                // with its own colours.
                int x = std::min(bx * 4 + i % 4, image.Width() - 1);
                int y = std::min(by * 4 + i / 4, image.Height() - 1);
                block[i] = image.At(x, y);
            }
            EncodeBlock(kind, block, &out[(static_cast<size_t>(by) * bw + bx) * bytes]);
        }
    }
    return out;
}

// data must hold a full block for each started 4x4 area, as no length is passed: 6x4 takes two
// blocks. Texels outside the image are dropped.
TexImage DxtCodec::Decode(Kind kind, const uint8_t* data, int width, int height)
{
    TexImage out(width, height);
    int bw = (width + 3) / 4, bh = (height + 3) / 4;
    int bytes = BlockBytes(kind);
    std::array<TexPixel, 16> block;
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            DecodeBlock(kind, data + (static_cast<size_t>(by) * bw + bx) * bytes, block);
            for (int i = 0; i < 16; ++i) {
                int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < width && y < height)
                    out.At(x, y) = block[i];
            }
        }
    }
    return out;
}
