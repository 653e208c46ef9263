// Frame costs over the demo's road: the whole game in this process, on OpenGL under the
// software renderer (SDL's offscreen window, llvmpipe with two threads unless LP_NUM_THREADS
// says otherwise), 1024 x 768, every frame drawn and shown, on a game clock of 1/30 s per
// frame. The road: the opening slides, the main menu, "Start Demo Mission" with the galaxy
// map, the flight through the mists into Cinderfall and down to Ashmere, the battle (the
// minute before the mission's story goes on hurried, in frames of a quarter of a second), the
// mission status screen over the dust fog, the Claw's hail, the Ember Watch jumping in, and
// the battle going on. Four seconds into the battle, for four seconds, frames that copy the
// backdrop kept from an earlier frame where they may ("backdrop kept") and frames that draw it
// anew ("backdrop drawn") take turns; their medians are printed with their ratio.
//
// Each frame's CPU time (the whole process: the game and the renderer's threads) and wall
// time are recorded with the part of the road it belongs to, and the bytes of vertices and
// indices sent to the driver, and what the frame made (GPU programs, kinds of draw drawn ahead,
// textures, surfaces and buffers); a frame in which a scene is built (the battle's ships, meshes
// and textures loaded, or a star system's scene and mists for the flight into it) is a
// loading frame and is listed apart. The benchmark prints the medians and the worst frame of
// every part, the worst frame of the road against the median battle frame, the worst frame
// against the frames around it (a stall, where the other figure also counts a scene that is
// heavy for seconds, as a gate's jump-in is) and the galaxy map's median against the battle's.
//
// The road is driven three times in one process (KESTRUNE_ROADS sets another number), the
// same battle every time: the first as a player's first game sees it (its figures are printed
// on their own), then the figures of the frame-by-frame medians of all roads, since a shared
// machine now and then stalls a single frame of one road. The two side by side show what the
// first road alone pays. The last road's trace goes to road-trace.csv, the first's
// to road-trace-first.csv and the medians to road-medians.csv in the folder the benchmark was
// started in. KESTRUNE_ROAD_SHOTS names frames (numbers apart by commas) whose pictures go to
// road-shot-R-N.bmp there (R the road's number from 1). KESTRUNE_ROAD_DRAWS names frames
// whose draws are timed one by one into road-draws-R-N.csv (each draw's time, primitives,
// target, programs, blending, depth, culling and textures; the renderer is made to finish
// around every draw, so such a frame's own figures in the trace are of no use, and its draws of
// a kind the renderer has not met yet include the building of their code). With
// KESTRUNE_ROAD_PIXELS=1 they also count the pixels that pass their depth test (-1 where not
// counted), which makes the software renderer build each kind's pixel code anew once, in
// the draw's time: count and time in separate runs. The hurried minute is drawn like the rest
// of the road, so that the frame in which the status screen opens and loads its speakers'
// portraits is traced as a player meets it; its frames are a part of their own ("battle,
// hurried"), so that the median battle frame is of frames a thirtieth of a second apart.
// KESTRUNE_ROAD_DRAW_ALL=0 runs that minute undrawn, which is quicker (the frames after an
// undrawn stretch then carry work the undrawn ones left). The first road starts from empty
// caches, as on a player's new machine: the game's program cache and the OpenGL driver's
// shader cache go to a cache folder of the benchmark's own, made empty at the start and
// removed at the end; KESTRUNE_ROAD_CACHE names a folder to use instead and keep (to write
// the list of draw kinds from, tools/drawkinds.cpp). Run with a minimum
// time below a tenth of a second (as the smoke run of every benchmark does), the road is
// driven once and brief: each part a second or less and the flight hurried, as the player
// may. Should the mission be decided in the last seconds after the jump-in, the road ends
// where its evaluation opens (the frames before are the same in every road); a modal screen
// opened anywhere else, which would wait for a click the road never gives, ends the game and
// fails the road, naming the screen, the part and the frame. KESTRUNE_ROAD_TWO_PASSES=1 draws
// the hulls' reflections as a second pass blended over the first, as a device without eight
// texture stages does, so that one build times both ways in alternating runs.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "effects/CWaveIO.h"
#include "engine/DReducedPass.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiWindow.h"
#include "gui/GIInterface.h"
#include "platform/PAudioOut.h"
#include "platform/PGfxDevice.h"
#include "platform/PGfxGLDevice.h"
#include "platform/PMsg.h"
#include "platform/PPath.h"
#include "platform/PRegistry.h"
#include "platform/PSoundDevice.h"
#include "platform/PWindow.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "tactics/TScene.h"

#include <benchmark/benchmark.h>

#include <typeinfo>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Median.h"
#include "ProgramOutput.h"
#include "RoadTrace.h"

