#include "engine/DReducedPass.h"

#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

DReducedPass::DReducedPass(DSpace* space, int divisor)
    : m_space(space), m_divisor(divisor < 1 ? 1 : divisor), m_scale(1.0f / float(m_divisor))
{
}

DReducedPass::~DReducedPass()
{
    for (Target& t : m_targets)
        t.Free();
    m_kept.Free();
}

void DReducedPass::Target::Free()
{
    if (depth)
        depth->Release();
    if (surface)
        surface->Release();
    if (texture)
        texture->Release();
    depth = surface = nullptr;
    texture = nullptr;
    width = height = 0;
}

bool DReducedPass::Ensure(Target& t, int divisor, bool withDepth)
{
    PGfxDevice* device = m_space->device;
    const uint32_t w = uint32_t(m_space->width) / uint32_t(divisor);
    const uint32_t h = uint32_t(m_space->height) / uint32_t(divisor);
    if (w == 0 || h == 0)
        return false;
    if (w != t.width || h != t.height)
        t.Free();
    if (!t.texture) {
        // The back buffer's own kind of pixels, so that drawing into either works alike.
        const PGfxFormat format =
            m_space->backBufferFormat == PGFX_FMT_A8R8G8B8 ? PGFX_FMT_A8R8G8B8 : PGFX_FMT_X8R8G8B8;
        t.texture = device->CreateTexture(w, h, 1, PGFX_USAGE_RENDERTARGET, format, PGFX_POOL_DEFAULT);
        if (!t.texture)
            return false;
        t.surface = t.texture->GetSurfaceLevel(0);
        if (!t.surface) {
            t.Free();
            return false;
        }
        t.width = w;
        t.height = h;
    }
    if (withDepth && !t.depth) {
        if (m_space->depthFormat == PGFX_FMT_UNKNOWN || !m_space->depthSurface)
            return false;
        t.depth = device->CreateDepthStencilSurface(w, h, m_space->depthFormat);
        if (!t.depth)
            return false;
    }
    return true;
}

bool DReducedPass::Begin(bool withDepth, bool coarse)
{
    if (m_divisor < 2 || !DrawingToWholeBackBuffer())
        return false;
    PGfxDevice* device = m_space->device;
    const int divisor = coarse ? 2 * m_divisor : m_divisor;
    Target& t = m_targets[coarse ? 1 : 0];
    if (!Ensure(t, divisor, withDepth))
        return false;
    if (withDepth && !device->StretchDepth(m_space->depthSurface, t.depth))
        return false;
    if (!device->SetRenderTarget(t.surface, withDepth ? t.depth : nullptr))
        return false;
    device->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0);
    m_scale = 1.0f / float(divisor);
    m_current = &t;
    m_active = true;
    return true;
}

void DReducedPass::Prepare()
{
    for (bool coarse : {false, true})
        if (Begin(true, coarse))
            End(Add);
    // And the stretch a backdrop is laid in place with (the renderer makes its code at the
    // first): from the coarse surface into the other, which every layer clears as it begins.
    if (m_targets[0].surface && m_targets[1].surface)
        m_space->device->StretchColor(m_targets[1].surface, m_targets[0].surface);
}

bool DReducedPass::BeginBackdrop()
{
    if (!m_space || !m_space->backBuffer || m_space->backBuffer->DrawnSinceClear())
        return false;
    return Begin(false);
}

bool DReducedPass::DrawingToWholeBackBuffer() const
{
    PGfxDevice* device = m_space ? m_space->device : nullptr;
    if (m_active || !device || !m_space->backBuffer)
        return false;
    PGfxSurface* current = device->GetRenderTarget();
    if (current)
        current->Release();
    if (current != m_space->backBuffer)
        return false;
    PGfxViewport vp = {};
    device->GetViewport(vp);
    return vp.X == 0 && vp.Y == 0 && vp.Width == uint32_t(m_space->width) && vp.Height == uint32_t(m_space->height);
}

