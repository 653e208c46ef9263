// Fuzz target: GUI definition files and every component reader behind them, on a null
// device. Any input is read as a window file, as a container prototype and as the
// stand-alone edit box, frame and marker files: each either loads or fails cleanly, and a
// window that loads is shown, built, drawn, fed input and deleted without a fault.

#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "platform/PGfxDevice.h"
#include "tests/fuzz/FuzzFiles.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct World {
    // The fuzzer's own folder (where it reads its corpus) and ours, which the loose file
    // system reads the inputs from: each run goes into ours and back.
    std::filesystem::path start, dir;
    DSpace* space = nullptr;
    DGuiManager* manager = nullptr;
    World()
    {
        // A folder of our own with a gui folder: the loose file system reads from there.
        dir = std::filesystem::path(fuzz::ScratchFile("gui"));
        std::filesystem::create_directories(dir / "gui");
        start = std::filesystem::current_path();
        if (chdir(dir.c_str()) != 0)
            std::abort();
        g_FileSystem = new DFileSystem();
        g_FileSystem->Init(nullptr, nullptr);
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        space = new DSpace();
        if (!space->Init(nullptr, 0, 320, 240, 1, true, system))
            std::abort();
        system->Release();
        // No fonts here: the manager's pool is enough to build and draw.
        manager = new DGuiManager(space, nullptr, 1024, 768, 32);
        if (!manager->pool.Init(space, DGuiManager::PoolCapacity))
            std::abort();
        Leave();
    }
    void Enter() const
    {
        if (chdir(dir.c_str()) != 0)
            std::abort();
    }
    void Leave() const
    {
        if (chdir(start.c_str()) != 0)
            std::abort();
    }
};

void Write(const char* path, const uint8_t* data, size_t size)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    world.Enter();
    DGuiManager* m = world.manager;
    for (const char* file : {"gui/f.gui", "gui/f.editbox", "gui/f.frame", "gui/f.icon", "gui/f.cont"})
        Write(file, data, size);

    if (DGuiWindow* w = m->LoadWindow("f", nullptr, "f")) {
        w->Show();
        m->OnInput(512, 0, 0x00640064);
        m->OnInput(513, 0, 0x00640064);
        m->OnInput(258, 'a', 0);
        m->OnInput(522, 120u << 16, 0x00640064);
        m->OnInput(514, 0, 0x00640064);
        world.space->BeginFrame();
        m->Frame(0.05f);
        m->Frame(0.5f);
        world.space->EndFrame();
        delete w;
    }
    delete DGuiEditBox::LoadFile(m, "f");
    delete DGuiBounder::LoadFile(m, "f");
    delete DGuiArrowBox::LoadFile(m, "f");
    delete DGuiContainer::LoadFile(m, "proto", "gui/f.cont");
    world.Leave();
    return 0;
}
