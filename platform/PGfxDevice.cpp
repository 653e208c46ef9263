#include "platform/PGfxDevice.h"

#include "platform/PGfxPixels.h"

#include <algorithm>
#include <cstring>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr uint32_t kMaxLightIndex = 4096;

// Render states that change the generated fixed-function program (the others are values or
// plain rasteriser states).
bool AffectsProgram(uint32_t state)
{
    switch (state) {
    case PGFX_RS_ALPHATESTENABLE:
    case PGFX_RS_ALPHAFUNC:
    case PGFX_RS_FOGENABLE:
    case PGFX_RS_SPECULARENABLE:
    case PGFX_RS_FOGTABLEMODE:
    case PGFX_RS_RANGEFOGENABLE:
    case PGFX_RS_LIGHTING:
    case PGFX_RS_FOGVERTEXMODE:
    case PGFX_RS_COLORVERTEX:
    case PGFX_RS_LOCALVIEWER:
    case PGFX_RS_NORMALIZENORMALS:
    case PGFX_RS_DIFFUSEMATERIALSOURCE:
    case PGFX_RS_SPECULARMATERIALSOURCE:
    case PGFX_RS_AMBIENTMATERIALSOURCE:
    case PGFX_RS_EMISSIVEMATERIALSOURCE:
        return true;
    default:
        return false;
    }
}

bool StageStateAffectsProgram(uint32_t type)
{
    switch (type) {
    case PGFX_TSS_COLOROP:
    case PGFX_TSS_COLORARG1:
    case PGFX_TSS_COLORARG2:
    case PGFX_TSS_ALPHAOP:
    case PGFX_TSS_ALPHAARG1:
    case PGFX_TSS_ALPHAARG2:
    case PGFX_TSS_TEXCOORDINDEX:
    case PGFX_TSS_TEXTURETRANSFORMFLAGS:
    case PGFX_TSS_COLORARG0:
    case PGFX_TSS_ALPHAARG0:
    case PGFX_TSS_RESULTARG:
        return true;
    default:
        return false;
    }
}

bool IsColourRenderable(PGfxFormat f)
{
    switch (f) {
    case PGFX_FMT_A8R8G8B8:
    case PGFX_FMT_X8R8G8B8:
    case PGFX_FMT_R5G6B5:
    case PGFX_FMT_X1R5G5B5:
    case PGFX_FMT_A1R5G5B5:
    case PGFX_FMT_A4R4G4B4:
    case PGFX_FMT_X4R4G4B4:
        return true;
    default:
        return false;
    }
}

bool IsDepthFormat(PGfxFormat f)
{
    return f == PGFX_FMT_D16 || f == PGFX_FMT_D24S8 || f == PGFX_FMT_D24X8 || f == PGFX_FMT_D32;
}

} // namespace

// =============================================================================================
// Device: construction, references, life of the resources.

PGfxDevice::PGfxDevice(bool isNull, const PGfxPresentParams& params, const PGfxCaps& caps)
    : m_isNull(isNull), m_params(params), m_caps(caps)
{
    std::memcpy(m_world, kIdentity, sizeof m_world);
    std::memcpy(m_view, kIdentity, sizeof m_view);
    std::memcpy(m_proj, kIdentity, sizeof m_proj);
    for (auto& t : m_texMat)
        std::memcpy(t, kIdentity, sizeof t);
    for (int i = 0; i < 256; ++i) {
        uint16_t v = uint16_t(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = v;
    }
}

PGfxDevice::~PGfxDevice() = default;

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
    m_target = m_backBuffer;
    m_target->AddRef();
    m_depth = m_autoDepth;
    if (m_depth)
        m_depth->AddRef();
    m_viewport = {0, 0, m_params.Width, m_params.Height, 0.0f, 1.0f};

    // The states a freshly made device starts with.
    uint32_t* rs = m_rs;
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
        t[PGFX_TSS_COLOROP] = s == 0 ? PGFX_TOP_MODULATE : PGFX_TOP_DISABLE;
        t[PGFX_TSS_COLORARG1] = PGFX_TA_TEXTURE;
        t[PGFX_TSS_COLORARG2] = PGFX_TA_CURRENT;
        t[PGFX_TSS_ALPHAOP] = s == 0 ? PGFX_TOP_SELECTARG1 : PGFX_TOP_DISABLE;
        t[PGFX_TSS_ALPHAARG1] = PGFX_TA_TEXTURE;
        t[PGFX_TSS_ALPHAARG2] = PGFX_TA_CURRENT;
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
    BkTargetChanged();
    return true;
}

uint32_t PGfxDevice::AddRef() { return ++m_refs; }

uint32_t PGfxDevice::Release()
{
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
    PGfxSurface* held[4] = {m_target, m_depth, m_backBuffer, m_autoDepth};
    m_target = m_depth = m_backBuffer = m_autoDepth = nullptr;
    for (PGfxSurface* s : held)
        if (s)
            s->Release();
    OrphanAll();
    delete this;
    return 0;
}

void PGfxDevice::LinkLive(PGfxResource* r)
{
    ++m_stats.resourcesMade;
    r->m_livePrev = nullptr;
    r->m_liveNext = m_live;
    if (m_live)
        m_live->m_livePrev = r;
    m_live = r;
}

