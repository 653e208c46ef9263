// The per-frame work of moving things on a null device: quintic movers, steering steps and
// predictions over many influence spheres, the orbit camera, hit-point queries of a large
// mesh, and a scene of animated mesh instances updating their part nodes.

#include "engine/DCameraController.h"
#include "engine/DMesh.h"
#include "engine/DMeshNode.h"
#include "engine/DMotion.h"
#include "engine/DNodeFactory.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DSteering.h"
#include "platform/PGfxDevice.h"
#include "platform/PRandom.h"
#include "tests/support/MshBytes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr PVector3 kZero = {0, 0, 0};

// Maps PRand() linearly, 0 to lo and 32767 to hi: Random(-100, 100) gives about 0.003 for 16384.
// The callers seed with PSrand first, so a benchmark gets the same inputs in every run.
float Random(float lo, float hi) { return lo + (hi - lo) * float(PRand()) / 32767.0f; }

// Whoever uses the space must look at ok first: it stays false unless Init succeeds.
struct NullRenderer {
    DSpace space;
    bool ok = false;
    NullRenderer()
    {
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        ok = space.Init(nullptr, 0, 640, 480, 1, true, system);
        system->Release();
    }
};

void BM_MotionUpdate(benchmark::State& state)
{
    PSrand(1);
    std::vector<DMotion> motions(1000);
    for (DMotion& m : motions)
        m.Reset({Random(-100, 100), Random(-100, 100), Random(-100, 100)}, kZero, kZero);
    int frame = 0;
    for (auto _ : state) {
        // True on frame 0 too, so the movers have goals from the start. 100 frames of 0.02 s make
        // 2 s, while the moves take 0.5 to 3 s: some have ended by then and others are cut short.
        if (frame++ % 100 == 0) // new goals now and then, taken over mid-way
            for (DMotion& m : motions)
                m.MoveTo(Random(0.5f, 3.0f), {Random(-100, 100), Random(-100, 100), Random(-100, 100)}, kZero, kZero);
        for (DMotion& m : motions)
            m.Update(0.02f);
        benchmark::DoNotOptimize(motions.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(motions.size()));
}
BENCHMARK(BM_MotionUpdate);

// The count must fit the spheres array; the callers use 10 and 100. The fixed seed gives the same
// field every time.
DSteering Steering(int spheres)
{
    PSrand(2);
    DSteering s;
    s.cruiseSpeed = 50.0f;
    s.baseVelocity = {0, 0, 1};
    s.sphereCount = spheres;
    for (int i = 0; i < spheres; ++i) {
        DSteeringSphere& sp = s.spheres[i];
        sp.active = true;
        // Every third sphere from 0 on does not repel: of 10 these are 0, 3, 6 and 9, of 100 they
        // are 34.
        sp.repel = i % 3 != 0;
        sp.centre = {Random(-500, 500), Random(-100, 100), Random(-500, 500)};
        sp.r0 = sp.repel ? 0.0f : 2000.0f;
        sp.r1 = sp.repel ? 40.0f : 10.0f;
        sp.r2 = sp.repel ? 120.0f : 200.0f;
        sp.strength = Random(0.5f, 2.0f);
        sp.swirl = sp.repel ? 0.5f : 0.0f;
    }
    return s;
}

void BM_SteeringStep(benchmark::State& state)
{
    // One steering is stepped throughout, so each iteration goes on from where the last one left
    // it; 1000 iterations cover 20 s of flight.
    DSteering s = Steering(int(state.range(0)));
    for (auto _ : state) {
        s.Step(0.02f);
        benchmark::DoNotOptimize(s.position);
    }
}
BENCHMARK(BM_SteeringStep)->Arg(10)->Arg(100);

void BM_SteeringPredict(benchmark::State& state)
{
    DSteering s = Steering(100);
    PVector3 p, v;
    for (auto _ : state) {
        s.Predict(5.5f, &p, &v);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_SteeringPredict);

void BM_CameraOrbitUpdate(benchmark::State& state)
{
    DCameraController c;
    c.minDistance = 10;
    c.maxDistance = 1000;
    // The eye is about 206 from the target (the root of 50² + 200²), inside the distance limits
    // set just before.
    c.SetFromPositions({0, 50, 200}, kZero, 0.0f);
    int frame = 0;
    PMatrix view;
    for (auto _ : state) {
        // A new orbit on frame 0 and then after every 50 updates, which is 1 s of camera time.
        if (frame++ % 50 == 0)
            c.Orbit(0.5f, {0.05f, 0.2f, 0.01f});
        c.Update(0.02f);
        c.GetViewMatrix(&view);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_CameraOrbitUpdate);

// A sphere of 32 patches of 30 x 30 cells (about 31,000 vertices), built in code.
DMesh* BigSphere(NullRenderer& r)
{
    // 8 x 4 patches, each with 31 x 31 vertices for its 30 x 30 cells, make 30,752. Null also
    // stands for a failed renderer, so callers test only the pointer; they release the mesh
    // themselves.
    return r.ok ? DMesh::CreateProcedural(&r.space, "@SphereSect 0 6.2831853 8 30 -1.5707963 1.5707963 4 30 0 1 0 1 1 0 112")
                : nullptr;
}

void BM_HitPointFacing(benchmark::State& state)
{
    NullRenderer r;
    DMesh* m = BigSphere(r);
    if (!m) {
        state.SkipWithError("no mesh");
        return;
    }
    // Prepared ahead of the loop, so that only the queries are timed.
    m->PrepareHitPoints();
    PSrand(3);
    PVector3 p;
    for (auto _ : state) {
        // Drawn inside the timed loop, so three Random calls are part of each figure. The
        // direction is not normalised.
        const PVector3 toward = {Random(-1, 1), Random(-1, 1), Random(-1, 1)};
        benchmark::DoNotOptimize(m->RandomSurfacePointFacing(&p, toward));
    }
    state.counters["vertices"] = double(m->vertexCount);
    // Released while r, whose space the mesh was created on, still exists.
    m->Release();
}
BENCHMARK(BM_HitPointFacing);

void BM_PrepareHitPoints(benchmark::State& state)
{
    NullRenderer r;
    DMesh* m = BigSphere(r);
    if (!m) {
        state.SkipWithError("no mesh");
        return;
    }
    for (auto _ : state) {
        // Without clearing the flag, later iterations would find the mesh already marked as
        // prepared.
        m->hitPointsPrepared = false;
        m->PrepareHitPoints();
    }
    state.SetItemsProcessed(state.iterations() * m->vertexCount);
    m->Release();
}
BENCHMARK(BM_PrepareHitPoints);

// A hull with three animated frames under it, two ranges.
mshbytes::Mesh AnimatedHull()
{
    using namespace mshbytes;
    Mesh m;
    AddBox(m, {0, 0, 0}, {4, 1, 6});
    Group g;
    g.id = 1;
    // The counts are those of a box with corners of its own on each face: 6 x 4 vertices and 6 x 2
    // triangles. They must agree with what AddBox put in.
    g.levels.push_back({0, {MakePart(0, 24, 0, 12)}});
    m.groups = {g};
    Frame hull;
    hull.id = 1;
    hull.name = "hull";
    m.frames.push_back(hull);
    for (uint32_t i = 0; i < 3; ++i) {
        Frame f;
        f.id = 2 + i;
        // The hull's id; the turrets themselves take 2, 3 and 4.
        f.parent = 1;
        f.name = "turret";
        Track t;
        t.channel = 0;
        for (float time : {0.0f, 0.5f, 1.0f, 2.0f, 3.0f}) {
            Key k;
            k.time = time;
            // Adding i shifts each turret along the sine, so the three move differently: turret 1
            // at 0.5 has sin(1.5), about 0.997.
            k.value = std::sin(time + float(i));
            t.keys.push_back(k);
        }
        f.tracks = {t};
        m.frames.push_back(f);
    }
    // "def" spans the keys at 0, 0.5 and 1, "attacked" those at 2 and 3. BM_AnimatedMeshNodes
    // plays "def" by this name.
    m.ranges = {{"def", 0, 1}, {"attacked", 2, 3}};
    return m;
}

void BM_AnimatedMeshNodes(benchmark::State& state)
{
    NullRenderer r;
    const std::vector<uint8_t> bytes = AnimatedHull().Bytes();
    DMesh* m = r.ok ? DMesh::CreateFromMemory(&r.space, "bench\\hull", bytes.data(), bytes.size(), false) : nullptr;
    DScene scene;
    // A failed renderer leaves m null, and the scene is then not initialised at all.
    if (!m || !scene.Init(nullptr, &r.space, false)) {
        state.SkipWithError("no mesh");
        return;
    }
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        auto* n = new DMeshNode();
        n->Init(&scene, m, nullptr, NodeMesh);
        n->Prepare();
        // Rows of ten, 30 apart, by integer division: node 57 stands at x 210, z 150.
        PMatrixTranslation(&n->local, float(i % 10) * 30.0f, 0, float(i / 10) * 30.0f);
        n->PlayAnimationByName("def", false, true, 0.5f);
    }
    for (auto _ : state)
        scene.Update(0.02f);
    state.SetItemsProcessed(state.iterations() * count);
    // The nodes were made with new on this scene, so they go before the scene and the renderer are
    // destroyed.
    scene.DeleteNodes();
}
BENCHMARK(BM_AnimatedMeshNodes)->Arg(100);

} // namespace

BENCHMARK_MAIN();
