#include "gui/DFontSlot.h"

#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"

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
