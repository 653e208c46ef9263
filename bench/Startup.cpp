// Start-up of the whole game to its first menu frame: the program's start-up on the staged
// demo data (window, renderer, effects and sounds, scripts, universe, GUI, the main view with
// its galaxy and screens), a click past the opening slides, and frames until the main menu
// is drawn. On OpenGL in SDL's offscreen window (llvmpipe here) and on the null device.
// Shutdown is not timed. The game should be at its menu within one second.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/DSettings.h"
#include "platform/PMsg.h"
#include "platform/PPath.h"
#include "platform/PRegistry.h"
#include "platform/PWindow.h"
#include "screens/GIStartScrn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

void StartToMenu(benchmark::State& state)
{
    const bool gl = state.range(0) != 0;
    if (!PPath::SetCwd(KESTRUNE_BIN_DIR)) {
        state.SkipWithError("no program folder");
        return;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (gl)
        PWindow::SelectSdlBackend();
    else
        PWindow::SelectNullBackend(1280, 1024);
    PRegistry store;
    PRegistry::SetCurrent(&store);
    DSettings s;
    s.SetDefaults();
    s.mode = 2;
    s.width = 1024;
    s.height = 768;
    s.Save(store);

    for (auto _ : state) {
        auto app = std::make_unique<GameApplication>();
        bool ok = app->Startup("", "Dormanthe III: Kestrune >>DEMO<<", "");
        // A click skips the opening slides; the menu shows in the next frames.
        if (ok) {
            app->window->PostMessage(WM_LBUTTONDOWN, 1, 100 | (100 << 16));
            for (int i = 0; i < 10 && ok; ++i) {
                ok = app->RunFrame();
                if (g_mainView && g_mainView->startScreen && g_mainView->startScreen->kind == GIStartScrn::KindMenu) {
                    ok = app->RunFrame(); // the first frame with the menu drawn
                    break;
                }
            }
        }
        state.PauseTiming();
        if (!ok)
            state.SkipWithError(app->FailureText());
        app->Shutdown();
        app.reset();
        state.ResumeTiming();
        if (!ok)
            break;
    }
    PRegistry::SetCurrent(nullptr);
}

} // namespace

BENCHMARK(StartToMenu)->Arg(0)->Arg(1)->ArgName("opengl")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