namespace {

constexpr int64_t kTicksPerSecond = 1000000;
int64_t g_ticks = 0;
int64_t g_step = kTicksPerSecond / 30;
// The road's game, for the clock's look at a screen that waits for the player.
GameApplication* g_roadGame = nullptr;
// The name of the modal screen (one that runs its own frames until clicked away) the game
// opened, which the road never clicks: the game is then ended, and the road fails naming it
// instead of running the screen's frames for ever.
std::string g_stuck;
int64_t Clock()
{
    // The clock is read in every frame, also in those a modal screen runs itself.
    if (g_roadGame && g_roadGame->modalDepth > 0 && g_stuck.empty()) {
        g_stuck = g_roadGame->modalScreen ? typeid(*g_roadGame->modalScreen).name() : "a modal screen";
        g_roadGame->Quit();
    }
    return g_ticks += g_step;
}
bool g_brief = false; // a short road (see above)
std::string g_folder;  // where the benchmark was started, with a slash
std::string g_shots;   // ",N,M,": the frames whose pictures are kept (KESTRUNE_ROAD_SHOTS)
std::string g_timed;   // ",N,M,": the frames whose draws are timed (KESTRUNE_ROAD_DRAWS)
bool g_countPixels = false; // their draws count their pixels too (KESTRUNE_ROAD_PIXELS)
bool g_drawAll = true;      // the hurried minute is drawn too (KESTRUNE_ROAD_DRAW_ALL)
bool g_twoPasses = false;   // hulls drawn in two passes (KESTRUNE_ROAD_TWO_PASSES)
int g_road = 0;        // the road being driven, from 1
int g_roads = 3;      // roads driven one after the other (1 when brief)
float Part(float seconds) { return g_brief ? std::min(seconds, 1.0f) : seconds; }

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}
double WallMs() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct FrameCost {
    std::string part;
    double cpu = 0.0, wall = 0.0;
    bool loading = false;
    double uploadKiB = 0.0; // vertex and index bytes handed to the driver
    long long startNs = 0; // CLOCK_MONOTONIC at the frame's start (to match a profiler's samples)
    // What the frame made: GPU programs built, compiled or linked, kinds of draw drawn ahead,
    // textures, surfaces and buffers. A frame that costs more than its neighbours without
    // making anything was slowed by what it drew (or by the machine).
    uint32_t programs = 0, kindsPrepared = 0, resources = 0;
    uint32_t draws = 0, copies = 0; // draw calls and rectangle copies the frame made
};

// The device counters a frame's record takes its differences from.
struct DeviceCounts {
    uint64_t bytes = 0, programs = 0, kinds = 0, resources = 0, draws = 0, copies = 0;
    static DeviceCounts Of(const PGfxDevice* device)
    {
        DeviceCounts c;
        if (device) {
            const PGfxDeviceStats& s = device->GetStats();
            c.bytes = s.bufferBytes;
            c.programs = s.programBuilds + s.programsCompiled + s.shaderLinks;
            c.kinds = s.kindsPrepared;
            c.resources = s.resourcesMade;
            c.draws = s.drawCalls;
            c.copies = s.copyRects;
        }
        return c;
    }
};
uint32_t Grown(uint64_t before, uint64_t after) { return after >= before ? uint32_t(after - before) : 0u; }

float MissionVar(const char* name)
{
    ScriptObject* pool = GetPool('M');
    return pool ? pool->GetVarValue(name) : -1.0f;
}

