/*
 * Keeps drawn text as quads in the font slots' vertex buffers, with a linked record for each quad
 * so that it can be found again by key. DrawString aligns the pen and feeds DrawChar, which lays
 * out a character, takes a quad from the current font and appends a record. RemoveByKey gives
 * quads back to their fonts and moves the records to a free list that DrawChar draws from first.
 * Flush only draws what the buffers hold, so text stays until it is removed. Init and AddFont come
 * before any drawing.
 */
#include "gui/DTextLayer.h"

#include "engine/DSpace.h"
#include "engine/DVertexBuffer.h"

DTextLayer::~DTextLayer()
{
    FreeGlyphs();
    for (DFontSlot& f : fonts)
        f.Free();
    fontCount = 0;
}

void DTextLayer::FreeGlyphs()
{
    while (Glyph* g = glyphs.first) {
        glyphs.first = g->next;
        delete g;
    }
    // Resets last and count too, which the loop above leaves untouched.
    glyphs = GlyphList();
    while (Glyph* g = freeGlyphs) {
        freeGlyphs = g->next;
        delete g;
    }
}

bool DTextLayer::Init(DSpace* s)
{
    space = s;
    uiScale = s ? s->uiScale : 1.0f;
    FreeGlyphs();
    ResetStyle();
    return true;
}

void DTextLayer::ResetStyle()
{
    key = 0;
    x = y = 0.0f;
    flags = 0;
    font = 0;
    size = 0.0f;
    scale = 1.0f;
    colour = {0, 0, 0, 0};
    clip[0] = 0.0f;
    clip[1] = 0.0f;
    clip[2] = 1024.0f;
    clip[3] = 768.0f;
}

bool DTextLayer::AddFont(const char* textureName)
{
    return DFontSlot::AddTo(fonts, fontCount, space, textureName);
}

void DTextLayer::Flush()
{
    if (!space || !space->device)
        return;
    DFontSlot::BeginText(space);
    const bool thirds = space->tripleHead == 2;
    for (int i = 0; i < fontCount; ++i) {
        // Slots without a buffer or without vertices are passed over, which saves a draw call.
        DFontSlot& f = fonts[i];
        if (!f.buffer || f.buffer->count <= 0)
            continue;
        // The third font spans all three monitors.
        if (thirds && i == 2)
            space->SetMonitor(0);
        f.Draw(space);
        if (thirds && i == 2)
            space->SetMonitor(2);
    }
    DFontSlot::EndText(space);
}

const DFontSlot* DTextLayer::CurrentFont() const
{
    // Callers write font directly, so it is checked at each use; a bad index draws nothing and
    // measures 0.
    if (font < 0 || font >= fontCount || !fonts[font].Loaded())
        return nullptr;
    return &fonts[font];
}

void DTextLayer::DrawChar(int c)
{
    const DFontSlot* f = CurrentFont();
    if (!f || c < 0 || c > 255 || f->Advance(c) == 0)
        return;
    DGlyphQuad q;
    if (!f->Layout(c, x, y, size, scale, flags, clip, q))
        return;
    DFontSlot& slot = fonts[font];
    void* v = nullptr;
    const int32_t first = slot.TakeQuad(&v);
    if (first < 0)
        return; // the buffer cannot grow: the glyph is skipped, the pen has moved on
    DFontSlot::WriteQuad(v, q, uiScale, colour.ToARGB());
    Glyph* g = freeGlyphs;
    // The next link must be read before the record is reset below, or the rest of the free list
    // would be lost.
    if (g)
        freeGlyphs = g->next;
    else
        g = new Glyph();
    *g = Glyph();
    g->key = key;
    g->font = font;
    g->firstVertex = first;
    g->prev = glyphs.last;
    if (glyphs.last)
        glyphs.last->next = g;
    else
        glyphs.first = g;
    glyphs.last = g;
    ++glyphs.count;
}

bool DTextLayer::DrawString(const char* text)
{
    if (!text)
        return false;
    // Centring wins when both flags are set: a pen at 512 and a width of 100 start the text at
    // 462. The pen is left behind the last character, not put back.
    if (flags & 1)
        x -= TextWidth(text) * 0.5f;
    else if (flags & 2)
        x -= TextWidth(text);
    // The cast keeps bytes above 127 positive; as negative codes DrawChar would refuse them.
    for (const char* p = text; *p; ++p)
        DrawChar(uint8_t(*p));
    return false;
}

void DTextLayer::RemoveByKey(int32_t k)
{
    Glyph* g = glyphs.first;
    while (g) {
        // Taken first because a removed record's next is redirected into the free list.
        Glyph* next = g->next;
        if (k == -10000 || g->key == k) {
            // The quad goes back before the record is reset, since the reset clears font and
            // firstVertex.
            if (g->font >= 0 && g->font < fontCount)
                fonts[g->font].FreeQuad(g->firstVertex);
            if (g->prev)
                g->prev->next = g->next;
            else
                glyphs.first = g->next;
            if (g->next)
                g->next->prev = g->prev;
            else
                glyphs.last = g->prev;
            --glyphs.count;
            *g = Glyph();
            g->next = freeGlyphs;
            freeGlyphs = g;
        }
        g = next;
    }
}

float DTextLayer::TextWidth(const char* text) const { return TextWidthRange(text, nullptr); }

float DTextLayer::TextWidthRange(const char* first, const char* end) const
{
    const DFontSlot* f = CurrentFont();
    return f ? f->MeasureRange(first, end, size, scale) : 0.0f;
}
