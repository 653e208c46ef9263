// The renderer's draw state: the viewport of each monitor, the world, view and projection
// transforms with the products made from them, projecting points onto the screen, and the
// render states and texture stages (blend modes, depth, stage operations, addressing and
// filtering).

#include "engine/DSpace.h"

#include "platform/PGfxDevice.h"

#include <cmath>

namespace {

// Source and destination factors of blend modes 1..10.
constexpr uint32_t kBlendModes[10][2] = {
    {PGFX_BLEND_SRCALPHA, PGFX_BLEND_INVSRCALPHA},     {PGFX_BLEND_ONE, PGFX_BLEND_INVSRCCOLOR},
    {PGFX_BLEND_ONE, PGFX_BLEND_ONE},                  {PGFX_BLEND_SRCALPHA, PGFX_BLEND_ONE},
    {PGFX_BLEND_ZERO, PGFX_BLEND_SRCCOLOR},            {PGFX_BLEND_ZERO, PGFX_BLEND_INVSRCCOLOR},
    {PGFX_BLEND_DESTCOLOR, PGFX_BLEND_ONE},            {PGFX_BLEND_INVDESTCOLOR, PGFX_BLEND_INVSRCCOLOR},
    {PGFX_BLEND_INVSRCALPHA, PGFX_BLEND_INVSRCALPHA}, {PGFX_BLEND_ZERO, PGFX_BLEND_ONE},
};

} // namespace

// =============================================================================================
// Viewport and transforms.

void DSpace::ShowThirds(bool on)
{
    // Thirds are refused while tripleHead is 2, whatever the caller asks.
    thirdsOnDemand = on && tripleHead != 2;
    // With no size yet the old aspect stays, which avoids a division by zero height. For 3840 x
    // 1024, thirds give 1280 / 1024 = 1.25 and the full width gives 3.75.
    if (width > 0 && height > 0)
        aspect = float(Thirds() ? width / 3 : width) / float(height);
}

void DSpace::SetMonitor(int m)
{
    // Monitors count from 1 to 3, left to right; any other number selects the whole width.
    if (m < 1 || m > 3)
        m = 0;
    monitor = m;
    PGfxViewport vp;
    // At width 3840, monitor 2 starts at x = 1280. The division drops remainders: at width 1000
    // each third is 333 wide and the last column belongs to no monitor.
    vp.X = m == 0 ? 0 : uint32_t((m - 1) * (width / 3));
    vp.Y = 0;
    vp.Width = uint32_t(m == 0 ? width : width / 3);
    vp.Height = uint32_t(height);
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    SetViewport(vp);
}

void DSpace::SetViewport(const PGfxViewport& vp)
{
    // Stored even without a device, because Project, ProjectMany and ViewportBits read this copy.
    viewport = vp;
    if (device)
        device->SetViewport(vp);
}

void DSpace::SetWorld(const PMatrix& m)
{
    world = m;
    if (device)
        device->SetTransform(PGFX_TS_WORLD, &m.m[0][0]);
    // Only the products that contain world go stale; view times projection stays usable across
    // world changes.
    m_worldViewValid = m_wvpValid = m_wvInverseValid = false;
    ++stats[DRenderStats::WorldChanges];
}

void DSpace::SetView(const PMatrix& m)
{
    view = m;
    if (device)
        device->SetTransform(PGFX_TS_VIEW, &m.m[0][0]);
    // The view is a factor of all four cached matrices, so every flag falls.
    m_worldViewValid = m_viewProjValid = m_wvpValid = m_wvInverseValid = false;
}

void DSpace::SetProjection(const PMatrix& m)
{
    projection = m;
    if (device)
        device->SetTransform(PGFX_TS_PROJECTION, &m.m[0][0]);
    // World times view and its inverse hold no projection and stay valid.
    m_viewProjValid = m_wvpValid = false;
}

// The product is built on the first request after a change. The reference points at the cached
// member, so its contents change when a later call rebuilds it; copy it to keep an old value.
const PMatrix& DSpace::GetWorldView()
{
    if (!m_worldViewValid) {
        PMatrixMultiply(&m_worldView, &world, &view);
        m_worldViewValid = true;
    }
    return m_worldView;
}

const PMatrix& DSpace::GetViewProjection()
{
    if (!m_viewProjValid) {
        PMatrixMultiply(&m_viewProj, &view, &projection);
        m_viewProjValid = true;
    }
    return m_viewProj;
}

const PMatrix& DSpace::GetWorldViewProjection()
{
    if (!m_wvpValid) {
        // Built on the cached view-projection, so drawing many objects under one camera costs one
        // multiplication per world change instead of two.
        PMatrixMultiply(&m_wvp, &world, &GetViewProjection());
        m_wvpValid = true;
    }
    return m_wvp;
}

