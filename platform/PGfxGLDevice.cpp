// The OpenGL device made on a window: its context, the abilities of the implementation, and
// the program cache file of the devices made.

#include "platform/PGfxGLDevice.h"
#include "platform/PGfxGLDeviceInternal.h"

#include "platform/PGfxDrawKindList.h"
#include "platform/PPath.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>

using namespace PGfxGLDeviceInternal;

namespace {

// Shared by all devices and read in Init, so a change affects devices made afterwards and not
// those that exist.
bool g_softwareBlocks = false;
// The program cache file: the default one unless a path (possibly empty: none) was given.
bool g_cacheFileGiven = false;
std::string g_cacheFile;

} // namespace

void PGfxGLDevice::ForceSoftwareBlockDecoding(bool on) { g_softwareBlocks = on; }

// An empty path turns the cache off. Init copies the path into the device, so this must be called
// before the device is made.
void PGfxGLDevice::SetProgramCacheFile(const std::string& path)
{
    g_cacheFileGiven = true;
    g_cacheFile = path;
}

void PGfxGLDevice::UseDefaultProgramCache()
{
    g_cacheFileGiven = false;
    g_cacheFile.clear();
}

std::string PGfxGLDevice::ProgramCacheFile()
{
    if (g_cacheFileGiven)
        return g_cacheFile;
    const std::string folder = PPath::UserCacheFolder();
    // An empty folder gives an empty path, which Init takes as no cache. The name is appended as
    // it is, so the folder has to bring its own trailing separator.
    return folder.empty() ? folder : folder + "programs.bin";
}

// False means that nothing was written: the cache is off, has no changes, or could not be saved.
bool PGfxGLDevice::SaveProgramCache()
{
    if (!m_cacheOn || !m_cache.Changed())
        return false;
    // Set before the save and whatever its outcome. The minimum of 1 keeps a save in the very
    // first millisecond from being recorded as 0.
    m_cacheSavedAt = std::max<uint64_t>(SDL_GetTicks64(), 1);
    return m_cache.Save(m_cachePath);
}

// =============================================================================================

PGfxGLDevice::PGfxGLDevice(SDL_Window* window, const PGfxPresentParams& params)
    : PGfxDevice(false, params, PGfxCaps()), m_window(window)
{
}

PGfxGLDevice::~PGfxGLDevice()
{
    // Without a context there is nothing to save or delete, and no OpenGL function may be called.
    if (!m_context)
        return;
    SaveProgramCache();
    // The deletions below act on whichever context is current, which may be another device's.
    MakeCurrent();
    for (auto& p : m_programs)
        m_gl.DeleteProgram(p.second.prog);
    if (m_presentProg)
        m_gl.DeleteProgram(m_presentProg);
    if (m_presentPlainProg)
        m_gl.DeleteProgram(m_presentPlainProg);
    GLuint fbos[4] = {m_drawFbo, m_readFbo, m_copyFbo, m_frontFbo};
    m_gl.DeleteFramebuffers(4, fbos);
    GLuint bufs[3] = {m_streamVbo, m_streamIbo, m_quadVbo};
    m_gl.DeleteBuffers(3, bufs);
    GLuint texs[2] = {m_gammaTex, m_frontTex};
    glDeleteTextures(2, texs);
    // The context is detached from the thread before it is deleted.
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
}

// Takes over a context passed in, even on failure: the caller must not delete it afterwards. With
// a null context Init makes one.
PGfxGLDevice* PGfxGLDevice::Create(SDL_Window* window, const PGfxPresentParams& params, void* context)
{
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) || params.Width == 0 || params.Height == 0 ||
        params.Width > 16384 || params.Height > 16384) {
        // No device exists yet to own the context, so it is deleted here.
        if (context)
            SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
        return nullptr;
    }
    auto* d = new PGfxGLDevice(window, params);
    // Stored before Init, which makes a context only when this is null; from here on the
    // destructor is what deletes it.
    d->m_context = context;
    if (!d->Init()) {
        d->Release();
        return nullptr;
    }
    return d;
}

// Compares first, as switching contexts is costly and most calls would find the right one current.
void PGfxGLDevice::MakeCurrent()
{
    if (SDL_GL_GetCurrentContext() != m_context)
        SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context));
}

