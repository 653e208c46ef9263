// A battle's ship visuals per frame on the null device: 200 ship nodes of the three-part
// frigate, each with its boosters flaming as it weaves (velocity and acceleration measured by
// the node), blink lights, an engine glow, a shield bubble taking hits and a drive funnel.
// Measured: the scene update with the effect layer's clock (BM_ShipVisualsUpdate) and the
// render submission with the effect layer (BM_ShipVisualsRender). The update is also measured
// with every shield hidden (shown 0), as most ships' shields are through most of a battle.

#include "effects/DEfxBase.h"
#include "engine/DEfxRenderer.h"
#include "engine/DFileSystem.h"
#include "engine/DGridSphereNode.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DShieldHitNode.h"
#include "engine/DShipNode.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PRandom.h"

#include "NullScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Bench {
    bench::NullScene world{"textures\\;textures\\meshes\\;textures\\planets\\", "meshes\\"};
    DSpace& space = world.space;
    DEfxBase& effects = world.effects;
    DScene& scene = world.scene;
    std::vector<DShipNode*> ships;
    float time = 0;
    bool ok = world.ok;

    explicit Bench(int count, bool shieldsShown = true)
    {
        PSrand(1);
        for (int i = 0; ok && i < count; ++i) {
            auto* ship = new DShipNode();
            ok = ship->Init(&scene, "ships\\frigate", NodeBoosterModel);
            ship->Prepare();
            ship->flameDefinition = &effects.definitions[115];
            ship->engineDefinition = &effects.definitions[114];
            ship->flameSize = 1.0f;
            ship->engineSize = 1.0f;
            ship->trackMotion = true;
            ship->shieldRadius = 1.2f;
            auto* shield = new DShieldHitNode();
            auto* funnel = new DGridSphereNode();
            ok = ok && shield->Init(&scene, ship, 5, 2, shieldsShown) && funnel->Init(ship);
            ships.push_back(ship);
        }
        for (int i = 0; ok && i < 10; ++i) // flames, glows and hits under way
            Frame(true, true);
    }

    void Frame(bool update, bool render)
    {
        const float dt = 0.02f;
        time += dt;
        if (update) {
            for (size_t i = 0; i < ships.size(); ++i) { // a grid of ships weaving at their own pace
                DShipNode* s = ships[i];
                const float phase = time * (0.5f + 0.01f * float(i % 17)) + float(i);
                const float x = float(i % 20) * 300.0f - 3000.0f + 80.0f * std::sin(phase);
                const float y = float(i / 20) * 250.0f - 1250.0f;
                const float z = 4000.0f + 200.0f * std::sin(phase * 0.7f) + 600.0f * time;
                PMatrixTranslation(&s->local, x, y, z);
                if (s->shield && (i + size_t(time * 50.0f)) % 25 == 0)
                    s->shield->AddHitBurst({x, y + 500.0f, z - 500.0f}, 3.0f, int32_t(i % 2));
            }
            scene.Update(dt);
            scene.AdvanceEffectTime(dt);
        }
        if (render) {
            space.BeginFrame();
            scene.Render();
            scene.RenderEffects();
            space.EndFrame();
        }
    }
};

void BM_ShipVisualsUpdate(benchmark::State& state)
{
    Bench b(int(state.range(0)), state.range(1) != 0);
    if (!b.ok) {
        state.SkipWithError("the scene cannot be built (is the data staged?)");
        return;
    }
    for (auto _ : state)
        b.Frame(true, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ShipVisualsRender(benchmark::State& state)
{
    Bench b(int(state.range(0)));
    if (!b.ok) {
        state.SkipWithError("the scene cannot be built (is the data staged?)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        b.Frame(true, false);
        state.ResumeTiming();
        b.Frame(false, true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_ShipVisualsUpdate)->Args({200, 1})->Args({200, 0})->ArgNames({"ships", "shields_shown"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShipVisualsRender)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
