/*
 * Makes device buffers, switches the fog and issues draws for nodes that fill their own geometry.
 * A null or device-less renderer gives null buffers and skipped draws, so the result of a Make
 * call can be passed on to DrawIndexedTriangles unchecked.
 */
#include "engine/DNodeDraw.h"

#include "engine/DSpace.h"

PGfxVertexBuffer* MakeDynamicVertices(DSpace* space, uint32_t fvf, uint32_t stride, uint32_t count)
{
    if (!space || !space->device || !count)
        return nullptr;
    DBufferDesc desc;
    desc.fvf = fvf;
    desc.stride = stride;
    desc.count = count;
    desc.usage = PGFX_USAGE_WRITEONLY | PGFX_USAGE_DYNAMIC;
    return space->CreateVertexBuffer(desc);
}

PGfxIndexBuffer* MakeIndices(DSpace* space, const uint16_t* indices, uint32_t count)
{
    if (!space || !space->device || !count)
        return nullptr;
    DBufferDesc desc;
    // Indices are 16 bits wide, so a draw reaches vertices 0 to 65535 at most.
    desc.stride = 2;
    desc.count = count;
    desc.data = indices;
    desc.usage = PGFX_USAGE_WRITEONLY;
    return space->CreateIndexBuffer(desc);
}

DFogState::DFogState(PGfxDevice* d) : device(d)
{
    // Without a device both values stay 0, and Black and Restore do nothing.
    if (device) {
        mode = device->GetRenderState(PGFX_RS_FOGTABLEMODE);
        colour = device->GetRenderState(PGFX_RS_FOGCOLOR);
    }
}

void DFogState::Black() const
{
    if (device) {
        // Only mode and colour change here, the same two states that Restore puts back; another
        // state set here would outlast it.
        device->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP);
        device->SetRenderState(PGFX_RS_FOGCOLOR, 0);
    }
}

void DFogState::Restore() const
{
    if (device) {
        device->SetRenderState(PGFX_RS_FOGTABLEMODE, mode);
        device->SetRenderState(PGFX_RS_FOGCOLOR, colour);
    }
}

void DrawIndexedTriangles(DSpace* space, PGfxVertexBuffer* vertices, uint32_t stride, uint32_t fvf,
                          PGfxIndexBuffer* indices, uint32_t vertexCount, uint32_t triangles)
{
    if (!space || !space->device || !vertices || !indices || !triangles)
        return;
    PGfxDevice* device = space->device;
    device->SetVertexShader(fvf);
    device->SetStreamSource(0, vertices, stride);
    device->SetIndices(indices, 0);
    // Reads three indices per triangle from the start of the buffer: 2 triangles use indices 0 to
    // 5.
    device->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, vertexCount, 0, triangles);
    space->CountTriangles(triangles);
}
