/*
 * Converts pixels between the packed texture formats and 32-bit ARGB, guided by one table of
 * format sizes and flags. The size and row queries look a format up in that table. ImageToArgb
 * sends block-compressed images to DecodeBlocks and the others row by row to ToArgb, while
 * FromArgb packs in the opposite direction. Narrow channels are widened so that their full scale
 * becomes 255, and reduced again with rounding. No state is kept between calls, and unsupported
 * formats are mostly answered with false, null or zero.
 */
#include "platform/PGfxPixels.h"

#include <algorithm>
#include <vector>

namespace PGfxPixels {

namespace {

// Columns follow Info: format, bytes per pixel, bytes per block, alpha, depth, bump. Exactly one
// of the two sizes is non-zero in a row, and a non-zero block size is what marks a format as
// compressed.
const Info kFormats[] = {
    {PGFX_FMT_R8G8B8, 3, 0, false, false, false},
    {PGFX_FMT_A8R8G8B8, 4, 0, true, false, false},
    {PGFX_FMT_X8R8G8B8, 4, 0, false, false, false},
    {PGFX_FMT_R5G6B5, 2, 0, false, false, false},
    {PGFX_FMT_X1R5G5B5, 2, 0, false, false, false},
    {PGFX_FMT_A1R5G5B5, 2, 0, true, false, false},
    {PGFX_FMT_A4R4G4B4, 2, 0, true, false, false},
    {PGFX_FMT_R3G3B2, 1, 0, false, false, false},
    {PGFX_FMT_A8, 1, 0, true, false, false},
    {PGFX_FMT_A8R3G3B2, 2, 0, true, false, false},
    {PGFX_FMT_X4R4G4B4, 2, 0, false, false, false},
    {PGFX_FMT_P8, 1, 0, false, false, false},
    {PGFX_FMT_L8, 1, 0, false, false, false},
    {PGFX_FMT_A8L8, 2, 0, true, false, false},
    {PGFX_FMT_V8U8, 2, 0, false, false, true},
    {PGFX_FMT_L6V5U5, 2, 0, false, false, true},
    {PGFX_FMT_DXT1, 0, 8, true, false, false},
    {PGFX_FMT_DXT2, 0, 16, true, false, false},
    {PGFX_FMT_DXT3, 0, 16, true, false, false},
    {PGFX_FMT_DXT4, 0, 16, true, false, false},
    {PGFX_FMT_DXT5, 0, 16, true, false, false},
    {PGFX_FMT_D16, 2, 0, false, true, false},
    {PGFX_FMT_D16_LOCKABLE, 2, 0, false, true, false},
    {PGFX_FMT_D24S8, 4, 0, false, true, false},
    {PGFX_FMT_D24X8, 4, 0, false, true, false},
    {PGFX_FMT_D32, 4, 0, false, true, false},
};

// Repeating the top bits in the empty low bits keeps both ends of the scale exact: 31 becomes 248
// | 7 = 255 and 16 becomes 128 | 4 = 132. A plain shift would stop at 248.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
// Multiplying by 17 writes the nibble twice, so 0xA becomes 0xAA and 15 becomes 255.
inline uint32_t Expand4(uint32_t v) { return v * 17; }
// Three bits are repeated until eight are filled: 7 becomes 224 | 28 | 3 = 255.
inline uint32_t Expand3(uint32_t v) { return (v << 5) | (v << 2) | (v >> 1); }
inline uint32_t Expand2(uint32_t v) { return v * 85; }
// 8-bit value to n bits, rounded.
inline uint32_t Reduce(uint32_t v, uint32_t bits)
{
    uint32_t maxv = (1u << bits) - 1;
    // Adding 127 rounds to the nearest step: 128 to 5 bits is (3968 + 127) / 255 = 16, where plain
    // division would give 15.
    return (v * maxv + 127) / 255;
}
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// Built from single bytes, so it needs no alignment and gives the same value on any host byte
// order.
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Decode565(uint32_t c, uint32_t& r, uint32_t& g, uint32_t& b)
{
    r = Expand5((c >> 11) & 31);
    g = Expand6((c >> 5) & 63);
    b = Expand5(c & 31);
}

// One 4 x 4 colour block into 16 ARGB values; `fourColour` forces the opaque mode (DXT2..5).
void DecodeColourBlock(const uint8_t* p, bool fourColour, uint32_t out[16])
{
    uint32_t c0 = Le16(p), c1 = Le16(p + 2);
    uint32_t r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
    Decode565(c0, r[0], g[0], b[0]);
    Decode565(c1, r[1], g[1], b[1]);
    // The order of the two raw 16-bit endpoints selects the mode. Four-colour mode adds two blends
    // at one and two thirds: endpoints of 255 and 0 give 170 and 85. Otherwise there is one
    // midpoint, here 127, and the last entry becomes transparent. The comparison must use the
    // packed words, not the expanded channels.
    if (fourColour || c0 > c1) {
        r[2] = (2 * r[0] + r[1]) / 3;
        g[2] = (2 * g[0] + g[1]) / 3;
        b[2] = (2 * b[0] + b[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3;
        g[3] = (g[0] + 2 * g[1]) / 3;
        b[3] = (b[0] + 2 * b[1]) / 3;
    } else {
        r[2] = (r[0] + r[1]) / 2;
        g[2] = (g[0] + g[1]) / 2;
        b[2] = (b[0] + b[1]) / 2;
        r[3] = g[3] = b[3] = a[3] = 0; // transparent black
    }
    // Two index bits per pixel, row by row from the top left, with pixel 0 in the lowest bits;
    // byte 4 of the block therefore holds the whole first row.
    uint32_t bits = uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        uint32_t k = (bits >> (2 * i)) & 3;
        out[i] = Argb(a[k], r[k], g[k], b[k]);
    }
}

void DecodeExplicitAlpha(const uint8_t* p, uint32_t out[16])
{
    for (int i = 0; i < 16; ++i) {
        // Two pixels share a byte, the even one in the low nibble: pixel 5 takes the high nibble
        // of byte 2. Only the alpha byte of out is replaced, so the colours must have been decoded
        // before.
        uint32_t nib = (p[i / 2] >> ((i & 1) * 4)) & 15;
        out[i] = (out[i] & 0x00FFFFFFu) | (Expand4(nib) << 24);
    }
}

void DecodeInterpolatedAlpha(const uint8_t* p, uint32_t out[16])
{
    uint32_t a[8];
    a[0] = p[0];
    a[1] = p[1];
    // The endpoint order picks the ramp. With 255 and 0 there are six blends, from 1530 / 7 = 218
    // down to 255 / 7 = 36. With 0 and 255 there are four, 51, 102, 153 and 204, and the last two
    // entries are fixed at 0 and 255.
    if (a[0] > a[1]) {
        for (uint32_t i = 2; i < 8; ++i)
            a[i] = ((8 - i) * a[0] + (i - 1) * a[1]) / 7;
    } else {
        for (uint32_t i = 2; i < 6; ++i)
            a[i] = ((6 - i) * a[0] + (i - 1) * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    // The sixteen 3-bit indices fill 48 bits and cross byte borders (pixel 2 uses bits 6 to 8), so
    // they are gathered into one 64-bit value first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(p[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) {
        uint32_t k = uint32_t(bits >> (3 * i)) & 7;
        out[i] = (out[i] & 0x00FFFFFFu) | (a[k] << 24);
    }
}

} // namespace

const Info* Find(PGfxFormat format)
{
    // The result points into the static table: it stays valid for the whole run and must not be
    // freed.
    for (const Info& i : kFormats)
        if (i.format == format)
            return &i;
    return nullptr;
}

bool IsCompressed(PGfxFormat format)
{
    const Info* i = Find(format);
    // An unknown format answers false here too, so false does not prove that the format has a
    // pixel size.
    return i && i->blockBytes != 0;
}

bool IsDepth(PGfxFormat format)
{
    const Info* i = Find(format);
    return i && i->depth;
}

uint32_t Pitch(PGfxFormat format, uint32_t width)
{
    const Info* i = Find(format);
    if (!i)
        return 0;
    // Partial blocks count as whole ones: a DXT1 row 5 pixels wide takes 2 blocks, 16 bytes.
    if (i->blockBytes)
        return ((width + 3) / 4) * i->blockBytes;
    // Rows carry no alignment padding: 5 pixels of R8G8B8 take 15 bytes.
    return width * i->bytesPerPixel;
}

uint32_t Rows(PGfxFormat format, uint32_t height)
{
    // An unknown format falls through to the plain height, although Pitch gives 0 for it.
    return IsCompressed(format) ? (height + 3) / 4 : height;
}

uint32_t FullChain(uint32_t width, uint32_t height)
{
    uint32_t n = 1;
    // The longer side decides the count, as the shorter one stays at 1 once it gets there: 256 x
    // 64 has 9 levels. A size of 0 x 0 still counts as one level.
    uint32_t s = std::max(width, height);
    while (s > 1) {
        s >>= 1;
        ++n;
    }
    return n;
}

bool CanConvert(PGfxFormat format)
{
    const Info* i = Find(format);
    // P8 is excluded by name because no flag in the table sets it apart from ordinary colour
    // formats.
    return i && !i->blockBytes && !i->depth && !i->bump && format != PGFX_FMT_P8;
}

bool ToArgb(PGfxFormat format, const uint8_t* s, uint32_t* d, uint32_t n)
{
    switch (format) {
    case PGFX_FMT_A8R8G8B8:
        for (uint32_t i = 0; i < n; ++i, s += 4)
            d[i] = Argb(s[3], s[2], s[1], s[0]);
        return true;
    case PGFX_FMT_X8R8G8B8:
        // Formats without alpha decode as opaque, whatever their unused byte or bits contain.
        for (uint32_t i = 0; i < n; ++i, s += 4)
            d[i] = Argb(255, s[2], s[1], s[0]);
        return true;
    case PGFX_FMT_R8G8B8:
        for (uint32_t i = 0; i < n; ++i, s += 3)
            d[i] = Argb(255, s[2], s[1], s[0]);
        return true;
    case PGFX_FMT_R5G6B5:
        for (uint32_t i = 0; i < n; ++i, s += 2) {
            uint32_t r, g, b;
            Decode565(Le16(s), r, g, b);
            d[i] = Argb(255, r, g, b);
        }
        return true;
    case PGFX_FMT_X1R5G5B5:
    case PGFX_FMT_A1R5G5B5:
        for (uint32_t i = 0; i < n; ++i, s += 2) {
            uint32_t c = Le16(s);
            // The top bit counts as alpha only in the A1 format; for X1 it is ignored.
            uint32_t a = (format == PGFX_FMT_X1R5G5B5 || (c & 0x8000)) ? 255 : 0;
            d[i] = Argb(a, Expand5((c >> 10) & 31), Expand5((c >> 5) & 31), Expand5(c & 31));
        }
        return true;
    case PGFX_FMT_A4R4G4B4:
    case PGFX_FMT_X4R4G4B4:
        for (uint32_t i = 0; i < n; ++i, s += 2) {
            uint32_t c = Le16(s);
            uint32_t a = format == PGFX_FMT_X4R4G4B4 ? 255 : Expand4(c >> 12);
            d[i] = Argb(a, Expand4((c >> 8) & 15), Expand4((c >> 4) & 15), Expand4(c & 15));
        }
        return true;
    case PGFX_FMT_A8R3G3B2:
        for (uint32_t i = 0; i < n; ++i, s += 2) {
            uint32_t c = Le16(s);
            // The low byte is laid out as R3G3B2 and the high byte is an alpha that needs no
            // widening.
            d[i] = Argb(c >> 8, Expand3((c >> 5) & 7), Expand3((c >> 2) & 7), Expand2(c & 3));
        }
        return true;
    case PGFX_FMT_R3G3B2:
        for (uint32_t i = 0; i < n; ++i, ++s)
            d[i] = Argb(255, Expand3((*s >> 5) & 7), Expand3((*s >> 2) & 7), Expand2(*s & 3));
        return true;
    case PGFX_FMT_A8:
        // An alpha-only pixel has no colour to give, so it decodes as black with that alpha.
        for (uint32_t i = 0; i < n; ++i, ++s)
            d[i] = Argb(*s, 0, 0, 0);
        return true;
    case PGFX_FMT_L8:
        for (uint32_t i = 0; i < n; ++i, ++s)
            d[i] = Argb(255, *s, *s, *s);
        return true;
    case PGFX_FMT_A8L8:
        for (uint32_t i = 0; i < n; ++i, s += 2)
            d[i] = Argb(s[1], s[0], s[0], s[0]);
        return true;
    default:
        return false;
    }
}

bool FromArgb(PGfxFormat format, const uint32_t* s, uint8_t* d, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        // The format is tested per pixel, so an unsupported one fails at the first pixel with
        // nothing written. With n = 0 the loop is skipped and the result is true for any format.
        switch (format) {
        case PGFX_FMT_A8R8G8B8:
        case PGFX_FMT_X8R8G8B8:
            d[0] = uint8_t(b);
            d[1] = uint8_t(g);
            d[2] = uint8_t(r);
            // The unused byte is filled with 255 instead of the source alpha, so the stored bytes
            // do not depend on it.
            d[3] = uint8_t(format == PGFX_FMT_X8R8G8B8 ? 255 : a);
            d += 4;
            break;
        case PGFX_FMT_R8G8B8:
            d[0] = uint8_t(b);
            d[1] = uint8_t(g);
            d[2] = uint8_t(r);
            d += 3;
            break;
        case PGFX_FMT_R5G6B5:
            Put16(d, (Reduce(r, 5) << 11) | (Reduce(g, 6) << 5) | Reduce(b, 5));
            d += 2;
            break;
        case PGFX_FMT_X1R5G5B5:
        case PGFX_FMT_A1R5G5B5: {
            // One bit of alpha is cut at the middle: 127 becomes 0 and 128 becomes 1.
            uint32_t abit = format == PGFX_FMT_X1R5G5B5 || a >= 128 ? 0x8000 : 0;
            Put16(d, abit | (Reduce(r, 5) << 10) | (Reduce(g, 5) << 5) | Reduce(b, 5));
            d += 2;
            break;
        }
        case PGFX_FMT_A4R4G4B4:
        case PGFX_FMT_X4R4G4B4: {
            uint32_t a4 = format == PGFX_FMT_X4R4G4B4 ? 15 : Reduce(a, 4);
            Put16(d, (a4 << 12) | (Reduce(r, 4) << 8) | (Reduce(g, 4) << 4) | Reduce(b, 4));
            d += 2;
            break;
        }
        case PGFX_FMT_A8R3G3B2:
            Put16(d, (a << 8) | (Reduce(r, 3) << 5) | (Reduce(g, 3) << 2) | Reduce(b, 2));
            d += 2;
            break;
        case PGFX_FMT_R3G3B2:
            *d++ = uint8_t((Reduce(r, 3) << 5) | (Reduce(g, 3) << 2) | Reduce(b, 2));
            break;
        case PGFX_FMT_A8:
            *d++ = uint8_t(a);
            break;
        // The weights add up to 256, so the shift by 8 keeps the range: white gives (65280 + 128)
        // >> 8 = 255. The 128 rounds to the nearest level.
        case PGFX_FMT_L8:
            *d++ = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
            break;
        case PGFX_FMT_A8L8:
            d[0] = uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
            d[1] = uint8_t(a);
            d += 2;
            break;
        default:
            return false;
        }
    }
    return true;
}

bool DecodeBlocks(PGfxFormat format, const uint8_t* src, uint32_t pitch, uint32_t width, uint32_t height,
                  uint32_t* dst, uint32_t dstPitch)
{
    const Info* info = Find(format);
    if (!info || !info->blockBytes)
        return false;
    uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    uint32_t px[16];
    for (uint32_t by = 0; by < bh; ++by) {
        const uint8_t* row = src + size_t(by) * pitch;
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint8_t* blk = row + size_t(bx) * info->blockBytes;
            switch (format) {
            case PGFX_FMT_DXT1:
                DecodeColourBlock(blk, false, px);
                break;
            case PGFX_FMT_DXT2:
            case PGFX_FMT_DXT3:
                // These 16-byte blocks hold alpha in the first 8 bytes and colour in the last 8.
                // Colour goes first because it overwrites whole pixels, alpha byte included.
                DecodeColourBlock(blk + 8, true, px);
                DecodeExplicitAlpha(blk, px);
                break;
            default: // DXT4, DXT5
                DecodeColourBlock(blk + 8, true, px);
                DecodeInterpolatedAlpha(blk, px);
                break;
            }
            for (uint32_t y = 0; y < 4; ++y) {
                uint32_t yy = by * 4 + y;
                // Blocks at the right and bottom edges can reach past the image. The extra pixels
                // are dropped, so with a width of 5 the second block of a row writes column 4
                // alone and dst needs no padding.
                if (yy >= height)
                    break;
                for (uint32_t x = 0; x < 4; ++x) {
                    uint32_t xx = bx * 4 + x;
                    if (xx < width)
                        dst[size_t(yy) * dstPitch + xx] = px[y * 4 + x];
                }
            }
        }
    }
    return true;
}

bool ImageToArgb(PGfxFormat format, const uint8_t* src, uint32_t pitch, uint32_t width, uint32_t height,
                 uint32_t* dst)
{
    // Passing width as the destination pitch packs the output tightly, as the row loop below does
    // for plain formats.
    if (IsCompressed(format))
        return DecodeBlocks(format, src, pitch, width, height, dst, width);
    // Asked before the loop so that an unsupported format fails even when the image has no rows.
    if (!CanConvert(format))
        return false;
    for (uint32_t y = 0; y < height; ++y)
        if (!ToArgb(format, src + size_t(y) * pitch, dst + size_t(y) * width, width))
            return false;
    return true;
}

} // namespace PGfxPixels
