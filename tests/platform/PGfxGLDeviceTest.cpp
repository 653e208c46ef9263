// The OpenGL graphics device, headless (SDL's offscreen driver): real pixels read back.
// Every test skips when no OpenGL context can be made.

#include "PGfxTestUtil.h"

#include "platform/PGfxDevice.h"
#include "platform/PGfxGLDevice.h"
#include "platform/PGfxPixels.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace gfxtest;

namespace {

constexpr uint32_t W = 64, H = 48;

struct GLContextHolder {
    SDL_Window* window = nullptr;
    PGfxDevice* dev = nullptr;
    PGfxSurface* backBuffer = nullptr;
    PGfxSurface* depth = nullptr;

    bool Open(const char* title)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        window = SDL_CreateWindow(title, 0, 0, int(W), int(H), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            return false;
        PGfxPresentParams pp;
        pp.Width = W;
        pp.Height = H;
        pp.BackBufferFormat = PGFX_FMT_X8R8G8B8;
        pp.DepthStencilFormat = PGFX_FMT_D24S8;
        dev = PGfxDevice::Create(window, pp);
        if (!dev)
            return false;
        backBuffer = dev->GetBackBuffer(0, PGFX_BACKBUFFER_TYPE_MONO);
        depth = dev->GetDepthStencilSurface();
        return true;
    }
    // The window and SDL's video stay until the process ends: unloading the OpenGL driver
    // would leave its own bookkeeping behind as unreachable memory.
    void Close()
    {
        if (backBuffer)
            backBuffer->Release();
        if (depth)
            depth->Release();
        backBuffer = depth = nullptr;
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        dev = nullptr;
    }
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Left-handed perspective projection (vertical field of view fov, depth near..far -> 0..1).
void Perspective(float* m, float fov, float aspect, float zn, float zf)
{
    std::memset(m, 0, 16 * sizeof(float));
    float ys = 1.0f / std::tan(fov / 2), xs = ys / aspect;
    m[0] = xs;
    m[5] = ys;
    m[10] = zf / (zf - zn);
    m[11] = 1.0f;
    m[14] = -zn * zf / (zf - zn);
}

// Resets the states the tests rely on to a plain 2D set-up.
void PlainStates(PGfxDevice* d, PGfxSurface* backBuffer, PGfxSurface* depth)
{
    d->SetRenderTarget(backBuffer, depth);
    d->SetRenderState(PGFX_RS_LIGHTING, 0);
    d->SetRenderState(PGFX_RS_CULLMODE, PGFX_CULL_NONE);
    d->SetRenderState(PGFX_RS_ZENABLE, 0);
    d->SetRenderState(PGFX_RS_ZWRITEENABLE, 0);
    d->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(PGFX_RS_FOGENABLE, 0);
    d->SetRenderState(PGFX_RS_SPECULARENABLE, 0);
    d->SetRenderState(PGFX_RS_FILLMODE, PGFX_FILL_SOLID);
    d->SetRenderState(PGFX_RS_COLORWRITEENABLE, 0xF);
    for (uint32_t s = 0; s < 4; ++s) {
        d->SetTexture(s, nullptr);
        d->SetTextureStageState(s, PGFX_TSS_COLOROP, PGFX_TOP_DISABLE);
        d->SetTextureStageState(s, PGFX_TSS_ALPHAOP, PGFX_TOP_DISABLE);
        d->SetTextureStageState(s, PGFX_TSS_TEXCOORDINDEX, s);
        d->SetTextureStageState(s, PGFX_TSS_TEXTURETRANSFORMFLAGS, 0);
        d->SetTextureStageState(s, PGFX_TSS_MINFILTER, PGFX_TEXF_POINT);
        d->SetTextureStageState(s, PGFX_TSS_MAGFILTER, PGFX_TEXF_POINT);
        d->SetTextureStageState(s, PGFX_TSS_MIPFILTER, PGFX_TEXF_NONE);
        d->SetTextureStageState(s, PGFX_TSS_ADDRESSU, PGFX_TADDRESS_CLAMP);
        d->SetTextureStageState(s, PGFX_TSS_ADDRESSV, PGFX_TADDRESS_CLAMP);
    }
    for (PGfxTransformState t : {PGFX_TS_WORLD, PGFX_TS_VIEW, PGFX_TS_PROJECTION})
        d->SetTransform(t, kIdentity);
    d->SetVertexShader(kTLFvf);
    d->Clear(0, nullptr, PGFX_CLEAR_TARGET | PGFX_CLEAR_ZBUFFER | PGFX_CLEAR_STENCIL, 0, 1.0f, 0);
}

} // namespace

class GLDevice : public ::testing::Test {
protected:
    static GLContextHolder s_gl;
    static void SetUpTestSuite() { s_gl.Open("gfx test"); }
    static void TearDownTestSuite() { s_gl.Close(); }
    void SetUp() override
    {
        if (!s_gl.dev)
            GTEST_SKIP() << "no OpenGL context";
        dev = s_gl.dev;
        PlainStates(dev, s_gl.backBuffer, s_gl.depth);
        ASSERT_TRUE(dev->BeginScene());
    }
    void TearDown() override
    {
        if (dev)
            dev->EndScene();
    }
    std::vector<uint32_t> Pixels()
    {
        dev->EndScene();
        std::vector<uint32_t> px = ReadBackBuffer(dev);
        dev->BeginScene();
        return px;
    }
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.0f)
    {
        TLVertex q[4];
        Quad(q, x0, y0, x1, y1, color, z);
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)));
    }
    PGfxDevice* dev = nullptr;
};
GLContextHolder GLDevice::s_gl;

TEST_F(GLDevice, PreTransformedQuadCoversExactPixels)
{
    // Pixel centres are on integers: a quad from (2, 3) to (6, 8) covers columns 2..5, rows 3..7.
    DrawQuad(2, 3, 6, 8, 0xFF20C040);
    std::vector<uint32_t> px = Pixels();
    ASSERT_EQ(px.size(), size_t(W * H));
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_TRUE(PixelIs(px, W, x, y, inside ? 0x20C040 : 0));
        }
}

TEST_F(GLDevice, PointAtPixelOriginLandsOnThatPixel)
{
    TLVertex p = {0, 0, 0, 1, 0xFF5555AA, 0, 0};
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_POINTLIST, 1, &p, sizeof p));
    TLVertex p2 = {5, 7, 0, 1, 0xFF102030, 0, 0};
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_POINTLIST, 1, &p2, sizeof p2));
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 0, 0, 0x5555AA, 0));
    EXPECT_TRUE(PixelIs(px, W, 1, 0, 0, 0));
    EXPECT_TRUE(PixelIs(px, W, 0, 1, 0, 0));
    EXPECT_TRUE(PixelIs(px, W, 5, 7, 0x102030, 0));
    EXPECT_TRUE(PixelIs(px, W, 5, 6, 0, 0));
    EXPECT_TRUE(PixelIs(px, W, 5, 8, 0, 0));
}

namespace {
// A texture of the format holding the given pixels, loaded the way the texture loader does it:
// the level written whole (WriteLevel); or through a system-memory copy locked, filled and
// copied to the card with UpdateTexture.
enum class Upload { WriteLevel, ThroughSystemMemory };
PGfxTexture* MakeTexture(PGfxDevice* dev, PGfxFormat fmt, uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes,
                         Upload how = Upload::WriteLevel)
{
    const uint32_t pitch = PGfxPixels::Pitch(fmt, w), rows = PGfxPixels::Rows(fmt, h);
    PGfxTexture* tex = dev->CreateTexture(w, h, 1, 0, fmt, PGFX_POOL_DEFAULT);
    if (!tex)
        return nullptr;
    bool ok;
    if (how == Upload::WriteLevel) {
        std::vector<uint8_t> level(bytes.begin(), bytes.begin() + size_t(pitch) * rows);
        ok = dev->WriteLevel(tex, 0, 0, level);
    } else {
        PGfxTexture* sys = dev->CreateTexture(w, h, 1, 0, fmt, PGFX_POOL_SYSTEMMEM);
        PGfxLockedRect lr;
        ok = sys && sys->LockRect(0, lr, nullptr, 0);
        if (ok) {
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(r) * lr.Pitch, &bytes[size_t(r) * pitch], pitch);
            sys->UnlockRect(0);
            ok = dev->UpdateTexture(sys, tex);
        }
        if (sys)
            sys->Release();
    }
    if (!ok) {
        tex->Release();
        return nullptr;
    }
    return tex;
}

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 255; }

