#pragma once
// The fixture of the OpenGL device tests: one device on a hidden window for the whole suite,
// put back to plain 2D states before each test, and what the test files share.

#include "PGfxTestUtil.h"

#include "platform/PGfxDevice.h"
#include "platform/PGfxPixels.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace gfxtest {

inline constexpr uint32_t W = 64, H = 48;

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

inline constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Resets the states the tests rely on to a plain 2D set-up.
inline void PlainStates(PGfxDevice* d, PGfxSurface* backBuffer, PGfxSurface* depth)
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

// A texture of the format holding the given pixels, loaded the way the texture loader does it:
// the level written whole (WriteLevel); or through a system-memory copy locked, filled and
// copied to the card with UpdateTexture.
enum class Upload { WriteLevel, ThroughSystemMemory };
inline PGfxTexture* MakeTexture(PGfxDevice* dev, PGfxFormat fmt, uint32_t w, uint32_t h,
                                const std::vector<uint8_t>& bytes, Upload how = Upload::WriteLevel)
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

} // namespace gfxtest
