#include "gui/DTextOverlay.h"

#include "engine/DSpace.h"
#include "engine/DVertexBuffer.h"

DTextOverlay::~DTextOverlay()
{
    delete boxBuffer;
    boxBuffer = nullptr;
    for (DFontSlot& f : fonts)
        f.Free();
    fontCount = 0;
}

bool DTextOverlay::Init(DSpace* s)
{
    space = s;
    delete boxBuffer;
    boxBuffer = DVertexBuffer::Create(s, BoxGrowStep, DFontSlot::VertexFormat, DFontSlot::VertexSize, true);
    if (!boxBuffer)
        return false;
    boxBuffer->writeOnly = false;
    boxFreeHead = -1;
    for (DFontSlot& f : fonts)
        f.freeHead = -1;
    queueTimer = 0.0f;
    ResetStyle();
    pulseValue = 1.0f;
    return true;
}

bool DTextOverlay::AddFont(const char* textureName)
{
    return DFontSlot::AddTo(fonts, fontCount, space, textureName);
}

bool DTextOverlay::ResetStyle()
{
    key = id = 0;
    delay = 0.0f;
    x = y = 0.0f;
    flags = 0;
    font = 0;
    size = 0.0f;
    colour = {0, 0, 0, 0};
    flashTime = pulseDelay = pulseTime = fadeTime = 0.0f;
    scale = 1.0f;
    pulseRate = 1;
    clip[0] = clip[1] = 0.0f;
    clip[2] = 1024.0f;
    clip[3] = 768.0f;
    return true;
}

void DTextOverlay::Frame(float dt)
{
    pulseValue -= 1.4f * dt;
    if (pulseValue < 0.0f)
        pulseValue = 1.0f;
    if (!space || !space->device)
        return;
    DFontSlot::BeginText(space);
    if (boxBuffer && boxBuffer->count > 0 && boxBuffer->Select()) {
        space->DisableStage(0);
        const uint32_t triangles = uint32_t(boxBuffer->count) / 3;
        if (space->device->DrawPrimitive(PGFX_PT_TRIANGLELIST, 0, triangles))
            space->CountTriangles(triangles);
        DFontSlot::BeginText(space);
    }
    for (int i = 0; i < fontCount; ++i)
        fonts[i].Draw(space);
    DFontSlot::EndText(space);
}