// The blend equation on 8-bit channels: src * fs + dst * fd, per channel.
uint32_t Blend(uint32_t src, uint32_t dst, uint32_t fs, uint32_t fd)
{
    auto factor = [&](uint32_t f, int sh) -> float {
        float s = Channel(src, sh) / 255.0f, d = Channel(dst, sh) / 255.0f, sa = Channel(src, 24) / 255.0f;
        switch (f) {
        case PGFX_BLEND_ZERO: return 0.0f;
        case PGFX_BLEND_ONE: return 1.0f;
        case PGFX_BLEND_SRCCOLOR: return s;
        case PGFX_BLEND_INVSRCCOLOR: return 1.0f - s;
        case PGFX_BLEND_SRCALPHA: return sa;
        case PGFX_BLEND_INVSRCALPHA: return 1.0f - sa;
        case PGFX_BLEND_DESTCOLOR: return d;
        case PGFX_BLEND_INVDESTCOLOR: return 1.0f - d;
        }
        return 0.0f;
    };
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        float v = Channel(src, sh) / 255.0f * factor(fs, sh) + Channel(dst, sh) / 255.0f * factor(fd, sh);
        out |= uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) << sh;
    }
    return out;
}

struct XyzDiffuse {
    float x, y, z;
    uint32_t color;
};
} // namespace

TEST_F(GLDevice, EveryBlendModeGivesTheBlendEquation)
{
    // The renderer's blend modes 0..10 as source and destination factors.
    struct Mode {
        uint32_t src, dst;
    } modes[11] = {
        {0, 0},
        {PGFX_BLEND_SRCALPHA, PGFX_BLEND_INVSRCALPHA},
        {PGFX_BLEND_ONE, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_ONE, PGFX_BLEND_ONE},
        {PGFX_BLEND_SRCALPHA, PGFX_BLEND_ONE},
        {PGFX_BLEND_ZERO, PGFX_BLEND_SRCCOLOR},
        {PGFX_BLEND_ZERO, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_DESTCOLOR, PGFX_BLEND_ONE},
        {PGFX_BLEND_INVDESTCOLOR, PGFX_BLEND_INVSRCCOLOR},
        {PGFX_BLEND_INVSRCALPHA, PGFX_BLEND_INVSRCALPHA},
        {PGFX_BLEND_ZERO, PGFX_BLEND_ONE},
    };
    const uint32_t background = 0xFF4080C0, source = 0x80C06020;
    for (int m = 0; m < 11; ++m) {
        SCOPED_TRACE(m);
        dev->SetRenderState(PGFX_RS_ALPHABLENDENABLE, m != 0);
        if (m) {
            dev->SetRenderState(PGFX_RS_SRCBLEND, modes[m].src);
            dev->SetRenderState(PGFX_RS_DESTBLEND, modes[m].dst);
        }
        PGfxRect r = {m * 5, 0, m * 5 + 5, 5};
        ASSERT_TRUE(dev->Clear(1, &r, PGFX_CLEAR_TARGET, background, 1.0f, 0));
        DrawQuad(float(m * 5), 0, float(m * 5 + 5), 5, source);
    }
    std::vector<uint32_t> px = Pixels();
    for (int m = 0; m < 11; ++m) {
        uint32_t want = m == 0 ? source & 0xFFFFFF : Blend(source, background, modes[m].src, modes[m].dst);
        EXPECT_TRUE(PixelIs(px, W, uint32_t(m * 5 + 2), 2, want, 2)) << "blend mode " << m;
    }
}

TEST_F(GLDevice, ViewportClipsDrawsAndClears)
{
    PGfxViewport vp = {10, 5, 20, 15, 0.0f, 1.0f};
    ASSERT_TRUE(dev->SetViewport(vp));
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0));
    // Pre-transformed: positions are target pixels, the viewport only clips.
    DrawQuad(0, 0, 20, 12, 0xFF00FF00);
    // Transformed: clip space -1..1 fills the viewport; only its lower half here.
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_DIFFUSE);
    XyzDiffuse tri[4] = {{-1, -1, 0.5f, 0xFFFF0000}, {-1, 0, 0.5f, 0xFFFF0000}, {1, -1, 0.5f, 0xFFFF0000},
                         {1, 0, 0.5f, 0xFFFF0000}};
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, tri, sizeof(XyzDiffuse)));
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 9, 5, 0));          // left of the viewport: untouched
    EXPECT_TRUE(PixelIs(px, W, 10, 4, 0));         // above it
    EXPECT_TRUE(PixelIs(px, W, 10, 5, 0x00FF00));  // quad inside
    EXPECT_TRUE(PixelIs(px, W, 19, 11, 0x00FF00)); // quad's last pixel
    EXPECT_TRUE(PixelIs(px, W, 20, 11, 0x0000FF)); // beyond the quad: the clear
    EXPECT_TRUE(PixelIs(px, W, 29, 12, 0x0000FF)); // last row of the upper half
    EXPECT_TRUE(PixelIs(px, W, 29, 13, 0xFF0000)); // lower half of the viewport (rows 13..19)
    EXPECT_TRUE(PixelIs(px, W, 10, 19, 0xFF0000));
    EXPECT_TRUE(PixelIs(px, W, 30, 19, 0));        // right of the viewport
    EXPECT_TRUE(PixelIs(px, W, 10, 20, 0));        // below it
}

TEST_F(GLDevice, DepthTestIsLessOrEqual)
{
    dev->SetRenderState(PGFX_RS_ZENABLE, 1);
    dev->SetRenderState(PGFX_RS_ZWRITEENABLE, 1);
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_ZFUNC), uint32_t(PGFX_CMP_LESSEQUAL));
    DrawQuad(0, 0, 8, 8, 0xFFFF0000, 0.5f);
    DrawQuad(0, 0, 8, 8, 0xFF00FF00, 0.5f); // equal depth passes
    DrawQuad(0, 0, 4, 8, 0xFF0000FF, 0.6f); // farther fails
    DrawQuad(4, 0, 8, 8, 0xFFFFFFFF, 0.4f); // nearer passes
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 2, 2, 0x00FF00));
    EXPECT_TRUE(PixelIs(px, W, 6, 2, 0xFFFFFF));
    // Clearing only the depth leaves the colour.
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_ZBUFFER, 0, 1.0f, 0));
    DrawQuad(0, 0, 4, 8, 0xFF0000FF, 0.9f);
    px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 2, 2, 0x0000FF));
    EXPECT_TRUE(PixelIs(px, W, 6, 2, 0xFFFFFF));
}

