// The device's frame: the targets drawn into, the scene, clearing and presenting, the vertex
// streams and indices, and the draws.

#include "platform/PGfxDevice.h"

#include <algorithm>

// =============================================================================================
// Frame.

PGfxSurface* PGfxDevice::GetBackBuffer(uint32_t index, PGfxBackBufferType type)
{
    // Index 0 of the mono type is the one request that can succeed; others, and a device without a
    // back buffer, get null.
    if (index != 0 || type != PGFX_BACKBUFFER_TYPE_MONO || !m_backBuffer)
        return nullptr;
    // The caller receives a reference of its own and must release it, as with the other getters
    // here that return a surface or buffer.
    m_backBuffer->AddRef();
    return m_backBuffer;
}

// Checks the whole pair before changing anything, so a refused call leaves the old target and
// depth bound. A null target keeps the current one, while a null depth unbinds the depth surface.
bool PGfxDevice::SetRenderTarget(PGfxSurface* target, PGfxSurface* depth)
{
    PGfxSurface* t = target ? target : m_target;
    if (!t || t->GetDevice() != this)
        return false;
    // A texture level counts as a colour target only if its texture has render target usage.
    bool colourOk = t->Kind() == PGfxSurfaceKind::BackBuffer || t->Kind() == PGfxSurfaceKind::RenderTarget ||
                    (t->Kind() == PGfxSurfaceKind::TextureLevel && (t->Container()->Usage() & PGFX_USAGE_RENDERTARGET));
    if (!colourOk)
        return false;
    const bool depthLevel = depth && depth->Kind() == PGfxSurfaceKind::TextureLevel && depth->Container() &&
                            (depth->Container()->Usage() & PGFX_USAGE_DEPTHSTENCIL);
    // The depth surface may be larger than the target but not smaller in either dimension:
    // 1024x1024 depth serves an 800x600 target, 512x1024 does not.
    if (depth && (depth->GetDevice() != this || (depth->Kind() != PGfxSurfaceKind::DepthStencil && !depthLevel) ||
                  depth->Width() < t->Width() || depth->Height() < t->Height()))
        return false;
    // New references are taken before the old ones are released, because the same surface can be
    // on both sides. With a null target argument t is m_target itself, and releasing first could
    // drop its last reference.
    t->AddRef();
    if (depth)
        depth->AddRef();
    if (m_target)
        m_target->Release();
    if (m_depth)
        m_depth->Release();
    m_target = t;
    m_depth = depth;
    // A successful call resets the viewport to the full target, so a caller's own viewport has to
    // be set afterwards.
    m_viewport = {0, 0, t->Width(), t->Height(), 0.0f, 1.0f};
    ++m_serialViewport;
    BkTargetChanged();
    return true;
}

PGfxSurface* PGfxDevice::GetRenderTarget()
{
    if (m_target)
        m_target->AddRef();
    return m_target;
}

PGfxSurface* PGfxDevice::GetDepthStencilSurface()
{
    if (m_depth)
        m_depth->AddRef();
    return m_depth;
}

bool PGfxDevice::BeginScene()
{
    // Scenes do not nest: a second BeginScene fails until EndScene, and Present refuses while one
    // is open. Clear and Submit do not test this flag.
    if (m_inScene)
        return false;
    m_inScene = true;
    ++m_stats.scenes;
    return true;
}

bool PGfxDevice::EndScene()
{
    if (!m_inScene)
        return false;
    m_inScene = false;
    return true;
}

