/*
 * Turns text into glyph quads kept in one vertex buffer per font and draws them all in one call.
 * Measuring and Layout read the glyph table that lies inside the texture, so both need a loaded
 * slot. Layout gives a clipped quad in virtual units, TakeQuad finds six vertices for it and
 * WriteQuad fills them with scaled positions. FreeQuad threads unused quads into a list that
 * TakeQuad uses up before it goes to the end of the buffer. Draw binds only the texture, so
 * BeginText must have set blending and vertex format before it.
 */
#include "gui/DFontSlot.h"

#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "engine/TextValues.h"

#include <cstring>

bool DFontSlot::Load(DSpace* space, const char* name)
{
    Free();
    if (!space)
        return false;
    DTexture* t = space->GetTexture(name);
    if (!t)
        return false;
    if (!t->extra || t->extraSize != GlyphTableSize) {
        t->Release();
        return false;
    }
    DVertexBuffer* b = DVertexBuffer::Create(space, GrowStep, VertexFormat, VertexSize, true);
    if (!b) {
        t->Release();
        return false;
    }
    b->writeOnly = false; // removed quads are found again through the buffer
    texture = t;
    // The table is borrowed from the texture, so the pointer is good only while the reference
    // taken above is held.
    glyphs = t->extra;
    buffer = b;
    freeHead = -1;
    return true;
}

void DFontSlot::Free()
{
    delete buffer;
    buffer = nullptr;
    if (texture)
        texture->Release();
    texture = nullptr;
    glyphs = nullptr;
    freeHead = -1;
}

void DFontSlot::Draw(DSpace* space)
{
    if (!buffer || buffer->count <= 0 || !space || !space->device)
        return;
    if (!buffer->Select())
        return;
    texture->Bind(0);
    // Freed quads are submitted and counted too; their vertices all share x -1000, so they cover
    // no pixels.
    const uint32_t triangles = uint32_t(buffer->count) / 3;
    if (space->device->DrawPrimitive(PGFX_PT_TRIANGLELIST, 0, triangles))
        space->CountTriangles(triangles);
}

void DFontSlot::BeginText(DSpace* space)
{
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    space->SetBlendMode(1);
    if (space->device)
        space->device->SetVertexShader(VertexFormat);
}

void DFontSlot::EndText(DSpace* space) { space->SetBlendMode(0); }

void DFontSlot::Coords(int c, float uv[4]) const
{
    // The offset skips the three header bytes and the advance: for c = 65 the advance is at 3 +
    // 1105 = 1108 and the floats start at 1109. They need not be aligned, hence memcpy. c must be
    // 0..255.
    std::memcpy(uv, glyphs + 4 + 17 * c, 4 * sizeof(float));
}

float DFontSlot::MeasureRange(const char* first, const char* end, float size, float scale) const
{
    if (!glyphs || !first || CellHeight() == 0)
        return 0.0f;
    int sum = 0;
    // A null end measures up to the zero byte. With H 32, size 16, scale 1 and advances adding up
    // to 40, the width is 20.
    for (const char* p = first; *p && (!end || p < end); ++p) {
        char c = *p;
        ToUpperChar(&c);
        sum += Advance(uint8_t(c));
    }
    return scale * size / float(CellHeight()) * float(sum);
}

