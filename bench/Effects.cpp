// The effect renderer's cost per frame on the null device with 100 and 1,000 live effects: the
// instances' update (envelopes, colours, the parts' records) and the renderer's pass (flare
// projection and layer quads, snake upkeep and ribbons, strips, sprites, the batches' draws).
//
// The effects never end (held parts, a looping sprite) and move a little every frame, as
// engine glows, bolts with trails and beams do; a quarter each: a flare with lens
// reflections, a flare with a snake trail, a strip beam with a flare, a looping sprite.

#include "effects/DEfxBase.h"
#include "engine/DEfxRenderer.h"
#include "engine/DEffectNode.h"
#include "engine/DFileSystem.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"

#include "NullScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using bench::NullScene;

DEffectDef Kind(int k)
{
    DEffectDef d;
    d.flare.envelope = {0, 0.2f, 0, -1};
    switch (k) {
    case 0: // a glow with lens reflections
        d.flare.type = 5;
        d.flare.size = 60;
        d.flare.rFactor = 0.5f;
        break;
    case 1: // a bolt with its smoke trail
        d.flare.type = 1;
        d.flare.size = 30;
        d.snake.texture = 13;
        d.snake.period = 0.05f;
        d.snake.sRadius = 4;
        d.snake.eRadius = 10;
        d.snake.nodeSustain = 0.2f;
        d.snake.nodeDecay = 0.4f;
        d.snake.colorB = {0.2f, 0.4f, 1, 1};
        d.snake.envelope = {0, 0, 0, -1};
        break;
    case 2: // a beam
        d.flare.type = 2;
        d.flare.size = 20;
        d.strip.texture = 11;
        d.strip.radius = 3;
        d.strip.colorB = {1, 0.3f, 0.1f, 1};
        d.strip.additive = true;
        d.strip.envelope = {0, 0, 0, -1};
        break;
    default: // a pulsing energy ball
        d.flare.type = 0;
        d.ani.index = {11, 0};
        d.ani.size = 3;
        break;
    }
    return d;
}

struct Bench {
    NullScene world{"textures\\", ""};
    DSpace& space = world.space;
    DScene& scene = world.scene;
    std::vector<DEffectNode*> live;
    float time = 0;
    bool ok = false;

    explicit Bench(int count)
    {
        ok = world.ok && scene.effectLayer->PreloadTextures(true, true, true, true, true);
        const DEffectDef kinds[4] = {Kind(0), Kind(1), Kind(2), Kind(3)};
        for (int i = 0; ok && i < count; ++i) {
            const float p[3] = {float(i % 40) * 25.0f - 500.0f, float(i / 40 % 25) * 20.0f - 250.0f,
                                400.0f + float(i % 7) * 100.0f};
            DEffectNode* e = scene.SpawnEffect(&kinds[i % 4], 1.0f, p);
            ok = e != nullptr;
            if (e) {
                ++e->refCount;
                e->endPosition = {p[0] + 40, p[1], p[2]};
                live.push_back(e);
            }
        }
        for (int i = 0; ok && i < 25; ++i) // the trails fill up
            Frame(true);
    }
    ~Bench()
    {
        for (DEffectNode* e : live)
            e->Release();
    }

    void Frame(bool update)
    {
        const float dt = 0.02f;
        time += dt;
        if (update) {
            for (size_t i = 0; i < live.size(); ++i) { // every effect sways a little
                const float a = time * 2.0f + float(i);
                live[i]->velocity = {std::cos(a) * 60.0f, std::sin(a) * 60.0f, 0};
            }
            scene.Update(dt);
            scene.AdvanceEffectTime(dt);
        }
        // The scene's pass sets the camera; the back buffer is not cleared (that is not the
        // effects' cost).
        space.device->BeginScene();
        scene.Render();
        scene.RenderEffects();
        space.device->EndScene();
    }
};

void BM_EffectsFrame(benchmark::State& state)
{
    Bench b(int(state.range(0)));
    if (!b.ok) {
        state.SkipWithError("no staged data or renderer");
        return;
    }
    for (auto _ : state)
        b.Frame(true);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["draws/frame"] = double(b.space.device->GetStats().drawCalls) /
                                    double(state.iterations() + 25);
}
BENCHMARK(BM_EffectsFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The renderer's pass alone (the instances hold still; the snakes' nodes keep ageing).
void BM_EffectsRenderPass(benchmark::State& state)
{
    Bench b(int(state.range(0)));
    if (!b.ok) {
        state.SkipWithError("no staged data or renderer");
        return;
    }
    for (auto _ : state) {
        b.scene.AdvanceEffectTime(0.02f);
        b.Frame(false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EffectsRenderPass)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
