#pragma once
// The one dynamic vertex buffer every GUI window and component writes its screen geometry
// into during a GUI frame. The GUI manager owns it (32000 vertices), empties and locks it at
// the start of its frame, lets the shown windows build into it and unlocks it before
// anything is drawn; components take their runs of it through the manager's own per-frame
// count (DGuiComponent::AllocBatch).

#include <cstdint>

class DSpace;
class DVertexBuffer;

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

    // A dynamic buffer of capacity vertices (taken as an unsigned 16-bit count), grown to
    // its full size at once and filled with zero bytes. False when it cannot be made.
    bool Init(DSpace* space, uint32_t capacity);
    void Free();
    void Reset() { used = 0; }
    // Locks the whole buffer; the address of vertex 0, or null.
    DGuiVertex* Lock();
    void Unlock();

    uint32_t capacity = 0;
    DVertexBuffer* buffer = nullptr;
    int32_t used = 0;
};