const PMatrix& DSpace::GetWorldViewInverse()
{
    if (!m_wvInverseValid) {
        // A matrix that cannot be inverted yields the identity. It is still marked valid, so the
        // failed inversion is not repeated until world or view changes.
        if (!PMatrixInverse(&m_wvInverse, nullptr, &GetWorldView()))
            PMatrixIdentity(&m_wvInverse);
        m_wvInverseValid = true;
    }
    return m_wvInverse;
}

namespace {

// A point through a matrix, divided by w, and the viewport it lands in: the arithmetic that
// Project and ProjectMany share.
struct ScreenMap {
    float width, height, x0, y0;
};

ScreenMap ScreenMapOf(const PGfxViewport& vp)
{
    return {float(vp.Width), float(vp.Height), float(vp.X), float(vp.Y)};
}

// The point over w (x, y, z) and 1 / w.
inline PVector4 OverW(const PVector3& point, const PMatrix& m)
{
    PVector4 p;
    PVec3Transform(&p, &point, &m);
    const float r = 1.0f / p.w;
    return {p.x * r, p.y * r, p.z * r, r};
}

// Maps -1..1 to the viewport rectangle, with y turned over because screen rows grow downward. In a
// 1280 x 1024 viewport at X = 1280, the point (0.5, 0.5) lands at x = 1.5 * 640 + 1280 = 2240 and
// y = 0.5 * 512 = 256. Depth passes through unscaled, whatever MinZ and MaxZ are.
inline PVector3 ToScreen(const PVector4& q, const ScreenMap& s)
{
    return {(q.x + 1.0f) * s.width * 0.5f + s.x0, (1.0f - q.y) * s.height * 0.5f + s.y0, q.z};
}

} // namespace

// Returns 1 for x inside, 2 for y inside and 4 for depth inside, so 7 means the point is visible
// in the viewport. A matrix given by the caller replaces the cached world-view-projection. Both
// outputs are optional and are filled even when the result is 0.
uint32_t DSpace::Project(const PVector3& point, PVector3* screen, const PMatrix* matrix, float* rhw)
{
    const PMatrix& m = matrix ? *matrix : GetWorldViewProjection();
    const PVector4 q = OverW(point, m);
    uint32_t bits = 0;
    // With a negative w, the division mirrors a point behind the eye back into the -1..1 range, so
    // without this test it could count as visible.
    if (q.w > 0.0f) {
        if (q.x >= -1.0f && q.x < 1.0f)
            bits |= 1;
        if (q.y >= -1.0f && q.y < 1.0f)
            bits |= 2;
        if (q.z >= 0.0f && q.z < 1.0f)
            bits |= 4;
    }
    if (screen)
        *screen = ToScreen(q, ScreenMapOf(viewport));
    if (rhw)
        *rhw = q.w;
    return bits;
}

void DSpace::ProjectMany(const PVector3* points, int count, PVector3* screens, float* rhws, const PMatrix* matrix)
{
    // Matrix and viewport are fetched once for the whole batch. No visibility bits come back; a
    // caller that needs them can pass the results to ViewportBits and check the sign of rhw
    // itself. The screens array, and rhws when given, must hold count entries.
    const PMatrix& m = matrix ? *matrix : GetWorldViewProjection();
    const ScreenMap s = ScreenMapOf(viewport);
    for (int i = 0; i < count; ++i) {
        const PVector4 q = OverW(points[i], m);
        screens[i] = ToScreen(q, s);
        if (rhws)
            rhws[i] = q.w;
    }
}

// Same bit meanings as Project, but tested on screen coordinates. Since 1 / w is not known here, a
// point behind the eye can still give 7. Left and top edges count as inside, right and bottom
// edges as outside, so adjoining monitors do not both claim a shared column.
uint32_t DSpace::ViewportBits(const PVector3& s) const
{
    uint32_t bits = 0;
    if (s.x >= float(viewport.X) && s.x < float(viewport.X + viewport.Width))
        bits |= 1;
    if (s.y >= float(viewport.Y) && s.y < float(viewport.Y + viewport.Height))
        bits |= 2;
    if (s.z >= 0.0f && s.z < 1.0f)
        bits |= 4;
    return bits;
}

// =============================================================================================
// States and texture stages.

void DSpace::SetStage(int stage, PGfxTextureStageState type, uint32_t value)
{
    // The per-stage setters below rely on this check: a bad stage number or a missing device makes
    // them do nothing.
    if (device && stage >= 0 && stage < int(PGFX_MAX_STAGES))
        device->SetTextureStageState(uint32_t(stage), type, value);
}

void DSpace::SetDepth(bool test, bool write)
{
    // Without a depth buffer format both depth states are left untouched.
    if (!device || depthFormat == PGFX_FMT_UNKNOWN)
        return;
    device->SetRenderState(PGFX_RS_ZENABLE, test ? 1 : 0);
    device->SetRenderState(PGFX_RS_ZWRITEENABLE, write ? 1 : 0);
}

