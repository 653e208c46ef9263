/*
 * Sets up the graphics device and keeps what is made on it: surfaces, shader programs, lights, and
 * textures and meshes shared by name. Init clears an earlier attempt, then InitDevice chooses
 * formats, creates the device, loads the programs and sets the starting states. A frame runs from
 * BeginFrame through EndFrame to Present, with m_inFrame telling whether its scene is open. Shader
 * constants are mirrored in arrays before they are sent; UpdateShaderLights must choose the lights
 * before SetShaderMaterial combines their colours. The last part copies the back buffer out and
 * stores resource references as names.
 */
#include "engine/DSpace.h"

#include "engine/DReducedPass.h"

#include "engine/Log.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DFrameImage.h"
#include "engine/DLight.h"
#include "engine/DMesh.h"
#include "engine/DSettings.h"
#include "engine/DStream.h"
#include "engine/DTexture.h"
#include "platform/PGfxDrawKindList.h"
#include "platform/PGfxPixels.h"
#include "platform/PWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The order is fixed: InitDevice pairs each entry with the one at the same index in kDeclarations,
// and entries from FirstEightStageShader on are loaded only on a device with eight simultaneous
// textures.
const char* const DSpace::ShaderFiles[ShaderCount] = {
    "shaders\\simple.vso",    "shaders\\flat.vso",       "shaders\\flat_2L.vso",   "shaders\\flat.pso",
    "shaders\\flat_nt.pso",   "shaders\\bump.vso",       "shaders\\bump_2L.vso",   "shaders\\bump.pso",
    "shaders\\bump_2L.pso",   "shaders\\bump_nt.pso",    "shaders\\bump_nt_2L.pso", "shaders\\shadow.vso",
    "shaders\\shadow_2L.vso", "shaders\\shadow.pso",     "shaders\\shadow_nt.pso", "shaders\\refl.vso",
    "shaders\\refl.pso",      "shaders\\bump_refl.vso",  "shaders\\bump_refl.pso", "shaders\\bump_mirror.vso",
    "shaders\\bump_mirror_2L.vso", "shaders\\bump_mirror.pso", "shaders\\bump_mirror_2L.pso",
};

