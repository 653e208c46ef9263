/*
 * Bakes a font in one pass of Bake: each character code is rendered by FreeType into a
 * floating-point coverage buffer of its own, optionally widened by a blurred halo, and the buffers
 * are then packed into shelves and copied into the alpha of one texture. Metrics are fixed before
 * the loop because every cell is sized and positioned from them. Packing has to wait until all
 * cells exist, since the texture width depends on the widest cell and the total area. GlyphTable
 * serialises what the last Bake left in the members, so it is meaningful after a successful bake.
 */
#include "tools/FontBaker.h"

#include "tools/ByteWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace {

// Windows-1252 codes 0x80..0x9F; 0 marks the unassigned ones.
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Owns the FreeType library and face for one bake.
struct FreeTypeFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // The face goes first: FT_Done_FreeType also destroys the faces of its library, so the reverse
    // order would release the face twice. The null tests cover a bake that stops before either
    // handle exists.
    ~FreeTypeFace()
    {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
};

// One glyph rasterised into its own cell-sized coverage buffer.
struct CellRaster {
    // A width of 0 marks a code without a glyph; packing and copying skip such cells.
    int width = 0, height = 0;
    std::vector<float> cov;
};

// Two box blurs of radius r, separable, within the cell.
void Blur(CellRaster& c, int r)
{
    std::vector<float> tmp(c.cov.size());
    // One box pass along x (dx = 1) or y (dx = 0) from src into dst.
    auto pass = [&](const std::vector<float>& src, std::vector<float>& dst, bool alongX) {
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                float s = 0;
                for (int k = -r; k <= r; ++k) {
                    int xx = alongX ? x + k : x, yy = alongX ? y : y + k;
                    if (xx >= 0 && xx < c.width && yy >= 0 && yy < c.height)
                        s += src[static_cast<size_t>(yy) * c.width + xx];
                }
                // Neighbours outside the cell count as zero but the divisor stays the full window
                // (5 for r = 2), so coverage fades towards the cell's border.
                dst[static_cast<size_t>(y) * c.width + x] = s / (2 * r + 1);
            }
        }
    };
    // Each round reaches r texels further, so ink spreads up to 2r texels; Bake widens the margin
    // to match.
    for (int i = 0; i < 2; ++i) {
        pass(c.cov, tmp, true);
        pass(tmp, c.cov, false);
    }
}

} // namespace

uint32_t FontBaker::Cp1252ToUnicode(int code)
{
    if (code < 0x20 || code > 0xFF || code == 0x7F)
        return 0;
    if (code >= 0x80 && code < 0xA0)
        return kHigh[code - 0x80];
    // The remaining codes have the same value in Windows-1252 and Unicode.
    return static_cast<uint32_t>(code);
}

