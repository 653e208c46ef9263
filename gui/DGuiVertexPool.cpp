#include "gui/DGuiVertexPool.h"

#include "engine/DVertexBuffer.h"

#include <cstring>

bool DGuiVertexPool::Init(DSpace* space, uint32_t cap)
{
    Free();
    capacity = cap & 0xFFFFu;
    if (capacity == 0)
        return false;
    buffer = DVertexBuffer::Create(space, int(capacity), Fvf, Stride, true);
    if (!buffer)
        return false;
    void* p = buffer->Lock(0, int(capacity));
    if (!p) {
        Free();
        return false;
    }
    std::memset(p, 0, size_t(capacity) * Stride);
    buffer->Unlock();
    used = 0;
    return true;
}

void DGuiVertexPool::Free()
{
    delete buffer;
    buffer = nullptr;
}

DGuiVertex* DGuiVertexPool::Lock()
{
    return buffer ? static_cast<DGuiVertex*>(buffer->Lock(0, int(capacity))) : nullptr;
}

void DGuiVertexPool::Unlock()
{
    if (buffer)
        buffer->Unlock();
}