void WriteDrawTimings(const std::string& path, const std::vector<PGfxDrawTiming>& draws)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return;
    std::fprintf(f, "draw,ms,primitives,target,vertex_format,pixel_shader,blend,src_blend,dst_blend,depth_test,"
                    "depth_write,cull,pixels,textures\n");
    for (size_t i = 0; i < draws.size(); ++i) {
        const PGfxDrawTiming& d = draws[i];
        std::fprintf(f, "%zu,%.3f,%u,%ux%u,%x,%x,%d,%u,%u,%d,%d,%u,%lld,", i, d.ms, d.primitives, d.targetWidth,
                     d.targetHeight, d.vertexFormat, d.pixelShader, d.blend ? 1 : 0, d.srcBlend, d.dstBlend,
                     d.depthTest ? 1 : 0, d.depthWrite ? 1 : 0, d.cull, static_cast<long long>(d.pixels));
        for (int s = 0; s < 4; ++s)
            if (d.textureLevels[s])
                std::fprintf(f, "%d:%ux%u/%u ", s, d.textureWidth[s], d.textureHeight[s], d.textureLevels[s]);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

// The parts at the road's end whose frames take turns: the backdrop kept from the frame
// before copied where it may be, or drawn anew every frame.
const char* const kBackdropKept = "backdrop kept";
const char* const kBackdropDrawn = "backdrop drawn";

class Road {
public:
    PRegistry store;
    std::unique_ptr<GameApplication> app;
    std::vector<FrameCost> trace;
    std::string part = "start";
    bool drawing = true;
    bool finalPart = false; // the battle after the jump-in, the road's last part
    double soundDue = 0.0;

    Road()
    {
        PWindow::SelectSdlBackend();
        PRegistry::SetCurrent(&store);
        DSettings s;
        s.SetDefaults();
        s.mode = 2;
        s.width = 1024;
        s.height = 768;
        // The sound is mixed on the game clock, frame by frame, as part of the frame.
        std::memcpy(s.soundDriver, P_SOUND_DRIVER_MEMORY.bytes, sizeof(s.soundDriver));
        s.Save(store);
    }
    ~Road()
    {
        g_roadGame = nullptr;
        if (app) {
            app->Shutdown();
            app.reset();
        }
        PRegistry::SetCurrent(nullptr);
    }

    bool Start()
    {
        // Every road starts at the same moment of the game clock, which seeds the game's
        // random numbers: every road plays the same battle, frame for frame.
        g_ticks = 0;
        g_step = kTicksPerSecond / 30;
        g_stuck.clear();
        app = std::make_unique<GameApplication>();
        g_roadGame = app.get();
        app->SetClockSource(&Clock, kTicksPerSecond);
        return app->Startup("", "Dormanthe III: Kestrune >>DEMO<<", "");
    }

    // One frame; recorded when drawn. False once the program has ended.
    bool Frame()
    {
        if (app->space && app->space->device)
            app->space->device->SetRasterizing(drawing);
        if (g_twoPasses && app->space)
            app->space->eightStagePrograms = false;
        const bool hadBattle = g_mainView && g_mainView->tactical;
        const int hadState = g_mainView ? g_mainView->state : 0;
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        const DeviceCounts before = DeviceCounts::Of(app->space ? app->space->device : nullptr);
        // The draws of a frame named in KESTRUNE_ROAD_DRAWS, timed one by one.
        std::vector<PGfxDrawTiming> draws;
        PGfxGLDevice* timed = nullptr;
        if (drawing && g_timed.find("," + std::to_string(trace.size()) + ",") != std::string::npos &&
            app->space)
            if ((timed = dynamic_cast<PGfxGLDevice*>(app->space->device)))
                timed->TimeDraws(&draws, g_countPixels);
        const double cpu0 = ProcessCpuMs(), wall0 = WallMs();
        bool running = app->RunFrame();
        const double cpu1 = ProcessCpuMs(), wall1 = WallMs();
        // A frame that opened a modal screen ran that screen's frames inside it, and ended
        // the game: it is not the road's (see g_stuck).
        if (!g_stuck.empty())
            running = drawing = false;
        if (timed) {
            timed->TimeDraws(nullptr);
            WriteDrawTimings(g_folder + "road-draws-" + std::to_string(g_road) + "-" + std::to_string(trace.size()) +
                                 ".csv",
                             draws);
        }
        const DeviceCounts after = DeviceCounts::Of(app->space ? app->space->device : nullptr);
        if (drawing) {
            FrameCost f;
            f.part = part;
            f.cpu = cpu1 - cpu0;
            f.wall = wall1 - wall0;
            // A battle built, or a star system's scene (with its mists) for the flight into it
            // from the galaxy map.
            f.loading = g_mainView && ((!hadBattle && g_mainView->tactical) ||
                                       (hadState != GVSpace::StateGalaxyFlight &&
                                        g_mainView->state == GVSpace::StateGalaxyFlight));
            f.uploadKiB = double(Grown(before.bytes, after.bytes)) / 1024.0;
            f.programs = Grown(before.programs, after.programs);
            f.kindsPrepared = Grown(before.kinds, after.kinds);
            f.resources = Grown(before.resources, after.resources);
            f.draws = Grown(before.draws, after.draws);
            f.copies = Grown(before.copies, after.copies);
            f.startNs = (long long)mono.tv_sec * 1000000000LL + mono.tv_nsec;
            trace.push_back(f);
            const std::string number = std::to_string(trace.size() - 1);
            if (g_shots.find("," + number + ",") != std::string::npos)
                app->SaveScreenshot(
                    (g_folder + "road-shot-" + std::to_string(g_road) + "-" + number + ".bmp").c_str());
        }
        if (app->waveIO && app->waveIO->m_device)
            if (auto* out = dynamic_cast<PNullAudioOut*>(app->waveIO->m_device->Output())) {
                soundDue += 44100.0 * double(g_step) / double(kTicksPerSecond);
                const auto frames = static_cast<uint32_t>(soundDue);
                soundDue -= frames;
                out->Advance(frames);
            }
        return running;
    }
    bool Run(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += float(g_step) / float(kTicksPerSecond))
            if (!Frame())
                return false;
        return true;
    }
    template <class Condition> bool RunUntil(Condition done, float limit)
    {
        for (float t = 0.0f; t < limit; t += float(g_step) / float(kTicksPerSecond)) {
            if (done())
                return true;
            if (!Frame())
                return done();
        }
        return done();
    }
    static int32_t Point(int x, int y) { return (x & 0xFFFF) | (y << 16); }
    void Post(uint32_t msg, uint32_t wParam, int32_t lParam) { app->window->PostMessage(msg, wParam, lParam); }
    void Click(int x, int y)
    {
        Post(WM_MOUSEMOVE, 0, Point(x, y));
        Frame();
        Post(WM_LBUTTONDOWN, 1, Point(x, y));
        Frame();
        Post(WM_LBUTTONUP, 0, Point(x, y));
        Frame();
    }

    // The galaxy part of the road: the map itself and the camera's flight over it.
    static bool OnGalaxy()
    {
        const int s = g_mainView ? g_mainView->state : 0;
        return s == GVSpace::StateGalaxy || s == GVSpace::StateGalaxyFlight || s == GVSpace::StateGalaxyLens;
    }

    // The whole road; an empty string, or what went wrong.
    std::string Play()
    {
        if (!Start())
            return std::string("the game does not start: ") + app->FailureText();
        part = "slides";
        if (!Run(Part(8.0f)) || !g_mainView || !g_mainView->startScreen)
            return "no start screen";
        part = "menu";
        Click(100, 100);
        if (g_mainView->startScreen->kind != GIStartScrn::KindMenu)
            return "the click did not open the menu";
        Run(Part(1.0f));
        // "Start Demo Mission", the second row of the menu.
        Click(512, 430 + 38 + 17);
        const bool arrived = RunUntil(
            [&] {
                if (g_brief && g_mainView->mode == GVSpace::ModeZoom && g_mainView->fastForward == 0)
                    Post(WM_KEYDOWN, ' ', 0);
                if (OnGalaxy())
                    part = "galaxy map";
                else if (g_mainView->tactical)
                    part = "battle";
                else
                    part = "flight";
                return g_mainView->state == GVSpace::StateLocation && g_mainView->mode == GVSpace::ModeTactics;
            },
            90.0f);
        if (!arrived)
            return "the battle at Ashmere never began";
        part = "battle";
        // A commander who knows the bridge skips the first battle's lessons (Backspace), so
        // that the story keeps its pace.
        Post(WM_KEYDOWN, 8, 0);
        Frame();
        Post(WM_KEYUP, 8, 0);
        Frame();
        ScriptObject* mission = GetPool('M');
        if (!mission || mission->GetVarValue("Tut") != 11.0f)
            return "Backspace did not skip the lessons";
        Run(Part(4.0f));
        // The same battle, frames that copy the kept backdrop where they may and frames that
        // draw it anew taking turns.
        DReducedPass* pass = app->space ? app->space->ReducedPass() : nullptr;
        if (!pass)
            return "no reduced layer";
        for (float t = 0.0f; t < Part(4.0f); t += 2.0f * float(g_step) / float(kTicksPerSecond)) {
            for (bool keep : {false, true}) {
                pass->keepBackdrops = keep;
                part = keep ? kBackdropKept : kBackdropDrawn;
                if (!Frame())
                    return "the game ended in the battle";
            }
        }
        pass->keepBackdrops = true;
        part = "battle";
        // The minute before the mission's story goes on, in frames of a quarter of a second.
        drawing = g_drawAll;
        part = "battle, hurried";
        g_step = kTicksPerSecond / 4;
        GIPause* status = g_mainView->pauseScreen;
        const bool opened = RunUntil([&] { return status && status->visible; }, 70.0f);
        g_step = kTicksPerSecond / 30;
        if (!opened)
            return "the mission status screen never opened";
        drawing = true;
        part = "status over fog";
        Run(Part(2.0f));
        DGuiButton* ok = status->okButton;
        if (!ok || !status->window)
            return "the status screen has no OK button";
        Click(int(status->window->X() + ok->def.x) + ok->def.w / 2, int(status->window->Y() + ok->def.y) + ok->def.h / 2);
        if (status->visible)
            return "OK did not close the status screen";
        part = "dialog over fog";
        if (g_brief) {
            Run(Part(1.0f));
            drawing = false;
        }
        // The Ember Watch comes on the answer to the Claw's hail, or when its 20 s run out
        // unanswered, as here.
        const bool jumped = RunUntil([&] { return MissionVar("Story") >= 3.0f; }, 30.0f);
        drawing = true;
        if (!jumped)
            return "the Ember Watch never jumped in";
        part = "jump-in";
        Run(Part(4.0f));
        part = "battle";
        // Once the Ember Watch has come, the mission may be decided within these seconds: the
        // evaluation that then opens waits for a click, and the road ends there (see DemoRoad).
        finalPart = true;
        Run(Part(3.0f));
        return std::string();
    }
};

