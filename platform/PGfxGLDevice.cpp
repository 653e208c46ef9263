#include "platform/PGfxGLDevice.h"

#include "platform/PGfxDrawKindList.h"
#include "platform/PWindow.h"

#include "platform/PGfxPixels.h"
#include "platform/PPath.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// How a texture format lives in OpenGL.
enum class Store { Native, ViaArgb, Compressed, Snorm };
struct GLFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
    Store store;
};

bool GLFormatOf(const PGfxGL& gl, PGfxFormat f, GLFormat& out)
{
    switch (f) {
    case PGFX_FMT_A8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_X8R8G8B8: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_R8G8B8: out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_R5G6B5: out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, Store::Native}; return true;
    case PGFX_FMT_X1R5G5B5: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, Store::Native}; return true;
    case PGFX_FMT_A1R5G5B5: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, Store::Native}; return true;
    case PGFX_FMT_A4R4G4B4: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, Store::Native}; return true;
    case PGFX_FMT_X4R4G4B4: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, Store::Native}; return true;
    case PGFX_FMT_R3G3B2: out = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, Store::Native}; return true;
    case PGFX_FMT_A8R3G3B2: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, Store::ViaArgb}; return true;
    case PGFX_FMT_A8: out = {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_L8: out = {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_A8L8: out = {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, Store::Native}; return true;
    case PGFX_FMT_DXT1:
    case PGFX_FMT_DXT2:
    case PGFX_FMT_DXT3:
    case PGFX_FMT_DXT4:
    case PGFX_FMT_DXT5:
        if (!gl.s3tc) {
            out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, Store::ViaArgb};
            return true;
        }
        out.internal = f == PGFX_FMT_DXT1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                       : f <= PGFX_FMT_DXT3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                            : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        out.format = GL_RGBA;
        out.type = GL_UNSIGNED_BYTE;
        out.store = Store::Compressed;
        return true;
    case PGFX_FMT_V8U8:
    case PGFX_FMT_L6V5U5:
        if (!gl.snorm)
            return false;
        out = {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, Store::Snorm};
        return true;
    default:
        return false;
    }
}

// Bump formats as signed RGBA bytes: (U, V, L or 1, 1).
void BumpRow(PGfxFormat f, const uint8_t* s, int8_t* d, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i, s += 2, d += 4) {
        if (f == PGFX_FMT_V8U8) {
            d[0] = int8_t(s[0]);
            d[1] = int8_t(s[1]);
            d[2] = 127;
        } else {
            uint32_t v = uint32_t(s[0]) | (uint32_t(s[1]) << 8);
            int u5 = int(v & 31), v5 = int((v >> 5) & 31);
            if (u5 > 15)
                u5 -= 32;
            if (v5 > 15)
                v5 -= 32;
            d[0] = int8_t(std::clamp(u5 * 127 / 15, -127, 127));
            d[1] = int8_t(std::clamp(v5 * 127 / 15, -127, 127));
            d[2] = int8_t(((v >> 10) & 63) * 127 / 63);
        }
        d[3] = 127;
    }
}

GLenum BlendFactor(uint32_t b, bool src)
{
    switch (b) {
    case PGFX_BLEND_ZERO: return GL_ZERO;
    case PGFX_BLEND_ONE: return GL_ONE;
    case PGFX_BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case PGFX_BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case PGFX_BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case PGFX_BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case PGFX_BLEND_DESTALPHA: return GL_DST_ALPHA;
    case PGFX_BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case PGFX_BLEND_DESTCOLOR: return GL_DST_COLOR;
    case PGFX_BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case PGFX_BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case PGFX_BLEND_BOTHSRCALPHA: return src ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    case PGFX_BLEND_BOTHINVSRCALPHA: return src ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    default: return src ? GL_ONE : GL_ZERO;
    }
}

GLenum CompareFunc(uint32_t c)
{
    switch (c) {
    case PGFX_CMP_NEVER: return GL_NEVER;
    case PGFX_CMP_LESS: return GL_LESS;
    case PGFX_CMP_EQUAL: return GL_EQUAL;
    case PGFX_CMP_LESSEQUAL: return GL_LEQUAL;
    case PGFX_CMP_GREATER: return GL_GREATER;
    case PGFX_CMP_NOTEQUAL: return GL_NOTEQUAL;
    case PGFX_CMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum StencilOp(uint32_t o)
{
    switch (o) {
    case PGFX_STENCILOP_ZERO: return GL_ZERO;
    case PGFX_STENCILOP_REPLACE: return GL_REPLACE;
    case PGFX_STENCILOP_INCRSAT: return GL_INCR;
    case PGFX_STENCILOP_DECRSAT: return GL_DECR;
    case PGFX_STENCILOP_INVERT: return GL_INVERT;
    case PGFX_STENCILOP_INCR: return GL_INCR_WRAP;
    case PGFX_STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum PrimitiveMode(PGfxPrimitiveType t)
{
    switch (t) {
    case PGFX_PT_POINTLIST: return GL_POINTS;
    case PGFX_PT_LINELIST: return GL_LINES;
    case PGFX_PT_LINESTRIP: return GL_LINE_STRIP;
    case PGFX_PT_TRIANGLELIST: return GL_TRIANGLES;
    case PGFX_PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
    }
}

GLint AddressMode(const PGfxGL& gl, uint32_t a)
{
    switch (a) {
    case PGFX_TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case PGFX_TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case PGFX_TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case PGFX_TADDRESS_MIRRORONCE: return gl.mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
    }
}

void ColorOf(uint32_t argb, float* out)
{
    out[0] = float((argb >> 16) & 255) / 255.0f;
    out[1] = float((argb >> 8) & 255) / 255.0f;
    out[2] = float(argb & 255) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// The render states both kinds of program read as uniforms (texture factor, fog colour and
// range, alpha reference), uploaded when they changed since the program last took them.
template <class Program>
void UploadMiscStates(PGfxGL& gl, const uint32_t* rs, Program& p, uint32_t serial)
{
    if (p.serialMisc == serial)
        return;
    p.serialMisc = serial;
    float c[4];
    ColorOf(rs[PGFX_RS_TEXTUREFACTOR], c);
    gl.Uniform4fv(p.tfactor, 1, c);
    ColorOf(rs[PGFX_RS_FOGCOLOR], c);
    gl.Uniform3fv(p.fogColor, 1, c);
    float f[4] = {PGfxBitsFloat(rs[PGFX_RS_FOGDENSITY]), PGfxBitsFloat(rs[PGFX_RS_FOGSTART]),
                  PGfxBitsFloat(rs[PGFX_RS_FOGEND]), 0.0f};
    gl.Uniform4fv(p.fog, 1, f);
    gl.Uniform1f(p.alphaRef, float(rs[PGFX_RS_ALPHAREF] & 255));
}

// Row-vector matrix product a x b.
void Mul(const float* a, const float* b, float* r)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
}

// The matrix that carries normals: the inverse transpose of the upper 3 x 3.
void NormalMatrix(const float* m, float* n)
{
    float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-30f) {
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(n, id, sizeof id);
        return;
    }
    float s = 1.0f / det;
    // Inverse transposed = cofactor matrix / det.
    n[0] = A * s;
    n[1] = B * s;
    n[2] = C * s;
    n[3] = -(b * i - c * h) * s;
    n[4] = (a * i - c * g) * s;
    n[5] = -(a * h - b * g) * s;
    n[6] = (b * f - c * e) * s;
    n[7] = -(a * f - c * d) * s;
    n[8] = (a * e - b * d) * s;
}

void TransformPoint(const float* p, const float* m, float* r)
{
    for (int j = 0; j < 3; ++j)
        r[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

void TransformDir(const float* p, const float* m, float* r)
{
    for (int j = 0; j < 3; ++j)
        r[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j];
}

void Normalize3(float* v)
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
}

const char* kPresentVs = "#version 120\n"
                         "attribute vec2 a_pos;\n"
                         "uniform float u_flip;\n"
                         "varying vec2 v_uv;\n"
                         "void main() {\n"
                         "  v_uv = vec2(a_pos.x * 0.5 + 0.5, 0.5 + 0.5 * a_pos.y * u_flip);\n"
                         "  gl_Position = vec4(a_pos, 0.0, 1.0);\n"
                         "}\n";
const char* kPresentFs = "#version 120\n"
                         "uniform sampler2D u_image;\n"
                         "uniform sampler2D u_gamma;\n"
                         "varying vec2 v_uv;\n"
                         "vec2 at(float c) { return vec2((c * 255.0 + 0.5) / 256.0, 0.5); }\n"
                         "void main() {\n"
                         "  vec4 c = texture2D(u_image, v_uv);\n"
                         "  gl_FragColor = vec4(texture2D(u_gamma, at(c.r)).r, texture2D(u_gamma, at(c.g)).g,"
                         " texture2D(u_gamma, at(c.b)).b, 1.0);\n"
                         "}\n";
const char* kPresentPlainFs = "#version 120\n"
                              "uniform sampler2D u_image;\n"
                              "varying vec2 v_uv;\n"
                              "void main() {\n"
                              "  gl_FragColor = vec4(texture2D(u_image, v_uv).rgb, 1.0);\n"
                              "}\n";

bool g_softwareBlocks = false;
// The program cache file: the default one unless a path (possibly empty: none) was given.
bool g_cacheFileGiven = false;
std::string g_cacheFile;
// Marks a surface whose device object is a renderbuffer (depth) rather than a texture.
constexpr uint32_t kRenderbuffer = 1;

} // namespace

void PGfxGLDevice::ForceSoftwareBlockDecoding(bool on) { g_softwareBlocks = on; }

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
    return folder.empty() ? folder : folder + "programs.bin";
}

bool PGfxGLDevice::SaveProgramCache()
{
    if (!m_cacheOn || !m_cache.Changed())
        return false;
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
    if (!m_context)
        return;
    SaveProgramCache();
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
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
}

PGfxGLDevice* PGfxGLDevice::Create(SDL_Window* window, const PGfxPresentParams& params, void* context)
{
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) || params.Width == 0 || params.Height == 0 ||
        params.Width > 16384 || params.Height > 16384) {
        if (context)
            SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
        return nullptr;
    }
    auto* d = new PGfxGLDevice(window, params);
    d->m_context = context;
    if (!d->Init()) {
        d->Release();
        return nullptr;
    }
    return d;
}

void PGfxGLDevice::MakeCurrent()
{
    if (SDL_GL_GetCurrentContext() != m_context)
        SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context));
}

