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