struct PartFigures {
    std::vector<double> cpu, wall, upload;
};

// The figures of one trace: per part, the worst frames, the ratios to the median battle
// frame; the counters go to the benchmark's output when asked.
void PrintTrace(const std::vector<FrameCost>& trace, const char* title, benchmark::State* state)
{
    std::vector<std::string> order;
    std::map<std::string, PartFigures> parts;
    for (const FrameCost& f : trace) {
        const std::string key = f.loading ? "(scene built)" : f.part;
        if (!parts.count(key))
            order.push_back(key);
        parts[key].cpu.push_back(f.cpu);
        parts[key].wall.push_back(f.wall);
        parts[key].upload.push_back(f.uploadKiB);
    }
    const double battleCpu = Median(parts["battle"].cpu), battleWall = Median(parts["battle"].wall);
    std::printf("\n%s (ms; CPU of the whole process, wall; %zu frames drawn)\n", title, trace.size());
    std::printf("  %-16s %6s %9s %9s %9s %9s %11s\n", "", "frames", "cpu med", "cpu max", "wall med", "wall max",
                "KiB sent med");
    for (const std::string& key : order) {
        const PartFigures& p = parts[key];
        std::printf("  %-16s %6zu %9.1f %9.1f %9.1f %9.1f %11.1f\n", key.c_str(), p.cpu.size(), Median(p.cpu),
                    *std::max_element(p.cpu.begin(), p.cpu.end()), Median(p.wall),
                    *std::max_element(p.wall.begin(), p.wall.end()), Median(p.upload));
    }
    // The worst frame of the road, loading frames aside, and where it was.
    const FrameCost* worstCpu = nullptr;
    const FrameCost* worstWall = nullptr;
    for (const FrameCost& f : trace) {
        if (f.loading)
            continue;
        if (!worstCpu || f.cpu > worstCpu->cpu)
            worstCpu = &f;
        if (!worstWall || f.wall > worstWall->wall)
            worstWall = &f;
    }
    // A stall: the frame against the frames around it (15 before and after, loading frames
    // aside), or against the median battle frame where that is more. A frame that costs what
    // its neighbours cost shows a heavy scene, not a stall; one among frames far cheaper than
    // a battle's (the opening slides) is no stall either while it costs less than those.
    double hitchCpu = 0.0, hitchWall = 0.0;
    const FrameCost* hitchCpuFrame = nullptr;
    const FrameCost* hitchWallFrame = nullptr;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].loading)
            continue;
        std::vector<double> cpu, wall;
        for (size_t j = i >= 15 ? i - 15 : 0; j < std::min(trace.size(), i + 16); ++j)
            if (j != i && !trace[j].loading) {
                cpu.push_back(trace[j].cpu);
                wall.push_back(trace[j].wall);
            }
        if (cpu.size() < 8)
            continue;
        const double c = trace[i].cpu / std::max(Median(cpu), battleCpu);
        const double w = trace[i].wall / std::max(Median(wall), battleWall);
        if (c > hitchCpu) {
            hitchCpu = c;
            hitchCpuFrame = &trace[i];
        }
        if (w > hitchWall) {
            hitchWall = w;
            hitchWallFrame = &trace[i];
        }
    }
    const double galaxyCpu = Median(parts["galaxy map"].cpu), galaxyWall = Median(parts["galaxy map"].wall);
    if (worstCpu && worstWall && battleCpu > 0.0 && battleWall > 0.0) {
        // With the frame's number, to find it in the trace (and in a profile by its start).
        std::printf("  worst frame / median battle frame: cpu %.2fx (%s, frame %td), wall %.2fx (%s, frame %td)\n",
                    worstCpu->cpu / battleCpu, worstCpu->part.c_str(), worstCpu - trace.data(),
                    worstWall->wall / battleWall, worstWall->part.c_str(), worstWall - trace.data());
        if (hitchCpuFrame && hitchWallFrame)
            std::printf("  worst frame / median of the 30 frames around it (or battle frame): cpu %.2fx (%s, frame %td), wall %.2fx (%s, "
                        "frame %td)\n",
                        hitchCpu, hitchCpuFrame->part.c_str(), hitchCpuFrame - trace.data(), hitchWall,
                        hitchWallFrame->part.c_str(), hitchWallFrame - trace.data());
        const FrameCost* worst[2] = {worstCpu, worstWall != worstCpu ? worstWall : nullptr};
        for (const FrameCost* f : worst)
            if (f && (f->programs || f->kindsPrepared || f->resources))
                std::printf("    frame %td made %u GPU programs, drew %u kinds ahead, made %u textures, surfaces and "
                            "buffers\n",
                            f - trace.data(), f->programs, f->kindsPrepared, f->resources);
        std::printf("  galaxy map / battle (medians): cpu %.2fx, wall %.2fx\n", galaxyCpu / battleCpu,
                    galaxyWall / battleWall);
        const double keptCpu = Median(parts[kBackdropKept].cpu), drawnCpu = Median(parts[kBackdropDrawn].cpu);
        if (keptCpu > 0.0 && drawnCpu > 0.0)
            std::printf("  battle frame, backdrop kept / drawn anew (medians of alternate frames): cpu %.1f / %.1f ms "
                        "= %.2fx, wall %.2fx\n",
                        keptCpu, drawnCpu, keptCpu / drawnCpu,
                        Median(parts[kBackdropKept].wall) / Median(parts[kBackdropDrawn].wall));
        if (state) {
            state->counters["battle_cpu_ms"] = battleCpu;
            state->counters["battle_wall_ms"] = battleWall;
            state->counters["worst_cpu_x"] = worstCpu->cpu / battleCpu;
            state->counters["worst_wall_x"] = worstWall->wall / battleWall;
            state->counters["hitch_cpu_x"] = hitchCpu;
            state->counters["hitch_wall_x"] = hitchWall;
            state->counters["galaxy_cpu_x"] = galaxyCpu / battleCpu;
            state->counters["galaxy_wall_x"] = galaxyWall / battleWall;
            if (keptCpu > 0.0 && drawnCpu > 0.0)
                state->counters["backdrop_kept_cpu_x"] = keptCpu / drawnCpu;
        }
    }
    std::fflush(stdout);
}

