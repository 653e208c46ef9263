// Every component kind on OpenGL, read back: its pixels where its definition puts them, and
// how they change with its state (button states, bar values, icon states, slider values,
// gauge fill, selected list rows, clipping containers).

#include "GuiRig.h"

#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiMeshView.h"
#include "gui/DGuiStatus.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace guitest;

namespace {

// Colours #19 red, #20 green, #21 blue of the staged table.
const char* const Body =
    "BUTTON \"button\" 10 10 128 32 \"\" \"noparent\" \"\"\n"
    "  State 0 #19 \"icons\\button\"\n  State 1 #20 \"icons\\button\"\nEND\n"
    "EDITBOX \"box\" 200 10 100 20 \"\" \"noparent\" \"\" BackGround #21 Border #20 END\n"
    "STATUS \"bar\" 10 60 200 10 \"\" \"noparent\" \"\" Style lhor BarColor #20 END\n"
    "ICON \"icon\" 250 65 16 16 \"\" \"noparent\" \"\"\n"
    "  State Picture \"icons\\rombusz\" Color #1 END\n  State Color #1 END\nEND\n"
    "SLIDER \"slider\" 10 100 200 20 \"\" \"noparent\" \"\" LineColor #21 END\n"
    "EDENY \"gauge\" 300 100 16 64 \"\" \"noparent\" \"\" BarColor #20 END\n"
    "CONTAINER \"clip\" 10 200 50 20 \"\" \"noparent\" \"\"\n  Clipper\n"
    "  EDITBOX \"wide\" 0 0 200 20 \"\" \"\" \"\" BackGround #19 END\nEND\n"
    "BOUNDER \"frame\" 100 200 60 40 \"\" \"noparent\" \"\" BackGround #21 Border #20 END\n"
    "ARROWBOX \"arrow\" 200 200 20 30 \"\" \"noparent\" \"\" Type 2 Color #20 END\n"
    "ARROWBOX \"marker\" 250 200 20 30 \"\" \"noparent\" \"\" Type 0 Color #20 END\n"
    "LINE \"line\" \"noparent\" Color #19 Point 10 300 Point 200 300 END\n"
    "GRID \"grid\" 300 300 100 50 \"\" \"noparent\" \"\" 2 1 #20 false\n"
    "LISTBOX \"list\" 500 10 200 60 \"\" \"noparent\" \"\"\n  CellHeight 20\n  Mark #21\n  Rows 3\n"
    "  Column CellWidth 200 Component EDITBOX \"t\" 0 0 200 20 \"\" \"\" \"\" END END\nEND\n"
    "CLOSING \"range\" 500 200 60 60 \"\" \"noparent\" \"\" LineColor #19 ArcColor #20 END\n"
    "MESH \"mesh\" 700 300 100 80 \"\" \"noparent\" \"\" true #19\n"
    "BOUNDER \"round\" 800 600 100 60 \"\" \"noparent\" \"\" Style 2 BackGround #21 Border #20 END\n";

struct KindsGL {
    Rig rig;
    Screen screen;
    std::unique_ptr<GuiFile> file;
    DFrameImage img;
    bool Open()
    {
        if (!rig.OpenGL(1024, 768))
            return false;
        file = std::make_unique<GuiFile>("kindsgl", std::string("0 0 1024 768 true false\n") + Body);
        screen.window = rig.manager->LoadWindow("K", &screen, file->name.c_str());
        return screen.window && screen.window->Show();
    }
    template <class T>
    T* Get(const char* name)
    {
        return static_cast<T*>(screen.window->FindComponent(name));
    }
    void Draw()
    {
        rig.Frame(0.0f);
        img = rig.Read();
    }
    uint32_t At(int x, int y) const { return Pixel(img, x, y); }
};

TEST(GuiKindsGL, ButtonStatesTintTheirPicture)
{
    KindsGL k;
    if (!k.Open())
        GTEST_SKIP() << "no OpenGL context";
    k.Draw();
    const uint32_t off = k.At(74, 26); // the plate's middle
    EXPECT_GT(Red(off), 10);
    EXPECT_EQ(Green(off), 0);
    EXPECT_EQ(Blue(off), 0);
    k.Get<DGuiButton>("button")->SetState(1);
    k.Draw();
    const uint32_t on = k.At(74, 26);
    EXPECT_EQ(Red(on), 0);
    EXPECT_GT(Green(on), 10);
    EXPECT_EQ(k.At(5, 5), 0u); // beside the plate
}

TEST(GuiKindsGL, BoxesBarsFramesAndMarkers)
{
    KindsGL k;
    if (!k.Open())
        GTEST_SKIP() << "no OpenGL context";
    k.Get<DGuiStatus>("bar")->SetValues(0.5f, 0.0f);
    k.Draw();
    struct Case {
        const char* what;
        int x, y;
        uint32_t colour;
    };
    const Case cases[] = {
        {"box background", 250, 20, 0x0000FFu}, {"box border", 200, 15, 0x00FF00u},
        {"box right of its border", 301, 20, 0u}, {"bar filled half", 60, 65, 0x00FF00u},
        {"bar beyond its value", 160, 65, 0u},    {"frame background", 130, 220, 0x0000FFu},
        {"frame border", 100, 220, 0x00FF00u},    {"arrow body", 210, 215, 0x00FF00u},
        {"arrow head", 210, 197, 0x00FF00u},      {"marker of type 0: nothing", 260, 215, 0u},
        {"line", 100, 300, 0xFF0000u},            {"grid edge", 300, 320, 0x00FF00u},
        {"grid middle column", 350, 320, 0x00FF00u}, {"grid cell", 325, 320, 0u},
        {"clipped child inside", 40, 210, 0xFF0000u}, {"clipped child outside", 80, 210, 0u},
        {"range bar", 549, 230, 0xFF0000u},       {"mesh border", 699, 340, 0xFF0000u},
        // A round frame's corner is filled up to its arc, beyond the band's 45-degree end.
        {"round frame inside its corner", 804, 604, 0x0000FFu}, {"round frame band", 850, 605, 0x0000FFu},
        {"round frame beyond its corner", 800, 600, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(k.At(c.x, c.y), c.colour) << c.what;

    // A box given a negative width (a name slid shut behind its panel) shows nothing, on
    // either side of its place; opened again, it shows its background.
    auto* box = k.Get<DGuiEditBox>("box");
    box->SetSize(-60, 20);
    k.Draw();
    for (int x : {150, 199, 250})
        EXPECT_EQ(k.At(x, 20), 0u) << "shut box at x " << x;
    box->SetSize(100, 20);
    k.Draw();
    EXPECT_EQ(k.At(250, 20), 0x0000FFu) << "opened box";
}

TEST(GuiKindsGL, StatesOfIconsSlidersGaugesAndLists)
{
    KindsGL k;
    if (!k.Open())
        GTEST_SKIP() << "no OpenGL context";
    k.Draw();
    EXPECT_NE(k.At(250, 65), 0u); // the rhombus picture, centred on the icon's position
    k.Get<DGuiIcon>("icon")->SetState(1);
    k.Draw();
    EXPECT_EQ(k.At(250, 65), 0u); // a state without a picture draws nothing

    // The slider's knob sits at the value's place.
    auto* slider = k.Get<DGuiSlider>("slider");
    auto knobAt = [&](int x) { return Green(k.At(x, 110)) > 60; };
    EXPECT_TRUE(knobAt(10));
    EXPECT_FALSE(knobAt(110));
    slider->SetValue(0.5f);
    k.Draw();
    EXPECT_TRUE(knobAt(110));
    EXPECT_FALSE(knobAt(10) && Blue(k.At(10, 110)) < 200);

    // The gauge shows its bar only when filled.
    auto* edeny = static_cast<DGuiEdeny*>(k.screen.window->FindComponent("gauge"));
    const int barX = 308, barY = 150;
    EXPECT_EQ(Green(k.At(barX, barY)), 0);
    edeny->BarFill = 1.0f;
    edeny->Invalidate();
    k.Draw();
    EXPECT_GT(Green(k.At(barX, barY)), 60);

    // A selected row shows its mark over the row.
    auto* list = k.Get<DGuiListBox>("list");
    EXPECT_EQ(Blue(k.At(600, 30)), 0);
    list->SelectRow(1);
    k.Draw();
    EXPECT_GT(Blue(k.At(600, 30)), 100);
    EXPECT_EQ(Blue(k.At(600, 12)), 0);
}

// Above 1024 x 768 the gauge grows with the interface: at 1920 x 1080 (scale 1080 / 768) a fill
// shows that share of the scaled bar, from the bar's scaled bottom up, and the marker is its
// picture (8 texels high) scaled, centred at its level.
TEST(GuiKindsGL, TheGaugeScalesItsBarAndMarkerWithTheInterface)
{
    KindsGL k;
    if (!k.rig.OpenGL(1920, 1080))
        GTEST_SKIP() << "no OpenGL context";
    k.file = std::make_unique<GuiFile>("kindsgl", std::string("0 0 1024 768 true false\n") + Body);
    k.screen.window = k.rig.manager->LoadWindow("K", &k.screen, k.file->name.c_str());
    ASSERT_TRUE(k.screen.window && k.screen.window->Show());
    const float s = 1080.0f / 768.0f;
    // The first and the last row of a column of the window that show something, above the
    // grid and the line below the gauge (y 300).
    const auto litSpan = [&](int x) {
        int first = -1, last = -1;
        for (int y = 0; y < int(290.0f * s); ++y)
            if (k.At(x, y) != 0u) {
                first = first < 0 ? y : first;
                last = y;
            }
        return std::pair(first, last);
    };
    auto* edeny = k.Get<DGuiEdeny>("gauge"); // 300 100 16 64, the bar picture 16 x 64
    const int column = int(308.0f * s);
    for (float fill : {0.25f, 0.5f, 0.75f, 0.95f}) {
        edeny->BarFill = fill;
        edeny->MarkerLevel = 3.0f; // the marker well above the window, out of the way
        edeny->Invalidate();
        k.Draw();
        const auto [top, bottom] = litSpan(column);
        EXPECT_NEAR(top, (100.0f + (1.0f - fill) * 64.0f) * s, 2.0f) << fill;
        EXPECT_LE(bottom, int(164.0f * s) + 1) << fill;
        EXPECT_GE(bottom, int(164.0f * s) - 4) << fill;
    }
    // The marker alone (no bar), half way up.
    edeny->BarFill = 0.0f;
    edeny->MarkerLevel = 0.5f;
    edeny->Invalidate();
    k.Draw();
    const auto [top, bottom] = litSpan(int(303.0f * s));
    EXPECT_GE(float(bottom - top + 1), 8.0f * s);
    EXPECT_NEAR(0.5f * float(top + bottom), 132.0f * s, 1.5f);
}

} // namespace

namespace {

TEST(GuiMeshView, AMeshTurnsInsideItsRectangleAndNowhereElse)
{
    KindsGL k;
    if (!k.Open())
        GTEST_SKIP() << "no OpenGL context";
    rendertest::GameTexturePath(*k.rig.space);
    std::snprintf(k.rig.space->meshPath, sizeof k.rig.space->meshPath, "%s", "meshes\\");
    auto* mesh = k.Get<DGuiMesh>("mesh");
    ASSERT_NE(mesh, nullptr);
    // A name no mesh file has leaves the view empty.
    EXPECT_FALSE(mesh->SetMesh("ships\\no such ship"));
    EXPECT_EQ(mesh->view->mesh, nullptr);
    ASSERT_TRUE(mesh->SetMesh("ships\\corvette"));
    k.Draw();
    // Lit pixels of the ship inside the bordered rectangle (700, 300, 100 x 80) ...
    int inside = 0;
    for (int y = 302; y < 378; ++y)
        for (int x = 702; x < 798; ++x)
            inside += k.At(x, y) != 0;
    EXPECT_GT(inside, 200);
    // ... and none beside it.
    for (int y = 290; y < 390; y += 3)
        for (int x : {690, 695, 805, 810})
            EXPECT_EQ(k.At(x, y), 0u) << x << ", " << y;
    // A view of no size draws nothing.
    mesh->SetSize(0, 0);
    k.Draw();
    int after = 0;
    for (int y = 302; y < 378; ++y)
        for (int x = 702; x < 798; ++x)
            after += k.At(x, y) != 0;
    EXPECT_EQ(after, 0);
}

} // namespace
