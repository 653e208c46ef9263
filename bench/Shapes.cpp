// 2D shapes: recording and building lines as the GUI and the HUD do every frame, on a null
// device (the cost measured is the shape's own work, not the card's).

#include "engine/DSettings.h"
#include "engine/DShapes.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

DSpace* Space()
{
    static std::unique_ptr<DSpace> space = [] {
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        auto s = std::make_unique<DSpace>();
        s->Init(nullptr, 0, 1024, 768, 1, true, system);
        system->Release();
        return s;
    }();
    return space.get();
}

void Record(DShapes& s, int points)
{
    s.Clear();
    s.MoveTo(0, 0);
    for (int i = 1; i < points; ++i)
        s.LineTo(float(i) * 3.0f, 100.0f + 50.0f * std::sin(float(i) * 0.1f));
}

// A line of n points recorded again and built, as a changed GUI line is.
void RecordAndBuild(benchmark::State& state)
{
    DShapes s;
    s.Init(Space());
    const int n = int(state.range(0));
    for (auto _ : state) {
        Record(s, n);
        benchmark::DoNotOptimize(s.Build(0, 0, 1, DColors::White));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(RecordAndBuild)->Arg(16)->Arg(256)->Arg(4096);

// The same line built again at another scale, as the zoom frame is every frame.
void Rebuild(benchmark::State& state)
{
    DShapes s;
    s.Init(Space());
    const int n = int(state.range(0));
    Record(s, n);
    float scale = 1.0f;
    for (auto _ : state) {
        scale = scale > 2.0f ? 1.0f : scale + 0.01f;
        benchmark::DoNotOptimize(s.Build(10, 10, scale, DColors::White));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Rebuild)->Arg(16)->Arg(256)->Arg(4096);

// A filled circle with its outline, recorded and built.
void FilledCircle(benchmark::State& state)
{
    DShapes s;
    s.Init(Space());
    for (auto _ : state) {
        s.Clear();
        s.FillCircle(512, 384, 100, 64, DColors::Green, nullptr);
        benchmark::DoNotOptimize(s.Build(0, 0, 1, DColors::White));
    }
}
BENCHMARK(FilledCircle);

} // namespace

BENCHMARK_MAIN();
