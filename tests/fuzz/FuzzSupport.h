// What the fuzz programs that build a display space share: the space on the null device and
// empty textures under the names their inputs use.
#pragma once

#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "tests/fuzz/FuzzFiles.h"

#include <cstdlib>
#include <initializer_list>

namespace fuzz {

// A display space of the given size on the null device (the program aborts when it cannot
// be made: nothing could be fuzzed).
inline DSpace* MakeNullSpace(int width, int height, bool withDepth = true, const PGfxNullConfig& config = {})
{
    g_Settings.SetDefaults();
    PGfx* system = PGfx::CreateNull(config);
    auto* s = new DSpace();
    if (!s->Init(nullptr, 0, width, height, 1, withDepth, system))
        std::abort();
    system->Release();
    return s;
}

// The 320 x 240 space on the null device that most fuzz programs draw with, made once.
inline DSpace* SharedSpace()
{
    static DSpace* space = MakeNullSpace(320, 240);
    return space;
}

// Empty 4 x 4 textures kept in the space's cache under these names, so that the inputs'
// texture references resolve without a file system.
inline void AddEmptyTextures(DSpace* s, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        DTexture* t = DTexture::CreateEmpty(s, 4, 4, DTexture::FormatA8R8G8B8, PGFX_POOL_MANAGED, 0, false);
        if (!t || !t->SetName(name))
            std::abort();
        t->refCount = 1;
    }
}

} // namespace fuzz