bool PGfxGLDevice::Init()
{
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
    if (g_softwareBlocks)
        m_gl.s3tc = false;
    FillCaps(m_gl, m_caps);
    SDL_DisplayMode dm;
    m_depthTextures = true;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
        m_desktop = {uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate),
                     SDL_BITSPERPIXEL(dm.format) == 16 ? PGFX_FMT_R5G6B5 : PGFX_FMT_X8R8G8B8};
    SDL_GL_SetSwapInterval(0);

    // The programs of earlier runs on this implementation.
    m_cachePath = m_gl.programBinaries ? ProgramCacheFile() : std::string();
    m_cacheOn = !m_cachePath.empty();
    if (m_cacheOn) {
        std::string identity;
        for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
            const char* text = reinterpret_cast<const char*>(glGetString(name));
            identity += text ? text : "";
            identity += '\n';
        }
        m_cache.Load(m_cachePath, identity);
        m_journalAtStart = PGfxDrawKindList::HasJournal(m_cache);
    }

    m_gl.GenFramebuffers(1, &m_drawFbo);
    m_gl.GenFramebuffers(1, &m_readFbo);
    m_gl.GenFramebuffers(1, &m_copyFbo);
    m_gl.GenFramebuffers(1, &m_frontFbo);
    m_gl.GenBuffers(1, &m_streamVbo);
    m_gl.GenBuffers(1, &m_streamIbo);
    m_gl.GenBuffers(1, &m_quadVbo);
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_quadVbo);
    m_gl.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    m_gl.BindBuffer(GL_ARRAY_BUFFER, 0);

    if (!BuildPresentProgram(false))
        return false;
    m_gl.UseProgram(0);
    glGenTextures(1, &m_gammaTex);
    glBindTexture(GL_TEXTURE_2D, m_gammaTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!PGfxDevice::InitCommon(m_params.BackBufferFormat))
        return false;
    InvalidateState();
    return true;
}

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
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.TextureAddressCaps = PGFX_PTADDRESSCAPS_WRAP | PGFX_PTADDRESSCAPS_MIRROR | PGFX_PTADDRESSCAPS_CLAMP |
                           PGFX_PTADDRESSCAPS_BORDER | PGFX_PTADDRESSCAPS_INDEPENDENTUV |
                           (gl.mirrorClamp ? uint32_t(PGFX_PTADDRESSCAPS_MIRRORONCE) : 0u);
    uint32_t maxSize = uint32_t(std::clamp(gl.maxTextureSize, 64, 16384));
    c.MaxTextureWidth = c.MaxTextureHeight = maxSize;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = maxSize;
    c.MaxAnisotropy = gl.anisotropic ? uint32_t(gl.maxAnisotropy) : 1;
    c.MaxVertexW = 1e10f;
    c.TextureOpCaps = 0;
    for (uint32_t op = PGFX_TOP_DISABLE; op <= PGFX_TOP_LERP; ++op)
        if (op != PGFX_TOP_PREMODULATE && op != PGFX_TOP_BUMPENVMAP && op != PGFX_TOP_BUMPENVMAPLUMINANCE)
            c.TextureOpCaps |= PGfxTexOpCap(op);
    c.MaxTextureBlendStages = PGFX_GL_MAX_STAGES;
    c.MaxSimultaneousTextures = PGFX_GL_MAX_STAGES;
    c.VertexProcessingCaps = PGFX_VTXPCAPS_TEXGEN | PGFX_VTXPCAPS_MATERIALSOURCE7 | PGFX_VTXPCAPS_DIRECTIONALLIGHTS |
                             PGFX_VTXPCAPS_POSITIONALLIGHTS | PGFX_VTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = PGFX_GL_MAX_LIGHTS;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFF;
    c.MaxStreams = 2;
    c.MaxStreamStride = 256;
    // The game's shader programs run as GLSL (PGfxShaderText).
    c.VertexShaderVersion = 0xFFFE0100u;
    c.MaxVertexShaderConst = PGFX_MAX_VS_CONSTANTS;
    c.PixelShaderVersion = 0xFFFF0101u;
}

bool PGfxGLDevice::FormatSupported(const PGfxGL& gl, PGfxFormat format)
{
    GLFormat g;
    return GLFormatOf(gl, format, g);
}

// =============================================================================================
// Programs.

GLuint PGfxGLDevice::Compile(const std::string& vs, const std::string& fs, Attribs attribs)
{
    // A program linked in an earlier run comes from the cache, unless the implementation
    // refuses the binary (it then goes from the cache and the program is made anew).
    const char kind = char('0' + int(attribs));
    const PGfxProgramCache::Digest digest = PGfxProgramCache::DigestOf({std::string_view(&kind, 1), vs, fs});
    if (m_cacheOn) {
        const PGfxProgramCache::Record* record = m_cache.Find(digest);
        if (record && record->format != 0) {
            GLuint p = m_gl.CreateProgram();
            m_gl.ProgramBinary(p, GLenum(record->format), record->binary.data(), GLsizei(record->binary.size()));
            GLint ok = 0;
            m_gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
            while (glGetError() != GL_NO_ERROR) {
            }
            if (ok) {
                ++m_stats.programsLoaded;
                return p;
            }
            m_gl.DeleteProgram(p);
            m_cache.Remove(digest);
        }
    }
    ++m_stats.programsCompiled;
    auto shader = [&](GLenum type, const std::string& src) -> GLuint {
        GLuint sh = m_gl.CreateShader(type);
        const char* p = src.c_str();
        m_gl.ShaderSource(sh, 1, &p, nullptr);
        m_gl.CompileShader(sh);
        GLint ok = 0;
        m_gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            m_gl.GetShaderInfoLog(sh, sizeof log, nullptr, log);
            std::fprintf(stderr, "gfx: shader compile failed: %s\n%s\n", log, src.c_str());
            m_gl.DeleteShader(sh);
            return 0;
        }
        return sh;
    };
    GLuint v = shader(GL_VERTEX_SHADER, vs);
    GLuint f = v ? shader(GL_FRAGMENT_SHADER, fs) : 0;
    if (!f) {
        if (v)
            m_gl.DeleteShader(v);
        return 0;
    }
    GLuint p = m_gl.CreateProgram();
    m_gl.AttachShader(p, v);
    m_gl.AttachShader(p, f);
    if (attribs == Attribs::Registers) {
        for (uint32_t i = 0; i < 16; ++i)
            m_gl.BindAttribLocation(p, i, ("a_v" + std::to_string(i)).c_str());
    } else {
        m_gl.BindAttribLocation(p, PGFX_ATTR_POS, "a_pos");
    }
    if (attribs == Attribs::FixedFunction) {
        m_gl.BindAttribLocation(p, PGFX_ATTR_NORMAL, "a_nrm");
        m_gl.BindAttribLocation(p, PGFX_ATTR_COLOR0, "a_col0");
        m_gl.BindAttribLocation(p, PGFX_ATTR_COLOR1, "a_col1");
        for (uint32_t i = 0; i < 8; ++i)
            m_gl.BindAttribLocation(p, PGFX_ATTR_TEX0 + i, ("a_tc" + std::to_string(i)).c_str());
    }
    if (m_cacheOn)
        m_gl.ProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    m_gl.LinkProgram(p);
    m_gl.DeleteShader(v);
    m_gl.DeleteShader(f);
    GLint ok = 0;
    m_gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        m_gl.GetProgramInfoLog(p, sizeof log, nullptr, log);
        std::fprintf(stderr, "gfx: program link failed: %s\n", log);
        m_gl.DeleteProgram(p);
        return 0;
    }
    if (m_cacheOn) {
        GLint length = 0;
        m_gl.GetProgramiv(p, GL_PROGRAM_BINARY_LENGTH, &length);
        if (length > 0 && uint32_t(length) <= PGfxProgramCache::MaxBinary) {
            std::vector<uint8_t> binary(static_cast<size_t>(length));
            GLsizei written = 0;
            GLenum format = 0;
            m_gl.GetProgramBinary(p, length, &written, &format, binary.data());
            if (written > 0 && written <= length && format != 0) {
                binary.resize(size_t(written));
                m_cache.Put(digest, uint32_t(format), std::move(binary));
            }
        }
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    return p;
}

void PGfxGLDevice::BuildKey(PGfxFFKey& k) const
{
    std::memset(&k, 0, sizeof k);
    PGfxFvfLayout l = PGfxGetFvfLayout(m_fvf);
    k.rhw = l.rhw;
    k.hasNormal = l.normal >= 0;
    k.hasDiffuse = l.diffuse >= 0;
    k.hasSpecular = l.specular >= 0;
    k.texCount = uint8_t(l.texCount);
    for (uint32_t i = 0; i < l.texCount; ++i)
        k.texSize[i] = uint8_t(l.texSize[i]);
    k.lighting = m_rs[PGFX_RS_LIGHTING] && !l.rhw;
    k.specular = m_rs[PGFX_RS_SPECULARENABLE] != 0;
    if (k.lighting) {
        k.localViewer = m_rs[PGFX_RS_LOCALVIEWER] != 0;
        k.normalize = m_rs[PGFX_RS_NORMALIZENORMALS] != 0;
        if (m_rs[PGFX_RS_COLORVERTEX]) {
            k.materialSource[0] = uint8_t(std::min<uint32_t>(m_rs[PGFX_RS_DIFFUSEMATERIALSOURCE], 2));
            k.materialSource[1] = uint8_t(std::min<uint32_t>(m_rs[PGFX_RS_SPECULARMATERIALSOURCE], 2));
            k.materialSource[2] = uint8_t(std::min<uint32_t>(m_rs[PGFX_RS_AMBIENTMATERIALSOURCE], 2));
            k.materialSource[3] = uint8_t(std::min<uint32_t>(m_rs[PGFX_RS_EMISSIVEMATERIALSOURCE], 2));
        }
        for (uint32_t idx : m_enabledLights) {
            if (k.lightCount >= PGFX_GL_MAX_LIGHTS)
                break;
            k.lightType[k.lightCount++] = uint8_t(m_lights[idx].light.Type);
        }
    } else {
        k.localViewer = m_rs[PGFX_RS_LOCALVIEWER] != 0; // still used by generated coordinates
        k.normalize = m_rs[PGFX_RS_NORMALIZENORMALS] != 0;
    }
    if (m_rs[PGFX_RS_FOGENABLE]) {
        uint32_t table = m_rs[PGFX_RS_FOGTABLEMODE], vertex = m_rs[PGFX_RS_FOGVERTEXMODE];
        if (table >= PGFX_FOG_EXP && table <= PGFX_FOG_LINEAR) {
            k.fogAt = PGFX_FOGAT_PIXEL;
            k.fogMode = uint8_t(table);
        } else if (vertex >= PGFX_FOG_EXP && vertex <= PGFX_FOG_LINEAR) {
            k.fogAt = PGFX_FOGAT_VERTEX;
            k.fogMode = uint8_t(vertex);
            k.fogRange = m_rs[PGFX_RS_RANGEFOGENABLE] != 0;
        } else if (l.specular >= 0 && !k.lighting) {
            k.fogAt = PGFX_FOGAT_SPECULAR; // the fog factor travels in the specular alpha
        }
    }
    if (m_rs[PGFX_RS_ALPHATESTENABLE] && m_rs[PGFX_RS_ALPHAFUNC] != PGFX_CMP_ALWAYS)
        k.alphaFunc = uint8_t(std::clamp<uint32_t>(m_rs[PGFX_RS_ALPHAFUNC], PGFX_CMP_NEVER, PGFX_CMP_ALWAYS));
    for (uint32_t s = 0; s < PGFX_GL_MAX_STAGES; ++s) {
        const uint32_t* t = m_tss[s];
        uint32_t cop = t[PGFX_TSS_COLOROP];
        if (cop < PGFX_TOP_SELECTARG1 || cop > PGFX_TOP_LERP)
            break;
        PGfxFFStage& S = k.stage[s];
        S.colorOp = uint8_t(cop);
        S.colorArg[0] = uint8_t(t[PGFX_TSS_COLORARG0]);
        S.colorArg[1] = uint8_t(t[PGFX_TSS_COLORARG1]);
        S.colorArg[2] = uint8_t(t[PGFX_TSS_COLORARG2]);
        uint32_t aop = t[PGFX_TSS_ALPHAOP];
        S.alphaOp = uint8_t(aop >= PGFX_TOP_DISABLE && aop <= PGFX_TOP_LERP ? aop : PGFX_TOP_DISABLE);
        if (S.alphaOp != PGFX_TOP_DISABLE) {
            S.alphaArg[0] = uint8_t(t[PGFX_TSS_ALPHAARG0]);
            S.alphaArg[1] = uint8_t(t[PGFX_TSS_ALPHAARG1]);
            S.alphaArg[2] = uint8_t(t[PGFX_TSS_ALPHAARG2]);
        }
        // Arguments the operation does not read do not split programs.
        auto trim = [](uint8_t op, uint8_t* a) {
            if (op != PGFX_TOP_MULTIPLYADD && op != PGFX_TOP_LERP)
                a[0] = 0;
            if (op == PGFX_TOP_SELECTARG1)
                a[2] = 0;
            if (op == PGFX_TOP_SELECTARG2)
                a[1] = 0;
        };
        trim(S.colorOp, S.colorArg);
        trim(S.alphaOp, S.alphaArg);
        S.result = t[PGFX_TSS_RESULTARG] == PGFX_TA_TEMP ? PGFX_TA_TEMP : PGFX_TA_CURRENT;
        k.stageCount = uint8_t(s + 1);
        if (!k.StageSamples(s))
            continue;
        PGfxBaseTexture* tex = m_textures[s];
        S.texType = !tex ? 0 : tex->GetType() == PGFX_RTYPE_CUBETEXTURE ? 2 : 1;
        uint32_t tci = t[PGFX_TSS_TEXCOORDINDEX];
        uint32_t gen = tci & 0xFFFF0000u;
        uint32_t set = tci & 7;
        S.tcSource = uint8_t(set);
        if (gen == PGFX_TSS_TCI_CAMERASPACENORMAL)
            S.tcSource = PGFX_TC_NORMAL;
        else if (gen == PGFX_TSS_TCI_CAMERASPACEPOSITION)
            S.tcSource = PGFX_TC_POSITION;
        else if (gen == PGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR)
            S.tcSource = PGFX_TC_REFLECTION;
        S.tcSize = uint8_t(set < l.texCount ? l.texSize[set] : 2);
        uint32_t ttff = t[PGFX_TSS_TEXTURETRANSFORMFLAGS];
        S.ttffCount = uint8_t(std::min<uint32_t>(ttff & 0xFF, 4));
        S.projected = (ttff & PGFX_TTFF_PROJECTED) != 0;
    }
}

