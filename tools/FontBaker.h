#pragma once
// Turns a TrueType font into a font texture of the game: every character of the
// single-byte Windows-1252 set rasterised by FreeType into one atlas (white texels whose
// alpha is the glyph's coverage), and the glyph table that the texture file carries as
// its extra block:
//   byte 0 cell height H, byte 1 horizontal margin MH, byte 2 vertical margin MV (texels),
//   then for each code c = 0..255 at 3 + 17c: u8 advance (0: no glyph),
//   f32 u-left, f32 v-top, f32 u-right, f32 v-bottom of the glyph's cell with its margins.
// The text code draws a glyph as a quad of (advance + 2 MH) x (H + 2 MV) texels scaled to
// the text size, with the pen MH texels in from the left and the line top MV texels down.

#include "tools/TexImage.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kGlyphTableSize = 3 + 256 * 17;

struct FontOptions {
    std::string fontPath;
    int pixelSize = 20;   // FreeType pixel size of the em
    int margin = 2;       // MH and MV
    int glowRadius = 0;   // >0: a soft halo of this radius around every glyph
    float glowStrength = 0.6f;
    int textureWidth = 0; // 0: the narrowest power of two that keeps the atlas near square
};

class FontBaker {
public:
    struct Glyph {
        int advance = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    };

    // The Unicode code point of a Windows-1252 byte, 0 for the codes without a printable
    // character (controls, 0x7F and the five unassigned codes of 0x80..0x9F).
    static uint32_t Cp1252ToUnicode(int code);

    bool Bake(const FontOptions& options, std::string& error);

    const TexImage& Atlas() const { return atlas_; }
    const Glyph& GlyphOf(int code) const { return glyphs_[code]; }
    int CellHeight() const { return cellHeight_; }
    int Margin() const { return margin_; }
    int Ascender() const { return ascender_; }
    // The 4355-byte glyph table.
    std::vector<uint8_t> GlyphTable() const;

private:
    TexImage atlas_;
    std::array<Glyph, 256> glyphs_{};
    int cellHeight_ = 0;
    int margin_ = 0;
    int ascender_ = 0;
};