bool DFontSlot::Layout(int c, float& x, float y, float size, float scale, uint32_t flags, const float clip[4],
                       DGlyphQuad& q) const
{
    const float k = CellHeight() ? size / float(CellHeight()) : 0.0f;
    if (flags & 4)
        y -= size * 0.5f;
    else if (flags & 8)
        y -= size;
    // Scale stretches only the width; the height and the vertical margin use k alone.
    const float adv = float(Advance(c)) * k * scale;
    q.left = x - float(MarginH()) * k * scale;
    q.right = x + adv + float(MarginH()) * k * scale;
    q.top = y - float(MarginV()) * k;
    q.bottom = y + size + float(MarginV()) * k;
    x += adv;
    if (q.left > clip[2] || q.top > clip[3] || q.right < clip[0] || q.bottom < clip[1])
        return false;
    float uv[4];
    Coords(c, uv);
    // The uncut quad is kept because each cut is measured against its full size: 20 wide with 5
    // cut off on the left moves u0 a quarter of the way to u1.
    const DGlyphQuad whole = q;
    const float w = whole.right - whole.left, h = whole.bottom - whole.top;
    const float du = uv[2] - uv[0], dv = uv[3] - uv[1];
    q.u0 = uv[0];
    q.v0 = uv[1];
    q.u1 = uv[2];
    q.v1 = uv[3];
    if (w > 0.0f) {
        if (whole.left < clip[0]) {
            q.left = clip[0];
            q.u0 = uv[0] + du * (clip[0] - whole.left) / w;
        }
        if (whole.right > clip[2]) {
            q.right = clip[2];
            q.u1 = uv[2] - du * (whole.right - clip[2]) / w;
        }
    }
    if (h > 0.0f) {
        if (whole.top < clip[1]) {
            q.top = clip[1];
            q.v0 = uv[1] + dv * (clip[1] - whole.top) / h;
        }
        if (whole.bottom > clip[3]) {
            q.bottom = clip[3];
            q.v1 = uv[3] - dv * (whole.bottom - clip[3]) / h;
        }
    }
    return true;
}

namespace {
struct GlyphVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(GlyphVertex) == DFontSlot::VertexSize);
} // namespace

void DFontSlot::WriteQuad(void* vertices, const DGlyphQuad& q, float s, uint32_t colour)
{
    auto* v = static_cast<GlyphVertex*>(vertices);
    const GlyphVertex lb = {q.left * s, q.bottom * s, 0.0f, 1.0f, colour, q.u0, q.v1};
    const GlyphVertex lt = {q.left * s, q.top * s, 0.0f, 1.0f, colour, q.u0, q.v0};
    const GlyphVertex rb = {q.right * s, q.bottom * s, 0.0f, 1.0f, colour, q.u1, q.v1};
    const GlyphVertex rt = {q.right * s, q.top * s, 0.0f, 1.0f, colour, q.u1, q.v0};
    v[0] = lb;
    v[1] = lt;
    v[2] = rb;
    v[3] = rb;
    v[4] = lt;
    v[5] = rt;
}

int32_t DFontSlot::TakeQuad(DVertexBuffer* buffer, int32_t& freeHead, void** vertices)
{
    if (!buffer)
        return -1;
    const int32_t first = freeHead >= 0 ? freeHead : buffer->count;
    auto* v = static_cast<GlyphVertex*>(buffer->Lock(first, 6));
    if (!v)
        return -1;
    // The next free index must be read here, since the caller's WriteQuad overwrites the colour
    // word that holds it.
    if (freeHead >= 0)
        freeHead = int32_t(v[0].colour);
    *vertices = v;
    return first;
}

void DFontSlot::FreeQuad(DVertexBuffer* buffer, int32_t& freeHead, int32_t firstVertex)
{
    if (!buffer || firstVertex < 0)
        return;
    auto* v = static_cast<GlyphVertex*>(buffer->Lock(firstVertex, 6));
    if (!v)
        return;
    std::memset(v, 0, 6 * sizeof(GlyphVertex));
    for (int i = 0; i < 6; ++i)
        v[i].x = -1000.0f;
    // An empty list stores -1 as 0xFFFFFFFF, which the cast in TakeQuad turns back into -1.
    v[0].colour = uint32_t(freeHead);
    freeHead = firstVertex;
}

// Not for a freed quad: its first colour word is the link to the next free one.
void DFontSlot::ColourQuad(DVertexBuffer* buffer, int32_t firstVertex, uint32_t colour, int mask)
{
    if (!buffer || firstVertex < 0)
        return;
    auto* v = static_cast<GlyphVertex*>(buffer->Lock(firstVertex, 6));
    if (!v)
        return;
    // Vertex order: left-bottom, left-top, right-bottom, right-bottom, left-top, right-top.
    static const int corner[6] = {4, 1, 8, 8, 1, 2};
    for (int i = 0; i < 6; ++i)
        v[i].colour = (mask & corner[i]) ? colour : (colour & 0xFFFFFFu);
}