PGfxGLDevice::Program* PGfxGLDevice::ProgramFor(const PGfxFFKey& key)
{
    auto it = m_programs.find(key);
    if (it != m_programs.end())
        return it->second.prog ? &it->second : nullptr;
    Program p;
    p.prog = Compile(PGfxFFVertexSource(key), PGfxFFFragmentSource(key), Attribs::FixedFunction);
    ++m_stats.programBuilds;
    Program& slot = m_programs[key];
    slot = p;
    if (!slot.prog)
        return nullptr;
    GLuint g = slot.prog;
    auto loc = [&](const char* n) { return m_gl.GetUniformLocation(g, n); };
    slot.wv = loc("u_wv");
    slot.proj = loc("u_proj");
    slot.nrmMat = loc("u_nrmMat");
    slot.clipfix = loc("u_clipfix");
    slot.rt = loc("u_rt");
    slot.fogUseZ = loc("u_fogUseZ");
    slot.fog = loc("u_fog");
    slot.fogColor = loc("u_fogColor");
    slot.tfactor = loc("u_tfactor");
    slot.alphaRef = loc("u_alphaRef");
    slot.mDiff = loc("u_mDiff");
    slot.mAmb = loc("u_mAmb");
    slot.mSpec = loc("u_mSpec");
    slot.mEmis = loc("u_mEmis");
    slot.mPower = loc("u_mPower");
    slot.ambient = loc("u_ambient");
    slot.lDiff = loc("u_lDiff");
    slot.lSpec = loc("u_lSpec");
    slot.lAmb = loc("u_lAmb");
    slot.lPos = loc("u_lPos");
    slot.lDir = loc("u_lDir");
    slot.lAtt = loc("u_lAtt");
    slot.lSpot = loc("u_lSpot");
    slot.lightCount = key.lightCount;
    m_gl.UseProgram(g);
    m_st.program = g;
    for (uint32_t s = 0; s < PGFX_GL_MAX_STAGES; ++s) {
        std::string n = std::to_string(s);
        slot.texMat[s] = loc(("u_texMat" + n).c_str());
        GLint sl = loc(("u_s" + n).c_str());
        if (sl >= 0)
            m_gl.Uniform1i(sl, GLint(s));
    }
    return &slot;
}

void PGfxGLDevice::UploadUniforms(Program& p, const PGfxFFKey& key)
{
    if (p.serialTransform != m_serialTransform) {
        p.serialTransform = m_serialTransform;
        float wv[16];
        Mul(m_world, m_view, wv);
        m_gl.UniformMatrix4fv(p.wv, 1, GL_FALSE, wv);
        m_gl.UniformMatrix4fv(p.proj, 1, GL_FALSE, m_proj);
        if (p.nrmMat >= 0) {
            float n[9];
            NormalMatrix(wv, n);
            m_gl.UniformMatrix3fv(p.nrmMat, 1, GL_FALSE, n);
        }
        // Eye-distance fog needs a projection that puts the depth in w.
        bool wFriendly = m_proj[11] != 0.0f && m_proj[15] == 0.0f;
        m_gl.Uniform1f(p.fogUseZ, wFriendly ? 0.0f : 1.0f);
        for (uint32_t s = 0; s < PGFX_GL_MAX_STAGES; ++s)
            if (p.texMat[s] >= 0)
                m_gl.UniformMatrix4fv(p.texMat[s], 1, GL_FALSE, m_texMat[s]);
    }
    if (p.serialViewport != m_serialViewport) {
        p.serialViewport = m_serialViewport;
        m_gl.Uniform2f(p.clipfix, 1.0f / float(std::max(m_viewport.Width, 1u)),
                       1.0f / float(std::max(m_viewport.Height, 1u)));
        m_gl.Uniform2f(p.rt, 2.0f / float(m_target->Width()), 2.0f / float(m_target->Height()));
    }
    UploadMiscStates(m_gl, m_rs, p, m_serialMisc);
    if (!key.lighting)
        return;
    if (p.serialMaterial != m_serialMaterial) {
        p.serialMaterial = m_serialMaterial;
        m_gl.Uniform4fv(p.mDiff, 1, &m_material.Diffuse.r);
        m_gl.Uniform4fv(p.mAmb, 1, &m_material.Ambient.r);
        m_gl.Uniform4fv(p.mSpec, 1, &m_material.Specular.r);
        m_gl.Uniform4fv(p.mEmis, 1, &m_material.Emissive.r);
        m_gl.Uniform1f(p.mPower, m_material.Power);
        float a[4];
        ColorOf(m_rs[PGFX_RS_AMBIENT], a);
        m_gl.Uniform4fv(p.ambient, 1, a);
    }
    if (p.serialLights != m_serialLights && key.lightCount) {
        p.serialLights = m_serialLights;
        float dif[PGFX_GL_MAX_LIGHTS][4], spe[PGFX_GL_MAX_LIGHTS][4], amb[PGFX_GL_MAX_LIGHTS][4];
        float pos[PGFX_GL_MAX_LIGHTS][3], dir[PGFX_GL_MAX_LIGHTS][3], att[PGFX_GL_MAX_LIGHTS][4],
            spot[PGFX_GL_MAX_LIGHTS][4];
        uint32_t n = std::min<uint32_t>(key.lightCount, uint32_t(m_enabledLights.size()));
        for (uint32_t i = 0; i < n; ++i) {
            const PGfxLight& L = m_lights[m_enabledLights[i]].light;
            std::memcpy(dif[i], &L.Diffuse, 16);
            std::memcpy(spe[i], &L.Specular, 16);
            std::memcpy(amb[i], &L.Ambient, 16);
            TransformPoint(&L.Position.x, m_view, pos[i]);
            TransformDir(&L.Direction.x, m_view, dir[i]);
            Normalize3(dir[i]);
            if (L.Type == PGFX_LIGHT_DIRECTIONAL)
                for (float& v : dir[i])
                    v = -v; // towards the light
            att[i][0] = L.Attenuation0;
            att[i][1] = L.Attenuation1;
            att[i][2] = L.Attenuation2;
            att[i][3] = L.Range;
            spot[i][0] = std::cos(L.Theta * 0.5f);
            spot[i][1] = std::cos(L.Phi * 0.5f);
            spot[i][2] = L.Falloff;
            spot[i][3] = 0.0f;
        }
        GLsizei cnt = GLsizei(n);
        m_gl.Uniform4fv(p.lDiff, cnt, dif[0]);
        m_gl.Uniform4fv(p.lSpec, cnt, spe[0]);
        m_gl.Uniform4fv(p.lAmb, cnt, amb[0]);
        m_gl.Uniform3fv(p.lPos, cnt, pos[0]);
        m_gl.Uniform3fv(p.lDir, cnt, dir[0]);
        m_gl.Uniform4fv(p.lAtt, cnt, att[0]);
        m_gl.Uniform4fv(p.lSpot, cnt, spot[0]);
    }
}

// =============================================================================================
// Context state.

void PGfxGLDevice::InvalidateState()
{
    m_st = GLState();
    m_st.program = ~0u;
    for (auto& t : m_st.boundTex)
        t = ~0u;
    m_st.arrayBuffer = m_st.elementBuffer = ~0u;
    m_st.attribMask = ~0u;
    m_st.attribVbo = ~0u;
    m_fboDirty = true;
}

bool PGfxGLDevice::BindTarget()
{
    if (!m_fboDirty) {
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        return m_fboComplete;
    }
    m_fboDirty = false;
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    PGfxResource* owner = m_target->Owner();
    GLenum target = GL_TEXTURE_2D;
    if (owner->GetType() == PGFX_RTYPE_CUBETEXTURE)
        target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + m_target->Face();
    m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, owner->m_native, GLint(m_target->Level()));
    if (m_depth && m_depth->Kind() == PGfxSurfaceKind::TextureLevel) {
        // Level 0 of a depth texture (a shadow map).
        m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, m_depth->Owner()->m_native,
                                  0);
    } else {
        GLuint rb = m_depth ? m_depth->m_native : 0;
        bool stencil = m_depth && m_depth->Format() == PGFX_FMT_D24S8;
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil ? rb : 0);
    }
    m_fboComplete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    return m_fboComplete;
}

void PGfxGLDevice::MarkTargetRendered(bool colour)
{
    if (colour)
        m_target->Image().cpuValid = false;
}