namespace {

// The device id of the one adapter family that spans three monitors as one display.
constexpr uint32_t kTripleHeadDeviceId = 0x0527;

// Whether the device can run the shader programs: vertex shaders 1.0 and pixel shaders 1.1.
bool ShaderSupport(const PGfxCaps& caps)
{
    // The low 16 bits hold the version, major byte first, so 0x0101 is 1.1. The high half marks
    // the kind of shader and has to be masked off before comparing.
    return (caps.VertexShaderVersion & 0xFFFF) >= 0x0100 && (caps.PixelShaderVersion & 0xFFFF) >= 0x0101;
}

// The vertex declarations of the shader programs: simple, flat and bump.
const PGfxVertexElement kSimpleDecl[] = {{0, 0, PGFX_DECLTYPE_FLOAT3},
                                         {0, 3, PGFX_DECLTYPE_D3DCOLOR},
                                         {0, 4, PGFX_DECLTYPE_D3DCOLOR},
                                         {0, 7, PGFX_DECLTYPE_FLOAT2}};
const PGfxVertexElement kFlatDecl[] = {{0, 0, PGFX_DECLTYPE_FLOAT3},
                                       {0, 3, PGFX_DECLTYPE_FLOAT3},
                                       {0, 7, PGFX_DECLTYPE_FLOAT2},
                                       {0, 8, PGFX_DECLTYPE_FLOAT2}};
// Repeats the four entries of the flat layout and adds two whose first number is 1.
// LoadVertexShader passes the table lengths 4, 4 and 6 by hand, so an entry added to one of these
// tables must be counted there too.
const PGfxVertexElement kBumpDecl[] = {{0, 0, PGFX_DECLTYPE_FLOAT3}, {0, 3, PGFX_DECLTYPE_FLOAT3},
                                       {0, 7, PGFX_DECLTYPE_FLOAT2}, {0, 8, PGFX_DECLTYPE_FLOAT2},
                                       {1, 9, PGFX_DECLTYPE_FLOAT3}, {1, 10, PGFX_DECLTYPE_FLOAT3}};

// The whole of a file of the file system (no search path); false when it cannot be read.
bool ReadWholeFile(const char* name, std::vector<uint8_t>& bytes)
{
    if (!g_FileSystem || !name)
        return false;
    DFilePtr file(g_FileSystem->Open(name, nullptr, false, false, nullptr, false));
    if (!file)
        return false;
    bytes.resize(file->Size());
    // An empty file counts as read. After a short read the result is false although bytes already
    // has the full size, so its contents must not be used then.
    return bytes.empty() || file->Read(bytes.data(), uint32_t(bytes.size())) == bytes.size();
}

// The weights add up to 1: white gives 1, pure blue 0.0721. UpdateShaderLights ranks lights by
// this value.
float Luminance(const PGfxColorValue& c) { return 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b; }

void SetConstant(float* c, float x, float y, float z, float w)
{
    c[0] = x;
    c[1] = y;
    c[2] = z;
    c[3] = w;
}

void Modulate(float* c, const PGfxColorValue& a, const PGfxColorValue& b)
{
    SetConstant(c, a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// Rows of the transposed matrix, into four constants.
void SetTransposed(float (*c)[4], const PMatrix& m)
{
    // Constant r receives column r of the matrix, so a program can transform a row vector with one
    // dot product per constant.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            c[r][k] = m.m[k][r];
}

} // namespace

uint32_t QueryDisplayCaps(PGfx* system, uint32_t adapter)
{
    PGfxCaps caps;
    if (!system || !system->GetCaps(adapter, caps))
        return 0;
    // The five low bits start clear and are set below as abilities are found. The bits above them
    // start set, so that masking the settings' flags with the result, as InitStates does, leaves
    // the other flags alone.
    uint32_t mask = 0xFFFFFFE0u;
    if (caps.TextureFilterCaps & PGFX_PTFILTERCAPS_MIPFLINEAR)
        mask |= DisplayCapTrilinear;
    if (caps.TextureFilterCaps & PGFX_PTFILTERCAPS_MINFANISOTROPIC)
        mask |= DisplayCapAnisotropic;
    const bool shaders = ShaderSupport(caps);
    // Two ways lead to environment maps: the shader programs with four textures at once, or fixed
    // texture stages, which need three stages, two textures and the multiply-add operation.
    if ((shaders && caps.MaxSimultaneousTextures >= 4) ||
        (caps.MaxTextureBlendStages >= 3 && caps.MaxSimultaneousTextures >= 2 &&
         (caps.TextureOpCaps & PGFX_TEXOPCAPS_MULTIPLYADD)))
        mask |= DisplayCapEnvironmentMap;
    if (shaders && caps.MaxSimultaneousTextures >= 4) {
        mask |= DisplayCapBumpMap;
        // Shadow maps come on top of the bump-map conditions: the device must also accept a
        // depth-stencil format as a texture.
        if (system->CheckTextureFormat(adapter, PGFX_FMT_X8R8G8B8, PGFX_USAGE_DEPTHSTENCIL, PGFX_RTYPE_TEXTURE,
                                       PGFX_FMT_D24S8))
            mask |= DisplayCapShadowMap;
    }
    return mask;
}

bool Is32BitFormat(PGfxFormat format) { return format == PGFX_FMT_A8R8G8B8 || format == PGFX_FMT_X8R8G8B8; }

DSpace::DSpace()
{
    PMatrixIdentity(&world);
    PMatrixIdentity(&view);
    PMatrixIdentity(&projection);
}

// =============================================================================================
// Device and frame.

bool DSpace::Init(PWindow* wnd, int adapterOrdinal, int w, int h, int mode, bool withDepth, PGfx* given)
{
    LogPrint("initializing DSpace");
    LogIndent();
    Destroy(); // a second attempt starts afresh
    window = wnd;
    adapter = adapterOrdinal;
    displayMode = mode;
    startedWith = g_Settings;
    const bool ok = InitDevice(wnd, w, h, withDepth, given);
    LogUnindent();
    return ok;
}

// Steps depend on earlier ones: the adapter gives the desktop format, that decides the back
// buffer, and both decide the depth format. A false return leaves what was already obtained in the
// members, where Destroy finds it; Init calls Destroy before the next attempt.
bool DSpace::InitDevice(PWindow* wnd, int w, int h, bool withDepth, PGfx* given)
{
    // 2. The graphics system and the adapter.
    if (w <= 0 || h <= 0 || adapter < 0)
        return false;
    if (given) {
        // Destroy releases the system whichever branch supplied it, so one handed in by the caller
        // needs a reference of its own.
        given->AddRef();
        system = given;
    } else if (wnd && wnd->SdlWindow()) {
        system = PGfx::Create(wnd->SdlWindow());
    } else {
        // With no window to draw in, a null graphics system takes its place and the rest of the
        // setup runs the same way.
        system = PGfx::CreateNull(PGfxNullConfig());
    }
    if (!system)
        return false;
    PGfxAdapterInfo info;
    if (!system->GetAdapterInfo(uint32_t(adapter), info))
        return false;
    adapterDeviceId = info.DeviceId;
    tripleHead = (adapterDeviceId == kTripleHeadDeviceId || displayMode == 2) ? g_Settings.tripleHead : 0;

    // 3.
    width = w;
    height = h;
    // With tripleHead 2 a single monitor's third of the width counts: 3072 x 768 gives an aspect
    // of 1024 / 768 = 1.33 and an interface scale of 1.
    aspect = float(tripleHead == 2 ? w / 3 : w) / float(h);
    // The interface's virtual 1024 x 768 screen scales with the height; on a screen narrower
    // than 4:3 (1280 x 1024) it scales with the width instead, so that its right-hand panels
    // stay on the screen (the space left over lies below it).
    uiScale = std::min(float(h) * 0.0013020834f, float(tripleHead == 2 ? w / 3 : w) / 1024.0f);

    // 4. Back-buffer format.
    PGfxDisplayMode desktop;
    if (!system->GetDesktopMode(uint32_t(adapter), desktop))
        return false;
    // Mode 0 asks for 16 bits and mode 1 for 32; other modes take the desktop's format. Mode 2 is
    // the windowed one.
    backBufferFormat = displayMode == 0 ? PGFX_FMT_R5G6B5 : displayMode == 1 ? PGFX_FMT_X8R8G8B8 : desktop.Format;
    is32Bit = Is32BitFormat(backBufferFormat);
    if (!system->CheckDeviceType(uint32_t(adapter), desktop.Format, backBufferFormat, displayMode == 2))
        return false;

    // 5. Depth format.
    depthFormat = PGFX_FMT_UNKNOWN;
    // The first supported format of the list wins, as later ones are tried only while the format
    // is unknown. D16 is the fall-back, and the sole choice for a 16-bit back buffer; deepDepth
    // then stays false. Without withDepth the format stays unknown, which BeginFrame and
    // ClearDepth take as the sign that there is no depth to clear.
    deepDepth = false;
    if (withDepth) {
        if (is32Bit)
            for (PGfxFormat f : {PGFX_FMT_D32, PGFX_FMT_D24X8, PGFX_FMT_D24S8})
                if (depthFormat == PGFX_FMT_UNKNOWN &&
                    system->CheckDepthFormat(uint32_t(adapter), desktop.Format, backBufferFormat, f)) {
                    depthFormat = f;
                    deepDepth = true;
                }
        if (depthFormat == PGFX_FMT_UNKNOWN &&
            system->CheckDepthFormat(uint32_t(adapter), desktop.Format, backBufferFormat, PGFX_FMT_D16))
            depthFormat = PGFX_FMT_D16;
        if (depthFormat == PGFX_FMT_UNKNOWN)
            return false;
    }

    // 6. Abilities and the device.
    if (!system->GetCaps(uint32_t(adapter), caps))
        return false;
    PGfxPresentParams params;
    params.Width = uint32_t(w);
    params.Height = uint32_t(h);
    params.BackBufferFormat = backBufferFormat;
    params.Windowed = displayMode == 2;
    params.DepthStencilFormat = depthFormat;
    device = system->CreateDevice(uint32_t(adapter), wnd ? wnd->SdlWindow() : nullptr, params);
    if (!device)
        return false;
    // Both surfaces are held until Destroy. The depth surface may be null, since depth is
    // optional; the back buffer may not.
    backBuffer = device->GetBackBuffer(0, PGFX_BACKBUFFER_TYPE_MONO);
    depthSurface = device->GetDepthStencilSurface();
    if (!backBuffer)
        return false;

    // 7. Texture abilities. P8 never counts: the files carry no palette.
    maxTextureWidth = caps.MaxTextureWidth;
    maxTextureHeight = caps.MaxTextureHeight;
    // Also true for devices that take other sizes under conditions, so those are treated as fully
    // restricted.
    pow2Only = (caps.TextureCaps & (PGFX_PTEXTURECAPS_POW2 | PGFX_PTEXTURECAPS_NONPOW2CONDITIONAL)) != 0;
    squareOnly = (caps.TextureCaps & PGFX_PTEXTURECAPS_SQUAREONLY) != 0;
    shadersAvailable = allowShaders && ShaderSupport(caps);
    for (int i = 0; i < FormatCount; ++i) {
        const DTextureFormat& f = DTexture::Formats[i];
        formatSupported[i] = f.format != PGFX_FMT_UNKNOWN && f.format != PGFX_FMT_P8 &&
                             system->CheckTextureFormat(uint32_t(adapter), backBufferFormat, 0, PGFX_RTYPE_TEXTURE,
                                                        f.format);
    }

    // 8.
    SetMonitor(0);

    // 9. Shader programs.
    if (shadersAvailable) {
        // One entry per name in ShaderFiles: 0, 1 or 2 marks a vertex shader and picks its
        // declaration, -1 marks a pixel shader. Entry 5 is 2, so bump.vso is loaded with the bump
        // declaration; entry 7 is -1, so bump.pso goes to LoadPixelShader.
        static const int kDeclarations[ShaderCount] = {0, 1, 1, -1, -1, 2, 2, -1, -1, -1, -1, 1, 1,
                                                       -1, -1, 1, -1, 2, -1, 2, 2, -1, -1};
        eightStagePrograms = caps.MaxSimultaneousTextures >= 8;
        const int count = eightStagePrograms ? ShaderCount : FirstEightStageShader;
        for (int i = 0; i < count; ++i) {
            shaders[i] = kDeclarations[i] >= 0 ? LoadVertexShader(kDeclarations[i], ShaderFiles[i])
                                               : LoadPixelShader(ShaderFiles[i]);
            if (!shaders[i]) {
                shaderFailure = true; // the next attempt goes without shader programs
                shaderFailureFile = ShaderFiles[i];
                return false;
            }
        }
        SetConstant(vertexConstants[0], 0, 0, 0, 0);
        SetConstant(vertexConstants[1], 1, 1, 1, 1);
        SetConstant(vertexConstants[2], 0.5f, 0.5f, 0.5f, 0.5f);
        SetConstant(vertexConstants[3], 0.2125f, 0.7154f, 0.0721f, 0);
        // The value passed is the mirror itself, so nothing is copied and the four registers
        // filled above are sent in one call.
        SetVertexConstant(0, vertexConstants[0], 4);
        SetConstant(vertexConstants[60], 0, 0, 0, 1); // no fog until a mesh node sets it
        SetVertexConstant(60, vertexConstants[60]);
    }

    // 10.-12. The back buffer starts black: the loading animation shows before any frame.
    InitStates();
    device->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0);
    return true;
}

void DSpace::InitStates()
{
    device->SetRenderState(PGFX_RS_FILLMODE, PGFX_FILL_SOLID);
    device->SetRenderState(PGFX_RS_SHADEMODE, PGFX_SHADE_GOURAUD);
    device->SetRenderState(PGFX_RS_DITHERENABLE, 1);
    device->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
    device->SetRenderState(PGFX_RS_LIGHTING, 0);
    device->SetRenderState(PGFX_RS_SPECULARENABLE, 0);
    SetDepth(false, false);
    // The smaller of the device's stage count and PGFX_MAX_STAGES, so no state is set on a stage
    // that does not exist.
    const int stages = int(caps.MaxTextureBlendStages < PGFX_MAX_STAGES ? caps.MaxTextureBlendStages : PGFX_MAX_STAGES);
    for (int s = 0; s < stages; ++s) {
        DisableStage(s);
        SetFilter(s, PGFX_TEXF_LINEAR);
        SetMipFilter(s, PGFX_TEXF_POINT);
        SetStage(s, PGFX_TSS_MAXANISOTROPY, caps.MaxAnisotropy);
        SetStage(s, PGFX_TSS_ADDRESSU, PGFX_TADDRESS_CLAMP);
        SetStage(s, PGFX_TSS_ADDRESSV, PGFX_TADDRESS_CLAMP);
        SetStage(s, PGFX_TSS_ADDRESSW, PGFX_TADDRESS_CLAMP);
    }

    // Quality switches: what the settings ask for and the device can do.
    const uint32_t mask = QueryDisplayCaps(system, uint32_t(adapter)) & g_Settings.flags;
    // Raises the filters of the first two stages above the defaults just given to all of them, so
    // this has to follow the loop above.
    for (int s = 0; s < 2 && s < stages; ++s) {
        if (mask & DisplayCapTrilinear)
            SetMipFilter(s, PGFX_TEXF_LINEAR);
        if (mask & DisplayCapAnisotropic)
            SetStage(s, PGFX_TSS_MINFILTER, PGFX_TEXF_ANISOTROPIC);
    }
    envCubeMap = (mask & DisplayCapEnvironmentMap) != 0;
    cubeMapWithoutShaders = envCubeMap && !shadersAvailable;
    tangentStream = (mask & DisplayCapBumpMap) != 0;
    shadowMap = (mask & DisplayCapShadowMap) != 0;
    textureQuality = g_Settings.texQuality;
    // Quality 2 skips nothing, quality 0 skips 2.
    meshDetailSkip = 2 - g_Settings.meshQuality;

    if (g_Settings.gamma != 1.0f)
        SetGamma(g_Settings.gamma);
    SetBlendMode(0);
}

// Takes things down in dependence order: objects made on the device first, then the surfaces, the
// device and at last the system. The pointers are null afterwards, so a second call passes over
// these releases. It also serves a half-finished InitDevice, hence the null checks.
void DSpace::Destroy()
{
    // Work still waiting for a first present is dropped without being run.
    m_afterFirstPresent.clear();
    if (device) {
        for (int s = 0; s < 4; ++s)
            DisableStage(s);
    }
    for (DLight*& light : lights)
        if (light) {
            DLight* l = light;
            light = nullptr;
            l->space = nullptr; // the table goes as a whole
            delete l;
        }
    // The lights are already deleted here, so the list is replaced whole instead of being walked.
    enabledLights = DLinkedList<DLight>();
    shaderLights[0] = shaderLights[1] = nullptr;
    // The loop advances only because a mesh takes itself out of the list as it is deleted; the
    // texture loop below relies on the same.
    while (meshes.first)
        delete static_cast<DMesh*>(meshes.first);
    while (textures.first)
        delete static_cast<DTexture*>(textures.first);
    for (int i = 0; i < ShaderCount; ++i) {
        if (device && shaders[i]) {
            // A program in use is unbound before its handle is deleted.
            if (device->GetVertexShader() == shaders[i])
                device->SetVertexShader(0);
            if (device->GetPixelShader() == shaders[i])
                device->SetPixelShader(0);
            // The handle does not tell its kind: when the vertex shader call refuses it, it is
            // deleted as a pixel shader.
            if (!device->DeleteVertexShader(shaders[i]))
                device->DeletePixelShader(shaders[i]);
        }
        shaders[i] = 0;
    }
    eightStagePrograms = false;
    delete m_reducedPass;
    m_reducedPass = nullptr;
    if (depthSurface)
        depthSurface->Release();
    if (backBuffer)
        backBuffer->Release();
    if (device)
        device->Release();
    if (system)
        system->Release();
    depthSurface = backBuffer = nullptr;
    device = nullptr;
    system = nullptr;
    m_inFrame = false;
}

void DSpace::BeginFrame()
{
    if (!device)
        return;
    // A frame begun inside another (a modal loop run from the game's frame) ends the outer
    // scene, so that its own end and present work; the outer frame finishes outside a scene.
    // (So does a scene that something else left open: it would keep every present back.)
    if (m_inFrame || device->InScene())
        device->EndScene();
    // The flags follow the depth format, because a clear that names a depth or stencil buffer the
    // device does not have fails as a whole, colour included.
    uint32_t flags = PGFX_CLEAR_TARGET;
    if (depthFormat != PGFX_FMT_UNKNOWN)
        flags |= PGFX_CLEAR_ZBUFFER;
    if (depthFormat == PGFX_FMT_D24S8)
        flags |= PGFX_CLEAR_STENCIL;
    device->Clear(0, nullptr, flags, 0, 1.0f, 0);
    m_inFrame = device->BeginScene();
    if (m_presented > 0 && !m_afterFirstPresent.empty()) {
        std::vector<std::function<void()>> work;
        // Swapped into a local list first, so work that reaches m_afterFirstPresent again cannot
        // disturb the loop, and the items run once.
        work.swap(m_afterFirstPresent);
        for (std::function<void()>& w : work)
            w();
    }
}

// Once a present has succeeded the work runs at once, inside this call. Before that it waits for
// the first BeginFrame after such a present, where the items run in the order they were queued,
// with the new frame already cleared and begun.
void DSpace::AfterFirstPresent(std::function<void()> work)
{
    if (m_presented > 0)
        work();
    else
        m_afterFirstPresent.push_back(std::move(work));
}

// False means the list could not be read or parsed, with the reason in error. Without a device the
// list is still parsed and the result is true, with 0 kinds taken.
bool DSpace::SeedDrawKinds(std::string& error, size_t* kinds)
{
    if (kinds)
        *kinds = 0;
    std::vector<uint8_t> text;
    if (!ReadWholeFile(DrawKindsFile, text)) {
        error = "missing";
        return false;
    }
    std::vector<PGfxDrawKindEntry> entries;
    if (!PGfxDrawKindList::Parse(reinterpret_cast<const char*>(text.data()), text.size(), entries, error))
        return false;
    const size_t taken = device ? device->SeedDrawKinds(entries) : 0;
    if (kinds)
        *kinds = taken;
    return true;
}

// Made on the first request and kept until Destroy; null while there is no device.
DReducedPass* DSpace::ReducedPass()
{
    if (!m_reducedPass && device)
        m_reducedPass = new DReducedPass(this);
    return m_reducedPass;
}

void DSpace::EndFrame()
{
    // Whatever scene is open ends with the frame: the device shows nothing while one is.
    if (device && (m_inFrame || device->InScene()))
        device->EndScene();
    m_inFrame = false;
}

// Closing and reopening the scene hands over what was drawn so far. The frame itself goes on, so
// m_inFrame is not touched.
void DSpace::FlushScene()
{
    if (device && device->InScene()) {
        device->EndScene();
        device->BeginScene();
    }
}

// True tells the caller that a scene was closed and ResumeFrame is due; false means there was
// nothing to pause.
bool DSpace::PauseFrame()
{
    if (!device || !m_inFrame)
        return false;
    device->EndScene();
    m_inFrame = false;
    return true;
}

void DSpace::ResumeFrame()
{
    if (device && !m_inFrame)
        m_inFrame = device->BeginScene();
}

void DSpace::Present()
{
    // A failed present is not counted, so work queued by AfterFirstPresent keeps waiting for one
    // that succeeds.
    if (device && device->Present())
        ++m_presented;
}

void DSpace::ClearDepth()
{
    if (device && depthFormat != PGFX_FMT_UNKNOWN)
        device->Clear(0, nullptr, PGFX_CLEAR_ZBUFFER, 0, 1.0f, 0);
}

void DSpace::SetGamma(float gamma)
{
    // Written as a negation so that a NaN is refused along with zero and negative values.
    if (!device || !(gamma > 0.0f))
        return;
    PGfxGammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        // The ends stay at 0 and 65535 whatever the gamma; values between them rise with a gamma
        // above 1. For gamma 2, entry 64 becomes about 32800 instead of 16448.
        const double v = std::pow(double(i) / 255.0, 1.0 / double(gamma)) * 65535.0;
        const uint16_t e = uint16_t(v >= 65535.0 ? 65535.0 : v);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = e;
    }
    device->SetGammaRamp(PGFX_SGR_CALIBRATE, ramp);
}

