// Fuzz target: the ".msh" mesh reader on a null device. Any input must load or fail cleanly,
// never read outside the file, and leave nothing behind: no mesh in the cache, every texture
// reference given back. Each input is read at full and at the lowest mesh quality (with and
// without the tangent stream), and a mesh that loads has its frames evaluated and every
// level drawn.

#include "engine/DMesh.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The texture names the seed meshes use, made empty so that no file system is needed.
const std::initializer_list<const char*> kTextures = {"ships\\hull",    "ships\\trim",     "ships\\accent",   "ships\\lights",
                                 "ships\\glow",    "devices\\device", "props\\concrete", "props\\glass",
                                 "stations\\station", "fx\\illum_map"};

DSpace* Space()
{
    static DSpace* space = [] {
        DSpace* s = fuzz::MakeNullSpace(64, 64);
        fuzz::AddEmptyTextures(s, kTextures);
        return s;
    }();
    return space;
}

void Exercise(DSpace* space, DMesh* m)
{
    PMatrix matrix;
    bool scaled = false;
    for (DMeshFrame* f = m->frames.first; f; f = f->next)
        for (float t : {-1.0f, 0.0f, 0.37f, 5.0f})
            f->GetMatrix(&matrix, t, &scaled);
    PGfxCubeTexture* cube = space->device->CreateCubeTexture(4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    m->environmentTexture = cube;
    m->opacity = 0.5f;
    for (DMeshGroup* g = m->groups.first; g; g = g->next) {
        for (DMeshLod* l = g->levels.first; l; l = l->next) {
            l->Render(true);
            l->Render(false);
        }
        g->Render(100.0f, 0.5f, true);
    }
    m->environmentTexture = nullptr;
    if (cube)
        cube->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DSpace* space = Space();
    const bool tangents[2] = {false, true};
    for (int skip : {0, 2})
        for (bool tangent : tangents) {
            space->meshDetailSkip = skip;
            space->tangentStream = tangent;
            DMesh* m = DMesh::CreateFromMemory(space, "fuzz", data, size, skip == 0);
            if (!m)
                continue;
            Exercise(space, m);
            delete m;
        }
    space->tangentStream = false;
    if (space->meshes.count != 0)
        std::abort(); // a failed load left its mesh in the cache
    for (DSharedResource* t = space->textures.first; t; t = t->next)
        if (t->refCount != 1)
            std::abort(); // a texture reference was not given back
    return 0;
}