void PGfxGLDevice::ApplyRasterState(bool rhw)
{
    const uint32_t* rs = m_rs;
    // Viewport, depth range and the clip rectangle.
    GLint vp[4], sc[4] = {GLint(m_viewport.X), GLint(m_viewport.Y), GLint(m_viewport.Width), GLint(m_viewport.Height)};
    float dr[2];
    if (rhw) {
        vp[0] = vp[1] = 0;
        vp[2] = GLint(m_target->Width());
        vp[3] = GLint(m_target->Height());
        dr[0] = 0.0f;
        dr[1] = 1.0f;
    } else {
        std::memcpy(vp, sc, sizeof vp);
        dr[0] = m_viewport.MinZ;
        dr[1] = m_viewport.MaxZ;
    }
    if (std::memcmp(vp, m_st.vp, sizeof vp)) {
        std::memcpy(m_st.vp, vp, sizeof vp);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
    }
    if (std::memcmp(sc, m_st.sc, sizeof sc)) {
        std::memcpy(m_st.sc, sc, sizeof sc);
        glEnable(GL_SCISSOR_TEST);
        glScissor(sc[0], sc[1], sc[2], sc[3]);
    }
    if (dr[0] != m_st.depthRange[0] || dr[1] != m_st.depthRange[1]) {
        m_st.depthRange[0] = dr[0];
        m_st.depthRange[1] = dr[1];
        glDepthRange(dr[0], dr[1]);
    }
    // Blending.
    bool blend = rs[PGFX_RS_ALPHABLENDENABLE] != 0;
    if (blend != m_st.blend || !m_st.valid) {
        m_st.blend = blend;
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    }
    if (blend) {
        GLenum src = BlendFactor(rs[PGFX_RS_SRCBLEND], true);
        GLenum dst = BlendFactor(rs[PGFX_RS_DESTBLEND], false);
        if (rs[PGFX_RS_SRCBLEND] == PGFX_BLEND_BOTHSRCALPHA || rs[PGFX_RS_SRCBLEND] == PGFX_BLEND_BOTHINVSRCALPHA)
            dst = BlendFactor(rs[PGFX_RS_SRCBLEND], false);
        if (src != m_st.src || dst != m_st.dst) {
            m_st.src = src;
            m_st.dst = dst;
            glBlendFunc(src, dst);
        }
        GLenum eq = GL_FUNC_ADD;
        switch (rs[PGFX_RS_BLENDOP]) {
        case PGFX_BLENDOP_SUBTRACT: eq = GL_FUNC_SUBTRACT; break;
        case PGFX_BLENDOP_REVSUBTRACT: eq = GL_FUNC_REVERSE_SUBTRACT; break;
        case PGFX_BLENDOP_MIN: eq = GL_MIN; break;
        case PGFX_BLENDOP_MAX: eq = GL_MAX; break;
        default: break;
        }
        if (eq != m_st.eq) {
            m_st.eq = eq;
            m_gl.BlendEquation(eq);
        }
    }
    // Depth.
    bool depthTest = rs[PGFX_RS_ZENABLE] != PGFX_ZB_FALSE && m_depth;
    if (depthTest != m_st.depthTest || !m_st.valid) {
        m_st.depthTest = depthTest;
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    }
    if (depthTest) {
        GLenum f = CompareFunc(rs[PGFX_RS_ZFUNC]);
        if (f != m_st.depthFunc) {
            m_st.depthFunc = f;
            glDepthFunc(f);
        }
    }
    bool depthMask = rs[PGFX_RS_ZWRITEENABLE] != 0;
    if (depthMask != m_st.depthMask || !m_st.valid) {
        m_st.depthMask = depthMask;
        glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    }
    // Culling in screen winding: clockwise on the screen is counter-clockwise for GL here,
    // since the rows are not flipped.
    uint32_t cull = rs[PGFX_RS_CULLMODE];
    if (cull != m_st.cull || !m_st.valid) {
        m_st.cull = cull;
        if (cull == PGFX_CULL_CW || cull == PGFX_CULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(cull == PGFX_CULL_CW ? GL_FRONT : GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
    }
    GLenum poly = rs[PGFX_RS_FILLMODE] == PGFX_FILL_POINT       ? GL_POINT
                  : rs[PGFX_RS_FILLMODE] == PGFX_FILL_WIREFRAME ? GL_LINE
                                                                : GL_FILL;
    if (poly != m_st.polygon) {
        m_st.polygon = poly;
        glPolygonMode(GL_FRONT_AND_BACK, poly);
    }
    uint32_t mask = rs[PGFX_RS_COLORWRITEENABLE] & 0xF;
    if (mask != m_st.colorMask || !m_st.valid) {
        m_st.colorMask = mask;
        glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    }
    bool stencil = rs[PGFX_RS_STENCILENABLE] && m_depth && m_depth->Format() == PGFX_FMT_D24S8;
    if (stencil != m_st.stencil || !m_st.valid) {
        m_st.stencil = stencil;
        stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    }
    if (stencil) {
        glStencilFunc(CompareFunc(rs[PGFX_RS_STENCILFUNC]), GLint(rs[PGFX_RS_STENCILREF]), rs[PGFX_RS_STENCILMASK]);
        glStencilOp(StencilOp(rs[PGFX_RS_STENCILFAIL]), StencilOp(rs[PGFX_RS_STENCILZFAIL]),
                    StencilOp(rs[PGFX_RS_STENCILPASS]));
        glStencilMask(rs[PGFX_RS_STENCILWRITEMASK]);
    }
    m_st.valid = true;
}

void PGfxGLDevice::ApplyTexture(uint32_t s, PGfxBaseTexture* tex)
{
    GLenum target = tex->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLuint name = tex->m_native;
    m_gl.ActiveTexture(GL_TEXTURE0 + s);
    if (m_st.boundTex[s] != name || m_st.boundTarget[s] != target) {
        if (m_st.boundTex[s] != ~0u && m_st.boundTarget[s] && m_st.boundTarget[s] != target)
            glBindTexture(m_st.boundTarget[s], 0);
        glBindTexture(target, name);
        m_st.boundTex[s] = name;
        m_st.boundTarget[s] = target;
    }
    const uint32_t* t = m_tss[s];
    Sampler want;
    want.wrap[0] = AddressMode(m_gl, t[PGFX_TSS_ADDRESSU]);
    want.wrap[1] = AddressMode(m_gl, t[PGFX_TSS_ADDRESSV]);
    want.wrap[2] = AddressMode(m_gl, t[PGFX_TSS_ADDRESSW]);
    bool minLinear = t[PGFX_TSS_MINFILTER] >= PGFX_TEXF_LINEAR;
    uint32_t mip = t[PGFX_TSS_MIPFILTER];
    if (mip == PGFX_TEXF_NONE)
        want.minF = minLinear ? GL_LINEAR : GL_NEAREST;
    else if (mip == PGFX_TEXF_POINT)
        want.minF = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
        want.minF = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    want.magF = t[PGFX_TSS_MAGFILTER] >= PGFX_TEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    bool aniso = t[PGFX_TSS_MINFILTER] == PGFX_TEXF_ANISOTROPIC || t[PGFX_TSS_MAGFILTER] == PGFX_TEXF_ANISOTROPIC;
    want.aniso = aniso && m_gl.anisotropic
                     ? std::clamp(float(t[PGFX_TSS_MAXANISOTROPY]), 1.0f, m_gl.maxAnisotropy)
                     : 1.0f;
    want.baseLevel = GLint(std::min(std::max(t[PGFX_TSS_MAXMIPLEVEL], tex->GetLOD()), tex->GetLevelCount() - 1));
    want.border = t[PGFX_TSS_BORDERCOLOR];
    want.lodBias = PGfxBitsFloat(t[PGFX_TSS_MIPMAPLODBIAS]);
    Sampler& have = m_samplers[name];
    if (have.wrap[0] != want.wrap[0])
        glTexParameteri(target, GL_TEXTURE_WRAP_S, want.wrap[0]);
    if (have.wrap[1] != want.wrap[1])
        glTexParameteri(target, GL_TEXTURE_WRAP_T, want.wrap[1]);
    if (target == GL_TEXTURE_CUBE_MAP && have.wrap[2] != want.wrap[2])
        glTexParameteri(target, GL_TEXTURE_WRAP_R, want.wrap[2]);
    if (have.minF != want.minF)
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, want.minF);
    if (have.magF != want.magF)
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, want.magF);
    if (m_gl.anisotropic && have.aniso != want.aniso)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, want.aniso);
    if (have.baseLevel != want.baseLevel)
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, want.baseLevel);
    if (have.border != want.border) {
        float c[4];
        ColorOf(want.border, c);
        glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, c);
    }
    if (have.lodBias != want.lodBias)
        glTexParameterf(target, GL_TEXTURE_LOD_BIAS, want.lodBias);
    have = want;
}

void PGfxGLDevice::SyncBuffer(PGfxBuffer* b, GLenum target)
{
    GLuint& bound = target == GL_ARRAY_BUFFER ? m_st.arrayBuffer : m_st.elementBuffer;
    if (bound != b->m_native) {
        m_gl.BindBuffer(target, b->m_native);
        bound = b->m_native;
    }
    uint32_t begin = 0, end = 0;
    if (TakeWrittenRange(b, begin, end))
        m_gl.BufferSubData(target, begin, end - begin, b->Data() + begin);
}

void PGfxGLDevice::SetupAttribs(const PGfxFvfLayout& l, uint32_t stride, uintptr_t base)
{
    if (m_st.attribBase == base && m_st.attribStride == stride && m_st.attribFvf == m_fvf &&
        m_st.attribVbo == m_st.arrayBuffer)
        return;
    m_st.attribBase = base;
    m_st.attribStride = stride;
    m_st.attribFvf = m_fvf;
    m_st.attribVbo = m_st.arrayBuffer;
    uint32_t mask = 0;
    auto attrib = [&](uint32_t loc, GLint size, GLenum type, GLboolean norm, int32_t off) {
        m_gl.VertexAttribPointer(loc, size, type, norm, GLsizei(stride), reinterpret_cast<const void*>(base + uintptr_t(off)));
        mask |= 1u << loc;
    };
    attrib(PGFX_ATTR_POS, GLint(l.positionFloats), GL_FLOAT, GL_FALSE, l.position);
    if (l.normal >= 0)
        attrib(PGFX_ATTR_NORMAL, 3, GL_FLOAT, GL_FALSE, l.normal);
    if (l.diffuse >= 0)
        attrib(PGFX_ATTR_COLOR0, 4, GL_UNSIGNED_BYTE, GL_TRUE, l.diffuse);
    if (l.specular >= 0)
        attrib(PGFX_ATTR_COLOR1, 4, GL_UNSIGNED_BYTE, GL_TRUE, l.specular);
    for (uint32_t i = 0; i < l.texCount; ++i)
        attrib(PGFX_ATTR_TEX0 + i, GLint(l.texSize[i]), GL_FLOAT, GL_FALSE, l.tex[i]);
    uint32_t change = m_st.attribMask == ~0u ? 0xFFFFu : mask ^ m_st.attribMask;
    for (uint32_t loc = 0; loc < 16; ++loc) {
        if (!(change & (1u << loc)))
            continue;
        if (mask & (1u << loc))
            m_gl.EnableVertexAttribArray(loc);
        else
            m_gl.DisableVertexAttribArray(loc);
    }
    m_st.attribMask = mask;
}

// =============================================================================================
// Resources.

bool PGfxGLDevice::BkCreateTexture(PGfxBaseTexture* t)
{
    if (t->Pool() == PGFX_POOL_SYSTEMMEM || t->Pool() == PGFX_POOL_SCRATCH)
        return PGfxPixels::Find(t->Format()) != nullptr;
    if (t->Usage() & PGFX_USAGE_DEPTHSTENCIL) {
        // A shadow map: depth and stencil, sampled as a comparison with the coordinate's depth.
        MakeCurrent();
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        m_gl.ActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        m_st.boundTex[0] = ~0u;
        PGfxImage& img = t->Image(0, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, GLsizei(img.width), GLsizei(img.height), 0,
                     GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &name);
            return false;
        }
        img.gpuValid = true;
        t->m_native = name;
        const uint64_t bytes = uint64_t(img.width) * img.height * 4;
        m_bytesOf[name] = bytes;
        m_textureBytes += bytes;
        return true;
    }
    GLFormat f;
    if (!GLFormatOf(m_gl, t->Format(), f))
        return false;
    MakeCurrent();
    bool cube = t->GetType() == PGFX_RTYPE_CUBETEXTURE;
    GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLuint name = 0;
    glGenTextures(1, &name);
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(target, name);
    m_st.boundTex[0] = ~0u;
    while (glGetError() != GL_NO_ERROR) {
    }
    // The levels and the filter are set before the first level is defined: a texture whose
    // sampling may still use every level is given room for a whole chain of levels at once,
    // which a texture of fewer levels would keep (a third more memory for one level).
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(t->GetLevelCount() - 1));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    uint64_t bytes = 0;
    std::vector<uint8_t> zeros;
    for (uint32_t face = 0; face < t->FaceCount(); ++face)
        for (uint32_t l = 0; l < t->GetLevelCount(); ++l) {
            PGfxImage& img = t->Image(face, l);
            GLenum ft = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
            if (f.store == Store::Compressed) {
                zeros.assign(img.ByteSize(), 0);
                m_gl.CompressedTexImage2D(ft, GLint(l), f.internal, GLsizei(img.width), GLsizei(img.height), 0,
                                          GLsizei(zeros.size()), zeros.data());
            } else {
                glTexImage2D(ft, GLint(l), GLint(f.internal), GLsizei(img.width), GLsizei(img.height), 0, f.format,
                             f.type, nullptr);
            }
            img.gpuValid = true;
            bytes += img.ByteSize();
        }
    glBindTexture(target, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return false;
    }
    t->m_native = name;
    Sampler s;
    s.minF = GL_NEAREST;
    s.magF = GL_NEAREST;
    s.wrap[0] = s.wrap[1] = s.wrap[2] = GL_REPEAT;
    s.aniso = 1.0f;
    s.baseLevel = 0;
    m_samplers[name] = s;
    m_bytesOf[name] = bytes;
    m_textureBytes += bytes;
    return true;
}

bool PGfxGLDevice::BkCreateSurface(PGfxSurface* s)
{
    if (s->Kind() == PGfxSurfaceKind::Image)
        return true;
    MakeCurrent();
    while (glGetError() != GL_NO_ERROR) {
    }
    if (s->Kind() == PGfxSurfaceKind::DepthStencil) {
        GLenum internal = GL_DEPTH_COMPONENT16;
        switch (s->Format()) {
        case PGFX_FMT_D24S8: internal = GL_DEPTH24_STENCIL8; break;
        case PGFX_FMT_D24X8: internal = GL_DEPTH_COMPONENT24; break;
        case PGFX_FMT_D32: internal = GL_DEPTH_COMPONENT32; break;
        default: break;
        }
        GLuint rb = 0;
        m_gl.GenRenderbuffers(1, &rb);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(s->Width()), GLsizei(s->Height()));
        if (glGetError() != GL_NO_ERROR && internal == GL_DEPTH_COMPONENT32)
            m_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(s->Width()), GLsizei(s->Height()));
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
        if (glGetError() != GL_NO_ERROR) {
            m_gl.DeleteRenderbuffers(1, &rb);
            return false;
        }
        s->m_native = rb;
        s->m_native2 = kRenderbuffer;
        return true;
    }
    // Colour targets: a one-level texture, so that reading, copying and drawing treat them
    // like texture levels.
    GLuint name = 0;
    glGenTextures(1, &name);
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    m_st.boundTex[0] = ~0u;
    bool alpha = PGfxPixels::Find(s->Format())->hasAlpha;
    // One level, said before the level is defined (else room for a chain of levels is made).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA8 : GL_RGB8, GLsizei(s->Width()), GLsizei(s->Height()), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return false;
    }
    s->m_native = name;
    s->Image().gpuValid = true;
    uint64_t bytes = uint64_t(s->Width()) * s->Height() * 4;
    m_bytesOf[name] = bytes;
    m_textureBytes += bytes;
    return true;
}

