// How many ".tex" textures load per second on a null device (no card work: the loader's own
// cost of reading the header, choosing the format, fitting and copying rows): from memory at
// full and low texture quality, and through the file system from the staged data.

#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "tests/support/TexBytes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

struct NullRenderer {
    DSpace space;
    NullRenderer()
    {
        g_Settings.SetDefaults();
        PGfx* system = PGfx::CreateNull(PGfxNullConfig());
        space.Init(nullptr, 0, 640, 480, 1, true, system);
        system->Release();
        std::snprintf(space.texturePath, sizeof space.texturePath, "%s", "textures\\");
    }
};

// A 256 x 256 picture with its whole chain in A8R8G8B8 and R5G6B5.
std::vector<uint8_t> Picture()
{
    texbytes::Tex t = texbytes::Simple(DTexture::FormatA8R8G8B8, 256, 256, 9);
    t.chains[DTexture::FormatR5G6B5] = texbytes::Chain(DTexture::FormatR5G6B5, 256, 256, 9);
    return t.Build();
}

void LoadFromMemory(benchmark::State& state)
{
    NullRenderer r;
    r.space.textureQuality = int(state.range(0));
    const std::vector<uint8_t> bytes = Picture();
    for (auto _ : state) {
        DTexture* t = DTexture::CreateFromMemory(&r.space, "bench", bytes.data(), bytes.size(), PGFX_POOL_DEFAULT);
        if (!t) {
            state.SkipWithError("the picture did not load");
            break;
        }
        delete t;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(LoadFromMemory)->Arg(2)->Arg(1)->Arg(0);

void LoadFromFiles(benchmark::State& state)
{
    if (chdir(KESTRUNE_BIN_DIR) != 0) {
        state.SkipWithError("no staged data");
        return;
    }
    DFileSystem files;
    files.Init(nullptr, nullptr);
    DFileSystem* saved = g_FileSystem;
    g_FileSystem = &files;
    NullRenderer r;
    const char* names[] = {"misc\\cursors", "fonts\\ocr", "misc\\loading", "fx\\flare_glow"};
    for (auto _ : state) {
        for (const char* name : names) {
            DTexture* t = DTexture::CreateFromFile(&r.space, name, PGFX_POOL_DEFAULT);
            if (!t) {
                state.SkipWithError("a staged texture did not load");
                break;
            }
            delete t;
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
    r.space.Destroy();
    g_FileSystem = saved;
}
BENCHMARK(LoadFromFiles);

} // namespace

BENCHMARK_MAIN();
