#pragma once
// What the benchmarks on the null device share. NullSpace: the game's data folder through a
// file system of its own and a renderer on the null device. NullScene: that renderer at
// 1024 x 768 with the effect system and a scene looking down +z; the scene's nodes go before
// the effect system and the renderer.

#include "effects/DEfxBase.h"
#include "engine/DFileSystem.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"

#include <unistd.h>

#include <cstdio>

namespace bench {

struct NullSpace {
    DFileSystem files;
    DFileSystem* saved = g_FileSystem;
    DSpace space;
    bool ok = false;

    // Texture and mesh folders as the space's search paths hold them ("a\\;b\\").
    NullSpace(int width, int height, const char* texturePath, const char* meshPath)
    {
        if (chdir(KESTRUNE_BIN_DIR) != 0)
            return;
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        ok = space.Init(nullptr, 0, width, height, 1, true, system);
        system->Release();
        std::snprintf(space.texturePath, sizeof space.texturePath, "%s", texturePath);
        std::snprintf(space.meshPath, sizeof space.meshPath, "%s", meshPath);
    }
    ~NullSpace() { g_FileSystem = saved; }
    NullSpace(const NullSpace&) = delete;
    NullSpace& operator=(const NullSpace&) = delete;
};

struct NullScene : NullSpace {
    DEfxBase effects;
    DScene scene;

    NullScene(const char* texturePath, const char* meshPath) : NullSpace(1024, 768, texturePath, meshPath)
    {
        ok = ok && effects.Init(nullptr, &space, nullptr) && scene.Init(&effects, &space, true);
        const PVector3 eye = {0, 0, 0}, at = {0, 0, 1}, up = {0, 1, 0};
        PMatrixLookAtLH(&scene.view, &eye, &at, &up);
        PMatrixPerspectiveFovLH(&scene.projection, 1.2f, 4.0f / 3.0f, 1.0f, 100000.0f);
    }
    ~NullScene() { scene.DeleteNodes(); }
};

} // namespace bench