TEST_F(GLDevice, CullingFollowsScreenWinding)
{
    // Clockwise on the screen (y down): (0,0) -> (8,0) -> (0,8).
    TLVertex cw[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0}, {8, 0, 0, 1, 0xFFFF0000, 0, 0}, {0, 8, 0, 1, 0xFFFF0000, 0, 0}};
    TLVertex ccw[3] = {{10, 0, 0, 1, 0xFF00FF00, 0, 0}, {10, 8, 0, 1, 0xFF00FF00, 0, 0}, {18, 0, 0, 1, 0xFF00FF00, 0, 0}};
    struct Case {
        uint32_t cull;
        bool cwShown, ccwShown;
    } cases[] = {{PGFX_CULL_NONE, true, true}, {PGFX_CULL_CCW, true, false}, {PGFX_CULL_CW, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cull);
        ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0));
        dev->SetRenderState(PGFX_RS_CULLMODE, c.cull);
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, cw, sizeof(TLVertex)));
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, ccw, sizeof(TLVertex)));
        std::vector<uint32_t> px = Pixels();
        EXPECT_TRUE(PixelIs(px, W, 1, 1, c.cwShown ? 0xFF0000 : 0));
        EXPECT_TRUE(PixelIs(px, W, 11, 1, c.ccwShown ? 0x00FF00 : 0));
    }
}

TEST_F(GLDevice, WireframeDrawsOnlyEdges)
{
    dev->SetRenderState(PGFX_RS_FILLMODE, PGFX_FILL_WIREFRAME);
    DrawQuad(10, 10, 30, 30, 0xFFFFFFFF);
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 24, 16, 0)); // inside, off the diagonal
    EXPECT_TRUE(PixelIs(px, W, 10, 20, 0xFFFFFF));
}

TEST_F(GLDevice, LitTriangleFollowsTheLightingEquation)
{
    // A triangle facing the eye at depth 0.5; identity transforms, so clip space = view space.
    struct V {
        float x, y, z, nx, ny, nz;
    } tri[3] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 3, 0.5f, 0, 0, -1}, {3, -1, 0.5f, 0, 0, -1}};
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_NORMAL);
    dev->SetRenderState(PGFX_RS_LIGHTING, 1);
    dev->SetRenderState(PGFX_RS_AMBIENT, 0x00202020);
    dev->SetRenderState(PGFX_RS_SPECULARENABLE, 1);
    dev->SetRenderState(PGFX_RS_LOCALVIEWER, 0);
    PGfxMaterial mat = {};
    mat.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    mat.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    mat.Specular = {0.3f, 0.3f, 0.3f, 1.0f};
    mat.Emissive = {0.05f, 0.0f, 0.0f, 0.0f};
    mat.Power = 20.0f;
    ASSERT_TRUE(dev->SetMaterial(mat));
    PGfxLight light = {};
    light.Type = PGFX_LIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.5f, 1.0f, 1.0f};
    light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Ambient = {0.1f, 0.1f, 0.1f, 1.0f};
    light.Direction = {0.3f, 0.0f, 1.0f};
    light.Range = 1e10f;
    ASSERT_TRUE(dev->SetLight(0, light));
    ASSERT_TRUE(dev->LightEnable(0, true));
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, tri, sizeof(V)));
    dev->LightEnable(0, false);

    // Expected: emissive + ambient x (global + light ambient) + diffuse x light x N.L
    // + specular x light x (N.H)^power, with H = normalize(L + (0, 0, -1)).
    float len = std::sqrt(0.3f * 0.3f + 1.0f);
    float L[3] = {-0.3f / len, 0.0f, -1.0f / len};
    float ndl = L[2] * -1.0f;
    float h[3] = {L[0], L[1], L[2] - 1.0f};
    float hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    float ndh = -h[2] / hl;
    float spec = 0.3f * std::pow(ndh, 20.0f);
    float ga = 0x20 / 255.0f;
    float rgb[3] = {0.05f + 0.2f * (ga + 0.1f) + 0.8f * 1.0f * ndl, 0.2f * (ga + 0.1f) + 0.6f * 0.5f * ndl,
                    0.2f * (ga + 0.1f) + 0.4f * 1.0f * ndl};
    uint32_t want = 0;
    for (int i = 0; i < 3; ++i)
        want |= uint32_t(std::lround(std::min(rgb[i] + spec, 1.0f) * 255.0f)) << (16 - 8 * i);
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, want, 2));
}

TEST_F(GLDevice, VertexColoursFeedTheLightingWhenAsked)
{
    // A zero material with the diffuse colour taken from the vertex.
    struct V {
        float x, y, z, nx, ny, nz;
        uint32_t diffuse;
    } tri[3] = {{-1, -1, 0.5f, 0, 0, -1, 0xFF80FF40}, {-1, 3, 0.5f, 0, 0, -1, 0xFF80FF40},
                {3, -1, 0.5f, 0, 0, -1, 0xFF80FF40}};
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_NORMAL | PGFX_FVF_DIFFUSE);
    dev->SetRenderState(PGFX_RS_LIGHTING, 1);
    dev->SetRenderState(PGFX_RS_AMBIENT, 0);
    dev->SetRenderState(PGFX_RS_COLORVERTEX, 1);
    dev->SetRenderState(PGFX_RS_DIFFUSEMATERIALSOURCE, PGFX_MCS_COLOR1);
    PGfxMaterial mat = {};
    dev->SetMaterial(mat);
    PGfxLight light = {};
    light.Type = PGFX_LIGHT_DIRECTIONAL;
    light.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    dev->SetLight(3, light);
    dev->LightEnable(3, true);
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, tri, sizeof(V)));
    dev->LightEnable(3, false);
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, 0x40801F, 2));
}

TEST_F(GLDevice, ExponentialFogBlendsTowardsTheFogColour)
{
    float proj[16];
    Perspective(proj, 1.2f, float(W) / H, 1.0f, 100.0f);
    dev->SetTransform(PGFX_TS_PROJECTION, proj);
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_DIFFUSE);
    XyzDiffuse q[4] = {{-50, -50, 10, 0xFF0000FF}, {-50, 50, 10, 0xFF0000FF}, {50, -50, 10, 0xFF0000FF},
                       {50, 50, 10, 0xFF0000FF}};
    dev->SetRenderState(PGFX_RS_FOGENABLE, 1);
    dev->SetRenderState(PGFX_RS_FOGCOLOR, 0x00FF0000);
    dev->SetRenderState(PGFX_RS_FOGDENSITY, PGfxFloatBits(0.05f));
    struct Case {
        uint32_t mode;
        float f;
    } cases[] = {{PGFX_FOG_EXP, std::exp(-0.5f)}, {PGFX_FOG_EXP2, std::exp(-0.25f)}, {PGFX_FOG_NONE, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        dev->SetRenderState(PGFX_RS_FOGTABLEMODE, c.mode);
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(XyzDiffuse)));
        std::vector<uint32_t> px = Pixels();
        uint32_t want = (uint32_t(std::lround((1.0f - c.f) * 255)) << 16) | uint32_t(std::lround(c.f * 255));
        EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, want, 2));
    }

    // The switch alone, the mode left as it is: off draws the plain colour, on fogs again.
    dev->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP);
    const uint32_t fogged = (uint32_t(std::lround((1.0f - std::exp(-0.5f)) * 255)) << 16) |
                            uint32_t(std::lround(std::exp(-0.5f) * 255));
    for (uint32_t enable : {0u, 1u, 0u}) {
        SCOPED_TRACE(enable);
        dev->SetRenderState(PGFX_RS_FOGENABLE, enable);
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(XyzDiffuse)));
        EXPECT_TRUE(PixelIs(Pixels(), W, W / 2, H / 2, enable ? fogged : 0x0000FFu, 2));
    }
}

namespace {
// Colours each pixel format stores exactly enough to tell apart after sampling.
const uint32_t kTexels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x88FFFFFF};