bool PGfxDevice::Clear(uint32_t count, const PGfxRect* rects, uint32_t flags, uint32_t color, float z,
                       uint32_t stencil)
{
    if ((count && !rects) || !(flags & (PGFX_CLEAR_TARGET | PGFX_CLEAR_ZBUFFER | PGFX_CLEAR_STENCIL)))
        return false;
    // This test also guarantees that m_depth is non-null for the format check that follows.
    if ((flags & (PGFX_CLEAR_ZBUFFER | PGFX_CLEAR_STENCIL)) && !m_depth)
        return false;
    if ((flags & PGFX_CLEAR_STENCIL) && m_depth->Format() != PGFX_FMT_D24S8)
        return false;
    ++m_stats.clears;
    // With rasterizing off the clear is counted and reported as done, but the drawn and uniform
    // marks below stay as they were.
    if (!m_rasterizing)
        return true;
    const bool ok = BkClear(count, rects, flags, color, std::clamp(z, 0.0f, 1.0f), stencil);
    if (ok && (flags & PGFX_CLEAR_TARGET) && m_target) {
        // Only a clear without rectangles, under a viewport covering the target from its origin,
        // is whole. A 640x480 viewport on an 800x600 target is partial, so m_drawnSinceClear keeps
        // its value.
        const bool whole = count == 0 && m_viewport.X == 0 && m_viewport.Y == 0 &&
                           m_viewport.Width >= m_target->Width() && m_viewport.Height >= m_target->Height();
        if (whole)
            m_target->m_drawnSinceClear = false;
        if (m_target == m_backBuffer) {
            // m_backUniform tells that the back buffer holds m_backColour outside the area in
            // m_backCopied, which restarts empty here. Submit, StretchColor and ImageWritten drop
            // the flag; CopyRects widens the area instead.
            m_backUniform = whole;
            m_backColour = color;
            m_backCopied = {0, 0, 0, 0};
        }
    }
    return ok;
}

bool PGfxDevice::Present()
{
    if (m_inScene)
        return false;
    ++m_stats.presents;
    if (!m_rasterizing)
        return true;
    return BkPresent();
}

void PGfxDevice::SetGammaRamp(uint32_t flags, const PGfxGammaRamp& ramp)
{
    (void)flags; // calibration is the identity here
    m_gamma = ramp;
    BkGammaChanged();
}

// =============================================================================================
// Vertex streams and indices.

bool PGfxDevice::SetStreamSource(uint32_t stream, PGfxVertexBuffer* buffer, uint32_t stride)
{
    if (stream >= 2 || (buffer && buffer->GetDevice() != this))
        return false;
    // Referencing the new buffer before releasing the old keeps a buffer alive when it is bound
    // again to the stream it already occupies.
    if (buffer)
        buffer->AddRef();
    if (m_stream[stream])
        m_stream[stream]->Release();
    m_stream[stream] = buffer;
    m_streamStride[stream] = buffer ? stride : 0;
    return true;
}

PGfxVertexBuffer* PGfxDevice::GetStreamSource(uint32_t stream, uint32_t& stride)
{
    // An unknown stream returns null and leaves the caller's stride unwritten.
    if (stream >= 2)
        return nullptr;
    stride = m_streamStride[stream];
    if (m_stream[stream])
        m_stream[stream]->AddRef();
    return m_stream[stream];
}

bool PGfxDevice::SetIndices(PGfxIndexBuffer* buffer, uint32_t baseVertex)
{
    if (buffer && buffer->GetDevice() != this)
        return false;
    if (buffer)
        buffer->AddRef();
    if (m_indices)
        m_indices->Release();
    m_indices = buffer;
    // The base is kept with the buffer and applied at draw time: DrawIndexedPrimitive passes it as
    // firstVertex, so index 5 with base 100 names vertex 105.
    m_baseVertex = baseVertex;
    return true;
}

PGfxIndexBuffer* PGfxDevice::GetIndices(uint32_t& baseVertex)
{
    baseVertex = m_baseVertex;
    if (m_indices)
        m_indices->AddRef();
    return m_indices;
}

// =============================================================================================
// Drawing.

uint32_t PGfxDevice::VertexStride() const
{
    if (const VertexShader* vs = CurrentVertexShader())
        return vs->streamSize[0];
    return PGfxGetFvfLayout(m_fvf).stride;
}

