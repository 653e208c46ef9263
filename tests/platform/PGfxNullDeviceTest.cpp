// The null graphics device: recorded states, counted draws, memory clears and copies, and the
// rules every device shares (references, locks, validation of draws and copies).

#include "PGfxTestUtil.h"

#include "platform/PGfxDevice.h"
#include "platform/PGfxNullDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace gfxtest;

namespace {

// Drives a null graphics device through the calls a renderer makes and checks its answers, its
// counters and the memory it leaves behind. The fixture makes a fresh system and device for each
// test, with a 32 by 16 back buffer in 5-6-5 and a 16-bit depth surface, so states, statistics and
// bindings start anew. Data goes in through locks, clears and user-memory draws, and comes back
// through copies, locks and the statistics. Most coordinates sit at or one past an edge of those
// sizes, so changing the sizes breaks the expected values. References taken by a test are given
// back within it, and the device goes before the system that made it.
struct NullFixture : ::testing::Test {
    // The short format lists matter: later refusals rely on formats such as A4R4G4B4 and D32 being
    // absent from them.
    void SetUp() override
    {
        PGfxNullConfig cfg;
        cfg.textureFormats = {PGFX_FMT_A8R8G8B8, PGFX_FMT_R5G6B5, PGFX_FMT_DXT1};
        cfg.depthFormats = {PGFX_FMT_D16};
        gfx = PGfx::CreateNull(cfg);
        PGfxPresentParams pp;
        pp.Width = 32;
        pp.Height = 16;
        pp.BackBufferFormat = PGFX_FMT_R5G6B5;
        pp.DepthStencilFormat = PGFX_FMT_D16;
        dev = gfx->CreateDevice(0, nullptr, pp);
        ASSERT_NE(dev, nullptr);
        ASSERT_TRUE(dev->IsNull());
    }
    // The device's count must fall to zero here, so a test that keeps an extra reference to the
    // device itself fails in teardown. Resources still alive do not raise that count.
    void TearDown() override
    {
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        gfx->Release();
    }
    PGfx* gfx = nullptr;
    // A test that releases the device itself must set this to null, or TearDown would release it a
    // second time.
    PGfxDevice* dev = nullptr;
};

} // namespace

TEST_F(NullFixture, SystemAnswersFromItsConfiguration)
{
    PGfxCaps caps;
    ASSERT_TRUE(gfx->GetCaps(0, caps));
    EXPECT_EQ(caps.VertexShaderVersion, 0u);
    EXPECT_EQ(caps.PixelShaderVersion, 0u);
    EXPECT_EQ(caps.MaxTextureBlendStages, 4u);
    EXPECT_TRUE(caps.TextureOpCaps & PGFX_TEXOPCAPS_MULTIPLYADD);
    PGfxAdapterInfo info;
    ASSERT_TRUE(gfx->GetAdapterInfo(0, info));
    EXPECT_EQ(info.DeviceId, 0u);
    // There is one adapter, number 0, so index 1 is already out of range.
    EXPECT_FALSE(gfx->GetAdapterInfo(1, info));
    EXPECT_TRUE(gfx->CheckTextureFormat(0, PGFX_FMT_X8R8G8B8, 0, PGFX_RTYPE_TEXTURE, PGFX_FMT_DXT1));
    EXPECT_FALSE(gfx->CheckTextureFormat(0, PGFX_FMT_X8R8G8B8, 0, PGFX_RTYPE_TEXTURE, PGFX_FMT_A4R4G4B4));
    // Being listed as a texture format is not enough here: DXT1 passed with usage 0 just above,
    // but it is refused as a render target.
    EXPECT_FALSE(gfx->CheckTextureFormat(0, PGFX_FMT_X8R8G8B8, PGFX_USAGE_RENDERTARGET, PGFX_RTYPE_TEXTURE,
                                         PGFX_FMT_DXT1));
    EXPECT_FALSE(gfx->CheckTextureFormat(0, PGFX_FMT_X8R8G8B8, PGFX_USAGE_DEPTHSTENCIL, PGFX_RTYPE_TEXTURE,
                                         PGFX_FMT_D24S8));
    EXPECT_TRUE(gfx->CheckDepthFormat(0, PGFX_FMT_X8R8G8B8, PGFX_FMT_X8R8G8B8, PGFX_FMT_D16));
    EXPECT_FALSE(gfx->CheckDepthFormat(0, PGFX_FMT_X8R8G8B8, PGFX_FMT_X8R8G8B8, PGFX_FMT_D32));
    // A device with a depth format the adapter refuses is not made.
    PGfxPresentParams pp;
    pp.Width = 8;
    pp.Height = 8;
    pp.DepthStencilFormat = PGFX_FMT_D32;
    EXPECT_EQ(gfx->CreateDevice(0, nullptr, pp), nullptr);
    // Taking the depth format out leaves the block-compressed back buffer as the one reason for
    // the second refusal.
    pp.DepthStencilFormat = PGFX_FMT_UNKNOWN;
    pp.BackBufferFormat = PGFX_FMT_DXT1;
    EXPECT_EQ(gfx->CreateDevice(0, nullptr, pp), nullptr);
}