void WriteTrace(const std::string& path, const std::vector<FrameCost>& trace)
{
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "frame,part,loading,cpu_ms,wall_ms,start_ns,sent_kib,programs,kinds_prepared,resources,draws,"
                        "copies\n");
        for (size_t i = 0; i < trace.size(); ++i)
            std::fprintf(f, "%zu,%s,%d,%.3f,%.3f,%lld,%.1f,%u,%u,%u,%u,%u\n", i, RoadTraceText(trace[i].part).c_str(),
                         trace[i].loading ? 1 : 0, trace[i].cpu, trace[i].wall, trace[i].startNs, trace[i].uploadKiB,
                         trace[i].programs, trace[i].kindsPrepared, trace[i].resources, trace[i].draws, trace[i].copies);
        std::fclose(f);
    }
}

// Frame by frame, the median of the roads' costs: the road is the same frames every time (the
// game clock steps them, and every road starts at the same moment of it, which seeds the
// game's random numbers), while a shared machine now and then stalls a frame of one road.
// Should a part of the road take a frame more or less in one road, the parts are lined up by
// their first frames and each is cut to its shortest. Empty, with what differs in why, when the roads did not go through the same
// parts.
std::vector<FrameCost> FrameMedians(const std::vector<std::vector<FrameCost>>& roads, std::string& why)
{
    // Each road as its runs of frames of one part.
    struct Run {
        std::string part;
        size_t first, count;
    };
    std::vector<std::vector<Run>> runs;
    for (const std::vector<FrameCost>& r : roads) {
        std::vector<Run> parts;
        for (size_t i = 0; i < r.size(); ++i) {
            if (parts.empty() || parts.back().part != r[i].part)
                parts.push_back({r[i].part, i, 0});
            ++parts.back().count;
        }
        runs.push_back(std::move(parts));
    }
    for (size_t k = 1; k < runs.size(); ++k) {
        bool same = runs[k].size() == runs[0].size();
        for (size_t p = 0; same && p < runs[0].size(); ++p)
            same = runs[k][p].part == runs[0][p].part;
        if (!same) {
            why = "road " + std::to_string(k + 1) + " went through other parts than road 1";
            return {};
        }
    }
    std::vector<FrameCost> out;
    for (size_t p = 0; p < runs[0].size(); ++p) {
        size_t count = runs[0][p].count;
        for (const std::vector<Run>& r : runs)
            count = std::min(count, r[p].count);
        for (size_t j = 0; j < count; ++j) {
            FrameCost f = roads[0][runs[0][p].first + j];
            std::vector<double> cpu, wall;
            for (size_t k = 0; k < roads.size(); ++k) {
                const FrameCost& g = roads[k][runs[k][p].first + j];
                cpu.push_back(g.cpu);
                wall.push_back(g.wall);
                f.loading = f.loading || g.loading;
                // What any road made in the frame.
                f.programs = std::max(f.programs, g.programs);
                f.kindsPrepared = std::max(f.kindsPrepared, g.kindsPrepared);
                f.resources = std::max(f.resources, g.resources);
            }
            f.cpu = Median(cpu);
            f.wall = Median(wall);
            out.push_back(f);
        }
    }
    return out;
}

