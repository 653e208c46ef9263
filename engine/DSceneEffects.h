#pragma once
// What a scene and its nodes ask of the game's effect system (DEfxBase, which stands above the
// engine): the effect definitions that effects are spawned from by number, the rendering
// options, the shared ring of ring effects, the screen flashes, and the sound of effects with
// the listener at the scene's camera. The effect system derives from it and fills its fields;
// a scene keeps a pointer to it (null: a scene without effects, which spawns nothing by number,
// shows no flashes and plays no sound).

#include "engine/DColor.h"
#include "engine/DEffectDef.h"
#include "platform/PMath.h"

class DFader;
class DMesh;
class DSpace;
class DStream;
class DTexture;
struct DEffectSound;

class DSceneEffects {
public:
    virtual ~DSceneEffects() = default;

    // The sound and music update that ends every scene's update.
    virtual void Update(float dt) = 0;
    // The listener of the sound: the camera's position and view matrix, before the update.
    virtual void SetListener(const PVector3& position, const PMatrix& view) = 0;
    // The screen flashes, at the end of each rendered pass.
    virtual void RenderScreenFlashes() = 0;
    // Adds a colour to fader 1..4's sum in render pass 0..3 and lights the fader; null, and
    // nothing done, for other numbers.
    virtual DFader* AddScreenFlash(int pass, int fader, const DColor& colour) = 0;
    // The ring texture and mesh, each taken once; false when either cannot be had.
    virtual bool LoadRingResources() = 0;

    // ---- The sound of effects ------------------------------------------------------------------
    // Whether there is sound at all (a sound device and its sounds).
    virtual bool HasSound() const = 0;
    // Whether sound 1..199 plays looped, and so follows its effect through a lasting sound;
    // false for other numbers and without sound.
    virtual bool IsLoopingSound(int sound) const = 0;
    // A lasting sound for sound first, or one of first..last at random; null when it cannot be
    // had.
    virtual DEffectSound* NewEffectSound(int first, int last) = 0;
    // A lasting sound read from an effect's record; null on a bad record or without sound.
    virtual DEffectSound* LoadEffectSound(DStream* stream) = 0;
    // Plays sound first, or one of first..last, once at the position and level.
    virtual void PlaySound(const float position[3], int first, int last, float level) = 0;

    // ---- Filled by the effect system -------------------------------------------------------------
    DSpace* space = nullptr;     // the renderer, not owned
    float fieldOfView[3] = {};   // RENDERING "FOV", radians; the first is the star system's
    bool inscriptions = false;   // RENDERING "Inscriptions": ship names on their hulls
    DEffectDef definitions[DEffectDef::TableSize]; // 1..299 from efx.ini; 0 stays at its defaults
    DTexture* ringTexture = nullptr; // one reference held
    DMesh* ringMesh = nullptr;       // one reference held
};
