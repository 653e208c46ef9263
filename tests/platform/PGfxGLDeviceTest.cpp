// The OpenGL graphics device, headless (SDL's offscreen driver): real pixels read back.
// Every test skips when no OpenGL context can be made.

#include "PGfxTestUtil.h"

#include "platform/PGfxDevice.h"
#include "platform/PGfxPixels.h"

#include <SDL2/SDL.h>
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
    bool videoStarted = false;

    bool Open(const char* title)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        videoStarted = true;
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
    void Close()
    {
        if (backBuffer)
            backBuffer->Release();
        if (depth)
            depth->Release();
        backBuffer = depth = nullptr;
        if (dev)
            dev->Release();
        dev = nullptr;
        if (window)
            SDL_DestroyWindow(window);
        window = nullptr;
        if (videoStarted)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted = false;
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