// One 4 x 4 block of the format: red and blue end colours, each row indices 0, 1, 2, 3.
std::vector<uint8_t> DxtBlock(PGfxFormat f)
{
    // Colour part: c0 = pure red (0xF800), c1 = pure blue (0x001F); rows of indices 0,1,2,3.
    uint8_t colour[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    std::vector<uint8_t> b;
    if (f == PGFX_FMT_DXT1) {
        b.assign(colour, colour + 8);
        return b;
    }
    if (f == PGFX_FMT_DXT2 || f == PGFX_FMT_DXT3) {
        // Explicit alpha, per row: F, 8, 4, 0 (nibbles, first pixel in the low nibble).
        uint8_t alpha[8] = {0x8F, 0x04, 0x8F, 0x04, 0x8F, 0x04, 0x8F, 0x04};
        b.assign(alpha, alpha + 8);
    } else {
        // Interpolated alpha: a0 = 255, a1 = 0 with indices 0,1,2,7 per row.
        uint8_t alpha[8] = {0xFF, 0x00, 0, 0, 0, 0, 0, 0};
        uint64_t bits = 0;
        const uint32_t idx[4] = {0, 1, 2, 7};
        for (int i = 0; i < 16; ++i)
            bits |= uint64_t(idx[i % 4]) << (3 * i);
        for (int i = 0; i < 6; ++i)
            alpha[2 + i] = uint8_t(bits >> (8 * i));
        b.assign(alpha, alpha + 8);
    }
    b.insert(b.end(), colour, colour + 8);
    return b;
}

// Renders the texture 1:1 (texel centres on pixel centres) into an 8 x 8 A8R8G8B8 target
// and reads it back.
std::vector<uint32_t> SampleToTarget(PGfxDevice* dev, PGfxBaseTexture* tex, uint32_t w, uint32_t h,
                                     PGfxSurface* backBuffer, PGfxSurface* depth)
{
    std::vector<uint32_t> out;
    PGfxSurface* rt = dev->CreateRenderTarget(8, 8, PGFX_FMT_A8R8G8B8, false);
    if (!rt)
        return out;
    dev->SetRenderTarget(rt, nullptr);
    dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0x00000000, 1.0f, 0);
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG1);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    dev->SetTextureStageState(0, PGFX_TSS_ALPHAOP, PGFX_TOP_SELECTARG1);
    dev->SetTextureStageState(0, PGFX_TSS_ALPHAARG1, PGFX_TA_TEXTURE);
    TLVertex q[4];
    Quad(q, -0.5f, -0.5f, float(w) - 0.5f, float(h) - 0.5f, 0xFFFFFFFF);
    dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
    dev->SetTexture(0, nullptr);
    dev->SetRenderTarget(backBuffer, depth);
    out = ReadSurface(dev, rt);
    rt->Release();
    return out;
}

void CheckFormats(PGfxDevice* dev, PGfxSurface* backBuffer, PGfxSurface* depth)
{
    const PGfxFormat formats[] = {PGFX_FMT_R5G6B5,   PGFX_FMT_A4R4G4B4, PGFX_FMT_A8R3G3B2, PGFX_FMT_A1R5G5B5,
                                  PGFX_FMT_A8R8G8B8, PGFX_FMT_X8R8G8B8, PGFX_FMT_X1R5G5B5, PGFX_FMT_X4R4G4B4,
                                  PGFX_FMT_R3G3B2,   PGFX_FMT_A8,       PGFX_FMT_L8,       PGFX_FMT_A8L8};
    for (PGfxFormat f : formats) {
        SCOPED_TRACE(f);
        const PGfxPixels::Info* info = PGfxPixels::Find(f);
        std::vector<uint8_t> bytes(4 * info->bytesPerPixel);
        ASSERT_TRUE(PGfxPixels::FromArgb(f, kTexels, bytes.data(), 4));
        uint32_t want[4];
        PGfxPixels::ToArgb(f, bytes.data(), want, 4);
        PGfxTexture* tex = MakeTexture(dev, f, 4, 1, bytes);
        ASSERT_NE(tex, nullptr);
        std::vector<uint32_t> px = SampleToTarget(dev, tex, 4, 1, backBuffer, depth);
        tex->Release();
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_TRUE(PixelIs(px, 8, x, 0, want[x], 1, true)) << "texel " << x;
    }
    for (PGfxFormat f : {PGFX_FMT_DXT1, PGFX_FMT_DXT2, PGFX_FMT_DXT3, PGFX_FMT_DXT4, PGFX_FMT_DXT5}) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> block = DxtBlock(f);
        uint32_t want[16];
        ASSERT_TRUE(PGfxPixels::DecodeBlocks(f, block.data(), uint32_t(block.size()), 4, 4, want, 4));
        PGfxTexture* tex = MakeTexture(dev, f, 4, 4, block);
        ASSERT_NE(tex, nullptr);
        std::vector<uint32_t> px = SampleToTarget(dev, tex, 4, 4, backBuffer, depth);
        tex->Release();
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_TRUE(PixelIs(px, 8, i % 4, i / 4, want[i], 3, true)) << "texel " << i;
    }
}
} // namespace

TEST_F(GLDevice, EveryTextureFormatSamplesAsItsBytesSay)
{
    CheckFormats(dev, s_gl.backBuffer, s_gl.depth);
}

