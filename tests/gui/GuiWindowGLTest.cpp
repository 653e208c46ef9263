// The showcase window "guitest" on OpenGL, read back at 1024 x 768 and at 1280 x 960 (UI
// scale 1.25): its pieces land where their virtual coordinates times the scale say, and its
// text line is as wide as the text measured in upper case.

#include "GuiRig.h"

#include "gui/DGuiEditBox.h"
#include "gui/DTextLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace guitest;

namespace {

struct Size {
    int width, height;
};

class WindowPixels : public testing::TestWithParam<Size> {};

// The window sits at (112, 84); the red block at (20, 50), 40 x 20 inside it.
constexpr float WindowX = 112, WindowY = 84;

TEST_P(WindowPixels, ComponentsLandWhereTheirCoordinatesTimesTheScaleSay)
{
    const Size size = GetParam();
    Rig rig;
    if (!rig.OpenGL(size.width, size.height))
        GTEST_SKIP() << "no OpenGL context";
    const float s = rig.space->uiScale;
    ASSERT_FLOAT_EQ(s, float(size.height) / 768.0f);
    Screen screen;
    screen.name = "guitest";
    screen.window = rig.manager->LoadWindow("guitest", &screen, "guitest");
    ASSERT_NE(screen.window, nullptr);
    ASSERT_TRUE(screen.window->Show());
    rig.Frame(0.016f);
    const DFrameImage img = rig.Read();

    // The block: snapped corners, the right and bottom edges half a pixel further out.
    const int x0 = int(std::round((WindowX + 20) * s)), x1 = int(std::round((WindowX + 60) * s));
    const int y0 = int(std::round((WindowY + 50) * s)), y1 = int(std::round((WindowY + 70) * s));
    for (int y : {y0, (y0 + y1) / 2, y1})
        for (int x : {x0, (x0 + x1) / 2, x1})
            EXPECT_EQ(Pixel(img, x, y), 0xFF0000u) << x << ", " << y;
    for (auto [x, y] : {std::pair{x0 - 1, (y0 + y1) / 2}, {x1 + 1, (y0 + y1) / 2}, {(x0 + x1) / 2, y0 - 1},
                        {(x0 + x1) / 2, y1 + 1}})
        EXPECT_NE(Pixel(img, x, y), 0xFF0000u) << x << ", " << y;

    // Outside the window: nothing was drawn.
    EXPECT_EQ(Pixel(img, int(WindowX * s) - 3, int(WindowY * s) - 3), 0u);
    // The close button's 18 x 13 block at (770, 4) in colour #10 (0.95, 0.30, 0.25).
    EXPECT_EQ(Pixel(img, int((WindowX + 779) * s), int((WindowY + 10) * s)), 0xF24D40u);
    if (const char* shot = std::getenv("KESTRUNE_GUI_SHOT"))
        rig.space->SaveScreenshot(shot);
}

TEST_P(WindowPixels, TheTextLineIsAsWideAsItsUpperCaseMeasure)
{
    const Size size = GetParam();
    Rig rig;
    if (!rig.OpenGL(size.width, size.height))
        GTEST_SKIP() << "no OpenGL context";
    const float s = rig.space->uiScale;
    Screen screen;
    screen.window = rig.manager->LoadWindow("guitest", &screen, "guitest");
    ASSERT_NE(screen.window, nullptr);
    auto* caption = static_cast<DGuiEditBox*>(screen.window->FindComponent("caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_STREQ(caption->Text(), "KESTRUNE"); // stored in upper case
    ASSERT_TRUE(screen.window->Show());
    rig.Frame(0.016f);
    const DFrameImage img = rig.Read();

    // Measured in lower case: the same width as the upper-case text drawn.
    const DGuiEditBox::SizeRow row = DGuiEditBox::SizeOf(caption->box.fontSize);
    const float width = rig.manager->TextWidthRange(0, int(row.size), "kestrune", nullptr, nullptr, row.scale);
    EXPECT_FLOAT_EQ(width, rig.manager->TextWidthRange(0, int(row.size), "KESTRUNE", nullptr, nullptr, row.scale));
    ASSERT_GT(width, 40.0f);

    // The green glyph pixels of the line: from the pen at the box's left edge to its width.
    const float left = (WindowX + 20) * s;
    const int top = int((WindowY + 80) * s), bottom = int((WindowY + 104) * s);
    int first = -1, last = -1;
    for (int x = int(left) - 10; x < int(left + (width + 20) * s); ++x)
        for (int y = top; y <= bottom; ++y) {
            const uint32_t p = Pixel(img, x, y);
            if (Green(p) > 128 && Red(p) < 100 && Blue(p) < 100) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    ASSERT_GE(first, 0) << "no text drawn";
    EXPECT_NEAR(first, left, 3.0f * s);
    EXPECT_NEAR(float(last + 1 - first), width * s, 4.0f * s);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowPixels, testing::Values(Size{1024, 768}, Size{1280, 960}),
                         [](const testing::TestParamInfo<Size>& i) {
                             return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

} // namespace