// =============================================================================================
// Buffers and shaders.

namespace {

// A new buffer's first contents: locked whole, filled, unlocked. A lock that fails releases
// the buffer (null).
template <class Buffer>
Buffer* Filled(Buffer* buffer, const void* data, uint32_t bytes)
{
    // Both cases pass straight through: a buffer that could not be created stays null, and one
    // without initial data is returned unfilled.
    if (!buffer || !data)
        return buffer;
    void* p = nullptr;
    if (!buffer->Lock(0, 0, &p)) {
        buffer->Release();
        return nullptr;
    }
    std::memcpy(p, data, bytes);
    buffer->Unlock();
    return buffer;
}

} // namespace

PGfxVertexBuffer* DSpace::CreateVertexBuffer(const DBufferDesc& desc)
{
    // The product is taken in 64 bits, since in 32 it could wrap to a small size that passes:
    // 65536 x 65536 would become 0.
    if (!device || uint64_t(desc.stride) * desc.count > 0xFFFFFFFFu)
        return nullptr;
    const uint32_t bytes = desc.stride * desc.count;
    return Filled(device->CreateVertexBuffer(bytes, desc.usage ? desc.usage : PGFX_USAGE_WRITEONLY, desc.fvf,
                                             PGfxPool(desc.pool)),
                  desc.data, bytes);
}