// A level written whole is on the card only (a format the card can give back) and is read
// back from there; the vector comes back with room for the next level. Compressed levels,
// which are not read back, keep their bytes. Both ways onto the card sample alike.
TEST_F(GLDevice, WrittenLevelsLiveOnTheCardAndReadBack)
{
    std::vector<uint8_t> top(16 * 16 * 4), small(8 * 8 * 4);
    for (size_t i = 0; i < top.size(); ++i)
        top[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = uint8_t(i * 5 + 3);
    const std::vector<uint8_t> wantSmall = small;
    PGfxTexture* tex = dev->CreateTexture(16, 16, 2, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(tex, nullptr);
    EXPECT_TRUE(dev->WriteLevel(tex, 0, 0, top));
    EXPECT_EQ(top.size(), 16u * 16u * 4u);
    EXPECT_TRUE(dev->WriteLevel(tex, 0, 1, small));
    EXPECT_FALSE(tex->Image(0, 1).cpuValid);
    EXPECT_TRUE(tex->Image(0, 1).bytes.empty());
    PGfxLockedRect lr;
    ASSERT_TRUE(tex->LockRect(1, lr, nullptr, PGFX_LOCK_READONLY));
    EXPECT_EQ(std::memcmp(lr.pBits, wantSmall.data(), wantSmall.size()), 0);
    // Refused: a locked level, a level or face the texture lacks, bytes of another size.
    EXPECT_FALSE(dev->WriteLevel(tex, 0, 1, small));
    tex->UnlockRect(1);
    EXPECT_FALSE(dev->WriteLevel(tex, 0, 2, small));
    EXPECT_FALSE(dev->WriteLevel(tex, 1, 0, top));
    std::vector<uint8_t> shortBytes(top.size() - 1);
    EXPECT_FALSE(dev->WriteLevel(tex, 0, 0, shortBytes));
    EXPECT_FALSE(dev->WriteLevel(nullptr, 0, 0, top));
    tex->Release();

    std::vector<uint8_t> block = DxtBlock(PGFX_FMT_DXT1);
    const std::vector<uint8_t> wantBlock = block;
    PGfxTexture* dxt = dev->CreateTexture(4, 4, 1, 0, PGFX_FMT_DXT1, PGFX_POOL_DEFAULT);
    ASSERT_NE(dxt, nullptr);
    EXPECT_TRUE(dev->WriteLevel(dxt, 0, 0, block));
    EXPECT_TRUE(dxt->Image(0, 0).cpuValid);
    ASSERT_TRUE(dxt->LockRect(0, lr, nullptr, PGFX_LOCK_READONLY));
    EXPECT_EQ(std::memcmp(lr.pBits, wantBlock.data(), wantBlock.size()), 0);
    dxt->UnlockRect(0);
    dxt->Release();

    const std::vector<uint8_t> texels = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0xFF,
                                         0x70, 0x80, 0x90, 0xFF, 0xA0, 0xB0, 0xC0, 0xFF};
    std::vector<uint32_t> seen[2];
    for (Upload how : {Upload::WriteLevel, Upload::ThroughSystemMemory}) {
        PGfxTexture* t = MakeTexture(dev, PGFX_FMT_A8R8G8B8, 4, 1, texels, how);
        ASSERT_NE(t, nullptr);
        seen[int(how)] = SampleToTarget(dev, t, 4, 1, s_gl.backBuffer, s_gl.depth);
        t->Release();
    }
    for (uint32_t x = 0; x < 4; ++x) {
        uint32_t want = 0;
        PGfxPixels::ToArgb(PGFX_FMT_A8R8G8B8, &texels[x * 4], &want, 1);
        EXPECT_TRUE(PixelIs(seen[0], 8, x, 0, want, 1, true)) << "texel " << x;
        EXPECT_TRUE(PixelIs(seen[1], 8, x, 0, want, 1, true)) << "texel " << x;
    }
}

// A level that keeps no memory copy can be written band by band: the bands read back as
// the level written whole would, in 32 and 16 bits. Rows past the level, a level holding a
// memory copy (locked once, or compressed) and a system-memory texture are refused.
TEST_F(GLDevice, LevelsWrittenInBandsOfRowsReadBackWhole)
{
    for (PGfxFormat f : {PGFX_FMT_A8R8G8B8, PGFX_FMT_R5G6B5}) {
        SCOPED_TRACE(f);
        const uint32_t pitch = PGfxPixels::Pitch(f, 16);
        std::vector<uint8_t> bytes(size_t(pitch) * 8);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 11 + 5);
        PGfxTexture* tex = dev->CreateTexture(16, 8, 1, 0, f, PGFX_POOL_DEFAULT);
        ASSERT_NE(tex, nullptr);
        ASSERT_TRUE(dev->CanWriteRows(tex, 0, 0));
        const uint32_t bands[][2] = {{0, 3}, {3, 4}, {7, 1}};
        for (const auto& b : bands)
            EXPECT_TRUE(dev->WriteRows(tex, 0, 0, b[0], b[1], bytes.data() + size_t(b[0]) * pitch));
        EXPECT_FALSE(dev->WriteRows(tex, 0, 0, 7, 2, bytes.data()));
        EXPECT_FALSE(dev->WriteRows(tex, 0, 1, 0, 1, bytes.data()));
        EXPECT_FALSE(tex->Image(0, 0).cpuValid);
        PGfxLockedRect lr;
        ASSERT_TRUE(tex->LockRect(0, lr, nullptr, PGFX_LOCK_READONLY));
        EXPECT_EQ(std::memcmp(lr.pBits, bytes.data(), bytes.size()), 0);
        tex->UnlockRect(0);
        // Locked once, the level holds its bytes in memory too: only a whole write keeps both alike.
        EXPECT_FALSE(dev->CanWriteRows(tex, 0, 0));
        EXPECT_FALSE(dev->WriteRows(tex, 0, 0, 0, 1, bytes.data()));
        tex->Release();
    }
    PGfxTexture* dxt = dev->CreateTexture(4, 4, 1, 0, PGFX_FMT_DXT1, PGFX_POOL_DEFAULT);
    ASSERT_NE(dxt, nullptr);
    std::vector<uint8_t> block = DxtBlock(PGFX_FMT_DXT1);
    ASSERT_TRUE(dev->WriteLevel(dxt, 0, 0, block));
    EXPECT_FALSE(dev->CanWriteRows(dxt, 0, 0));
    dxt->Release();
    PGfxTexture* sys = dev->CreateTexture(4, 4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_SYSTEMMEM);
    ASSERT_NE(sys, nullptr);
    EXPECT_FALSE(dev->CanWriteRows(sys, 0, 0));
    sys->Release();
}

TEST_F(GLDevice, BumpFormatsSampleAsSignedValues)
{
    // V8U8: U = 127 (1.0), V = 64 (0.5); L6V5U5: U = 15 (1.0), V = -16 (clamped to 0), L = 63.
    std::vector<uint8_t> v8u8 = {127, 64};
    std::vector<uint8_t> l6v5u5 = {uint8_t(15 | (16 << 5)), uint8_t((16 >> 3) | (63 << 2))};
    struct Case {
        PGfxFormat f;
        std::vector<uint8_t>* bytes;
        uint32_t want;
    } cases[] = {{PGFX_FMT_V8U8, &v8u8, 0xFFFF80FF}, {PGFX_FMT_L6V5U5, &l6v5u5, 0xFFFF00FF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        PGfxTexture* tex = MakeTexture(dev, c.f, 1, 1, *c.bytes);
        if (!tex)
            GTEST_SKIP() << "no signed textures here";
        std::vector<uint32_t> px = SampleToTarget(dev, tex, 1, 1, s_gl.backBuffer, s_gl.depth);
        tex->Release();
        EXPECT_TRUE(PixelIs(px, 8, 0, 0, c.want, 2, true));
    }
}

TEST_F(GLDevice, RenderTargetTextureKeepsItsOrientation)
{
    PGfxTexture* tex = dev->CreateTexture(8, 8, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(tex, nullptr);
    PGfxSurface* level = tex->GetSurfaceLevel(0);
    ASSERT_TRUE(dev->SetRenderTarget(level, nullptr));
    PGfxViewport vp;
    dev->GetViewport(vp);
    EXPECT_EQ(vp.Width, 8u); // the viewport follows the new target
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0));
    DrawQuad(0, 0, 4, 4, 0xFFFF0000); // top-left quarter
    std::vector<uint32_t> direct = ReadSurface(dev, level);
    EXPECT_TRUE(PixelIs(direct, 8, 1, 1, 0xFF0000));
    EXPECT_TRUE(PixelIs(direct, 8, 6, 6, 0x0000FF));
    ASSERT_TRUE(dev->SetRenderTarget(s_gl.backBuffer, s_gl.depth));
    // Sampled, the first row is v = 0: the red quarter lands top-left again.
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG1);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    TLVertex q[4];
    Quad(q, 9.5f, 9.5f, 17.5f, 17.5f, 0xFFFFFFFF);
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)));
    dev->SetTexture(0, nullptr);
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 11, 11, 0xFF0000));
    EXPECT_TRUE(PixelIs(px, W, 16, 16, 0x0000FF));
    EXPECT_TRUE(PixelIs(px, W, 16, 11, 0x0000FF));
    level->Release();
    tex->Release();
}

TEST_F(GLDevice, CubeFacesRenderAndSampleByDirection)
{
    PGfxCubeTexture* cube = dev->CreateCubeTexture(8, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(cube, nullptr);
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (uint32_t f = 0; f < 6; ++f) {
        PGfxSurface* face = cube->GetCubeMapSurface(PGfxCubeFace(f), 0);
        ASSERT_TRUE(dev->SetRenderTarget(face, nullptr));
        ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, colours[f], 1.0f, 0));
        face->Release();
    }
    ASSERT_TRUE(dev->SetRenderTarget(s_gl.backBuffer, s_gl.depth));
    for (uint32_t f = 0; f < 6; ++f) {
        PGfxSurface* face = cube->GetCubeMapSurface(PGfxCubeFace(f), 0);
        std::vector<uint32_t> px = ReadSurface(dev, face);
        EXPECT_TRUE(PixelIs(px, 8, 3, 3, colours[f])) << "face " << f;
        face->Release();
    }
    // Sampled with three coordinates (format 0x10142) along each axis.
    struct V {
        float x, y, z;
        uint32_t c;
        float s, t, r;
    };
    dev->SetVertexShader(0x10142);
    dev->SetTexture(0, cube);
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG1);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t f = 0; f < 6; ++f) {
        const float* d = dirs[f];
        V q[4] = {{-1, -1, 0.5f, 0xFFFFFFFF, d[0], d[1], d[2]}, {-1, 1, 0.5f, 0xFFFFFFFF, d[0], d[1], d[2]},
                  {1, -1, 0.5f, 0xFFFFFFFF, d[0], d[1], d[2]}, {1, 1, 0.5f, 0xFFFFFFFF, d[0], d[1], d[2]}};
        ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)));
        std::vector<uint32_t> px = Pixels();
        EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, colours[f])) << "direction of face " << f;
    }
    dev->SetTexture(0, nullptr);
    cube->Release();
}

