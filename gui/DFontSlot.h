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

// A glyph quad in virtual units with its texture coordinates.
struct DGlyphQuad {
    float left = 0, top = 0, right = 0, bottom = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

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

    // The glyph table's fields (a loaded slot only).
    int CellHeight() const { return glyphs[0]; }
    int MarginH() const { return glyphs[1]; }
    int MarginV() const { return glyphs[2]; }
    // Advance of a character code in texels (0: no glyph; codes outside 0..255 have none).
    int Advance(int c) const { return c >= 0 && c < 256 ? glyphs[3 + 17 * c] : 0; }
    // Texture coordinates u-left, v-top, u-right, v-bottom of a glyph.
    void Coords(int c, float uv[4]) const;
    // The sum of the advances of the characters first .. end (or the first zero byte), each
    // folded to upper case first, times size / H x scale: the width of text in virtual units.
    float MeasureRange(const char* first, const char* end, float size, float scale) const;

    // Lays out character c at the pen: k = size / H; left = x - MH k scale, right = x +
    // advance k scale + MH k scale, top = y' - MV k, bottom = y' + size + MV k, y' being y
    // moved up by size / 2 (flag 4) or size (flag 8). The pen moves on by advance k scale.
    // False (nothing to draw, the pen still moved) when the quad lies wholly outside the clip
    // rectangle; otherwise the quad is cut at the clip edges with its texture coordinates cut
    // in proportion.
    bool Layout(int c, float& x, float y, float size, float scale, uint32_t flags, const float clip[4],
                DGlyphQuad& q) const;
    // Six vertices for a quad (two triangles), positions times uiScale, z 0, rhw 1.
    static void WriteQuad(void* vertices, const DGlyphQuad& q, float uiScale, uint32_t colour);
    // A quad of six vertices for a new glyph: the first free quad, or the end of the buffer.
    // Returns the first vertex's index and its locked address; -1 when the buffer cannot
    // grow or lock.
    int32_t TakeQuad(void** vertices) { return TakeQuad(buffer, freeHead, vertices); }
    // Makes a quad off-screen (every x -1000) and puts it at the head of the free list.
    void FreeQuad(int32_t firstVertex) { FreeQuad(buffer, freeHead, firstVertex); }
    // The same on any buffer of six-vertex quads with its free-list head.
    static int32_t TakeQuad(DVertexBuffer* buffer, int32_t& freeHead, void** vertices);
    static void FreeQuad(DVertexBuffer* buffer, int32_t& freeHead, int32_t firstVertex);
    // Sets the colour of a quad's six vertices; with a corner mask (bit 1 top-left, 2
    // top-right, 4 bottom-left, 8 bottom-right) the corners outside it get alpha 0.
    static void ColourQuad(DVertexBuffer* buffer, int32_t firstVertex, uint32_t colour, int cornerMask = 15);

    // Text drawing states: stage 0 colour and alpha = texture x diffuse, alpha blending,
    // vertex format 0x144. EndText switches blending off again.
    static void BeginText(DSpace* space);
    static void EndText(DSpace* space);
};