bool FontBaker::Bake(const FontOptions& opt, std::string& error)
{
    if (opt.pixelSize < 4 || opt.pixelSize > 160 || opt.margin < 0 || opt.glowRadius < 0 || opt.glowRadius > 16) {
        error = "font size, margin or glow out of range";
        return false;
    }
    FreeTypeFace ft;
    if (FT_Init_FreeType(&ft.lib)) {
        error = "cannot start FreeType";
        return false;
    }
    if (FT_New_Face(ft.lib, opt.fontPath.c_str(), 0, &ft.face)) {
        error = "cannot open the font \"" + opt.fontPath + "\"";
        return false;
    }
    // A width of 0 tells FreeType to use the same value as the height.
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(opt.pixelSize))) {
        error = "the font \"" + opt.fontPath + "\" has no size " + std::to_string(opt.pixelSize);
        return false;
    }
    // The halo must fit into the margin: a margin of 2 with a glow radius of 3 becomes 6.
    margin_ = std::max(opt.margin, opt.glowRadius > 0 ? 2 * opt.glowRadius : 0);
    // FreeType metrics are in 1/64 pixel. Both are rounded outwards so no line is cut: an ascender
    // of 1180 gives 19, a descender of -300 gives -5, and the cell height is 24.
    ascender_ = static_cast<int>(std::ceil(ft.face->size->metrics.ascender / 64.0));
    int descender = static_cast<int>(std::floor(ft.face->size->metrics.descender / 64.0));
    cellHeight_ = ascender_ - descender;
    if (cellHeight_ <= 0 || cellHeight_ > 255 || margin_ > 255) {
        error = "the font's cell height does not fit a byte";
        return false;
    }

    // Rasterise every glyph into a cell of (advance + 2 MH) x (H + 2 MV).
    std::array<CellRaster, 256> cells;
    for (int c = 0; c < 256; ++c) {
        // Clears the entry of an earlier bake; codes skipped below keep advance 0, which means no
        // glyph.
        glyphs_[c] = {};
        uint32_t u = Cp1252ToUnicode(c);
        if (c == 0xA0)
            u = 0x20; // no-break space
        if (c == 0xAD)
            u = 0x2D; // the soft hyphen shows as a hyphen
        if (u == 0)
            continue;
        FT_UInt index = FT_Get_Char_Index(ft.face, u);
        // Index 0 is the font's missing-glyph box, which is left out instead of being drawn.
        if (index == 0)
            continue;
        if (FT_Load_Glyph(ft.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
            continue;
        FT_GlyphSlot g = ft.face->glyph;
        int advance = static_cast<int>(std::lround(g->advance.x / 64.0));
        if (advance <= 0)
            continue;
        if (advance > 255) {
            error = "a glyph advance does not fit a byte; use a smaller size";
            return false;
        }
        glyphs_[c].advance = advance;
        CellRaster& cell = cells[c];
        cell.width = advance + 2 * margin_;
        cell.height = cellHeight_ + 2 * margin_;
        cell.cov.assign(static_cast<size_t>(cell.width) * cell.height, 0.0f);
        const FT_Bitmap& bm = g->bitmap;
        bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
        // A negative pitch means rows stored bottom-up, while the copy below walks them top-down.
        if ((bm.pixel_mode != FT_PIXEL_MODE_GRAY && !mono) || bm.pitch < 0) {
            error = "the font \"" + opt.fontPath + "\" renders glyphs in an unsupported bitmap layout";
            return false;
        }
        // bitmap_left counts from the pen and bitmap_top upwards from the baseline. With margin 2,
        // ascender 19 and bitmap_top 14, the first bitmap row lands on cell row 7.
        int ox = margin_ + g->bitmap_left;
        int oy = margin_ + ascender_ - g->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            for (unsigned col = 0; col < bm.width; ++col) {
                int x = ox + static_cast<int>(col), y = oy + static_cast<int>(row);
                // Ink that overhangs the advance by more than the margin is cut off here, which
                // keeps the write inside the buffer.
                if (x < 0 || y < 0 || x >= cell.width || y >= cell.height)
                    continue;
                const uint8_t* line = bm.buffer + static_cast<long>(row) * bm.pitch;
                // Mono bitmaps hold eight pixels per byte, highest bit first: column 10 is byte 1,
                // shifted right by 5.
                float v = mono ? ((line[col / 8] >> (7 - col % 8)) & 1) : line[col] / 255.0f;
                cell.cov[static_cast<size_t>(y) * cell.width + x] = v;
            }
        }
        // Blurs a copy so the glyph itself stays sharp. The blur is doubled, capped at 1 and
        // scaled: 0.3 at strength 0.6 gives 0.36, which shows only where the glyph's own coverage
        // is lower.
        if (opt.glowRadius > 0) {
            CellRaster halo = cell;
            Blur(halo, opt.glowRadius);
            for (size_t i = 0; i < cell.cov.size(); ++i)
                cell.cov[i] = std::max(cell.cov[i], std::min(1.0f, halo.cov[i] * 2.0f) * opt.glowStrength);
        }
    }

    // Shelf packing, one texel of space between cells, in code order.
    int maxCellW = 0, totalArea = 0;
    for (const CellRaster& c : cells) {
        maxCellW = std::max(maxCellW, c.width);
        totalArea += (c.width + 1) * (c.height + 1);
    }
    int texW = opt.textureWidth;
    if (texW <= 0) {
        texW = 64;
        // Doubles until the widest cell fits with its gap and a square of that side holds the
        // total area: 50000 texels need 256, because 128 x 128 is only 16384.
        while (texW < maxCellW + 1 || texW * texW < totalArea)
            texW *= 2;
    }
    std::array<int, 256> cx{}, cy{};
    int x = 0, y = 0, rowH = cellHeight_ + 2 * margin_ + 1;
    for (int c = 0; c < 256; ++c) {
        if (cells[c].width == 0)
            continue;
        // All used cells share one height, so a shelf is full when the next cell plus its gap
        // passes the right edge. At width 128, cells 30 wide start at 0, 31, 62 and 93, and the
        // fifth opens a new shelf.
        if (x + cells[c].width + 1 > texW) {
            x = 0;
            y += rowH;
        }
        cx[c] = x;
        cy[c] = y;
        x += cells[c].width + 1;
    }
    int texH = 4;
    // y is the top of the last shelf, so y + rowH is its bottom; 87 rows give a height of 128.
    while (texH < y + rowH)
        texH *= 2;
    if (texW > 4096 || texH > 4096) {
        error = "the font atlas would exceed 4096 texels";
        return false;
    }

    atlas_ = TexImage(texW, texH, {255, 255, 255, 0});
    for (int c = 0; c < 256; ++c) {
        const CellRaster& cell = cells[c];
        if (cell.width == 0)
            continue;
        // Clamping comes before the conversion to a byte because glowStrength may push coverage
        // above 1.
        for (int yy = 0; yy < cell.height; ++yy)
            for (int xx = 0; xx < cell.width; ++xx)
                atlas_.At(cx[c] + xx, cy[c] + yy).a =
                    static_cast<uint8_t>(std::lround(std::clamp(cell.cov[static_cast<size_t>(yy) * cell.width + xx], 0.0f, 1.0f) * 255));
        Glyph& g = glyphs_[c];
        g.u0 = static_cast<float>(cx[c]) / texW;
        g.v0 = static_cast<float>(cy[c]) / texH;
        g.u1 = static_cast<float>(cx[c] + cell.width) / texW;
        g.v1 = static_cast<float>(cy[c] + cell.height) / texH;
    }
    return true;
}

std::vector<uint8_t> FontBaker::GlyphTable() const
{
    ByteWriter out;
    out.U8(static_cast<uint32_t>(cellHeight_));
    out.U8(static_cast<uint32_t>(margin_));
    out.U8(static_cast<uint32_t>(margin_));
    // Codes without a glyph still write a full entry of zeros, which keeps every code at its fixed
    // offset: code 65 starts at 3 + 17 * 65 = 1108.
    for (const Glyph& g : glyphs_) {
        out.U8(static_cast<uint32_t>(g.advance));
        out.F32(g.u0);
        out.F32(g.v0);
        out.F32(g.u1);
        out.F32(g.v1);
    }
    return out.Data();
}
