#pragma once
// The vertex pool every GUI window and component writes its screen geometry into during a
// GUI frame: room for 32000 vertices. The GUI manager owns it, empties and locks it at the
// start of its frame, lets the shown windows build into it and unlocks it before anything is
// drawn; components take their runs of it through the manager's own per-frame count
// (DGuiComponent::AllocBatch).
//
// The vertices live in memory: the manager's draw list copies each frame's runs into a
// buffer of its own. The pool's device buffer is made only for a component drawn on its own
// (outside the manager's frame), and holds just the runs uploaded for such draws. The room
// is taken zero-filled from the system, so only the part the frames write is ever used.

#include <cstdint>

class DSpace;
class PGfxVertexBuffer;

// The GUI screen vertex: position in pixels (z 0, rhw 1), colour 0xAARRGGBB, one texture
// coordinate pair. Vertex format 0x144, 28 bytes.
struct DGuiVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(DGuiVertex) == 28);

class DGuiVertexPool {
public:
    static constexpr uint32_t Fvf = 0x144;
    static constexpr int Stride = 28;

    DGuiVertexPool() = default;
    ~DGuiVertexPool() { Free(); }
    DGuiVertexPool(const DGuiVertexPool&) = delete;
    DGuiVertexPool& operator=(const DGuiVertexPool&) = delete;

    // Room for capacity vertices (taken as an unsigned 16-bit count), all zero bytes. False
    // when it cannot be made.
    bool Init(DSpace* space, uint32_t capacity);
    void Free();
    void Reset() { used = 0; }
    // The address of vertex 0 for writing, or null before Init.
    DGuiVertex* Lock() { return vertices; }
    void Unlock() {}
    // Copies vertices first .. first + count - 1 into the device buffer (made at the first
    // call) and makes it stream 0 with the pool's vertex format. False when the range is
    // outside the pool or the buffer cannot be made.
    bool SelectRange(uint32_t first, uint32_t count);

    uint32_t capacity = 0;
    DGuiVertex* vertices = nullptr;
    PGfxVertexBuffer* buffer = nullptr; // null until a component draws on its own
    int32_t used = 0;

private:
    DSpace* m_space = nullptr;
};