void PGfxDevice::ResourceDestroyed(PGfxResource* r)
{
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
        m_live = r->m_liveNext;
        r->m_livePrev = r->m_liveNext = nullptr;
        r->m_device = nullptr;
        if (r->m_type == PGFX_RTYPE_TEXTURE || r->m_type == PGFX_RTYPE_CUBETEXTURE) {
            auto* t = static_cast<PGfxBaseTexture*>(r);
            for (PGfxSurface* s : t->m_surfaces)
                s->m_device = nullptr;
        }
    }
}

// =============================================================================================
// Abilities.

bool PGfxDevice::GetDeviceCaps(PGfxCaps& caps) const
{
    caps = m_caps;
    return true;
}

bool PGfxDevice::GetDisplayMode(PGfxDisplayMode& mode) const
{
    mode = {m_params.Width, m_params.Height, m_desktop.RefreshRate, m_params.BackBufferFormat};
    return true;
}

uint32_t PGfxDevice::GetAvailableTextureMem() { return BkAvailableTextureMem(); }

// =============================================================================================
// Resources.

PGfxSurface* PGfxDevice::NewSurface(PGfxSurfaceKind kind, uint32_t w, uint32_t h, PGfxFormat format, uint32_t usage,
                                    PGfxPool pool, bool lockable)
{
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || !PGfxPixels::Find(format))
        return nullptr;
    auto* s = new PGfxSurface(this, kind, w, h, format, usage, pool, lockable);
    if (!BkCreateSurface(s)) {
        s->m_device = nullptr;
        delete s;
        return nullptr;
    }
    LinkLive(s);
    return s;
}

bool PGfxDevice::AdoptTexture(PGfxBaseTexture* t)
{
    if (BkCreateTexture(t)) {
        LinkLive(t);
        return true;
    }
    for (PGfxSurface* s : t->m_surfaces)
        s->m_device = nullptr;
    t->m_device = nullptr;
    delete t;
    return false;
}

PGfxTexture* PGfxDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                       PGfxFormat format, PGfxPool pool)
{
    if (width == 0 || height == 0 || width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight)
        return nullptr;
    if ((m_caps.TextureCaps & PGFX_PTEXTURECAPS_SQUAREONLY) && width != height)
        return nullptr;
    const bool depthTexture = (usage & PGFX_USAGE_DEPTHSTENCIL) && format == PGFX_FMT_D24S8 && m_depthTextures &&
                              levels == 1 && pool == PGFX_POOL_DEFAULT && !(usage & PGFX_USAGE_RENDERTARGET);
    if (!depthTexture &&
        (!PGfxPixels::Find(format) || PGfxPixels::IsDepth(format) || (usage & PGFX_USAGE_DEPTHSTENCIL)))
        return nullptr;
    if ((usage & PGFX_USAGE_RENDERTARGET) && (pool != PGFX_POOL_DEFAULT || !IsColourRenderable(format)))
        return nullptr;
    if (pool > PGFX_POOL_SCRATCH)
        return nullptr;
    auto* t = new PGfxTexture(this, width, height, levels, usage, format, pool);
    return AdoptTexture(t) ? t : nullptr;
}

PGfxCubeTexture* PGfxDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, PGfxFormat format,
                                               PGfxPool pool)
{
    if (edge == 0 || edge > m_caps.MaxTextureWidth || !(m_caps.TextureCaps & PGFX_PTEXTURECAPS_CUBEMAP))
        return nullptr;
    if (!PGfxPixels::Find(format) || PGfxPixels::IsDepth(format) || (usage & PGFX_USAGE_DEPTHSTENCIL))
        return nullptr;
    if ((usage & PGFX_USAGE_RENDERTARGET) && (pool != PGFX_POOL_DEFAULT || !IsColourRenderable(format)))
        return nullptr;
    if (pool > PGFX_POOL_SCRATCH)
        return nullptr;
    auto* t = new PGfxCubeTexture(this, edge, levels, usage, format, pool);
    return AdoptTexture(t) ? t : nullptr;
}

PGfxVertexBuffer* PGfxDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, PGfxPool pool)
{
    if (length == 0 || length > (256u << 20) || pool > PGFX_POOL_SYSTEMMEM)
        return nullptr;
    auto* b = new PGfxVertexBuffer(this, length, usage, fvf, pool);
    if (!BkCreateBuffer(b)) {
        b->m_device = nullptr;
        delete b;
        return nullptr;
    }
    LinkLive(b);
    return b;
}

PGfxIndexBuffer* PGfxDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, PGfxFormat format, PGfxPool pool)
{
    if (length == 0 || length > (256u << 20) || format != PGFX_FMT_INDEX16 || pool > PGFX_POOL_SYSTEMMEM)
        return nullptr;
    auto* b = new PGfxIndexBuffer(this, length, usage, format, pool);
    if (!BkCreateBuffer(b)) {
        b->m_device = nullptr;
        delete b;
        return nullptr;
    }
    LinkLive(b);
    return b;
}

PGfxSurface* PGfxDevice::CreateRenderTarget(uint32_t width, uint32_t height, PGfxFormat format, bool lockable)
{
    if (!IsColourRenderable(format))
        return nullptr;
    return NewSurface(PGfxSurfaceKind::RenderTarget, width, height, format, PGFX_USAGE_RENDERTARGET,
                      PGFX_POOL_DEFAULT, lockable);
}

