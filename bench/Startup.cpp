// Start-up of the whole game.
//
// StartToMenu: the program's start-up on the staged demo data (window, renderer, effects and
// sounds, scripts, universe, GUI, the main view with its galaxy and screens), a click past the
// opening slides, and frames until the main menu is drawn; on OpenGL in SDL's offscreen window
// (llvmpipe here) and on the null device. Shutdown is not timed.
//
// AgainstBareWindow: start-up to the first frame that shows what was asked for, each in a
// process of its own started from this program (so that the figures hold the program's loading
// and its peak memory alone), for a bare SDL2 + OpenGL window that this program opens itself
// (the same size and context as the game's) and for the game's start screen, its galaxy map
// (`starmap`) and a battle (`Ashmere`). The reference is the bare window that draws one textured,
// blended quad and finishes its frame: the least a first frame that draws anything costs (under
// the software renderer its shader compiler starts then). A bare window that only clears is
// measured beside it. A scene the game starts in begins under the fader's full cover, which
// shows nothing of it: the game's figures are taken at the first frame that draws the scene
// (the galaxy map or the battle), not at the covered one before it. The runs alternate, round
// after round, and the figures are medians: wall time from the start of the process to its
// first frame shown, CPU time and peak memory at that point, each with its ratio to the
// reference and the goal it is held against. Then the exit: the time from that frame to the
// end of the process, the game's shutdown. The game's processes share a player's home of the
// benchmark's own: a first start of each kind fills its cache folder (the game's program cache,
// and the OpenGL driver's shader cache where the driver keeps one there) and is reported apart.
//
// OpenGL is the software renderer (llvmpipe) with two threads unless LP_NUM_THREADS says
// otherwise.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "effects/DFader.h"
#include "engine/DSettings.h"
#include "platform/PAudioOut.h"
#include "platform/PMsg.h"
#include "platform/PPath.h"
#include "platform/PRegistry.h"
#include "platform/PWindow.h"
#include "screens/GIStartScrn.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Median.h"
#include "ProgramOutput.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
const char* const kTitle = "Dormanthe III: Kestrune >>DEMO<<";

// The game's display settings for a window of kWidth x kHeight, in a settings store of the
// process's own.
void UseWindowSettings(PRegistry& store)
{
    PRegistry::SetCurrent(&store);
    DSettings s;
    s.SetDefaults();
    s.mode = 2;
    s.width = kWidth;
    s.height = kHeight;
    s.Save(store);
}

void StartToMenu(benchmark::State& state)
{
    const bool gl = state.range(0) != 0;
    if (!PPath::SetCwd(KESTRUNE_BIN_DIR)) {
        state.SkipWithError("no program folder");
        return;
    }
    DApplication::SetDefaultDataFolder(KESTRUNE_BIN_DIR);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (gl)
        PWindow::SelectSdlBackend();
    else
        PWindow::SelectNullBackend(1280, 1024);
    PRegistry store;
    UseWindowSettings(store);

    for (auto _ : state) {
        auto app = std::make_unique<GameApplication>();
        bool ok = app->Startup("", kTitle, "");
        // A click skips the opening slides; the menu shows in the next frames.
        if (ok) {
            app->window->PostMessage(WM_LBUTTONDOWN, 1, 100 | (100 << 16));
            ok = false;
            for (int i = 0; i < 10; ++i) {
                if (!app->RunFrame())
                    break;
                if (g_mainView && g_mainView->startScreen && g_mainView->startScreen->kind == GIStartScrn::KindMenu) {
                    ok = app->RunFrame(); // the first frame with the menu drawn
                    break;
                }
            }
        }
        state.PauseTiming();
        const std::string failure = ok ? std::string() : std::string("no menu: ") + app->FailureText();
        app->Shutdown();
        app.reset();
        if (!ok) {
            state.SkipWithError(failure.c_str());
            break; // the timer stays paused: the benchmark ends here
        }
        state.ResumeTiming();
    }
    PRegistry::SetCurrent(nullptr);
}

// ---- start-up in a process of its own -----------------------------------------------------

// What a start-up child reports on its standard output when its first frame is shown.
struct Figures {
    double wallMs = 0.0; // measured by the parent, from the start of the process
    double cpuMs = 0.0;
    double peakMiB = 0.0;
    double exitMs = 0.0; // from the first frame's figures to the end of the process
    bool ok = false;
};

double Now() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The process's peak resident memory in KiB (VmHWM: that of this program alone, unlike
// ru_maxrss, which keeps the high mark of the process that started it).
long PeakKiB()
{
    long kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib;
}

void Report(bool ok)
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const double cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 +
                       double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
    std::printf("figures %d %.3f %ld\n", ok ? 1 : 0, cpu, PeakKiB());
    std::fflush(stdout);
}

