// The system object of the graphics layer (declared in PGfxDevice.h): adapter and format
// queries before a device exists, and device creation.

#include "platform/PGfxDevice.h"

#include "platform/PGfxGLDevice.h"
#include "platform/PGfxNullDevice.h"
#include "platform/PGfxPixels.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The texture formats a device may be asked for.
const PGfxFormat kTextureFormats[] = {
    PGFX_FMT_R5G6B5,   PGFX_FMT_A4R4G4B4, PGFX_FMT_A8R3G3B2, PGFX_FMT_A1R5G5B5, PGFX_FMT_A8R8G8B8,
    PGFX_FMT_X8R8G8B8, PGFX_FMT_X1R5G5B5, PGFX_FMT_X4R4G4B4, PGFX_FMT_R3G3B2,   PGFX_FMT_A8,
    PGFX_FMT_L8,       PGFX_FMT_A8L8,     PGFX_FMT_DXT1,     PGFX_FMT_DXT2,     PGFX_FMT_DXT3,
    PGFX_FMT_DXT4,     PGFX_FMT_DXT5,     PGFX_FMT_V8U8,     PGFX_FMT_L6V5U5,
};
// What a GL device accepts for depth, and the null device's list when its configuration names
// none.
const PGfxFormat kDepthFormats[] = {PGFX_FMT_D16, PGFX_FMT_D24S8, PGFX_FMT_D24X8, PGFX_FMT_D32};

bool Contains(const std::vector<PGfxFormat>& list, PGfxFormat f)
{
    return std::find(list.begin(), list.end(), f) != list.end();
}

bool IsBackBufferFormat(PGfxFormat f)
{
    return f == PGFX_FMT_R5G6B5 || f == PGFX_FMT_X8R8G8B8 || f == PGFX_FMT_A8R8G8B8 || f == PGFX_FMT_X1R5G5B5 ||
           f == PGFX_FMT_A1R5G5B5;
}

// A render target may also have one of two 4444 formats that a back buffer may not.
bool IsRenderable(PGfxFormat f)
{
    return IsBackBufferFormat(f) || f == PGFX_FMT_A4R4G4B4 || f == PGFX_FMT_X4R4G4B4;
}

} // namespace

// Returns null when SDL's video cannot start. Video is started here only if it is not running yet,
// and m_ownsVideo makes the destructor give back just that start. The caller ends its use with
// Release.
PGfx* PGfx::Create(SDL_Window* window)
{
    bool ownsVideo = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return nullptr;
        ownsVideo = true;
    }
    // Once used, the OpenGL driver stays loaded until the process ends: unloading it would
    // leave the driver's own bookkeeping behind as unreachable memory.
    static const bool driverKept = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    (void)driverKept;
    auto* g = new PGfx();
    g->m_ownsVideo = ownsVideo;
    // A window made without OpenGL support cannot carry a context, so it is not kept; Probe then
    // uses a hidden window of its own.
    if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        g->m_window = window;
    return g;
}

// Needs no SDL video: m_null makes the queries answer from the configuration copied here. An empty
// format list stands for the full default list, not for "no formats".
PGfx* PGfx::CreateNull(const PGfxNullConfig& config)
{
    auto* g = new PGfx();
    g->m_null = true;
    g->m_config = config;
    if (g->m_config.textureFormats.empty())
        for (PGfxFormat f : kTextureFormats)
            g->m_config.textureFormats.push_back(f);
    if (g->m_config.depthFormats.empty())
        g->m_config.depthFormats.assign(std::begin(kDepthFormats), std::end(kDepthFormats));
    return g;
}

