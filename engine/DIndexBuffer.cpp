/*
 * Wraps a device index buffer that is made late and may stay locked over several calls. Lock
 * creates or enlarges it through the callback it hands to LockGrowing, and Select and Reset both
 * close an open lock before the buffer is used or released.
 */
#include "engine/DIndexBuffer.h"

#include "engine/DSpace.h"
#include "engine/DVertexBuffer.h"

DIndexBuffer* DIndexBuffer::Create(DSpace* space, int growStep, bool dynamic)
{
    if (!space || growStep <= 0)
        return nullptr;
    auto* b = new DIndexBuffer();
    b->space = space;
    b->growStep = growStep;
    b->dynamic = dynamic;
    return b;
}

DIndexBuffer::~DIndexBuffer() { Reset(); }

uint16_t* DIndexBuffer::Lock(int first, int n)
{
    uint8_t* p = LockGrowing(*this, first, n, 2, [this](uint32_t newCapacity) {
        DBufferDesc desc;
        desc.stride = 2;
        desc.count = newCapacity;
        desc.usage = (writeOnly ? uint32_t(PGFX_USAGE_WRITEONLY) : 0u) | (dynamic ? uint32_t(PGFX_USAGE_DYNAMIC) : 0u);
        return space->CreateIndexBuffer(desc);
    });
    return reinterpret_cast<uint16_t*>(p);
}

void DIndexBuffer::Unlock()
{
    if (lockPtr && buffer)
        buffer->Unlock();
    // A null lockPtr is what marks the buffer unlocked, so a second Unlock does nothing.
    lockPtr = nullptr;
}

void DIndexBuffer::Reset()
{
    Unlock();
    if (buffer)
        buffer->Release();
    buffer = nullptr;
    capacity = count = 0;
}

bool DIndexBuffer::Select()
{
    Unlock();
    if (!buffer || !space || !space->device)
        return false;
    return space->device->SetIndices(buffer, 0);
}