void DSpace::SetBlendMode(int mode)
{
    if (!device)
        return;
    // Modes outside 1..10, such as 0, switch blending off; the factors last set remain on the
    // device.
    if (mode < 1 || mode > 10) {
        device->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 0);
        return;
    }
    device->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 1);
    // Modes count from 1 and the table from 0: mode 4 reads entry 3, source alpha over one, which
    // adds the source weighted by its alpha.
    device->SetRenderState(PGFX_RS_SRCBLEND, kBlendModes[mode - 1][0]);
    device->SetRenderState(PGFX_RS_DESTBLEND, kBlendModes[mode - 1][1]);
}

void DSpace::SetOp(int stage, PGfxTextureStageState op, PGfxTextureStageState a1, PGfxTextureStageState a2,
                   PGfxTextureStageState a0, int opValue, int arg1, int arg2, int arg0)
{
    SetStage(stage, op, uint32_t(opValue));
    // An argument of -1 means "leave as is": the stage keeps what an earlier call set. The
    // operation itself is sent on every call.
    if (arg1 != -1)
        SetStage(stage, a1, uint32_t(arg1));
    if (arg2 != -1)
        SetStage(stage, a2, uint32_t(arg2));
    if (arg0 != -1)
        SetStage(stage, a0, uint32_t(arg0));
}

void DSpace::SetColorOp(int stage, int op, int arg1, int arg2, int arg0)
{
    SetOp(stage, PGFX_TSS_COLOROP, PGFX_TSS_COLORARG1, PGFX_TSS_COLORARG2, PGFX_TSS_COLORARG0, op, arg1, arg2, arg0);
}

void DSpace::SetAlphaOp(int stage, int op, int arg1, int arg2, int arg0)
{
    SetOp(stage, PGFX_TSS_ALPHAOP, PGFX_TSS_ALPHAARG1, PGFX_TSS_ALPHAARG2, PGFX_TSS_ALPHAARG0, op, arg1, arg2, arg0);
}

void DSpace::DisableStage(int stage)
{
    // Both operations are switched off as well as the texture, so a later user of the stage must
    // set its operations again, not just bind a texture.
    SetStage(stage, PGFX_TSS_COLOROP, PGFX_TOP_DISABLE);
    SetStage(stage, PGFX_TSS_ALPHAOP, PGFX_TOP_DISABLE);
    UnbindTexture(stage);
}

void DSpace::UnbindTexture(int stage)
{
    if (device && stage >= 0 && stage < int(PGFX_MAX_STAGES))
        device->SetTexture(uint32_t(stage), nullptr);
}

void DSpace::SetAddressMode(int stage, uint32_t mode)
{
    // Only U and V are set; a third coordinate keeps its own mode.
    SetStage(stage, PGFX_TSS_ADDRESSU, mode);
    SetStage(stage, PGFX_TSS_ADDRESSV, mode);
}

void DSpace::SetFilter(int stage, uint32_t filter)
{
    // Filtering between mip levels is separate and goes through SetMipFilter.
    SetStage(stage, PGFX_TSS_MAGFILTER, filter);
    SetStage(stage, PGFX_TSS_MINFILTER, filter);
}

void DSpace::SetMipFilter(int stage, uint32_t filter) { SetStage(stage, PGFX_TSS_MIPFILTER, filter); }

void DSpace::SetTexCoordIndex(int stage, uint32_t index) { SetStage(stage, PGFX_TSS_TEXCOORDINDEX, index); }

void DSpace::SetBumpMatrix(int stage, float m00, float m01, float m10, float m11)
{
    // Stage values travel as uint32_t, so the floats are passed as their bit patterns; a plain
    // conversion would turn 0.5 into 0.
    SetStage(stage, PGFX_TSS_BUMPENVMAT00, PGfxFloatBits(m00));
    SetStage(stage, PGFX_TSS_BUMPENVMAT01, PGfxFloatBits(m01));
    SetStage(stage, PGFX_TSS_BUMPENVMAT10, PGfxFloatBits(m10));
    SetStage(stage, PGFX_TSS_BUMPENVMAT11, PGfxFloatBits(m11));
}

void DSpace::SetBumpLuminance(int stage, float scale, float offset)
{
    SetStage(stage, PGFX_TSS_BUMPENVLSCALE, PGfxFloatBits(scale));
    SetStage(stage, PGFX_TSS_BUMPENVLOFFSET, PGfxFloatBits(offset));
}

void DSpace::SetTextureFactor(uint32_t colour)
{
    // One value for the whole device, shared by every stage that uses the factor as an argument.
    if (device)
        device->SetRenderState(PGFX_RS_TEXTUREFACTOR, colour);
}
