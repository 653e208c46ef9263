// Scene frame cost on the null device, for 1,000 and 10,000 nodes: the update walk (world
// matrices with change detection; all nodes still, or all moving), the render submission
// (culling every bounded node, the opaque draws, the batch of far points, the translucent
// pass), and a scene file load (every node made by the factory, every id resolved).
//
// The scene: groups of one plain node with nine bounded children spread over a field in front
// of the camera; a fifth of them translucent, the far ones drawn as points.

#include "engine/DBoundedNode.h"
#include "engine/DRingNode.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DVertexBuffer.h"
#include "platform/PGfxDevice.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// A bounded node that submits one small draw, as a mesh part would.
class DrawNode : public DBoundedNode {
public:
    void Render() override
    {
        static const float tri[3][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
        space->device->SetVertexShader(0x002);
        space->device->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, tri, 16);
    }
};

struct Bench {
    std::unique_ptr<DSpace> space = std::make_unique<DSpace>();
    std::unique_ptr<DScene> scene = std::make_unique<DScene>();

    // drawing: the bounded nodes submit draws; otherwise they are ring nodes, which the node
    // factory can make again from a file.
    explicit Bench(int nodes, bool drawing = true)
    {
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        if (!space->Init(nullptr, 0, 1024, 768, 1, true, system))
            std::abort();
        system->Release();
        if (!scene->Init(nullptr, space.get(), false))
            std::abort();
        PMatrixPerspectiveFovLH(&scene->projection, 1.0f, 4.0f / 3.0f, 1.0f, 1000000.0f);
        DNode* group = nullptr;
        for (int i = 0; i < nodes; ++i) {
            const float x = float(i % 100) * 40.0f - 2000.0f;
            const float z = 200.0f + float(i / 100) * (i % 7 == 0 ? 4000.0f : 30.0f);
            if (i % 10 == 0) {
                group = new DNode();
                group->Attach(scene.get(), nullptr, 0);
                PMatrixTranslation(&group->local, x, 0, z);
                continue;
            }
            DBoundedNode* n = drawing ? static_cast<DBoundedNode*>(new DrawNode()) : new DRingNode();
            n->Attach(scene.get(), group, drawing ? 0 : 41);
            PMatrixTranslation(&n->local, float(i % 10), float(i % 13), 0);
            n->boxMin = {-5, -5, -5};
            n->boxMax = {5, 5, 5};
            n->opacity = (i % 5 == 0) ? 0.5f : 1.0f;
            n->Prepare();
        }
        scene->Update(0.0f);
    }
    ~Bench()
    {
        scene.reset();
        space.reset();
    }
};

void BM_SceneUpdateStill(benchmark::State& state)
{
    Bench b(int(state.range(0)));
    for (auto _ : state)
        b.scene->Update(0.016f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SceneUpdateMoving(benchmark::State& state)
{
    Bench b(int(state.range(0)));
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f;
        for (DNode* n = b.scene->nodes.first; n; n = n->next)
            if (!n->parent)
                n->local._42 = t; // every group moves, and its children with it
        b.scene->Update(0.016f);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SceneRender(benchmark::State& state)
{
    Bench b(int(state.range(0)));
    b.space->BeginFrame(); // one frame of many passes: the clear is not what is measured
    for (auto _ : state)
        b.scene->Render();
    b.space->EndFrame();
    state.counters["draws"] = double(b.space->device->GetStats().drawCalls) / double(state.iterations());
    state.counters["points"] = double(b.scene->pointBuffer->count);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SceneLoad(benchmark::State& state)
{
    Bench b(int(state.range(0)), false);
    const std::string path = "/tmp/kestrune-bench-scene-" + std::to_string(getpid()) + ".bin";
    {
        DStream out;
        if (!out.OpenWrite(path.c_str(), nullptr, false, false) || !b.scene->Save(&out))
            std::abort();
    }
    for (auto _ : state) {
        DStream in;
        in.OpenRead(path.c_str(), nullptr, false, false, false);
        DScene loaded;
        if (!loaded.Load(&in, nullptr, b.space.get()))
            std::abort();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_SceneUpdateStill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneUpdateMoving)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneRender)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