void DemoRoad(benchmark::State& state)
{
    const std::string folder = PPath::GetCwd();
    g_folder = folder;
    if (const char* shots = std::getenv("KESTRUNE_ROAD_SHOTS"))
        g_shots = std::string(",") + shots + ",";
    if (const char* timed = std::getenv("KESTRUNE_ROAD_DRAWS"))
        g_timed = std::string(",") + timed + ",";
    if (const char* pixels = std::getenv("KESTRUNE_ROAD_PIXELS"))
        g_countPixels = std::atoi(pixels) != 0;
    if (const char* all = std::getenv("KESTRUNE_ROAD_DRAW_ALL"))
        g_drawAll = std::atoi(all) != 0;
    if (const char* two = std::getenv("KESTRUNE_ROAD_TWO_PASSES"))
        g_twoPasses = std::atoi(two) != 0;
    if (!PPath::SetCwd(KESTRUNE_BIN_DIR)) {
        state.SkipWithError("no program folder");
        return;
    }
    DApplication::SetDefaultDataFolder(KESTRUNE_BIN_DIR);
    // Empty caches for the first road (see above).
    std::filesystem::path ownCache;
    if (const char* kept = std::getenv("KESTRUNE_ROAD_CACHE"); kept && *kept) {
        setenv("XDG_CACHE_HOME", kept, 1);
    } else {
        ownCache = std::filesystem::temp_directory_path() / ("kestrune-road-cache-" + std::to_string(getpid()));
        std::error_code e;
        std::filesystem::remove_all(ownCache, e);
        std::filesystem::create_directories(ownCache, e);
        setenv("XDG_CACHE_HOME", ownCache.c_str(), 1);
    }
    struct RemoveCache {
        std::filesystem::path folder;
        ~RemoveCache()
        {
            std::error_code e;
            if (!folder.empty())
                std::filesystem::remove_all(folder, e);
        }
    } removeCache{ownCache};
    std::string failure;
    std::vector<std::vector<FrameCost>> roads;
    for (auto _ : state) {
        for (int i = 0; i < g_roads && failure.empty(); ++i) {
            g_road = i + 1;
            Road road;
            failure = road.Play();
            // The mission decided in the road's last seconds ends the road where its
            // evaluation opens: the frames before it are the same in every road.
            if (!g_stuck.empty() && !(failure.empty() && road.finalPart))
                failure = "road " + std::to_string(g_road) + ": a modal screen (" + g_stuck + ") opened in part \"" +
                          road.part + "\", frame " + std::to_string(road.trace.size()) + " (Story " +
                          std::to_string(int(MissionVar("Story"))) + "), and waited for a click the road never gives";
            roads.push_back(std::move(road.trace));
        }
    }
    if (!failure.empty()) {
        // The trace of the road that failed, to see where it went.
        if (!roads.empty())
            WriteTrace(folder + "road-trace.csv", roads.back());
        state.SkipWithError(failure.c_str());
        return;
    }
    WriteTrace(folder + "road-trace.csv", roads.back());
    if (roads.size() > 1)
        WriteTrace(folder + "road-trace-first.csv", roads.front());
    if (roads.size() == 1) {
        PrintTrace(roads.front(), "Frames over the demo's road", &state);
        return;
    }
    // The first road is the one a player's first game sees (before the kinds of draw of a
    // battle are known, and maybe before the driver's own caches hold anything).
    PrintTrace(roads.front(), "Frames over the first road", nullptr);
    std::string why;
    const std::vector<FrameCost> medians = FrameMedians(roads, why);
    if (medians.empty()) {
        why = "the roads did not draw the same frames: " + why;
        state.SkipWithError(why.c_str());
        return;
    }
    WriteTrace(folder + "road-medians.csv", medians);
    char title[96];
    std::snprintf(title, sizeof title, "Frames over the road, each the median of %zu roads", roads.size());
    PrintTrace(medians, title, &state);
}


