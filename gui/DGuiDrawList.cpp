/*
 * Gathers runs of one vertex array into groups that share a drawing state, then draws each group
 * with a single call. Begin names the array, Add measures a run and files it under a group, and
 * Flush expands the groups' runs as lists into one vertex buffer and draws them in group order.
 * Add keeps only the position of a run, so the array must stay valid and unchanged until the Flush
 * that follows. Flush may be called many times between Begin and End; each writes behind the
 * vertices of the one before until the buffer is full.
 */
#include "gui/DGuiDrawList.h"

#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"

#include <algorithm>
#include <cstring>

namespace {
// Room around a run's vertices counted as its own when runs are tested for overlap. A
// triangle lights only pixels whose centre lies inside it, and a pixel centre on an edge two
// triangles share belongs to one of them: runs of triangles whose bounds only touch share no
// pixel. A line or a point lights pixels up to half a pixel beside it.
constexpr float kLineMargin = 1.0f;
} // namespace

bool DGuiDrawList::State::operator==(const State& o) const
{
    if (type != o.type || texture != o.texture || blend != o.blend || keepStage != o.keepStage ||
        fullViewport != o.fullViewport || clipped != o.clipped || magFilter != o.magFilter ||
        minFilter != o.minFilter || addressU != o.addressU || addressV != o.addressV)
        return false;
    return !clipped || (clip.X == o.clip.X && clip.Y == o.clip.Y && clip.Width == o.clip.Width &&
                        clip.Height == o.clip.Height && clip.MinZ == o.clip.MinZ && clip.MaxZ == o.clip.MaxZ);
}

DGuiDrawList::~DGuiDrawList()
{
    if (m_buffer)
        m_buffer->Release();
}

int32_t DGuiDrawList::ListType(int32_t type)
{
    switch (type) {
    case PGFX_PT_LINESTRIP: return PGFX_PT_LINELIST;
    case PGFX_PT_TRIANGLESTRIP: return PGFX_PT_TRIANGLELIST;
    default: return type;
    }
}

uint32_t DGuiDrawList::ListCount(int32_t type, uint32_t count)
{
    // Vertices that complete no primitive are dropped: 7 vertices of a triangle list give 6. A
    // strip of 5 vertices holds 3 triangles and needs 9. The count >= 2 and count >= 3 tests keep
    // the unsigned subtraction from wrapping.
    switch (type) {
    case PGFX_PT_POINTLIST: return count;
    case PGFX_PT_LINELIST: return count / 2u * 2u;
    case PGFX_PT_LINESTRIP: return count >= 2 ? 2u * (count - 1u) : 0u;
    case PGFX_PT_TRIANGLELIST: return count / 3u * 3u;
    case PGFX_PT_TRIANGLESTRIP: return count >= 3 ? 3u * (count - 2u) : 0u;
    default: return 0;
    }
}

void DGuiDrawList::WriteAsList(int32_t type, const DGuiVertex* in, uint32_t count, DGuiVertex* out)
{
    // The caller provides room for ListCount vertices. A triangle strip 0 1 2 3 comes out as 0 1
    // 2, 2 1 3.
    const uint32_t n = ListCount(type, count);
    if (type == PGFX_PT_LINESTRIP) {
        for (uint32_t i = 0; i + 1 < count; ++i) {
            *out++ = in[i];
            *out++ = in[i + 1];
        }
    } else if (type == PGFX_PT_TRIANGLESTRIP) {
        // Every second triangle of a strip runs the other way round: its first two corners
        // swap places, so that each keeps the strip's winding.
        for (uint32_t i = 0; i + 2 < count; ++i) {
            const bool odd = (i & 1u) != 0;
            *out++ = in[odd ? i + 1 : i];
            *out++ = in[odd ? i : i + 1];
            *out++ = in[i + 2];
        }
    } else if (n) {
        std::memcpy(out, in, size_t(n) * sizeof(DGuiVertex));
    }
}

void DGuiDrawList::Begin(DSpace* space, const DGuiVertex* vertices, uint32_t vertexCount)
{
    m_space = space;
    m_source = vertices;
    m_sourceCount = vertices ? vertexCount : 0;
    // Without a device or vertices the list stays inactive and Add refuses every run, so callers
    // can tell that nothing was taken.
    m_active = space && space->device && vertices;
    m_used = 0;
    m_written = 0;
}

void DGuiDrawList::End()
{
    // Flush does nothing on an inactive list and reads m_source, so it has to come before the
    // fields are cleared.
    Flush();
    m_active = false;
    m_source = nullptr;
    m_sourceCount = 0;
}

