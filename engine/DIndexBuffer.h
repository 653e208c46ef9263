#pragma once
// A 16-bit index buffer that grows on demand and keeps its contents when it grows: the
// index-buffer twin of DVertexBuffer, with the same locking and count rules.

#include <cstdint>

class DSpace;
class PGfxIndexBuffer;

class DIndexBuffer {
public:
    // An empty buffer; the device buffer comes with the first Lock. Null for a grow step
    // below 1 or no renderer.
    static DIndexBuffer* Create(DSpace* space, int growStep, bool dynamic);
    ~DIndexBuffer();
    DIndexBuffer(const DIndexBuffer&) = delete;
    DIndexBuffer& operator=(const DIndexBuffer&) = delete;

    // Makes room for indices first .. first + count - 1 (growing by at least the grow step;
    // everything the old buffer held is kept), locks the whole device buffer if it is not
    // locked yet and returns the address of index first. Null on failure (the old buffer
    // stays as it was).
    uint16_t* Lock(int first, int count);
    void Unlock();
    // Unlocks and releases the device buffer; capacity and count 0.
    void Reset();
    // Unlocks and makes the buffer the device's index buffer (base vertex 0); false without
    // a device buffer.
    bool Select();

    DSpace* space = nullptr;
    int32_t growStep = 0;
    bool dynamic = false;
    bool writeOnly = true;
    int32_t capacity = 0;
    int32_t count = 0;
    PGfxIndexBuffer* buffer = nullptr;
    uint16_t* lockPtr = nullptr;

private:
    DIndexBuffer() = default;
};
