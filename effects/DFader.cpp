#include "effects/DFader.h"

#include "engine/DEfxRenderer.h"

#include "engine/DBlock.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxDevice.h"

#include <new>

namespace {

using FaderVertex = DTexture::QuadVertex;

// Word offsets of the saved record.
enum : uint32_t {
    AtPreset = 4,
    AtGradient = 8,
    AtColour = 12,
    AtSecond = 28,
    AtTarget = 48,
    AtSpeed = 52,
    AtLevel = 56,
    AtRect = 64,
    AtLast = 80,
    AtLastSecond = 84,
};

} // namespace

DFader* DFader::Create(DSpace* renderer)
{
    auto* f = new (std::nothrow) DFader;
    if (!f)
        return nullptr;
    f->space = renderer;
    f->blendPreset = 1;
    f->colour = DColors::Black;
    f->texRect[2] = f->texRect[3] = 1.0f;
    if (!f->BuildQuad()) {
        delete f;
        return nullptr;
    }
    return f;
}

DFader::~DFader() { delete quad; }

bool DFader::BuildQuad()
{
    delete quad;
    quad = space ? DVertexBuffer::Create(space, 4, DTexture::QuadFvf, sizeof(FaderVertex), true) : nullptr;
    if (!quad)
        return false;
    auto* v = static_cast<FaderVertex*>(quad->Lock(0, 4));
    if (!v)
        return false;
    const float w = float(space->width), h = float(space->height);
    const float xy[4][2] = {{0, h}, {0, 0}, {w, h}, {w, 0}};
    for (int i = 0; i < 4; ++i)
        v[i] = FaderVertex{xy[i][0], xy[i][1], 0.0f, 1.0f, lastColour, 0.0f, 0.0f};
    quad->Unlock();
    SetTexCoords(texRect[0], texRect[1], texRect[2], texRect[3]);
    return true;
}

void DFader::SetTexCoords(float left, float top, float right, float bottom)
{
    texRect[0] = left;
    texRect[1] = top;
    texRect[2] = right;
    texRect[3] = bottom;
    auto* v = quad ? static_cast<FaderVertex*>(quad->Lock(0, 4)) : nullptr;
    if (!v)
        return;
    // Vertices 0 and 2 form the bottom edge, 1 and 3 the top.
    const float uv[4][2] = {{left, bottom}, {left, top}, {right, bottom}, {right, top}};
    for (int i = 0; i < 4; ++i) {
        v[i].u = uv[i][0];
        v[i].v = uv[i][1];
    }
    quad->Unlock();
}

void DFader::Update(float dt)
{
    if (level < targetLevel) {
        level += dt * speed;
        if (level > targetLevel)
            level = targetLevel;
    } else {
        level -= dt * speed;
        if (level < targetLevel)
            level = targetLevel;
    }
}

bool DFader::Shows() const
{
    DColor c;
    return level >= MinLevel && Leveled(colour, &c);
}

bool DFader::Leveled(const DColor& in, DColor* out) const
{
    *out = in;
    if (blendPreset == 1) {
        out->a *= level;
        return out->a >= MinLevel;
    }
    out->r *= level;
    out->g *= level;
    out->b *= level;
    return out->r >= MinLevel || out->g >= MinLevel || out->b >= MinLevel;
}

void DFader::WriteColour(int vertex, uint32_t argb)
{
    if (auto* v = static_cast<FaderVertex*>(quad->Lock(0, 4)))
        v[vertex].colour = argb;
}