bool PGfxGLDevice::BkCreateBuffer(PGfxBuffer* b)
{
    MakeCurrent();
    GLuint name = 0;
    m_gl.GenBuffers(1, &name);
    GLenum target = b->GetType() == PGFX_RTYPE_INDEXBUFFER ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    m_gl.BindBuffer(target, name);
    m_gl.BufferData(target, b->Size(), b->Data(), (b->Usage() & PGFX_USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    m_gl.BindBuffer(target, 0);
    (target == GL_ARRAY_BUFFER ? m_st.arrayBuffer : m_st.elementBuffer) = 0;
    b->m_native = name;
    return name != 0;
}

void PGfxGLDevice::BkDestroy(PGfxResource* r)
{
    if (!r->m_native || !m_context)
        return;
    MakeCurrent();
    GLuint name = r->m_native;
    switch (r->GetType()) {
    case PGFX_RTYPE_VERTEXBUFFER:
    case PGFX_RTYPE_INDEXBUFFER:
        m_gl.DeleteBuffers(1, &name);
        if (m_st.arrayBuffer == name)
            m_st.arrayBuffer = ~0u;
        if (m_st.elementBuffer == name)
            m_st.elementBuffer = ~0u;
        m_st.attribVbo = ~0u;
        break;
    case PGFX_RTYPE_SURFACE:
        if (r->m_native2 == kRenderbuffer) { // (called from the destructor: no downcast)
            m_gl.DeleteRenderbuffers(1, &name);
            m_fboDirty = true;
            break;
        }
        [[fallthrough]];
    default:
        glDeleteTextures(1, &name);
        m_samplers.erase(name);
        m_textureBytes -= m_bytesOf[name];
        m_bytesOf.erase(name);
        for (auto& t : m_st.boundTex)
            if (t == name)
                t = ~0u;
        m_fboDirty = true;
        break;
    }
    r->m_native = 0;
}

bool PGfxGLDevice::BkReadImage(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& img)
{
    if (!owner->m_native || !PGfxPixels::CanConvert(img.format))
        return true; // memory-only images and formats never drawn into start as zeros
    MakeCurrent();
    GLenum target = owner->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLenum faceTarget = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    std::vector<uint32_t> argb(size_t(img.width) * img.height);
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(target, owner->m_native);
    m_st.boundTex[0] = ~0u;
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(faceTarget, GLint(level), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    glBindTexture(target, 0);
    for (uint32_t y = 0; y < img.height; ++y)
        PGfxPixels::FromArgb(img.format, &argb[size_t(y) * img.width], img.bytes.data() + size_t(y) * img.pitch,
                             img.width);
    return true;
}

bool PGfxGLDevice::UploadRect(PGfxResource* owner, uint32_t face, uint32_t level, PGfxFormat format, uint32_t x,
                              uint32_t y, uint32_t w, uint32_t h, const uint8_t* data, uint32_t pitch)
{
    GLFormat f;
    if (!owner->m_native || !GLFormatOf(m_gl, format, f))
        return false;
    MakeCurrent();
    GLenum target = owner->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLenum ft = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    // Render-target surfaces are stored as 8-bit RGBA whatever their format.
    bool surface = owner->GetType() == PGFX_RTYPE_SURFACE;
    if (surface)
        f = {0, GL_BGRA, GL_UNSIGNED_BYTE, Store::ViaArgb};
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(target, owner->m_native);
    m_st.boundTex[0] = ~0u;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const PGfxPixels::Info* info = PGfxPixels::Find(format);
    switch (f.store) {
    case Store::Native:
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / info->bytesPerPixel));
        glTexSubImage2D(ft, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), f.format, f.type, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        break;
    case Store::Compressed:
        m_gl.CompressedTexSubImage2D(ft, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), f.internal,
                                     GLsizei(size_t(pitch) * PGfxPixels::Rows(format, h)), data);
        break;
    case Store::ViaArgb: {
        std::vector<uint32_t> argb(size_t(w) * h);
        if (!PGfxPixels::ImageToArgb(format, data, pitch, w, h, argb.data()))
            return false;
        glTexSubImage2D(ft, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE,
                        argb.data());
        break;
    }
    case Store::Snorm: {
        std::vector<int8_t> px(size_t(w) * h * 4);
        for (uint32_t r = 0; r < h; ++r)
            BumpRow(format, data + size_t(r) * pitch, &px[size_t(r) * w * 4], w);
        glTexSubImage2D(ft, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), GL_RGBA, GL_BYTE, px.data());
        break;
    }
    }
    glBindTexture(target, 0);
    return true;
}

bool PGfxGLDevice::BkWriteImage(PGfxResource* owner, uint32_t face, uint32_t level, PGfxImage& img)
{
    if (!owner->m_native)
        return false;
    return UploadRect(owner, face, level, img.format, 0, 0, img.width, img.height, img.bytes.data(), img.pitch);
}

bool PGfxGLDevice::BkWriteRows(PGfxResource* owner, uint32_t face, uint32_t level, const PGfxImage& img,
                               uint32_t first, uint32_t count, const uint8_t* bytes)
{
    if (!owner->m_native)
        return false;
    // Rows of blocks are four pixel rows each; the last may reach past the level's height.
    const PGfxPixels::Info* info = PGfxPixels::Find(img.format);
    const uint32_t perRow = info && info->blockBytes ? 4u : 1u;
    const uint32_t y = first * perRow;
    if (y >= img.height)
        return false;
    const uint32_t h = std::min(count * perRow, img.height - y);
    return UploadRect(owner, face, level, img.format, 0, y, img.width, h, bytes, img.pitch);
}

bool PGfxGLDevice::AttachRead(PGfxSurface* s)
{
    PGfxResource* owner = s->Owner();
    if (!owner->m_native)
        return false;
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    GLenum target = owner->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->Face()
                                                               : GL_TEXTURE_2D;
    m_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, owner->m_native, GLint(s->Level()));
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return m_gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool PGfxGLDevice::ReadRectArgb(PGfxSurface* src, const PGfxRect& r, std::vector<uint32_t>& argb)
{
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    argb.resize(size_t(w) * h);
    PGfxImage& si = src->Image();
    const PGfxPixels::Info* info = PGfxPixels::Find(si.format);
    if (si.cpuValid) {
        for (uint32_t y = 0; y < h; ++y)
            PGfxPixels::ToArgb(si.format,
                               si.bytes.data() + size_t(r.top + y) * si.pitch + size_t(r.left) * info->bytesPerPixel,
                               &argb[size_t(y) * w], w);
        return true;
    }
    if (!AttachRead(src))
        return false;
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(r.left, r.top, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    // What is read back holds the pixels as the source format stores them.
    if (si.format != PGFX_FMT_A8R8G8B8) {
        std::vector<uint8_t> tmp(size_t(w) * info->bytesPerPixel);
        for (uint32_t y = 0; y < h; ++y) {
            PGfxPixels::FromArgb(si.format, &argb[size_t(y) * w], tmp.data(), w);
            PGfxPixels::ToArgb(si.format, tmp.data(), &argb[size_t(y) * w], w);
        }
    }
    return true;
}

bool PGfxGLDevice::BkStretchDepth(PGfxSurface* src, PGfxSurface* dst)
{
    if (!src->m_native || !dst->m_native)
        return false;
    MakeCurrent();
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    m_gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, src->m_native);
    glReadBuffer(GL_NONE);
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
    m_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, dst->m_native);
    glDrawBuffer(GL_NONE);
    const bool ok = m_gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                    m_gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        m_gl.BlitFramebuffer(0, 0, GLint(src->Width()), GLint(src->Height()), 0, 0, GLint(dst->Width()),
                             GLint(dst->Height()), GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        InvalidateState();
    }
    m_gl.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    m_gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    return ok;
}

bool PGfxGLDevice::BkCopyRect(PGfxSurface* src, const PGfxRect& r, PGfxSurface* dst, const PGfxPoint& p)
{
    PGfxImage& si = src->Image();
    PGfxImage& di = dst->Image();
    if (si.locked || di.locked || !PGfxPixels::CanConvert(si.format) || !PGfxPixels::CanConvert(di.format))
        return false;
    bool srcGpu = src->Owner()->m_native != 0, dstGpu = dst->Owner()->m_native != 0;
    if (!dstGpu && (!srcGpu || si.cpuValid))
        return false; // memory to memory: the common path does it
    MakeCurrent();
    uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    bool dstRenderable = dst->Kind() != PGfxSurfaceKind::TextureLevel ||
                         (dst->Container()->Usage() & PGFX_USAGE_RENDERTARGET) ||
                         di.format == PGFX_FMT_A8R8G8B8 || di.format == PGFX_FMT_X8R8G8B8;
    if (srcGpu && dstGpu && !si.cpuValid && dstRenderable && si.format == di.format) {
        // Card to card.
        if (!AttachRead(src))
            return false;
        PGfxResource* owner = dst->Owner();
        GLenum target = owner->GetType() == PGFX_RTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + dst->Face()
                                                                   : GL_TEXTURE_2D;
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
        m_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, owner->m_native,
                                  GLint(dst->Level()));
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        bool ok = m_gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) {
            glDisable(GL_SCISSOR_TEST);
            glColorMask(1, 1, 1, 1);
            m_gl.BlitFramebuffer(r.left, r.top, r.right, r.bottom, p.x, p.y, p.x + GLint(w), p.y + GLint(h),
                                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
            InvalidateState();
            di.cpuValid = false;
        }
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        if (ok)
            return true;
    }
    std::vector<uint32_t> argb;
    if (!ReadRectArgb(src, r, argb))
        return false;
    const PGfxPixels::Info* dInfo = PGfxPixels::Find(di.format);
    std::vector<uint8_t> rows(size_t(w) * h * dInfo->bytesPerPixel);
    for (uint32_t y = 0; y < h; ++y)
        PGfxPixels::FromArgb(di.format, &argb[size_t(y) * w], &rows[size_t(y) * w * dInfo->bytesPerPixel], w);
    if (!dstGpu && !SyncToCpu(dst->Owner(), dst->Face(), dst->Level(), di))
        return false;
    if (di.cpuValid)
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(di.bytes.data() + size_t(p.y + y) * di.pitch + size_t(p.x) * dInfo->bytesPerPixel,
                        &rows[size_t(y) * w * dInfo->bytesPerPixel], size_t(w) * dInfo->bytesPerPixel);
    if (dstGpu)
        return UploadRect(dst->Owner(), dst->Face(), dst->Level(), di.format, uint32_t(p.x), uint32_t(p.y), w, h,
                          rows.data(), w * dInfo->bytesPerPixel);
    return true;
}

uint32_t PGfxGLDevice::BkAvailableTextureMem()
{
    const uint64_t budget = 512ull << 20;
    return uint32_t(budget > m_textureBytes ? budget - m_textureBytes : 0);
}

// =============================================================================================
// Frame.