namespace {

template <class T> void Put(std::vector<uint8_t>& key, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    key.insert(key.end(), bytes, bytes + sizeof value);
}

// What of the device's state a draw's picture may depend on, the projection, the viewport and
// the view last (in that order: SameBackdrop reads them back from the key's end).
void PutDeviceState(std::vector<uint8_t>& key, PGfxDevice* device)
{
    static constexpr PGfxTransformState kTransforms[] = {PGFX_TS_WORLD, PGfxTransformState(PGFX_TS_TEXTURE0),
                                                         PGfxTransformState(PGFX_TS_TEXTURE0 + 1)};
    for (PGfxTransformState t : kTransforms) {
        float m[16] = {};
        device->GetTransform(t, m);
        Put(key, m);
    }
    for (uint32_t r = 0; r < PGFX_RS_COUNT; ++r)
        Put(key, device->GetRenderState(PGfxRenderState(r)));
    for (uint32_t stage = 0; stage < 4; ++stage) {
        for (uint32_t t = 0; t < PGFX_TSS_COUNT; ++t)
            Put(key, device->GetTextureStageState(stage, PGfxTextureStageState(t)));
        PGfxBaseTexture* texture = device->GetTexture(stage);
        Put(key, texture ? texture->Identity() : uint64_t(0));
        if (texture)
            texture->Release();
    }
    Put(key, device->GetVertexShader());
    Put(key, device->GetPixelShader());
}

struct KeyTail {
    float projection[16];
    PGfxViewport viewport;
    float view[16];
};
static_assert(sizeof(KeyTail) == 64 + 24 + 64, "the key's tail is packed");

void PutTail(std::vector<uint8_t>& key, PGfxDevice* device)
{
    KeyTail tail = {};
    device->GetTransform(PGFX_TS_PROJECTION, tail.projection);
    device->GetViewport(tail.viewport);
    device->GetTransform(PGFX_TS_VIEW, tail.view);
    Put(key, tail);
}

// How far, in pixels at most, a point drawn through view b lands from where it lands through
// view a, when the two views differ only in how they turn about the eye (the world's origin)
// and the projection is a perspective one (points ahead of the eye, the view's axis through
// the viewport's centre or beside it); infinity otherwise. For any point p of the world, the
// two views put it at pA and pB: with no translation in either, |pB - pA| <= |p| e, where e is
// the size of B - A (the root of the sum of the squares of its nine entries, never less than
// the largest stretch B - A gives a vector), and |pA| is |p| (A turns). A point at view-space
// (x, y, z) lands at sx = w/2 (1 + (P11 x + P31 z) / z): moved by d (|d| <= e |v|), sx moves
// by at most w/2 P11 (|dx| / z + |x| |dz| / z^2) <= w/2 P11 e (1 + |x| / z) |v| / z. On the
// screen |x| / z <= (1 + |P31|) / P11 =: a and |v| / z = sqrt(1 + (x/z)^2 + (y/z)^2) <= s, the
// same for y with b. (A point just off the screen that comes onto it moves as little.)
double TurnInPixels(const KeyTail& from, const KeyTail& to)
{
    const float* A = from.view;
    const float* B = to.view;
    for (int i : {3, 7, 11, 12, 13, 14})
        if (A[i] != 0.0f || B[i] != 0.0f)
            return HUGE_VAL;
    if (A[15] != 1.0f || B[15] != 1.0f)
        return HUGE_VAL;
    const float* P = from.projection;
    // The perspective of PMatrixPerspectiveFovLH and its off-centre kin: w = z.
    for (int i : {1, 2, 3, 4, 6, 7, 12, 13, 15})
        if (P[i] != 0.0f)
            return HUGE_VAL;
    if (P[11] != 1.0f || !(P[0] > 0.0f) || !(P[5] > 0.0f))
        return HUGE_VAL;
    double e2 = 0.0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const double d = double(B[row * 4 + col]) - double(A[row * 4 + col]);
            e2 += d * d;
        }
    const double e = std::sqrt(e2);
    // The view's rows are turned axes: lengths near one (rounding) and no shear worth a name.
    const double a = (1.0 + std::fabs(double(P[8]))) / double(P[0]);
    const double b = (1.0 + std::fabs(double(P[9]))) / double(P[5]);
    const double s = std::sqrt(1.0 + a * a + b * b);
    const double mx = 0.5 * double(from.viewport.Width) * double(P[0]) * (1.0 + a);
    const double my = 0.5 * double(from.viewport.Height) * double(P[5]) * (1.0 + b);
    return std::max(mx, my) * s * e;
}

} // namespace

