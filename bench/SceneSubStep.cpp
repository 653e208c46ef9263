// One sub-step of the tactical scene on the null device: the battle at Ashmere from the demo
// data, grown to 50 and 200 ships of both races with their devices, every ship under orders
// (a warship engages a hostile ship, the others fly to points of the field), so that steering,
// motion, the scene tick's device, energy, damage and sensor work and the dead-ship sweep
// all run. The scene's 29 slots go to warships; the ships beyond them join as navigation
// points (powered, steered and equipped, but outside the AI's slots).
//
// The sub-step runs with the battle AI on and off (its share of the frame); the AI's three
// layers are also measured one by one over every race AI of the battle.
//
// TickGrowth builds the battle at 30, 200, 400, 800 and 1600 ships in turn and times single
// steps of each (medians of wall and thread CPU time), then prints the table with the growth
// from one size to the next: a tick whose work grows with the number of ships alone grows 4x
// from 200 to 800 and 2x from 800 to 1600. It also prints a digest of the battle after its first 40 steps (every ship's
// place, hull, combat factors and detection, and the next random number), which stays the
// same as long as the tick's results do. TickGrowthSameSteps times the same 200 steps of every
// battle (TickGrowth times a small battle over more of its course than a large one).
// TickGrowthAgainstOlder runs TickGrowth of this build and of an older build's program
// (KESTRUNE_OLDER_TICK) in turn and compares them.

#include "_game/ASystem.h"
#include "_game/DSpaceDust.h"
#include "ai/RaceAI.h"
#include "screens/TacticalWarning.h"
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
#include "effects/DEfxBase.h"
#include "engine/DEfxFlare.h"
#include "effects/DFader.h"
#include "engine/DBeamCageNode.h"
#include "engine/DEffectNode.h"
#include "engine/DGridSphereNode.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "engine/DRenderStats.h"
#include "engine/DRingNode.h"
#include "tactics/SceneGate.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "scriptlib/ScriptLibrary.h"

#include <benchmark/benchmark.h>

