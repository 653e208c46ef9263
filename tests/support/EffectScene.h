#pragma once
// A scene with an effect layer for the effect tests: on a null device that records its draws
// (or on OpenGL), with the effect system loaded from the staged data, a camera at the origin
// looking along +z (90 degrees of vertical view) and helpers that run frames the way a view
// does: update, render, effects, flashes.

#include "support/RenderSpace.h"

#include "effects/DEfxBase.h"
#include "engine/DEfxRenderer.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxNullDevice.h"
#include "platform/PRandom.h"

#include <string>
#include <vector>

namespace efxtest {

// What one draw looked like: primitive kind and count, blend mode (0 off), stage 0's texture
// by name ("" none), depth test.
struct Drawn {
    PGfxPrimitiveType type;
    uint32_t primitives;
    int blend;
    std::string texture;
    bool depthTest;
};

// The blend mode (0..10) a draw's factors belong to.
inline int BlendModeOf(const PGfxDrawRecord& d)
{
    static const uint32_t modes[10][2] = {
        {PGFX_BLEND_SRCALPHA, PGFX_BLEND_INVSRCALPHA}, {PGFX_BLEND_ONE, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_ONE, PGFX_BLEND_ONE},              {PGFX_BLEND_SRCALPHA, PGFX_BLEND_ONE},
        {PGFX_BLEND_ZERO, PGFX_BLEND_SRCCOLOR},        {PGFX_BLEND_ZERO, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_DESTCOLOR, PGFX_BLEND_ONE},        {PGFX_BLEND_INVDESTCOLOR, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_INVSRCALPHA, PGFX_BLEND_INVSRCALPHA}, {PGFX_BLEND_ZERO, PGFX_BLEND_ONE},
    };
    if (!d.blend)
        return 0;
    for (int m = 0; m < 10; ++m)
        if (modes[m][0] == d.srcBlend && modes[m][1] == d.dstBlend)
            return m + 1;
    return -1;
}

// The cached name of a device texture ("" for none or one the cache does not hold).
inline std::string TextureName(DSpace* space, const PGfxBaseTexture* t)
{
    if (!t)
        return "";
    for (DSharedResource* r = space->textures.first; r; r = r->next)
        if (static_cast<DTexture*>(r)->texture == t)
            return r->name;
    return "?";
}

// The camera of the effect scenes: at the origin, looking along +z, 90 degrees vertically.
inline void LookAlongZ(DScene& scene, float aspect, const PVector3& eye = {0, 0, 0})
{
    const PVector3 at = {eye.x, eye.y, eye.z + 1}, up = {0, 1, 0};
    PMatrixLookAtLH(&scene.view, &eye, &at, &up);
    PMatrixPerspectiveFovLH(&scene.projection, 1.5707964f, aspect, 1.0f, 100000.0f);
    scene.cameraPosition = eye;
}

// The effects draw sizes, directions and times from the game's random numbers: an effect
// scene starts them afresh, so that its test sees the same effects whatever ran before it in
// the process.
inline void FirstRandomNumbers()
{
    PSrand(1);
    PLookSrand(1);
}

struct EffectScene {
    rendertest::LooseFiles files;
    rendertest::NullSpace ns;
    DEfxBase effects;
    DScene scene;
    bool ok = false;

    // The effect system on the staged data (textures, efx.ini) and a scene with an effect
    // layer on a 640 x 480 null device; flags: Display_Flags.
    explicit EffectScene(uint32_t flags = DSettings::DefaultFlags)
    {
        FirstRandomNumbers();
        if (!ns.Open(1, 640, 480))
            return;
        g_Settings.flags = flags;
        ok = effects.Init(nullptr, ns.space.get(), nullptr) && scene.Init(&effects, ns.space.get(), true);
        LookAlongZ(scene, 640.0f / 480.0f);
        Device()->RecordDraws(true);
    }
    ~EffectScene() { g_Settings.SetDefaults(); }

    DSpace* Space() { return ns.space.get(); }
    DEfxRenderer* Layer() { return scene.effectLayer; }
    PGfxNullDevice* Device() { return static_cast<PGfxNullDevice*>(ns.space->device); }

    // One frame: the scene's update by dt, its render, the effect layer and the flashes.
    // Returns what was drawn.
    std::vector<Drawn> Frame(float dt)
    {
        Device()->ClearDrawLog();
        scene.Update(dt);
        scene.AdvanceEffectTime(dt);
        DSpace* space = Space();
        space->BeginFrame();
        scene.Render();
        scene.RenderEffects();
        space->EndFrame();
        std::vector<Drawn> out;
        for (const PGfxDrawRecord& d : Device()->DrawLog())
            out.push_back({d.type, d.primitives, BlendModeOf(d), TextureName(space, d.texture0), d.zEnable});
        return out;
    }
    // Frames of dt until the time has passed; the draws of the last one.
    std::vector<Drawn> Run(float seconds, float dt = 0.02f)
    {
        std::vector<Drawn> last;
        for (float t = 0; t < seconds - 1e-6f; t += dt)
            last = Frame(dt);
        return last;
    }
    // Nodes in the scene's list.
    int Nodes() const { return scene.nodes.count; }
};

// Draws of one texture ("" untextured).
inline std::vector<Drawn> WithTexture(const std::vector<Drawn>& all, const std::string& name)
{
    std::vector<Drawn> out;
    for (const Drawn& d : all)
        if (d.texture == name)
            out.push_back(d);
    return out;
}

} // namespace efxtest
