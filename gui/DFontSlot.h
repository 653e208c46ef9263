#pragma once
// One font of a text layer or overlay: a font texture (a reference held) whose extra block is
// its glyph table, and the vertex buffer holding the font's glyph quads (six pre-transformed
// vertices each, format 0x144). Removed quads stay in the buffer off screen and are threaded
// into a free list through their first vertex's colour word.
//
// Glyph table (exactly 4355 bytes): cell height H, horizontal margin MH, vertical margin MV
// (one byte each), then per character code c at 3 + 17 c: advance (byte, 0: no glyph) and
// the glyph quad's texture coordinates left u, top v, right u, bottom v (32-bit floats).

#include <cstdint>

class DSpace;
class DTexture;
class DVertexBuffer;

struct DFontSlot {
    static constexpr uint32_t GlyphTableSize = 3 + 256 * 17;
    static constexpr int GrowStep = 3000; // vertices
    static constexpr uint32_t VertexFormat = 0x144;
    static constexpr int VertexSize = 28;

    DTexture* texture = nullptr;
    const uint8_t* glyphs = nullptr; // the texture's glyph table
    DVertexBuffer* buffer = nullptr;
    int32_t freeHead = -1; // first free quad, -1 none

    // The font texture from the renderer's cache and a readable, growing vertex buffer.
    // False, with nothing held, when the texture is missing, is no font (its extra block is
    // not a glyph table) or the buffer cannot be made.
    bool Load(DSpace* space, const char* name);
    // Frees the buffer and drops the texture reference (a texture left unused goes).
    void Free();
    bool Loaded() const { return texture != nullptr; }
    // Draws every quad the buffer holds as one triangle list with the font texture on stage
    // 0, counting the triangles; nothing for an empty buffer.
    void Draw(DSpace* space);

    // Loads the next of a layer's font slots; false when all are taken or the font cannot
    // be had (Load).
    template <int N>
    static bool AddTo(DFontSlot (&slots)[N], int32_t& count, DSpace* space, const char* name)
    {
        if (count < 0 || count >= N || !slots[count].Load(space, name))
            return false;
        ++count;
        return true;
    }

    // Text drawing states: stage 0 colour and alpha = texture x diffuse, alpha blending,
    // vertex format 0x144. EndText switches blending off again.
    static void BeginText(DSpace* space);
    static void EndText(DSpace* space);
};