TEST_F(NullFixture, StartsWithTheDefaultStatesAndRecordsChanges)
{
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_ZENABLE), 1u); // a depth buffer was asked for
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_LIGHTING), 1u);
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_CULLMODE), uint32_t(PGFX_CULL_CCW));
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_ZFUNC), uint32_t(PGFX_CMP_LESSEQUAL));
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_COLORVERTEX), 1u);
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_LOCALVIEWER), 1u);
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_BLENDOP), uint32_t(PGFX_BLENDOP_ADD));
    // Float states travel as the raw bits of a float in a 32-bit value, so they are compared after
    // conversion back. Comparing with the integer 1 would fail.
    EXPECT_EQ(PGfxBitsFloat(dev->GetRenderState(PGFX_RS_FOGDENSITY)), 1.0f);
    EXPECT_EQ(dev->GetTextureStageState(0, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_MODULATE));
    // Stage 0 modulates while stage 1 starts disabled, so a texture on the second stage has no
    // effect until its operation is set.
    EXPECT_EQ(dev->GetTextureStageState(1, PGFX_TSS_COLOROP), uint32_t(PGFX_TOP_DISABLE));
    // A stage starts with the coordinate set of its own number, here set 2 for stage 2.
    EXPECT_EQ(dev->GetTextureStageState(2, PGFX_TSS_TEXCOORDINDEX), 2u);
    EXPECT_EQ(dev->GetTextureStageState(0, PGFX_TSS_ADDRESSU), uint32_t(PGFX_TADDRESS_WRAP));

    EXPECT_TRUE(dev->SetRenderState(PGFX_RS_FOGTABLEMODE, PGFX_FOG_EXP2));
    EXPECT_TRUE(dev->SetRenderState(PGFX_RS_FOGDENSITY, PGfxFloatBits(0.003f)));
    EXPECT_EQ(dev->GetRenderState(PGFX_RS_FOGTABLEMODE), uint32_t(PGFX_FOG_EXP2));
    EXPECT_EQ(PGfxBitsFloat(dev->GetRenderState(PGFX_RS_FOGDENSITY)), 0.003f);
    // State numbers outside the table are reported as failures, as is stage 8 below.
    EXPECT_FALSE(dev->SetRenderState(PGfxRenderState(300), 1));
    EXPECT_TRUE(dev->SetTextureStageState(1, PGFX_TSS_MAGFILTER, PGFX_TEXF_LINEAR));
    EXPECT_EQ(dev->GetTextureStageState(1, PGFX_TSS_MAGFILTER), uint32_t(PGFX_TEXF_LINEAR));
    EXPECT_FALSE(dev->SetTextureStageState(8, PGFX_TSS_MAGFILTER, 1));

    float m[16] = {}, got[16];
    // Sixteen different values make a transposed or shortened copy show up in the byte comparison.
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    EXPECT_TRUE(dev->SetTransform(PGFX_TS_WORLD, m));
    EXPECT_TRUE(dev->GetTransform(PGFX_TS_WORLD, got));
    EXPECT_EQ(std::memcmp(m, got, sizeof m), 0);
    EXPECT_FALSE(dev->SetTransform(PGfxTransformState(5), m));

    PGfxLight light = {};
    light.Type = PGFX_LIGHT_POINT;
    light.Range = 1e10f;
    light.Attenuation0 = 1.0f;
    // Light indices are sparse: 99 is accepted although far fewer lights can be active at once.
    // Setting a light does not enable it, so this one takes no place in the count of active lights
    // below.
    EXPECT_TRUE(dev->SetLight(99, light));
    PGfxLight back;
    ASSERT_TRUE(dev->GetLight(99, back));
    EXPECT_EQ(std::memcmp(&light, &back, sizeof light), 0);
    // An unknown light type is refused when the light is set.
    light.Type = 7;
    EXPECT_FALSE(dev->SetLight(1, light));
    // A light enabled before being set is a white directional light.
    ASSERT_TRUE(dev->LightEnable(5, true));
    ASSERT_TRUE(dev->GetLight(5, back));
    EXPECT_EQ(back.Type, uint32_t(PGFX_LIGHT_DIRECTIONAL));
    EXPECT_EQ(back.Direction.z, 1.0f);
    // No more than the caps' active lights at once.
    for (uint32_t i = 10; i < 17; ++i)
        EXPECT_TRUE(dev->LightEnable(i, true));
    // Light 5 is already on and the loop added seven, 10 to 16, which makes eight. This would be
    // the ninth.
    EXPECT_FALSE(dev->LightEnable(17, true));
    // Starts as true so that the false below must have been written by the query.
    bool on = true;
    EXPECT_TRUE(dev->GetLightEnable(17, on));
    EXPECT_FALSE(on);

    // Viewports must lie inside the target.
    PGfxViewport vp = {10, 0, 22, 16, 0.0f, 1.0f};
    EXPECT_TRUE(dev->SetViewport(vp));
    vp.Width = 23;
    EXPECT_FALSE(dev->SetViewport(vp));
    PGfxViewport now;
    dev->GetViewport(now);
    EXPECT_EQ(now.Width, 22u);
    // Zero means no pixel shader and is accepted. Other handles have nothing to refer to, in line
    // with the shader version of 0 in the caps.
    EXPECT_TRUE(dev->SetPixelShader(0));
    EXPECT_FALSE(dev->SetPixelShader(1));
}

