#pragma once
// A renderer for tests: on a null device with abilities of the test's choosing, or on OpenGL
// in a hidden window of SDL's offscreen driver (tests then read back real pixels; they skip
// when no OpenGL context can be made).

#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "platform/PWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

// A screen-space vertex of the renderer's quad format.
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// An untextured screen rectangle at depth z in the vertex colour.
inline void FillScreenRect(DSpace& s, float x0, float y0, float x1, float y1, uint32_t argb, float z = 0.0f)
{
    const QuadVertex q[4] = {{x0, y1, z, 1, argb, 0, 1}, {x0, y0, z, 1, argb, 0, 0}, {x1, y1, z, 1, argb, 1, 1},
                             {x1, y0, z, 1, argb, 1, 0}};
    s.DisableStage(0);
    s.device->SetVertexShader(DTexture::QuadFvf);
    s.device->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(QuadVertex));
}

// Whether two colours (0x..RRGGBB) are within tol of each other in every channel.
inline ::testing::AssertionResult ColourNear(uint32_t got, uint32_t want, int tol = 3)
{
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((got >> s) & 255) - int((want >> s) & 255)) > tol)
            return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
    return ::testing::AssertionSuccess();
}

} // namespace rendertest

// A renderer on OpenGL of that size named gl, or the test skips.
#define OPEN_GL(gl, w, h)                                                                                           \
    rendertest::GLSpace gl;                                                                                         \
    if (!gl.Open(w, h))                                                                                             \
    GTEST_SKIP() << "no OpenGL context"