// Besides judging the draw, this fills in vertexCount and, for indexed draws, lowIndex and
// highIndex.
bool PGfxDevice::ValidateDraw(Draw& d)
{
    if (d.type < PGFX_PT_POINTLIST || d.type > PGFX_PT_TRIANGLEFAN)
        return false;
    PGfxFvfLayout layout = PGfxGetFvfLayout(m_fvf);
    if (const VertexShader* vs = CurrentVertexShader()) {
        // A shader's vertex reads what its declaration places in streams 0 and 1.
        layout.valid = vs->streamSize[0] > 0;
        layout.stride = vs->streamSize[0];
        // The second stream has to come from a bound buffer, so a draw from user memory is refused
        // when the shader reads stream 1.
        if (vs->streamSize[1]) {
            if (!d.vb || !m_stream[1] || m_streamStride[1] < vs->streamSize[1])
                return false;
        }
    }
    if (!layout.valid || d.stride < layout.stride)
        return false;
    d.vertexCount = PGfxVertexCount(d.type, d.primCount);
    uint64_t vertexBytes = d.vb ? d.vb->Size() : d.userVertexBytes;
    // The last vertex needs only layout.stride bytes, not a full d.stride. With 120 bytes, stride
    // 32 and layout 24 this gives (120 - 24) / 32 + 1 = 4 vertices, where plain division would
    // give 3.
    uint64_t available = vertexBytes < layout.stride ? 0 : (vertexBytes - layout.stride) / d.stride + 1;
    if (const VertexShader* vs = CurrentVertexShader(); vs && vs->streamSize[1]) {
        const uint64_t bytes1 = m_stream[1]->Size();
        const uint64_t available1 =
            bytes1 < vs->streamSize[1] ? 0 : (bytes1 - vs->streamSize[1]) / m_streamStride[1] + 1;
        // A vertex must exist in both streams, so the shorter one sets the limit.
        available = std::min(available, available1);
    }
    if (!d.indexed)
        return uint64_t(d.firstVertex) + d.vertexCount <= available;
    // Every index of the range must name a vertex of the buffer.
    const uint16_t* idx = d.userIndices;
    if (d.ib) {
        // Indices take two bytes: starting at 10 and reading 6 needs a buffer of at least 32
        // bytes. The sum is made in 64 bits so that it cannot wrap.
        if ((uint64_t(d.startIndex) + d.vertexCount) * 2 > d.ib->Size())
            return false;
        idx = reinterpret_cast<const uint16_t*>(d.ib->Data()) + d.startIndex;
    } else {
        idx += d.startIndex;
    }
    // The extremes start reversed, so the first index read replaces both.
    uint32_t lo = 0xFFFF, hi = 0;
    for (uint32_t i = 0; i < d.vertexCount; ++i) {
        lo = std::min<uint32_t>(lo, idx[i]);
        hi = std::max<uint32_t>(hi, idx[i]);
    }
    d.lowIndex = lo;
    d.highIndex = hi;
    // The comparison is strict because hi is a zero-based index: with 4 vertices available and
    // base 0, the highest usable index is 3.
    return uint64_t(d.firstVertex) + hi < available;
}

bool PGfxDevice::TakeWrittenRange(PGfxBuffer* b, uint32_t& begin, uint32_t& end)
{
    // A null buffer or an empty range returns false without touching begin and end.
    if (!b || b->m_dirtyBegin >= b->m_dirtyEnd)
        return false;
    begin = b->m_dirtyBegin;
    end = std::min(b->m_dirtyEnd, b->Size());
    // Taking the range empties it, so the same written bytes are not handed out or counted twice.
    b->m_dirtyBegin = b->m_dirtyEnd = 0;
    m_stats.bufferBytes += end - begin;
    return begin < end;
}

void PGfxDevice::TakeWrittenRanges(const Draw& d)
{
    // The ranges themselves are discarded here; the calls serve to reset the marks and add to the
    // byte statistics.
    uint32_t begin = 0, end = 0;
    TakeWrittenRange(d.vb, begin, end);
    TakeWrittenRange(d.ib, begin, end);
    if (d.vb && CurrentVertexShader() && CurrentVertexShader()->streamSize[1])
        TakeWrittenRange(m_stream[1], begin, end);
    if (!d.vb)
        m_stats.bufferBytes += d.userVertexBytes;
    // This relies on vertexCount, so ValidateDraw must have run on the draw first.
    if (d.indexed && !d.ib)
        m_stats.bufferBytes += uint64_t(d.vertexCount) * 2;
}