bool PGfxGLDevice::BkClear(uint32_t count, const PGfxRect* rects, uint32_t flags, uint32_t color, float z,
                           uint32_t stencil)
{
    MakeCurrent();
    if (!BindTarget())
        return false;
    GLbitfield mask = 0;
    if (flags & PGFX_CLEAR_TARGET) {
        float c[4];
        ColorOf(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        glColorMask(1, 1, 1, 1);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & PGFX_CLEAR_ZBUFFER) {
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & PGFX_CLEAR_STENCIL) {
        glClearStencil(GLint(stencil & 255));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    glEnable(GL_SCISSOR_TEST);
    int32_t vx0 = int32_t(m_viewport.X), vy0 = int32_t(m_viewport.Y);
    int32_t vx1 = vx0 + int32_t(m_viewport.Width), vy1 = vy0 + int32_t(m_viewport.Height);
    uint32_t n = count ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t x0 = vx0, y0 = vy0, x1 = vx1, y1 = vy1;
        if (count) {
            x0 = std::max(x0, rects[i].left);
            y0 = std::max(y0, rects[i].top);
            x1 = std::min(x1, rects[i].right);
            y1 = std::min(y1, rects[i].bottom);
        }
        if (x1 <= x0 || y1 <= y0)
            continue;
        glScissor(x0, y0, x1 - x0, y1 - y0);
        glClear(mask);
    }
    // The cached masks and clip rectangle no longer hold.
    m_st.valid = false;
    m_st.sc[0] = -1;
    m_st.polygon = 0;
    MarkTargetRendered((flags & PGFX_CLEAR_TARGET) != 0);
    return true;
}

// The draw call itself, once the vertices and attributes are in place: plain, from an index
// buffer, or from indices in user memory streamed through the stream index buffer.
void PGfxGLDevice::IssueDraw(const Draw& d, GLenum mode)
{
    if (!d.indexed) {
        glDrawArrays(mode, GLint(d.vb ? d.firstVertex : 0), GLsizei(d.vertexCount));
    } else if (d.ib) {
        SyncBuffer(d.ib, GL_ELEMENT_ARRAY_BUFFER);
        m_gl.DrawRangeElements(mode, d.lowIndex, d.highIndex, GLsizei(d.vertexCount), GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(uintptr_t(size_t(d.startIndex) * 2)));
    } else {
        if (m_st.elementBuffer != m_streamIbo) {
            m_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_streamIbo);
            m_st.elementBuffer = m_streamIbo;
        }
        m_gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, size_t(d.vertexCount) * 2, d.userIndices + d.startIndex,
                        GL_STREAM_DRAW);
        m_stats.bufferBytes += uint64_t(d.vertexCount) * 2;
        m_gl.DrawRangeElements(mode, d.lowIndex, d.highIndex, GLsizei(d.vertexCount), GL_UNSIGNED_SHORT, nullptr);
    }
}

void PGfxGLDevice::IssueTimedDraw(const Draw& d, GLenum mode, uint32_t sampled)
{
    if (!m_drawTimings) {
        IssueDraw(d, mode);
        return;
    }
    glFinish();
    const bool count = m_countPixels && m_gl.GenQueries && m_gl.BeginQuery && m_gl.EndQuery && m_gl.GetQueryObjectuiv &&
                       m_gl.DeleteQueries;
    GLuint query = 0;
    if (count)
        m_gl.GenQueries(1, &query);
    const auto start = std::chrono::steady_clock::now();
    if (count)
        m_gl.BeginQuery(GL_SAMPLES_PASSED, query);
    IssueDraw(d, mode);
    if (count)
        m_gl.EndQuery(GL_SAMPLES_PASSED);
    glFinish();
    PGfxDrawTiming t;
    t.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (count) {
        GLuint passed = 0;
        m_gl.GetQueryObjectuiv(query, GL_QUERY_RESULT, &passed);
        m_gl.DeleteQueries(1, &query);
        t.pixels = passed;
    }
    t.cull = m_rs[PGFX_RS_CULLMODE];
    t.primitives = d.primCount;
    t.targetWidth = m_target ? m_target->Width() : 0;
    t.targetHeight = m_target ? m_target->Height() : 0;
    t.vertexFormat = m_fvf;
    t.pixelShader = m_pixelShader;
    t.blend = m_st.blend;
    t.srcBlend = t.blend ? m_rs[PGFX_RS_SRCBLEND] : 0;
    t.dstBlend = t.blend ? m_rs[PGFX_RS_DESTBLEND] : 0;
    t.depthTest = m_st.depthTest;
    t.depthWrite = m_st.depthTest && m_st.depthMask;
    for (uint32_t s = 0; s < 4; ++s)
        if ((sampled >> s & 1) && m_textures[s]) {
            t.textureWidth[s] = m_textures[s]->Width();
            t.textureHeight[s] = m_textures[s]->Height();
            t.textureLevels[s] = m_textures[s]->GetLevelCount();
        }
    m_drawTimings->push_back(t);
}

bool PGfxGLDevice::BkDraw(const Draw& d)
{
    MakeCurrent();
    if (!BindTarget())
        return false;
    if (CurrentVertexShader())
        return ShaderDraw(d);
    if (m_programDirty || !m_program) {
        BuildKey(m_key);
        m_program = ProgramFor(m_key);
        m_programDirty = false;
    }
    if (!m_program)
        return false;
    if (m_st.program != m_program->prog) {
        m_gl.UseProgram(m_program->prog);
        m_st.program = m_program->prog;
    }
    UploadUniforms(*m_program, m_key);
    ApplyRasterState(m_key.rhw != 0);
    for (uint32_t s = 0; s < m_key.stageCount; ++s)
        if (m_key.StageSamples(s) && m_textures[s])
            ApplyTexture(s, m_textures[s]);

    PGfxFvfLayout layout = PGfxGetFvfLayout(m_fvf);
    GLenum mode = PrimitiveMode(d.type);
    // Vertices.
    const uintptr_t base = BindDrawVertices(d);
    SetupAttribs(layout, d.stride, base);
    uint32_t sampled = 0; // (read only when the draws are timed)
    for (uint32_t s = 0; m_drawTimings && s < m_key.stageCount; ++s)
        if (m_key.StageSamples(s))
            sampled |= 1u << s;
    IssueTimedDraw(d, mode, sampled);
    MarkTargetRendered(true);
    NoteDraw(d, false, m_key, nullptr, false);
    return true;
}

uintptr_t PGfxGLDevice::BindDrawVertices(const Draw& d)
{
    if (d.vb) {
        SyncBuffer(d.vb, GL_ARRAY_BUFFER);
        return d.indexed ? uintptr_t(d.firstVertex) * d.stride : 0;
    }
    if (m_st.arrayBuffer != m_streamVbo) {
        m_gl.BindBuffer(GL_ARRAY_BUFFER, m_streamVbo);
        m_st.arrayBuffer = m_streamVbo;
    }
    m_gl.BufferData(GL_ARRAY_BUFFER, d.userVertexBytes, d.userVertices, GL_STREAM_DRAW);
    m_stats.bufferBytes += d.userVertexBytes;
    m_st.attribVbo = ~0u; // new storage: point the attributes again
    return 0;
}

bool PGfxGLDevice::BuildPresentProgram(bool throughRamp)
{
    GLuint& prog = throughRamp ? m_presentProg : m_presentPlainProg;
    prog = Compile(kPresentVs, throughRamp ? kPresentFs : kPresentPlainFs, Attribs::Position);
    if (!prog)
        return false;
    m_gl.UseProgram(prog);
    m_gl.Uniform1i(m_gl.GetUniformLocation(prog, "u_image"), 0);
    if (throughRamp)
        m_gl.Uniform1i(m_gl.GetUniformLocation(prog, "u_gamma"), 1);
    (throughRamp ? m_presentFlip : m_presentPlainFlip) = m_gl.GetUniformLocation(prog, "u_flip");
    return true;
}

bool PGfxGLDevice::DrawPresentPass(bool toWindow, const PGfxRect* only)
{
    if (m_gammaDirty) {
        uint8_t px[256 * 4];
        m_gammaIdentity = true;
        for (int i = 0; i < 256; ++i) {
            m_gammaIdentity = m_gammaIdentity && (m_gamma.red[i] >> 8) == i && (m_gamma.green[i] >> 8) == i &&
                              (m_gamma.blue[i] >> 8) == i;
            px[i * 4] = uint8_t(m_gamma.red[i] >> 8);
            px[i * 4 + 1] = uint8_t(m_gamma.green[i] >> 8);
            px[i * 4 + 2] = uint8_t(m_gamma.blue[i] >> 8);
            px[i * 4 + 3] = 255;
        }
        m_gl.ActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, m_gammaTex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        m_gammaDirty = false;
    }
    int w = int(m_params.Width), h = int(m_params.Height);
    int x = 0, y = 0;
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(1, 1, 1, 1);
    if (toWindow) {
        // Scaled into the window with its aspect kept (a full-screen window covers the
        // desktop, whatever size the back buffer has); the bars are black.
        int dw = w, dh = h;
        SDL_GL_GetDrawableSize(m_window, &dw, &dh);
        PWindow::FitRect(dw, dh, int(m_params.Width), int(m_params.Height), x, y, w, h);
        if (w != dw || h != dh) {
            glViewport(0, 0, dw, dh);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glViewport(x, y, w, h);
    if (only) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(only->left, int(m_params.Height) - only->bottom, only->right - only->left, only->bottom - only->top);
    }
    glDepthRange(0.0, 1.0);
    // (The program through the ramp is built when a ramp is first set; without it the
    // picture is shown as it is.)
    const bool ramp = !m_gammaIdentity && (m_presentProg || BuildPresentProgram(true));
    m_gl.UseProgram(ramp ? m_presentProg : m_presentPlainProg);
    m_gl.Uniform1f(ramp ? m_presentFlip : m_presentPlainFlip, toWindow ? -1.0f : 1.0f);
    m_gl.ActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_gammaTex);
    m_gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_backBuffer->m_native);
    GLint filter = (w == int(m_params.Width) && h == int(m_params.Height)) ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_quadVbo);
    for (uint32_t loc = 0; loc < 16; ++loc)
        m_gl.DisableVertexAttribArray(loc);
    m_gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    m_gl.EnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (only)
        glDisable(GL_SCISSOR_TEST);
    InvalidateState();
    m_samplers.erase(m_backBuffer->m_native);
    return true;
}

bool PGfxGLDevice::BkPresent()
{
    MakeCurrent();
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // A back buffer that is one colour but for a few copied rectangles (the loading
    // animation's pictures before the first frame): the window is cleared to that colour
    // through the gamma ramp, and only the copied part is drawn.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    if (m_backUniform && dw == int(m_params.Width) && dh == int(m_params.Height)) {
        const uint32_t c = m_backColour;
        glDisable(GL_SCISSOR_TEST);
        glColorMask(1, 1, 1, 1);
        glViewport(0, 0, dw, dh);
        glClearColor(float(m_gamma.red[(c >> 16) & 255] >> 8) / 255.0f,
                     float(m_gamma.green[(c >> 8) & 255] >> 8) / 255.0f, float(m_gamma.blue[c & 255] >> 8) / 255.0f,
                     1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        InvalidateState();
        if (m_backCopied.right > m_backCopied.left && m_backCopied.bottom > m_backCopied.top)
            DrawPresentPass(true, &m_backCopied);
    } else {
        DrawPresentPass(true);
    }
    SDL_GL_SwapWindow(m_window);
    // New programs go to the cache at the first present after them, then every few seconds.
    if (m_cacheOn && m_cache.Changed() && (m_cacheSavedAt == 0 || SDL_GetTicks64() - m_cacheSavedAt >= 10000))
        SaveProgramCache();
    return true;
}

