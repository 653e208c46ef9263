/*
 * Sets up a device's starting state, counts its references and ties the life of its resources to
 * its own. The constructor fills only plain members; InitCommon then makes the surfaces and
 * default states, and the last Release undoes it all. In between, live resources sit on a doubly
 * linked list threaded through the resources themselves, so that the device can detach those that
 * outlast it. Backend work goes through the virtual Bk calls.
 */
#include "platform/PGfxDevice.h"

#include <cstring>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

// =============================================================================================
// Device: construction, references, life of the resources.

PGfxDevice::PGfxDevice(bool isNull, const PGfxPresentParams& params, const PGfxCaps& caps)
    : m_isNull(isNull), m_params(params), m_caps(caps)
{
    // The matrices have no initialisers in the class, so they hold garbage until filled here.
    std::memcpy(m_world, kIdentity, sizeof m_world);
    std::memcpy(m_view, kIdentity, sizeof m_view);
    std::memcpy(m_proj, kIdentity, sizeof m_proj);
    for (auto& t : m_texMat)
        std::memcpy(t, kIdentity, sizeof t);
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 repeats the byte in both halves, so the ramp is linear over the full
        // 16 bits: 128 gives 32896 (0x8080) and 255 gives 65535.
        uint16_t v = uint16_t(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = v;
    }
}

// Empty because teardown needs the backend's virtual functions, and the derived part is already
// gone when this runs; Release does that work before the delete.
PGfxDevice::~PGfxDevice() = default;

