// The loading animation: the frame a tick shows, one present per new frame, the back buffer
// left as it was (also in the middle of a scene), and on OpenGL the frame's real pixels with
// the keyed colour transparent.

#include "support/RenderSpace.h"

#include "engine/DFrameImage.h"
#include "engine/DTexture.h"
#include "gui/DLoadingAnim.h"
#include "platform/PGfxPixels.h"

#include <gtest/gtest.h>

using rendertest::GLSpace;
using rendertest::LooseFiles;
using rendertest::NullSpace;

namespace {

// The strip's pixels as the texture holds them.
std::vector<uint32_t> StripPixels(DTexture* t, uint32_t& width)
{
    PGfxSurfaceDesc desc;
    PGfxLockedRect lr;
    std::vector<uint32_t> px;
    if (!t->texture->GetLevelDesc(0, desc) || !t->texture->LockRect(0, lr, nullptr, PGFX_LOCK_READONLY))
        return px;
    px.resize(size_t(desc.Width) * desc.Height);
    PGfxPixels::ImageToArgb(desc.Format, static_cast<const uint8_t*>(lr.pBits), uint32_t(lr.Pitch), desc.Width,
                            desc.Height, px.data());
    t->texture->UnlockRect(0);
    width = desc.Width;
    return px;
}

} // namespace

TEST(LoadingAnim, FrameOfTheTickCount)
{
    DLoadingAnim anim;
    anim.frameCount = 16;
    EXPECT_EQ(anim.FrameOf(1), 0);
    EXPECT_EQ(anim.FrameOf(9), 0);
    EXPECT_EQ(anim.FrameOf(10), 1);
    EXPECT_EQ(anim.FrameOf(19), 1);
    EXPECT_EQ(anim.FrameOf(159), 15);
    EXPECT_EQ(anim.FrameOf(160), 0);
}

TEST(LoadingAnim, InitNeedsTheStrip)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open());
    DLoadingAnim missing;
    EXPECT_FALSE(missing.Init(ns.space.get(), 10, 12, "misc\\no strip", 64, 64, 16, 0xFF));
    EXPECT_EQ(missing.x, 10); // the position is kept, the rest left unset
    EXPECT_EQ(missing.frameCount, 0);
    missing.Tick(); // harmless
    DLoadingAnim anim;
    ASSERT_TRUE(anim.Init(ns.space.get(), 10, 12, "misc\\loading", 64, 64, 16, 0xFF));
    EXPECT_EQ(anim.strip->refCount, 1);
    EXPECT_EQ(anim.strip->width, 1024);
    anim.Free();
    EXPECT_EQ(anim.strip, nullptr);
    EXPECT_EQ(ns.space->textures.count, 0);
}

TEST(LoadingAnim, TicksPresentEachNewFrameOnceAndLeaveTheBackBuffer)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 200, 100));
    PGfxDevice* d = ns.Device();
    DLoadingAnim anim;
    ASSERT_TRUE(anim.Init(ns.space.get(), 10, 10, "misc\\loading", 64, 64, 16, 0xFF));
    d->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF123456u, 1.0f, 0);
    DFrameImage before;
    ASSERT_TRUE(ns.space->ReadBackBuffer(before));
    d->ResetStats();
    anim.presentInterval = 0.0; // every frame shown when it is due

    anim.Tick();
    EXPECT_EQ(anim.shownFrame, 0);
    EXPECT_EQ(d->GetStats().presents, 1u);
    for (int i = 2; i <= 9; ++i)
        anim.Tick(); // still frame 0: nothing more to show
    EXPECT_EQ(d->GetStats().presents, 1u);
    anim.Tick(); // tick 10: frame 1
    EXPECT_EQ(anim.shownFrame, 1);
    EXPECT_EQ(d->GetStats().presents, 2u);
    EXPECT_EQ(anim.presents, 2u);
    for (int i = 11; i <= 160; ++i)
        anim.Tick();
    EXPECT_EQ(anim.tickCount, 160u);
    EXPECT_EQ(anim.shownFrame, 0); // round again
    EXPECT_EQ(anim.presents, 17u);

    DFrameImage after;
    ASSERT_TRUE(ns.space->ReadBackBuffer(after));
    EXPECT_EQ(after.pixels, before.pixels);
}