void DFader::Render()
{
    if (level < MinLevel || !quad || !space || !space->device)
        return;
    DColor c;
    if (!Leveled(colour, &c))
        return;
    const uint32_t argb = c.ToARGB();
    uint32_t second = 0;
    if (gradient) {
        DColor s;
        Leveled(secondColour, &s);
        second = s.ToARGB();
    }
    const bool written = argb != lastColour || coloursStale;
    coloursStale = false;
    if (written) {
        for (int i = 0; i < 4; ++i)
            WriteColour(i, argb);
        lastColour = argb;
    }
    if (gradient) {
        if (second != lastSecondColour || written) {
            WriteColour(0, second);
            WriteColour(2, second);
        }
        lastSecondColour = second;
    }

    if (texture) {
        texture->Bind(0);
        space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
        space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    } else {
        space->DisableStage(0);
    }
    space->SetBlendMode(blendPreset);
    // Left out, the quad still has its colours and states set as for a draw (a saved game keeps
    // the colours, and what is drawn next finds the states it always found).
    if (quad->Select() && !LeavesTarget(argb, second) && space->device->DrawPrimitive(PGFX_PT_TRIANGLESTRIP, 0, 2))
        space->CountTriangles(2);
    space->SetBlendMode(0);
}

bool DFader::LeavesTarget(uint32_t argb, uint32_t second) const
{
    // Black (through a texture too: the colour scales it) under a blend that only adds the
    // source or takes it away changes no colour; only a target that keeps alpha would see it.
    // A flash fading out ends on such a quad, which costs a whole screen of pixels.
    if ((argb & 0xFFFFFFu) != 0 || (gradient && (second & 0xFFFFFFu) != 0) ||
        !DEfxRenderer::BlackLeavesColour(blendPreset))
        return false;
    return !space->TargetKeepsAlpha();
}

bool DFader::Covers() const
{
    if (texture || level < MinLevel || !quad || !space || !space->device)
        return false;
    auto covers = [this](const DColor& in) {
        DColor c;
        const bool drawn = Leveled(in, &c);
        const uint32_t argb = c.ToARGB();
        switch (blendPreset) {
        case 1: return (argb >> 24) == 0xFFu;
        case 6: return (argb & 0xFFFFFFu) == 0xFFFFFFu;
        default: return drawn && (blendPreset < 1 || blendPreset > 10); // no blending: the colour itself
        }
    };
    // The quad is drawn when its first colour is (Render).
    DColor first;
    return Leveled(colour, &first) && covers(colour) && (!gradient || covers(secondColour));
}

bool DFader::Save(DStream* stream) const
{
    DBlock b(Bytes); // the renderer, texture and quad words stay 0
    b.PutI32(AtPreset, blendPreset);
    b.PutI32(AtGradient, gradient);
    b.PutColor(AtColour, colour);
    b.PutColor(AtSecond, secondColour);
    b.PutF32(AtTarget, targetLevel);
    b.PutF32(AtSpeed, speed);
    b.PutF32(AtLevel, level);
    for (int i = 0; i < 4; ++i)
        b.PutF32(AtRect + 4 * i, texRect[i]);
    b.PutU32(AtLast, lastColour);
    b.PutU32(AtLastSecond, lastSecondColour);
    b.Write(stream);
    SaveTextureRef(*stream, texture);
    return true;
}

DFader* DFader::Load(DStream* stream, DSpace* renderer)
{
    if (!stream)
        return nullptr;
    DBlock b(Bytes);
    if (!b.Read(stream))
        return nullptr;
    auto* f = new (std::nothrow) DFader;
    if (!f)
        return nullptr;
    f->space = renderer;
    f->blendPreset = b.I32(AtPreset);
    f->gradient = b.I32(AtGradient);
    f->colour = b.Color(AtColour);
    f->secondColour = b.Color(AtSecond);
    f->targetLevel = b.F32(AtTarget);
    f->speed = b.F32(AtSpeed);
    f->level = b.F32(AtLevel);
    for (int i = 0; i < 4; ++i)
        f->texRect[i] = b.F32(AtRect + 4 * i);
    // Kept as saved (saved again, the record is the same); the next draw writes the vertex
    // colours, which the quad made here does not hold.
    f->lastColour = b.U32(AtLast);
    f->lastSecondColour = b.U32(AtLastSecond);
    f->coloursStale = true;
    f->texture = LoadTextureRef(*stream, renderer);
    if (!f->BuildQuad()) {
        delete f;
        return nullptr;
    }
    return f;
}
