#include "engine/DEfxAnimSprite.h"

#include "engine/DEfxRenderer.h"
#include "engine/DBlock.h"
#include "engine/DReducedPass.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"

#include <cmath>

namespace {

// Sprite types 1..13: mode, frame count, first and second animation (-1 none).
struct SpriteType {
    int32_t mode, frames, first, second;
};
constexpr SpriteType kTypes[DEfxAnimSprite::TypeCount] = {
    {0, 32, 0, 1}, {0, 32, 2, 3}, {0, 32, 0, 1}, {0, 32, 2, 3}, {0, 32, 0, 1}, {0, 32, 2, 3}, {0, 32, 0, 1},
    {0, 32, 2, 3}, {0, 32, 0, 1}, {0, 32, 2, 3}, {1, 16, 6, -1}, {0, 0, -1, -1}, {0, 32, 4, 5},
};

// A whole frame number of a play time, kept inside the int range (NaN gives -1).
int32_t FrameNumber(float t)
{
    const double f = std::floor(double(t));
    if (!(f > -2.0e9))
        return f != f ? -1 : -2000000000;
    return f < 2.0e9 ? int32_t(f) : 2000000000;
}

} // namespace

DEfxAnimSprite* DEfxRenderer::NewAnimSprite(int type)
{
    DEfxAnimSprite* s = TakeRecord(this, spritePool, sprites);
    bool ok = type >= 1 && type <= DEfxAnimSprite::TypeCount;
    if (ok) {
        const SpriteType& t = kTypes[type - 1];
        s->mode = t.mode;
        s->frameCount = t.frames;
        s->firstAnimation = t.first;
        s->secondAnimation = t.second;
        ok = (t.first < 0 || LoadAnimation(t.first)) && (t.second < 0 || LoadAnimation(t.second));
    }
    if (!ok) {
        s->Release();
        return nullptr;
    }
    s->visible = true;
    s->color = DColors::White;
    s->framesPerSecond = 25.0f;
    s->length = float(s->frameCount) * DEfxAnimSprite::FrameTime;
    return s;
}

void DEfxAnimSprite::Release()
{
    if (DEfxRenderer* r = renderer) // (null: cleared already, it lies in the pool)
        ReturnRecord(this, r->sprites, r->spritePool);
}

bool DEfxAnimSprite::Save(DStream* stream) const
{
    DBlock b(Words * 4 + 8);
    b.PutFlag(16, visible);
    b.PutVec3(20, position);
    b.PutF32(32, size);
    b.PutColor(36, color);
    b.PutF32(52, framesPerSecond);
    b.PutF32(56, length);
    b.PutF32(60, time);
    b.PutFlag(64, drawn);
    b.PutI32(68, mode);
    b.PutI32(72, frameCount);
    // 76, 80: the animation pointers; their numbers follow the record.
    b.PutI32(84, firstAnimation);
    b.PutI32(88, secondAnimation);
    b.Write(stream);
    return true;
}

DEfxAnimSprite* DEfxAnimSprite::Load(DStream* stream, DEfxRenderer* r)
{
    if (!r)
        return nullptr;
    DBlock b(Words * 4 + 8);
    if (!b.Read(stream))
        return nullptr;
    DEfxAnimSprite* s = TakeRecord(r, r->spritePool, r->sprites);
    s->visible = b.Flag(16);
    s->position = b.Vec3(20);
    s->size = b.F32(32);
    s->color = b.Color(36);
    s->framesPerSecond = b.F32(52);
    s->length = b.F32(56);
    s->time = b.F32(60);
    s->drawn = b.Flag(64);
    s->mode = b.I32(68);
    s->frameCount = b.I32(72);
    s->firstAnimation = b.I32(84);
    s->secondAnimation = b.I32(88);
    auto usable = [r](int32_t n) { return n == -1 || (n >= 0 && n < DEfxRenderer::AnimationCount && r->LoadAnimation(n)); };
    if (!usable(s->firstAnimation) || !usable(s->secondAnimation)) {
        s->Release();
        return nullptr;
    }
    return s;
}

int DEfxAnimSprite::FrameAt(float playTime) const
{
    const int32_t frame = FrameNumber(playTime * framesPerSecond);
    if (frameCount <= 0 || (mode == Once && (frame < 0 || frame >= frameCount)))
        return -1;
    if (mode == BackAndForth) {
        const int32_t span = frameCount - 1;
        if (span <= 0)
            return 0;
        const int32_t q = frame / span;
        int32_t r = frame % span;
        if (r < 0)
            r += span;
        return (q % 2 != 0) ? span - r : r;
    }
    int32_t f = frame % frameCount;
    return f < 0 ? f + frameCount : f;
}