PGfxSurface* PGfxDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, PGfxFormat format)
{
    if (!IsDepthFormat(format))
        return nullptr;
    return NewSurface(PGfxSurfaceKind::DepthStencil, width, height, format, PGFX_USAGE_DEPTHSTENCIL,
                      PGFX_POOL_DEFAULT, false);
}

PGfxSurface* PGfxDevice::CreateImageSurface(uint32_t width, uint32_t height, PGfxFormat format)
{
    if (PGfxPixels::IsDepth(format))
        return nullptr;
    return NewSurface(PGfxSurfaceKind::Image, width, height, format, 0, PGFX_POOL_SYSTEMMEM, true);
}

// =============================================================================================
// Moving pixels between memory and the device.

bool PGfxDevice::SyncToCpu(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image)
{
    if (image.cpuValid)
        return true;
    image.bytes.assign(image.ByteSize(), 0);
    if (!BkReadImage(owner, face, level, image))
        return false;
    image.cpuValid = true;
    return true;
}

void PGfxDevice::ImageWritten(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& image)
{
    if (m_backBuffer && owner == m_backBuffer->Owner())
        m_backUniform = false;
    image.cpuValid = true;
    if (BkWriteImage(owner, face, level, image))
        image.gpuValid = true;
}

bool PGfxDevice::CopyRectCpu(PGfxSurface* src, const PGfxRect& r, PGfxSurface* dst, const PGfxPoint& p)
{
    PGfxImage& si = src->Image();
    PGfxImage& di = dst->Image();
    if (si.locked || di.locked)
        return false;
    if (!SyncToCpu(src->Owner(), src->Face(), src->Level(), si) ||
        !SyncToCpu(dst->Owner(), dst->Face(), dst->Level(), di))
        return false;
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    if (si.format == di.format) {
        const PGfxPixels::Info* info = PGfxPixels::Find(si.format);
        uint32_t sx = uint32_t(r.left), sy = uint32_t(r.top), dx = uint32_t(p.x), dy = uint32_t(p.y);
        uint32_t unit = info->bytesPerPixel;
        if (info->blockBytes) {
            if ((sx | sy | dx | dy) & 3)
                return false;
            sx /= 4, sy /= 4, dx /= 4, dy /= 4;
            w = (w + 3) / 4;
            h = (h + 3) / 4;
            unit = info->blockBytes;
        }
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(di.bytes.data() + size_t(dy + y) * di.pitch + size_t(dx) * unit,
                        si.bytes.data() + size_t(sy + y) * si.pitch + size_t(sx) * unit, size_t(w) * unit);
    } else {
        std::vector<uint32_t> row(w);
        const PGfxPixels::Info* sInfo = PGfxPixels::Find(si.format);
        const PGfxPixels::Info* dInfo = PGfxPixels::Find(di.format);
        for (uint32_t y = 0; y < h; ++y) {
            PGfxPixels::ToArgb(si.format,
                               si.bytes.data() + size_t(r.top + y) * si.pitch + size_t(r.left) * sInfo->bytesPerPixel,
                               row.data(), w);
            PGfxPixels::FromArgb(di.format, row.data(),
                                 di.bytes.data() + size_t(p.y + y) * di.pitch + size_t(p.x) * dInfo->bytesPerPixel, w);
        }
    }
    ImageWritten(dst->Owner(), dst->Face(), dst->Level(), di);
    return true;
}

bool PGfxDevice::CopyRects(PGfxSurface* src, const PGfxRect* rects, uint32_t count, PGfxSurface* dst,
                           const PGfxPoint* points)
{
    if (!src || !dst || src == dst || src->GetDevice() != this || dst->GetDevice() != this)
        return false;
    if (src->Kind() == PGfxSurfaceKind::DepthStencil || dst->Kind() == PGfxSurfaceKind::DepthStencil)
        return false;
    PGfxFormat sf = src->Format(), df = dst->Format();
    if (sf != df && (!PGfxPixels::CanConvert(sf) || !PGfxPixels::CanConvert(df)))
        return false;
    PGfxRect whole = {0, 0, int32_t(src->Width()), int32_t(src->Height())};
    if (!rects) {
        rects = &whole;
        count = 1;
    }
    // Check every rectangle before copying any.
    for (uint32_t i = 0; i < count; ++i) {
        const PGfxRect& r = rects[i];
        PGfxPoint p = points ? points[i] : PGfxPoint{r.left, r.top};
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || uint32_t(r.right) > src->Width() ||
            uint32_t(r.bottom) > src->Height())
            return false;
        if (p.x < 0 || p.y < 0 || int64_t(p.x) + (r.right - r.left) > int64_t(dst->Width()) ||
            int64_t(p.y) + (r.bottom - r.top) > int64_t(dst->Height()))
            return false;
    }
    dst->m_drawnSinceClear = true;
    for (uint32_t i = 0; i < count; ++i) {
        const PGfxRect& r = rects[i];
        PGfxPoint p = points ? points[i] : PGfxPoint{r.left, r.top};
        if (!BkCopyRect(src, r, dst, p) && !CopyRectCpu(src, r, dst, p))
            return false;
        if (dst == m_backBuffer) {
            const PGfxRect at = {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
            PGfxRect& u = m_backCopied;
            u = u.right <= u.left ? at
                                  : PGfxRect{std::min(u.left, at.left), std::min(u.top, at.top),
                                             std::max(u.right, at.right), std::max(u.bottom, at.bottom)};
        }
    }
    ++m_stats.copyRects;
    return true;
}

