// The draw batches of a component and the drawing primitives that fill them.

#include "gui/DGuiComponent.h"

#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiVertexPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Positions are final pixels: z 0 and rhw 1 go with already transformed vertices, so callers apply
// Scale() themselves.
inline void Put(DGuiVertex& v, float x, float y, uint32_t colour, float u = 0.0f, float t = 0.0f)
{
    v = {x, y, 0.0f, 1.0f, colour, u, t};
}

// A scaled coordinate taken to the nearest pixel, halves away from zero.
inline float Snap(float v) { return std::round(v); }

// u, v of a pixel position on a texture's picture (1:1 texels).
inline void PixelUV(const DTexture* t, float x, float y, float& u, float& v)
{
    // A position past the picture gives a coordinate above 1: x 96 on a width of 64 gives 1.5,
    // which repeats the texture under the wrap addressing DrawBatches sets. Without a texture, or
    // with a zero size, the result is 0.
    u = t && t->width ? x / float(t->width) : 0.0f;
    v = t && t->height ? y / float(t->height) : 0.0f;
}


} // namespace

// Reserves n vertices in the manager's shared, locked vertex array and records a batch for them.
// Null means no room, no lock or no manager, and the drawing primitives then leave that shape out.
// The caller must write all n vertices, because the batch is already recorded and will be drawn.
DGuiVertex* DGuiComponent::AllocBatch(int n, int type, DTexture* texture, bool keepStage, int blend)
{
    if (!batchesReady || batchCount >= MaxBatches || !manager || n <= 0)
        return nullptr;
    // The sum is made in 32 bits so that it cannot wrap before the comparison; the 16-bit cast of
    // usedVertices below relies on it, and on a capacity that fits 16 bits.
    if (uint32_t(manager->usedVertices) + uint32_t(n) > manager->pool.capacity || !manager->lockedVertices)
        return nullptr;
    if (size_t(batchCount) >= batches.size())
        batches.resize(size_t(batchCount) + 1);
    // The slot may still hold an older record, since the vector is not shrunk here, so each field
    // has to be set again.
    DGuiBatch& b = batches[size_t(batchCount++)];
    b.type = type;
    b.texture = texture;
    b.blend = blend;
    b.count = uint16_t(n);
    b.first = manager->usedVertices;
    b.keepStage = uint8_t(keepStage ? 1 : 0);
    manager->usedVertices = uint16_t(manager->usedVertices + n);
    return manager->lockedVertices + b.first;
}

// With one rectangle missing the other is copied; with both missing out stays as it was. The depth
// range comes from a. The new position and size are worked out before out is written, so out may
// be a or b itself.
void DGuiComponent::IntersectViewports(PGfxViewport& out, const PGfxViewport* a, const PGfxViewport* b)
{
    if (!a || !b) {
        const PGfxViewport* one = a ? a : b;
        if (one)
            out = *one;
        return;
    }
    const int64_t x = std::max<int64_t>(a->X, b->X), y = std::max<int64_t>(a->Y, b->Y);
    // Edges are added in 64 bits, so X + Width cannot wrap and a gap between the two shows as a
    // negative size, cut to 0. X 10 width 50 with X 40 width 100 gives X 40, width 20.
    const int64_t r = std::min<int64_t>(int64_t(a->X) + a->Width, int64_t(b->X) + b->Width);
    const int64_t bt = std::min<int64_t>(int64_t(a->Y) + a->Height, int64_t(b->Y) + b->Height);
    out.X = uint32_t(x);
    out.Y = uint32_t(y);
    out.Width = uint32_t(std::max<int64_t>(0, r - x));
    out.Height = uint32_t(std::max<int64_t>(0, bt - y));
    out.MinZ = a->MinZ;
    out.MaxZ = a->MaxZ;
}

void DGuiComponent::ClipViewportToScreen(PGfxViewport& vp, DSpace* s)
{
    const uint32_t w = s ? uint32_t(s->width) : 0, h = s ? uint32_t(s->height) : 0;
    // A start outside the screen, or no renderer, gives one pixel at the origin. Past this test X
    // < w and Y < h hold, so the subtractions below cannot wrap: X 700 and width 200 on a screen
    // 800 wide leave 100.
    if (vp.X >= w || vp.Y >= h) {
        vp.X = vp.Y = 0;
        vp.Width = vp.Height = 1;
        return;
    }
    vp.Width = std::min(vp.Width, w - vp.X);
    vp.Height = std::min(vp.Height, h - vp.Y);
}

