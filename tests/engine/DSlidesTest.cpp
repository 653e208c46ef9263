// The slide sequence on a null device: the fade envelope over time, which slides show at a
// play time, their colour, size and place, the side copies of triple-head mode, and the
// pictures' references.

#include "support/RenderSpace.h"
#include "support/TestPaths.h"
#include "support/TexBytes.h"

#include "engine/DSlides.h"
#include "engine/DTexture.h"
#include "engine/DVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using rendertest::NullSpace;

namespace {

DSlideDesc Desc(const char* picture, float offset, float in, float hold, float out)
{
    DSlideDesc d;
    std::snprintf(d.picture, sizeof d.picture, "%s", picture);
    d.startOffset = offset;
    d.fadeIn = in;
    d.hold = hold;
    d.fadeOut = out;
    d.blendMode = 3;
    return d;
}

struct Slides : ::testing::Test {
    NullSpace ns;
    DTexture* pictures[2] = {};
    DSlides slides;

    void SetUp() override
    {
        ASSERT_TRUE(ns.Open(1, 640, 480));
        const char* names[2] = {"misc\\testslide1", "misc\\testslide2"};
        for (int i = 0; i < 2; ++i) {
            const auto file = texbytes::Simple(DTexture::FormatA8R8G8B8, 64, 32, 1).Build();
            pictures[i] = DTexture::CreateFromMemory(S(), names[i], file.data(), file.size(), 0);
            ASSERT_NE(pictures[i], nullptr);
            pictures[i]->refCount = 1; // the test's own reference
        }
        ASSERT_TRUE(slides.Init(S()));
    }
    void TearDown() override
    {
        for (DTexture* p : pictures)
            if (p)
                p->Release();
    }
    DSpace* S() { return ns.space.get(); }
    // Draw calls of one Render at a play time.
    uint64_t DrawsAt(float t)
    {
        slides.playTime = t;
        ns.Device()->ResetStats();
        slides.Render();
        return ns.Device()->GetStats().drawCalls;
    }
    std::vector<DTexture::QuadVertex> Quad(DTexture* t)
    {
        auto* q = static_cast<DTexture::QuadVertex*>(t->quadBuffer->Lock(0, 4));
        std::vector<DTexture::QuadVertex> out(q, q + 4);
        t->quadBuffer->Unlock();
        return out;
    }
};

} // namespace

TEST(SlideEnvelope, FadesInHoldsAndFadesOut)
{
    const DSlideDesc d = Desc("x", 0, 1, 2, 1);
    const DSlideDesc forever = Desc("x", 0, 1, 2, -1);
    const DSlideDesc sudden = Desc("x", 0, 0, 1, 0);
    struct {
        const DSlideDesc* d;
        float f, want; // negative: not shown
    } cases[] = {
        {&d, -0.1f, -1},   {&d, 0, 0},        {&d, 0.25f, 0.25f}, {&d, 1, 1},     {&d, 2.9f, 1},
        {&d, 3.25f, 0.75f}, {&d, 3.9f, 0.1f}, {&d, 4, -1},        {&d, 10, -1},
        {&forever, 3.5f, 1}, {&forever, 1000, 1}, {&forever, 0.5f, 0.5f},
        {&sudden, 0, 1},   {&sudden, 0.99f, 1}, {&sudden, 1, -1},
    };
    for (const auto& c : cases) {
        const float o = DSlides::Envelope(*c.d, c.f);
        if (c.want < 0)
            EXPECT_LT(o, 0.0f) << "f " << c.f;
        else
            EXPECT_NEAR(o, c.want, 1e-6f) << "f " << c.f;
    }
}

TEST_F(Slides, AddCountsTheLengthAndRefusesMissingPictures)
{
    EXPECT_TRUE(slides.Add(Desc("misc\\testslide1", 0, 1, 2, 1)));
    EXPECT_TRUE(slides.Add(Desc("misc\\testslide2", -1, 2, 10, 2)));
    EXPECT_FLOAT_EQ(slides.totalLength, 4 + 13);
    EXPECT_EQ(slides.slides.count, 2);
    EXPECT_FALSE(slides.Add(Desc("misc\\no such slide", 0, 1, 1, 1)));
    EXPECT_EQ(slides.slides.count, 2);
    EXPECT_FLOAT_EQ(slides.totalLength, 17);
    // A slide knows its picture's size from the start, and takes the picture only to show it.
    EXPECT_EQ(slides.slides.first->width, 64);
    EXPECT_EQ(slides.slides.first->height, 32);
    EXPECT_EQ(slides.slides.first->picture, nullptr);
    EXPECT_EQ(pictures[0]->refCount, 1);
    slides.Advance(0.5f);
    slides.Advance(0.25f);
    EXPECT_FLOAT_EQ(slides.playTime, 0.75f);
}