// Fixed abilities, filled in without asking a driver.
PGfxCaps PGfxDefaultNullCaps()
{
    PGfxCaps c;
    c.Caps2 = PGFX_CAPS2_CANCALIBRATEGAMMA | PGFX_CAPS2_FULLSCREENGAMMA;
    c.DevCaps = PGFX_DEVCAPS_HWTRANSFORMANDLIGHT;
    c.PrimitiveMiscCaps = PGFX_PMISCCAPS_MASKZ | PGFX_PMISCCAPS_CULLNONE | PGFX_PMISCCAPS_CULLCW |
                          PGFX_PMISCCAPS_CULLCCW | PGFX_PMISCCAPS_COLORWRITEENABLE;
    c.RasterCaps = PGFX_PRASTERCAPS_ZTEST | PGFX_PRASTERCAPS_FOGTABLE | PGFX_PRASTERCAPS_FOGVERTEX |
                   PGFX_PRASTERCAPS_WFOG | PGFX_PRASTERCAPS_ANISOTROPY;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x1FFF;
    c.TextureCaps = PGFX_PTEXTURECAPS_PERSPECTIVE | PGFX_PTEXTURECAPS_POW2 | PGFX_PTEXTURECAPS_ALPHA |
                    PGFX_PTEXTURECAPS_CUBEMAP | PGFX_PTEXTURECAPS_MIPMAP | PGFX_PTEXTURECAPS_MIPCUBEMAP |
                    PGFX_PTEXTURECAPS_CUBEMAP_POW2;
    c.TextureFilterCaps = PGFX_PTFILTERCAPS_MINFPOINT | PGFX_PTFILTERCAPS_MINFLINEAR |
                          PGFX_PTFILTERCAPS_MINFANISOTROPIC | PGFX_PTFILTERCAPS_MIPFPOINT |
                          PGFX_PTFILTERCAPS_MIPFLINEAR | PGFX_PTFILTERCAPS_MAGFPOINT | PGFX_PTFILTERCAPS_MAGFLINEAR;
    // Copied after the 2D filters are set, so cube maps follow a change made to them above.
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.TextureAddressCaps = PGFX_PTADDRESSCAPS_WRAP | PGFX_PTADDRESSCAPS_MIRROR | PGFX_PTADDRESSCAPS_CLAMP |
                           PGFX_PTADDRESSCAPS_BORDER | PGFX_PTADDRESSCAPS_INDEPENDENTUV;
    c.MaxTextureWidth = c.MaxTextureHeight = 2048;
    c.MaxTextureRepeat = 2048;
    c.MaxTextureAspectRatio = 2048;
    c.MaxAnisotropy = 4;
    c.MaxVertexW = 1e10f;
    // Sets the bit of each operation from DISABLE to LERP, both included.
    for (uint32_t op = PGFX_TOP_DISABLE; op <= PGFX_TOP_LERP; ++op)
        c.TextureOpCaps |= PGfxTexOpCap(op);
    c.MaxTextureBlendStages = 4;
    c.MaxSimultaneousTextures = 4;
    c.VertexProcessingCaps = PGFX_VTXPCAPS_TEXGEN | PGFX_VTXPCAPS_MATERIALSOURCE7 | PGFX_VTXPCAPS_DIRECTIONALLIGHTS |
                             PGFX_VTXPCAPS_POSITIONALLIGHTS | PGFX_VTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFF;
    c.MaxStreams = 2;
    c.MaxStreamStride = 256;
    return c;
}

PGfx::~PGfx()
{
    // Still set when no CreateDevice call took the context over. It has to go before the video
    // subsystem it depends on, and is first made non-current if it is the current one.
    if (m_spareContext) {
        if (SDL_GL_GetCurrentContext() == m_spareContext)
            SDL_GL_MakeCurrent(m_window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_spareContext));
    }
    if (m_ownsVideo)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint32_t PGfx::AddRef() { return ++m_refs; }

uint32_t PGfx::Release()
{
    if (m_refs == 0)
        return 0;
    if (--m_refs == 0) {
        delete this;
        return 0;
    }
    return m_refs;
}

// Asks the OpenGL implementation what it can do, once per object, and fills m_glCaps, m_glSnorm,
// m_renderer and m_version. The queries call it on demand, so the first one that needs it pays for
// creating a context and later ones get the remembered answer.
bool PGfx::Probe() const
{
    if (m_probed)
        return m_probeOk;
    // Set before the work, so that a failure is remembered too and not tried again at the next
    // query.
    m_probed = true;
    // A context tells what the implementation can do: one on the devices' window, kept for
    // the first device, or else a short-lived one on a small hidden window.
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    // Creating a context makes it current, so the caller's context and window are noted here and
    // put back at the end.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    // These settings act on windows and contexts created afterwards, so they come before both.
    // They are global to SDL and stay set after the probe.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_Window* w = m_window ? m_window : SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w)
        return false;
    // SDL leaves the new context current, which gl.Load and glGetString rely on.
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (ctx) {
        PGfxGL gl;
        if (gl.Load()) {
            PGfxGLDevice::FillCaps(gl, m_glCaps);
            m_glSnorm = gl.snorm;
            std::snprintf(m_renderer, sizeof m_renderer, "%s",
                          reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
            std::snprintf(m_version, sizeof m_version, "%s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
            m_probeOk = true;
        }
        // Made non-current before it is kept or deleted. It is kept only if it belongs to m_window
        // and loaded properly; the hidden window's context goes together with that window.
        SDL_GL_MakeCurrent(w, nullptr);
        if (m_window && m_probeOk)
            m_spareContext = ctx;
        else
            SDL_GL_DeleteContext(ctx);
    }
    if (w != m_window)
        SDL_DestroyWindow(w);
    if (previous)
        SDL_GL_MakeCurrent(previousWindow, previous);
    return m_probeOk;
}

bool PGfx::FormatKnown(PGfxFormat f)
{
    return std::find(std::begin(kTextureFormats), std::end(kTextureFormats), f) != std::end(kTextureFormats);
}

bool PGfx::GetAdapterInfo(uint32_t adapter, PGfxAdapterInfo& info) const
{
    if (adapter != 0)
        return false;
    std::memset(&info, 0, sizeof info);
    if (m_null) {
        std::snprintf(info.Driver, sizeof info.Driver, "null");
        std::snprintf(info.Description, sizeof info.Description, "Null graphics device");
        info.DeviceId = m_config.deviceId;
        return true;
    }
    // The result is not checked: the adapter is reported even when the probe fails, with m_version
    // and m_renderer as they stand.
    Probe();
    std::snprintf(info.Driver, sizeof info.Driver, "OpenGL %s", m_version);
    std::snprintf(info.Description, sizeof info.Description, "%s", m_renderer);
    info.DeviceId = 0;
    return true;
}

bool PGfx::GetDesktopMode(uint32_t adapter, PGfxDisplayMode& mode) const
{
    if (adapter != 0)
        return false;
    if (m_null) {
        mode = m_config.desktop;
        return true;
    }
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) != 0)
        return false;
    mode.Width = uint32_t(dm.w);
    mode.Height = uint32_t(dm.h);
    mode.RefreshRate = uint32_t(dm.refresh_rate);
    // A 16-bit desktop counts as R5G6B5 whatever its exact layout; other depths, 24 and 32 bits
    // alike, count as X8R8G8B8.
    mode.Format = SDL_BITSPERPIXEL(dm.format) == 16 ? PGFX_FMT_R5G6B5 : PGFX_FMT_X8R8G8B8;
    return true;
}

