// Fuzz target: a tactical ship reading its weapon mounts and dock points from the point sets
// of a mesh (".msh" bytes on a null device). A mesh that loads gives a ship whose reading
// either succeeds with every mount and dock count inside its table, or fails cleanly; the
// ship and its mesh go without leaving anything behind.

#include "engine/DMesh.h"
#include "engine/DScene.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"
#include "tactics/TShip.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The texture names the seed meshes use, made empty so that no file system is needed.
const std::initializer_list<const char*> kTextures = {"ships\\hull", "ships\\trim", "ships\\accent", "ships\\lights", "ships\\glow",
                                 "devices\\device", "fx\\illum_map"};

DSpace* Space()
{
    static DSpace* space = [] {
        DSpace* s = fuzz::MakeNullSpace(64, 64);
        fuzz::AddEmptyTextures(s, kTextures);
        return s;
    }();
    return space;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DSpace* space = Space();
    DMesh* mesh = DMesh::CreateFromMemory(space, "fuzz", data, size, false);
    if (!mesh)
        return 0;
    DScene scene;
    if (!scene.Init(nullptr, space, false))
        std::abort();
    auto* ship = new TShip();
    if (!ship->DMeshNode::Init(&scene, mesh, nullptr, TShip::kTypeCode)) {
        delete ship;
        delete mesh;
        return 0;
    }
    if (ship->ReadMeshDummies()) {
        if (ship->dockPointCount < 1 || ship->dockPointCount > TShip::kMaxDockPoints)
            std::abort();
        // Every ship has somewhere to dock: a mesh's own dock point or the default one.
        bool dock = false;
        for (int i = 0; i < ship->dockPointCount; ++i)
            dock = dock || ship->dockPoints[i].kind == 1;
        if (!dock)
            std::abort();
        for (const TMountSlot& m : ship->mounts)
            if (m.frameCount < 0 || m.frameCount > TMountSlot::kFrames || m.aimCount < 0 || m.aimCount > TMountSlot::kAims)
                std::abort();
    }
    delete ship; // drops the ship's reference: the mesh goes with it
    if (space->meshes.count != 0)
        std::abort();
    return 0;
}