// Hands the recorded batches on in the order they were made, which is also their painting order.
// They either join the manager's draw list or are drawn at once from the pool's device buffer. A
// component with fullViewport set ignores the clip rectangle.
void DGuiComponent::DrawBatches(const PGfxViewport* clip)
{
    if (batchCount <= 0 || !space || !space->device || !manager || !manager->pool.vertices)
        return;
    PGfxDevice* dev = space->device;
    PGfxViewport vp{};
    const bool clipped = !def.fullViewport && clip;
    if (clipped) {
        const float s = Scale();
        // The clip comes in virtual units. Its corner is truncated and its size rounded up: at
        // scale 1.5, X 3 becomes 4 and width 5 becomes 8.
        vp.X = uint32_t(float(clip->X) * s);
        vp.Y = uint32_t(float(clip->Y) * s);
        vp.Width = uint32_t(std::ceil(float(clip->Width) * s));
        vp.Height = uint32_t(std::ceil(float(clip->Height) * s));
        vp.MinZ = clip->MinZ;
        vp.MaxZ = clip->MaxZ;
        ClipViewportToScreen(vp, space);
    }
    // While the manager draws its windows, the batches go to its draw list.
    DGuiDrawList& list = manager->drawList;
    if (list.Active()) {
        DGuiDrawList::State st;
        st.fullViewport = def.fullViewport;
        st.clipped = clipped;
        st.clip = vp;
        // The stage's present filters and addressing travel with the batches, because the device
        // may be in another state by the time the list is drawn. They matter to keepStage batches,
        // which use the stage as they find it.
        st.magFilter = dev->GetTextureStageState(0, PGFX_TSS_MAGFILTER);
        st.minFilter = dev->GetTextureStageState(0, PGFX_TSS_MINFILTER);
        st.addressU = dev->GetTextureStageState(0, PGFX_TSS_ADDRESSU);
        st.addressV = dev->GetTextureStageState(0, PGFX_TSS_ADDRESSV);
        for (int i = 0; i < batchCount; ++i) {
            const DGuiBatch& b = batches[size_t(i)];
            const uint32_t prims = PrimitivesOf(b);
            if (prims == 0)
                continue;
            CountPrimitives(b.type, prims);
            st.texture = b.texture;
            st.blend = b.blend;
            st.keepStage = b.keepStage != 0;
            list.Add(st, b.type, b.first, b.count);
            // A textured batch leaves the stage's addressing clamped.
            if (b.texture) {
                st.addressU = PGFX_TADDRESS_CLAMP;
                st.addressV = PGFX_TADDRESS_CLAMP;
            }
        }
        return;
    }
    // Drawn on its own: the component's runs go to the pool's device buffer first.
    uint32_t first = UINT32_MAX, end = 0;
    // Finds the span that covers all batches, so that one SelectRange serves them: runs at 12 with
    // 4 vertices and at 20 with 3 give first 12 and 11 vertices.
    for (int i = 0; i < batchCount; ++i) {
        const DGuiBatch& b = batches[size_t(i)];
        first = std::min(first, uint32_t(b.first));
        end = std::max(end, uint32_t(b.first) + b.count);
    }
    if (end <= first || !manager->pool.SelectRange(first, end - first))
        return;
    if (def.fullViewport) {
        space->SetMonitor(0);
    } else if (clipped) {
        const PGfxViewport saved = space->viewport;
        dev->SetViewport(vp);
        space->viewport = saved; // the renderer's viewport stays the one to go back to
    }
    // The stage's filters as they were (text drawn later keeps its smooth minification).
    const uint32_t magFilter = dev->GetTextureStageState(0, PGFX_TSS_MAGFILTER);
    const uint32_t minFilter = dev->GetTextureStageState(0, PGFX_TSS_MINFILTER);
    for (int i = 0; i < batchCount; ++i) {
        const DGuiBatch& b = batches[size_t(i)];
        const uint32_t prims = PrimitivesOf(b);
        if (prims == 0)
            continue;
        CountPrimitives(b.type, prims);
        if (b.texture) {
            b.texture->Bind(0);
            space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
            space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
            // keepStage leaves filter and addressing alone. Other textured batches need point
            // sampling for 1:1 texels and wrapping for coordinates above 1.
            if (!b.keepStage) {
                space->SetFilter(0, PGFX_TEXF_POINT);
                space->SetAddressMode(0, PGFX_TADDRESS_WRAP);
            }
        } else {
            space->DisableStage(0);
        }
        space->SetBlendMode(b.blend);
        dev->DrawPrimitive(PGfxPrimitiveType(b.type), b.first, prims);
        // The stage is put back after each textured batch, not once at the end, so that a
        // following keepStage batch finds the saved filters and clamped addressing, as the draw
        // list path also records.
        if (b.texture) {
            space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
            space->DisableStage(0);
            dev->SetTextureStageState(0, PGFX_TSS_MAGFILTER, magFilter);
            dev->SetTextureStageState(0, PGFX_TSS_MINFILTER, minFilter);
        }
    }
    if (def.fullViewport)
        space->SetMonitor(2);
    else if (clipped)
        dev->SetViewport(space->viewport);
}

