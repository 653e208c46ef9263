// 2D shapes on OpenGL (SDL's offscreen driver), read back: a filled circle with its outline
// and the soft fringe outside it. Skips when no OpenGL context can be made.

#include "support/RenderSpace.h"

#include "engine/DFrameImage.h"
#include "engine/DShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using rendertest::GLSpace;

namespace {

uint32_t Pixel(const DFrameImage& img, int x, int y) { return img.pixels[size_t(y) * img.width + x] & 0xFFFFFFu; }

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 255); }

} // namespace

TEST(ShapesGL, AFilledCircleWithItsOutline)
{
    GLSpace gl;
    if (!gl.Open(256, 192))
        GTEST_SKIP() << "no OpenGL context";
    DSpace& s = *gl.space;
    ASSERT_FLOAT_EQ(s.uiScale, 0.25f); // 192 / 768
    DShapes shape;
    ASSERT_TRUE(shape.Init(&s));
    shape.lineWidth = 16.0f; // 4 pixels of core
    shape.edgeWidth = 16.0f; // and 4 of fringe on either side
    // Centre (128, 96) and radius 60 in pixels.
    shape.FillCircle(512, 384, 240, 64, DColor{0, 1, 0, 1}, nullptr);
    ASSERT_TRUE(shape.Build(0, 0, 1, DColors::White));

    s.BeginFrame();
    shape.Render();
    s.EndFrame();
    DFrameImage img;
    ASSERT_TRUE(s.ReadBackBuffer(img));

    // Inside: the fill's green; far outside: the cleared black.
    for (auto [x, y] : {std::pair{128, 96}, {128 + 40, 96}, {128, 96 - 40}, {128 - 28, 96 + 28}})
        EXPECT_EQ(Pixel(img, x, y), 0x00FF00u) << x << ", " << y;
    for (auto [x, y] : {std::pair{2, 2}, {253, 189}, {128 + 75, 96}, {128, 96 + 75}})
        EXPECT_EQ(Pixel(img, x, y), 0u) << x << ", " << y;
    // On the circle: the white core, at the top, at the right and on a diagonal.
    const int d = int(std::lround(60 / std::sqrt(2.0)));
    for (auto [x, y] : {std::pair{128, 96 - 60}, {128 + 60, 96}, {128 + d, 96 + d}}) {
        const uint32_t p = Pixel(img, x, y);
        EXPECT_GE(Channel(p, 16), 240) << x << ", " << y;
        EXPECT_GE(Channel(p, 0), 240) << x << ", " << y;
    }
    // The fringe outside the core fades towards black: grey, between the core and nothing.
    const uint32_t fringe = Pixel(img, 128 + 60 + 4, 96);
    EXPECT_GT(Channel(fringe, 0), 20);
    EXPECT_LT(Channel(fringe, 0), 230);
    EXPECT_LT(Channel(Pixel(img, 128 + 60 + 5, 96), 0), Channel(Pixel(img, 128 + 60 + 3, 96), 0));
}
