// Loading the universe database: the demo universe as it ships, and generated universes
// whose map (star systems, conduits and strategy units) holds 1, 5, 10, 20, 40 and 80 copies of the
// demo map, to show how load time grows with the size of the map. The definition tables
// (races, classes, research) are the demo's in every case.

#include "GeneratedUniverse.h"

#include <benchmark/benchmark.h>

namespace {

using namespace benchuniverse;

void LoadFolder(benchmark::State& state, const std::string& folder)
{
    Surroundings surroundings(folder);
    UUniverse universe;
    for (auto _ : state) {
        if (!universe.Init()) {
            state.SkipWithError(("the universe does not load: " + universe.ErrorFile() + " " + universe.ErrorText()).c_str());
            return;
        }
    }
    state.counters["entities"] = CountEntities(&universe);
    state.counters["entities/s"] =
        benchmark::Counter(static_cast<double>(CountEntities(&universe)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadDemoUniverse(benchmark::State& state) { LoadFolder(state, KESTRUNE_BIN_DIR); }
BENCHMARK(BM_LoadDemoUniverse)->Unit(benchmark::kMillisecond);

// Arg: copies of the demo map.
void BM_LoadGeneratedUniverse(benchmark::State& state) { LoadFolder(state, Generate(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_LoadGeneratedUniverse)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveGenerated();
    return 0;
}

// Emptying the universe between two reads of a small file (as a reset before each fuzz
// input or each loaded game does): only the records that were handed out are put back.
void BM_ClearAfterOneRecord(benchmark::State& state)
{
    UUniverse universe;
    for (auto _ : state) {
        universe.theories[7].id = 7;
        universe.missions[3].id = 3;
        universe.Clear();
    }
}
BENCHMARK(BM_ClearAfterOneRecord)->Unit(benchmark::kMicrosecond);