PGfxIndexBuffer* DSpace::CreateIndexBuffer(const DBufferDesc& desc)
{
    if (!device || desc.count > 0x7FFFFFFFu)
        return nullptr;
    // Indices are 16 bits wide, so the stride of the description is not consulted. The limit on
    // the count keeps the doubled value within 32 bits.
    const uint32_t bytes = desc.count * 2;
    return Filled(device->CreateIndexBuffer(bytes, desc.usage ? desc.usage : PGFX_USAGE_WRITEONLY, PGFX_FMT_INDEX16,
                                            PGfxPool(desc.pool)),
                  desc.data, bytes);
}

uint32_t DSpace::LoadVertexShader(int declaration, const char* fileName)
{
    if (!shadersAvailable || !device)
        return 0;
    const PGfxVertexElement* decl = declaration == 0 ? kSimpleDecl : declaration == 1 ? kFlatDecl : kBumpDecl;
    const uint32_t count = declaration == 0 ? 4u : declaration == 1 ? 4u : 6u;
    // The choices above fall through to the bump layout for an unknown number; this check turns
    // such a number away before the layout is used.
    if (declaration < 0 || declaration > 2)
        return 0;
    std::vector<uint8_t> code;
    // 0 stands for no shader: failures return it, InitDevice stops on it, and Destroy passes over
    // it.
    uint32_t handle = 0;
    if (!ReadWholeFile(fileName, code) ||
        !device->CreateVertexShader(decl, count, code.data(), uint32_t(code.size()), handle)) {
        LogPrint("cannot load the vertex shader \"%s\"", fileName ? fileName : "");
        return 0;
    }
    return handle;
}