bool PGfxDevice::StretchDepth(PGfxSurface* src, PGfxSurface* dst)
{
    if (!src || !dst || src == dst || src->GetDevice() != this || dst->GetDevice() != this)
        return false;
    if (src->Kind() != PGfxSurfaceKind::DepthStencil || dst->Kind() != PGfxSurfaceKind::DepthStencil ||
        src->Format() != dst->Format())
        return false;
    if (!m_rasterizing)
        return true;
    return BkStretchDepth(src, dst);
}

bool PGfxDevice::UpdateTexture(PGfxBaseTexture* src, PGfxBaseTexture* dst)
{
    if (!src || !dst || src == dst || src->GetType() != dst->GetType() || src->Format() != dst->Format())
        return false;
    if (src->Pool() != PGFX_POOL_SYSTEMMEM || dst->Pool() == PGFX_POOL_SYSTEMMEM)
        return false;
    // The source level whose size matches the destination's first level.
    uint32_t first = 0;
    while (first < src->GetLevelCount() &&
           (PGfxPixels::LevelSide(src->Width(), first) != dst->Width() ||
            PGfxPixels::LevelSide(src->Height(), first) != dst->Height()))
        ++first;
    if (first >= src->GetLevelCount() || src->GetLevelCount() - first < dst->GetLevelCount())
        return false;
    for (uint32_t face = 0; face < dst->FaceCount(); ++face)
        for (uint32_t l = 0; l < dst->GetLevelCount(); ++l) {
            PGfxImage& si = src->Image(face, first + l);
            PGfxImage& di = dst->Image(face, l);
            if (si.locked || di.locked)
                return false;
            if (!si.cpuValid)
                continue; // never written: nothing to copy
            // The destination keeps no memory copy unless it had one.
            bool keep = di.cpuValid;
            di.bytes = si.bytes;
            di.cpuValid = true;
            ImageWritten(dst, face, l, di);
            if (!keep && !m_isNull && di.gpuValid && PGfxPixels::CanConvert(di.format)) {
                di.cpuValid = false;
                std::vector<uint8_t>().swap(di.bytes);
            }
        }
    return true;
}

bool PGfxDevice::WriteLevel(PGfxBaseTexture* dst, uint32_t face, uint32_t level, std::vector<uint8_t>& bytes)
{
    if (!dst || dst->GetDevice() != this || face >= dst->FaceCount() || level >= dst->GetLevelCount())
        return false;
    PGfxImage& di = dst->Image(face, level);
    if (di.locked || bytes.size() != di.ByteSize())
        return false;
    const bool keep = di.cpuValid || dst->Pool() == PGFX_POOL_SYSTEMMEM || dst->Pool() == PGFX_POOL_SCRATCH;
    di.bytes.swap(bytes);
    ImageWritten(dst, face, level, di);
    if (!keep && !m_isNull && di.gpuValid && PGfxPixels::CanConvert(di.format)) {
        di.cpuValid = false;
        di.bytes.swap(bytes);
        std::vector<uint8_t>().swap(di.bytes);
    }
    return true;
}

bool PGfxDevice::CanWriteRows(PGfxBaseTexture* dst, uint32_t face, uint32_t level) const
{
    if (!dst || dst->GetDevice() != this || face >= dst->FaceCount() || level >= dst->GetLevelCount() || m_isNull)
        return false;
    if (dst->Pool() == PGFX_POOL_SYSTEMMEM || dst->Pool() == PGFX_POOL_SCRATCH)
        return false;
    const PGfxImage& di = dst->Image(face, level);
    return !di.locked && !di.cpuValid && di.gpuValid && PGfxPixels::CanConvert(di.format);
}

bool PGfxDevice::WriteRows(PGfxBaseTexture* dst, uint32_t face, uint32_t level, uint32_t first, uint32_t count,
                           const uint8_t* bytes)
{
    if (!CanWriteRows(dst, face, level) || !bytes)
        return false;
    const PGfxImage& di = dst->Image(face, level);
    if (first > di.rows || count > di.rows - first)
        return false;
    return count == 0 || BkWriteRows(dst, face, level, di, first, count, bytes);
}

bool PGfxDevice::GetFrontBuffer(PGfxSurface* dst)
{
    if (!dst || dst->GetDevice() != this || dst->Width() != m_params.Width || dst->Height() != m_params.Height)
        return false;
    if (dst->Format() != PGFX_FMT_A8R8G8B8 && dst->Format() != PGFX_FMT_X8R8G8B8)
        return false;
    std::vector<uint32_t> argb;
    if (!BkFrontBuffer(argb) || argb.size() != size_t(m_params.Width) * m_params.Height)
        return false;
    PGfxImage& di = dst->Image();
    if (di.locked || !SyncToCpu(dst->Owner(), dst->Face(), dst->Level(), di))
        return false;
    for (uint32_t y = 0; y < m_params.Height; ++y)
        PGfxPixels::FromArgb(di.format, &argb[size_t(y) * m_params.Width], di.bytes.data() + size_t(y) * di.pitch,
                             m_params.Width);
    ImageWritten(dst->Owner(), dst->Face(), dst->Level(), di);
    return true;
}