TEST_F(GLDevice, ReflectionVectorLooksUpTheCubeMapBehindTheViewer)
{
    // The fixed-function reflective set-up: stage 1 adds cube texture x texture factor.
    PGfxCubeTexture* cube = dev->CreateCubeTexture(4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    ASSERT_NE(cube, nullptr);
    for (uint32_t f = 0; f < 6; ++f) {
        PGfxLockedRect lr;
        ASSERT_TRUE(cube->LockRect(PGfxCubeFace(f), 0, lr, nullptr, 0));
        uint32_t c = f == PGFX_CUBEMAP_FACE_NEGATIVE_Z ? 0xFF00FF00 : 0xFFFF0000;
        for (uint32_t y = 0; y < 4; ++y)
            PGfxPixels::FromArgb(PGFX_FMT_A8R8G8B8, std::vector<uint32_t>(4, c).data(),
                                 static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, 4);
        cube->UnlockRect(PGfxCubeFace(f), 0);
    }
    struct V {
        float x, y, z, nx, ny, nz;
    } q[4] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}};
    dev->SetVertexShader(PGFX_FVF_XYZ | PGFX_FVF_NORMAL);
    dev->SetRenderState(PGFX_RS_TEXTUREFACTOR, 0xFF808080);
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG1);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_DIFFUSE); // white
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_DIFFUSE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG2, PGFX_TA_TFACTOR); // grey 0x80
    dev->SetTexture(1, cube);
    dev->SetTextureStageState(1, PGFX_TSS_COLOROP, PGFX_TOP_MULTIPLYADD);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG0, PGFX_TA_CURRENT);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG2, PGFX_TA_TFACTOR);
    dev->SetTextureStageState(1, PGFX_TSS_TEXCOORDINDEX, PGFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    dev->SetTextureStageState(1, PGFX_TSS_TEXTURETRANSFORMFLAGS, PGFX_TTFF_COUNT3);
    dev->SetTextureStageState(1, PGFX_TSS_ADDRESSU, PGFX_TADDRESS_MIRROR);
    dev->SetTextureStageState(1, PGFX_TSS_ADDRESSV, PGFX_TADDRESS_MIRROR);
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(V)));
    dev->SetTexture(1, nullptr);
    std::vector<uint32_t> px = Pixels();
    // Facing the eye, the reflection points back at it: the -z face, green x 0.5 on grey.
    EXPECT_TRUE(PixelIs(px, W, W / 2, H / 2, 0x80FF80, 2));
    cube->Release();
}

TEST_F(GLDevice, StageRulesForAlphaAndMultiplyAdd)
{
    // Texture colour 0x4080C0 with alpha 0x20.
    std::vector<uint8_t> texel(4);
    uint32_t c = 0x204080C0;
    PGfxPixels::FromArgb(PGFX_FMT_A8R8G8B8, &c, texel.data(), 1);
    PGfxTexture* tex = MakeTexture(dev, PGFX_FMT_A8R8G8B8, 1, 1, texel);
    ASSERT_NE(tex, nullptr);
    PGfxSurface* rt = dev->CreateRenderTarget(8, 8, PGFX_FMT_A8R8G8B8, false);
    ASSERT_TRUE(dev->SetRenderTarget(rt, nullptr));
    dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0);
    dev->SetTexture(0, tex);
    // Colour = texture x diffuse with the alpha operation disabled: the diffuse alpha passes.
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG2, PGFX_TA_DIFFUSE);
    dev->SetTextureStageState(0, PGFX_TSS_ALPHAOP, PGFX_TOP_DISABLE);
    DrawQuad(0, 0, 4, 8, 0x80FFFFFF);
    // Stage 1: current + texture x factor.
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_SELECTARG1);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_DIFFUSE);
    dev->SetTexture(0, nullptr);
    dev->SetTexture(1, tex);
    dev->SetTextureStageState(1, PGFX_TSS_COLOROP, PGFX_TOP_MULTIPLYADD);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG0, PGFX_TA_CURRENT);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    dev->SetTextureStageState(1, PGFX_TSS_COLORARG2, PGFX_TA_TFACTOR);
    dev->SetRenderState(PGFX_RS_TEXTUREFACTOR, 0xFF808080);
    DrawQuad(4, 0, 8, 8, 0xC0202020);
    dev->SetTexture(1, nullptr);
    std::vector<uint32_t> px = ReadSurface(dev, rt);
    EXPECT_TRUE(PixelIs(px, 8, 1, 1, 0x804080C0, 1, true));
    EXPECT_TRUE(PixelIs(px, 8, 5, 1, 0xC0406080, 2, true));
    dev->SetRenderTarget(s_gl.backBuffer, s_gl.depth);
    rt->Release();
    tex->Release();
}

TEST_F(GLDevice, GammaRampChangesThePresentedPictureOnly)
{
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF406080, 1.0f, 0));
    dev->EndScene();
    PGfxGammaRamp ramp, identity;
    dev->GetGammaRamp(identity);
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = ramp.green[i] = uint16_t((255 - i) * 257); // inverted
        ramp.blue[i] = uint16_t(i * 257);
    }
    dev->SetGammaRamp(PGFX_SGR_CALIBRATE, ramp);
    EXPECT_TRUE(dev->Present());
    PGfxSurface* front = dev->CreateImageSurface(W, H, PGFX_FMT_A8R8G8B8);
    ASSERT_TRUE(dev->GetFrontBuffer(front));
    std::vector<uint32_t> shown(W * H);
    PGfxLockedRect lr;
    ASSERT_TRUE(front->LockRect(lr, nullptr, PGFX_LOCK_READONLY));
    for (uint32_t y = 0; y < H; ++y)
        PGfxPixels::ToArgb(PGFX_FMT_A8R8G8B8, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &shown[y * W], W);
    front->UnlockRect();
    front->Release();
    EXPECT_TRUE(PixelIs(shown, W, 5, 5, 0xBF9F80, 1));
    std::vector<uint32_t> px = ReadBackBuffer(dev);
    EXPECT_TRUE(PixelIs(px, W, 5, 5, 0x406080, 0));
    dev->SetGammaRamp(0, identity);
    dev->BeginScene();
}

