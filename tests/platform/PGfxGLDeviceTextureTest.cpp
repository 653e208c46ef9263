// The OpenGL device's textures, headless: every format sampled, levels written whole and in
// bands, render-target textures and cube faces, and copies between surfaces and levels.

#include "PGfxGLDeviceFixture.h"

#include "platform/PGfxGL.h"
#include "platform/PGfxGLDevice.h"

#include <SDL2/SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace gfxtest;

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

// A renderer that draws on the CPU is given a compressed texture's texels decoded (its own
// sampling code for blocks costs far more to build); another that takes compressed textures
// keeps the blocks. Either way the texture samples as its block says.
TEST_F(GLDevice, CompressedTexturesAreDecodedForASoftwareRenderer)
{
    const bool software = PGfxGL::IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const bool blocks = !software && PGfxGL::HasExtension("GL_EXT_texture_compression_s3tc");
    for (PGfxFormat f : {PGFX_FMT_DXT1, PGFX_FMT_DXT5}) {
        const std::vector<uint8_t> block = DxtBlock(f);
        uint32_t want[16];
        ASSERT_TRUE(PGfxPixels::DecodeBlocks(f, block.data(), uint32_t(block.size()), 4, 4, want, 4));
        PGfxTexture* tex = MakeTexture(dev, f, 4, 4, block);
        ASSERT_NE(tex, nullptr);
        const std::vector<uint32_t> px = SampleToTarget(dev, tex, 4, 4, s_gl.backBuffer, s_gl.depth);
        // The texture drawn last is still bound to the first unit.
        GLint name = 0, width = 0, height = 0, compressed = -1;
        auto activeTexture = reinterpret_cast<PFNGLACTIVETEXTUREPROC>(SDL_GL_GetProcAddress("glActiveTexture"));
        ASSERT_NE(activeTexture, nullptr);
        activeTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        EXPECT_NE(name, 0) << "format " << int(f);
        EXPECT_EQ(width, 4);
        EXPECT_EQ(height, 4);
        EXPECT_EQ(compressed != 0, blocks) << "renderer " << glGetString(GL_RENDERER);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_TRUE(PixelIs(px, 8, x, y, want[y * 4 + x], 1, true)) << "texel " << x << "," << y;
        tex->Release();
    }
}

TEST(GLSoftwareRenderer, TellsRenderersThatDrawOnTheCpuByName)
{
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa DRI Intel(R) HD Graphics 620 (KBL GT2)", false},
        {"Software Rasterizer", true},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PGfxGL::IsSoftwareRenderer(c.renderer), c.software) << (c.renderer ? c.renderer : "(none)");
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
