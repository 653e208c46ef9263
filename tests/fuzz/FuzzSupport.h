// What the fuzz programs that build a display space share: the space on the null device,
// empty textures under the names their inputs use, and the scratch files an input is written
// to and saved back through.
#pragma once

#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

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

// Scratch file i (0 or 1) of this program and process, under /tmp.
inline std::string ScratchPath(const char* program, int i)
{
    return "/tmp/kestrune-fuzz-" + std::string(program) + "-" + std::to_string(getpid()) + (i ? "-b.bin" : "-a.bin");
}

// The input as a file: false when it cannot be written (the input is then skipped).
inline bool WriteScratch(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool whole = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && whole;
}

inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace fuzz