bool DGuiDrawList::Add(const State& state, int32_t type, uint32_t first, uint32_t count)
{
    // Summed in 64 bits, since a first near the top of the 32-bit range plus count would wrap and
    // pass the test.
    if (!m_active || uint64_t(first) + count > m_sourceCount)
        return false;
    const uint32_t n = ListCount(type, count);
    if (n == 0)
        return true; // nothing to draw, as a draw of no primitives
    ++batches;
    // The reading Flush compares with: another draw call made on the device from here on shows up
    // as a difference.
    if (m_used == 0)
        m_drawsAtFirstAdd = m_space->device->GetStats().drawCalls;
    State s = state;
    s.type = ListType(type);
    float x0 = m_source[first].x, y0 = m_source[first].y, x1 = x0, y1 = y0;
    for (uint32_t i = first + 1; i < first + count; ++i) {
        x0 = std::min(x0, m_source[i].x);
        x1 = std::max(x1, m_source[i].x);
        y0 = std::min(y0, m_source[i].y);
        y1 = std::max(y1, m_source[i].y);
    }
    const float margin = s.type == PGFX_PT_TRIANGLELIST ? 0.0f : kLineMargin;
    x0 -= margin;
    y0 -= margin;
    x1 += margin;
    y1 += margin;
    // Wholly off the screen (or outside its clip): it would light no pixel.
    float sx0 = 0.0f, sy0 = 0.0f, sx1 = float(m_space->width), sy1 = float(m_space->height);
    if (s.clipped) {
        sx0 = float(s.clip.X);
        sy0 = float(s.clip.Y);
        sx1 = std::min(sx1, float(s.clip.X) + float(s.clip.Width));
        sy1 = std::min(sy1, float(s.clip.Y) + float(s.clip.Height));
    }
    // Strict comparisons: a triangle run that spans x 800 to 900 on a screen 800 wide only touches
    // the edge and is dropped. True is still returned, because the run has been dealt with.
    if (!(x0 < sx1 && sx0 < x1 && y0 < sy1 && sy0 < y1))
        return true;
    // The latest group of the same state that nothing drawn after it covers.
    size_t into = m_used;
    // Searched from the newest group back. With groups A and B held, a run of A's state joins A
    // only if it misses B's bounds; if it overlaps them it opens a third group, or it would be
    // drawn beneath B. State is compared first because overlapping a group of its own state does
    // no harm: runs in a group are drawn in the order they were added.
    for (size_t j = m_used; j-- > 0;) {
        const Group& g = m_groups[j];
        if (g.state == s) {
            into = j;
            break;
        }
        if (g.x0 < x1 && x0 < g.x1 && g.y0 < y1 && y0 < g.y1)
            break;
    }
    if (into == m_used) {
        if (m_used == m_groups.size())
            m_groups.emplace_back();
        Group& g = m_groups[m_used++];
        g.state = s;
        g.x0 = x0;
        g.y0 = y0;
        g.x1 = x1;
        g.y1 = y1;
        g.vertices = 0;
        g.runs.clear();
    }
    Group& g = m_groups[into];
    // Bounds are the union of all runs, gaps between them included. A later run in such a gap may
    // open a group it did not need, which costs a draw call but keeps the order right.
    g.x0 = std::min(g.x0, x0);
    g.y0 = std::min(g.y0, y0);
    g.x1 = std::max(g.x1, x1);
    g.y1 = std::max(g.y1, y1);
    g.vertices += n;
    g.runs.push_back({type, first, count});
    return true;
}

// Makes room for the vertices behind those already written. With 8000 of 8192 used, a request for
// 300 does not fit and gets a new buffer of 16384, written from 0. If creation fails the capacity
// falls to 0 and the next call tries again.
bool DGuiDrawList::EnsureBuffer(uint32_t vertices)
{
    if (m_buffer && m_written + vertices <= m_capacity)
        return true;
    // Full (or none yet): a fresh buffer, so that nothing drawn from the old one is written over.
    const uint32_t capacity = std::max<uint32_t>({vertices, 2u * m_capacity, 8192u});
    if (m_buffer)
        m_buffer->Release();
    DBufferDesc desc;
    desc.fvf = DGuiVertexPool::Fvf;
    desc.stride = DGuiVertexPool::Stride;
    desc.count = capacity;
    desc.usage = PGFX_USAGE_WRITEONLY | PGFX_USAGE_DYNAMIC;
    m_buffer = m_space->CreateVertexBuffer(desc);
    m_capacity = m_buffer ? capacity : 0;
    m_written = 0;
    return m_buffer != nullptr;
}

