#pragma once
// The shared geometry resource of the 3D code, read from ".msh" files or built in code under
// names beginning with "@". Meshes are shared by name through the renderer's mesh cache
// (DSpace::GetMesh) with a reference count.
//
// So far only what the cache needs is here; the geometry, the file reader and the
// procedural meshes come with the mesh loader.

#include "engine/DSharedResource.h"

class DMesh : public DSharedResource {
public:
    DMesh() = default;
    // Unlinks the mesh from the renderer's list.
    ~DMesh() = default;

    // A mesh read from name + ".msh" through the mesh search path, linked into the cache;
    // null when it cannot be loaded (no mesh file can be read yet).
    static DMesh* CreateFromFile(DSpace* space, const char* name, bool dynamic);
    // A mesh built in code ("@Null", "@SphereSect ...", "@Ring ..."); null for an unknown
    // name (none is built yet).
    static DMesh* CreateProcedural(DSpace* space, const char* name);

    // Drops one reference; the mesh is destroyed when none is left. Returns what is left.
    int32_t Release();
};
