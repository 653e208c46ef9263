// How many ".msh" meshes load per second on a null device (no card work: the reader's own
// cost of checking and copying the records, looking up the textures in the cache, evaluating
// the frames and computing the bounds): each demo mesh from memory, and the whole set
// through the file system and the renderer's mesh cache from the staged data.

#include "engine/DFileSystem.h"
#include "engine/DMesh.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"

#include "NullScene.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kMeshes[] = {"ships\\corvette", "ships\\cruiser", "stations\\outpost", "props\\colony_dome",
                               "earth\\devices\\dev_place", "earth\\devices\\turret"};

// A null renderer on the staged data, with every texture the meshes name already cached (the
// game loads a ship's textures once and shares them).
struct Renderer : bench::NullSpace {
    std::vector<DTexture*> textures;
    Renderer() : NullSpace(640, 480, "textures\\;textures\\meshes\\", "meshes\\")
    {
        if (!ok)
            return;
        space.meshDetailSkip = 0;
        for (const char* name : kMeshes) {
            DMesh* m = space.GetMesh(name);
            ok = ok && m;
            if (!m)
                continue;
            for (DMeshGroup* g = m->groups.first; g; g = g->next)
                for (DMeshLod* l = g->levels.first; l; l = l->next)
                    for (DMeshPart* p = l->parts.first; p; p = p->next)
                        if (p->texture) {
                            ++p->texture->refCount;
                            textures.push_back(p->texture);
                        }
            m->Release();
        }
    }
    ~Renderer()
    {
        for (DTexture* t : textures)
            t->Release();
        space.Destroy();
    }
};

std::vector<uint8_t> FileBytes(const char* name)
{
    std::string path = std::string(KESTRUNE_BIN_DIR) + "/meshes/" + name + ".msh";
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void LoadFromMemory(benchmark::State& state)
{
    Renderer r;
    const char* name = kMeshes[state.range(0)];
    const std::vector<uint8_t> bytes = FileBytes(name);
    if (!r.ok || bytes.empty()) {
        state.SkipWithError("no staged data");
        return;
    }
    state.SetLabel(name);
    for (auto _ : state) {
        DMesh* m = DMesh::CreateFromMemory(&r.space, name, bytes.data(), bytes.size(), false);
        if (!m) {
            state.SkipWithError("the mesh did not load");
            break;
        }
        delete m;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(LoadFromMemory)->DenseRange(0, 5);

void LoadThroughTheCache(benchmark::State& state)
{
    Renderer r;
    if (!r.ok) {
        state.SkipWithError("no staged data");
        return;
    }
    for (auto _ : state) {
        for (const char* name : kMeshes) {
            DMesh* m = r.space.GetMesh(name);
            if (!m) {
                state.SkipWithError("a staged mesh did not load");
                return;
            }
            m->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(kMeshes)));
}
BENCHMARK(LoadThroughTheCache);

} // namespace

BENCHMARK_MAIN();