// =============================================================================================
// Frame.

PGfxSurface* PGfxDevice::GetBackBuffer(uint32_t index, PGfxBackBufferType type)
{
    if (index != 0 || type != PGFX_BACKBUFFER_TYPE_MONO || !m_backBuffer)
        return nullptr;
    m_backBuffer->AddRef();
    return m_backBuffer;
}

bool PGfxDevice::SetRenderTarget(PGfxSurface* target, PGfxSurface* depth)
{
    PGfxSurface* t = target ? target : m_target;
    if (!t || t->GetDevice() != this)
        return false;
    bool colourOk = t->Kind() == PGfxSurfaceKind::BackBuffer || t->Kind() == PGfxSurfaceKind::RenderTarget ||
                    (t->Kind() == PGfxSurfaceKind::TextureLevel && (t->Container()->Usage() & PGFX_USAGE_RENDERTARGET));
    if (!colourOk)
        return false;
    const bool depthLevel = depth && depth->Kind() == PGfxSurfaceKind::TextureLevel && depth->Container() &&
                            (depth->Container()->Usage() & PGFX_USAGE_DEPTHSTENCIL);
    if (depth && (depth->GetDevice() != this || (depth->Kind() != PGfxSurfaceKind::DepthStencil && !depthLevel) ||
                  depth->Width() < t->Width() || depth->Height() < t->Height()))
        return false;
    t->AddRef();
    if (depth)
        depth->AddRef();
    if (m_target)
        m_target->Release();
    if (m_depth)
        m_depth->Release();
    m_target = t;
    m_depth = depth;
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
    if ((flags & (PGFX_CLEAR_ZBUFFER | PGFX_CLEAR_STENCIL)) && !m_depth)
        return false;
    if ((flags & PGFX_CLEAR_STENCIL) && m_depth->Format() != PGFX_FMT_D24S8)
        return false;
    ++m_stats.clears;
    if (!m_rasterizing)
        return true;
    const bool ok = BkClear(count, rects, flags, color, std::clamp(z, 0.0f, 1.0f), stencil);
    if (ok && (flags & PGFX_CLEAR_TARGET) && m_target) {
        const bool whole = count == 0 && m_viewport.X == 0 && m_viewport.Y == 0 &&
                           m_viewport.Width >= m_target->Width() && m_viewport.Height >= m_target->Height();
        if (whole)
            m_target->m_drawnSinceClear = false;
        if (m_target == m_backBuffer) {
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
// State.

bool PGfxDevice::SetTransform(PGfxTransformState state, const float* m)
{
    if (!m)
        return false;
    float* dst = nullptr;
    if (state == PGFX_TS_WORLD)
        dst = m_world;
    else if (state == PGFX_TS_VIEW)
        dst = m_view;
    else if (state == PGFX_TS_PROJECTION)
        dst = m_proj;
    else if (state >= PGFX_TS_TEXTURE0 && state <= PGFX_TS_TEXTURE7)
        dst = m_texMat[state - PGFX_TS_TEXTURE0];
    if (!dst)
        return false;
    std::memcpy(dst, m, 16 * sizeof(float));
    ++m_serialTransform;
    if (state == PGFX_TS_VIEW)
        ++m_serialLights; // lights live in world space and are lit in view space
    return true;
}

bool PGfxDevice::GetTransform(PGfxTransformState state, float* m) const
{
    if (!m)
        return false;
    const float* src = nullptr;
    if (state == PGFX_TS_WORLD)
        src = m_world;
    else if (state == PGFX_TS_VIEW)
        src = m_view;
    else if (state == PGFX_TS_PROJECTION)
        src = m_proj;
    else if (state >= PGFX_TS_TEXTURE0 && state <= PGFX_TS_TEXTURE7)
        src = m_texMat[state - PGFX_TS_TEXTURE0];
    if (!src)
        return false;
    std::memcpy(m, src, 16 * sizeof(float));
    return true;
}

bool PGfxDevice::SetViewport(const PGfxViewport& vp)
{
    if (!m_target || uint64_t(vp.X) + vp.Width > m_target->Width() || uint64_t(vp.Y) + vp.Height > m_target->Height())
        return false;
    if (!(vp.MinZ >= 0.0f && vp.MaxZ <= 1.0f && vp.MinZ <= vp.MaxZ))
        return false;
    m_viewport = vp;
    ++m_serialViewport;
    return true;
}

bool PGfxDevice::GetViewport(PGfxViewport& vp) const
{
    vp = m_viewport;
    return true;
}

bool PGfxDevice::SetMaterial(const PGfxMaterial& material)
{
    m_material = material;
    ++m_serialMaterial;
    return true;
}

bool PGfxDevice::GetMaterial(PGfxMaterial& material) const
{
    material = m_material;
    return true;
}

bool PGfxDevice::SetLight(uint32_t index, const PGfxLight& light)
{
    if (index >= kMaxLightIndex || light.Type < PGFX_LIGHT_POINT || light.Type > PGFX_LIGHT_DIRECTIONAL)
        return false;
    if (index >= m_lights.size())
        m_lights.resize(index + 1);
    LightSlot& slot = m_lights[index];
    if (slot.enabled && slot.light.Type != light.Type)
        m_programDirty = true;
    slot.light = light;
    slot.set = true;
    ++m_serialLights;
    return true;
}

bool PGfxDevice::GetLight(uint32_t index, PGfxLight& light) const
{
    if (index >= m_lights.size() || !m_lights[index].set)
        return false;
    light = m_lights[index].light;
    return true;
}

bool PGfxDevice::LightEnable(uint32_t index, bool enable)
{
    if (index >= kMaxLightIndex)
        return false;
    if (index >= m_lights.size())
        m_lights.resize(index + 1);
    LightSlot& slot = m_lights[index];
    if (!slot.set) {
        // A light enabled before it was set is a white directional light along +z.
        std::memset(&slot.light, 0, sizeof slot.light);
        slot.light.Type = PGFX_LIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
    }
    if (slot.enabled == enable)
        return true;
    if (enable) {
        if (m_enabledLights.size() >= m_caps.MaxActiveLights)
            return false;
        m_enabledLights.push_back(index);
    } else {
        m_enabledLights.erase(std::find(m_enabledLights.begin(), m_enabledLights.end(), index));
    }
    slot.enabled = enable;
    m_programDirty = true;
    ++m_serialLights;
    return true;
}

bool PGfxDevice::GetLightEnable(uint32_t index, bool& enabled) const
{
    if (index >= m_lights.size() || !m_lights[index].set)
        return false;
    enabled = m_lights[index].enabled;
    return true;
}

bool PGfxDevice::SetRenderState(PGfxRenderState state, uint32_t value)
{
    if (state >= PGFX_RS_COUNT)
        return false;
    if (m_rs[state] == value)
        return true;
    m_rs[state] = value;
    if (AffectsProgram(state))
        m_programDirty = true;
    switch (state) {
    case PGFX_RS_AMBIENT:
        ++m_serialMaterial;
        break;
    case PGFX_RS_FOGCOLOR:
    case PGFX_RS_FOGSTART:
    case PGFX_RS_FOGEND:
    case PGFX_RS_FOGDENSITY:
    case PGFX_RS_TEXTUREFACTOR:
    case PGFX_RS_ALPHAREF:
        ++m_serialMisc;
        break;
    default:
        break;
    }
    return true;
}

uint32_t PGfxDevice::GetRenderState(PGfxRenderState state) const { return state < PGFX_RS_COUNT ? m_rs[state] : 0; }

bool PGfxDevice::SetTexture(uint32_t stage, PGfxBaseTexture* texture)
{
    if (stage >= PGFX_MAX_STAGES || (texture && texture->GetDevice() != this))
        return false;
    if (texture && (texture->Pool() == PGFX_POOL_SYSTEMMEM || texture->Pool() == PGFX_POOL_SCRATCH))
        return false; // memory-only textures are copied to the card with UpdateTexture
    PGfxBaseTexture*& slot = m_textures[stage];
    if (slot == texture)
        return true;
    if (texture)
        texture->AddRef();
    PGfxResourceType oldType = slot ? slot->GetType() : PGfxResourceType(0);
    if (slot)
        slot->Release();
    slot = texture;
    if (oldType != (texture ? texture->GetType() : PGfxResourceType(0)))
        m_programDirty = true;
    return true;
}

PGfxBaseTexture* PGfxDevice::GetTexture(uint32_t stage)
{
    if (stage >= PGFX_MAX_STAGES)
        return nullptr;
    if (m_textures[stage])
        m_textures[stage]->AddRef();
    return m_textures[stage];
}

bool PGfxDevice::SetTextureStageState(uint32_t stage, PGfxTextureStageState type, uint32_t value)
{
    if (stage >= PGFX_MAX_STAGES || type >= PGFX_TSS_COUNT)
        return false;
    if (m_tss[stage][type] == value)
        return true;
    m_tss[stage][type] = value;
    ++m_stats.stageSets;
    if (StageStateAffectsProgram(type))
        m_programDirty = true;
    return true;
}

uint32_t PGfxDevice::GetTextureStageState(uint32_t stage, PGfxTextureStageState type) const
{
    return stage < PGFX_MAX_STAGES && type < PGFX_TSS_COUNT ? m_tss[stage][type] : 0;
}

// =============================================================================================
// Shader programs.

bool PGfxDevice::HasShaders() const
{
    return (m_caps.VertexShaderVersion & 0xFFFF) >= 0x0100 && (m_caps.PixelShaderVersion & 0xFFFF) >= 0x0101;
}

const PGfxDevice::VertexShader* PGfxDevice::CurrentVertexShader() const
{
    if (!(m_fvf & PGFX_SHADER_HANDLE_BIT))
        return nullptr;
    const uint32_t i = (m_fvf & ~PGFX_SHADER_HANDLE_BIT) - 1;
    return i < m_vertexShaders.size() && m_vertexShaders[i].live ? &m_vertexShaders[i] : nullptr;
}

const PGfxDevice::PixelShader* PGfxDevice::CurrentPixelShader() const
{
    if (!m_pixelShader)
        return nullptr;
    const uint32_t i = (m_pixelShader & ~(PGFX_SHADER_HANDLE_BIT | 0x40000000u)) - 1;
    return i < m_pixelShaders.size() && m_pixelShaders[i].live ? &m_pixelShaders[i] : nullptr;
}

bool PGfxDevice::CreateVertexShader(const PGfxVertexElement* declaration, uint32_t elementCount, const void* code,
                                    uint32_t size, uint32_t& handle)
{
    handle = 0;
    if (!HasShaders() || (!declaration && elementCount) || elementCount > 16)
        return false;
    VertexShader vs;
    if (!PGfxParseShader(code, size, vs.code) || vs.code.kind != PGfxShaderKind::Vertex)
        return false;
    static const uint8_t kBytes[] = {4, 8, 12, 16, 4};
    uint32_t given = 0;
    for (uint32_t i = 0; i < elementCount; ++i) {
        const PGfxVertexElement& e = declaration[i];
        if (e.stream >= 2 || e.reg >= 16 || e.type > PGFX_DECLTYPE_D3DCOLOR || (given & (1u << e.reg)))
            return false;
        given |= 1u << e.reg;
        vs.inputs.push_back({e.reg, e.stream, e.type, vs.streamSize[e.stream]});
        vs.streamSize[e.stream] += kBytes[e.type];
    }
    if (vs.code.inputsRead & ~given)
        return false;
    vs.live = true;
    m_vertexShaders.push_back(std::move(vs));
    const uint32_t h = PGFX_SHADER_HANDLE_BIT | uint32_t(m_vertexShaders.size());
    if (!BkCreateShader(h)) {
        m_vertexShaders.back() = VertexShader();
        return false;
    }
    handle = h;
    return true;
}

bool PGfxDevice::CreatePixelShader(const void* code, uint32_t size, uint32_t& handle)
{
    handle = 0;
    if (!HasShaders())
        return false;
    PixelShader ps;
    if (!PGfxParseShader(code, size, ps.code) || ps.code.kind != PGfxShaderKind::Pixel)
        return false;
    ps.live = true;
    m_pixelShaders.push_back(std::move(ps));
    // Pixel handles count separately, with the bit set all the same so that 0 stays "none".
    const uint32_t h = PGFX_SHADER_HANDLE_BIT | uint32_t(m_pixelShaders.size()) | 0x40000000u;
    if (!BkCreateShader(h)) {
        m_pixelShaders.back() = PixelShader();
        return false;
    }
    handle = h;
    return true;
}

bool PGfxDevice::DeleteVertexShader(uint32_t handle)
{
    if (!(handle & PGFX_SHADER_HANDLE_BIT) || (handle & 0x40000000u))
        return false;
    const uint32_t i = (handle & ~PGFX_SHADER_HANDLE_BIT) - 1;
    if (i >= m_vertexShaders.size() || !m_vertexShaders[i].live)
        return false;
    BkDeleteShader(handle);
    m_vertexShaders[i] = VertexShader();
    if (m_fvf == handle) {
        m_fvf = 0;
        m_programDirty = true;
    }
    return true;
}

bool PGfxDevice::DeletePixelShader(uint32_t handle)
{
    if ((handle & (PGFX_SHADER_HANDLE_BIT | 0x40000000u)) != (PGFX_SHADER_HANDLE_BIT | 0x40000000u))
        return false;
    const uint32_t i = (handle & ~(PGFX_SHADER_HANDLE_BIT | 0x40000000u)) - 1;
    if (i >= m_pixelShaders.size() || !m_pixelShaders[i].live)
        return false;
    BkDeleteShader(handle);
    m_pixelShaders[i] = PixelShader();
    if (m_pixelShader == handle) {
        m_pixelShader = 0;
        m_programDirty = true;
    }
    return true;
}

bool PGfxDevice::SetVertexShader(uint32_t handle)
{
    if (handle & PGFX_SHADER_HANDLE_BIT) {
        const uint32_t i = (handle & ~PGFX_SHADER_HANDLE_BIT) - 1;
        if ((handle & 0x40000000u) || i >= m_vertexShaders.size() || !m_vertexShaders[i].live)
            return false;
    }
    if (handle != m_fvf) {
        m_fvf = handle;
        m_programDirty = true;
        ++m_stats.shaderSets;
    }
    return true;
}

bool PGfxDevice::SetPixelShader(uint32_t handle)
{
    if (handle) {
        const uint32_t i = (handle & ~(PGFX_SHADER_HANDLE_BIT | 0x40000000u)) - 1;
        if ((handle & (PGFX_SHADER_HANDLE_BIT | 0x40000000u)) != (PGFX_SHADER_HANDLE_BIT | 0x40000000u) ||
            i >= m_pixelShaders.size() || !m_pixelShaders[i].live)
            return false;
    }
    if (handle != m_pixelShader) {
        m_pixelShader = handle;
        m_programDirty = true;
        ++m_stats.shaderSets;
    }
    return true;
}

bool PGfxDevice::SetVertexShaderConstant(uint32_t reg, const float* data, uint32_t count)
{
    if (!data || reg >= PGFX_MAX_VS_CONSTANTS || count > PGFX_MAX_VS_CONSTANTS - reg)
        return false;
    if (std::memcmp(m_vsConst[reg], data, size_t(count) * 16)) {
        std::memcpy(m_vsConst[reg], data, size_t(count) * 16);
        ++m_serialConstants;
    }
    return true;
}

bool PGfxDevice::GetVertexShaderConstant(uint32_t reg, float* data, uint32_t count) const
{
    if (!data || reg >= PGFX_MAX_VS_CONSTANTS || count > PGFX_MAX_VS_CONSTANTS - reg)
        return false;
    std::memcpy(data, m_vsConst[reg], size_t(count) * 16);
    return true;
}

bool PGfxDevice::SetPixelShaderConstant(uint32_t reg, const float* data, uint32_t count)
{
    if (!data || reg >= PGFX_MAX_PS_CONSTANTS || count > PGFX_MAX_PS_CONSTANTS - reg)
        return false;
    if (std::memcmp(m_psConst[reg], data, size_t(count) * 16)) {
        std::memcpy(m_psConst[reg], data, size_t(count) * 16);
        ++m_serialConstants;
    }
    return true;
}

bool PGfxDevice::GetPixelShaderConstant(uint32_t reg, float* data, uint32_t count) const
{
    if (!data || reg >= PGFX_MAX_PS_CONSTANTS || count > PGFX_MAX_PS_CONSTANTS - reg)
        return false;
    std::memcpy(data, m_psConst[reg], size_t(count) * 16);
    return true;
}

bool PGfxDevice::SetStreamSource(uint32_t stream, PGfxVertexBuffer* buffer, uint32_t stride)
{
    if (stream >= 2 || (buffer && buffer->GetDevice() != this))
        return false;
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

bool PGfxDevice::ValidateDraw(Draw& d)
{
    if (d.type < PGFX_PT_POINTLIST || d.type > PGFX_PT_TRIANGLEFAN)
        return false;
    PGfxFvfLayout layout = PGfxGetFvfLayout(m_fvf);
    if (const VertexShader* vs = CurrentVertexShader()) {
        // A shader's vertex reads what its declaration places in streams 0 and 1.
        layout.valid = vs->streamSize[0] > 0;
        layout.stride = vs->streamSize[0];
        if (vs->streamSize[1]) {
            if (!d.vb || !m_stream[1] || m_streamStride[1] < vs->streamSize[1])
                return false;
        }
    }
    if (!layout.valid || d.stride < layout.stride)
        return false;
    d.vertexCount = PGfxVertexCount(d.type, d.primCount);
    uint64_t vertexBytes = d.vb ? d.vb->Size() : d.userVertexBytes;
    uint64_t available = vertexBytes < layout.stride ? 0 : (vertexBytes - layout.stride) / d.stride + 1;
    if (const VertexShader* vs = CurrentVertexShader(); vs && vs->streamSize[1]) {
        const uint64_t bytes1 = m_stream[1]->Size();
        const uint64_t available1 =
            bytes1 < vs->streamSize[1] ? 0 : (bytes1 - vs->streamSize[1]) / m_streamStride[1] + 1;
        available = std::min(available, available1);
    }
    if (!d.indexed)
        return uint64_t(d.firstVertex) + d.vertexCount <= available;
    // Every index of the range must name a vertex of the buffer.
    const uint16_t* idx = d.userIndices;
    if (d.ib) {
        if ((uint64_t(d.startIndex) + d.vertexCount) * 2 > d.ib->Size())
            return false;
        idx = reinterpret_cast<const uint16_t*>(d.ib->Data()) + d.startIndex;
    } else {
        idx += d.startIndex;
    }
    uint32_t lo = 0xFFFF, hi = 0;
    for (uint32_t i = 0; i < d.vertexCount; ++i) {
        lo = std::min<uint32_t>(lo, idx[i]);
        hi = std::max<uint32_t>(hi, idx[i]);
    }
    d.lowIndex = lo;
    d.highIndex = hi;
    return uint64_t(d.firstVertex) + hi < available;
}

bool PGfxDevice::TakeWrittenRange(PGfxBuffer* b, uint32_t& begin, uint32_t& end)
{
    if (!b || b->m_dirtyBegin >= b->m_dirtyEnd)
        return false;
    begin = b->m_dirtyBegin;
    end = std::min(b->m_dirtyEnd, b->Size());
    b->m_dirtyBegin = b->m_dirtyEnd = 0;
    m_stats.bufferBytes += end - begin;
    return begin < end;
}

void PGfxDevice::TakeWrittenRanges(const Draw& d)
{
    uint32_t begin = 0, end = 0;
    TakeWrittenRange(d.vb, begin, end);
    TakeWrittenRange(d.ib, begin, end);
    if (d.vb && CurrentVertexShader() && CurrentVertexShader()->streamSize[1])
        TakeWrittenRange(m_stream[1], begin, end);
    if (!d.vb)
        m_stats.bufferBytes += d.userVertexBytes;
    if (d.indexed && !d.ib)
        m_stats.bufferBytes += uint64_t(d.vertexCount) * 2;
}

bool PGfxDevice::Submit(Draw& d, bool ready)
{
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
    if (m_target == m_backBuffer)
        m_backUniform = false;
    return BkDraw(d);
}

bool PGfxDevice::DrawPrimitive(PGfxPrimitiveType type, uint32_t startVertex, uint32_t primCount)
{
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
    d.userVertexBytes = count ? uint32_t(std::min<uint64_t>((count - 1) * stride + fvfStride, 0xFFFFFFFFu)) : 0;
    return Submit(d, vertices && indices && indexFormat == PGFX_FMT_INDEX16);
}
