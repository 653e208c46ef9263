/*
 * Scatters soft animated sprites around the camera and fades them so that its movement shows.
 * Update measures the camera speed and ages the sprites; Render uses both to decide how many to
 * keep, replaces the expired ones and recolours them. Slots 0 to count - 1 hold sprites between
 * frames, and Update relies on that. Render grows the pool one slot at a time and hands the
 * surplus back to the effect layer.
 */
#include "_game/DSpaceDust.h"

#include "engine/DEfxAnimSprite.h"
#include "engine/DEfxRenderer.h"
#include "engine/DConstants.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "platform/PRandom.h"

#include <algorithm>
#include <cmath>

namespace {

// Shifts an offset by whole cube widths into [-2000, 2000): 2100 becomes -1900 and -2100 becomes
// 1900. fmod keeps the sign of its argument, hence the correction below zero.
float WrapIntoCube(float o)
{
    o = std::fmod(o + 2000.0f, 4000.0f);
    if (o < 0.0f)
        o += 4000.0f;
    return o - 2000.0f;
}
} // namespace

DSpaceDust::~DSpaceDust()
{
    for (int i = 0; i < count; ++i)
        if (sprites[i])
            sprites[i]->Release();
}

bool DSpaceDust::Init(DScene* owner) { return Attach(owner, nullptr, NodeSpaceDust); }

void DSpaceDust::Update(float dt)
{
    if (!(g_Settings.flags & DSettings::FlagSpaceDust) || !scene)
        return;
    const PVector3 eye = scene->cameraPosition;
    speed = dt > 0.0f ? std::min(1.0f, VecLength(VecSub(eye, previousEye)) * 0.0001f / dt) : 0.0f;
    previousEye = eye;
    for (int i = 0; i < count; ++i) {
        sprites[i]->time += 0.4f * dt;
        ages[i] += 0.4f * dt;
    }
}

void DSpaceDust::Rebirth(int i, const PVector3& eye)
{
    DEfxAnimSprite* s = sprites[i];
    const float azimuth = float(PLookRand()) * 0.0001917476f - kPi;
    const float elevation = float(PLookRand()) * 0.0000958738f - kPi / 2;
    const float radius = 600.0f + float(PLookRand()) * 0.042724609375f;
    const PVector3 offset = {radius * std::sin(azimuth) * std::cos(elevation), radius * std::sin(elevation),
                             radius * std::cos(azimuth) * std::cos(elevation)};
    s->position = VecAdd(eye, offset);
    s->size = 8000.0f + float(PLookRand()) * 0.1220703125f;
    // Starts 10 to 30 percent into the animation. The lifetime is 80 to 100 percent of what
    // remains up to the 90 percent mark: with length 10 and time 2 it is 5.6 to 7.
    s->time = (0.1f + float(PLookRand()) * 0.000006103516f) * s->length;
    lifetimes[i] = (0.8f + float(PLookRand()) * 0.0000061035153f) * (0.9f * s->length - s->time);
    ages[i] = 0.0f;
}

void DSpaceDust::Render()
{
    if (!(g_Settings.flags & DSettings::FlagSpaceDust) || !scene || !scene->effectLayer)
        return;
    const PVector3 eye = scene->cameraPosition;
    const int n = std::min(kMaxSprites, int((speed + 1.0f) * 50.0f));
    for (int i = 0; i < n; ++i) {
        if (i == count) {
            DEfxAnimSprite* s = scene->effectLayer->NewAnimSprite(kSpriteAnimation);
            if (!s)
                return; // the sprites in use keep their state this frame
            s->reduced = true; // wide and soft: drawn at a quarter of the size
            sprites[i] = s;
            lifetimes[i] = ages[i] = 0.0f;
            ++count;
        }
        DEfxAnimSprite* s = sprites[i];
        PVector3 offset;
        // A new slot has age and lifetime 0, so it is born here at once.
        if (ages[i] >= lifetimes[i]) {
            Rebirth(i, eye);
            offset = VecSub(s->position, eye);
        } else {
            const PVector3 o = VecSub(s->position, eye);
            offset = {WrapIntoCube(o.x), WrapIntoCube(o.y), WrapIntoCube(o.z)};
        }
        s->position = VecAdd(eye, offset);
        const float v = lifetimes[i] > 0.0f ? ages[i] / lifetimes[i] : 0.0f;
        const float life = v < 0.2f ? 5.0f * v : v > 0.8f ? 1.0f - 5.0f * (v - 0.8f) : 1.0f;
        const float d = VecLength(offset);
        // Full at 800 units, falling to 0 at the eye and at 2000; the cube's corners lie beyond
        // that and are clamped to 0 below.
        const float near = d > 800.0f ? 1.0f - (d - 800.0f) * 0.00083333335f : d * 0.00125f;
        const float u = 2.0f * density * life * std::max(0.0f, near);
        s->color = {u * colour.r, u * colour.g, u * colour.b, colour.a};
        s->visible = true;
    }
    for (int i = n; i < count; ++i) {
        sprites[i]->Release();
        sprites[i] = nullptr;
    }
    count = std::min(count, n);
}

void DSpaceDust::Register()
{
    SetSceneDustMaker([]() -> TSceneDust* { return new DSpaceDust(); });
}