// Each refused draw below breaks one rule while the other bindings stay valid, so the final
// counters prove both that it was refused and that it was not counted as drawn.
TEST_F(NullFixture, DrawsAreCountedAndBadOnesRefused)
{
    dev->SetVertexShader(kTLFvf);
    TLVertex q[4];
    Quad(q, 0, 0, 4, 4, 0xFFFFFFFF);
    // A strip of two triangles reads 2 + 2 = 4 vertices, which is what the vertex counter must
    // show.
    EXPECT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)));
    EXPECT_EQ(dev->GetStats().drawCalls, 1u);
    EXPECT_EQ(dev->GetStats().primitives, 2u);
    EXPECT_EQ(dev->GetStats().vertices, 4u);

    // The vertices are left unwritten because validation looks at ranges and strides. Four
    // vertices and six 16-bit indices (12 bytes) set the limits used below.
    PGfxVertexBuffer* vb = dev->CreateVertexBuffer(4 * sizeof(TLVertex), 0, kTLFvf, PGFX_POOL_DEFAULT);
    PGfxIndexBuffer* ib = dev->CreateIndexBuffer(12, 0, PGFX_FMT_INDEX16, PGFX_POOL_DEFAULT);
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(dev->CreateIndexBuffer(12, 0, PGFX_FMT_INDEX32, PGFX_POOL_DEFAULT), nullptr);
    void* p;
    ASSERT_TRUE(ib->Lock(0, 0, &p, 0));
    // The first triangle stays within vertices 0 to 3. The second names vertex 4, one past the
    // end, so drawing one triangle passes and drawing two fails.
    const uint16_t idx[6] = {0, 1, 2, 1, 3, 4};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    dev->SetStreamSource(0, vb, sizeof(TLVertex));
    dev->SetIndices(ib, 0);
    EXPECT_TRUE(dev->DrawPrimitive(PGFX_PT_TRIANGLESTRIP, 0, 2));
    // Starting at vertex 1, the strip needs vertices 1 to 4 and the buffer ends at 3.
    EXPECT_FALSE(dev->DrawPrimitive(PGFX_PT_TRIANGLESTRIP, 1, 2));            // past the last vertex
    EXPECT_TRUE(dev->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, 4, 0, 1));
    EXPECT_FALSE(dev->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, 4, 0, 2)); // index 4 of 4 vertices
    // Two triangles from index 3 need indices 3 to 8, but the buffer holds 0 to 5.
    EXPECT_FALSE(dev->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, 4, 3, 2)); // past the index buffer
    // The second argument is a base added to each index before the range check, so the triangle
    // that passed with base 0 now reaches vertex 4.
    dev->SetIndices(ib, 2);
    EXPECT_FALSE(dev->DrawIndexedPrimitive(PGFX_PT_TRIANGLELIST, 0, 4, 0, 1)); // base 2 + index 2 is past the end
    EXPECT_FALSE(dev->DrawPrimitive(PGfxPrimitiveType(7), 0, 1));
    dev->SetStreamSource(0, vb, 4);
    EXPECT_FALSE(dev->DrawPrimitive(PGFX_PT_TRIANGLESTRIP, 0, 2)); // stride below the format
    dev->SetVertexShader(0);
    dev->SetStreamSource(0, vb, sizeof(TLVertex));
    EXPECT_FALSE(dev->DrawPrimitive(PGFX_PT_POINTLIST, 0, 1)); // no vertex format
    // The three draws are one from user memory, one from the vertex buffer and one indexed. The
    // failed index buffer creation is not among the seven refusals, as it is no draw.
    EXPECT_EQ(dev->GetStats().drawCalls, 3u);
    EXPECT_EQ(dev->GetStats().rejectedDraws, 7u);
    dev->SetVertexShader(kTLFvf);
    // A draw from user memory takes over stream 0 and leaves it empty: the vertex buffer bound
    // above is gone afterwards. Code that mixes both kinds of draw must bind its stream again.
    EXPECT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_POINTLIST, 1, q, sizeof(TLVertex)));
    uint32_t stride = 0;
    EXPECT_EQ(dev->GetStreamSource(0, stride), nullptr);
    ib->Release();
    vb->Release();
}

