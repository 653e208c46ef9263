// Inscriptions: text baked into a texture through one render-target surface that all of them
// share (its reference count), and the frame around every level of the baked texture. The
// pictures are read back on OpenGL.

#include "support/RenderSpace.h"

#include "gui/DInscription.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "platform/PGfxDevice.h"

#include <gtest/gtest.h>

using rendertest::GLSpace;
using rendertest::LooseFiles;
using rendertest::NullSpace;

namespace inscription_test {

namespace {

PGfxSurface* CurrentTarget(PGfxDevice* device)
{
    PGfxSurface* t = device->GetRenderTarget();
    if (t)
        t->Release();
    return t;
}

struct Targets : ::testing::Test {
    NullSpace ns;
    void SetUp() override { ASSERT_TRUE(ns.Open(1, 320, 240)); }
    DSpace* S() { return ns.space.get(); }
};

} // namespace

TEST_F(Targets, InscriptionsShareOneSurfaceAndBakeTheirTexture)
{
    LooseFiles files;
    DInscription a, b;
    EXPECT_FALSE(a.End()); // nothing begun
    ASSERT_TRUE(a.Init(S(), 256, 64));
    ASSERT_TRUE(b.Init(S(), 256, 64));
    ASSERT_NE(a.texture->texture, nullptr);
    EXPECT_EQ(a.texture->texture->GetLevelCount(), 9u); // 256 x 64 down to 1 x 1
    EXPECT_EQ(DInscription::SharedSurface(), nullptr);

    ASSERT_TRUE(a.Begin("fonts\\ocr", 0x00000D1Au));
    PGfxSurface* shared = DInscription::SharedSurface();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->Width(), 256u);
    EXPECT_EQ(shared->Height(), 64u);
    EXPECT_EQ(CurrentTarget(S()->device), shared);
    EXPECT_FALSE(a.Begin("fonts\\ocr", 0)); // one text at a time
    EXPECT_TRUE(a.End());
    EXPECT_EQ(CurrentTarget(S()->device), S()->backBuffer);
    // Every pixel of every level is the background (there is no text).
    PGfxTexture* t = a.texture->texture;
    for (uint32_t level = 0; level < t->GetLevelCount(); ++level) {
        PGfxLockedRect r;
        ASSERT_TRUE(t->LockRect(level, r, nullptr, 0));
        PGfxSurfaceDesc d;
        t->GetLevelDesc(level, d);
        const auto* px = static_cast<const uint32_t*>(r.pBits);
        EXPECT_EQ(px[0], 0x00000D1Au) << level;
        EXPECT_EQ(px[(d.Height - 1) * (r.Pitch / 4) + d.Width - 1], 0x00000D1Au) << level;
        t->UnlockRect(level);
    }

    // More texts do not take more references; a second inscription takes one.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.Begin("fonts\\ocr", 0xFF000000u));
        ASSERT_TRUE(a.End());
    }
    EXPECT_EQ(shared->RefCount(), 1u);
    ASSERT_TRUE(b.Begin("fonts\\ocr", 0));
    EXPECT_EQ(DInscription::SharedSurface(), shared);
    EXPECT_EQ(shared->RefCount(), 3u); // two inscriptions, and the device drawing into it
    EXPECT_FALSE(b.Begin("fonts\\no_such_font", 0));
    a.Destroy();
    EXPECT_EQ(DInscription::SharedSurface(), shared);
    b.Destroy(); // ends its open text, then gives the surface back
    EXPECT_EQ(DInscription::SharedSurface(), nullptr);
    EXPECT_EQ(b.texture, nullptr);

    // A missing font fails the begin cleanly.
    DInscription c;
    ASSERT_TRUE(c.Init(S(), 256, 64));
    EXPECT_FALSE(c.Begin("fonts\\no_such_font", 0));
    EXPECT_FALSE(c.End());
}

TEST(TargetsGL, EveryInscriptionLevelHasAFrameInTheBackground)
{
    LooseFiles files;
    GLSpace gl;
    if (!gl.Open(64, 64))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    DInscription ins;
    ASSERT_TRUE(ins.Init(&s, 256, 64));
    const uint32_t background = 0xFF0000FFu, ink = 0xFFFFFF00u;
    ASSERT_TRUE(ins.Begin("fonts\\ocr", background));
    s.device->Clear(0, nullptr, PGFX_CLEAR_TARGET, ink, 1.0f, 0); // stands in for text over it all
    ASSERT_TRUE(ins.End());
    PGfxTexture* t = ins.texture->texture;
    for (uint32_t level = 0; level < t->GetLevelCount(); ++level) {
        PGfxSurfaceDesc d;
        t->GetLevelDesc(level, d);
        PGfxLockedRect r;
        ASSERT_TRUE(t->LockRect(level, r, nullptr, 0));
        const auto* px = static_cast<const uint32_t*>(r.pBits);
        auto at = [&](uint32_t x, uint32_t y) { return px[y * (r.Pitch / 4) + x]; };
        int wrong = 0;
        for (uint32_t y = 0; y < d.Height; ++y)
            for (uint32_t x = 0; x < d.Width; ++x) {
                const bool ring = x == 0 || y == 0 || x == d.Width - 1 || y == d.Height - 1;
                if (ring && at(x, y) != background)
                    ++wrong;
                if (!ring && d.Width > 2 && d.Height > 2 && at(x, y) != background && (at(x, y) & 0xFFFF00) == 0)
                    ++wrong; // inside: the ink, blurred at most by the levels above
            }
        EXPECT_EQ(wrong, 0) << "level " << level << " (" << d.Width << " x " << d.Height << ")";
        t->UnlockRect(level);
    }
    ins.Destroy();
}

} // namespace inscription_test
