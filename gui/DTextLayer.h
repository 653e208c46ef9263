#pragma once
// The GUI's batched text layer: text from bitmap fonts kept as glyph quads in per-font vertex
// buffers from frame to frame, each glyph owned by a key, and drawn with one call per font by
// Flush. Positions are in virtual 1024 x 768 units, scaled by the layer's UI scale.
//
// A caller sets the current style (key, pen position, font, size, colour, alignment, clip
// rectangle) and draws characters once; the glyphs stay until their key is removed, so a
// component redraws its text only when the text or its placement changes.

#include "engine/DColor.h"
#include "gui/DFontSlot.h"

#include <cstdint>

class DSpace;

class DTextLayer {
public:
    static constexpr int MaxFonts = 10;

    // A glyph drawn: its owner key, its font and where its six vertices are.
    struct Glyph {
        Glyph* prev = nullptr;
        Glyph* next = nullptr;
        int32_t key = 0;
        int32_t font = 0;
        int32_t firstVertex = 0;
    };
    struct GlyphList {
        Glyph* first = nullptr;
        Glyph* last = nullptr;
        int32_t count = 0;
    };

    DTextLayer() = default;
    // Frees the glyph records, every font's vertex buffer, and drops every font texture.
    virtual ~DTextLayer();
    DTextLayer(const DTextLayer&) = delete;
    DTextLayer& operator=(const DTextLayer&) = delete;

    // Stores the renderer and its UI scale, empties the glyph pool and list, resets the style.
    bool Init(DSpace* space);
    // Loads the next font slot; false when ten fonts are held or the texture is missing or
    // is no font.
    bool AddFont(const char* textureName);
    // Style to zero; scale 1, clip rectangle 0, 0, 1024, 768.
    void ResetStyle();
    // Draws every font's quads (texture x diffuse, alpha blending), one call per font.
    void Flush();

    // One glyph of the current font at the pen, in the current style (key, size, scale,
    // colour, vertical flags, clip rectangle); the pen moves on by the advance whether or not
    // anything is drawn. Codes outside 0..255 and characters without a glyph draw nothing and
    // leave the pen where it is. The code is drawn as given (no case folding).
    void DrawChar(int c);
    // Aligns the pen by flags 1 (centre) or 2 (right) with TextWidth, then DrawChar for each
    // byte. Returns false.
    bool DrawString(const char* text);
    // Removes every glyph of that key; -10000 removes every glyph.
    void RemoveByKey(int32_t key);
    // Width in virtual units in the current font, size and scale; every character is measured
    // as its upper-case form.
    float TextWidth(const char* text) const;
    // The same for the characters first .. end (or up to the first zero byte; end may be null).
    float TextWidthRange(const char* first, const char* end) const;

    DSpace* space = nullptr;
    float uiScale = 1.0f;
    // The current style, written directly by callers.
    int32_t key = 0;
    float x = 0.0f, y = 0.0f;
    uint32_t flags = 0; // 1 centre, 2 right, 4 centre vertically, 8 bottom
    int32_t font = 0;
    float size = 0.0f;
    float scale = 1.0f;
    DColor colour = {0, 0, 0, 0};
    float clip[4] = {0, 0, 1024, 768};

    int32_t fontCount = 0;
    DFontSlot fonts[MaxFonts];
    Glyph* freeGlyphs = nullptr; // records kept for reuse, linked through next
    GlyphList glyphs;            // glyphs drawn, in drawing order

private:
    void FreeGlyphs();
    const DFontSlot* CurrentFont() const;
};