bool PGfxGLDevice::BkFrontBuffer(std::vector<uint32_t>& argb)
{
    MakeCurrent();
    if (!m_frontTex) {
        glGenTextures(1, &m_frontTex);
        glBindTexture(GL_TEXTURE_2D, m_frontTex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(m_params.Width), GLsizei(m_params.Height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_frontFbo);
    m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_frontTex, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    DrawPresentPass(false);
    argb.resize(size_t(m_params.Width) * m_params.Height);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, GLsizei(m_params.Width), GLsizei(m_params.Height), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    return true;
}

// =============================================================================================
// Shader programs: the game's own program text as GLSL (PGfxShaderText). A vertex and a pixel
// program are linked together for the kinds of texture the pixel program samples; a vertex
// program without a pixel program draws with the texture stages' generated pixel side.

bool PGfxGLDevice::BkCreateShader(uint32_t handle)
{
    MakeCurrent();
    std::string src;
    GLenum type;
    if (handle & 0x40000000u) {
        const uint8_t kinds[4] = {};
        src = PGfxShaderPixelGlsl(m_pixelShaders[(handle & 0x3FFFFFFFu) - 1].code, kinds, false);
        type = GL_FRAGMENT_SHADER;
    } else {
        src = PGfxShaderVertexGlsl(m_vertexShaders[(handle & ~PGFX_SHADER_HANDLE_BIT) - 1].code);
        type = GL_VERTEX_SHADER;
    }
    // The text was checked when read; this only confirms that the implementation takes it,
    // which the cache remembers from an earlier run.
    const char kind = type == GL_VERTEX_SHADER ? 'v' : 'f';
    const PGfxProgramCache::Digest digest = PGfxProgramCache::DigestOf({std::string_view(&kind, 1), src});
    if (m_cacheOn && m_cache.Find(digest))
        return true;
    ++m_stats.shadersChecked;
    GLuint sh = m_gl.CreateShader(type);
    const char* p = src.c_str();
    m_gl.ShaderSource(sh, 1, &p, nullptr);
    m_gl.CompileShader(sh);
    GLint ok = 0;
    m_gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    m_gl.DeleteShader(sh);
    if (ok && m_cacheOn)
        m_cache.Put(digest, 0, {});
    return ok != 0;
}

void PGfxGLDevice::BkDeleteShader(uint32_t handle)
{
    if (!m_context)
        return;
    MakeCurrent();
    // Programs made with it go; the key begins with the two handles.
    const bool pixel = (handle & 0x40000000u) != 0;
    for (auto it = m_shaderPrograms.begin(); it != m_shaderPrograms.end();) {
        uint32_t vs = 0, ps = 0;
        std::memcpy(&vs, it->first.data(), 4);
        std::memcpy(&ps, it->first.data() + 4, 4);
        if ((pixel ? ps : vs) == handle) {
            if (it->second.prog) {
                if (m_st.program == it->second.prog)
                    m_st.program = ~0u;
                m_gl.DeleteProgram(it->second.prog);
            }
            it = m_shaderPrograms.erase(it);
        } else {
            ++it;
        }
    }
}

PGfxGLDevice::ShaderProgram* PGfxGLDevice::ShaderProgramFor(const VertexShader* vs, const PixelShader* ps,
                                                            const uint8_t kinds[4], bool fog, const PGfxFFKey& ff)
{
    std::string key(8, '\0');
    std::memcpy(key.data(), &m_fvf, 4);
    std::memcpy(key.data() + 4, &m_pixelShader, 4);
    key.append(reinterpret_cast<const char*>(kinds), 4);
    key += fog ? 'f' : '-';
    if (!ps)
        key.append(reinterpret_cast<const char*>(&ff), sizeof ff);
    auto found = m_shaderPrograms.find(key);
    if (found == m_shaderPrograms.end()) {
        ShaderProgram sp;
        uint32_t colours = 0;
        for (const VertexShader::Input& in : vs->inputs)
            if (in.type == PGFX_DECLTYPE_D3DCOLOR)
                colours |= 1u << in.reg;
        const std::string vsrc = PGfxShaderVertexGlsl(vs->code, colours);
        const std::string fsrc = ps ? PGfxShaderPixelGlsl(ps->code, kinds, fog) : PGfxFFFragmentSource(ff);
        sp.prog = Compile(vsrc, fsrc, Attribs::Registers);
        ++m_stats.shaderLinks;
        if (sp.prog) {
            GLuint g = sp.prog;
            auto loc = [&](const char* n) { return m_gl.GetUniformLocation(g, n); };
            sp.c = loc("c");
            sp.pc = loc("pc");
            sp.clipfix = loc("u_clipfix");
            sp.fogColor = loc("u_fogColor");
            sp.tfactor = loc("u_tfactor");
            sp.fog = loc("u_fog");
            sp.alphaRef = loc("u_alphaRef");
            m_gl.UseProgram(g);
            m_st.program = g;
            for (uint32_t s = 0; s < 4; ++s) {
                GLint sl = loc(("u_s" + std::to_string(s)).c_str());
                if (sl >= 0)
                    m_gl.Uniform1i(sl, GLint(s));
            }
        }
        found = m_shaderPrograms.emplace(key, sp).first;
    }
    return found->second.prog ? &found->second : nullptr;
}

void PGfxGLDevice::PointShaderInputs(const VertexShader* vs, GLuint buffer0, uintptr_t base0, uint32_t stride0,
                                     GLuint buffer1, uintptr_t base1, uint32_t stride1)
{
    uint32_t mask = 0;
    static const GLint kSize[] = {1, 2, 3, 4, 4};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !vs->streamSize[1])
            break;
        const GLuint buffer = pass == 0 ? buffer0 : buffer1;
        const uintptr_t base = pass == 0 ? base0 : base1;
        const uint32_t stride = pass == 0 ? stride0 : stride1;
        if (m_st.arrayBuffer != buffer) {
            m_gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
            m_st.arrayBuffer = buffer;
        }
        for (const VertexShader::Input& in : vs->inputs) {
            if (in.stream != pass)
                continue;
            const bool colour = in.type == PGFX_DECLTYPE_D3DCOLOR;
            m_gl.VertexAttribPointer(in.reg, kSize[in.type], colour ? GL_UNSIGNED_BYTE : GL_FLOAT,
                                     colour ? GL_TRUE : GL_FALSE, GLsizei(stride),
                                     reinterpret_cast<const void*>(base + in.offset));
            mask |= 1u << in.reg;
        }
    }
    const uint32_t had = m_st.attribMask == ~0u ? 0xFFFFu : m_st.attribMask;
    for (uint32_t loc = 0; loc < 16; ++loc) {
        const uint32_t bit = 1u << loc;
        if ((mask & bit) && (!(had & bit) || m_st.attribMask == ~0u))
            m_gl.EnableVertexAttribArray(loc);
        else if (!(mask & bit) && (had & bit))
            m_gl.DisableVertexAttribArray(loc);
    }
    m_st.attribMask = mask;
    m_st.attribVbo = ~0u; // the fixed-function side points its attributes again
    m_st.attribBase = ~uintptr_t(0);
}

bool PGfxGLDevice::ShaderDraw(const Draw& d)
{
    const VertexShader* vs = CurrentVertexShader();
    const PixelShader* ps = CurrentPixelShader();
    const bool fog = m_rs[PGFX_RS_FOGENABLE] != 0;

    // The program for these shaders, stage textures and fog.
    uint8_t kinds[4] = {};
    for (uint32_t s = 0; s < 4; ++s) {
        PGfxBaseTexture* t = m_textures[s];
        if (!t)
            continue;
        if (t->GetType() == PGFX_RTYPE_CUBETEXTURE)
            kinds[s] = PGFX_SAMPLER_CUBE;
        else if (t->Usage() & PGFX_USAGE_DEPTHSTENCIL)
            kinds[s] = PGFX_SAMPLER_DEPTH;
    }
    PGfxFFKey ff = {};
    if (!ps) {
        BuildKey(ff);
        ff.rhw = 0;
        ff.lighting = 0;
        ff.hasNormal = ff.hasDiffuse = ff.hasSpecular = 0;
        ff.texCount = 0;
        std::memset(ff.texSize, 0, sizeof ff.texSize);
        std::memset(ff.materialSource, 0, sizeof ff.materialSource);
        ff.lightCount = 0;
        std::memset(ff.lightType, 0, sizeof ff.lightType);
        ff.localViewer = ff.normalize = 0;
        ff.fogAt = fog ? PGFX_FOGAT_VERTEX : PGFX_FOGAT_NONE;
        ff.fogMode = uint8_t(fog ? uint32_t(PGFX_FOG_EXP) : 0u);
        ff.fogRange = 0;
        for (PGfxFFStage& st : ff.stage) {
            st.tcSource = 0;
            st.tcSize = 0;
            st.ttffCount = 0;
            st.projected = 0;
        }
    }
    ShaderProgram* found = ShaderProgramFor(vs, ps, kinds, fog, ff);
    if (!found)
        return false;
    ShaderProgram& sp = *found;
    if (m_st.program != sp.prog) {
        m_gl.UseProgram(sp.prog);
        m_st.program = sp.prog;
    }
    if (sp.serialConstants != m_serialConstants) {
        sp.serialConstants = m_serialConstants;
        if (sp.c >= 0)
            m_gl.Uniform4fv(sp.c, PGFX_MAX_VS_CONSTANTS, m_vsConst[0]);
        if (sp.pc >= 0)
            m_gl.Uniform4fv(sp.pc, PGFX_MAX_PS_CONSTANTS, m_psConst[0]);
    }
    if (sp.serialViewport != m_serialViewport) {
        sp.serialViewport = m_serialViewport;
        m_gl.Uniform2f(sp.clipfix, 1.0f / float(std::max(m_viewport.Width, 1u)),
                       1.0f / float(std::max(m_viewport.Height, 1u)));
    }
    UploadMiscStates(m_gl, m_rs, sp, m_serialMisc);
    ApplyRasterState(false);
    const uint32_t sampled = ps ? ps->code.stagesSampled : 0;
    for (uint32_t s = 0; s < 4; ++s) {
        bool reads = ps ? (sampled >> s) & 1 : (s < ff.stageCount && ff.StageSamples(s));
        if (reads && m_textures[s])
            ApplyTexture(s, m_textures[s]);
    }

    // Vertices: the declaration's elements from streams 0 and 1.
    const uintptr_t base0 = BindDrawVertices(d);
    const GLuint buffer0 = m_st.arrayBuffer;
    GLuint buffer1 = 0;
    uintptr_t base1 = 0;
    if (vs->streamSize[1]) {
        SyncBuffer(m_stream[1], GL_ARRAY_BUFFER);
        buffer1 = m_st.arrayBuffer;
        base1 = d.indexed ? uintptr_t(d.firstVertex) * m_streamStride[1] : 0;
    }
    PointShaderInputs(vs, buffer0, base0, d.stride, buffer1, base1, m_streamStride[1]);

    const GLenum mode = PrimitiveMode(d.type);
    uint32_t sampledStages = 0; // (read only when the draws are timed)
    for (uint32_t s = 0; m_drawTimings && s < 4; ++s)
        if (ps ? (sampled >> s) & 1 : (s < ff.stageCount && ff.StageSamples(s)))
            sampledStages |= 1u << s;
    IssueTimedDraw(d, mode, sampledStages);
    m_programDirty = true; // the fixed-function program is chosen again
    MarkTargetRendered(true);
    NoteDraw(d, true, ff, kinds, fog);
    return true;
}

// =============================================================================================
// Kinds of draw: noted as they are made, drawn ahead of time when a scene loads.

namespace {

bool KindPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// Render states that do not matter while another is off are noted as 0, so that they do not
// make kinds of their own.
void NoteRasterStates(const uint32_t* rs, bool depth, bool stencilBuffer, uint32_t* out)
{
    for (uint32_t i = 0; i < PGfxDrawKind::RasterStateCount; ++i)
        out[i] = rs[PGfxDrawKind::RasterStates[i]];
    if (!rs[PGFX_RS_ALPHABLENDENABLE])
        out[1] = out[2] = out[3] = 0;
    if (!depth)
        out[4] = out[5] = out[6] = 0;
    else if (rs[PGFX_RS_ZENABLE] == PGFX_ZB_FALSE)
        out[5] = 0;
    if (!stencilBuffer || !rs[PGFX_RS_STENCILENABLE])
        for (uint32_t i = 10; i < 16; ++i)
            out[i] = 0;
}

} // namespace

