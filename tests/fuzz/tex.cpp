// Fuzz target: the ".tex" texture loader on a null device. Any input must load or fail
// cleanly, never read outside the file or the locked levels, and leave nothing behind. Each
// input is loaded at full and at low texture quality, into the default and the managed pool,
// and a loaded texture sets and draws its screen quad.

#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

namespace {

DSpace* Space()
{
    static DSpace* space = [] {
        PGfxNullConfig config;
        config.caps.MaxTextureWidth = config.caps.MaxTextureHeight = 512;
        return fuzz::MakeNullSpace(64, 64, false, config);
    }();
    return space;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DSpace* space = Space();
    for (int quality : {2, 0}) {
        space->textureQuality = quality;
        for (uint32_t pool : {PGFX_POOL_DEFAULT, PGFX_POOL_MANAGED}) {
            DTexture* t = DTexture::CreateFromMemory(space, "fuzz", data, size, pool);
            if (!t)
                continue;
            const float clip[4] = {2, 2, 30, 30};
            t->SetQuad(0, 0, 32, 32, 0xFFFFFFFF, clip, 0, 0, -1, -1, nullptr);
            t->DrawQuad();
            delete t;
        }
    }
    if (space->textures.count != 0)
        std::abort(); // a failed load left its texture in the cache
    return 0;
}
