// The read-back surface: growth in steps, the format it takes, locking, and on OpenGL the
// screen pixels it receives from the back buffer.

#include "support/RenderSpace.h"

#include "engine/DReadbackSurface.h"
#include "engine/DTexture.h"

#include <gtest/gtest.h>

#include <memory>

using rendertest::GLSpace;
using rendertest::NullSpace;

TEST(ReadbackSurface, GrowsInStepsAndNeverShrinks)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1));
    // The first two numbers are the steps by which width and height grow, and a format of 0 takes
    // the back buffer's. No texture is made until Reserve is called.
    std::unique_ptr<DReadbackSurface> r(DReadbackSurface::Create(ns.space.get(), 256, 64, 0));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, ns.space->backBufferFormat);
    EXPECT_TRUE(r->is32Bit);
    EXPECT_EQ(r->texture, nullptr);
    int pitch = -1;
    // Without a surface Lock still writes the pitch: it starts at -1 here and must come back as 0.
    EXPECT_EQ(r->Lock(&pitch), nullptr) << "no surface yet";
    EXPECT_EQ(pitch, 0);

    // Each side is rounded up to a whole number of its steps: 300 becomes 2 * 256 = 512, and 100
    // becomes 2 * 64 = 128.
    ASSERT_TRUE(r->Reserve(300, 100));
    EXPECT_EQ(r->width, 512);
    EXPECT_EQ(r->height, 128);
    PGfxSurfaceDesc desc;
    ASSERT_TRUE(r->surface->GetDesc(desc));
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 128u);
    EXPECT_EQ(r->texture->GetLevelCount(), 1u);
    EXPECT_EQ(r->texture->Pool(), PGFX_POOL_MANAGED);

    PGfxTexture* kept = r->texture;
    // 200 x 100 fits in the 512 x 128 already held, so the very same texture must stay.
    ASSERT_TRUE(r->Reserve(200, 100));
    EXPECT_EQ(r->texture, kept);
    EXPECT_EQ(r->width, 512);

    // 129 is one more than the 128 rows held, so the height goes to 3 * 64 = 192. The width asked
    // for is smaller than 512 and must not pull it down.
    ASSERT_TRUE(r->Reserve(100, 129)); // only the height grows, by one step
    EXPECT_EQ(r->width, 512);
    EXPECT_EQ(r->height, 192);

    uint8_t* p = r->Lock(&pitch);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(pitch, 512 * 4);
    EXPECT_EQ(r->Lock(&pitch), p) << "a second lock hands out the same pixels";
    // Locks are not counted: one Unlock ends both and clears the pointer.
    r->Unlock();
    EXPECT_EQ(r->lockPtr, nullptr);

    // A failed Reserve does not keep the old surface. The sizes return to 0 and the texture
    // pointer to null, so the earlier pixels are gone.
    EXPECT_FALSE(r->Reserve(1 << 20, 10)) << "beyond any texture";
    EXPECT_EQ(r->width, 0);
    EXPECT_EQ(r->texture, nullptr);
    EXPECT_EQ(DReadbackSurface::Create(ns.space.get(), 0, 64, 0), nullptr);
}

TEST(ReadbackSurface, FormatOfItsOwn)
{
    NullSpace ns;
    ASSERT_TRUE(ns.Open(0)); // a 16-bit back buffer
    std::unique_ptr<DReadbackSurface> r(DReadbackSurface::Create(ns.space.get(), 16, 16, 0));
    EXPECT_EQ(r->format, PGFX_FMT_R5G6B5);
    EXPECT_FALSE(r->is32Bit);
    std::unique_ptr<DReadbackSurface> own(DReadbackSurface::Create(ns.space.get(), 16, 16, PGFX_FMT_A8R8G8B8));
    EXPECT_EQ(own->format, PGFX_FMT_A8R8G8B8);
    EXPECT_TRUE(own->is32Bit);
}

TEST(ReadbackSurfaceGL, ReceivesBackBufferPixels)
{
    GLSpace gl;
    if (!gl.Open(64, 32))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    std::unique_ptr<DReadbackSurface> r(DReadbackSurface::Create(&s, 8, 8, 0));
    // With steps of 8 this makes an 8 x 8 surface, larger than the box copied into its top left
    // corner.
    ASSERT_TRUE(r->Reserve(4, 4));

    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    const uint32_t colour = 0xFF20C040;
    // The square covers pixels 10 to 13 both ways. Copied from 11, columns 0 to 2 of the box hold
    // its colour and column 3, which is pixel 14, the cleared black.
    const Vertex q[4] = {{10, 14, 0, 1, colour, 0, 0}, {10, 10, 0, 1, colour, 0, 0}, {14, 14, 0, 1, colour, 0, 0},
                         {14, 10, 0, 1, colour, 0, 0}};
    s.BeginFrame();
    s.DisableStage(0);
    s.device->SetVertexShader(DTexture::QuadFvf);
    s.device->DrawPrimitiveUP(PGFX_PT_TRIANGLESTRIP, 2, q, sizeof(Vertex));
    s.EndFrame();
    // The 4 x 4 box from (11, 11): three rows and columns of the square, then background.
    const PGfxRect rect = {11, 11, 15, 15};
    const PGfxPoint corner = {0, 0};
    ASSERT_TRUE(s.device->CopyRects(s.backBuffer, &rect, 1, r->surface, &corner));
    int pitch = 0;
    const uint8_t* p = r->Lock(&pitch);
    ASSERT_NE(p, nullptr);
    // The pitch is in bytes, so the row is found before the cast to pixels. The mask drops the top
    // byte, which need not hold the alpha that was drawn.
    auto at = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(p + y * pitch)[x] & 0xFFFFFF; };
    EXPECT_EQ(at(0, 0), colour & 0xFFFFFF);
    EXPECT_EQ(at(2, 2), colour & 0xFFFFFF);
    EXPECT_EQ(at(3, 0), 0u);
    EXPECT_EQ(at(0, 3), 0u);
    r->Unlock();
}