uint32_t DSpace::LoadPixelShader(const char* fileName)
{
    if (!shadersAvailable || !device)
        return 0;
    std::vector<uint8_t> code;
    uint32_t handle = 0;
    if (!ReadWholeFile(fileName, code) ||
        !device->CreatePixelShader(code.data(), uint32_t(code.size()), handle)) {
        LogPrint("cannot load the pixel shader \"%s\"", fileName ? fileName : "");
        return 0;
    }
    return handle;
}

void DSpace::SetVertexConstant(int reg, const float* value, int count)
{
    // A range that does not fit is refused whole; no part of it is stored or sent.
    if (reg < 0 || count <= 0 || reg + count > VertexConstantCount)
        return;
    // The value may point into the mirror, even overlapping the target, hence memmove; when it is
    // the target itself there is nothing to copy. The mirror is updated without shader programs
    // too, and only the sending depends on them.
    if (value != vertexConstants[reg])
        std::memmove(vertexConstants[reg], value, sizeof(float) * 4 * size_t(count));
    if (shadersAvailable && device)
        device->SetVertexShaderConstant(uint32_t(reg), vertexConstants[reg], uint32_t(count));
}

void DSpace::SetPixelConstant(int reg, const float* value, int count)
{
    if (reg < 0 || count <= 0 || reg + count > PixelConstantCount)
        return;
    // The pixel constants keep the same contract as the vertex constants: refuse, mirror, then
    // send.
    if (value != pixelConstants[reg])
        std::memmove(pixelConstants[reg], value, sizeof(float) * 4 * size_t(count));
    if (shadersAvailable && device)
        device->SetPixelShaderConstant(uint32_t(reg), pixelConstants[reg], uint32_t(count));
}

