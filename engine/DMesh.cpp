#include "engine/DMesh.h"

DMesh* DMesh::CreateFromFile(DSpace*, const char*, bool) { return nullptr; }

DMesh* DMesh::CreateProcedural(DSpace*, const char*) { return nullptr; }

int32_t DMesh::Release()
{
    int32_t left = --refCount;
    if (left <= 0)
        delete this;
    return left < 0 ? 0 : left;
}
