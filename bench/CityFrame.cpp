// Frame cost of the city view on the demo data: Crownhaven over Halvar, its tubes, hubs,
// buildings, sky and clouds, and the shuttle traffic, updated and drawn once per iteration
// (the star system behind it included), on the OpenGL backend (headless llvmpipe here) and
// on the null device.

#include "_game/ASystem.h"
#include "effects/DEfxBase.h"
#include "engine/DColor.h"
#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PPath.h"
#include "platform/PWindow.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UCity.h"
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"
#include "tactics/CCity.h"
#include "tactics/TTraffic.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

struct World {
    std::unique_ptr<PWindow> window;
    std::unique_ptr<DSpace> space;
    std::unique_ptr<DEfxBase> effects;
    std::unique_ptr<UUniverse> universe;
    VarTree pool{'U'};
    bool ok = false;

    explicit World(bool gl)
    {
        if (!PPath::SetCwd(KESTRUNE_BIN_DIR))
            return;
        if (!g_FileSystem) {
            g_FileSystem = new DFileSystem();
            g_FileSystem->Init(nullptr, nullptr);
        }
        g_Settings.SetDefaults();
        space = std::make_unique<DSpace>();
        if (gl) {
            PWindow::SelectSdlBackend();
            window = std::make_unique<PWindow>();
            if (!window->CreateWindowed("bench", 640, 480, false, nullptr))
                return;
            g_Settings.mode = 2;
            if (!space->Init(window.get(), 0, 640, 480, 2, true))
                return;
        } else {
            PGfx* system = PGfx::CreateNull(PGfxNullConfig());
            const bool made = space->Init(nullptr, 0, 640, 480, 1, true, system);
            system->Release();
            if (!made)
                return;
        }
        std::snprintf(space->texturePath, sizeof space->texturePath, "%s",
                      "textures\\;textures\\meshes\\;textures\\planets\\");
        std::snprintf(space->meshPath, sizeof space->meshPath, "%s", "meshes\\");
        PushPool(&pool, 'U');
        ExprParser::LoadConstantsFile("universe\\consts.ini");
        pool.LoadVarsFile("universe\\strategy\\variables.ini");
        effects = std::make_unique<DEfxBase>();
        universe = std::make_unique<UUniverse>();
        ok = LoadBlackbodyTable("") && effects->Init(nullptr, space.get(), nullptr);
        // The races' unit files want the game's command templates, which this program does not
        // load; they come last, after the systems, the ship classes and the city records the
        // city needs.
        if (ok && !universe->Init())
            ok = universe->ErrorFile().rfind("universe\\units\\", 0) == 0;
    }
};

World& TheWorld(bool gl)
{
    static World* worlds[2] = {};
    World*& w = worlds[gl ? 1 : 0];
    if (!w)
        w = new World(gl);
    return *w;
}

void CityFrame(benchmark::State& state)
{
    World& world = TheWorld(state.range(0) != 0);
    auto* halvan = world.ok ? dynamic_cast<USystem*>(world.universe->FindByName("Halvan")) : nullptr;
    auto* crownhaven = world.ok ? dynamic_cast<UCity*>(world.universe->FindByName("Crownhaven")) : nullptr;
    if (!halvan || !crownhaven) {
        state.SkipWithError("no renderer or data");
        return;
    }
    ASystem system;
    if (!system.Init(world.effects.get(), halvan) || !system.SelectPlanet(crownhaven->parent) ||
        !system.PrepareCity()) {
        state.SkipWithError("the star system does not start");
        return;
    }
    auto city = std::make_unique<CCity>();
    city->space = world.space.get();
    if (!city->Init(&system, crownhaven)) {
        state.SkipWithError("the city does not start");
        return;
    }
    for (int i = 0; i < 120; ++i)
        city->Update(1.0f / 30.0f); // the first shuttles are on their way
    for (auto _ : state) {
        world.space->stats.Clear();
        city->Update(1.0f / 60.0f);
        world.space->BeginFrame();
        city->Render();
        world.space->EndFrame();
        world.space->Present();
    }
    state.counters["ships"] = city->shipCount;
    state.counters["triangles"] = world.space->stats[DRenderStats::Triangles];
}

} // namespace

BENCHMARK(CityFrame)->Arg(0)->Arg(1)->ArgName("opengl")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