// Leftover vertices that complete no primitive are dropped: 5 in a line strip make 4 lines, 4 in a
// triangle strip make 2 triangles. An unknown type gives 0, which makes DrawBatches skip the
// batch.
uint32_t DGuiComponent::PrimitivesOf(const DGuiBatch& b)
{
    switch (b.type) {
    case PGFX_PT_POINTLIST: return b.count;
    case PGFX_PT_LINELIST: return b.count / 2u;
    case PGFX_PT_LINESTRIP: return b.count > 0 ? b.count - 1u : 0u;
    case PGFX_PT_TRIANGLELIST: return b.count / 3u;
    case PGFX_PT_TRIANGLESTRIP: return b.count > 1 ? b.count - 2u : 0u;
    default: return 0;
    }
}

// Uses space without a test, as DrawBatches has already checked it.
void DGuiComponent::CountPrimitives(int type, uint32_t prims)
{
    if (type == PGFX_PT_LINELIST || type == PGFX_PT_LINESTRIP)
        space->stats[DRenderStats::Lines] += prims;
    else if (type == PGFX_PT_TRIANGLELIST)
        space->CountTriangles(prims);
}

// ---- primitives ---------------------------------------------------------------------------

void DGuiComponent::DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, const DColor& c)
{
    DGuiVertex* v = AllocBatch(3, PGFX_PT_TRIANGLELIST, nullptr, false, 1);
    if (!v)
        return;
    const float s = Scale();
    const uint32_t col = c.ToARGB();
    Put(v[0], x1 * s, y1 * s, col);
    Put(v[1], x2 * s, y2 * s, col);
    Put(v[2], x3 * s, y3 * s, col);
}

void DGuiComponent::DrawHLine(float x, float y, float length, const DColor& c0, const DColor& c1)
{
    DGuiVertex* v = AllocBatch(2, PGFX_PT_LINELIST, nullptr, false, 1);
    if (!v)
        return;
    const float s = Scale();
    Put(v[0], x * s, y * s, c0.ToARGB());
    // The last unit belongs to the length, so the end is taken off before scaling: x 5 and length
    // 10 end at 14, or pixel 28 at scale 2.
    Put(v[1], (x + length - 1.0f) * s, y * s, c1.ToARGB());
}

void DGuiComponent::DrawVLine(float x, float y, float length, const DColor& c0, const DColor& c1)
{
    DGuiVertex* v = AllocBatch(2, PGFX_PT_LINELIST, nullptr, false, 1);
    if (!v)
        return;
    const float s = Scale();
    Put(v[0], x * s, y * s, c0.ToARGB());
    Put(v[1], x * s, (y + length - 1.0f) * s, c1.ToARGB());
}

void DGuiComponent::FillRectChecked(float x1, float y1, float x2, float y2, const DColor& c)
{
    // An empty or reversed rectangle returns here and uses up neither a batch nor vertices.
    if (x1 < x2 && y1 < y2)
        DrawRect(x1, y1, x2, y2, c, nullptr, true);
}

