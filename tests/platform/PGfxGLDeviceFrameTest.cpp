// The OpenGL device's frame, headless: presenting through the gamma ramp into the window,
// draws from vertex and index buffers, and draws timed one by one.

#include "PGfxGLDeviceFixture.h"

#include "platform/PGfxGLDevice.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace gfxtest;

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