namespace {
// What the window shows after a present, top row first, as 0xRRGGBB.
std::vector<uint32_t> WindowPixels()
{
    using BindFramebuffer = void(APIENTRY*)(GLenum, GLuint);
    auto bind = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    bind(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(W), GLsizei(H), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> out(size_t(W) * H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint8_t* p = &rgba[(size_t(H - 1 - y) * W + x) * 4];
            out[size_t(y) * W + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return out;
}
} // namespace

// A present puts in the window what the back buffer holds, through the gamma ramp, whatever
// reached the back buffer since its last clear (the cleared picture with only rectangles
// copied in is not drawn whole, but must show the same) and whatever the window held.
TEST_F(GLDevice, PresentShowsTheBackBufferWhateverReachedIt)
{
    PGfxGammaRamp ramp, identity;
    dev->GetGammaRamp(identity);
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = uint16_t((255 - i) * 257);
        ramp.green[i] = uint16_t(i * 257);
        ramp.blue[i] = uint16_t(std::min(255, i + 40) * 257);
    }
    PGfxSurface* picture = dev->CreateImageSurface(5, 3, PGFX_FMT_A8R8G8B8);
    ASSERT_NE(picture, nullptr);
    PGfxLockedRect lr;
    ASSERT_TRUE(picture->LockRect(lr, nullptr, 0));
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                0xFF000000u | (x * 50) << 16 | (y * 90) << 8 | 0x33;
    picture->UnlockRect();
    const PGfxRect whole = {0, 0, 5, 3};

    struct Case {
        const char* what;
        std::vector<PGfxPoint> copies;
        bool drawAfter;
        bool partialClear;
        bool gamma;
    } cases[] = {
        {"cleared", {}, false, false, false},
        {"cleared, two pictures copied in", {{3, 2}, {50, 40}}, false, false, false},
        {"cleared, a picture copied in, gamma ramp", {{20, 30}}, false, false, true},
        {"cleared, a picture copied in, then a draw", {{20, 30}}, true, false, false},
        {"a part cleared, a picture copied in", {{20, 30}}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF60A020, 1.0f, 0));
        if (c.partialClear) {
            PGfxRect band = {0, 10, int32_t(W), 20};
            ASSERT_TRUE(dev->Clear(1, &band, PGFX_CLEAR_TARGET, 0xFF102030, 1.0f, 0));
        }
        for (const PGfxPoint& at : c.copies)
            ASSERT_TRUE(dev->CopyRects(picture, &whole, 1, s_gl.backBuffer, &at));
        if (c.drawAfter)
            DrawQuad(30, 5, 40, 15, 0xFFC08040);
        dev->EndScene();
        dev->SetGammaRamp(0, c.gamma ? ramp : identity);
        // Whatever the window held before.
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        using BindFramebuffer = void(APIENTRY*)(GLenum, GLuint);
        reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"))(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(dev->Present());
        const std::vector<uint32_t> shown = WindowPixels();
        PGfxSurface* front = dev->CreateImageSurface(W, H, PGFX_FMT_A8R8G8B8);
        ASSERT_TRUE(dev->GetFrontBuffer(front));
        std::vector<uint32_t> want = ReadSurface(dev, front);
        front->Release();
        int wrong = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                if (!Near(shown[y * W + x], want[y * W + x], 1, false) && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << std::hex << shown[y * W + x]
                                  << ", the back buffer through the ramp is " << want[y * W + x];
        EXPECT_EQ(wrong, 0);
        dev->SetGammaRamp(0, identity);
        dev->BeginScene();
    }
    picture->Release();
}

TEST_F(GLDevice, IndexedDrawsFetchFromTheBaseVertex)
{
    PGfxVertexBuffer* vb = dev->CreateVertexBuffer(8 * sizeof(TLVertex), PGFX_USAGE_WRITEONLY, kTLFvf, PGFX_POOL_DEFAULT);
    PGfxIndexBuffer* ib = dev->CreateIndexBuffer(8 * 2, PGFX_USAGE_WRITEONLY, PGFX_FMT_INDEX16, PGFX_POOL_DEFAULT);
    ASSERT_TRUE(vb && ib);
    void* p = nullptr;
    ASSERT_TRUE(vb->Lock(0, 0, &p, 0));
    Quad(static_cast<TLVertex*>(p), 0, 0, 4, 4, 0xFFFF0000);
    Quad(static_cast<TLVertex*>(p) + 4, 8, 0, 12, 4, 0xFF00FF00);
    vb->Unlock();
    ASSERT_TRUE(ib->Lock(0, 0, &p, 0));
    const uint16_t idx[8] = {9, 9, 0, 1, 2, 3, 9, 9};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    ASSERT_TRUE(dev->SetStreamSource(0, vb, sizeof(TLVertex)));
    ASSERT_TRUE(dev->SetIndices(ib, 4));
    ASSERT_TRUE(dev->DrawIndexedPrimitive(PGFX_PT_TRIANGLESTRIP, 0, 4, 2, 2));
    // An index past the buffer's vertices is refused rather than read.
    EXPECT_FALSE(dev->DrawIndexedPrimitive(PGFX_PT_TRIANGLESTRIP, 0, 4, 0, 2));
    // Plain draws from a vertex further on, and user-memory indexed draws.
    ASSERT_TRUE(dev->DrawPrimitive(PGFX_PT_TRIANGLESTRIP, 0, 2));
    TLVertex up[4];
    Quad(up, 16, 0, 20, 4, 0xFF0000FF);
    const uint16_t upIdx[4] = {0, 1, 2, 3};
    ASSERT_TRUE(dev->DrawIndexedPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 0, 4, 2, upIdx, PGFX_FMT_INDEX16, up,
                                            sizeof(TLVertex)));
    uint32_t stride = 1;
    PGfxVertexBuffer* s0 = dev->GetStreamSource(0, stride);
    EXPECT_EQ(s0, nullptr); // user-memory draws leave stream 0 unset
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 9, 1, 0x00FF00));
    EXPECT_TRUE(PixelIs(px, W, 1, 1, 0xFF0000));
    EXPECT_TRUE(PixelIs(px, W, 17, 1, 0x0000FF));
    ib->Release();
    vb->Release();
}

// A buffer rewritten in part between draws: the draw sees the new bytes where they were
// written and the old ones elsewhere, and only the written bytes are copied.
TEST_F(GLDevice, BufferRewrittenInPartDrawsOldAndNewBytes)
{
    PGfxVertexBuffer* vb =
        dev->CreateVertexBuffer(12 * sizeof(TLVertex), PGFX_USAGE_WRITEONLY | PGFX_USAGE_DYNAMIC, kTLFvf,
                                PGFX_POOL_DEFAULT);
    ASSERT_NE(vb, nullptr);
    void* p = nullptr;
    ASSERT_TRUE(vb->Lock(0, 0, &p, 0));
    auto* v = static_cast<TLVertex*>(p);
    Quad(v, 0, 0, 4, 4, 0xFFFF0000);
    Quad(v + 4, 4, 0, 8, 4, 0xFF00FF00);
    Quad(v + 8, 8, 0, 12, 4, 0xFF0000FF);
    vb->Unlock();
    ASSERT_TRUE(dev->SetStreamSource(0, vb, sizeof(TLVertex)));
    const auto drawAll = [&] {
        for (uint32_t q = 0; q < 3; ++q)
            ASSERT_TRUE(dev->DrawPrimitive(PGFX_PT_TRIANGLESTRIP, q * 4, 2));
    };
    drawAll();
    std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 5, 1, 0x00FF00));

    // The middle quad turns white and moves down a row; the lock marks nothing, the write is
    // named on its own.
    ASSERT_TRUE(vb->Lock(0, 0, &p, PGFX_LOCK_NO_DIRTY_UPDATE));
    Quad(static_cast<TLVertex*>(p) + 4, 4, 4, 8, 8, 0xFFFFFFFF);
    vb->AddDirtyRange(4 * sizeof(TLVertex), 4 * sizeof(TLVertex));
    vb->Unlock();
    dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0);
    const uint64_t before = dev->GetStats().bufferBytes;
    drawAll();
    EXPECT_EQ(dev->GetStats().bufferBytes - before, 4 * sizeof(TLVertex));
    px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 1, 1, 0xFF0000));
    EXPECT_TRUE(PixelIs(px, W, 5, 1, 0x000000));
    EXPECT_TRUE(PixelIs(px, W, 5, 5, 0xFFFFFF));
    EXPECT_TRUE(PixelIs(px, W, 9, 1, 0x0000FF));
    vb->Release();
}