#include "ProgramOutput.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Battle {
    std::unique_ptr<VarTree> pool = std::make_unique<VarTree>('U');
    std::unique_ptr<DFileSystem> fs = std::make_unique<DFileSystem>();
    std::unique_ptr<UUniverse> universe;
    std::unique_ptr<DSpace> space = std::make_unique<DSpace>();
    std::unique_ptr<DEfxBase> effects;
    std::unique_ptr<TScene> scene;
    bool ok = false;

    // At Ashmere grown to count ships under orders; elsewhere the location's own ships as
    // they stand. The drawing benchmarks add the effect system on the staged data.
    explicit Battle(int count, bool ai = true, const char* where = "Ashmere", bool withEffects = false)
    {
        // What the game registers at its start-up for its battles: the race AIs, the system
        // scene behind a battle, the ships' warning indicators and the dust.
        RaceAI::Register();
        ASystem::Register();
        RegisterShipIndicators();
        DSpaceDust::Register();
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
        RegisterScriptLibrary(); // the scripts call the script library's built-ins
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
        UEntity* location = universe->FindAnyByName(where);
        scene = std::make_unique<TScene>();
        scene->space = space.get();
        if (!location || !scene->Init(nullptr, location, false))
            return;
        if (withEffects) {
            effects = std::make_unique<DEfxBase>();
            if (!effects->Init(nullptr, space.get(), nullptr))
                return;
            scene->effects = effects.get();
        }
        if (std::strcmp(where, "Ashmere") != 0) {
            for (int i = 0; i < 20; ++i)
                scene->Update(universe->energy.Period);
            ok = true;
            return;
        }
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
        effects.reset();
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
        for (TRaceAI* ai : battle.scene->raceAIs) {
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

// A digest of the battle's state: FNV-1a over every ship's centre, hull, combat factors and
// detection flags, and the next random number.
uint64_t Digest(TScene& scene)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    for (TShip* s = scene.firstShip; s; s = s->nextShip) {
        const PVector3 c = s->GetCenter();
        mix(&c, sizeof c);
        if (s->entity)
            mix(&s->entity->HPrecent, sizeof s->entity->HPrecent);
        mix(&s->entrenchment, sizeof s->entrenchment);
        mix(s->attackFactor, sizeof s->attackFactor);
        mix(s->defenceFactor, sizeof s->defenceFactor);
        mix(s->detectedBy, sizeof s->detectedBy);
        mix(s->identifiedBy, sizeof s->identifiedBy);
        mix(s->scannedBy, sizeof s->scannedBy);
    }
    const int next = PRand();
    mix(&next, sizeof next);
    return h;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One row of the growth table: the median step (of step pairs, a detection tick and a plain
// one) at one size, and the battle's digest after its first 40 steps.
struct GrowthRow {
    int ships = 0;
    double wall = 0.0, cpu = 0.0;
    uint64_t digest = 0;
};

// The steps of the battle of count ships after its first 40. With window 0, the steps until
// a second of CPU (at least 20, at most 2000) of one battle: a small battle is timed over
// more of its course than a large one. With a window, the same steps of every battle (those
// after the first 40, window of them), the battle built again and the window timed again
// until a second of CPU, so that every size is timed over the same stretch of its battle.
bool GrowthRowOf(int count, size_t window, GrowthRow* row)
{
    std::vector<double> wall, cpu;
    double spent = 0.0;
    for (int round = 0; round == 0 || (window > 0 && spent < 1000.0 && round < 50); ++round) {
        Battle battle(count);
        if (!battle.ok)
            return false;
        const float tick = battle.universe->energy.Period;
        for (int i = 0; i < 20; ++i) // with the 20 steps of the build: 40 steps
            battle.scene->Update(tick);
        row->ships = battle.scene->shipCount;
        row->digest = Digest(*battle.scene);
        const double start = ThreadCpuMs();
        for (size_t n = 0; window > 0 ? n < window : (n < 20 || (ThreadCpuMs() - start < 1000.0 && n < 2000)); ++n) {
            const auto w0 = std::chrono::steady_clock::now();
            const double c0 = ThreadCpuMs();
            battle.scene->Update(tick);
            cpu.push_back(ThreadCpuMs() - c0);
            wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
        }
        spent += ThreadCpuMs() - start;
    }
    // Pairs of steps: a detection tick and a plain one.
    std::vector<double> wall2, cpu2;
    for (size_t i = 0; i + 1 < wall.size(); i += 2) {
        wall2.push_back(0.5 * (wall[i] + wall[i + 1]));
        cpu2.push_back(0.5 * (cpu[i] + cpu[i + 1]));
    }
    row->wall = Median(wall2);
    row->cpu = Median(cpu2);
    return true;
}

void GrowthTable(benchmark::State& state, size_t window)
{
    const int sizes[] = {30, 200, 400, 800, 1600};
    std::vector<GrowthRow> rows;
    for (auto _ : state) {
        rows.clear();
        for (int n : sizes) {
            GrowthRow row;
            if (!GrowthRowOf(n, window, &row)) {
                state.SkipWithError("the battle at Ashmere could not be built from the staged data");
                return;
            }
            rows.push_back(row);
        }
    }
    if (window > 0)
        std::printf("\nBattle tick step over steps 41 to %zu of every battle (median of step pairs), battle AI on; "
                    "growth from the size above\n",
                    40 + window);
    else
        std::printf("\nBattle tick step (median of step pairs), battle AI on; growth from the size above\n");
    std::printf("  %6s %9s %9s %7s  %s\n", "ships", "wall ms", "cpu ms", "growth", "digest after 40 steps");
    auto growth = [](double now, double before) { return before > 0.0 ? now / before : 0.0; };
    for (size_t i = 0; i < rows.size(); ++i) {
        const GrowthRow& r = rows[i];
        std::printf("  %6d %9.3f %9.3f %6.2fx  %016llx\n", r.ships, r.wall, r.cpu, growth(r.cpu, rows[i ? i - 1 : 0].cpu),
                    static_cast<unsigned long long>(r.digest));
        state.counters["cpu_ms_" + std::to_string(r.ships)] = r.cpu;
    }
    if (rows.size() == 5) {
        std::printf("  800 / 200 ships: %.2fx cpu, %.2fx wall (work that grows with the ships alone: 4x)\n",
                    growth(rows[3].cpu, rows[1].cpu), growth(rows[3].wall, rows[1].wall));
        std::printf("  1600 / 800 ships: %.2fx cpu, %.2fx wall (work that grows with the ships alone: 2x; goal at "
                    "most 2.2x)\n",
                    growth(rows[4].cpu, rows[3].cpu), growth(rows[4].wall, rows[3].wall));
        state.counters["growth_200_800"] = growth(rows[3].cpu, rows[1].cpu);
        state.counters["growth_800_1600"] = growth(rows[4].cpu, rows[3].cpu);
    }
    std::fflush(stdout);
}

void BM_TickGrowth(benchmark::State& state) { GrowthTable(state, 0); }

// TickGrowth over the same 200 steps of every battle: a battle's ships close in and spread
// out again as it goes on, so that a small battle timed over more of its course than a large
// one weighs other stretches of it; here every size is timed over the same stretch.
void BM_TickGrowthSameSteps(benchmark::State& state) { GrowthTable(state, 200); }

// The tick growth of this build against an older build's: given the older build's sub-step
// benchmark program (KESTRUNE_OLDER_TICK=<its bench_SceneSubStep>), both programs run their
// TickGrowth in turn, each as a process of its own, round after round; the medians of the
// rounds are printed per size with the ratio to the older build, the growth from 200 to 800
// ships (and from 800 to 1600 where both builds measure 1600) of each, and whether both builds fought the same battle (their digests after 40 steps
// agree). Without the variable there is nothing to compare with.
// An older build's table may end at 800 ships.
constexpr int kGrowthRows = 5;
struct GrowthFigures {
    bool ok = false;
    int rows = 0;
    int ships[kGrowthRows] = {};
    double wall[kGrowthRows] = {}, cpu[kGrowthRows] = {};
    unsigned long long digest[kGrowthRows] = {};
};

GrowthFigures RunGrowth(const std::string& program)
{
    GrowthFigures f;
    std::string text;
    if (!ProgramOutput(program, {"--benchmark_filter=^BM_TickGrowth/"}, text))
        return f;
    // The table's rows: ships, wall ms, cpu ms, growth, digest.
    int rows = 0;
    for (size_t at = 0; at < text.size() && rows < kGrowthRows;) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        int ships = 0;
        double wall = 0.0, cpu = 0.0, growth = 0.0;
        unsigned long long digest = 0;
        if (std::sscanf(line.c_str(), " %d %lf %lf %lfx %llx", &ships, &wall, &cpu, &growth, &digest) == 5) {
            f.ships[rows] = ships;
            f.wall[rows] = wall;
            f.cpu[rows] = cpu;
            f.digest[rows] = digest;
            ++rows;
        }
    }
    f.rows = rows;
    f.ok = rows >= 4;
    return f;
}

std::string g_self;

void BM_TickGrowthAgainstOlder(benchmark::State& state)
{
    const char* olderProgram = std::getenv("KESTRUNE_OLDER_TICK");
    if (!olderProgram || !*olderProgram) {
        for (auto _ : state) {
        }
        std::printf("\nKESTRUNE_OLDER_TICK names no older build's bench_SceneSubStep to compare the tick with\n");
        std::fflush(stdout);
        return;
    }
    const std::string older = olderProgram;
    std::vector<double> cpu[2][kGrowthRows], wall[2][kGrowthRows];
    GrowthFigures last[2];
    int rows = kGrowthRows; // those both builds measure
    std::string failed;
    for (auto _ : state) {
        const size_t round = cpu[0][0].size();
        for (int k = 0; k < 2 && failed.empty(); ++k) {
            const int which = int((size_t(k) + round) % 2); // 0 this build, 1 the older one
            const GrowthFigures f = RunGrowth(which == 0 ? g_self : older);
            if (!f.ok) {
                failed = which == 0 ? "this build's tick growth failed" : "the older build's tick growth failed";
                break;
            }
            rows = std::min(rows, f.rows);
            for (int i = 0; i < f.rows; ++i) {
                cpu[which][i].push_back(f.cpu[i]);
                wall[which][i].push_back(f.wall[i]);
            }
            last[which] = f;
        }
        if (!failed.empty())
            break;
    }
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    std::printf("\nBattle tick step against the older build, medians of %zu runs each, alternating (ratio: this / older)\n",
                cpu[0][0].size());
    std::printf("  %6s %9s %9s %7s %9s %9s %7s  %s\n", "ships", "cpu ms", "older", "ratio", "wall ms", "older", "ratio",
                "same battle");
    double c[2][kGrowthRows] = {};
    for (int i = 0; i < rows; ++i) {
        for (int b = 0; b < 2; ++b)
            c[b][i] = Median(cpu[b][i]);
        const double w = Median(wall[0][i]), wo = Median(wall[1][i]);
        std::printf("  %6d %9.3f %9.3f %6.2fx %9.3f %9.3f %6.2fx  %s\n", last[0].ships[i], c[0][i], c[1][i],
                    c[1][i] > 0.0 ? c[0][i] / c[1][i] : 0.0, w, wo, wo > 0.0 ? w / wo : 0.0,
                    last[0].digest[i] == last[1].digest[i] && last[0].ships[i] == last[1].ships[i] ? "yes" : "NO");
        state.counters["cpu_ms_" + std::to_string(last[0].ships[i])] = c[0][i];
        state.counters["cpu_x_" + std::to_string(last[0].ships[i])] = c[1][i] > 0.0 ? c[0][i] / c[1][i] : 0.0;
    }
    auto growth = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    std::printf("  200 -> 800 ships: %.2fx cpu (older %.2fx); 30 -> 800: %.2fx (older %.2fx)\n", growth(c[0][3], c[0][1]),
                growth(c[1][3], c[1][1]), growth(c[0][3], c[0][0]), growth(c[1][3], c[1][0]));
    if (rows == 5)
        std::printf("  800 -> 1600 ships: %.2fx cpu (older %.2fx)\n", growth(c[0][4], c[0][3]), growth(c[1][4], c[1][3]));
    state.counters["growth_200_800"] = growth(c[0][3], c[0][1]);
    std::fflush(stdout);
}

// The drawing of one battle frame on the null device with one of the battle's screen and
// scene passes, timed against the same frame without it: frames with and without the pass
// alternate (the switch between them untimed), the benchmark's time is that of the frames
// with it, and the counters give the medians with_us and without_us and their difference,
// cost_us, the pass's share of a frame. Passes: 0 none (both halves plain: the noise floor),
// 1 the screen filter in its three colours, 2 the camera flash, 3 the group-move tint with its
// markers, 4 every gate open with its swirling disc (the disc on or off), 5 the name plates
// written onto the hulls (made at the first frame, then only drawn; without them the plate
// parts are taken off the hulls for the second half of the run, so with and without follow
// each other instead of alternating), 6 the Omsuri wisp's beam cage and 7 its drive funnel
// (both at Sill, the camera following the wisp under way). Passes 0 to 5 draw the demo's 30
// ships at Ashmere, held still. tris_with and tris_without count the triangles of the last
// frames with and without the pass.
enum DrawPass { PassNone, PassFilter, PassFlash, PassGroupTint, PassGateDiscs, PassNamePlates, PassBeamCage, PassFunnel };

void BM_BattleDrawPasses(benchmark::State& state)
{
    const int pass = int(state.range(0));
    const bool atSill = pass == PassBeamCage || pass == PassFunnel;
    Battle battle(30, false, atSill ? "Sill" : "Ashmere", true);
    if (!battle.ok) {
        state.SkipWithError("the battle could not be built from the staged data");
        return;
    }
    TScene& scene = *battle.scene;
    TShip* wisp = nullptr;
    if (atSill) {
        // The mission brings the wisp; here it is made as the mission's entity list makes it.
        auto* e = new UShip();
        e->Init();
        e->SetParent(scene.location, 0);
        if (!e->SetClass(26) || !e->SetRace(2) || !e->EquipDefaultDevices(true)) {
            delete e;
            state.SkipWithError("no Omsuri wisp class in the staged data");
            return;
        }
        e->Position[0] = 3200.0f;
        e->Position[1] = 900.0f;
        e->Position[2] = -1800.0f;
        wisp = scene.AppearShip(e, 0);
        if (!wisp) {
            delete e;
            state.SkipWithError("the wisp does not appear");
            return;
        }
        wisp->ownsEntity = 1;
        wisp->undamageable = true;
    }
    auto* cage = wisp ? dynamic_cast<DBeamCageNode*>(wisp->beamCage) : nullptr;
    if (atSill) {
        if (!cage) {
            state.SkipWithError("no wisp in its beam cage at Sill");
            return;
        }
        // Under way (some 35 s from its goal), so that the funnel shows.
        wisp->MoveTo(VecAdd(wisp->Centre(), PVector3{-7000.0f, 0.0f, 8000.0f}));
        scene.FocusCamera(nullptr, false, 0.0f);
        for (int i = 0; i < 90; ++i)
            scene.Update(1.0f / 30.0f);
        if (!wisp->driveFunnel) {
            state.SkipWithError("the wisp has no drive funnel");
            return;
        }
    }
    if (pass == PassGateDiscs && scene.gateCount > 0) {
        // In front of the first gate.
        const SceneGate* gate = scene.gates[0];
        scene.FocusCamera(nullptr, false, 0.0f);
        scene.camera.SetFromPositions(VecAdd(gate->position, VecScale(gate->direction, 9000.0f)), gate->position, 0.0f);
    }
    if (pass == PassGateDiscs)
        for (int i = 0; i < scene.gateCount; ++i)
            scene.gates[i]->Open(true);
    if (pass == PassNamePlates && scene.effects)
        scene.effects->inscriptions = true;
    // Held still, except the wisp, which must move for its funnel to show.
    scene.paused = !atSill;
    scene.Update(0.5f); // the faders and gates take their levels

    DSpace* space = scene.space;
    uint32_t trianglesWith = 0, trianglesWithout = 0; // of the last frames, the pass drawn and not
    // The pass on or off; false when it cannot be switched.
    auto set = [&](bool on) {
        switch (pass) {
        case PassFilter: return scene.SetScreenFilter(on);
        case PassFlash: scene.flashLevel = on ? 0.5f : 0.0f; return true;
        case PassGroupTint:
            scene.groupMove = on;
            if (scene.groupMoveFader)
                scene.groupMoveFader->level = scene.groupMoveFader->targetLevel = on ? 1.0f : 0.0f;
            return true;
        case PassGateDiscs:
            for (int i = 0; i < scene.gateCount; ++i)
                if (scene.gates[i]->ring)
                    scene.gates[i]->ring->active = on;
            return true;
        case PassBeamCage:
            cage->active = on;
            if (!on)
                for (DCageBeam& b : cage->beams)
                    if (b.effect)
                        b.effect->SetActive(false);
            return true;
        case PassFunnel:
            wisp->driveFunnel->active = on;
            if (!on && wisp->driveFunnel->flare)
                wisp->driveFunnel->flare->visible = false;
            return true;
        default: return true;
        }
    };
    auto frame = [&](bool on) {
        if (!set(on))
            return -1.0;
        if (atSill) {
            // The camera 12 radii behind and above the wisp, outside the cage's fading.
            const PVector3 c = wisp->Centre();
            scene.camera.SetFromPositions(VecAdd(c, PVector3{0.0f, 3.0f * wisp->Radius(), -12.0f * wisp->Radius()}), c, 0.0f);
        }
        scene.Update(atSill ? 1.0f / 60.0f : 0.0f); // untimed: the nodes take the switch
        space->stats.Clear();
        const auto t0 = std::chrono::steady_clock::now();
        space->BeginFrame();
        scene.Render();
        space->EndFrame();
        benchmark::ClobberMemory();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        (on ? trianglesWith : trianglesWithout) = space->stats[DRenderStats::Triangles];
        return us;
    };
    // The plates are made at the first frame; the first frames of every pass are untimed.
    for (int i = 0; i < 3; ++i) {
        frame(false);
        frame(true);
    }
    std::vector<double> with, without;
    int64_t n = 0;
    const int64_t platesOff = pass == PassNamePlates ? int64_t(state.max_iterations / 2) : -1;
    for (auto _ : state) {
        double a = 0.0, b = 0.0;
        if (pass == PassNamePlates) {
            if (n == platesOff)
                for (TShip* s = scene.firstShip; s; s = s->nextShip)
                    if (s->mesh)
                        s->mesh->RemovePartsWithTexture("__inscription__");
            a = frame(n < platesOff);
            (n < platesOff ? with : without).push_back(a);
        } else {
            b = frame(pass != PassNone ? false : true);
            a = frame(true);
            with.push_back(a);
            without.push_back(b);
        }
        if (a < 0.0 || b < 0.0) {
            state.SkipWithError("the pass cannot be switched");
            return;
        }
        state.SetIterationTime(a * 1e-6);
        ++n;
    }
    const double w = Median(with), wo = Median(without);
    state.counters["with_us"] = w;
    state.counters["without_us"] = wo;
    state.counters["cost_us"] = w - wo;
    state.counters["tris_with"] = double(trianglesWith);
    state.counters["tris_without"] = double(trianglesWithout);
}

// What a ship that goes costs the battle: ships beyond the AI's slots are deleted one by one
// from a battle of n ships (after its first 40 steps, shots in flight), each deletion timed
// (every weapon, ship and shot that named the ship lets go of it). The cost hardly grows with
// the size of the battle: a ship's going looks at what names it, and only the other ships'
// order lists are looked through (once, for orders at the ship and orders about it).
void BM_ShipLoss(benchmark::State& state)
{
    Battle battle(int(state.range(0)));
    if (!battle.ok) {
        state.SkipWithError("the battle at Ashmere could not be built from the staged data");
        return;
    }
    TScene& scene = *battle.scene;
    const float tick = battle.universe->energy.Period;
    for (int i = 0; i < 20; ++i)
        scene.Update(tick);
    // The ships that may go: those without a slot, from the back of the list.
    std::vector<TShip*> going;
    for (TShip* s = scene.firstShip; s; s = s->nextShip)
        if (s->sceneSlot == 0)
            going.push_back(s);
    std::vector<double> costs;
    for (auto _ : state) {
        if (going.empty()) {
            state.SkipWithError("no ship left to go");
            return;
        }
        TShip* ship = going.back();
        going.pop_back();
        const auto t0 = std::chrono::steady_clock::now();
        delete ship;
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(us * 1e-6);
        costs.push_back(us);
    }
    state.counters["median_us"] = Median(costs);
    state.counters["ships"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_BattleDrawPasses)->DenseRange(0, 7)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Second argument: the battle AI on (1) or off (0).
BENCHMARK(BM_SceneSubStep)
    ->Args({30, 1})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Args({400, 1})
    ->Args({800, 1})
    ->Args({1600, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TickGrowthSameSteps)->Unit(benchmark::kMillisecond)->Iterations(1);
// Each iteration is one round: this build and the older one once each.
BENCHMARK(BM_TickGrowthAgainstOlder)->Unit(benchmark::kMillisecond)->Iterations(7);
// Deletions per battle: fewer than the ships beyond the slots of the smallest battle.
BENCHMARK(BM_ShipLoss)->Arg(200)->Arg(800)->UseManualTime()->Iterations(150)->Unit(benchmark::kMicrosecond);
// Second argument: the AI layer.
BENCHMARK(BM_AILayer)->ArgsProduct({{50, 200}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