// Sets the device up in an order that matters: context, functions, caps, program cache, OpenGL
// objects, then the common part, which comes after the caps and objects it may build on. Any
// failure returns false and leaves the cleanup to the caller.
bool PGfxGLDevice::Init()
{
    // SDL applies these attributes when it creates a context, so they come first; a context passed
    // in is not changed by them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    if (!m_context)
        m_context = SDL_GL_CreateContext(m_window);
    if (!m_context)
        return false;
    MakeCurrent();
    if (!m_gl.Load())
        return false;
    // A renderer that draws on the CPU samples a compressed texture through decoding code it
    // builds into every new kind of draw that reads one, at a cost several times that of the
    // same kind on plain texels: such a device decodes the blocks once, when the texture is
    // filled, and draws what it decoded (the same texels).
    if (g_softwareBlocks || m_gl.softwareRenderer)
        m_gl.s3tc = false;
    // Must follow Load: with the fields at their defaults the caps would report a texture size of
    // 64 and no anisotropy.
    FillCaps(m_gl, m_caps);
    SDL_DisplayMode dm;
    m_depthTextures = true;
    // Asks for the first display, whichever one the window is on. On failure m_desktop keeps its
    // value. A format of 16 bits a pixel becomes R5G6B5, any other X8R8G8B8.
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
        m_desktop = {uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate),
                     SDL_BITSPERPIXEL(dm.format) == 16 ? PGFX_FMT_R5G6B5 : PGFX_FMT_X8R8G8B8};
    // Buffer swaps do not wait for the display's refresh.
    SDL_GL_SetSwapInterval(0);

    // The programs of earlier runs on this implementation.
    m_cachePath = m_gl.programBinaries ? ProgramCacheFile() : std::string();
    // The path is empty both when program binaries are unsupported and when no file is wanted, so
    // this one flag covers both cases.
    m_cacheOn = !m_cachePath.empty();
    if (m_cacheOn) {
        // A program binary is only good for the implementation that made it, so the file is loaded
        // against these four strings. The line break keeps neighbouring strings from running
        // together, and a null one counts as empty.
        std::string identity;
        for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
            const char* text = reinterpret_cast<const char*>(glGetString(name));
            identity += text ? text : "";
            identity += '\n';
        }
        m_cache.Load(m_cachePath, identity);
        // Has to be read right after loading, before this run's own draws can add records.
        m_journalAtStart = PGfxDrawKindList::HasJournal(m_cache);
    }

    m_gl.GenFramebuffers(1, &m_drawFbo);
    m_gl.GenFramebuffers(1, &m_readFbo);
    m_gl.GenFramebuffers(1, &m_copyFbo);
    m_gl.GenFramebuffers(1, &m_frontFbo);
    m_gl.GenBuffers(1, &m_streamVbo);
    m_gl.GenBuffers(1, &m_streamIbo);
    m_gl.GenBuffers(1, &m_quadVbo);
    // The corners of the whole clip space in triangle strip order: bottom left, bottom right, top
    // left, top right.
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_quadVbo);
    m_gl.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    m_gl.BindBuffer(GL_ARRAY_BUFFER, 0);

    if (!BuildPresentProgram(false))
        return false;
    m_gl.UseProgram(0);
    glGenTextures(1, &m_gammaTex);
    glBindTexture(GL_TEXTURE_2D, m_gammaTex);
    // Each of the 256 texels is an entry of its own; linear filtering would mix neighbouring
    // entries.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The null pointer reserves storage only: the texels are undefined until they are filled.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
    // Rows are packed without padding. With OpenGL's default of 4, a row of three 16-bit texels
    // would be read as 8 bytes instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!PGfxDevice::InitCommon(m_params.BackBufferFormat))
        return false;
    // Comes last because the setup above changes bindings and settings through direct OpenGL
    // calls.
    InvalidateState();
    return true;
}