// ---- against an older build ----

std::string g_self; // this program

// What one run of the road benchmark (this program's or an older build's) gave: from its
// frame-by-frame medians of the roads (road-medians.csv), the CPU of the frames that build a
// scene (summed: the flight into a star system and the battle), and the median frames of the
// jump-in, of the galaxy map and of the battle, and the worst frame that builds nothing
// against the median battle frame.
struct RoadFigures {
    bool ok = false;
    double loadingMs = 0.0, jumpInMs = 0.0, galaxyMs = 0.0, battleMs = 0.0, worstX = 0.0;
    int loadingFrames = 0;
};

RoadFigures ReadRoadMedians(const std::string& path)
{
    RoadFigures f;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return f;
    char line[1024];
    int part = -1, loading = -1, cpu = -1;
    size_t columns = 0;
    std::vector<std::pair<std::string, double>> frames; // (part, cpu ms) of the frames that build nothing
    while (std::fgets(line, sizeof line, file)) {
        // (A part's name may hold a comma: see RoadTrace.h.)
        const std::vector<std::string> fields = RoadTraceFields(line, columns, size_t(std::max(part, 0)));
        if (part < 0) { // the header
            columns = fields.size();
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i] == "part")
                    part = int(i);
                else if (fields[i] == "loading")
                    loading = int(i);
                else if (fields[i] == "cpu_ms")
                    cpu = int(i);
            }
            if (part < 0 || loading < 0 || cpu < 0)
                break;
            continue;
        }
        if (int(fields.size()) <= std::max({part, loading, cpu}))
            continue;
        const double ms = std::atof(fields[size_t(cpu)].c_str());
        if (fields[size_t(loading)] == "1") {
            f.loadingMs += ms;
            ++f.loadingFrames;
        } else {
            frames.emplace_back(fields[size_t(part)], ms);
        }
    }
    std::fclose(file);
    auto median = [&frames](const char* name) {
        std::vector<double> v;
        for (const auto& [p, ms] : frames)
            if (p == name)
                v.push_back(ms);
        return Median(v);
    };
    f.jumpInMs = median("jump-in");
    f.galaxyMs = median("galaxy map");
    f.battleMs = median("battle");
    for (const auto& frame : frames)
        f.worstX = std::max(f.worstX, f.battleMs > 0.0 ? frame.second / f.battleMs : 0.0);
    f.ok = f.loadingFrames > 0 && f.jumpInMs > 0.0 && f.galaxyMs > 0.0 && f.battleMs > 0.0;
    return f;
}

