// Speed of the rule sets: an event through the rules of one set, an event taken by a state
// machine, a unit event through a battle of four races, a tick with timers, and loading the
// demo strategy rules. items_per_second is events (ticks, loads) per second.

#include "_game/GVSpace.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "script/EventDispatch.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "scriptlib/ScriptLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {
// One file system shared by the benchmarks here, set up on the first call. The result of Init is
// not examined; a file that cannot be opened shows up as a null DFilePtr at the callers.
DFileSystem& Files()
{
    static DFileSystem fs;
    static bool mounted = fs.Init(nullptr, nullptr);
    (void)mounted;
    return fs;
}

// A rule set of the text (CRLF line ends), with its own pool.
std::unique_ptr<cRuleSet> Load(const std::string& text)
{
    std::string path = "/tmp/kestrune-bench-rules.ini";
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // The file is closed before it is opened again through Files(), so the buffered text has
    // reached it by then.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(crlf.data(), 1, crlf.size(), f);
        std::fclose(f);
    }
    auto set = std::make_unique<cRuleSet>();
    set->SetPool(new VarTree, true);
    DFilePtr file(Files().Open(path.c_str(), nullptr, true, false, nullptr, false));
    // A failure is reported on stderr and the set is returned regardless, so the result is not
    // null and the callers use it without a check.
    if (!file || !set->Load(file.get()))
        std::fprintf(stderr, "cannot load: %s\n", cRuleSet::LastLoadError().c_str());
    std::remove(path.c_str());
    return set;
}

// With damage 12 the first rule takes its Action branch and the second adds 12 to total. The third
// is for another event. The last sets total back once it passes 1000000, which is at hit 83,334
// (12 * 83,334 = 1,000,008), so the sum stays bounded however long the run.
const char* kRules = R"~(
Rule Event hit Condition "E.damage > 10" Action "hits := hits + 1" Else "scratches := scratches + 1" end
Rule Event hit Action "total := total + E.damage" end
Rule Event other Action "1" end
Rule Event hit Condition "total > 1000000" Action "total := 0" end
)~";

void BM_EventThroughRules(benchmark::State& state)
{
    auto set = Load(kRules);
    VarTree params;
    params.SetVar("damage", 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(set->Event(&params, "hit"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventThroughRules);

void BM_EventTakenByMachine(benchmark::State& state)
{
    auto set = Load(R"~(
machine States Idle end
    Statedef name Idle transfer event ping Branch Action "pings := pings + 1" end end end
end
Rule Event start Action "ChangeState(Idle, 0)" end
)~");
    // Sent once before timing: its rule calls ChangeState(Idle, 0), so the pings find the machine
    // in the state whose transfer counts them.
    set->Event(nullptr, "start");
    VarTree params;
    for (auto _ : state)
        benchmark::DoNotOptimize(set->Event(&params, "ping"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventTakenByMachine);

// A ship whose race is just the constructor's argument, so the battle needs no universe around it.
class RacedObject : public UShip {
public:
    explicit RacedObject(int r) : race(r) {}
    int GetRace() override { return race; }
    int race;
};

// Builds a scene with rules at three levels, mission, race and ship, and times one event sent to
// one ship. The set-up and the teardown lie outside the loop.
void BM_UnitEventThroughABattle(benchmark::State& state)
{
    auto mission = Load("Rule Event hit Action \"missionHits := missionHits + 1\" end");
    auto tactic = Load("Rule Event hit Condition \"E.ship != 0\" Action \"tacticHits := tacticHits + 1\" end");
    auto command = Load("Rule Event hit Condition \"E.ship = this\" Action \"hits := hits + 1\" end");
    g_missionRuleSet = mission.get();
    GVSpace view;
    auto* scene = new TScene;
    view.tactical = scene;
    g_mainView = &view;
    std::vector<std::unique_ptr<RacedObject>> entities;
    std::vector<std::unique_ptr<TShip>> ships;
    const int races[4] = {0, 3, 7, 12};
    for (int race : races) {
        auto* ai = new RaceAI;
        ai->scene = scene;
        ai->race = race;
        // Each race gets its own copy of the tactic rules and its own variables, so tacticHits is
        // kept per race.
        ai->tactic = new cRuleSet(*tactic);
        ai->tacticVariables = new VarTree('T');
        ai->tactic->SetPool(ai->tacticVariables, true);
        scene->raceAIs[race] = ai;
    }
    // 28 ships, 7 per race, each known to every race AI.
    for (int slot = 1; slot <= 28; ++slot) {
        // Slot 1 gets race 3, slot 2 race 7, slot 3 race 12 and slot 4 race 0, and so on round.
        int race = races[slot % 4];
        entities.push_back(std::make_unique<RacedObject>(race));
        auto ship = std::make_unique<TShip>();
        ship->entity = entities.back().get();
        ship->command = new cRuleSet(*command);
        ship->AttachRuleSet(ship->command);
        // Four entries per ship, 112 in total, stored under the same slot number in each race's
        // table.
        for (int r : races) {
            auto* shipAI = new ShipAI;
            shipAI->ship = ship.get();
            shipAI->slot = slot;
            RaceAI::Of(scene->raceAIs[r])->shipAIs[slot] = shipAI;
        }
        ships.push_back(std::move(ship));
    }
    VarTree params;
    for (auto _ : state)
        SendUnitEvent(ships[5].get(), &params, "hit");
    state.SetItemsProcessed(state.iterations());
    // The order matters: the scene and the ships go first, and the queue is emptied after them to
    // catch rule sets queued on the way. The globals are cleared last, while `view` and `mission`,
    // which they point to, still exist.
    view.DeleteScenes();
    ships.clear();
    DeleteQueuedRuleSets();
    g_mainView = nullptr;
    g_missionRuleSet = nullptr;
}
BENCHMARK(BM_UnitEventThroughABattle);

// The rule for t starts a timer that names t again, so the timers keep renewing themselves and the
// load does not run dry over a long measurement.
void BM_TickWithTimers(benchmark::State& state)
{
    auto set = Load("Rule Event t Action \"Timer(t, 1, 0)\" end");
    ScriptObject* pool = set->GetPool();
    for (int i = 0; i < 20; ++i)
        set->Event(nullptr, "t");  // twenty timers that re-arm themselves
    (void)pool;
    for (auto _ : state)
        set->Tick(0.05f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickWithTimers);

// Opening the file, parsing it and destroying the set are all timed, since both objects are made
// anew in each iteration. Registering the library is done once, ahead of the loop.
void BM_LoadStrategyRules(benchmark::State& state)
{
    std::string path = std::string(KESTRUNE_BIN_DIR) + "/universe/strategy/rules.ini";
    RegisterScriptLibrary(); // the rules call the script library's built-ins
    for (auto _ : state) {
        cRuleSet set;
        DFilePtr file(Files().Open(path.c_str(), nullptr, true, false, nullptr, false));
        if (!file || !set.Load(file.get())) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("cannot load the demo strategy rules");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadStrategyRules);
} // namespace

BENCHMARK_MAIN();