TEST_F(NullFixture, ClearFillsTheViewportOfTheTarget)
{
    // Covers x 4 to 11 and y 2 to 5. It is set after the first clear, so that one still reaches
    // the whole target.
    PGfxViewport vp = {4, 2, 8, 4, 0.0f, 1.0f};
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET | PGFX_CLEAR_ZBUFFER, 0xFF000000, 0.25f, 0));
    ASSERT_TRUE(dev->SetViewport(vp));
    // Right and bottom edges are exclusive. Cut by the viewport, the first rectangle leaves x 4 to
    // 5 in rows 2 to 5, and the second leaves x 10 to 11 in row 5.
    PGfxRect rects[2] = {{0, 0, 6, 16}, {10, 5, 30, 6}};
    ASSERT_TRUE(dev->Clear(2, rects, PGFX_CLEAR_TARGET, 0xFFFF0000, 1.0f, 0));
    // The second clear passed a depth of 1.0 without the depth flag, so the remembered value stays
    // at 0.25.
    EXPECT_EQ(static_cast<PGfxNullDevice*>(dev)->LastClearZ(), 0.25f);
    EXPECT_FALSE(dev->Clear(0, nullptr, PGFX_CLEAR_STENCIL, 0, 1.0f, 0)); // D16 has no stencil
    // A count of one with no rectangle array is a contradiction and is refused, while a count of
    // zero with null means the whole viewport.
    EXPECT_FALSE(dev->Clear(1, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0));
    std::vector<uint32_t> px = ReadBackBuffer(dev);
    EXPECT_TRUE(PixelIs(px, 32, 4, 2, 0xFF0000, 0));  // viewport and first rectangle
    EXPECT_TRUE(PixelIs(px, 32, 6, 2, 0, 0));         // viewport only
    EXPECT_TRUE(PixelIs(px, 32, 3, 2, 0, 0));         // rectangle only
    EXPECT_TRUE(PixelIs(px, 32, 11, 5, 0xFF0000, 0)); // second rectangle inside the viewport
    EXPECT_TRUE(PixelIs(px, 32, 12, 5, 0, 0));
    // The two refused clears are not counted.
    EXPECT_EQ(dev->GetStats().clears, 2u);
}

TEST_F(NullFixture, CopiesConvertBetweenFormatsAndMatchTheScreenshotPath)
{
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF00FF00, 1.0f, 0));
    PGfxSurface* bb = dev->GetBackBuffer(0, PGFX_BACKBUFFER_TYPE_MONO);
    PGfxSurface* shot = dev->CreateImageSurface(32, 16, PGFX_FMT_X8R8G8B8);
    // Null rectangles with a count of zero copy the whole surface, converting 5-6-5 to 32 bits on
    // the way. Pure green keeps its exact value because a full 6-bit field widens to 0xFF.
    ASSERT_TRUE(dev->CopyRects(bb, nullptr, 0, shot, nullptr));
    PGfxLockedRect lr;
    ASSERT_TRUE(shot->LockRect(lr, nullptr, PGFX_LOCK_READONLY));
    const uint8_t* row = static_cast<const uint8_t*>(lr.pBits);
    // Bytes lie in the order blue, green, red, so green is the second one.
    EXPECT_EQ(row[0], 0x00);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0x00);
    // Surface locks do not nest, unlike those of vertex buffers. The refused lock leaves the first
    // in force, so one unlock is enough and a second one fails.
    EXPECT_FALSE(shot->LockRect(lr, nullptr, 0)); // already locked
    EXPECT_FALSE(dev->CopyRects(bb, nullptr, 0, shot, nullptr)); // a locked destination
    shot->UnlockRect();
    EXPECT_FALSE(shot->UnlockRect());
    // Rectangles and points out of range, the same surface, depth surfaces: refused.
    PGfxRect r = {30, 10, 34, 12};
    EXPECT_FALSE(dev->CopyRects(bb, &r, 1, shot, nullptr));
    PGfxRect ok = {0, 0, 4, 4};
    // The rectangle itself is valid, but four columns placed at x 30 end at 34 in the destination.
    PGfxPoint far = {30, 0};
    EXPECT_FALSE(dev->CopyRects(bb, &ok, 1, shot, &far));
    EXPECT_FALSE(dev->CopyRects(bb, nullptr, 0, bb, nullptr));
    PGfxSurface* depth = dev->GetDepthStencilSurface();
    EXPECT_FALSE(dev->CopyRects(depth, nullptr, 0, shot, nullptr));
    EXPECT_FALSE(depth->LockRect(lr, nullptr, 0));
    depth->Release();
    // Compressed surfaces copy block-aligned rectangles of the same format only.
    PGfxTexture* a = dev->CreateTexture(8, 8, 1, 0, PGFX_FMT_DXT1, PGFX_POOL_MANAGED);
    PGfxTexture* b = dev->CreateTexture(8, 8, 1, 0, PGFX_FMT_DXT1, PGFX_POOL_MANAGED);
    PGfxSurface* sa = a->GetSurfaceLevel(0);
    PGfxSurface* sb = b->GetSurfaceLevel(0);
    ASSERT_TRUE(a->LockRect(0, lr, nullptr, 0));
    // An 8 by 8 DXT1 level is two by two blocks of 8 bytes, 32 bytes in all.
    std::memset(lr.pBits, 0x5A, 32);
    a->UnlockRect(0);
    // The first is the bottom right block. The second has the right size but starts at x 2, inside
    // a block.
    PGfxRect block = {4, 4, 8, 8}, unaligned = {2, 0, 6, 4};
    PGfxPoint origin = {0, 0};
    EXPECT_TRUE(dev->CopyRects(sa, &block, 1, sb, &origin));
    EXPECT_FALSE(dev->CopyRects(sa, &unaligned, 1, sb, &origin));
    EXPECT_FALSE(dev->CopyRects(sa, nullptr, 0, shot, nullptr));
    ASSERT_TRUE(b->LockRect(0, lr, nullptr, PGFX_LOCK_READONLY));
    EXPECT_EQ(static_cast<uint8_t*>(lr.pBits)[0], 0x5A);
    // Byte 8 begins the second block of the destination. It still holds the zero of a new texture,
    // so exactly one block was copied.
    EXPECT_EQ(static_cast<uint8_t*>(lr.pBits)[8], 0x00);
    b->UnlockRect(0);
    PGfxRect misaligned = {1, 0, 4, 4};
    // Locks of compressed levels follow the same block alignment as copies. The texture is
    // unlocked by now, so alignment is the cause of the refusal.
    EXPECT_FALSE(a->LockRect(0, lr, &misaligned, 0));
    sa->Release();
    sb->Release();
    a->Release();
    b->Release();
    shot->Release();
    bb->Release();
}

