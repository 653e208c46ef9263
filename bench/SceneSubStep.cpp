// One sub-step of the tactical scene on the null device: the battle at Ashmere from the demo
// data, grown to 50 and 200 ships of both races with their devices, every ship under orders
// (a warship engages a hostile ship, the others fly to points of the field), so that steering,
// motion, the scene tick's device, energy, damage and sensor work and the dead-ship sweep
// all run. The scene's 29 slots go to warships; the ships beyond them join as navigation
// points (powered, steered and equipped, but outside the AI's slots).
//
// The sub-step runs with the battle AI on and off (its share of the frame); the AI's three
// layers are also measured one by one over every race AI of the battle.

#include "ai/RaceAI.h"
#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PPath.h"
#include "platform/PRandom.h"
#include "script/AIScripts.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Battle {
    std::unique_ptr<VarTree> pool = std::make_unique<VarTree>('U');
    std::unique_ptr<DFileSystem> fs = std::make_unique<DFileSystem>();
    std::unique_ptr<UUniverse> universe;
    std::unique_ptr<DSpace> space = std::make_unique<DSpace>();
    std::unique_ptr<TScene> scene;
    bool ok = false;

    explicit Battle(int count, bool ai = true)
    {
        PSrand(1);
        if (!PPath::SetCwd(KESTRUNE_BIN_DIR) || !fs->Init(nullptr, nullptr))
            return;
        g_FileSystem = fs.get();
        ClearPools();
        PushPool(pool.get(), 'U');
        ExprParser::ClearConstants();
        ExprParser::LoadConstantsFile("universe\\consts.ini");
        pool->LoadVarsFile("universe\\strategy\\variables.ini");
        FreeAIScripts();
        if (!LoadAIScripts())
            return;
        universe = std::make_unique<UUniverse>();
        if (!universe->Init())
            return;
        universe->aiSystem.Inactive = ai ? 0 : 1;
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        const bool opened = space->Init(nullptr, 0, 1024, 768, 1, true, system);
        system->Release();
        if (!opened)
            return;
        std::snprintf(space->texturePath, sizeof space->texturePath, "%s", "textures\\;textures\\meshes\\");
        std::snprintf(space->meshPath, sizeof space->meshPath, "%s", "meshes\\");
        UEntity* location = universe->FindAnyByName("Ashmere");
        scene = std::make_unique<TScene>();
        scene->space = space.get();
        if (!location || !scene->Init(nullptr, location, false))
            return;
        for (int i = scene->shipCount; i < count; ++i) {
            auto* e = new UShip();
            e->Init();
            e->SetParent(location, 0);
            const int race = i % 2;
            if (!e->SetClass(race ? 10 : 3) || !e->SetRace(race) || !e->EquipDefaultDevices(true)) {
                delete e;
                return;
            }
            e->Behaviour = scene->FreeSlot() != 0 ? TShip::kShip : TShip::kNavPoint;
            e->Position[0] = float(i % 20) * 900.0f - 9000.0f;
            e->Position[2] = race ? 6000.0f + float(i / 20) * 700.0f : -6000.0f - float(i / 20) * 700.0f;
            TShip* ship = scene->AppearShip(e, 0);
            if (!ship) {
                delete e;
                return;
            }
            ship->ownsEntity = 1;
        }
        // Orders for everyone: warships engage the nearest slot of the other race, the rest
        // cross the field. Nobody dies, so that every run measures the same battle (under the
        // AI the ships fire at each other).
        for (TShip* s = scene->firstShip; s; s = s->nextShip) {
            s->undamageable = true;
            TShip* foe = nullptr;
            for (TShip* t = scene->firstShip; t && !foe; t = t->nextShip)
                if (t->sceneSlot != 0 && t->RaceIndex() != s->RaceIndex())
                    foe = t;
            if (s->sceneSlot != 0 && foe)
                s->CloseOn(foe, 2, TOrder::kEngage);
            else
                s->MoveTo(PVector3{-s->entity->Position[0], 0.0f, -s->entity->Position[2]});
        }
        // Settle the first moves.
        for (int i = 0; i < 20; ++i)
            scene->Update(universe->energy.Period);
        ok = true;
    }
    ~Battle()
    {
        scene.reset();
        universe.reset();
        FreeAIScripts();
        PopPool(pool.get(), 'U');
        g_FileSystem = nullptr;
    }
};

void BM_SceneSubStep(benchmark::State& state)
{
    Battle battle(int(state.range(0)), state.range(1) != 0);
    if (!battle.ok) {
        state.SkipWithError("the battle at Ashmere could not be built from the staged data");
        return;
    }
    const float tick = battle.universe->energy.Period;
    for (auto _ : state) {
        battle.scene->Update(tick); // one sub-step of one tick at speed 1
        benchmark::DoNotOptimize(battle.scene->time);
    }
    state.counters["ships"] = double(battle.scene->shipCount);
}

// One layer of the battle AI (0 strategy, 1 tactic, 2 commander) for every race AI.
void BM_AILayer(benchmark::State& state)
{
    Battle battle(int(state.range(0)));
    if (!battle.ok) {
        state.SkipWithError("the battle at Ashmere could not be built from the staged data");
        return;
    }
    const int layer = int(state.range(1));
    for (auto _ : state) {
        for (RaceAI* ai : battle.scene->raceAIs) {
            if (!ai)
                continue;
            if (layer == 0)
                ai->StrategyTick();
            else if (layer == 1)
                ai->TacticTick();
            else
                ai->CommanderTick();
        }
        benchmark::ClobberMemory();
    }
    state.counters["ships"] = double(battle.scene->shipCount);
}

} // namespace

// Second argument: the battle AI on (1) or off (0).
BENCHMARK(BM_SceneSubStep)->Args({50, 1})->Args({50, 0})->Args({200, 1})->Args({200, 0})->Unit(benchmark::kMicrosecond);
// Second argument: the AI layer.
BENCHMARK(BM_AILayer)->ArgsProduct({{50, 200}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
