/*
 * Builds the vortex, flash and sound of a jump, then plays the trip from a single clock. Update
 * advances elapsed and derives the fade, the camera position and the moment of the burst from it;
 * Render draws the flash last, over everything else. Init must have succeeded before either runs.
 */
#include "_game/AWormhole.h"

#include "effects/CSoundStatic.h"
#include "effects/DEfxBase.h"
#include "effects/DFader.h"
#include "engine/DCoronaNode.h"
#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "engine/DSpace.h"

#include <algorithm>
#include <cmath>

AWormhole::~AWormhole()
{
    delete sound;
    delete flash;
}

bool AWormhole::Init(DEfxBase* fx, bool outside, bool withoutGate)
{
    if (!fx || !DScene::Init(fx, fx->space, true))
        return false;
    outsideSystem = outside;
    noGate = withoutGate;
    vortex = new DCoronaNode();
    const uint8_t flags = outsideSystem && !noGate ? 0x19 : 0x39;
    if (!vortex->Init(this, 200000.0f, flags, {1, 1, 1, 1}, NodeCorona))
        return false;
    // The tunnel's own motion: the funnel scrolls fast towards the centre, the streams run
    // at full speed and drift back past the camera; the trip outside a system rises outward.
    vortex->discVSpeed = -0.4f;
    vortex->discUSpeed = 0.05f;
    vortex->streamSpeed = 1.0f;
    vortex->streamCount = noGate ? 0 : 40;
    vortex->streamDrift = {0, 0, -2000000.0f};
    vortex->outward = outsideSystem;
    flash = DFader::Create(space);
    if (!flash)
        return false;
    flash->blendPreset = 3;
    flash->colour = {1, 1, 1, 1};
    flash->level = flash->targetLevel = 1.0f;
    // Without a sound device the trip runs silently, but a sound that fails to load makes Init
    // fail.
    if (fx->waveIO) {
        sound = new CSoundStatic();
        if (!sound->Load(fx->waveIO, kTravelSound, 0x40000))
            return false;
    }
    if (!PrepareNodes())
        return false;
    PMatrixPerspectiveFovLH(&projection, 1.2217305f, space->aspect, 1.0f, 4000000.0f);
    return true;
}

void AWormhole::Update(float dt)
{
    DScene::Update(dt);
    elapsed += noGate ? 15.0f * dt : dt;
    // Fires once, when the clock reaches 5 - 0.47 = 4.53.
    if (!burstDone && kDuration - elapsed <= kBurstLead) {
        SpawnEffectByNumber(kBurstEffect, 1.0f, nullptr);
        burstDone = true;
    }
    // Runs from 0 to 1 over 5 seconds. The fifth power clears the white early: at 2.5 seconds the
    // level is 0.5^5, about 0.03.
    float f = std::min(1.0f, 0.2f * elapsed);
    if (flash)
        flash->level = flash->targetLevel = std::pow(1.0f - f, 5.0f);
    // Applied after the flash, which thus still starts fully white. The camera starts at f = 0.5,
    // for example at z = -1000000 outside a system.
    if (noGate)
        f = (f + 1.0f) / 2.0f;
    const float length = outsideSystem ? 2000000.0f : 1400000.0f;
    cameraPosition = {0, 0, (f - 1.0f) * length};
    const PVector3 at = {0, 0, cameraPosition.z + 10000.0f}, up = {0, 1, 0};
    PMatrixLookAtLH(&view, &cameraPosition, &at, &up);
    cameraTranslation = MatrixTranslation(cameraPosition.x, cameraPosition.y, cameraPosition.z);
    shakeAmplitude += 0.5f * dt;
    AdvanceEffectTime(dt);
    UpdateSound(dt);
    if (sound)
        sound->Play();
}

void AWormhole::Render()
{
    DScene::Render();
    RenderEffects();
    // The burst at the trip's end flashes the screen.
    DrawOverlays();
    if (flash)
        flash->Render();
}
