#pragma once
// A vertex buffer that grows on demand and keeps its contents when it grows. Users lock the
// range they write (the buffer stays locked until Unlock, which drawing needs); the count is
// the high-water mark of what was locked since the last Reset. Users that refill a buffer
// every frame set the count back to 0 themselves. DIndexBuffer is the same for 16-bit
// indices.

#include "platform/PGfxTypes.h"

#include <cstddef>
#include <cstdint>

class DSpace;
class PGfxBuffer;
class PGfxVertexBuffer;

// Copies the first bytes of one device buffer into another through a lock of each; false
// when a lock fails.
bool CopyDeviceBuffer(PGfxBuffer* from, PGfxBuffer* to, size_t bytes);
// The growing buffers lock the device buffer whole without marking it written
// (PGFX_LOCK_NO_DIRTY_UPDATE) and then mark each range a caller locks with MarkWritten, so
// that a draw copies to the device only what changed.
void MarkWritten(PGfxBuffer* buffer, size_t offset, size_t bytes);

// The lock of both growing buffers (DVertexBuffer, DIndexBuffer): grows the buffer to hold
// first + n elements of elementSize bytes (a new device buffer from make(capacity), the old
// contents copied over), locks it whole when not locked yet and returns the address of
// element first. Null on failure, the old buffer kept.
template <class Growing, class Make>
uint8_t* LockGrowing(Growing& b, int first, int n, size_t elementSize, Make make)
{
    if (first < 0 || n < 0)
        return nullptr;
    const int64_t need = int64_t(first) + n;
    if (need > b.capacity) {
        const int64_t grown = int64_t(b.capacity) + b.growStep;
        const int64_t newCapacity = need > grown ? need : grown;
        if (uint64_t(newCapacity) * elementSize > uint64_t(0x7FFFFFFF))
            return nullptr;
        auto* fresh = make(uint32_t(newCapacity));
        if (!fresh)
            return nullptr;
        if (b.buffer && !CopyDeviceBuffer(b.buffer, fresh, size_t(b.capacity) * elementSize)) {
            fresh->Release();
            return nullptr;
        }
        b.Unlock();
        if (b.buffer)
            b.buffer->Release();
        b.buffer = fresh;
        b.capacity = int32_t(newCapacity);
    }
    if (!b.buffer)
        return nullptr; // nothing asked of an empty buffer
    if (need > b.count)
        b.count = int32_t(need);
    if (!b.lockPtr) {
        void* p = nullptr;
        if (!b.buffer->Lock(0, 0, &p, PGFX_LOCK_NO_DIRTY_UPDATE))
            return nullptr;
        b.lockPtr = static_cast<decltype(b.lockPtr)>(p);
    }
    // Only what the caller locked goes to the device again.
    MarkWritten(b.buffer, size_t(first) * elementSize, size_t(n) * elementSize);
    return reinterpret_cast<uint8_t*>(b.lockPtr) + size_t(first) * elementSize;
}

class DVertexBuffer {
public:
    // An empty buffer; the device buffer comes with the first Lock.
    static DVertexBuffer* Create(DSpace* space, int growStep, uint32_t fvf, int stride, bool dynamic);
    ~DVertexBuffer();
    DVertexBuffer(const DVertexBuffer&) = delete;
    DVertexBuffer& operator=(const DVertexBuffer&) = delete;

    // Makes room for vertices first .. first + count - 1 (growing by at least the grow step;
    // everything the old buffer held is kept), locks the whole device buffer if it is not locked yet and returns
    // the address of vertex first. Null on failure (the old buffer stays as it was).
    void* Lock(int first, int count);
    void Unlock();
    // Unlocks and releases the device buffer; capacity and count 0.
    void Reset();
    // Unlocks and makes the buffer stream 0 with the vertex format as the vertex shader;
    // false without a device buffer.
    bool Select();

    DSpace* space = nullptr;
    uint32_t fvf = 0;
    int32_t stride = 0;
    int32_t growStep = 0;
    bool dynamic = false;
    bool writeOnly = true; // off for buffers that are read back (text layers)
    int32_t capacity = 0;
    int32_t count = 0;
    PGfxVertexBuffer* buffer = nullptr;
    uint8_t* lockPtr = nullptr;

private:
    DVertexBuffer() = default;
};