TEST_F(NullFixture, FrontBufferCarriesTheGammaRampButTheBackBufferDoesNot)
{
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF808080, 1.0f, 0));
    // The ramp acts on what is shown, so the same grey pixel is read twice: through the front
    // buffer with the ramp and from the back buffer without it.
    PGfxGammaRamp ramp;
    for (int i = 0; i < 256; ++i) // (i / 255)^(1 / 2) x 65535, as the renderer computes it
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(std::pow(i / 255.0, 0.5) * 65535.0);
    dev->SetGammaRamp(PGFX_SGR_CALIBRATE, ramp);
    EXPECT_TRUE(dev->Present());
    PGfxSurface* front = dev->CreateImageSurface(32, 16, PGFX_FMT_A8R8G8B8);
    ASSERT_TRUE(dev->GetFrontBuffer(front));
    std::vector<uint32_t> shown = ReadSurface(dev, front);
    // Repeats the ramp's own expression, then keeps the high byte of the 16-bit entry. Five-bit
    // red and blue store 0x80 as 16, which widens to 0x84, and entry 0x84 gives 0xB8. Six-bit
    // green stores 32, which widens to 0x82, and gives 0xB6.
    uint32_t g = uint32_t(std::pow(0x84 / 255.0, 0.5) * 65535.0) >> 8; // 0x80 in 5-6-5 reads as 0x84
    uint32_t g6 = uint32_t(std::pow(0x82 / 255.0, 0.5) * 65535.0) >> 8;
    EXPECT_TRUE(PixelIs(shown, 32, 3, 3, (g << 16) | (g6 << 8) | g, 0));
    std::vector<uint32_t> px = ReadBackBuffer(dev);
    EXPECT_TRUE(PixelIs(px, 32, 3, 3, 0x848284, 0));
    PGfxSurface* small = dev->CreateImageSurface(8, 8, PGFX_FMT_A8R8G8B8);
    // The destination must hold the whole 32 by 16 picture.
    EXPECT_FALSE(dev->GetFrontBuffer(small));
    small->Release();
    front->Release();
    // BeginScene is evaluated first, so Present is called with the scene open. EndScene then
    // closes it before teardown.
    EXPECT_FALSE(dev->BeginScene() && dev->Present()); // no present inside a scene
    dev->EndScene();
}