bool DReducedPass::SameBackdrop(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.size() < sizeof(KeyTail))
        return false;
    const size_t head = a.size() - sizeof(KeyTail);
    if (!std::equal(a.begin(), a.begin() + std::ptrdiff_t(head + offsetof(KeyTail, view)),
                    b.begin()))
        return false;
    if (std::equal(a.begin() + std::ptrdiff_t(head), a.end(), b.begin() + std::ptrdiff_t(head)))
        return true;
    KeyTail ta, tb;
    std::memcpy(&ta, a.data() + head, sizeof ta);
    std::memcpy(&tb, b.data() + head, sizeof tb);
    return TurnInPixels(ta, tb) < kStillTurnPixels;
}

bool DReducedPass::ReuseBackdrop(std::vector<uint8_t>& key)
{
    if (!m_space || !m_space->device)
        return false;
    PutDeviceState(key, m_space->device);
    Put(key, m_space->backBuffer ? m_space->backBuffer->Identity() : uint64_t(0));
    PutTail(key, m_space->device);
    if (!keepBackdrops || !DrawingToWholeBackBuffer() || m_space->backBuffer->DrawnSinceClear() || !m_kept.surface ||
        !SameBackdrop(m_keptKey, key))
        return false;
    // The kept layer goes back into the layer's surface and is laid in place as drawing it
    // ends (End(Replace)): the picture drawing the backdrop anew gives.
    Target& layer = m_targets[0];
    if (!Ensure(layer, m_divisor, false) || layer.width != m_kept.width || layer.height != m_kept.height ||
        !m_space->device->CopyRects(m_kept.surface, nullptr, 0, layer.surface, nullptr))
        return false;
    m_current = &layer;
    m_rects.assign(1, PGfxRect{0, 0, m_space->width, m_space->height});
    Finish(Replace, m_rects);
    m_drawnKey = key;
    return true;
}

void DReducedPass::KeepBackdrop(const std::vector<uint8_t>& key)
{
    if (!keepBackdrops)
        return; // (what was kept stays; its key still says what it shows)
    // Only a backdrop shown alike twice running (drawn, or copied and then drawn again as a
    // slow turn left the kept one behind) is kept: the sky stands still then, and the frames
    // after it copy the picture. While the camera moves, every frame draws a backdrop
    // of its own, and a copy of each would be a whole screen written for nothing, into a
    // surface of the screen's size that a battle seen from a moving camera never needs.
    const bool still = !key.empty() && SameBackdrop(key, m_drawnKey);
    m_drawnKey = key;
    m_keptKey.clear();
    if (!still || !EnsureKept())
        return;
    if (m_space->device->CopyRects(m_targets[0].surface, nullptr, 0, m_kept.surface, nullptr))
        m_keptKey = key;
}

bool DReducedPass::EnsureKept()
{
    const Target& layer = m_targets[0];
    if (!m_space || !m_space->device || !layer.surface)
        return false;
    const uint32_t w = layer.width, h = layer.height;
    if (m_kept.width != w || m_kept.height != h) {
        m_kept.Free();
        m_keptKey.clear();
    }
    if (!m_kept.texture) {
        const PGfxFormat format = layer.surface->Format();
        m_kept.texture = m_space->device->CreateTexture(w, h, 1, PGFX_USAGE_RENDERTARGET, format, PGFX_POOL_DEFAULT);
        m_kept.surface = m_kept.texture ? m_kept.texture->GetSurfaceLevel(0) : nullptr;
        if (!m_kept.surface) {
            m_kept.Free();
            return false;
        }
        m_kept.width = w;
        m_kept.height = h;
    }
    return true;
}