// =============================================================================================
// Caches.

DTexture* DSpace::GetTexture(const char* name)
{
    if (auto* t = static_cast<DTexture*>(textures.Find(name))) {
        // A successful call gives the caller one reference to release: a texture already in the
        // cache gains one, a newly loaded one starts at 1.
        ++t->refCount;
        return t;
    }
    if (!name || !*name)
        return nullptr;
    DTexture* t = DTexture::CreateFromFile(this, name, PGFX_POOL_DEFAULT);
    if (t)
        t->refCount = 1;
    return t;
}

DMesh* DSpace::GetMesh(const char* name)
{
    if (auto* m = static_cast<DMesh*>(meshes.Find(name))) {
        ++m->refCount;
        return m;
    }
    if (!name || !*name)
        return nullptr;
    // A "@" name not built yet is built from its parameters (an empty shell would draw
    // nothing and keep the name from ever being built).
    if (name[0] == '@')
        return DMesh::CreateProcedural(this, name);
    DMesh* m = DMesh::CreateFromFile(this, name, false);
    if (m)
        m->refCount = 1;
    return m;
}

// =============================================================================================
// Shader state: the constants are kept here for the device's shader programs.

void DSpace::UpdateShaderLights()
{
    if (!shadersAvailable)
        return;
    DLight* first = nullptr;
    DLight* second = nullptr;
    for (DLight* l = enabledLights.first; l; l = l->next) {
        if (l->record.Type != PGFX_LIGHT_DIRECTIONAL)
            continue;
        const float b = Luminance(l->record.Diffuse);
        // Keeps the two brightest directional lights in one pass. With luminances 0.3, 0.9 and
        // 0.5, the first is displaced into second place by 0.9, then replaced there by 0.5. On a
        // tie the light earlier in the list stays ahead.
        if (!first || b > Luminance(first->record.Diffuse)) {
            second = first;
            first = l;
        } else if (!second || b > Luminance(second->record.Diffuse)) {
            second = l;
        }
    }
    shaderLights[0] = first;
    shaderLights[1] = second;
    // Registers of the two light directions; each is followed by that light's diffuse and specular
    // products, which SetShaderMaterial fills. A missing light leaves its direction as it was and
    // gets zero colours there.
    const int registers[2] = {41, 44};
    for (int i = 0; i < 2; ++i) {
        if (!shaderLights[i])
            continue;
        PVector3 d = {shaderLights[i]->record.Direction.x, shaderLights[i]->record.Direction.y,
                      shaderLights[i]->record.Direction.z};
        PVec3Normalize(&d, &d);
        // Negated to point from the surface toward the light, the sense in which a dot product
        // with the normal gives brightness.
        SetConstant(vertexConstants[registers[i]], -d.x, -d.y, -d.z, 0.0f);
        SetVertexConstant(registers[i], vertexConstants[registers[i]]);
    }
}