TEST_F(GLDevice, CopiesMoveRectanglesBetweenSurfacesAndLevels)
{
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF102030, 1.0f, 0));
    DrawQuad(2, 2, 4, 4, 0xFFFFFFFF);
    dev->EndScene();
    // Back buffer rectangle into a small read-back surface, then a point back elsewhere.
    PGfxSurface* probe = dev->CreateImageSurface(4, 4, PGFX_FMT_X8R8G8B8);
    PGfxRect r = {1, 1, 5, 5};
    PGfxPoint at = {0, 0};
    ASSERT_TRUE(dev->CopyRects(s_gl.backBuffer, &r, 1, probe, &at));
    std::vector<uint32_t> got = ReadSurface(dev, probe);
    EXPECT_TRUE(PixelIs(got, 4, 0, 0, 0x102030));
    EXPECT_TRUE(PixelIs(got, 4, 1, 1, 0xFFFFFF));
    PGfxRect one = {1, 1, 3, 3};
    PGfxPoint dst = {30, 30};
    ASSERT_TRUE(dev->CopyRects(probe, &one, 1, s_gl.backBuffer, &dst));
    std::vector<uint32_t> px = ReadBackBuffer(dev);
    EXPECT_TRUE(PixelIs(px, W, 30, 30, 0xFFFFFF));
    EXPECT_TRUE(PixelIs(px, W, 32, 32, 0x102030));
    // Out-of-bounds rectangles are refused.
    PGfxRect bad = {60, 40, 70, 50};
    EXPECT_FALSE(dev->CopyRects(s_gl.backBuffer, &bad, 1, probe, nullptr));
    probe->Release();

    // Render target into a texture's first level, then the box-filtered chain below it.
    PGfxSurface* rt = dev->CreateRenderTarget(4, 4, PGFX_FMT_A8R8G8B8, false);
    ASSERT_TRUE(dev->SetRenderTarget(rt, nullptr));
    PGfxRect left = {0, 0, 2, 4}, right = {2, 0, 4, 4};
    dev->Clear(1, &left, PGFX_CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    dev->Clear(1, &right, PGFX_CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    PGfxLockedRect lr;
    EXPECT_FALSE(rt->LockRect(lr, nullptr, 0)); // made without lockable
    PGfxTexture* tex = dev->CreateTexture(4, 4, 0, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_EQ(tex->GetLevelCount(), 3u);
    PGfxSurface* level0 = tex->GetSurfaceLevel(0);
    ASSERT_TRUE(dev->CopyRects(rt, nullptr, 0, level0, nullptr));
    ASSERT_TRUE(PGfxFilterTexture(tex, 0, PGFX_FILTER_BOX | PGFX_FILTER_DITHER));
    ASSERT_TRUE(tex->LockRect(1, lr, nullptr, PGFX_LOCK_READONLY));
    uint32_t l1[2];
    PGfxPixels::ToArgb(PGFX_FMT_A8R8G8B8, static_cast<uint8_t*>(lr.pBits), l1, 2);
    tex->UnlockRect(1);
    EXPECT_EQ(l1[0], 0xFFFF0000u);
    EXPECT_EQ(l1[1], 0xFF0000FFu);
    ASSERT_TRUE(tex->LockRect(2, lr, nullptr, PGFX_LOCK_READONLY));
    uint32_t l2;
    PGfxPixels::ToArgb(PGFX_FMT_A8R8G8B8, static_cast<uint8_t*>(lr.pBits), &l2, 1);
    tex->UnlockRect(2);
    EXPECT_TRUE(Near(l2, 0xFF800080, 1));
    level0->Release();
    tex->Release();
    dev->SetRenderTarget(s_gl.backBuffer, s_gl.depth);
    rt->Release();
    dev->BeginScene();
}

// The same formats once more on a device that decodes compressed textures itself.
class GLDeviceSoftwareBlocks : public ::testing::Test {
protected:
    static GLContextHolder s_gl;
    static void SetUpTestSuite()
    {
        PGfxGLDevice::ForceSoftwareBlockDecoding(true);
        s_gl.Open("gfx test, software blocks");
        PGfxGLDevice::ForceSoftwareBlockDecoding(false);
    }
    static void TearDownTestSuite() { s_gl.Close(); }
};
GLContextHolder GLDeviceSoftwareBlocks::s_gl;

TEST_F(GLDeviceSoftwareBlocks, CompressedFormatsSampleLikeTheirBlocks)
{
    if (!s_gl.dev)
        GTEST_SKIP() << "no OpenGL context";
    PlainStates(s_gl.dev, s_gl.backBuffer, s_gl.depth);
    CheckFormats(s_gl.dev, s_gl.backBuffer, s_gl.depth);
}

// Draws timed one by one are listed with what they drew (the textures only of the stages
// they read) and draw the same pixels as untimed draws; once the list is taken away nothing
// more is listed.
TEST_F(GLDevice, TimedDrawsAreListedWithWhatTheyDrew)
{
    auto* gl = dynamic_cast<PGfxGLDevice*>(dev);
    ASSERT_NE(gl, nullptr);
    PGfxTexture* tex = dev->CreateTexture(8, 4, 2, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(tex, nullptr);
    std::vector<PGfxDrawTiming> timings;
    gl->TimeDraws(&timings);
    // A plain opaque quad, with the texture bound to a stage that is off.
    dev->SetTexture(0, tex);
    DrawQuad(0, 0, 4, 4, 0xFF102030);
    // An additive triangle that writes depth and samples the texture through stage 0.
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_MODULATE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG1, PGFX_TA_TEXTURE);
    dev->SetTextureStageState(0, PGFX_TSS_COLORARG2, PGFX_TA_DIFFUSE);
    dev->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(PGFX_RS_SRCBLEND, PGFX_BLEND_ONE);
    dev->SetRenderState(PGFX_RS_DESTBLEND, PGFX_BLEND_ONE);
    dev->SetRenderState(PGFX_RS_ZENABLE, 1);
    dev->SetRenderState(PGFX_RS_ZWRITEENABLE, 1);
    TLVertex tri[4]; // a quad's first three corners
    Quad(tri, 8, 0, 12, 4, 0xFF000000);
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLELIST, 1, tri, sizeof(TLVertex)));
    gl->TimeDraws(nullptr);
    dev->SetRenderState(PGFX_RS_ALPHABLENDENABLE, 0);
    dev->SetTextureStageState(0, PGFX_TSS_COLOROP, PGFX_TOP_DISABLE);
    DrawQuad(20, 0, 24, 4, 0xFF102030);
    dev->SetTexture(0, nullptr);
    tex->Release();

    ASSERT_EQ(timings.size(), 2u);
    const PGfxDrawTiming& quad = timings[0];
    EXPECT_EQ(quad.primitives, 2u);
    EXPECT_EQ(quad.targetWidth, W);
    EXPECT_EQ(quad.targetHeight, H);
    EXPECT_EQ(quad.vertexFormat, kTLFvf);
    EXPECT_EQ(quad.pixelShader, 0u);
    EXPECT_FALSE(quad.blend);
    EXPECT_FALSE(quad.depthTest);
    EXPECT_FALSE(quad.depthWrite);
    EXPECT_EQ(quad.textureLevels[0], 0u);
    EXPECT_GE(quad.ms, 0.0);
    const PGfxDrawTiming& add = timings[1];
    EXPECT_EQ(add.primitives, 1u);
    EXPECT_TRUE(add.blend);
    EXPECT_EQ(add.srcBlend, uint32_t(PGFX_BLEND_ONE));
    EXPECT_EQ(add.dstBlend, uint32_t(PGFX_BLEND_ONE));
    EXPECT_TRUE(add.depthTest);
    EXPECT_TRUE(add.depthWrite);
    EXPECT_EQ(add.textureWidth[0], 8u);
    EXPECT_EQ(add.textureHeight[0], 4u);
    EXPECT_EQ(add.textureLevels[0], 2u);

    const std::vector<uint32_t> px = Pixels();
    EXPECT_TRUE(PixelIs(px, W, 2, 2, 0x102030));
    EXPECT_TRUE(PixelIs(px, W, 22, 2, 0x102030));
}