void DReducedPass::End(Composite how, const PGfxRect* area)
{
    if (!m_active)
        return;
    // A texel stands for 1 / scale pixels and its filtering reaches as far again around it.
    const int width = m_space->width, height = m_space->height;
    PGfxRect whole = {0, 0, width, height};
    if (area && how == Add) {
        const int reach = 2 * int(std::lround(1.0f / m_scale));
        whole = {std::max(0, area->left - reach), std::max(0, area->top - reach), std::min(width, area->right + reach),
                 std::min(height, area->bottom + reach)};
    }
    m_rects.clear();
    if (whole.right > whole.left && whole.bottom > whole.top)
        m_rects.push_back(whole); // (else nothing was drawn where the layer could show)
    Finish(how, m_rects);
}

void DReducedPass::End(Composite how, const std::vector<PGfxRect>& parts)
{
    if (!m_active)
        return;
    if (how == Replace) {
        End(Replace);
        return;
    }
    const int width = m_space->width, height = m_space->height;
    const int reach = 2 * int(std::lround(1.0f / m_scale));
    const int columns = (width + kCoverTile - 1) / kCoverTile, rows = (height + kCoverTile - 1) / kCoverTile;
    m_tiles.assign(size_t(std::max(columns, 0)) * size_t(std::max(rows, 0)), 0);
    for (const PGfxRect& p : parts) {
        const int left = std::max(0, p.left - reach), top = std::max(0, p.top - reach);
        const int right = std::min(width, p.right + reach), bottom = std::min(height, p.bottom + reach);
        if (right <= left || bottom <= top)
            continue;
        for (int y = top / kCoverTile; y <= (bottom - 1) / kCoverTile; ++y)
            std::fill_n(m_tiles.begin() + std::ptrdiff_t(y * columns + left / kCoverTile),
                        (right - 1) / kCoverTile - left / kCoverTile + 1, uint8_t(1));
    }
    // The runs of marked tiles along each row of tiles, a rectangle carried on down while the
    // row below has the same run.
    m_rects.clear();
    for (int y = 0; y < rows; ++y) {
        const int top = y * kCoverTile, bottom = std::min(height, top + kCoverTile);
        for (int x = 0; x < columns;) {
            if (!m_tiles[size_t(y * columns + x)]) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < columns && m_tiles[size_t(y * columns + x)])
                ++x;
            const int left = first * kCoverTile, right = std::min(width, x * kCoverTile);
            auto above = std::find_if(m_rects.begin(), m_rects.end(), [&](const PGfxRect& r) {
                return r.bottom == top && r.left == left && r.right == right;
            });
            if (above != m_rects.end())
                above->bottom = bottom;
            else
                m_rects.push_back({left, top, right, bottom});
        }
    }
    Finish(how, m_rects);
}

