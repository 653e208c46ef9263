#pragma once
// The GUI's batched text layer: text from bitmap fonts kept as glyph quads in per-font vertex
// buffers from frame to frame, each glyph owned by a key, and drawn with one call per font by
// Flush. Positions are in virtual 1024 x 768 units, scaled by the layer's UI scale.
//
// Here: the layer, its fonts and its drawing. Laying text out into glyphs comes with the
// GUI toolkit.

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
};