// The bare window: SDL's video, a window of the game's size with the game's context, one
// cleared frame shown. Drawn: the frame also shows one textured, blended quad over the whole
// window, the least a first frame that draws anything asks of the driver (under the software
// renderer its shader compiler starts then, with its code and working memory).
int BareWindowChild(bool drawn)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare window: %s\n", SDL_GetError());
        Report(false);
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "bare window: %s\n", SDL_GetError());
        Report(false);
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (drawn) {
        std::vector<uint32_t> pixels(256 * 256);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0x80000000u | uint32_t(i * 2654435761u >> 8);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(-1.0f, -1.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(1.0f, -1.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(1.0f, 1.0f);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(-1.0f, 1.0f);
        glEnd();
    }
    // The clear is carried out before the frame is shown: on a window of a display the swap
    // would do it, but SDL's offscreen window has no front to swap to and would leave the
    // frame undrawn (and its buffers untouched), which no shown frame is.
    glFinish();
    SDL_GL_SwapWindow(window);
    Report(true);
    std::_Exit(0);
}

// The game with a command line ("" the start screen, "starmap", a place's name), up to its
// first frame drawn with the asked-for screen showing.
int GameChild(const char* commandLine)
{
    if (!PPath::SetCwd(KESTRUNE_BIN_DIR)) {
        Report(false);
        return 1;
    }
    DApplication::SetDefaultDataFolder(KESTRUNE_BIN_DIR);
    PWindow::SelectSdlBackend();
    PRegistry store;
    UseWindowSettings(store);
    auto* app = new GameApplication(); // never deleted: the process ends right after its shutdown
    bool ok = app->Startup(commandLine, kTitle, "");
    bool shown = false;
    for (int i = 0; ok && i < 20 && !shown; ++i) {
        ok = app->RunFrame();
        if (!g_mainView)
            continue;
        // The view draws no scene while the fader covers the screen whole.
        const bool sceneDrawn = !g_mainView->fader || !g_mainView->fader->Covers();
        if (!*commandLine)
            shown = g_mainView->startScreen != nullptr;
        else if (std::strcmp(commandLine, "starmap") == 0)
            shown = g_mainView->galaxyScreen != nullptr && g_mainView->tactical == nullptr && sceneDrawn;
        else
            shown = g_mainView->tactical != nullptr && sceneDrawn;
    }
    if (!shown)
        std::fprintf(stderr, "start-up of \"%s\": %s\n", commandLine, ok ? "the screen never showed" : app->FailureText());
    // The frame is drawn in full before the figures, as the bare window's is.
    if (shown)
        glFinish();
    Report(ok && shown);
    // The game ends as a player ends it (DApplication::Run's end; timed by the parent as the
    // exit): its shutdown writes what it keeps for the next start, such as the program cache.
    PSdlAudioOut::EndWithProcess();
    app->Shutdown();
    std::_Exit(0);
}

// Starts this program as a start-up child of the given kind and reads its figures.
Figures RunChild(const std::string& self, const char* kind, const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) && std::strncmp(*e, "XDG_DATA_HOME=", 14) &&
            std::strncmp(*e, "XDG_CACHE_HOME=", 15) && std::strncmp(*e, "SDL_VIDEODRIVER=", 16) &&
            std::strncmp(*e, "SDL_AUDIODRIVER=", 16))
            env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env.push_back(std::string("SDL_VIDEODRIVER=") + (getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "offscreen"));
    env.push_back("SDL_AUDIODRIVER=dummy");

    // The wall time ends when the figures line arrives: the child's shutdown is not timed.
    double end = 0.0;
    ProgramRun run;
    run.environment = &env;
    run.showErrors = true;
    run.enough = [&end](const std::string& text) {
        const size_t at = text.find("figures ");
        if (at == std::string::npos || text.find('\n', at) == std::string::npos)
            return false;
        end = Now();
        return true;
    };
    Figures f;
    std::string text;
    const double start = Now();
    const bool exited = ProgramOutput(self, {std::string("--startup-child=") + kind}, text, run);
    const size_t at = text.find("figures ");
    int ok = 0;
    long peakKiB = 0;
    if (end > 0.0 && std::sscanf(text.c_str() + at, "figures %d %lf %ld", &ok, &f.cpuMs, &peakKiB) == 3) {
        f.ok = ok == 1 && exited;
        f.wallMs = end - start;
        f.peakMiB = double(peakKiB) / 1024.0;
        f.exitMs = Now() - end;
    }
    return f;
}

std::string g_self;