void DReducedPass::Finish(Composite how, const std::vector<PGfxRect>& rects)
{
    m_active = false;
    PGfxDevice* device = m_space->device;
    device->SetRenderTarget(m_space->backBuffer, m_space->depthSurface);
    device->SetViewport(m_space->viewport);
    if (rects.empty())
        return;
    // A whole layer in place of what is there (a backdrop): the device's filtered stretch lays
    // the same picture as the quad below without a draw, which a software rasteriser does at a
    // fraction of the cost of running the quad through its pixel pipeline. The quad where the
    // device cannot.
    if (how == Replace && device->StretchColor(m_current->surface, m_space->backBuffer))
        return;

    // The layer over the back buffer, each texel over the pixels it stands for: pixel x at
    // u = (x + 0.5) / w, so that a part of the screen shows what the whole would there (and
    // rectangles side by side, each pixel drawn once, what one over them all would).
    const float w = float(m_space->width), h = float(m_space->height);
    m_quads.clear();
    for (const PGfxRect& r : rects) {
        const float x0 = float(r.left) - 0.5f, x1 = float(r.right) - 0.5f, y0 = float(r.top) - 0.5f,
                    y1 = float(r.bottom) - 0.5f;
        const float u0 = float(r.left) / w, u1 = float(r.right) / w, v0 = float(r.top) / h, v1 = float(r.bottom) / h;
        const DTexture::QuadVertex a = {x0, y1, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
                                   b = {x0, y0, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
                                   c = {x1, y1, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1},
                                   d = {x1, y0, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0};
        if (rects.size() == 1) {
            m_quads.insert(m_quads.end(), {a, b, c, d}); // a strip
        } else {
            m_quads.insert(m_quads.end(), {a, b, c, c, b, d});
        }
    }
    // The states changed here go back as they were.
    static constexpr PGfxRenderState kStates[] = {PGFX_RS_FOGENABLE, PGFX_RS_ZENABLE,  PGFX_RS_ZWRITEENABLE,
                                                  PGFX_RS_ALPHABLENDENABLE, PGFX_RS_SRCBLEND, PGFX_RS_DESTBLEND};
    static constexpr PGfxTextureStageState kStage0[] = {
        PGFX_TSS_COLOROP,  PGFX_TSS_COLORARG1, PGFX_TSS_ALPHAOP,   PGFX_TSS_ALPHAARG1, PGFX_TSS_ADDRESSU,
        PGFX_TSS_ADDRESSV, PGFX_TSS_MAGFILTER, PGFX_TSS_MINFILTER, PGFX_TSS_MIPFILTER};
    uint32_t states[std::size(kStates)], stage0[std::size(kStage0)];
    for (size_t i = 0; i < std::size(kStates); ++i)
        states[i] = device->GetRenderState(kStates[i]);
    for (size_t i = 0; i < std::size(kStage0); ++i)
        stage0[i] = device->GetTextureStageState(0, kStage0[i]);
    const uint32_t stage1 = device->GetTextureStageState(1, PGFX_TSS_COLOROP);
    PGfxBaseTexture* bound = device->GetTexture(0);

    device->SetRenderState(PGFX_RS_FOGENABLE, 0);
    device->SetRenderState(PGFX_RS_ZENABLE, 0);
    device->SetRenderState(PGFX_RS_ZWRITEENABLE, 0);
    m_space->SetBlendMode(how == Add ? 3 : 0);
    device->SetTexture(0, m_current->texture);
    m_space->SetColorOp(0, PGFX_TOP_SELECTARG1, PGFX_TA_TEXTURE);
    m_space->SetAlphaOp(0, PGFX_TOP_SELECTARG1, PGFX_TA_TEXTURE);
    m_space->SetAddressMode(0, PGFX_TADDRESS_CLAMP);
    m_space->SetFilter(0, PGFX_TEXF_LINEAR);
    m_space->SetMipFilter(0, PGFX_TEXF_NONE);
    device->SetTextureStageState(1, PGFX_TSS_COLOROP, PGFX_TOP_DISABLE);
    device->SetVertexShader(DTexture::QuadFvf);
    const uint32_t triangles = uint32_t(2 * rects.size());
    if (device->DrawPrimitiveUP(rects.size() == 1 ? PGFX_PT_TRIANGLESTRIP : PGFX_PT_TRIANGLELIST, triangles,
                                m_quads.data(), sizeof(DTexture::QuadVertex)))
        m_space->CountTriangles(triangles);

    for (size_t i = 0; i < std::size(kStates); ++i)
        device->SetRenderState(kStates[i], states[i]);
    for (size_t i = 0; i < std::size(kStage0); ++i)
        device->SetTextureStageState(0, kStage0[i], stage0[i]);
    device->SetTextureStageState(1, PGFX_TSS_COLOROP, stage1);
    device->SetTexture(0, bound);
    if (bound)
        bound->Release();
}