namespace {
// The four corners of a rectangle in pixels: scaled and snapped (right and bottom + 0.5),
// or taken as they are.
void Corners(float s, bool snap, float& x1, float& y1, float& x2, float& y2)
{
    // Without snap the caller has already scaled to pixels; scaling again would misplace the
    // shape.
    if (!snap)
        return;
    // At scale 1.5 the edges 3 and 5 become 5 and 8.5.
    x1 = Snap(x1 * s);
    y1 = Snap(y1 * s);
    x2 = Snap(x2 * s) + 0.5f;
    y2 = Snap(y2 * s) + 0.5f;
}
} // namespace

void DGuiComponent::DrawRect(float x1, float y1, float x2, float y2, const DColor& c, DTexture* texture, bool snap)
{
    DGuiVertex* v = AllocBatch(4, PGFX_PT_TRIANGLESTRIP, texture, false, 1);
    if (!v)
        return;
    Corners(Scale(), snap, x1, y1, x2, y2);
    const uint32_t col = c.ToARGB();
    // Strip order is top-left, top-right, bottom-left, bottom-right. The texture coordinates come
    // from the pixel position, so a pattern is fixed to the screen and runs on unbroken through
    // neighbouring shapes.
    const float xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; ++i) {
        float u = 0, t = 0;
        PixelUV(texture, xs[i], ys[i], u, t);
        Put(v[i], xs[i], ys[i], col, u, t);
    }
}

void DGuiComponent::DrawGradientRect(float x1, float y1, float x2, float y2, const DColor& tl, const DColor& tr,
                                     const DColor& bl, const DColor& br, bool snap)
{
    DGuiVertex* v = AllocBatch(4, PGFX_PT_TRIANGLESTRIP, nullptr, false, 1);
    if (!v)
        return;
    Corners(Scale(), snap, x1, y1, x2, y2);
    // The two triangles share the edge from top-right to bottom-left, so colours blend within each
    // half and can show a crease along that diagonal when the four corners do not match.
    Put(v[0], x1, y1, tl.ToARGB());
    Put(v[1], x2, y1, tr.ToARGB());
    Put(v[2], x1, y2, bl.ToARGB());
    Put(v[3], x2, y2, br.ToARGB());
}

void DGuiComponent::DrawFadeRect(float x1, float y1, float x2, float y2, const DColor& c, bool top)
{
    DGuiVertex* v = AllocBatch(4, PGFX_PT_TRIANGLESTRIP, nullptr, false, 1);
    if (!v)
        return;
    const float s = Scale();
    // The clear end keeps the same red, green and blue with alpha 0, so only the opacity changes
    // across the rectangle and the colour does not darken on the way.
    const uint32_t rgb = c.ToARGB() & 0xFFFFFFu, full = c.ToARGB();
    // top: alpha 0 along the top edge; else along the left edge.
    Put(v[0], x1 * s, y1 * s, rgb);
    Put(v[1], x2 * s, y1 * s, top ? rgb : full);
    Put(v[2], x1 * s, y2 * s, top ? full : rgb);
    Put(v[3], x2 * s, y2 * s, full);
}

void DGuiComponent::DrawLace(float x1, float y1, float x2, float y2, const DColor& c)
{
    // If the manager has no texture to give, the batch is untextured and the area is filled with
    // the plain colour.
    DTexture* t = manager ? manager->LaceTexture() : nullptr;
    DGuiVertex* v = AllocBatch(4, PGFX_PT_TRIANGLESTRIP, t, false, 1);
    if (!v)
        return;
    const float s = Scale();
    const float top = y1 * s + 0.5f;
    // The pattern repeats every 4 pixels downwards. At scale 1, y1 10 and y2 30 give top 10.5,
    // bottom 29.5 and h 19, so v runs from 0.5 to 5.25.
    const float bottom = y2 * s - std::fmod(top, 2.0f);
    const float h = std::floor(std::fabs(bottom - top));
    const uint32_t col = c.ToARGB();
    Put(v[0], x1 * s, top, col, 0.0f, 0.5f);
    Put(v[1], x2 * s, top, col, 1.0f, 0.5f);
    Put(v[2], x1 * s, bottom, col, 0.0f, 0.5f + h / 4.0f);
    Put(v[3], x2 * s, bottom, col, 1.0f, 0.5f + h / 4.0f);
}

