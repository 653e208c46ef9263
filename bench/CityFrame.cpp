// Frame cost of the city view on the demo data: Crownhaven over Halvar, its tubes, hubs,
// buildings, sky and clouds, and the shuttle traffic, updated and drawn once per iteration
// (the star system behind it included), on the OpenGL backend (headless llvmpipe here) and
// on the null device.

#include "_game/ASystem.h"
#include "strategy/UCity.h"
#include "strategy/USystem.h"
#include "tactics/CCity.h"

#include "SceneWorld.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

bench::SceneWorld& TheWorld(bool gl) { return bench::SceneWorld::Get(gl); }

void CityFrame(benchmark::State& state)
{
    bench::SceneWorld& world = TheWorld(state.range(0) != 0);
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
    for (auto _ : state)
        world.Frame(*city);
    state.counters["ships"] = city->shipCount;
    state.counters["triangles"] = world.space->stats[DRenderStats::Triangles];
}

} // namespace

BENCHMARK(CityFrame)->Arg(0)->Arg(1)->ArgName("opengl")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