TEST_F(NullFixture, ReferencesKeepTexturesAliveThroughTheirLevels)
{
    // A level count of 0 asks for the full chain: sides 16, 8, 4, 2 and 1, which are levels 0 to
    // 4.
    PGfxTexture* tex = dev->CreateTexture(16, 16, 0, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->GetLevelCount(), 5u);
    PGfxSurfaceDesc desc;
    ASSERT_TRUE(tex->GetLevelDesc(2, desc));
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_FALSE(tex->GetLevelDesc(5, desc));
    EXPECT_EQ(tex->GetSurfaceLevel(5), nullptr);
    // A level handed out holds a reference to its texture, while references added to the level are
    // counted on the level itself.
    PGfxSurface* level = tex->GetSurfaceLevel(1);
    EXPECT_EQ(tex->RefCount(), 2u);
    EXPECT_EQ(level->AddRef(), 2u);
    EXPECT_EQ(level->Release(), 1u);
    EXPECT_EQ(tex->Release(), 1u); // the level's reference keeps it
    PGfxLockedRect lr;
    ASSERT_TRUE(level->LockRect(lr, nullptr, 0));
    // Level 1 is 8 pixels wide at 4 bytes each, so a row takes 32 bytes.
    EXPECT_EQ(lr.Pitch, 32);
    level->UnlockRect();
    EXPECT_EQ(level->Release(), 0u); // and now both are gone

    // Bound textures, streams and targets hold references of their own.
    PGfxTexture* t2 = dev->CreateTexture(4, 4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    ASSERT_TRUE(dev->SetTexture(0, t2));
    EXPECT_EQ(t2->RefCount(), 2u);
    PGfxBaseTexture* got = dev->GetTexture(0);
    EXPECT_EQ(got, t2);
    // GetTexture adds a reference for the caller, making three. Giving it back leaves the test's
    // own and the stage's.
    EXPECT_EQ(got->Release(), 2u);
    ASSERT_TRUE(dev->SetTexture(0, nullptr));
    EXPECT_EQ(t2->RefCount(), 1u);
    // System-memory textures never go on a stage; they are copied with UpdateTexture.
    PGfxTexture* sys = dev->CreateTexture(4, 4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_SYSTEMMEM);
    EXPECT_FALSE(dev->SetTexture(0, sys));
    sys->Release();
    // Render targets: the inscription surface reports the references left on release.
    PGfxSurface* rt = dev->CreateRenderTarget(256, 64, PGFX_FMT_A8R8G8B8, false);
    rt->AddRef();
    EXPECT_EQ(rt->Release(), 1u);
    // Changing the target also resets the viewport to the full size of the new one. The null depth
    // argument unbinds the old depth surface, which is why the depth clear below fails.
    ASSERT_TRUE(dev->SetRenderTarget(rt, nullptr));
    PGfxViewport vp;
    dev->GetViewport(vp);
    EXPECT_EQ(vp.Width, 256u);
    EXPECT_EQ(vp.Height, 64u);
    EXPECT_FALSE(dev->Clear(0, nullptr, PGFX_CLEAR_ZBUFFER, 0, 1.0f, 0)); // no depth surface now
    PGfxSurface* plain = t2->GetSurfaceLevel(0);
    EXPECT_FALSE(dev->SetRenderTarget(plain, nullptr)); // not made as a render target
    plain->Release();
    EXPECT_EQ(rt->Release(), 1u); // the device still holds it
    PGfxSurface* bb = dev->GetBackBuffer(0, PGFX_BACKBUFFER_TYPE_MONO);
    // Binding the back buffer makes the device drop its reference to the other target, the last
    // one left, so that pointer must not be used after this.
    ASSERT_TRUE(dev->SetRenderTarget(bb, nullptr));
    bb->Release();
    t2->Release();
}

TEST_F(NullFixture, ObjectsOutliveTheirDeviceSafely)
{
    PGfxTexture* tex = dev->CreateTexture(4, 4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    PGfxVertexBuffer* vb = dev->CreateVertexBuffer(64, 0, kTLFvf, PGFX_POOL_DEFAULT);
    PGfxSurface* level = tex->GetSurfaceLevel(0);
    // The count reaches zero with three resources still alive, so resources hold no reference to
    // their device. Their link to it is cleared instead, and their memory can still be locked.
    EXPECT_EQ(dev->Release(), 0u);
    dev = nullptr;
    EXPECT_EQ(tex->GetDevice(), nullptr);
    PGfxLockedRect lr;
    EXPECT_TRUE(level->LockRect(lr, nullptr, 0));
    EXPECT_TRUE(level->UnlockRect());
    void* p;
    EXPECT_TRUE(vb->Lock(0, 0, &p, 0));
    vb->Unlock();
    level->Release();
    tex->Release();
    vb->Release();
}

TEST_F(NullFixture, BuffersReadBackWhatWasWrittenAndCheckTheirRanges)
{
    PGfxVertexBuffer* vb = dev->CreateVertexBuffer(100, 0, kTLFvf, PGFX_POOL_DEFAULT);
    void* p = nullptr;
    // Covers bytes 10 to 29. The second lock, of the whole buffer, sees the new bytes before any
    // unlock, and byte 9 keeps the zero of a new buffer.
    ASSERT_TRUE(vb->Lock(10, 20, &p, 0));
    std::memset(p, 7, 20);
    void* again = nullptr;
    ASSERT_TRUE(vb->Lock(0, 0, &again, PGFX_LOCK_READONLY)); // locks nest
    EXPECT_EQ(static_cast<uint8_t*>(again)[10], 7);
    EXPECT_EQ(static_cast<uint8_t*>(again)[9], 0);
    EXPECT_TRUE(vb->Unlock());
    EXPECT_TRUE(vb->Unlock());
    EXPECT_FALSE(vb->Unlock());
    // The range would end at 110 in a buffer of 100 bytes. The caller's pointer is set to null, so
    // the stale address from the first lock cannot be used by mistake.
    EXPECT_FALSE(vb->Lock(90, 20, &p, 0));
    EXPECT_EQ(p, nullptr);
    // A size of 0 means up to the end, but the offset must still lie within the buffer.
    EXPECT_FALSE(vb->Lock(101, 0, &p, 0));
    EXPECT_FALSE(vb->Lock(0, 0, nullptr, 0));
    PGfxBufferDesc desc;
    vb->GetDesc(desc);
    EXPECT_EQ(desc.Size, 100u);
    EXPECT_EQ(desc.FVF, kTLFvf);
    EXPECT_EQ(dev->CreateVertexBuffer(0, 0, kTLFvf, PGFX_POOL_DEFAULT), nullptr);
    vb->Release();
}

// A draw copies to the backend only the bytes written since the last draw that used the
// buffer: the union of the locked ranges, or what the caller named itself after a lock that
// marks nothing.
TEST_F(NullFixture, DrawsTakeOnlyTheWrittenBytesOfABuffer)
{
    constexpr uint32_t kSize = 10 * sizeof(TLVertex);
    PGfxVertexBuffer* vb = dev->CreateVertexBuffer(kSize, PGFX_USAGE_DYNAMIC, kTLFvf, PGFX_POOL_DEFAULT);
    ASSERT_NE(vb, nullptr);
    dev->SetVertexShader(kTLFvf);
    ASSERT_TRUE(dev->SetStreamSource(0, vb, sizeof(TLVertex)));
    // Returns how far one draw moves the byte counter. The draw uses a single point, so larger
    // results show that the written span is taken whole, whatever the draw reads. Each call also
    // uses up the pending range.
    const auto drawnBytes = [&] {
        const uint64_t before = dev->GetStats().bufferBytes;
        EXPECT_TRUE(dev->DrawPrimitive(PGFX_PT_POINTLIST, 0, 1));
        return dev->GetStats().bufferBytes - before;
    };
    void* p = nullptr;
    ASSERT_TRUE(vb->Lock(0, 0, &p, 0));
    vb->Unlock();
    EXPECT_EQ(drawnBytes(), kSize);
    EXPECT_EQ(drawnBytes(), 0u); // nothing written since

    ASSERT_TRUE(vb->Lock(28, 28, &p, 0));
    vb->Unlock();
    ASSERT_TRUE(vb->Lock(140, 28, &p, 0));
    vb->Unlock();
    // One span is kept, not a list: from 28 to 140 + 28 = 168 makes 140 bytes, including the
    // untouched gap between the two locks.
    EXPECT_EQ(drawnBytes(), 140u); // 28 .. 167, the span of both

    ASSERT_TRUE(vb->Lock(0, 0, &p, PGFX_LOCK_READONLY));
    vb->Unlock();
    ASSERT_TRUE(vb->Lock(0, 0, &p, PGFX_LOCK_NO_DIRTY_UPDATE));
    // The lock is still held during this draw. Neither it nor the read-only one before marked
    // anything.
    EXPECT_EQ(drawnBytes(), 0u);
    vb->AddDirtyRange(56, 4);
    vb->AddDirtyRange(kSize - 8, 100); // cut at the end of the buffer
    vb->AddDirtyRange(kSize, 10);      // wholly past it: nothing
    vb->Unlock();
    // The named ranges join into one span from byte 56 to the end. Without the cut, the span would
    // run past the buffer.
    EXPECT_EQ(drawnBytes(), kSize - 56);
    vb->Release();
}

TEST_F(NullFixture, TexturesFitTheAbilities)
{
    EXPECT_EQ(dev->CreateTexture(4096, 4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED), nullptr); // over 2048
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_DXT1, PGFX_POOL_DEFAULT), nullptr);
    // Same size, format and usage as a valid render target texture. The managed pool is what rules
    // it out.
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED), nullptr);
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, PGFX_FMT_D16, PGFX_POOL_DEFAULT), nullptr);
    EXPECT_EQ(dev->CreateTexture(0, 4, 1, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT), nullptr);
    EXPECT_EQ(dev->CreateDepthStencilSurface(8, 8, PGFX_FMT_A8R8G8B8), nullptr);
    EXPECT_EQ(dev->CreateRenderTarget(8, 8, PGFX_FMT_DXT1, true), nullptr);
    PGfxCubeTexture* cube = dev->CreateCubeTexture(8, 0, 0, PGFX_FMT_A8R8G8B8, PGFX_POOL_MANAGED);
    ASSERT_NE(cube, nullptr);
    // Sides 8, 4, 2 and 1. Faces run from 0 to 5, so face 6 yields null.
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    EXPECT_EQ(cube->GetCubeMapSurface(PGfxCubeFace(6), 0), nullptr);
    cube->Release();
    // UpdateTexture wants a system-memory source whose levels reach the destination's size.
    PGfxTexture* sys = dev->CreateTexture(16, 16, 0, 0, PGFX_FMT_R5G6B5, PGFX_POOL_SYSTEMMEM);
    PGfxTexture* dst = dev->CreateTexture(8, 8, 0, 0, PGFX_FMT_R5G6B5, PGFX_POOL_DEFAULT);
    PGfxLockedRect lr;
    // Level 1 of the source is 8 by 8 and matches level 0 of the destination, so the byte written
    // here must turn up there.
    ASSERT_TRUE(sys->LockRect(1, lr, nullptr, 0));
    static_cast<uint8_t*>(lr.pBits)[0] = 0x1F;
    sys->UnlockRect(1);
    EXPECT_TRUE(dev->UpdateTexture(sys, dst));
    ASSERT_TRUE(dst->LockRect(0, lr, nullptr, PGFX_LOCK_READONLY));
    EXPECT_EQ(static_cast<uint8_t*>(lr.pBits)[0], 0x1F);
    dst->UnlockRect(0);
    EXPECT_FALSE(dev->UpdateTexture(dst, sys));
    PGfxTexture* big = dev->CreateTexture(32, 32, 1, 0, PGFX_FMT_R5G6B5, PGFX_POOL_DEFAULT);
    // No level of a 16 by 16 source is as large as 32 by 32.
    EXPECT_FALSE(dev->UpdateTexture(sys, big));
    big->Release();
    dst->Release();
    sys->Release();
}