void DSpace::SetShaderMatrices()
{
    if (!shadersAvailable)
        return;
    SetTransposed(&vertexConstants[10], world);
    // World fills registers 10 to 13 and the combined matrix 14 to 17. They adjoin, so the first
    // call below sends the eight together.
    SetTransposed(&vertexConstants[14], GetWorldViewProjection());
    // Registers 21 to 23 take the first three rows of the world matrix as they stand, not
    // transposed.
    for (int r = 0; r < 3; ++r)
        SetConstant(vertexConstants[21 + r], world.m[r][0], world.m[r][1], world.m[r][2], world.m[r][3]);
    SetVertexConstant(10, vertexConstants[10], 8);
    SetVertexConstant(21, vertexConstants[21], 3);
}

void DSpace::SetShaderMaterial(const PGfxMaterial& material)
{
    if (!shadersAvailable || !device)
        return;
    // The scene's ambient colour is packed with alpha in the top byte: 0x00804020 unpacks to about
    // 0.50, 0.25 and 0.13 with alpha 0. The ambient of the chosen lights is then added, so a
    // change of lights needs this method called again.
    const uint32_t a = device->GetRenderState(PGFX_RS_AMBIENT);
    PGfxColorValue ambient = {float((a >> 16) & 255) / 255.0f, float((a >> 8) & 255) / 255.0f, float(a & 255) / 255.0f,
                              float(a >> 24) / 255.0f};
    for (DLight* l : shaderLights)
        if (l) {
            ambient.r += l->record.Ambient.r;
            ambient.g += l->record.Ambient.g;
            ambient.b += l->record.Ambient.b;
            ambient.a += l->record.Ambient.a;
        }
    float c40[4];
    Modulate(c40, material.Ambient, ambient);
    // Emission is added after the multiplication, so a glowing material keeps its own light in a
    // scene with no ambient.
    SetConstant(vertexConstants[40], c40[0] + material.Emissive.r, c40[1] + material.Emissive.g,
                c40[2] + material.Emissive.b, c40[3] + material.Emissive.a);
    // Stands in for a light that was not found, making its products zero rather than leaving those
    // of an earlier material.
    const PGfxColorValue none = {0, 0, 0, 0};
    const PGfxColorValue& d0 = shaderLights[0] ? shaderLights[0]->record.Diffuse : none;
    const PGfxColorValue& s0 = shaderLights[0] ? shaderLights[0]->record.Specular : none;
    const PGfxColorValue& d1 = shaderLights[1] ? shaderLights[1]->record.Diffuse : none;
    const PGfxColorValue& s1 = shaderLights[1] ? shaderLights[1]->record.Specular : none;
    Modulate(vertexConstants[42], material.Diffuse, d0);
    Modulate(vertexConstants[43], material.Specular, s0);
    Modulate(vertexConstants[45], material.Diffuse, d1);
    Modulate(vertexConstants[46], material.Specular, s1);
    // A light's colour has no meaningful alpha: the diffuse products carry the material's own,
    // which the programs give the pixels (translucent parts).
    vertexConstants[42][3] = vertexConstants[45][3] = material.Diffuse.a;
    SetConstant(vertexConstants[50], 0, 0, 0, material.Power);
    // The pixel programs get the same five colours in constants 0 to 4. The copy follows the alpha
    // correction above, so they see the material's alpha as well.
    const int pairs[5] = {40, 42, 43, 45, 46};
    for (int i = 0; i < 5; ++i)
        std::memcpy(pixelConstants[i], vertexConstants[pairs[i]], sizeof pixelConstants[i]);
    SetVertexConstant(40, vertexConstants[40], 1);
    // Sends 42 and 43 together, and the next call 45 and 46; register 44 between them holds the
    // second light's direction and belongs to UpdateShaderLights.
    SetVertexConstant(42, vertexConstants[42], 2);
    SetVertexConstant(45, vertexConstants[45], 2);
    SetVertexConstant(50, vertexConstants[50], 1);
    SetPixelConstant(0, pixelConstants[0], 5);
}