void DGuiComponent::DrawVizBar(float x1, float y1, float x2, float y2, const DColor& c, bool triangle)
{
    DTexture* t = manager ? manager->VizBarTexture() : nullptr;
    // The three-vertex form leaves out the bottom-right corner, which gives a right-angled
    // triangle with its square corner at the top left.
    DGuiVertex* v = AllocBatch(triangle ? 3 : 4, PGFX_PT_TRIANGLESTRIP, t, false, 1);
    if (!v)
        return;
    const float s = Scale();
    // The width is in pixels because u advances by 1 for every 4 of them: 20 units at scale 2 are
    // 40 pixels, or 10 repeats.
    const float w = (x2 - x1) * s;
    const uint32_t col = c.ToARGB();
    Put(v[0], x1 * s, y1 * s, col, 0.0f, 0.0f);
    Put(v[1], x2 * s, y1 * s, col, w / 4.0f, 0.5f);
    Put(v[2], x1 * s, y2 * s, col, 0.0f, 1.0f);
    if (!triangle)
        Put(v[3], x2 * s, y2 * s, col, w / 4.0f, 1.0f);
}

void DGuiComponent::DrawFrame(float x1, float y1, float x2, float y2, const DColor& c)
{
    // A line strip does not close itself, so the first corner is written again as the fifth
    // vertex: 5 vertices, 4 sides.
    DGuiVertex* v = AllocBatch(5, PGFX_PT_LINESTRIP, nullptr, false, 1);
    if (!v)
        return;
    const float s = Scale();
    const float a = Snap(x1 * s), b = Snap(y1 * s), r = Snap(x2 * s), d = Snap(y2 * s);
    const uint32_t col = c.ToARGB();
    Put(v[0], a, b, col);
    Put(v[1], r, b, col);
    Put(v[2], r, d, col);
    Put(v[3], a, d, col);
    Put(v[4], a, b, col);
}

void DGuiComponent::DrawGrid(float x, float y, float w, float h, int columns, int rows, const DColor& c)
{
    if (columns <= 0 || rows <= 0)
        return;
    // Both outer borders are included, so there is one line more than cells each way: 4 columns
    // and 3 rows need 2 x (5 + 4) = 18 vertices. The count must match what the two loops write
    // through v.
    DGuiVertex* v = AllocBatch(2 * (columns + 1 + rows + 1), PGFX_PT_LINELIST, nullptr, false, 1);
    if (!v)
        return;
    const float s = Scale();
    const uint32_t col = c.ToARGB();
    for (int i = 0; i <= columns; ++i) {
        const float lx = (x + float(i) * w / float(columns)) * s;
        Put(*v++, lx, y * s, col);
        Put(*v++, lx, (y + h) * s, col);
    }
    for (int j = 0; j <= rows; ++j) {
        const float ly = (y + float(j) * h / float(rows)) * s;
        Put(*v++, x * s, ly, col);
        Put(*v++, (x + w) * s, ly, col);
    }
}