TEST_F(Slides, PlayBackToBackOrOverlapping)
{
    slides.Add(Desc("misc\\testslide1", 0, 1, 2, 1));
    slides.Add(Desc("misc\\testslide2", 0, 1, 2, 1));
    struct {
        float t;
        uint64_t draws;
    } backToBack[] = {{0.5f, 1}, {3.5f, 1}, {4.5f, 1}, {7.9f, 1}, {8.0f, 0}, {-1, 0}};
    for (const auto& c : backToBack)
        EXPECT_EQ(DrawsAt(c.t), c.draws) << "t " << c.t;
    // The second 1 s earlier: it fades in while the first fades out, and ends 1 s earlier.
    DSlides overlap;
    overlap.Init(S());
    overlap.Add(Desc("misc\\testslide1", 0, 1, 2, 1));
    overlap.Add(Desc("misc\\testslide2", -1, 1, 2, 1));
    EXPECT_FLOAT_EQ(overlap.totalLength, 7);
    struct {
        float t;
        uint64_t draws;
    } overlapping[] = {{2.5f, 1}, {3.5f, 2}, {4.5f, 1}, {6.9f, 1}, {7.0f, 0}};
    for (const auto& c : overlapping) {
        overlap.playTime = c.t;
        ns.Device()->ResetStats();
        overlap.Render();
        EXPECT_EQ(ns.Device()->GetStats().drawCalls, c.draws) << "t " << c.t;
    }
    EXPECT_EQ(ns.Device()->GetRenderState(PGFX_RS_ALPHABLENDENABLE), 0u);
}

TEST_F(Slides, ColourSizeAndPlace)
{
    DSlideDesc d = Desc("misc\\testslide1", 0.5f, 2, 1, 1);
    d.scaleX = 2;
    d.scaleY = 3;
    d.start = {0, 0.5f, 1, 1};
    d.full = {1, 1, 1, 0.5f};
    ASSERT_TRUE(slides.Add(d));
    EXPECT_EQ(DrawsAt(1.5f), 1u); // envelope 0.5: t = 0.25
    auto q = Quad(pictures[0]);
    // rgb = 0.5 x (start + 0.25 (full - start)), alpha = start + 0.25 (full - start)
    const DColor want = {0.5f * 0.25f, 0.5f * (0.5f + 0.125f), 0.5f * 1.0f, 1.0f - 0.125f};
    EXPECT_EQ(q[0].colour, want.ToARGB());
    // 128 x 96 in the middle of 640 x 480.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const auto& v : q) {
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    }
    EXPECT_FLOAT_EQ(x0, 256);
    EXPECT_FLOAT_EQ(x1, 384);
    EXPECT_FLOAT_EQ(y0, 192);
    EXPECT_FLOAT_EQ(y1, 288);
    // Held at full strength.
    DrawsAt(3.0f);
    EXPECT_EQ(Quad(pictures[0])[0].colour, DColor({1, 1, 1, 0.5f}).ToARGB());
}

TEST_F(Slides, TripleHeadDrawsDimmerCopiesBesideIt)
{
    S()->tripleHead = 2;
    DSlideDesc d = Desc("misc\\testslide1", 0, 1, 1, 1);
    d.start = {0, 0, 0, 1};
    ASSERT_TRUE(slides.Add(d));
    EXPECT_EQ(DrawsAt(1.5f), 3u);
    const auto right = Quad(pictures[0]); // the last copy drawn: a third of the width to the right
    float x0 = 1e9f;
    for (const auto& v : right)
        x0 = std::min(x0, v.x);
    EXPECT_FLOAT_EQ(x0, (640 - 64) / 2.0f + 640 / 3.0f);
    EXPECT_EQ(right[0].colour, 0xFFFFFFFFu); // at full strength the sides are as bright
    DrawsAt(0.5f);                           // envelope 0.5, t 0.25
    const DColor side = {0.5f * 0.25f * 0.25f, 0.5f * 0.25f * 0.25f, 0.5f * 0.25f * 0.25f, 1.0f};
    EXPECT_EQ(Quad(pictures[0])[0].colour, side.ToARGB());
}