// Ticks that come faster than the shortest time between two frames shown leave a frame
// that is due for a later tick: the first frame shows at once, the next once the time has
// passed, and it is the frame the tick count says then.
TEST(LoadingAnim, AFrameDueTooSoonAfterTheLastWaitsForALaterTick)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 200, 100));
    DLoadingAnim anim;
    ASSERT_TRUE(anim.Init(ns.space.get(), 10, 10, "misc\\loading", 64, 64, 16, 0xFF));
    static double now = 100.0;
    anim.clock = [] { return now; };
    anim.presentInterval = 0.05;

    anim.Tick(); // the first frame: at once
    EXPECT_EQ(anim.presents, 1u);
    for (int i = 2; i <= 35; ++i) {
        now += 0.001; // 34 ticks in 34 ms: frames 1, 2 and 3 fall due
        anim.Tick();
    }
    EXPECT_EQ(anim.presents, 1u);
    EXPECT_EQ(anim.shownFrame, 0);
    now += 0.02; // 54 ms after the first
    anim.Tick();
    EXPECT_EQ(anim.presents, 2u);
    EXPECT_EQ(anim.shownFrame, 3); // tick 36
    anim.Tick(); // still frame 3
    now += 0.1;
    anim.Tick(); // due time passed, but no new frame yet
    EXPECT_EQ(anim.presents, 2u);
    for (int i = 39; i <= 40; ++i)
        anim.Tick();
    EXPECT_EQ(anim.shownFrame, 4);
    EXPECT_EQ(anim.presents, 3u);
}

TEST(LoadingAnim, InsideASceneTheSceneGoesOn)
{
    LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 100, 50));
    DLoadingAnim anim;
    ASSERT_TRUE(anim.Init(ns.space.get(), 60, 20, "misc\\loading", 64, 64, 16, 0xFF)); // partly off screen
    ns.space->BeginFrame();
    ns.Device()->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    anim.Tick();
    EXPECT_EQ(anim.presents, 1u);
    EXPECT_TRUE(ns.space->InFrame());
    EXPECT_TRUE(ns.Device()->EndScene()); // the scene was begun again
    DFrameImage img;
    ASSERT_TRUE(ns.space->ReadBackBuffer(img));
    for (uint32_t p : img.pixels)
        ASSERT_EQ(p, 0x00FF00u);
}

TEST(LoadingAnim, FramesShowOnOpenGLWithTheKeyTransparent)
{
    LooseFiles files;
    GLSpace gl;
    if (!gl.Open(160, 96))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    DLoadingAnim anim;
    ASSERT_TRUE(anim.Init(&s, 10, 20, "misc\\loading", 64, 64, 16, 0xFF));
    uint32_t stripWidth = 0;
    std::vector<uint32_t> strip = StripPixels(anim.strip, stripWidth);
    ASSERT_EQ(stripWidth, 1024u);

    const uint32_t background = 0x204060u;
    for (int frame : {0, 5, 15}) {
        s.device->Clear(0, nullptr, PGFX_CLEAR_TARGET, 0xFF000000u | background, 1.0f, 0);
        ASSERT_TRUE(anim.DrawFrame(frame));
        DFrameImage img;
        ASSERT_TRUE(s.ReadBackBuffer(img));
        int keyed = 0, opaque = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t src = strip[size_t(y) * 1024 + size_t(frame * 64 + x)];
                const uint32_t got = img.pixels[size_t(20 + y) * 160 + size_t(10 + x)];
                if ((src >> 24) == 0) {
                    ASSERT_EQ(got, background) << "frame " << frame << " at " << x << ", " << y;
                    ++keyed;
                } else if ((src >> 24) == 255) {
                    ASSERT_EQ(got, src & 0xFFFFFF) << "frame " << frame << " at " << x << ", " << y;
                    ++opaque;
                }
            }
        EXPECT_GT(keyed, 100) << "the corners are keyed out";
        EXPECT_GT(opaque, 1000);
        EXPECT_EQ(img.pixels[size_t(19) * 160 + 10], background); // nothing outside the frame
        EXPECT_EQ(img.pixels[size_t(20) * 160 + 74], background);
        anim.Restore();
        ASSERT_TRUE(s.ReadBackBuffer(img));
        EXPECT_EQ(img.pixels[size_t(20 + 32) * 160 + 10 + 32], background);
    }
    // A tick shows it and leaves the back buffer as it was.
    anim.Tick();
    EXPECT_EQ(anim.presents, 1u);
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));
    EXPECT_EQ(img.pixels[size_t(20 + 32) * 160 + 10 + 32], background);
}