// Builds the report from nothing but gl: anisotropy, mirror clamping, texture size and texture
// units vary with the implementation, and all other values are fixed.
void PGfxGLDevice::FillCaps(const PGfxGL& gl, PGfxCaps& c)
{
    c = PGfxCaps();
    c.Caps2 = PGFX_CAPS2_FULLSCREENGAMMA | PGFX_CAPS2_CANCALIBRATEGAMMA;
    c.DevCaps = PGFX_DEVCAPS_HWTRANSFORMANDLIGHT;
    c.PrimitiveMiscCaps = PGFX_PMISCCAPS_MASKZ | PGFX_PMISCCAPS_CULLNONE | PGFX_PMISCCAPS_CULLCW |
                          PGFX_PMISCCAPS_CULLCCW | PGFX_PMISCCAPS_COLORWRITEENABLE | PGFX_PMISCCAPS_BLENDOP;
    c.RasterCaps = PGFX_PRASTERCAPS_DITHER | PGFX_PRASTERCAPS_ZTEST | PGFX_PRASTERCAPS_FOGVERTEX |
                   PGFX_PRASTERCAPS_FOGTABLE | PGFX_PRASTERCAPS_MIPMAPLODBIAS | PGFX_PRASTERCAPS_WFOG |
                   PGFX_PRASTERCAPS_FOGRANGE | (gl.anisotropic ? uint32_t(PGFX_PRASTERCAPS_ANISOTROPY) : 0u);
    c.ZCmpCaps = 0xFF;
    c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = 0x1FFF;
    c.DestBlendCaps = 0x1FFF;
    c.TextureCaps = PGFX_PTEXTURECAPS_PERSPECTIVE | PGFX_PTEXTURECAPS_ALPHA | PGFX_PTEXTURECAPS_PROJECTED |
                    PGFX_PTEXTURECAPS_CUBEMAP | PGFX_PTEXTURECAPS_MIPMAP | PGFX_PTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = PGFX_PTFILTERCAPS_MINFPOINT | PGFX_PTFILTERCAPS_MINFLINEAR | PGFX_PTFILTERCAPS_MIPFPOINT |
                          PGFX_PTFILTERCAPS_MIPFLINEAR | PGFX_PTFILTERCAPS_MAGFPOINT | PGFX_PTFILTERCAPS_MAGFLINEAR;
    if (gl.anisotropic)
        c.TextureFilterCaps |= PGFX_PTFILTERCAPS_MINFANISOTROPIC | PGFX_PTFILTERCAPS_MAGFANISOTROPIC;
    // Copied after the anisotropic bits are added, so that cube textures report them too.
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.TextureAddressCaps = PGFX_PTADDRESSCAPS_WRAP | PGFX_PTADDRESSCAPS_MIRROR | PGFX_PTADDRESSCAPS_CLAMP |
                           PGFX_PTADDRESSCAPS_BORDER | PGFX_PTADDRESSCAPS_INDEPENDENTUV |
                           (gl.mirrorClamp ? uint32_t(PGFX_PTADDRESSCAPS_MIRRORONCE) : 0u);
    // An implementation reporting 32768 is held to 16384, the same limit Create sets for the back
    // buffer; the lower bound of 64 also covers a size that was never read.
    uint32_t maxSize = uint32_t(std::clamp(gl.maxTextureSize, 64, 16384));
    c.MaxTextureWidth = c.MaxTextureHeight = maxSize;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = maxSize;
    c.MaxAnisotropy = gl.anisotropic ? uint32_t(gl.maxAnisotropy) : 1;
    c.MaxVertexW = 1e10f;
    c.TextureOpCaps = 0;
    // Sets one bit for each operation from DISABLE to LERP, leaving out premodulation and the two
    // bump mapping ones, which are thereby reported as unsupported.
    for (uint32_t op = PGFX_TOP_DISABLE; op <= PGFX_TOP_LERP; ++op)
        if (op != PGFX_TOP_PREMODULATE && op != PGFX_TOP_BUMPENVMAP && op != PGFX_TOP_BUMPENVMAPLUMINANCE)
            c.TextureOpCaps |= PGfxTexOpCap(op);
    c.MaxTextureBlendStages = PGFX_GL_MAX_STAGES;
    // The fixed-function side blends four stages; shader programs sample up to eight when the
    // implementation has the units.
    c.MaxSimultaneousTextures = gl.textureUnits >= PGFX_SHADER_STAGES ? uint32_t(PGFX_SHADER_STAGES) : PGFX_GL_MAX_STAGES;
    c.VertexProcessingCaps = PGFX_VTXPCAPS_TEXGEN | PGFX_VTXPCAPS_MATERIALSOURCE7 | PGFX_VTXPCAPS_DIRECTIONALLIGHTS |
                             PGFX_VTXPCAPS_POSITIONALLIGHTS | PGFX_VTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = PGFX_GL_MAX_LIGHTS;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    // The largest index 16 bits can hold, 65535.
    c.MaxVertexIndex = 0xFFFF;
    c.MaxStreams = 2;
    c.MaxStreamStride = 256;
    // The game's shader programs run as GLSL (PGfxShaderText).
    c.VertexShaderVersion = 0xFFFE0100u;
    c.MaxVertexShaderConst = PGFX_MAX_VS_CONSTANTS;
    c.PixelShaderVersion = 0xFFFF0101u;
}

