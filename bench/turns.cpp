// A hundred turns of the universe: the demo universe as it ships, and a generated galaxy
// holding 20 copies of the demo map, with everything that lives in a turn: the systems'
// economies and their projects, the characters, the fleets and the races' strategy logics
// building ships and making demands. Each run starts from a freshly read universe whose
// opening battles are over (the Drossk raiders at every copy of Ashmere are gone), with
// the strategy rules on the universe pool, and times the hundred turns alone. The battles
// that fleets start on their way are won between the turns, outside the timing.
//
// AgainstOlder compares the hundred turns with those of an older build of the game: given
// the older build's turn benchmark program (KESTRUNE_OLDER_TURNS=<its bench_turns>), it runs
// that program and this one in turn, each as a process of its own measuring both universes,
// round after round, and prints the medians of CPU and wall time per hundred turns and their
// ratios to the older build's. Without the variable it measures this build alone, once.

#include "GeneratedUniverse.h"

#include "script/cRuleSet.h"
#include "strategy/UTreeQueries.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Median.h"
#include "ProgramOutput.h"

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

// ---- against an older build ----

std::string g_self;

struct TurnFigures {
    bool ok = false;
    double cpuMs[2] = {}, wallMs[2] = {}; // demo, galaxy of 20 copies
};

// Runs a turn benchmark program (this one or an older build's) on the two universes and
// reads its figures (milliseconds per hundred turns) from its JSON report.
TurnFigures RunTurns(const std::string& program)
{
    TurnFigures f;
    std::string text;
    if (!ProgramOutput(program, {"--benchmark_filter=^BM_HundredTurns(Demo|Galaxy20)$", "--benchmark_format=json",
                                 "--benchmark_min_time=0.3"},
                       text))
        return f;
    // The value of a field of the benchmark's entry, in milliseconds.
    auto field = [&text](const char* benchmarkName, const char* key, double* value) {
        const size_t at = text.find(std::string("\"name\": \"") + benchmarkName + "\"");
        if (at == std::string::npos || text.find("\"error_occurred\"", at) < text.find('}', at))
            return false;
        const size_t k = text.find(std::string("\"") + key + "\": ", at);
        if (k == std::string::npos || k > text.find('}', at))
            return false;
        const size_t unit = text.find("\"time_unit\": \"", at);
        const double scale = unit != std::string::npos && text.compare(unit + 14, 3, "us\"") == 0   ? 1.0e-3
                             : unit != std::string::npos && text.compare(unit + 14, 3, "ns\"") == 0 ? 1.0e-6
                                                                                                    : 1.0;
        *value = std::strtod(text.c_str() + k + std::strlen(key) + 4, nullptr) * scale;
        return *value > 0.0;
    };
    const char* names[2] = {"BM_HundredTurnsDemo", "BM_HundredTurnsGalaxy20"};
    f.ok = true;
    for (int i = 0; i < 2; ++i)
        f.ok = f.ok && field(names[i], "cpu_time", &f.cpuMs[i]) && field(names[i], "real_time", &f.wallMs[i]);
    return f;
}

void AgainstOlder(benchmark::State& state)
{
    const char* olderProgram = std::getenv("KESTRUNE_OLDER_TURNS");
    const std::string older = olderProgram ? olderProgram : "";
    // Per universe: this build's and the older build's figures, run by run.
    std::vector<double> cpu[2][2], wall[2][2];
    std::string failed;
    for (auto _ : state) {
        const size_t round = cpu[0][0].size();
        if (older.empty() && round > 0)
            continue; // alone, one run tells what this build costs
        for (int k = 0; k < 2 && failed.empty(); ++k) {
            const int which = int((size_t(k) + round) % 2); // 0 this build, 1 the older one
            if (which == 1 && older.empty())
                continue;
            const TurnFigures f = RunTurns(which == 0 ? g_self : older);
            if (!f.ok) {
                failed = which == 0 ? "this build's hundred turns failed" : "the older build's hundred turns failed";
                break;
            }
            for (int u = 0; u < 2; ++u) {
                cpu[u][which].push_back(f.cpuMs[u]);
                wall[u][which].push_back(f.wallMs[u]);
            }
        }
        if (!failed.empty())
            break;
    }
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    const char* labels[2] = {"demo", "galaxy 20x"};
    const char* keys[2] = {"demo", "galaxy20"};
    std::printf("\nA hundred turns, medians of %zu runs%s\n", cpu[0][0].size(),
                older.empty() ? " (KESTRUNE_OLDER_TURNS names no older build to compare with)"
                              : ", alternating with the older build (ratio: this build / the older one)");
    std::printf("  %-12s %10s %10s %7s %10s %10s %7s\n", "", "cpu ms", "older", "ratio", "wall ms", "older", "ratio");
    for (int u = 0; u < 2; ++u) {
        const double c = Median(cpu[u][0]), co = Median(cpu[u][1]);
        const double w = Median(wall[u][0]), wo = Median(wall[u][1]);
        const double rc = co > 0.0 ? c / co : 0.0, rw = wo > 0.0 ? w / wo : 0.0;
        std::printf("  %-12s %10.2f %10.2f %6.2fx %10.2f %10.2f %6.2fx\n", labels[u], c, co, rc, w, wo, rw);
        state.counters[std::string(keys[u]) + "_cpu_ms"] = c;
        if (!older.empty())
            state.counters[std::string(keys[u]) + "_cpu_x"] = rc;
    }
    std::fflush(stdout);
}
// Each iteration is one round: this build and the older one once each.
BENCHMARK(AgainstOlder)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveGenerated();
    return 0;
}