void AgainstBareWindow(benchmark::State& state)
{
    struct Case {
        const char* kind;
        const char* label;
        double goal; // the most its wall time, CPU time and peak memory may be of the reference's
        std::vector<double> wall, cpu, peak, exit;
        Figures first; // the first start, with the program cache still empty
    };
    // The reference first: the bare window that draws.
    std::vector<Case> cases = {{"bare-drawn", "bare, one quad", 0.0, {}, {}, {}, {}, {}},
                               {"bare", "bare, cleared", 0.0, {}, {}, {}, {}, {}},
                               {"menu", "start screen", 1.5, {}, {}, {}, {}, {}},
                               {"starmap", "starmap", 0.0, {}, {}, {}, {}, {}},
                               {"battle", "battle", 2.5, {}, {}, {}, {}, {}}};
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("kestrune-bench-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "data");
    std::string failed;
    // A player's first start fills the cache folder (the player's own, here the benchmark's);
    // every start after it loads the programs from there. The first start
    // of each kind is reported on its own and not counted in the medians.
    for (Case& c : cases) {
        c.first = RunChild(g_self, c.kind, home.string());
        if (!c.first.ok) {
            failed = std::string("the start-up of the ") + c.label + " failed";
            break;
        }
    }
    for (auto _ : state) {
        if (!failed.empty())
            break;
        // One round: each kind once, the order turning round by round.
        const size_t round = cases[0].wall.size();
        for (size_t k = 0; k < cases.size() && failed.empty(); ++k) {
            Case& c = cases[(k + round) % cases.size()];
            const Figures f = RunChild(g_self, c.kind, home.string());
            if (!f.ok) {
                failed = std::string("the start-up of the ") + c.label + " failed";
                break;
            }
            c.wall.push_back(f.wallMs);
            c.cpu.push_back(f.cpuMs);
            c.peak.push_back(f.peakMiB);
            c.exit.push_back(f.exitMs);
        }
        if (!failed.empty())
            break;
    }
    std::filesystem::remove_all(home);
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    // Wall time, CPU time and peak memory against the reference; the goals hold the game's
    // start-ups to 1.5x the reference's peak memory.
    const double refWall = Median(cases[0].wall), refCpu = Median(cases[0].cpu), refPeak = Median(cases[0].peak);
    constexpr double kPeakGoal = 1.5;
    std::printf("\nStart-up to the first frame that shows it, medians of %zu alternating runs, against the bare "
                "window that draws one quad (goal: at most that many times the reference)\n",
                cases[0].wall.size());
    std::printf("  %-14s %9s %6s %5s %9s %6s %5s %9s %6s %5s %8s\n", "", "wall ms", "ratio", "goal", "cpu ms",
                "ratio", "goal", "peak MiB", "ratio", "goal", "exit ms");
    for (Case& c : cases) {
        const double w = Median(c.wall), cpu = Median(c.cpu), p = Median(c.peak), e = Median(c.exit);
        char goal[16] = "", peakGoal[16] = "";
        if (c.goal > 0.0) {
            std::snprintf(goal, sizeof goal, "%.1fx", c.goal);
            std::snprintf(peakGoal, sizeof peakGoal, "%.1fx", kPeakGoal);
        }
        std::printf("  %-14s %9.1f %5.2fx %5s %9.1f %5.2fx %5s %9.1f %5.2fx %5s %8.1f\n", c.label, w, w / refWall, goal,
                    cpu, cpu / refCpu, goal, p, p / refPeak, peakGoal, e);
        const std::string key = c.kind;
        if (key == "bare-drawn") {
            state.counters["ref_wall_ms"] = w;
            state.counters["ref_cpu_ms"] = cpu;
            state.counters["ref_peak_MiB"] = p;
        } else if (key != "bare") {
            state.counters[key + "_wall_x"] = w / refWall;
            state.counters[key + "_cpu_x"] = cpu / refCpu;
            state.counters[key + "_peak_x"] = p / refPeak;
            state.counters[key + "_exit_ms"] = e;
        }
    }
    std::printf("  first starts, with the cache folder empty (the game's programs and the OpenGL driver's own):\n");
    for (Case& c : cases)
        if (std::strncmp(c.kind, "bare", 4) != 0)
            std::printf("  %-14s %9.1f %5.2fx %5s %9.1f %5.2fx %5s %9.1f %5.2fx %5s %8.1f\n", c.label, c.first.wallMs,
                        c.first.wallMs / refWall, "", c.first.cpuMs, c.first.cpuMs / refCpu, "", c.first.peakMiB,
                        c.first.peakMiB / refPeak, "", c.first.exitMs);
    std::fflush(stdout);
}


// ---- a battle's memory against an older build ----

// The peak resident memory of the game program started in a battle at Ashmere and closed
// after the given number of frames (headless, in the player's home given), in MiB; 0 when it
// fails.
double BattlePeakMiB(const std::string& program, const std::filesystem::path& home, int frames)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_", 4) != 0 && std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0 &&
            std::strncmp(*e, "SDL_AUDIODRIVER=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("SDL_AUDIODRIVER=dummy");
    ProgramRun run;
    run.environment = &env;
    long peakKiB = 0;
    run.peakKiB = &peakKiB;
    std::string text;
    if (!ProgramOutput(program, {"/frames:" + std::to_string(frames), "Ashmere"}, text, run))
        return 0.0;
    return double(peakKiB) / 1024.0;
}

// A battle's memory against an older build's: given the older build's game program
// (KESTRUNE_OLDER_GAME=<its bin/kestrune>), both programs start in the battle at Ashmere and
// close after its first frame and after 30 frames, in turn, round after round, each with a
// player's home of its own (the first start of each fills its caches, as a player's first
// game does, and is not counted). The medians of the peak resident memory are printed with
// their ratio to the older build's. Without the variable there is nothing to compare with.
void BattleMemoryAgainstOlder(benchmark::State& state)
{
    const char* olderProgram = std::getenv("KESTRUNE_OLDER_GAME");
    if (!olderProgram || !*olderProgram) {
        for (auto _ : state) {
        }
        std::printf("\nKESTRUNE_OLDER_GAME names no older build's game program to compare a battle's memory with\n");
        std::fflush(stdout);
        return;
    }
    const std::string programs[2] = {std::string(KESTRUNE_BIN_DIR) + "/kestrune", olderProgram};
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kestrune-bench-memory-" + std::to_string(getpid()));
    std::filesystem::path homes[2] = {root / "this", root / "older"};
    for (const auto& home : homes)
        for (const char* sub : {"config", "data", "cache"})
            std::filesystem::create_directories(home / sub);
    const int frameCounts[2] = {1, 30};
    std::vector<double> peak[2][2]; // [build][first frame, frame 30]
    std::string failed;
    for (int which = 0; which < 2 && failed.empty(); ++which)
        if (BattlePeakMiB(programs[which], homes[which], 1) <= 0.0)
            failed = which == 0 ? "this build's battle did not start" : "the older build's battle did not start";
    for (auto _ : state) {
        if (!failed.empty())
            break;
        const size_t round = peak[0][0].size();
        for (int k = 0; k < 4 && failed.empty(); ++k) {
            const int which = int((size_t(k) + round) % 2); // 0 this build, 1 the older one
            const int f = k / 2;
            const double mib = BattlePeakMiB(programs[which], homes[which], frameCounts[f]);
            if (mib <= 0.0)
                failed = which == 0 ? "this build's battle failed" : "the older build's battle failed";
            peak[which][f].push_back(mib);
        }
    }
    std::filesystem::remove_all(root);
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    std::printf("\nA battle's peak memory against the older build (the game at Ashmere, closed after the frame), "
                "medians of %zu runs each, alternating\n",
                peak[0][0].size());
    std::printf("  %-16s %10s %10s %7s\n", "", "MiB", "older", "ratio");
    const char* labels[2] = {"first frame", "frame 30"};
    const char* keys[2] = {"first_frame", "frame30"};
    for (int f = 0; f < 2; ++f) {
        const double a = Median(peak[0][f]), b = Median(peak[1][f]);
        std::printf("  %-16s %10.1f %10.1f %6.2fx\n", labels[f], a, b, b > 0.0 ? a / b : 0.0);
        state.counters[std::string(keys[f]) + "_MiB"] = a;
        state.counters[std::string(keys[f]) + "_x"] = b > 0.0 ? a / b : 0.0;
    }
    std::fflush(stdout);
}
} // namespace

BENCHMARK(StartToMenu)->Arg(0)->Arg(1)->ArgName("opengl")->Unit(benchmark::kMillisecond)->Iterations(3);
// Each iteration is one round of the five start-ups.
BENCHMARK(AgainstBareWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
// Each iteration is one round: both builds' battles, to the first frame and to frame 30.
BENCHMARK(BattleMemoryAgainstOlder)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strncmp(argv[1], "--startup-child=", 16) == 0) {
        const std::string kind = argv[1] + 16;
        if (kind == "bare")
            return BareWindowChild(false);
        if (kind == "bare-drawn")
            return BareWindowChild(true);
        if (kind == "menu")
            return GameChild("");
        if (kind == "starmap")
            return GameChild("starmap");
        if (kind == "battle")
            return GameChild("Ashmere");
        std::fprintf(stderr, "unknown start-up child %s\n", kind.c_str());
        return 2;
    }
    // The software renderer with two threads, as on the machines the figures are compared on
    // (the children inherit it).
    setenv("LP_NUM_THREADS", "2", 0);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