// Runs a road benchmark program in a working folder and player's home of its own (made
// empty for the run), headless, and reads its figures.
RoadFigures RunRoad(const std::string& program, const std::filesystem::path& work)
{
    std::error_code e;
    std::filesystem::remove_all(work, e);
    for (const char* sub : {"config", "data", "cache"})
        std::filesystem::create_directories(work / "home" / sub, e);
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v)
        if (std::strncmp(*v, "XDG_", 4) != 0 && std::strncmp(*v, "KESTRUNE_ROAD_", 14) != 0)
            env.emplace_back(*v); // (the switches for pictures, draws and caches stay here)
    env.push_back("XDG_CONFIG_HOME=" + (work / "home" / "config").string());
    env.push_back("XDG_DATA_HOME=" + (work / "home" / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (work / "home" / "cache").string());
    ProgramRun run;
    run.environment = &env;
    run.folder = work.c_str();
    std::string text;
    RoadFigures f;
    if (ProgramOutput(program, {"--benchmark_filter=^DemoRoad/"}, text, run) &&
        text.find("ERROR OCCURRED") == std::string::npos)
        f = ReadRoadMedians((work / "road-medians.csv").string());
    std::filesystem::remove_all(work, e);
    return f;
}

// The road of this build against an older build's (KESTRUNE_OLDER_ROAD=<its bench_Road>): both
// programs play their roads (three to a run, KESTRUNE_ROADS) in turn, each run a process of
// its own in a fresh working folder and player's home (its first road starts from empty
// caches), round after round (KESTRUNE_OLDER_ROUNDS, 3 by default). The medians of the rounds
// are printed with their ratios to the older build's: the frames that build a scene, the
// jump-in, the galaxy map and the battle; and each build's worst frame against its median
// battle frame. Without the variable there is nothing to compare with.
void AgainstOlder(benchmark::State& state)
{
    const char* olderProgram = std::getenv("KESTRUNE_OLDER_ROAD");
    if (!olderProgram || !*olderProgram) {
        for (auto _ : state) {
        }
        std::printf("\nKESTRUNE_OLDER_ROAD names no older build's bench_Road to compare the road with\n");
        std::fflush(stdout);
        return;
    }
    int rounds = 3;
    if (const char* r = std::getenv("KESTRUNE_OLDER_ROUNDS"))
        rounds = std::clamp(std::atoi(r), 1, 20);
    const std::string programs[2] = {g_self, olderProgram};
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("kestrune-road-against-" + std::to_string(getpid()));
    std::vector<double> loading[2], jumpIn[2], galaxy[2], battle[2], worst[2];
    std::string failed;
    for (auto _ : state) {
        for (int round = 0; round < rounds && failed.empty(); ++round) {
            for (int k = 0; k < 2; ++k) {
                const int which = (k + round) % 2; // 0 this build, 1 the older one
                const RoadFigures f = RunRoad(programs[which], work);
                if (!f.ok) {
                    failed = which == 0 ? "this build's road failed" : "the older build's road failed";
                    break;
                }
                loading[which].push_back(f.loadingMs);
                jumpIn[which].push_back(f.jumpInMs);
                galaxy[which].push_back(f.galaxyMs);
                battle[which].push_back(f.battleMs);
                worst[which].push_back(f.worstX);
            }
        }
    }
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    std::printf("\nThe road against the older build, medians of %d runs each, alternating (CPU ms of the whole "
                "process; ratio: this / older)\n",
                rounds);
    std::printf("  %-34s %9s %9s %7s\n", "", "this", "older", "ratio");
    struct Row {
        const char* label;
        const char* key;
        std::vector<double>* figures;
    } rows[] = {{"scene loading (frames that build)", "loading", loading},
                {"jump-in (median frame)", "jumpin", jumpIn},
                {"galaxy map (median frame)", "galaxy", galaxy},
                {"battle (median frame)", "battle", battle}};
    for (const Row& r : rows) {
        const double a = Median(r.figures[0]), b = Median(r.figures[1]);
        std::printf("  %-34s %9.1f %9.1f %6.2fx\n", r.label, a, b, b > 0.0 ? a / b : 0.0);
        state.counters[std::string(r.key) + "_cpu_ms"] = a;
        state.counters[std::string(r.key) + "_cpu_x"] = b > 0.0 ? a / b : 0.0;
    }
    std::printf("  worst frame / median battle frame: this %.2fx, older %.2fx\n", Median(worst[0]), Median(worst[1]));
    state.counters["worst_battle_x"] = Median(worst[0]);
    state.counters["older_worst_battle_x"] = Median(worst[1]);
    std::fflush(stdout);
}
} // namespace

// One iteration is the whole road.
BENCHMARK(DemoRoad)->Unit(benchmark::kMillisecond)->Iterations(1);
// One iteration is every round.
BENCHMARK(AgainstOlder)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0)
            g_brief = std::atof(argv[i] + 21) < 0.1;
    if (g_brief)
        g_roads = 1;
    if (const char* roads = std::getenv("KESTRUNE_ROADS"))
        g_roads = std::clamp(std::atoi(roads), 1, 15);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