void DGuiDrawList::Flush()
{
    if (!m_active || m_used == 0)
        return;
    PGfxDevice* dev = m_space->device;
    if (dev->GetStats().drawCalls != m_drawsAtFirstAdd)
        ++orderFaults;
    uint32_t total = 0;
    for (size_t i = 0; i < m_used; ++i)
        total += m_groups[i].vertices;
    void* p = nullptr;
    if (!EnsureBuffer(total) ||
        !m_buffer->Lock(m_written * uint32_t(DGuiVertexPool::Stride), total * uint32_t(DGuiVertexPool::Stride), &p)) {
        // Without a buffer the held groups are dropped, not kept for a later Flush.
        m_used = 0;
        return;
    }
    auto* out = static_cast<DGuiVertex*>(p);
    for (size_t i = 0; i < m_used; ++i)
        for (const Run& r : m_groups[i].runs) {
            // Written group by group, run by run, the same order in which the draw loop below
            // advances start.
            WriteAsList(r.type, m_source + r.first, r.count, out);
            out += ListCount(r.type, r.count);
        }
    m_buffer->Unlock();

    // What the groups change goes back as it is now: whoever flushes draws next with the
    // state it set up.
    static constexpr PGfxRenderState kStates[] = {PGFX_RS_ALPHABLENDENABLE, PGFX_RS_SRCBLEND, PGFX_RS_DESTBLEND};
    static constexpr PGfxTextureStageState kStage0[] = {
        PGFX_TSS_COLOROP,  PGFX_TSS_COLORARG1, PGFX_TSS_COLORARG2, PGFX_TSS_ALPHAOP,  PGFX_TSS_ALPHAARG1,
        PGFX_TSS_ALPHAARG2, PGFX_TSS_ADDRESSU, PGFX_TSS_ADDRESSV,  PGFX_TSS_MAGFILTER, PGFX_TSS_MINFILTER};
    uint32_t states[std::size(kStates)], stage0[std::size(kStage0)];
    for (size_t i = 0; i < std::size(kStates); ++i)
        states[i] = dev->GetRenderState(kStates[i]);
    for (size_t i = 0; i < std::size(kStage0); ++i)
        stage0[i] = dev->GetTextureStageState(0, kStage0[i]);
    PGfxBaseTexture* bound = dev->GetTexture(0);
    const uint32_t fvf = dev->GetVertexShader();
    uint32_t stride = 0;
    PGfxVertexBuffer* stream = dev->GetStreamSource(0, stride);

    dev->SetVertexShader(DGuiVertexPool::Fvf);
    dev->SetStreamSource(0, m_buffer, uint32_t(DGuiVertexPool::Stride));
    uint32_t start = m_written;
    for (size_t i = 0; i < m_used; ++i) {
        DrawGroup(m_groups[i], start);
        start += m_groups[i].vertices;
    }
    m_written += total;
    m_used = 0;

    for (size_t i = 0; i < std::size(kStates); ++i)
        dev->SetRenderState(kStates[i], states[i]);
    for (size_t i = 0; i < std::size(kStage0); ++i)
        dev->SetTextureStageState(0, kStage0[i], stage0[i]);
    dev->SetTexture(0, bound);
    if (bound)
        bound->Release();
    dev->SetVertexShader(fvf);
    dev->SetStreamSource(0, stream, stride);
    if (stream)
        stream->Release();
}

void DGuiDrawList::DrawGroup(const Group& g, uint32_t start)
{
    PGfxDevice* dev = m_space->device;
    const State& s = g.state;
    uint32_t prims = 0;
    switch (s.type) {
    case PGFX_PT_POINTLIST: prims = g.vertices; break;
    case PGFX_PT_LINELIST: prims = g.vertices / 2u; break;
    case PGFX_PT_TRIANGLELIST: prims = g.vertices / 3u; break;
    default: return;
    }
    if (prims == 0)
        return;
    if (s.fullViewport) {
        m_space->SetMonitor(0);
    } else if (s.clipped) {
        const PGfxViewport saved = m_space->viewport;
        dev->SetViewport(s.clip);
        m_space->viewport = saved; // the renderer's viewport stays the one to go back to
    }
    // The stage as the batches found it.
    dev->SetTextureStageState(0, PGFX_TSS_MAGFILTER, s.magFilter);
    dev->SetTextureStageState(0, PGFX_TSS_MINFILTER, s.minFilter);
    dev->SetTextureStageState(0, PGFX_TSS_ADDRESSU, s.addressU);
    dev->SetTextureStageState(0, PGFX_TSS_ADDRESSV, s.addressV);
    if (s.texture) {
        s.texture->Bind(0);
        m_space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
        m_space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
        // Unless keepStage is set, point filtering and wrapping replace the values just restored
        // above, so this has to follow them.
        if (!s.keepStage) {
            m_space->SetFilter(0, PGFX_TEXF_POINT);
            m_space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
        }
    } else {
        m_space->DisableStage(0);
    }
    m_space->SetBlendMode(s.blend);
    if (dev->DrawPrimitive(PGfxPrimitiveType(s.type), start, prims))
        ++drawCalls;
    if (s.texture)
        m_space->DisableStage(0);
    // Each group undoes its own viewport change, since Flush saves render and stage states but not
    // the viewport.
    if (s.fullViewport)
        m_space->SetMonitor(2);
    else if (s.clipped)
        dev->SetViewport(m_space->viewport);
}
