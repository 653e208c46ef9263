// A GUI frame (build, sort, draw, flush) of 20 shown windows with 50 components each
// (buttons with a background and border, edit boxes with text, status bars), on the null
// device and on OpenGL in SDL's offscreen window. The staged data's fonts and colours are
// read from the program folder.

#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiStatus.h"
#include "gui/DGuiWindow.h"
#include "platform/PGfxDevice.h"
#include "platform/PWindow.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Builds one fixed GUI and times complete frames of it, once per device type. Gui::Open prepares
// the program folder and settings, then creates the window, space, manager and GUI windows in that
// order, as each is handed to the next. Frame does this before its timed loop, which only begins a
// frame, runs the manager and ends the frame. Both benchmarks go through the same code, and they
// share the process-wide file system and settings.
constexpr int Windows = 20;
constexpr int ComponentsPerWindow = 50;

struct Gui {
    std::unique_ptr<PWindow> window;
    std::unique_ptr<DSpace> space;
    std::unique_ptr<DGuiManager> manager;
    std::vector<std::unique_ptr<DGuiWindow>> windows;

    // On failure the members built so far stay set and the destructor frees them, so callers need
    // only test the result.
    bool Open(bool gl)
    {
        if (chdir(KESTRUNE_BIN_DIR) != 0)
            return false;
        // The benchmark library can call a benchmark function several times, so the file system is
        // made on the first call and reused afterwards.
        if (!g_FileSystem) {
            g_FileSystem = new DFileSystem();
            g_FileSystem->Init(nullptr, nullptr);
        }
        // The OpenGL branch changes the global mode below; resetting first keeps that from leaking
        // into a later null-device run.
        g_Settings.SetDefaults();
        space = std::make_unique<DSpace>();
        if (gl) {
            // The last argument 0 keeps a driver already chosen in the environment. The variable
            // must be set before SDL starts its video.
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            PWindow::SelectSdlBackend();
            window = std::make_unique<PWindow>();
            if (!window->CreateWindowed("gui bench", 1024, 768, false, nullptr))
                return false;
            g_Settings.mode = 2;
            if (!space->Init(window.get(), 0, 1024, 768, 2, true))
                return false;
        } else {
            PGfx* system = PGfx::CreateNull(PGfxNullConfig());
            const bool ok = space->Init(nullptr, 0, 1024, 768, 1, true, system);
            // The reference held here is dropped before the result is tested, so the failure path
            // releases it as well.
            system->Release();
            if (!ok)
                return false;
        }
        std::snprintf(space->texturePath, sizeof space->texturePath, "%s", "textures\\;");
        manager = std::make_unique<DGuiManager>(space.get(), nullptr, 1024, 768, 32);
        if (!manager->Init())
            return false;
        for (int w = 0; w < Windows; ++w)
            windows.push_back(MakeWindow(w));
        for (auto& w : windows)
            w->Show();
        return true;
    }

    // Windows tile five across and four down: index 7 lands at x = 400, y = 190. The whole grid
    // covers 1000 x 760, so nothing overlaps or leaves the 1024 x 768 screen. Components sit five
    // across and ten down; the last one ends at 188 x 178, inside its window.
    std::unique_ptr<DGuiWindow> MakeWindow(int index)
    {
        DGuiWindowDef def;
        def.x = float(index % 5) * 200.0f;
        def.y = float(index / 5) * 190.0f;
        def.w = 200;
        def.h = 190;
        def.ownTextLayer = index == 0;
        auto w = std::make_unique<DGuiWindow>(manager.get());
        w->Init("bench", def, nullptr);
        w->z = float(index % 3);
        for (int c = 0; c < ComponentsPerWindow; ++c) {
            DGuiComponentDef d;
            DGuiComponent::DefaultDef(d);
            d.x = float(c % 5) * 38.0f;
            d.y = float(c / 5) * 18.0f;
            d.w = 36;
            d.h = 16;
            // Depth cycles through 0 to 6, so the order of adding differs from the depth order:
            // component 6 has z = 6 and component 7 has z = 0.
            d.z = float(c % 7);
            DGuiComponent* comp = nullptr;
            // Of the 50 components, 17 are buttons, 17 edit boxes and 16 status bars.
            switch (c % 3) {
            case 0: {
                DGuiButtonDef b;
                b.states[0].defined = true;
                b.background = b.border = true;
                b.backgroundColor = DGuiManager::colors[12];
                b.borderColor = DGuiManager::colors[4];
                auto* button = new DGuiButton(manager.get());
                button->Init("b", d, b);
                comp = button;
                break;
            }
            case 1: {
                DGuiEditBoxDef e;
                e.font = 0;
                e.fontSize = 1;
                e.textColor = DGuiManager::colors[7];
                e.hasBackground = 1;
                e.backgroundColor = DGuiManager::colors[18];
                auto* box = new DGuiEditBox(manager.get());
                box->Init("e", d, e);
                // The number differs for every box, as c stays below 100: window 3, component 4
                // shows 304.
                box->SetNumber(index * 100 + c);
                comp = box;
                break;
            }
            default: {
                DGuiStatusDef s;
                s.style = 0;
                s.barColor = DGuiManager::colors[9];
                auto* status = new DGuiStatus(manager.get());
                status->Init("s", d, s);
                status->SetValues(float(c % 10) / 10.0f, 0.0f);
                comp = status;
                break;
            }
            }
            w->AddComponent(comp);
        }
        return w;
    }

    ~Gui()
    {
        // Teardown runs opposite to Open, because windows hold the manager's pointer, the manager
        // the space's, and the space the window's.
        windows.clear();
        manager.reset();
        space.reset();
        window.reset();
    }
};

void Frame(benchmark::State& state, bool gl)
{
    Gui gui;
    if (!gui.Open(gl)) {
        state.SkipWithError(gl ? "no OpenGL context" : "no null device");
        return;
    }
    for (auto _ : state) {
        gui.space->BeginFrame();
        // A fixed step makes the GUI's time advance equally per iteration, however fast the
        // machine is.
        gui.manager->Frame(1.0f / 60.0f);
        gui.space->EndFrame();
    }
    // One frame counts as 20 x 50 = 1,000 items, so the reported rate is components per second.
    state.SetItemsProcessed(state.iterations() * Windows * ComponentsPerWindow);
}

void NullDevice(benchmark::State& state) { Frame(state, false); }
void OpenGL(benchmark::State& state) { Frame(state, true); }

BENCHMARK(NullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenGL)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