// Builds the outline as an upper and a lower chain of points, both from left to right, and weaves
// them into one strip. Each cut corner adds a point, so there are 4 to 8 vertices. Size is not
// checked against w and h: two cuts on one side need at least 2 x size between them, or the points
// cross.
void DGuiComponent::DrawCutRect(float x, float y, float w, float h, bool cutTL, bool cutTR, bool cutBR, bool cutBL,
                                float size, const DColor& c, DTexture* texture)
{
    struct P {
        float x, y;
    };
    P top[4], bottom[4];
    int nt = 0, nb = 0;
    if (cutTL) {
        top[nt++] = {x, y + size};
        top[nt++] = {x + size, y};
    } else {
        top[nt++] = {x, y};
    }
    if (cutTR) {
        top[nt++] = {x + w - size, y};
        top[nt++] = {x + w, y + size};
    } else {
        top[nt++] = {x + w, y};
    }
    // Bottom-left comes before bottom-right, unlike the order of the parameters, because the chain
    // has to run from left to right like the upper one.
    if (cutBL) {
        bottom[nb++] = {x, y + h - size};
        bottom[nb++] = {x + size, y + h};
    } else {
        bottom[nb++] = {x, y + h};
    }
    if (cutBR) {
        bottom[nb++] = {x + w - size, y + h};
        bottom[nb++] = {x + w, y + h - size};
    } else {
        bottom[nb++] = {x + w, y + h};
    }
    DGuiVertex* v = AllocBatch(nt + nb, PGFX_PT_TRIANGLESTRIP, texture, false, 1);
    if (!v)
        return;
    // Alternating from left to right, starting on the side with more points (the extra
    // points then fan from the other side's last one, which keeps the strip inside).
    const float s = Scale();
    const uint32_t col = c.ToARGB();
    const P* first = nb > nt ? bottom : top;
    const P* second = nb > nt ? top : bottom;
    const int n1 = nb > nt ? nb : nt, n2 = nb > nt ? nt : nb;
    int i = 0, j = 0, k = 0;
    while (i < n1 || j < n2) {
        // Even steps take from the longer chain and odd steps from the shorter until one runs out.
        // With only the top-left corner cut, the order is top 0, bottom 0, top 1, bottom 1, top 2.
        const P& p = (i < n1 && (k % 2 == 0 || j >= n2)) ? first[i++] : second[j++];
        const float px = Snap(p.x * s), py = Snap(p.y * s);
        float u = 0, t = 0;
        PixelUV(texture, px, py, u, t);
        Put(v[k++], px, py, col, u, t);
    }
}

// points holds count pairs of x and y, each relative to the given x, y and in virtual units. A
// single point takes a batch but draws nothing, as it makes no line.
void DGuiComponent::DrawPolyline(float x, float y, const float* points, int count, const DColor& c)
{
    if (!points || count <= 0)
        return;
    DGuiVertex* v = AllocBatch(count, PGFX_PT_LINESTRIP, nullptr, false, 1);
    if (!v)
        return;
    const float s = Scale();
    const uint32_t col = c.ToARGB();
    for (int i = 0; i < count; ++i)
        Put(v[i], (x + points[2 * i]) * s, (y + points[2 * i + 1]) * s, col);
}

void DGuiComponent::DrawTrapezoid(float left, float baseY, float innerLeft, float topY, float innerRight, float right,
                                  DTexture* texture, const DColor& c)
{
    const float s = Scale();
    DGuiVertex* v = AllocBatch(6, PGFX_PT_TRIANGLELIST, texture, false, 1);
    if (v) {
        const uint32_t col = c.ToARGB();
        // The two sloping ends, left and right; the middle part follows as a separate rectangle.
        const float pts[6][2] = {{left, baseY},       {innerLeft, topY},  {innerLeft, baseY},
                                 {innerRight, baseY}, {innerRight, topY}, {right, baseY}};
        for (int i = 0; i < 6; ++i) {
            float u = 0, t = 0;
            PixelUV(texture, pts[i][0] * s, pts[i][1] * s, u, t);
            Put(v[i], pts[i][0] * s, pts[i][1] * s, col, u, t);
        }
    }
    // The corners are passed in pixels with snap off, so they meet the triangles exactly. min and
    // max keep the rectangle upright when topY lies below baseY.
    DrawRect(innerLeft * s, std::min(topY, baseY) * s, innerRight * s, std::max(topY, baseY) * s, c, texture, false);
}

void DGuiComponent::DrawArrowRibbon(float x1, float y1, float x2, float y2, const DColor& c, DTexture* texture)
{
    const float s = Scale();
    // Half the width in pixels is also the height of the point, which gives slopes of about 45
    // degrees: x1 0 and x2 19 at scale 1 give d = 10. The shape therefore reaches d above y1 and d
    // below y2.
    const float d = (x2 - x1 + 1.0f) / 2.0f * s;
    const float a = Snap(x1 * s), b = Snap(y1 * s), r = Snap(x2 * s) + 0.5f, e = Snap(y2 * s) + 0.5f;
    const uint32_t col = c.ToARGB();
    if (DGuiVertex* v = AllocBatch(3, PGFX_PT_TRIANGLELIST, texture, false, 1)) {
        Put(v[0], a, b, col);
        Put(v[1], a + d, b - d, col);
        Put(v[2], r, b, col);
    }
    DrawRect(a, b, r, e, c, nullptr, false);
    // Two triangles hang from the lower edge, one at each side, and leave a notch between them
    // that is deepest in the middle.
    if (DGuiVertex* v = AllocBatch(6, PGFX_PT_TRIANGLELIST, texture, false, 1)) {
        Put(v[0], a, e, col);
        Put(v[1], a, e + d, col);
        Put(v[2], a + d, e, col);
        Put(v[3], a + d, e, col);
        Put(v[4], r, e, col);
        Put(v[5], r, e + d, col);
    }
}