bool DEfxAnimSprite::Blank(const DEfxRenderer& r, uint32_t argb)
{
    return !r.blankQuadsShow && (argb & 0x00FFFFFFu) == 0 && DEfxRenderer::BlackLeavesColour(DEfxRenderer::SpriteBlend);
}

bool DEfxAnimSprite::AddQuad(DEfxRenderer& r, const DReducedPass* reduced)
{
    drawn = false;
    const int frame = FrameAt(time);
    if (frame < 0)
        return true;
    const int32_t animation = frame < 16 ? firstAnimation : secondAnimation;
    if (animation < 0 || animation >= DEfxRenderer::AnimationCount)
        return true;
    PVector3 s;
    float rhw = 0.0f;
    const PMatrix& viewProjection = space->GetViewProjection();
    if (!(space->Project(position, &s, &viewProjection, &rhw) & 4))
        return true;
    const float k = r.spriteScale * size * rhw;
    if (!(k >= 0.003f))
        return true;
    float h = k * 32.0f;
    const PGfxViewport& vp = space->viewport;
    if (s.x + h < float(vp.X) || s.x - h > float(vp.X + vp.Width) || s.y + h < float(vp.Y) ||
        s.y - h > float(vp.Y + vp.Height))
        return true; // wholly off the screen
    if (reduced) {
        s.x = reduced->ScreenX(s.x);
        s.y = reduced->ScreenY(s.y);
        h = reduced->ScreenLength(h);
    }
    // A blast the eye has come into would cover the screen: it dims as it grows past it.
    // The wide, soft sprites of the reduced layer are meant to be that large.
    DColor shown = color;
    if (!reduced) {
        const float fade = r.NearFade(h);
        shown = {color.r * fade, color.g * fade, color.b * fade, color.a};
    }
    const uint32_t c = EfxARGB(shown);
    drawn = true;
    // A puff faded to black adds nothing to a target without alpha, yet its pixels cost the
    // rasteriser in full (the dust of a battle fades its far puffs out this way).
    if (Blank(r, c))
        return true;
    DVertexBuffer* b = r.animations[animation].batch;
    auto* v = b ? static_cast<DEfxScreenVertex*>(b->Lock(b->count, 6)) : nullptr;
    if (!v) {
        drawn = false;
        return false;
    }
    const float u0 = float(frame % 4) * 0.25f, v0 = float((frame % 16) / 4) * 0.25f;
    PutQuad<DEfxScreenVertex>(v, {s.x - h, s.y - h, s.z, rhw, c, u0, v0}, {s.x + h, s.y - h, s.z, rhw, c, u0 + 0.25f, v0},
                              {s.x - h, s.y + h, s.z, rhw, c, u0, v0 + 0.25f},
                              {s.x + h, s.y + h, s.z, rhw, c, u0 + 0.25f, v0 + 0.25f});
    return true;
}

bool DEfxRenderer::DrawSprites()
{
    if (sprites.count == 0)
        return true;
    // The sprites of the reduced layer first (where it can be had), then all others. They are
    // wide, soft puffs that each cover much of the screen: a quarter of the width and height
    // shows all there is to them.
    // A layer whose sprites are all black is not begun: its composite would add nothing (the
    // sprites still go through their placing, which leaves each one's quad out).
    bool anyReduced = false, anyShown = false;
    for (DEfxAnimSprite* s = sprites.first; s && !anyShown; s = s->next)
        if (s->visible && s->reduced) {
            anyReduced = true;
            anyShown = !DEfxAnimSprite::Blank(*this, EfxARGB(s->color));
        }
    if (anyReduced) {
        DReducedPass* pass = anyShown ? space->ReducedPass() : nullptr;
        const bool began = pass && pass->Begin(true, true);
        const bool ok = DrawSpriteBatches(true, began ? pass : nullptr);
        if (began)
            pass->End(DReducedPass::Add);
        if (!ok)
            return false;
    }
    return DrawSpriteBatches(false, nullptr);
}

bool DEfxRenderer::DrawSpriteBatches(bool reducedOnes, const DReducedPass* pass)
{
    space->device->SetVertexShader(ScreenFvf);
    DVertexBuffer* batches[AnimationCount];
    for (int i = 0; i < AnimationCount; ++i)
        batches[i] = animations[i].batch;
    EmptyBatches(batches, AnimationCount);
    for (DEfxAnimSprite* s = sprites.first; s; s = s->next)
        if (s->visible && s->reduced == reducedOnes && !s->AddQuad(*this, pass))
            return false;
    space->SetDepth(true, false);
    space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
    for (int i = 0; i < AnimationCount; ++i) {
        if (batches[i]->count <= 0)
            continue;
        if (!LoadAnimation(i))
            return false;
        animations[i].texture->Bind(0);
        space->SetBlendMode(SpriteBlend);
        DrawBatch(batches[i], PGFX_PT_TRIANGLELIST, 3);
    }
    return true;
}
