#include "engine/DVertexBuffer.h"

#include "engine/DSpace.h"

#include <cstring>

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
    if (first < 0 || n < 0)
        return nullptr;
    const int64_t need = int64_t(first) + n;
    if (need > capacity) {
        int64_t grown = int64_t(capacity) + growStep;
        int64_t newCap = need > grown ? need : grown;
        if (newCap * stride > int64_t(0x7FFFFFFF))
            return nullptr;
        DBufferDesc desc;
        desc.fvf = fvf;
        desc.stride = uint32_t(stride);
        desc.count = uint32_t(newCap);
        desc.usage = (writeOnly ? uint32_t(PGFX_USAGE_WRITEONLY) : 0u) | (dynamic ? uint32_t(PGFX_USAGE_DYNAMIC) : 0u);
        PGfxVertexBuffer* grownBuffer = space->CreateVertexBuffer(desc);
        if (!grownBuffer)
            return nullptr;
        if (buffer && count > 0) {
            void* from = nullptr;
            void* to = nullptr;
            bool ok = buffer->Lock(0, 0, &from) && grownBuffer->Lock(0, 0, &to);
            if (ok)
                std::memcpy(to, from, size_t(count) * size_t(stride));
            if (to)
                grownBuffer->Unlock();
            if (from)
                buffer->Unlock();
            if (!ok) {
                grownBuffer->Release();
                return nullptr;
            }
        }
        Unlock();
        if (buffer)
            buffer->Release();
        buffer = grownBuffer;
        capacity = int32_t(newCap);
    }
    if (need > count)
        count = int32_t(need);
    if (!lockPtr) {
        void* p = nullptr;
        if (!buffer->Lock(0, 0, &p))
            return nullptr;
        lockPtr = static_cast<uint8_t*>(p);
    }
    return lockPtr + size_t(first) * size_t(stride);
}

void DVertexBuffer::Unlock()
{
    if (lockPtr && buffer)
        buffer->Unlock();
    lockPtr = nullptr;
}

void DVertexBuffer::Reset()
{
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
