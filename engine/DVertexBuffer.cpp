/*
 * Manages vertex buffers that are made on demand and readied for drawing. Create only records the
 * layout; Lock passes LockGrowing a callback that makes a device buffer of the wanted capacity
 * from it. Select ends an open lock and binds the buffer, so it belongs between writing and
 * drawing.
 */
#include "engine/DVertexBuffer.h"

#include "engine/DSpace.h"
#include "platform/PGfxResource.h"

#include <algorithm>
#include <cstring>

bool CopyDeviceBuffer(PGfxBuffer* from, PGfxBuffer* to, size_t bytes)
{
    if (bytes == 0)
        return true;
    void* src = nullptr;
    void* dst = nullptr;
    // If the first lock fails the second is not tried. The pointers, null until a lock fills them,
    // show below which buffers to unlock.
    const bool ok = from->Lock(0, 0, &src, PGFX_LOCK_READONLY) && to->Lock(0, uint32_t(bytes), &dst);
    if (ok)
        std::memcpy(dst, src, bytes);
    if (dst)
        to->Unlock();
    if (src)
        from->Unlock();
    return ok;
}

void MarkWritten(PGfxBuffer* buffer, size_t offset, size_t bytes)
{
    // Ranges are 32-bit: an offset beyond that is ignored and a longer length is cut.
    if (buffer && bytes > 0 && offset <= 0xFFFFFFFFu)
        buffer->AddDirtyRange(uint32_t(offset), uint32_t(std::min<size_t>(bytes, 0xFFFFFFFFu)));
}

DVertexBuffer* DVertexBuffer::Create(DSpace* space, int growStep, uint32_t fvf, int stride, bool dynamic)
{
    if (!space || growStep <= 0 || stride <= 0)
        return nullptr;
    auto* b = new DVertexBuffer();
    b->space = space;
    b->growStep = growStep;
    b->fvf = fvf;
    b->stride = stride;
    b->dynamic = dynamic;
    return b;
}

DVertexBuffer::~DVertexBuffer() { Reset(); }

void* DVertexBuffer::Lock(int first, int n)
{
    return LockGrowing(*this, first, n, size_t(stride), [this](uint32_t newCapacity) {
        DBufferDesc desc;
        desc.fvf = fvf;
        desc.stride = uint32_t(stride);
        desc.count = newCapacity;
        desc.usage = (writeOnly ? uint32_t(PGFX_USAGE_WRITEONLY) : 0u) | (dynamic ? uint32_t(PGFX_USAGE_DYNAMIC) : 0u);
        return space->CreateVertexBuffer(desc);
    });
}

void DVertexBuffer::Unlock()
{
    if (lockPtr && buffer)
        buffer->Unlock();
    lockPtr = nullptr;
}

void DVertexBuffer::Reset()
{
    // The lock has to end while the buffer still exists.
    Unlock();
    if (buffer)
        buffer->Release();
    buffer = nullptr;
    capacity = count = 0;
}

bool DVertexBuffer::Select()
{
    Unlock();
    if (!buffer || !space || !space->device)
        return false;
    space->device->SetVertexShader(fvf);
    return space->device->SetStreamSource(0, buffer, uint32_t(stride));
}