void PGfxGLDevice::NoteDraw(const Draw& d, bool shader, const PGfxFFKey& ff, const uint8_t* kinds, bool fog)
{
    if (!m_cacheOn)
        return;
    PGfxDrawKind k;
    k.shader = shader ? 1 : 0;
    k.primitive = d.type == PGFX_PT_POINTLIST                                   ? PGfxDrawKind::Points
                  : d.type == PGFX_PT_LINELIST || d.type == PGFX_PT_LINESTRIP ? PGfxDrawKind::Lines
                                                                                : PGfxDrawKind::Triangles;
    k.rhw = ff.rhw;
    k.fog = shader && fog ? 1 : 0;
    if (kinds)
        std::memcpy(k.samplerKinds, kinds, 4);
    k.vertexFormat = m_fvf;
    k.stride0 = d.stride;
    const PixelShader* ps = shader ? CurrentPixelShader() : nullptr;
    if (shader) {
        k.pixelShader = ps ? m_pixelShader : 0;
        const VertexShader* vs = CurrentVertexShader();
        k.stride1 = vs && vs->streamSize[1] ? m_streamStride[1] : 0;
    }
    if (k.stride0 > PGfxDrawJournal::MaxStride || k.stride1 > PGfxDrawJournal::MaxStride)
        return;
    k.targetFormat = m_target->Format();
    const bool depthTexture = m_depth && m_depth->Kind() == PGfxSurfaceKind::TextureLevel;
    k.depthFormat = !m_depth ? 0u : depthTexture ? uint32_t(PGFX_FMT_D24S8) : uint32_t(m_depth->Format());
    NoteRasterStates(m_rs, m_depth != nullptr, k.depthFormat == PGFX_FMT_D24S8, k.raster);
    if (!ps)
        k.ff = ff;
    const uint32_t sampled = ps ? ps->code.stagesSampled : 0;
    for (uint32_t s = 0; s < 4; ++s) {
        PGfxBaseTexture* tex = m_textures[s];
        const bool reads = ps ? (sampled >> s) & 1 : (s < ff.stageCount && ff.StageSamples(s));
        if (!reads || !tex)
            continue;
        PGfxDrawKind::Stage& st = k.stage[s];
        const uint32_t* t = m_tss[s];
        st.format = tex->Format();
        st.type = tex->GetType() == PGFX_RTYPE_CUBETEXTURE    ? PGfxDrawKind::TextureCube
                  : (tex->Usage() & PGFX_USAGE_DEPTHSTENCIL) ? PGfxDrawKind::TextureDepth
                                                               : PGfxDrawKind::Texture2D;
        const PGfxImage& top = tex->Image(0, 0);
        st.potWidth = KindPowerOfTwo(top.width) ? 1 : 0;
        st.potHeight = KindPowerOfTwo(top.height) ? 1 : 0;
        const uint32_t base = std::min(std::max(t[PGFX_TSS_MAXMIPLEVEL], tex->GetLOD()), tex->GetLevelCount() - 1);
        st.oneLevel = tex->GetLevelCount() - base <= 1 ? 1 : 0;
        for (uint32_t i = 0; i < PGfxDrawKind::SamplerStateCount; ++i)
            st.sampler[i] = t[PGfxDrawKind::SamplerStates[i]];
        const bool aniso = t[PGFX_TSS_MINFILTER] == PGFX_TEXF_ANISOTROPIC || t[PGFX_TSS_MAGFILTER] == PGFX_TEXF_ANISOTROPIC;
        if (!aniso)
            st.sampler[6] = 0;
        st.sampler[7] = PGfxBitsFloat(t[PGFX_TSS_MIPMAPLODBIAS]) != 0.0f ? 1 : 0;
        if (st.type != PGfxDrawKind::TextureCube)
            st.sampler[2] = 0;
    }
    m_journal.Note(k, &m_cache);
}

// What the draws made ahead of time draw into and sample: a small target and depth buffer
// of each format, a small texture of each format, kind and shape; released when done.
struct PGfxGLDevice::WarmSet {
    std::map<uint32_t, PGfxTexture*> targets;
    std::map<uint32_t, PGfxSurface*> depths;
    std::map<uint64_t, PGfxBaseTexture*> textures;
    PGfxSurface* Target(PGfxDevice* dev, uint32_t format)
    {
        auto [it, added] = targets.try_emplace(format, nullptr);
        if (added)
            it->second = dev->CreateTexture(4, 4, 1, PGFX_USAGE_RENDERTARGET, PGfxFormat(format), PGFX_POOL_DEFAULT);
        return it->second ? it->second->LevelSurface(0, 0) : nullptr;
    }
    PGfxSurface* Depth(PGfxDevice* dev, uint32_t format)
    {
        auto [it, added] = depths.try_emplace(format, nullptr);
        if (added)
            it->second = dev->CreateDepthStencilSurface(4, 4, PGfxFormat(format));
        return it->second;
    }
    // A texture of its own for every stage: the sampling states (addressing, filters, base
    // level) belong to the texture object, so two stages sharing one would both sample as
    // the one set last, and the renderer would build its code for a kind never drawn.
    PGfxBaseTexture* Texture(PGfxDevice* dev, uint32_t stage, const PGfxDrawKind::Stage& s)
    {
        const uint64_t key = uint64_t(s.format) << 32 | uint64_t(stage) << 16 | uint64_t(s.type) << 8 |
                             uint64_t(s.potWidth) << 2 | uint64_t(s.potHeight) << 1 | s.oneLevel;
        auto [it, added] = textures.try_emplace(key, nullptr);
        if (!added)
            return it->second;
        const uint32_t w = s.potWidth ? 4 : 3, h = s.potHeight ? 4 : 3, levels = s.oneLevel ? 1 : 2;
        if (s.type == PGfxDrawKind::TextureCube)
            it->second = dev->CreateCubeTexture(w, levels, 0, PGfxFormat(s.format), PGFX_POOL_MANAGED);
        else if (s.type == PGfxDrawKind::TextureDepth)
            it->second = dev->CreateTexture(w, h, 1, PGFX_USAGE_DEPTHSTENCIL, PGFX_FMT_D24S8, PGFX_POOL_DEFAULT);
        else
            it->second = dev->CreateTexture(w, h, levels, 0, PGfxFormat(s.format), PGFX_POOL_MANAGED);
        return it->second;
    }
    ~WarmSet()
    {
        for (auto& t : targets)
            if (t.second)
                t.second->Release();
        for (auto& d : depths)
            if (d.second)
                d.second->Release();
        for (auto& t : textures)
            if (t.second)
                t.second->Release();
    }
};

bool PGfxGLDevice::DrawKind(const PGfxDrawKind& k, WarmSet& warm)
{
    m_target = warm.Target(this, k.targetFormat);
    m_depth = k.depthFormat ? warm.Depth(this, k.depthFormat) : nullptr;
    if (!m_target || (k.depthFormat && !m_depth))
        return false;
    m_fboDirty = true;
    if (!BindTarget())
        return false;
    m_viewport = {0, 0, 4, 4, 0.0f, 1.0f};
    for (uint32_t i = 0; i < PGfxDrawKind::RasterStateCount; ++i)
        m_rs[PGfxDrawKind::RasterStates[i]] = k.raster[i];
    for (uint32_t s = 0; s < 4; ++s) {
        const PGfxDrawKind::Stage& st = k.stage[s];
        m_textures[s] = st.type ? warm.Texture(this, s, st) : nullptr;
        if (st.type && !m_textures[s])
            return false;
        for (uint32_t i = 0; i < PGfxDrawKind::SamplerStateCount; ++i)
            m_tss[s][PGfxDrawKind::SamplerStates[i]] = st.sampler[i];
        m_tss[s][PGFX_TSS_MIPMAPLODBIAS] = st.sampler[7] ? PGfxFloatBits(1.0f) : 0u;
        m_tss[s][PGFX_TSS_MAXMIPLEVEL] = 0;
    }
    m_fvf = k.vertexFormat;
    m_pixelShader = k.pixelShader;
    if (m_st.arrayBuffer != m_warmVbo) {
        m_gl.BindBuffer(GL_ARRAY_BUFFER, m_warmVbo);
        m_st.arrayBuffer = m_warmVbo;
    }
    if (!k.shader) {
        const PGfxFvfLayout layout = PGfxGetFvfLayout(k.vertexFormat);
        if (!layout.valid || layout.stride > k.stride0 || (k.vertexFormat & PGFX_SHADER_HANDLE_BIT))
            return false;
        Program* p = ProgramFor(k.ff);
        if (!p)
            return false;
        if (m_st.program != p->prog) {
            m_gl.UseProgram(p->prog);
            m_st.program = p->prog;
        }
        ApplyRasterState(k.rhw != 0);
        for (uint32_t s = 0; s < k.ff.stageCount; ++s)
            if (k.ff.StageSamples(s) && m_textures[s])
                ApplyTexture(s, m_textures[s]);
        SetupAttribs(layout, k.stride0, 0);
    } else {
        const VertexShader* vs = CurrentVertexShader();
        const PixelShader* ps = k.pixelShader ? CurrentPixelShader() : nullptr;
        if (!vs || (k.pixelShader && !ps) || vs->streamSize[0] > k.stride0 || vs->streamSize[1] > k.stride1)
            return false;
        ShaderProgram* sp = ShaderProgramFor(vs, ps, k.samplerKinds, k.fog != 0, k.ff);
        if (!sp)
            return false;
        if (m_st.program != sp->prog) {
            m_gl.UseProgram(sp->prog);
            m_st.program = sp->prog;
        }
        ApplyRasterState(false);
        const uint32_t sampled = ps ? ps->code.stagesSampled : 0;
        for (uint32_t s = 0; s < 4; ++s) {
            const bool reads = ps ? (sampled >> s) & 1 : (s < k.ff.stageCount && k.ff.StageSamples(s));
            if (reads && m_textures[s])
                ApplyTexture(s, m_textures[s]);
        }
        PointShaderInputs(vs, m_warmVbo, 0, k.stride0, m_warmVbo, 0, std::max(k.stride1, 1u));
    }
    static const GLenum kModes[3] = {GL_POINTS, GL_LINES, GL_TRIANGLES};
    static const GLsizei kCounts[3] = {1, 2, 3};
    if (onDrawAhead)
        onDrawAhead(k);
    glDrawArrays(kModes[k.primitive], 0, kCounts[k.primitive]);
    return true;
}

size_t PGfxGLDevice::BkSeedDrawKinds(const std::vector<PGfxDrawKindEntry>& entries)
{
    // What this machine drew itself is the better list.
    return m_cacheOn && !m_journalAtStart ? PGfxDrawKindList::Seed(m_cache, entries) : 0;
}

uint32_t PGfxGLDevice::BkPrepareDraws(uint32_t group)
{
    m_journal.SetGroup(group);
    if (!m_cacheOn)
        return 0;
    const std::vector<PGfxDrawKind> kinds = m_journal.TakeUndrawn(m_cache, group);
    if (kinds.empty())
        return 0;
    MakeCurrent();
    if (!m_warmVbo) {
        m_gl.GenBuffers(1, &m_warmVbo);
        const std::vector<uint8_t> zeros(3 * PGfxDrawJournal::MaxStride, 0);
        m_gl.BindBuffer(GL_ARRAY_BUFFER, m_warmVbo);
        m_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(zeros.size()), zeros.data(), GL_STATIC_DRAW);
        m_st.arrayBuffer = m_warmVbo;
    }
    // The game's states stay as they were set: the draws change them and put them back.
    std::vector<uint32_t> rs(m_rs, m_rs + PGFX_RS_COUNT);
    uint32_t tss[PGFX_MAX_STAGES][PGFX_TSS_COUNT];
    std::memcpy(tss, m_tss, sizeof tss);
    PGfxBaseTexture* textures[PGFX_MAX_STAGES];
    std::memcpy(textures, m_textures, sizeof textures);
    const uint32_t fvf = m_fvf, pixelShader = m_pixelShader;
    const PGfxViewport viewport = m_viewport;
    PGfxSurface* const target = m_target;
    PGfxSurface* const depth = m_depth;
    uint32_t drawn = 0;
    {
        WarmSet warm;
        for (const PGfxDrawKind& k : kinds)
            if (DrawKind(k, warm))
                ++drawn;
        std::copy(rs.begin(), rs.end(), m_rs);
        std::memcpy(m_tss, tss, sizeof tss);
        std::memcpy(m_textures, textures, sizeof textures);
        m_fvf = fvf;
        m_pixelShader = pixelShader;
        m_viewport = viewport;
        m_target = target;
        m_depth = depth;
    }
    InvalidateState();
    m_programDirty = true;
    m_stats.kindsPrepared += drawn;
    return drawn;
}
