// How many ".tex" textures load per second on a null device (no card work: the loader's own
// cost of reading the header, choosing the format, fitting and copying rows): from memory at
// full and low texture quality, and through the file system from the staged data. Then what
// a speaker's portrait animation costs on OpenGL, card work included.

#include "engine/DFileSystem.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "platform/PWindow.h"
#include "screens/NpcPictureCache.h"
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

// The game's file system on the staged data, for as long as the object lives.
struct StagedFiles {
    DFileSystem files;
    DFileSystem* saved = g_FileSystem;
    bool ok = chdir(KESTRUNE_BIN_DIR) == 0;
    StagedFiles()
    {
        if (!ok)
            return;
        files.Init(nullptr, nullptr);
        g_FileSystem = &files;
    }
    ~StagedFiles() { g_FileSystem = saved; }
};

void LoadFromFiles(benchmark::State& state)
{
    StagedFiles staged;
    if (!staged.ok) {
        state.SkipWithError("no staged data");
        return;
    }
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
}
BENCHMARK(LoadFromFiles);

// One speaker's whole portrait animation (69 frames of the staged data) into a fresh cache on
// the OpenGL device: what the mission status screen or a dialog costs the frame that first
// shows a speaker.
void PortraitAnimationOnGL(benchmark::State& state)
{
    StagedFiles staged;
    if (!staged.ok) {
        state.SkipWithError("no staged data");
        return;
    }
    g_Settings.SetDefaults();
    g_Settings.mode = 2;
    PWindow::SelectSdlBackend();
    {
        PWindow window;
        DSpace space;
        if (!window.CreateWindowed("bench", 256, 256, false, nullptr) || !space.Init(&window, 0, 256, 256, 2, true)) {
            state.SkipWithError("no OpenGL device");
            return;
        }
        std::snprintf(space.texturePath, sizeof space.texturePath, "%s", "textures\\");
        for (auto _ : state) {
            auto* cache = new NpcPictureCache(&space);
            const bool loaded = cache->GetAnimated(1)->frames[0] != nullptr;
            state.PauseTiming();
            delete cache;
            state.ResumeTiming();
            if (!loaded) {
                state.SkipWithError("the portrait frames did not load");
                break;
            }
        }
        space.Destroy();
    }
    state.SetItemsProcessed(state.iterations() * NpcPictureSet::kFrames);
}
BENCHMARK(PortraitAnimationOnGL)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