bool PGfx::CheckDeviceType(uint32_t adapter, PGfxFormat displayFormat, PGfxFormat backBufferFormat,
                           bool windowed) const
{
    (void)displayFormat;
    (void)windowed;
    return adapter == 0 && IsBackBufferFormat(backBufferFormat);
}

// Depth use is settled first, then the render-target rule, then the format lists. So an A8R3G3B2
// render target fails even if the null configuration lists that format, and a depth texture never
// consults the list.
bool PGfx::CheckTextureFormat(uint32_t adapter, PGfxFormat displayFormat, uint32_t usage, PGfxResourceType type,
                              PGfxFormat format) const
{
    (void)displayFormat;
    if (adapter != 0 || (type != PGFX_RTYPE_TEXTURE && type != PGFX_RTYPE_CUBETEXTURE && type != PGFX_RTYPE_SURFACE))
        return false;
    if (usage & PGFX_USAGE_DEPTHSTENCIL) // depth textures: D24S8 only, sampled as shadow maps
        return type == PGFX_RTYPE_TEXTURE && format == PGFX_FMT_D24S8 && (m_null ? m_config.depthTextures : true);
    if ((usage & PGFX_USAGE_RENDERTARGET) && !IsRenderable(format))
        return false;
    if (m_null)
        return Contains(m_config.textureFormats, format);
    if (!FormatKnown(format))
        return false;
    // These two formats depend on what the driver offers, so this query creates a context for them
    // if none was probed yet; the other formats are answered without one.
    if (format == PGFX_FMT_V8U8 || format == PGFX_FMT_L6V5U5)
        return Probe() && m_glSnorm;
    return true;
}

bool PGfx::CheckDepthFormat(uint32_t adapter, PGfxFormat displayFormat, PGfxFormat backBufferFormat,
                            PGfxFormat depthFormat) const
{
    (void)displayFormat;
    if (adapter != 0 || !IsBackBufferFormat(backBufferFormat))
        return false;
    if (m_null)
        return Contains(m_config.depthFormats, depthFormat);
    return std::find(std::begin(kDepthFormats), std::end(kDepthFormats), depthFormat) != std::end(kDepthFormats);
}

// On false, caps is left as the caller passed it.
bool PGfx::GetCaps(uint32_t adapter, PGfxCaps& caps) const
{
    if (adapter != 0)
        return false;
    if (m_null) {
        caps = m_config.caps;
        return true;
    }
    if (!Probe())
        return false;
    caps = m_glCaps;
    return true;
}

PGfxDevice* PGfx::CreateDevice(uint32_t adapter, SDL_Window* window, const PGfxPresentParams& params)
{
    if (adapter != 0 || !IsBackBufferFormat(params.BackBufferFormat) || params.Width == 0 || params.Height == 0)
        return nullptr;
    // PGFX_FMT_UNKNOWN asks for no depth buffer and skips the check. The back buffer format also
    // fills the display format's place, which CheckDepthFormat ignores.
    if (params.DepthStencilFormat != PGFX_FMT_UNKNOWN &&
        !CheckDepthFormat(adapter, params.BackBufferFormat, params.BackBufferFormat, params.DepthStencilFormat))
        return nullptr;
    if (m_null)
        return PGfxNullDevice::Create(params, m_config);
    void* context = nullptr;
    // The probe's context passes to the first device on m_window; clearing the member keeps the
    // destructor from deleting it under that device. For another window, or when nothing was
    // probed before, context stays null.
    if (window && window == m_window) {
        context = m_spareContext;
        m_spareContext = nullptr;
    }
    return PGfxGLDevice::Create(window, params, context);
}

// For callers that need no queries: the PGfx serves this one call and is released, while the
// device lives on. If that PGfx had started SDL's video, the extra start held by driverKept keeps
// video running after the release.
PGfxDevice* PGfxDevice::Create(SDL_Window* window, const PGfxPresentParams& params)
{
    PGfx* gfx = PGfx::Create();
    if (!gfx)
        return nullptr;
    PGfxDevice* d = gfx->CreateDevice(0, window, params);
    gfx->Release();
    return d;
}