// The four vertices are meant for FillImageQuad, which writes them in strip order.
DGuiVertex* DGuiComponent::AllocQuad(DTexture* texture, bool keepStage, int blend)
{
    return AllocBatch(4, PGFX_PT_TRIANGLESTRIP, texture, keepStage, blend);
}

// Takes corners and clip in the same units and does not scale them. False means there is nothing
// to show.
bool DGuiComponent::FillImageQuad(DGuiVertex* v, const DTexture* t, float x1, float y1, float x2, float y2,
                                  uint32_t colour, const PGfxViewport* clip, bool mirror)
{
    if (!v)
        return false;
    // The batch already exists when this runs, so a quad rejected below must still be harmless:
    // with all four vertices at zero it has no area.
    std::memset(v, 0, 4 * sizeof(DGuiVertex));
    float u0 = 0.0f, v0 = 0.0f;
    // The picture may fill only part of the texture: 100 texels in an allocated 128 end at u
    // 0.78125.
    float u1 = t && t->allocWidth ? float(t->width) / float(t->allocWidth) : 1.0f;
    float v1 = t && t->allocHeight ? float(t->height) / float(t->allocHeight) : 1.0f;
    if (clip) {
        const float cx0 = float(clip->X), cy0 = float(clip->Y);
        const float cx1 = cx0 + float(clip->Width), cy1 = cy0 + float(clip->Height);
        // After this test a cut edge lies strictly inside the quad, so w or h is above 0 wherever
        // it divides below.
        if (x2 <= cx0 || x1 >= cx1 || y2 <= cy0 || y1 >= cy1)
            return false;
        const float w = x2 - x1, h = y2 - y1, du = u1 - u0, dv = v1 - v0;
        const float ox1 = x1, oy1 = y1;
        if (x1 < cx0) {
            u0 += du * (cx0 - ox1) / w;
            x1 = cx0;
        }
        if (x2 > cx1) {
            // du and w are those of the uncut quad, so cutting the left edge first does not
            // disturb this one: a quad from 0 to 40 with the clip ending at 30 loses a quarter of
            // du.
            u1 -= du * (x2 - cx1) / w;
            x2 = cx1;
        }
        if (y1 < cy0) {
            v0 += dv * (cy0 - oy1) / h;
            y1 = cy0;
        }
        if (y2 > cy1) {
            v1 -= dv * (y2 - cy1) / h;
            y2 = cy1;
        }
    }
    const float ul = mirror ? 1.0f - u0 : u0, ur = mirror ? 1.0f - u1 : u1;
    Put(v[0], x1, y2, colour, ul, v1);
    Put(v[1], x1, y1, colour, ul, v0);
    Put(v[2], x2, y2, colour, ur, v1);
    Put(v[3], x2, y1, colour, ur, v0);
    return true;
}

bool DGuiComponent::FillRotatedImageQuad(DGuiVertex* v, const DTexture* t, float x1, float y1, float x2, float y2,
                                         uint32_t colour, const PGfxViewport* clip, bool mirror, float angle)
{
    if (!FillImageQuad(v, t, x1, y1, x2, y2, colour, clip, mirror))
        return false;
    // The centre is that of the whole image, as FillImageQuad cuts only its own copies of the
    // corners. A partly clipped image thus turns about the same point as an unclipped one.
    // Clipping is done before the turn.
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        const float dx = v[i].x - cx, dy = v[i].y - cy;
        // The angle is in radians and, with y pointing down, a positive one turns anticlockwise on
        // screen: at a quarter turn a point 10 to the right of the centre moves to 10 above it.
        v[i].x = cx + dx * c + dy * s;
        v[i].y = cy - dx * s + dy * c;
    }
    return true;
}
