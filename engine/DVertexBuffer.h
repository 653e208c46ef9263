#pragma once
// A vertex buffer that grows on demand and keeps its contents when it grows. Users lock the
// range they write (the buffer stays locked until Unlock, which drawing needs); the count is
// the high-water mark of what was locked since the last Reset.

#include <cstdint>

class DSpace;
class PGfxVertexBuffer;

class DVertexBuffer {
public:
    // An empty buffer; the device buffer comes with the first Lock.
    static DVertexBuffer* Create(DSpace* space, int growStep, uint32_t fvf, int stride, bool dynamic);
    ~DVertexBuffer();
    DVertexBuffer(const DVertexBuffer&) = delete;
    DVertexBuffer& operator=(const DVertexBuffer&) = delete;

    // Makes room for vertices first .. first + count - 1 (growing by at least the grow step,
    // old contents kept), locks the whole device buffer if it is not locked yet and returns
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