// Kept apart from the constructor because a virtual call made there would not reach the derived
// backend. On false, whatever was already made stays in its member, and Release copes with the
// null ones.
bool PGfxDevice::InitCommon(PGfxFormat bbFormat)
{
    m_backBuffer = NewSurface(PGfxSurfaceKind::BackBuffer, m_params.Width, m_params.Height, bbFormat,
                              PGFX_USAGE_RENDERTARGET, PGFX_POOL_DEFAULT, true);
    if (!m_backBuffer)
        return false;
    if (m_params.DepthStencilFormat != PGFX_FMT_UNKNOWN) {
        m_autoDepth = NewSurface(PGfxSurfaceKind::DepthStencil, m_params.Width, m_params.Height,
                                 m_params.DepthStencilFormat, PGFX_USAGE_DEPTHSTENCIL, PGFX_POOL_DEFAULT, false);
        if (!m_autoDepth)
            return false;
    }
    // The current target and the back buffer are one surface held through two pointers, so each
    // takes its own reference; Release drops both.
    m_target = m_backBuffer;
    m_target->AddRef();
    m_depth = m_autoDepth;
    if (m_depth)
        m_depth->AddRef();
    m_viewport = {0, 0, m_params.Width, m_params.Height, 0.0f, 1.0f};

    // The states a freshly made device starts with.
    uint32_t* rs = m_rs;
    // Depth testing starts on only if the parameters asked for a depth surface. States not listed
    // here stay 0 from the array's initialiser.
    rs[PGFX_RS_ZENABLE] = m_autoDepth ? PGFX_ZB_TRUE : PGFX_ZB_FALSE;
    rs[PGFX_RS_FILLMODE] = PGFX_FILL_SOLID;
    rs[PGFX_RS_SHADEMODE] = PGFX_SHADE_GOURAUD;
    rs[PGFX_RS_ZWRITEENABLE] = 1;
    rs[PGFX_RS_LASTPIXEL] = 1;
    rs[PGFX_RS_SRCBLEND] = PGFX_BLEND_ONE;
    rs[PGFX_RS_DESTBLEND] = PGFX_BLEND_ZERO;
    rs[PGFX_RS_CULLMODE] = PGFX_CULL_CCW;
    rs[PGFX_RS_ZFUNC] = PGFX_CMP_LESSEQUAL;
    rs[PGFX_RS_ALPHAFUNC] = PGFX_CMP_ALWAYS;
    rs[PGFX_RS_FOGSTART] = PGfxFloatBits(0.0f);
    rs[PGFX_RS_FOGEND] = PGfxFloatBits(1.0f);
    rs[PGFX_RS_FOGDENSITY] = PGfxFloatBits(1.0f);
    rs[PGFX_RS_STENCILFAIL] = PGFX_STENCILOP_KEEP;
    rs[PGFX_RS_STENCILZFAIL] = PGFX_STENCILOP_KEEP;
    rs[PGFX_RS_STENCILPASS] = PGFX_STENCILOP_KEEP;
    rs[PGFX_RS_STENCILFUNC] = PGFX_CMP_ALWAYS;
    rs[PGFX_RS_STENCILMASK] = 0xFFFFFFFFu;
    rs[PGFX_RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[PGFX_RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[PGFX_RS_CLIPPING] = 1;
    rs[PGFX_RS_LIGHTING] = 1;
    rs[PGFX_RS_COLORVERTEX] = 1;
    rs[PGFX_RS_LOCALVIEWER] = 1;
    rs[PGFX_RS_DIFFUSEMATERIALSOURCE] = PGFX_MCS_COLOR1;
    rs[PGFX_RS_SPECULARMATERIALSOURCE] = PGFX_MCS_COLOR2;
    rs[PGFX_RS_AMBIENTMATERIALSOURCE] = PGFX_MCS_MATERIAL;
    rs[PGFX_RS_EMISSIVEMATERIALSOURCE] = PGFX_MCS_MATERIAL;
    rs[PGFX_RS_POINTSIZE] = PGfxFloatBits(1.0f);
    rs[PGFX_RS_POINTSIZE_MAX] = PGfxFloatBits(1.0f);
    rs[PGFX_RS_POINTSCALE_A] = PGfxFloatBits(1.0f);
    rs[PGFX_RS_MULTISAMPLEANTIALIAS] = 1;
    rs[PGFX_RS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[PGFX_RS_COLORWRITEENABLE] = 0xF;
    rs[PGFX_RS_BLENDOP] = PGFX_BLENDOP_ADD;
    for (uint32_t s = 0; s < PGFX_MAX_STAGES; ++s) {
        uint32_t* t = m_tss[s];
        // Only stage 0 starts active; the later ones are disabled until the caller sets them.
        t[PGFX_TSS_COLOROP] = s == 0 ? PGFX_TOP_MODULATE : PGFX_TOP_DISABLE;
        t[PGFX_TSS_COLORARG1] = PGFX_TA_TEXTURE;
        t[PGFX_TSS_COLORARG2] = PGFX_TA_CURRENT;
        t[PGFX_TSS_ALPHAOP] = s == 0 ? PGFX_TOP_SELECTARG1 : PGFX_TOP_DISABLE;
        t[PGFX_TSS_ALPHAARG1] = PGFX_TA_TEXTURE;
        t[PGFX_TSS_ALPHAARG2] = PGFX_TA_CURRENT;
        // Each stage starts with the coordinate set of its own number: stage 2 reads set 2.
        t[PGFX_TSS_TEXCOORDINDEX] = s;
        t[PGFX_TSS_ADDRESSU] = PGFX_TADDRESS_WRAP;
        t[PGFX_TSS_ADDRESSV] = PGFX_TADDRESS_WRAP;
        t[PGFX_TSS_ADDRESSW] = PGFX_TADDRESS_WRAP;
        t[PGFX_TSS_MAGFILTER] = PGFX_TEXF_POINT;
        t[PGFX_TSS_MINFILTER] = PGFX_TEXF_POINT;
        t[PGFX_TSS_MIPFILTER] = PGFX_TEXF_NONE;
        t[PGFX_TSS_MAXANISOTROPY] = 1;
        t[PGFX_TSS_COLORARG0] = PGFX_TA_CURRENT;
        t[PGFX_TSS_ALPHAARG0] = PGFX_TA_CURRENT;
        t[PGFX_TSS_RESULTARG] = PGFX_TA_CURRENT;
    }
    // Called last, so the backend finds the target, depth surface and viewport already in place.
    BkTargetChanged();
    return true;
}

uint32_t PGfxDevice::AddRef() { return ++m_refs; }

uint32_t PGfxDevice::Release()
{
    // Also stops a nested call during teardown, when the count is already 0, from deleting the
    // device twice.
    if (m_refs == 0)
        return 0;
    if (--m_refs > 0)
        return m_refs;
    for (auto& t : m_textures)
        if (t) {
            t->Release();
            t = nullptr;
        }
    for (auto& s : m_stream)
        if (s) {
            s->Release();
            s = nullptr;
        }
    if (m_indices) {
        m_indices->Release();
        m_indices = nullptr;
    }
    // The pointers are copied out and the members cleared first, so no member refers to a surface
    // while it is being released. A surface held twice appears twice here, once for each
    // reference.
    PGfxSurface* held[4] = {m_target, m_depth, m_backBuffer, m_autoDepth};
    m_target = m_depth = m_backBuffer = m_autoDepth = nullptr;
    for (PGfxSurface* s : held)
        if (s)
            s->Release();
    // Must follow the releases above, so that only resources still referenced elsewhere are left
    // to detach, and precede the delete, while the backend still exists.
    OrphanAll();
    delete this;
    return 0;
}

void PGfxDevice::LinkLive(PGfxResource* r)
{
    ++m_stats.resourcesMade;
    // New resources go in at the head, so linking never walks the list.
    r->m_livePrev = nullptr;
    r->m_liveNext = m_live;
    if (m_live)
        m_live->m_livePrev = r;
    m_live = r;
}

void PGfxDevice::ResourceDestroyed(PGfxResource* r)
{
    // The backend frees its side first, while the resource is still linked and whole.
    BkDestroy(r);
    if (r->m_livePrev)
        r->m_livePrev->m_liveNext = r->m_liveNext;
    else if (m_live == r)
        m_live = r->m_liveNext;
    if (r->m_liveNext)
        r->m_liveNext->m_livePrev = r->m_livePrev;
    r->m_livePrev = r->m_liveNext = nullptr;
}

void PGfxDevice::OrphanAll()
{
    while (m_live) {
        PGfxResource* r = m_live;
        BkDestroy(r);
        // The next link is read before it is cleared below; moving the head on each pass is what
        // ends the loop.
        m_live = r->m_liveNext;
        r->m_livePrev = r->m_liveNext = nullptr;
        // The resource itself is not deleted: its holders may still release it later, and the null
        // tells it that the device is gone.
        r->m_device = nullptr;
        // A texture's surfaces carry device pointers of their own, which would otherwise dangle
        // after the delete.
        if (r->m_type == PGFX_RTYPE_TEXTURE || r->m_type == PGFX_RTYPE_CUBETEXTURE) {
            auto* t = static_cast<PGfxBaseTexture*>(r);
            for (PGfxSurface* s : t->m_surfaces)
                s->m_device = nullptr;
        }
    }
}

// =============================================================================================
// Abilities.

uint32_t PGfxDevice::GetAvailableTextureMem() { return BkAvailableTextureMem(); }
