#pragma once
// Drawing and record helpers shared by the nodes that draw geometry of their own (shield
// hits, drive funnels, corona discs, ring discs, damage overlays): the two vertex layouts
// they fill, device buffers made once and rewritten per frame, the fog state they switch
// for additive glows, one indexed triangle-list draw, random fractions of the generator
// of looks, and typed node references in node records.

#include "engine/DColor.h"
#include "engine/DScene.h"
#include "engine/DVertexFormats.h"
#include "engine/DStream.h"
#include "platform/PGfxDevice.h"
#include "platform/PRandom.h"

#include <cstdint>

class DSpace;

// rand() / 32768 of the generator of looks (see PLookRand): 0 <= r < 1. What these nodes
// draw only shows, so it never moves the game's own sequence.
inline float LookFraction() { return float(PLookRand()) / 32768.0f; }

// The colour moved u of the way toward white on all four channels.
inline DColor TowardWhite(const DColor& c, float u)
{
    return {c.r + u * (1.0f - c.r), c.g + u * (1.0f - c.g), c.b + u * (1.0f - c.b), c.a + u * (1.0f - c.a)};
}

// A dynamic write-only vertex buffer of count vertices; null without a device.
PGfxVertexBuffer* MakeDynamicVertices(DSpace* space, uint32_t fvf, uint32_t stride, uint32_t count);
// A write-only index buffer holding the indices; null without a device.
PGfxIndexBuffer* MakeIndices(DSpace* space, const uint16_t* indices, uint32_t count);
// Releases a device buffer and clears the pointer.
template <class Buffer>
void ReleaseBuffer(Buffer*& buffer)
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}

// The fog table mode and colour, saved when made and put back by Restore; Black switches to
// exponential fog toward black (glows fade into the distance instead of into the fog colour).
struct DFogState {
    explicit DFogState(PGfxDevice* device);
    void Black() const;
    void Restore() const;
    PGfxDevice* device;
    uint32_t mode = 0;
    uint32_t colour = 0;
};

// Stream 0, the indices and the vertex format, one indexed triangle-list draw of vertices and
// triangles, added to the renderer's triangle counter.
void DrawIndexedTriangles(DSpace* space, PGfxVertexBuffer* vertices, uint32_t stride, uint32_t fvf,
                          PGfxIndexBuffer* indices, uint32_t vertexCount, uint32_t triangles);

// A node reference of a node record that must name a node of class T: 0 gives null; another
// id must name such a node. False on a short read or a bad id.
template <class T>
bool ReadNodeOf(DStream* stream, DScene* scene, T** out)
{
    uint32_t value = 0;
    *out = nullptr;
    if (!ReadU32(stream, &value))
        return false;
    if (!value)
        return true;
    *out = dynamic_cast<T*>(scene ? scene->FindNode(value) : nullptr);
    return *out != nullptr;
}
