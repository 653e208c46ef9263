// A hundred turns of the universe: the demo universe as it ships, and a generated galaxy
// holding 20 copies of the demo map, with everything that lives in a turn: the systems'
// economies and their projects, the characters, the fleets and the races' strategy logics
// building ships and making demands. Each run starts from a freshly read universe whose
// opening battles are over (the Drossk raiders at every copy of Ashmere are gone), with
// the strategy rules on the universe pool, and times the hundred turns alone. The battles
// that fleets start on their way are won between the turns, outside the timing.

#include "GeneratedUniverse.h"

#include "script/cRuleSet.h"
#include "strategy/UTreeQueries.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace benchuniverse;

// Every body where the player's ships meet hostile ones: the hostile ships are destroyed.
void WinBattles(UUniverse& universe)
{
    int player = universe.PlayersRace();
    EntityList bodies;
    universe.CollectOfKind(KIND_CELESTIAL, &bodies);
    for (UEntity* body : bodies) {
        if (!body->FindOwned(KIND_SHIP, player) || !HasHostilesAt(body, nullptr, nullptr))
            continue;
        EntityList ships;
        body->CollectIsKind(KIND_SHIP, &ships);
        for (UEntity* ship : ships)
            if (RaceOf(ship) >= 0 && universe.Relation(RaceOf(ship), player) < 0.0f)
                ship->Remove();
    }
}

void PlayTurns(benchmark::State& state, const std::string& folder)
{
    Surroundings surroundings(folder);
    g_strategyRuleSet.Clear();
    if (!g_strategyRuleSet.LoadFile("universe\\strategy\\rules.ini")) {
        state.SkipWithError("the strategy rules do not load");
        return;
    }
    g_strategyRuleSet.SetPool(&surroundings.pool, false);
    UUniverse universe;
    int entities = 0;
    int entitiesAfter = 0;
    size_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        surroundings.pool.ClearVars();
        surroundings.pool.LoadVarsFile("universe\\strategy\\variables.ini");
        if (!universe.Init()) {
            state.SkipWithError(("the universe does not load: " + universe.ErrorFile()).c_str());
            break;
        }
        EntityList raiders;
        universe.CollectAnyDescendants(
            [](UEntity* e, bool*, bool*, void*) { return std::strncmp(e->name, "Ember Claw", 10) == 0; }, &raiders,
            nullptr);
        for (UEntity* e : raiders)
            delete e;
        entities = CountEntities(&universe);
        state.ResumeTiming();
        for (int turn = 0; turn < 100; ++turn) {
            universe.TurnUpdate(1.0f);
            if (universe.interrupted) {
                state.PauseTiming();
                WinBattles(universe);
                state.ResumeTiming();
            }
        }
        state.PauseTiming();
        entitiesAfter = CountEntities(&universe);
        events = universe.history.size();
        state.ResumeTiming();
    }
    state.counters["entities"] = entities;
    // What the hundred years made: entities at the end (ships built, characters born, projects
    // done and gone) and the news of them.
    state.counters["entities_after"] = entitiesAfter;
    state.counters["events"] = static_cast<double>(events);
    state.counters["turns/s"] = benchmark::Counter(100.0, benchmark::Counter::kIsIterationInvariantRate);
    g_strategyRuleSet.SetPool(nullptr, false);
    g_strategyRuleSet.Clear();
}

void BM_HundredTurnsDemo(benchmark::State& state) { PlayTurns(state, KESTRUNE_BIN_DIR); }
BENCHMARK(BM_HundredTurnsDemo)->Unit(benchmark::kMillisecond);

void BM_HundredTurnsGalaxy20(benchmark::State& state) { PlayTurns(state, Generate(20)); }
BENCHMARK(BM_HundredTurnsGalaxy20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveGenerated();
    return 0;
}
