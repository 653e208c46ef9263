#pragma once
// A renderer for tests: on a null device with abilities of the test's choosing, or on OpenGL
// in a hidden window of SDL's offscreen driver (tests then read back real pixels; they skip
// when no OpenGL context can be made).

#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PWindow.h"

#include <memory>

namespace rendertest {

// The game's file system on the staged data (the tests run in the program folder), for as
// long as the object lives (unless one was mounted already).
struct LooseFiles {
    DFileSystem* mine = nullptr;
    LooseFiles()
    {
        if (!g_FileSystem) {
            mine = new DFileSystem();
            mine->Init(nullptr, nullptr);
            g_FileSystem = mine;
        }
    }
    // (Whoever mounted another file system since keeps it.)
    ~LooseFiles()
    {
        if (g_FileSystem == mine)
            g_FileSystem = nullptr;
        delete mine;
    }
    LooseFiles(const LooseFiles&) = delete;
    LooseFiles& operator=(const LooseFiles&) = delete;
};

// The game's texture search path.
inline void GameTexturePath(DSpace& space)
{
    std::snprintf(space.texturePath, sizeof space.texturePath, "%s", "textures\\;textures\\meshes\\;textures\\planets\\");
}

// A renderer on a null device. The settings are the defaults unless changed before Open.
struct NullSpace {
    std::unique_ptr<DSpace> space = std::make_unique<DSpace>();
    PGfxNullConfig config;

    NullSpace() { g_Settings.SetDefaults(); }
    bool Open(int displayMode = 1, int width = 640, int height = 480, bool depth = true)
    {
        PGfx* system = PGfx::CreateNull(config);
        bool ok = space->Init(nullptr, 0, width, height, displayMode, depth, system);
        system->Release();
        GameTexturePath(*space);
        return ok;
    }
    PGfxDevice* Device() const { return space->device; }
};

// A renderer on OpenGL in a hidden window of its own (with the game's file system on the
// staged data, where it reads its shader programs).
struct GLSpace {
    std::unique_ptr<LooseFiles> files; // mounted by Open when none is
    std::unique_ptr<PWindow> window;
    std::unique_ptr<DSpace> space;

    GLSpace() { g_Settings.SetDefaults(); }
    ~GLSpace()
    {
        space.reset();
        window.reset();
    }
    bool Open(int width, int height)
    {
        if (!g_FileSystem)
            files = std::make_unique<LooseFiles>();
        PWindow::SelectSdlBackend();
        window = std::make_unique<PWindow>();
        if (!window->CreateWindowed("render test", width, height, false, nullptr))
            return false;
        g_Settings.mode = 2;
        space = std::make_unique<DSpace>();
        if (!space->Init(window.get(), 0, width, height, 2, true)) {
            space.reset();
            return false;
        }
        GameTexturePath(*space);
        return true;
    }
};

} // namespace rendertest