bool PGfxDevice::Submit(Draw& d, bool ready)
{
    // ready is tested first, so ValidateDraw does not run, and does not read indices, when a
    // needed pointer is null.
    if (!ready || !ValidateDraw(d)) {
        ++m_stats.rejectedDraws;
        return false;
    }
    ++m_stats.drawCalls;
    m_stats.primitives += d.primCount;
    m_stats.vertices += d.vertexCount;
    if (!m_rasterizing)
        return true;
    if (m_target)
        m_target->m_drawnSinceClear = true;
    // Drawing can leave any colours behind, so the single-colour record of the back buffer no
    // longer holds.
    if (m_target == m_backBuffer)
        m_backUniform = false;
    return BkDraw(d);
}

bool PGfxDevice::DrawPrimitive(PGfxPrimitiveType type, uint32_t startVertex, uint32_t primCount)
{
    // Nothing to draw is a success and touches no statistics.
    if (primCount == 0)
        return true;
    Draw d = {};
    d.type = type;
    d.primCount = primCount;
    d.vb = m_stream[0];
    d.stride = m_streamStride[0];
    d.firstVertex = startVertex;
    return Submit(d, d.vb != nullptr);
}

bool PGfxDevice::DrawIndexedPrimitive(PGfxPrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                      uint32_t startIndex, uint32_t primCount)
{
    if (primCount == 0)
        return true;
    Draw d = {};
    d.type = type;
    d.primCount = primCount;
    d.vb = m_stream[0];
    d.stride = m_streamStride[0];
    d.firstVertex = m_baseVertex;
    d.indexed = true;
    d.ib = m_indices;
    d.startIndex = startIndex;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    return Submit(d, d.vb && d.ib);
}

bool PGfxDevice::DrawPrimitiveUP(PGfxPrimitiveType type, uint32_t primCount, const void* vertices, uint32_t stride)
{
    // Drawing from user memory unbinds stream 0 before any check, so the caller must bind its
    // buffer again even after an empty or refused draw.
    SetStreamSource(0, nullptr, 0);
    if (primCount == 0)
        return true;
    Draw d = {};
    d.type = type;
    d.primCount = primCount;
    d.userVertices = static_cast<const uint8_t*>(vertices);
    d.stride = stride;
    d.vertexCount = PGfxVertexCount(type, primCount);
    d.userVertexBytes = d.vertexCount ? (d.vertexCount - 1) * stride + VertexStride() : 0;
    return Submit(d, vertices != nullptr);
}

bool PGfxDevice::DrawIndexedPrimitiveUP(PGfxPrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t primCount, const void* indices, PGfxFormat indexFormat,
                                        const void* vertices, uint32_t stride)
{
    // Both stream 0 and the indices are unbound, and the base vertex returns to 0, whatever the
    // outcome of the draw.
    SetStreamSource(0, nullptr, 0);
    SetIndices(nullptr, 0);
    if (primCount == 0)
        return true;
    Draw d = {};
    d.type = type;
    d.primCount = primCount;
    d.userVertices = static_cast<const uint8_t*>(vertices);
    d.stride = stride;
    d.indexed = true;
    d.userIndices = static_cast<const uint16_t*>(indices);
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    // The caller vouches for minIndex + numVertices vertices.
    uint32_t fvfStride = VertexStride();
    uint64_t count = uint64_t(minIndex) + numVertices;
    // Sizes the user data with a short last vertex: minIndex 0, 3 vertices, stride 32 and layout
    // 24 give 2 * 32 + 24 = 88 bytes. The sum is capped to what 32 bits hold, and ValidateDraw
    // then checks the indices against it.
    d.userVertexBytes = count ? uint32_t(std::min<uint64_t>((count - 1) * stride + fvfStride, 0xFFFFFFFFu)) : 0;
    return Submit(d, vertices && indices && indexFormat == PGFX_FMT_INDEX16);
}