// A surface knows whether anything reached it since the device last cleared all of it: a
// backdrop may then be drawn elsewhere and laid in place of the whole picture.
TEST_F(NullFixture, TargetsKnowWhetherAnythingWasDrawnSinceTheirClear)
{
    PGfxSurface* bb = dev->GetBackBuffer(0, PGFX_BACKBUFFER_TYPE_MONO);
    ASSERT_NE(bb, nullptr);
    // A new surface counts as drawn, since nothing has yet given it a known content.
    EXPECT_TRUE(bb->DrawnSinceClear()); // never cleared
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET | PGFX_CLEAR_ZBUFFER, 0, 1.0f, 0));
    EXPECT_FALSE(bb->DrawnSinceClear());
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_ZBUFFER, 0, 1.0f, 0));
    EXPECT_FALSE(bb->DrawnSinceClear()); // depth alone leaves the picture as it was

    dev->SetVertexShader(kTLFvf);
    TLVertex q[4];
    Quad(q, 0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_FALSE(dev->DrawPrimitiveUP(PGfxPrimitiveType(7), 2, q, sizeof(TLVertex)));
    EXPECT_FALSE(bb->DrawnSinceClear()); // a refused draw changes nothing
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)));
    EXPECT_TRUE(bb->DrawnSinceClear());

    // Clears of a part (rectangles, a smaller viewport) leave the rest as it was.
    const PGfxRect rect = {0, 0, 32, 16};
    ASSERT_TRUE(dev->Clear(1, &rect, PGFX_CLEAR_TARGET, 0, 1.0f, 0));
    EXPECT_TRUE(bb->DrawnSinceClear());
    ASSERT_TRUE(dev->SetViewport({0, 0, 16, 16, 0.0f, 1.0f}));
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0));
    EXPECT_TRUE(bb->DrawnSinceClear());
    // The full viewport must be back before the clear, since the mark goes away with a clear of
    // the whole target alone.
    ASSERT_TRUE(dev->SetViewport({0, 0, 32, 16, 0.0f, 1.0f}));
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0));
    EXPECT_FALSE(bb->DrawnSinceClear());

    // Drawing into another target leaves the back buffer's mark; a copy into it sets it.
    PGfxTexture* tex = dev->CreateTexture(8, 8, 1, PGFX_USAGE_RENDERTARGET, PGFX_FMT_A8R8G8B8, PGFX_POOL_DEFAULT);
    ASSERT_NE(tex, nullptr);
    PGfxSurface* level = tex->GetSurfaceLevel(0);
    // This also sets the viewport to the 8 by 8 level, so the clear that follows covers all of it
    // and resets its mark.
    ASSERT_TRUE(dev->SetRenderTarget(level, nullptr));
    ASSERT_TRUE(dev->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0, 1.0f, 0));
    EXPECT_FALSE(level->DrawnSinceClear());
    ASSERT_TRUE(dev->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)));
    EXPECT_TRUE(level->DrawnSinceClear());
    EXPECT_FALSE(bb->DrawnSinceClear());
    const PGfxRect part = {0, 0, 8, 8};
    ASSERT_TRUE(dev->CopyRects(level, &part, 1, bb, nullptr));
    EXPECT_TRUE(bb->DrawnSinceClear());
    ASSERT_TRUE(dev->SetRenderTarget(bb, nullptr));
    level->Release();
    tex->Release();
    bb->Release();
}

TEST_F(NullFixture, DepthIsStretchedOnlyBetweenDepthSurfacesOfOneFormat)
{
    PGfxSurface* big = dev->CreateDepthStencilSurface(32, 16, PGFX_FMT_D16);
    PGfxSurface* small = dev->CreateDepthStencilSurface(16, 8, PGFX_FMT_D16);
    PGfxSurface* colour = dev->CreateRenderTarget(16, 8, PGFX_FMT_A8R8G8B8, false);
    ASSERT_TRUE(big && small && colour);
    // The sizes may differ, and depth can be shrunk or enlarged.
    EXPECT_TRUE(dev->StretchDepth(big, small));
    EXPECT_TRUE(dev->StretchDepth(small, big));
    EXPECT_FALSE(dev->StretchDepth(big, big));
    // The colour surface has the size of the small depth surface, so its kind is what gets it
    // refused, as source or as destination.
    EXPECT_FALSE(dev->StretchDepth(big, colour));
    EXPECT_FALSE(dev->StretchDepth(colour, small));
    EXPECT_FALSE(dev->StretchDepth(nullptr, small));
    EXPECT_FALSE(dev->StretchDepth(big, nullptr));
    colour->Release();
    small->Release();
    big->Release();
}
