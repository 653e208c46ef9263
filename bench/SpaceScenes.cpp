// Frame cost of the strategy map's space scenes on the demo data: the galaxy map (disc, flares,
// a marker per shown system) and the view of a star system (sky, star points, bodies with
// their atmospheres and rings, star glow), each updated and drawn once per iteration, on the
// OpenGL backend (headless llvmpipe here) and on the null device.

#include "_game/AGalaxy.h"
#include "_game/ASystem.h"
#include "strategy/USystem.h"

#include "SceneWorld.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

bench::SceneWorld& TheWorld(bool gl) { return bench::SceneWorld::Get(gl); }

void GalaxyMap(benchmark::State& state)
{
    bench::SceneWorld& world = TheWorld(state.range(0) != 0);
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
    bench::SceneWorld& world = TheWorld(state.range(0) != 0);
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