TEST_F(Slides, TheSequenceReleasesItsPictures)
{
    {
        DSlides local;
        local.Init(S());
        ASSERT_TRUE(local.Add(Desc("misc\\testslide1", 0, 1, 1, 1)));
        ASSERT_TRUE(local.Add(Desc("misc\\testslide1", 0, 1, 1, 1)));
        local.texture = S()->GetTexture("misc\\testslide2");
        local.playTime = 2.5f; // the first shows, the second begins within the lead
        local.Render();
        EXPECT_EQ(pictures[0]->refCount, 3);
        EXPECT_EQ(pictures[1]->refCount, 2);
    }
    EXPECT_EQ(pictures[0]->refCount, 1);
    EXPECT_EQ(pictures[1]->refCount, 1);
}

TEST_F(Slides, APictureIsHeldFromJustBeforeItsSlideUntilTheSlideIsOver)
{
    ASSERT_TRUE(slides.Add(Desc("misc\\testslide1", 0, 1, 2, 1))); // 0 .. 4
    ASSERT_TRUE(slides.Add(Desc("misc\\testslide2", 0, 1, 2, 1))); // 4 .. 8
    struct {
        float t;
        int32_t first, second; // reference counts, the test's own included
    } cases[] = {
        {0.0f, 2, 1},
        {4.0f - 1.2f * DSlides::Lead, 2, 1},
        {4.0f - 0.8f * DSlides::Lead, 2, 2}, // the second is less than a lead away
        {4.5f, 1, 2},
        {9.0f, 1, 1},
        {0.5f, 2, 1}, // played again from the start (the closing slides)
    };
    for (const auto& c : cases) {
        DrawsAt(c.t);
        EXPECT_EQ(pictures[0]->refCount, c.first) << "t " << c.t;
        EXPECT_EQ(pictures[1]->refCount, c.second) << "t " << c.t;
    }
}

// A slide held from an earlier time takes its picture from then on, however far off the slide
// still is, and draws nothing before its time; played again from before that time, it lets go.
TEST_F(Slides, ASlideHeldAheadTakesItsPictureFromThatTime)
{
    ASSERT_TRUE(slides.Add(Desc("misc\\testslide1", 0, 1, 2, 1)));  // 0 .. 4
    ASSERT_TRUE(slides.Add(Desc("misc\\testslide2", 20, 1, 2, 1))); // 24 .. 28
    slides.slides.last->heldFrom = 2.0f;
    struct {
        float t;
        int32_t second; // its reference count, the test's own included
        uint64_t draws;
    } cases[] = {
        {1.0f, 1, 1}, {2.0f, 2, 1}, {10.0f, 2, 0}, {25.0f, 2, 1}, {29.0f, 1, 0}, {12.0f, 2, 0}, {0.5f, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrawsAt(c.t), c.draws) << "t " << c.t;
        EXPECT_EQ(pictures[1]->refCount, c.second) << "t " << c.t;
    }
}

// A picture whose file turns out damaged when its slide comes (its size, read from the head
// of the file when the slide was added, came whole) leaves the slide dark and is named once,
// with what is wrong with it.
TEST(SlidePictures, ADamagedPictureLeavesItsSlideDarkAndIsNamedOnce)
{
    rendertest::LooseFiles files;
    NullSpace ns;
    ASSERT_TRUE(ns.Open(1, 640, 480));
    const std::string dir = testpaths::MakeTempDir("slidecut");
    std::vector<uint8_t> cut = texbytes::Simple(DTexture::FormatA8R8G8B8, 64, 32, 1).Build();
    cut.resize(cut.size() / 2);
    std::ofstream(dir + "/cut.tex", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    std::snprintf(ns.space->texturePath, sizeof ns.space->texturePath, "%s/", dir.c_str());

    DSlides slides;
    ASSERT_TRUE(slides.Init(ns.space.get()));
    ASSERT_TRUE(slides.Add(Desc("cut", 0, 1, 2, 1)));
    testing::internal::CaptureStderr();
    for (float t : {0.5f, 1.5f, 3.5f}) {
        slides.playTime = t;
        ns.Device()->ResetStats();
        slides.Render();
        EXPECT_EQ(ns.Device()->GetStats().drawCalls, 0u) << "t " << t;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("kestrune: cannot show ", 0), 0u) << said;
    EXPECT_NE(said.find("cut.tex: not a texture this device can use (cut short or damaged); its slide stays dark\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    std::filesystem::remove_all(dir);
}
