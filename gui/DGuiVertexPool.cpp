/*
 * Keeps GUI vertices in system memory and, when asked, copies one run of them to the same offset
 * in a device buffer, then binds that buffer as stream 0. Init has to succeed first, because
 * SelectRange refuses to work without the memory.
 */
#include "gui/DGuiVertexPool.h"

#include "engine/DSpace.h"
#include "platform/PGfxDevice.h"
#include "platform/PMemory.h"

#include <cstdlib>
#include <cstring>

bool DGuiVertexPool::Init(DSpace* space, uint32_t cap)
{
    // Runs before capacity changes, since the old room is released by its old size.
    Free();
    // Only the low 16 bits count: 32000 stays 32000, while 65536 becomes 0 and is refused below.
    capacity = cap & 0xFFFFu;
    if (capacity == 0 || !space)
        return false;
    // Room of its own from the system: zeroed, and costing memory only where the frames write
    // (inside the heap it could cost its whole size at once).
    vertices = static_cast<DGuiVertex*>(PMemory::ReserveZeroed(size_t(capacity) * sizeof(DGuiVertex)));
    if (!vertices) {
        capacity = 0;
        return false;
    }
    m_space = space;
    used = 0;
    return true;
}

void DGuiVertexPool::Free()
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
    PMemory::ReleaseZeroed(vertices, size_t(capacity) * sizeof(DGuiVertex));
    vertices = nullptr;
    capacity = 0;
}

bool DGuiVertexPool::SelectRange(uint32_t first, uint32_t count)
{
    // Subtracting avoids the wrap that first + count could have: with capacity 32000 and first
    // 31990, a count of 10 passes and 11 fails.
    if (!vertices || count == 0 || first >= capacity || count > capacity - first)
        return false;
    if (!buffer) {
        DBufferDesc desc;
        desc.fvf = Fvf;
        desc.stride = Stride;
        desc.count = capacity;
        desc.usage = PGFX_USAGE_WRITEONLY | PGFX_USAGE_DYNAMIC;
        buffer = m_space->CreateVertexBuffer(desc);
        if (!buffer)
            return false;
    }
    void* p = nullptr;
    if (!buffer->Lock(first * uint32_t(Stride), count * uint32_t(Stride), &p, 0) || !p)
        return false;
    std::memcpy(p, vertices + first, size_t(count) * sizeof(DGuiVertex));
    buffer->Unlock();
    if (!m_space->device)
        return false;
    m_space->device->SetVertexShader(Fvf);
    return m_space->device->SetStreamSource(0, buffer, uint32_t(Stride));
}
