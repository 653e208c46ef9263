// Frame cost of the strategy map's space scenes on the demo data: the galaxy map (disc, flares,
// a marker per shown system) and the view of a star system (sky, star points, bodies with
// their atmospheres and rings, star glow), each updated and drawn once per iteration, on the
// OpenGL backend (headless llvmpipe here) and on the null device.

#include "_game/AGalaxy.h"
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
#include "strategy/USystem.h"
#include "strategy/UUniverse.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// The renderer, effect system and demo universe of one backend, made once.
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
        std::snprintf(space->texturePath, sizeof space->texturePath, "%s", "textures\\;textures\\meshes\\");
        PushPool(&pool, 'U');
        ExprParser::LoadConstantsFile("universe\\consts.ini");
        pool.LoadVarsFile("universe\\strategy\\variables.ini");
        effects = std::make_unique<DEfxBase>();
        universe = std::make_unique<UUniverse>();
        ok = LoadBlackbodyTable("") && effects->Init(nullptr, space.get(), nullptr) && universe->Init();
    }

    void Frame(DScene& scene)
    {
        space->stats.Clear();
        scene.Update(1.0f / 60.0f);
        space->BeginFrame();
        scene.Render();
        space->EndFrame();
        space->Present();
    }
};

World& TheWorld(bool gl)
{
    // Made on first use and kept to the end of the program (the device goes with the process).
    static World* worlds[2] = {};
    World*& w = worlds[gl ? 1 : 0];
    if (!w)
        w = new World(gl);
    return *w;
}

void GalaxyMap(benchmark::State& state)
{
    World& world = TheWorld(state.range(0) != 0);
    if (!world.ok) {
        state.SkipWithError("no renderer or data");
        return;
    }
    AGalaxy galaxy;
    if (!galaxy.Init(world.effects.get()) || !galaxy.BuildMarks()) {
        state.SkipWithError("the galaxy scene does not start");
        return;
    }
    for (auto _ : state)
        world.Frame(galaxy);
    state.counters["markers"] = galaxy.markCount;
    state.counters["triangles"] = world.space->stats[DRenderStats::Triangles];
}

void SystemView(benchmark::State& state)
{
    World& world = TheWorld(state.range(0) != 0);
    auto* halvan = world.ok ? dynamic_cast<USystem*>(world.universe->FindByName("Halvan")) : nullptr;
    if (!halvan) {
        state.SkipWithError("no renderer or data");
        return;
    }
    ASystem system;
    if (!system.Init(world.effects.get(), halvan)) {
        state.SkipWithError("the system scene does not start");
        return;
    }
    system.ShowAllPlanets();
    system.StartArrival();
    for (int i = 0; i < 150; ++i)
        system.Update(1.0f / 60.0f); // the arrival flight is over
    for (auto _ : state)
        world.Frame(system);
    state.counters["bodies"] = system.planets.count;
    state.counters["triangles"] = world.space->stats[DRenderStats::Triangles];
}

} // namespace

BENCHMARK(GalaxyMap)->Arg(0)->Arg(1)->ArgName("opengl")->Unit(benchmark::kMillisecond);
BENCHMARK(SystemView)->Arg(0)->Arg(1)->ArgName("opengl")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
