#pragma once
// The surroundings of the space scene tests: the staged data as loose files, the blackbody
// table, an effect system on a renderer (OpenGL in a hidden offscreen window, or a null
// device), the universe variable pool with its Date, and a small star system built in code:
// a star, a ringed gas giant with an atmosphere and a moon, and a rocky planet.

#include "support/RandomSeeds.h"
#include "support/RenderSpace.h"

#include "effects/DEfxBase.h"
#include "engine/DColor.h"
#include "engine/DFrameImage.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "script/AIScripts.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace spacetest {

// Entities of a small system; the system owns its bodies.
struct TestSystem {
    std::unique_ptr<USystem> system;
    UCelestial* star = nullptr;
    UCelestial* giant = nullptr;
    UCelestial* moon = nullptr;
    UCelestial* rock = nullptr;

    static UCelestial* Body(UEntity* parent, const char* name, int type)
    {
        auto* c = new UCelestial();
        c->Init();
        c->SetName(name);
        c->Type = type;
        c->SetParent(parent, 0);
        return c;
    }

    TestSystem()
    {
        system = std::make_unique<USystem>();
        system->Init();
        system->SetName("Testbed");
        const float bg[8] = {0.6f, 0.75f, 0.9f, 1.0f, 0.5f, 0.4f, 0.3f, 0.2f};
        std::memcpy(system->Background, bg, sizeof bg);
        system->NumStars = 1500;
        std::snprintf(system->fileName, sizeof system->fileName, "%s", "universe\\systems\\no-such-testbed.system");
        star = Body(system.get(), "Testbed A", 1);
        star->OrbitRad = 0.0f;
        star->Color = 0.8f;
        star->Size = 1.0f;
        giant = Body(system.get(), "Testbed II", 2);
        giant->OrbitRad = 4.0f;
        giant->YearLength = 200.0f;
        giant->OrbitalPos = 0.5f;
        giant->Radius = 40000.0f;
        giant->DayLength = 20.0f;
        std::snprintf(giant->Mesh, sizeof giant->Mesh, "%s", "planets\\gasgiant");
        giant->AtmosColor[0] = 0.8f;
        giant->AtmosColor[1] = 0.6f;
        giant->AtmosColor[2] = 0.4f;
        giant->Ring[0] = 55000.0f;
        giant->Ring[1] = 80000.0f;
        std::snprintf(giant->RingName, sizeof giant->RingName, "%s", "planets\\ice");
        moon = Body(giant, "Testbed II a", 2);
        moon->OrbitRad = 0.6f;
        moon->YearLength = 20.0f;
        moon->OrbitalPos = 2.0f;
        moon->Radius = 3000.0f;
        std::snprintf(moon->Mesh, sizeof moon->Mesh, "%s", "planets\\ice");
        rock = Body(system.get(), "Testbed I", 2);
        rock->OrbitRad = 2.0f;
        rock->YearLength = 90.0f;
        rock->OrbitalPos = 4.0f;
        rock->Radius = 6000.0f;
        rock->DayLength = 30.0f;
        std::snprintf(rock->Mesh, sizeof rock->Mesh, "%s", "planets\\rock");
        for (UCelestial* c : {star, giant, moon, rock})
            c->system = system.get();
    }
};

// The renderer, effect system and universe pool of a test; OpenGL or a null device.
struct SpaceWorld {
    rendertest::LooseFiles files;
    rendertest::GLSpace gl;
    rendertest::NullSpace ns;
    DSpace* space = nullptr;
    DEfxBase effects;
    VarTree pool{'U'};
    std::unique_ptr<UUniverse> universe;
    bool ok = false;

    // The random numbers start from the test's seed: a planet's turn, a cloud's patches and a
    // corona's streams come out the same whatever ran before.
    SpaceWorld() { gamerun::SeedRandomNumbers(1); }

    // The staged demo universe (systems, conduits, bodies), as start-up reads it.
    bool LoadDemoUniverse()
    {
        ExprParser::ClearConstants();
        ExprParser::LoadConstantsFile("universe\\consts.ini");
        pool.ClearVars();
        pool.LoadVarsFile("universe\\strategy\\variables.ini");
        // The units of the demo name their scripts.
        LoadAIScripts();
        universe = std::make_unique<UUniverse>();
        return universe->Init();
    }
    // A system of the demo universe by name, or null.
    USystem* DemoSystem(const char* name)
    {
        return universe ? dynamic_cast<USystem*>(universe->FindByName(name)) : nullptr;
    }

    // width x height on OpenGL (false: skip) or on the null device.
    bool Open(bool opengl, int width = 320, int height = 240, uint32_t flags = DSettings::DefaultFlags)
    {
        if (opengl) {
            if (!gl.Open(width, height))
                return false;
            space = gl.space.get();
        } else {
            if (!ns.Open(1, width, height))
                return false;
            space = ns.space.get();
        }
        g_Settings.flags = flags;
        PushPool(&pool, 'U');
        pool.SetVar("Date", 0.0f);
        ok = LoadBlackbodyTable("") && effects.Init(nullptr, space, nullptr);
        return ok;
    }
    ~SpaceWorld()
    {
        universe.reset();
        FreeAIScripts();
        effects.Done();
        PopPool(&pool, 'U');
        g_Settings.SetDefaults();
    }

    // One frame of a scene: update by dt, render with effects, as the main view does.
    void Frame(DScene& scene, float dt)
    {
        scene.Update(dt);
        space->BeginFrame();
        scene.Render();
        space->EndFrame();
    }
    DFrameImage Pixels()
    {
        DFrameImage img;
        space->ReadBackBuffer(img);
        return img;
    }
};

inline int Brightness(uint32_t px) { return int((px >> 16) & 0xFF) + int((px >> 8) & 0xFF) + int(px & 0xFF); }

// The brightest pixel within r pixels of (x, y).
inline int BrightestNear(const DFrameImage& img, float x, float y, int r)
{
    int best = 0;
    for (int j = int(y) - r; j <= int(y) + r; ++j)
        for (int i = int(x) - r; i <= int(x) + r; ++i)
            if (i >= 0 && j >= 0 && i < img.width && j < img.height)
                best = std::max(best, Brightness(img.pixels[size_t(j) * img.width + i]));
    return best;
}

} // namespace spacetest
