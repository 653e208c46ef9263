#pragma once
// What the scene benchmarks on the null device share: the game's data folder through a file
// system of its own, a 1024 x 768 renderer on the null device, the effect system and a scene
// looking down +z. The scene's nodes go before the effect system and the renderer.

#include "effects/DEfxBase.h"
#include "engine/DFileSystem.h"
#include "engine/DScene.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"

#include <unistd.h>

#include <cstdio>

namespace bench {

struct NullScene {
    DFileSystem files;
    DFileSystem* saved = g_FileSystem;
    DSpace space;
    DEfxBase effects;
    DScene scene;
    bool ok = false;

    // Texture and mesh folders as the space's search paths hold them ("a\\;b\\").
    NullScene(const char* texturePath, const char* meshPath)
    {
        if (chdir(KESTRUNE_BIN_DIR) != 0)
            return;
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        ok = space.Init(nullptr, 0, 1024, 768, 1, true, system);
        system->Release();
        std::snprintf(space.texturePath, sizeof space.texturePath, "%s", texturePath);
        std::snprintf(space.meshPath, sizeof space.meshPath, "%s", meshPath);
        ok = ok && effects.Init(nullptr, &space, nullptr) && scene.Init(&effects, &space, true);
        const PVector3 eye = {0, 0, 0}, at = {0, 0, 1}, up = {0, 1, 0};
        PMatrixLookAtLH(&scene.view, &eye, &at, &up);
        PMatrixPerspectiveFovLH(&scene.projection, 1.2f, 4.0f / 3.0f, 1.0f, 100000.0f);
    }
    ~NullScene()
    {
        scene.DeleteNodes();
        g_FileSystem = saved;
    }
    NullScene(const NullScene&) = delete;
    NullScene& operator=(const NullScene&) = delete;
};

} // namespace bench