// =============================================================================================
// Pictures.

bool DSpace::ReadBackBuffer(DFrameImage& out)
{
    if (!device || !backBuffer)
        return false;
    PGfxSurface* image = device->CreateImageSurface(uint32_t(width), uint32_t(height), PGFX_FMT_X8R8G8B8);
    if (!image)
        return false;
    // The picture is copied to a surface of its own, which is then locked in place of the back
    // buffer. If the copy or the lock fails, out is left untouched.
    bool ok = device->CopyRects(backBuffer, nullptr, 0, image, nullptr);
    PGfxLockedRect locked;
    if (ok && (ok = image->LockRect(locked, nullptr, PGFX_LOCK_READONLY))) {
        out.width = width;
        out.height = height;
        out.pixels.resize(size_t(width) * size_t(height));
        // Rows are found by the surface's pitch, which may be larger than the width in bytes, and
        // are packed without gaps in out.
        for (int y = 0; y < height && ok; ++y)
            ok = PGfxPixels::ToArgb(PGFX_FMT_X8R8G8B8, static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                                    &out.pixels[size_t(y) * size_t(width)], uint32_t(width));
        // The top byte of this format carries no meaning, so it is cleared to make equal pictures
        // compare equal.
        for (uint32_t& p : out.pixels)
            p &= 0x00FFFFFFu;
        image->UnlockRect();
    }
    image->Release();
    return ok;
}

bool DSpace::SaveScreenshot(const char* fileName)
{
    DFrameImage image;
    return fileName && ReadBackBuffer(image) && image.WriteBmp(fileName);
}

// =============================================================================================
// Resource references.

namespace {

void SaveName(DStream& stream, const char* name)
{
    // The stored form is a two-byte length, low byte first, then the characters without a
    // terminator: "abc" is 03 00 61 62 63. A null name is written as length 0, and a longer one is
    // cut to what the length can express.
    size_t n = name ? std::strlen(name) : 0;
    if (n > 0xFFFF)
        n = 0xFFFF;
    const uint8_t len[2] = {uint8_t(n), uint8_t(n >> 8)};
    stream.Write(len, 2);
    if (n)
        stream.Write(name, uint32_t(n));
}

// The name of a reference; false for a short stream or a name longer than 255 characters.
bool LoadName(DStream& stream, char (&name)[256])
{
    uint8_t len[2];
    if (stream.Read(len, 2) != 2)
        return false;
    const uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8;
    // 255 is the longest name that leaves room for the terminator in the 256-byte array. The check
    // comes before the read, so a bad length cannot write past it.
    if (n > 255 || stream.Read(name, n) != n)
        return false;
    name[n] = 0;
    return true;
}

} // namespace

void SaveTextureRef(DStream& stream, const DTexture* texture) { SaveName(stream, texture ? texture->name : nullptr); }

void SaveMeshRef(DStream& stream, const DMesh* mesh) { SaveName(stream, mesh ? mesh->name : nullptr); }

// Null covers an empty reference, a short stream and a texture that would not load; the caller
// cannot tell these apart.
DTexture* LoadTextureRef(DStream& stream, DSpace* space)
{
    char name[256];
    if (!LoadName(stream, name) || !name[0] || !space)
        return nullptr;
    return space->GetTexture(name);
}

// Separates the cases that LoadMeshRef merges: an empty name is a valid reference to no mesh and
// gives true with a null mesh, while a short stream or a mesh that cannot be had gives false.
bool ReadMeshRef(DStream& stream, DSpace* space, DMesh** mesh)
{
    char name[256];
    *mesh = nullptr;
    if (!LoadName(stream, name))
        return false;
    if (!name[0])
        return true;
    *mesh = space ? space->GetMesh(name) : nullptr;
    return *mesh != nullptr;
}

DMesh* LoadMeshRef(DStream& stream, DSpace* space)
{
    char name[256];
    // A short stream, an empty name and a missing space all end in null before a mesh is looked
    // for.
    if (!LoadName(stream, name) || !name[0] || !space)
        return nullptr;
    return name[0] == '@' ? DMesh::CreateProcedural(space, name) : space->GetMesh(name);
}

bool DSpace::TargetKeepsAlpha() const
{
    PGfxSurface* target = device ? device->GetRenderTarget() : nullptr;
    // Without a target, or with a format the table does not list, the answer is true; false needs
    // a known format without alpha.
    if (!target)
        return true;
    const PGfxPixels::Info* info = PGfxPixels::Find(target->Format());
    // Asking for the render target adds a reference, which has to be given back here. The format
    // was read before that, and info does not depend on the surface.
    target->Release();
    return !info || info->hasAlpha;
}
