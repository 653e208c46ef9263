// Input routing of the GUI manager and its windows: presses over overlapping windows and
// components (who receives, who consumes), key-downs as message 0, characters, wheel and
// double clicks, presses outside a window, and the exclusive flag of modal runs.

#include "GuiRig.h"

#include "gui/DGuiButton.h"
#include "gui/DTextLayer.h"
#include "platform/PMsg.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace guitest;

namespace {

// The probe accepted the message (presses: while hovered).
bool Saw(const Probe& p, uint32_t msg) { return std::find(p.msgs.begin(), p.msgs.end(), msg) != p.msgs.end(); }
// The probe was offered the message.
bool Offered(const Probe& p, uint32_t msg)
{
    return std::find(p.offered.begin(), p.offered.end(), msg) != p.offered.end();
}

// Two screens with overlapping windows: A (0, 0, 300 x 300, z 0) and B above it (200, 200,
// 300 x 300, z 1), each with one probe over the whole window; A has a second probe at its
// top-left corner, above its big one.
struct TwoWindows {
    Rig rig;
    Screen a, b;
    Probe *aBig = nullptr, *aCorner = nullptr, *bBig = nullptr;

    bool Open()
    {
        if (!rig.OpenNull())
            return false;
        a.name = "A";
        b.name = "B";
        DGuiWindow* wa = MakeWindow(rig.manager.get(), &a, "A", 0, 0, 300, 300, 0);
        DGuiWindow* wb = MakeWindow(rig.manager.get(), &b, "B", 200, 200, 300, 300, 1);
        aBig = Add(wa, "aBig", Rect(0, 0, 300, 300, 0));
        aCorner = Add(wa, "aCorner", Rect(0, 0, 50, 50, 5));
        bBig = Add(wb, "bBig", Rect(0, 0, 300, 300, 0));
        wa->Show();
        wb->Show();
        rig.Frame(); // sorts the components by Z
        return true;
    }
    Probe* Add(DGuiWindow* w, const char* name, const DGuiComponentDef& d)
    {
        auto* p = new Probe(rig.manager.get());
        p->Init(name, d);
        w->AddComponent(p);
        p->Show();
        return p;
    }
    void Clear()
    {
        for (Probe* p : {aBig, aCorner, bBig}) {
            p->msgs.clear();
            p->offered.clear();
        }
        a.events.clear();
        b.events.clear();
        a.inputs.clear();
        b.inputs.clear();
    }
    bool Send(uint32_t msg, int x, int y, uint32_t wParam = 0)
    {
        return rig.manager->OnInput(msg, wParam, PMakePoint(x, y));
    }
};

TEST(GuiInput, PressesGoToTheWindowUnderTheMouseFirstAndStopAtAStoppingComponent)
{
    struct Case {
        int x, y;
        bool aBig, aCorner, bBig; // who sees the press
        bool answer;              // the manager's answer
        int outsideA, outsideB;   // press-outside events told to the screens
    };
    const Case cases[] = {
        // Over A's corner probe: it stops the walk, so A's big probe sees nothing.
        {20, 20, false, true, false, true, 0, 1},
        // Over A only.
        {100, 100, true, false, false, true, 0, 1},
        // Over both windows: B is on top and takes it.
        {250, 250, false, false, true, true, 1, 0},
        // Over B only.
        {450, 450, false, false, true, true, 1, 0},
        // Over nothing: both windows hear of a press outside them; nobody takes it.
        {700, 700, false, false, false, false, 1, 1},
        // B's last pixel (B spans 200..499).
        {499, 499, false, false, true, true, 1, 0},
    };
    for (const Case& c : cases) {
        TwoWindows t;
        ASSERT_TRUE(t.Open());
        t.Send(WM_MOUSEMOVE, c.x, c.y);
        t.Clear();
        EXPECT_EQ(t.Send(WM_LBUTTONDOWN, c.x, c.y), c.answer) << c.x;
        EXPECT_EQ(Saw(*t.aBig, 513), c.aBig) << c.x;
        EXPECT_EQ(Saw(*t.aCorner, 513), c.aCorner) << c.x;
        EXPECT_EQ(Saw(*t.bBig, 513), c.bBig) << c.x;
        EXPECT_EQ(int(t.a.Of("", 110).size()), c.outsideA) << c.x;
        EXPECT_EQ(int(t.b.Of("", 110).size()), c.outsideB) << c.x;
    }
}

TEST(GuiInput, AComponentWithoutTheStopFlagLetsThePressThrough)
{
    TwoWindows t;
    ASSERT_TRUE(t.Open());
    t.aCorner->stop = false; // like a container, an icon or a grid
    t.Send(WM_MOUSEMOVE, 20, 20);
    t.Clear();
    EXPECT_TRUE(t.Send(WM_LBUTTONDOWN, 20, 20));
    EXPECT_TRUE(Saw(*t.aCorner, 513));
    EXPECT_TRUE(Saw(*t.aBig, 513));
}

TEST(GuiInput, MovesTrackHoverAndAnswerWhetherAStoppingComponentIsUnderTheMouse)
{
    TwoWindows t;
    ASSERT_TRUE(t.Open());
    EXPECT_TRUE(t.Send(WM_MOUSEMOVE, 250, 250));
    EXPECT_TRUE(t.bBig->hovered);
    EXPECT_FALSE(t.aBig->hovered); // covered by B
    EXPECT_EQ(t.rig.manager->capture, t.b.window);
    EXPECT_EQ(t.b.Of("bBig"), std::vector<uint32_t>{20000});

    // Off B onto A: B's probe is left (20001), A's entered.
    EXPECT_TRUE(t.Send(WM_MOUSEMOVE, 100, 100));
    EXPECT_FALSE(t.bBig->hovered);
    EXPECT_TRUE(t.aBig->hovered);
    EXPECT_EQ(t.b.Of("bBig"), (std::vector<uint32_t>{20000, 20001}));
    EXPECT_EQ(t.rig.manager->capture, t.a.window);

    // Over nothing: no capture window, false.
    EXPECT_FALSE(t.Send(WM_MOUSEMOVE, 800, 700));
    EXPECT_EQ(t.rig.manager->capture, nullptr);
    EXPECT_FALSE(t.aBig->hovered);
}

TEST(GuiInput, KeysReachComponentsAsMessageZeroAndCharactersWithTheirCode)
{
    TwoWindows t;
    ASSERT_TRUE(t.Open());
    t.Clear();
    // A key-down reaches every window as message 0 without its code, and nobody takes it;
    // the answer stays false, so the screens get the key.
    EXPECT_FALSE(t.Send(WM_KEYDOWN, 0, 0, 'A' | 0x10000));
    EXPECT_TRUE(Offered(*t.bBig, 0));
    EXPECT_TRUE(Offered(*t.aBig, 0));
    EXPECT_FALSE(Saw(*t.bBig, 0));
    // A character is taken by the first component (B's, on top), which ends the walk; the
    // answer is still false.
    EXPECT_FALSE(t.Send(WM_CHAR, 0, 0, 'q'));
    EXPECT_TRUE(Saw(*t.bBig, (uint32_t('q') << 16) | 258));
    EXPECT_FALSE(Offered(*t.aBig, (uint32_t('q') << 16) | 258));

    // Esc opens the main menu and is taken; with keys held back it goes nowhere.
    int menus = 0;
    static int* counter;
    counter = &menus;
    DGuiManager::OpenMainMenu = [] { ++*counter; };
    EXPECT_TRUE(t.Send(WM_KEYDOWN, 0, 0, 27));
    EXPECT_EQ(menus, 1);
    // Shift+Esc is no Esc: it goes to the windows as message 0.
    EXPECT_FALSE(t.Send(WM_KEYDOWN, 0, 0, 27 | 0x10000));
    EXPECT_EQ(menus, 1);
    DGuiManager::KeysHeldBack = [] { return true; };
    t.Clear();
    EXPECT_FALSE(t.Send(WM_KEYDOWN, 0, 0, 27));
    EXPECT_FALSE(t.Send(WM_KEYDOWN, 0, 0, 'A'));
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(t.bBig->offered.empty());
}

TEST(GuiInput, DoubleClicksWheelAndMessagesTheManagerIgnores)
{
    TwoWindows t;
    ASSERT_TRUE(t.Open());
    t.Send(WM_MOUSEMOVE, 100, 100);
    t.Clear();
    EXPECT_TRUE(t.Send(WM_LBUTTONDBLCLK, 100, 100));
    EXPECT_TRUE(Saw(*t.aBig, 513)); // a double click comes as 513
    EXPECT_FALSE(Saw(*t.aBig, 515));
    EXPECT_TRUE(t.Send(WM_RBUTTONDBLCLK, 100, 100));
    EXPECT_TRUE(Saw(*t.aBig, 516));
    // The wheel goes to the capture window (A), whose topmost component takes it, with the
    // delta in the high 16 bits.
    EXPECT_TRUE(t.Send(WM_MOUSEWHEEL, 100, 100, uint32_t(120) << 16));
    EXPECT_TRUE(Saw(*t.aCorner, (120u << 16) | 522u));
    EXPECT_FALSE(Offered(*t.aBig, (120u << 16) | 522u));
    // Without a capture window a wheel taken by a component still answers false, so it
    // reaches the screens.
    t.Send(WM_MOUSEMOVE, 900, 700);
    t.Clear();
    EXPECT_FALSE(t.Send(WM_MOUSEWHEEL, 900, 700, uint32_t(120) << 16));
    EXPECT_TRUE(Saw(*t.bBig, (120u << 16) | 522u));
    for (uint32_t msg : {WM_KEYUP, WM_MBUTTONDOWN, WM_ACTIVATE, WM_SYSKEYDOWN})
        EXPECT_FALSE(t.Send(msg, 100, 100)) << msg;
}

TEST(GuiInput, ExclusiveModeOffersInputOnlyToTheTopWindow)
{
    TwoWindows t;
    ASSERT_TRUE(t.Open());
    t.Send(WM_MOUSEMOVE, 100, 100);
    ASSERT_TRUE(t.aBig->hovered);
    t.rig.manager->exclusive = true;
    t.Clear();
    // Moves answer false; the lower window's hovered probe is told it lost the mouse.
    EXPECT_FALSE(t.Send(WM_MOUSEMOVE, 100, 100));
    EXPECT_FALSE(t.aBig->hovered);
    EXPECT_EQ(t.a.Of("aBig"), std::vector<uint32_t>{20001});
    EXPECT_EQ(t.rig.manager->capture, t.b.window);
    // A press over the lower window: only the top window is offered it (outside it: 110).
    EXPECT_FALSE(t.Send(WM_LBUTTONDOWN, 100, 100));
    EXPECT_FALSE(Saw(*t.aBig, 513));
    EXPECT_FALSE(t.b.Of("", 110).empty());
    EXPECT_TRUE(t.a.Of("", 110).empty());
    // Over the top window it is taken.
    t.Send(WM_MOUSEMOVE, 400, 400);
    EXPECT_TRUE(t.Send(WM_LBUTTONDOWN, 400, 400));
    EXPECT_TRUE(Saw(*t.bBig, 513));
}

TEST(GuiInput, MousePositionIsInVirtualUnits)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull(1280, 960));
    rig.manager->OnInput(WM_MOUSEMOVE, 0, PMakePoint(1279, 959));
    EXPECT_EQ(rig.manager->mouseX, 1023); // 1279 / 1.25 + 0.5, truncated
    EXPECT_EQ(rig.manager->mouseY, 767);
    rig.manager->OnInput(WM_MOUSEMOVE, 0, PMakePoint(2, 2));
    EXPECT_EQ(rig.manager->mouseX, 2);
}

TEST(GuiWindow, EventsReachTheScreenWithTheirCodes)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    Screen s;
    DGuiWindow* w = MakeWindow(rig.manager.get(), &s, "W", 10, 10, 100, 100);
    // An empty window still reports being shown and hidden.
    EXPECT_TRUE(w->Show());
    w->Hide();
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].code, 100);
    EXPECT_EQ(s.events[1].code, 101);
    // Hidden: nothing is forwarded.
    EXPECT_FALSE(w->Notify(102, "x", 1));
    w->Show();
    s.events.clear();
    struct Case {
        const char* name;
        uint32_t event;
        int code;
        bool reaches;
    };
    const Case cases[] = {{"###CLOSE###", 1000, 103, true},
                          {"###CLOSE###", 1002, 103, true},
                          {"###CLOSE###", 1000 | 1u << 16, 102, true}, // a state in the high bits: no close
                          {"###close###", 1000, 102, true},            // the names compare exactly
                          {"###CAPTION###", 1000, 0, false},
                          {"button", 1000, 102, true}};
    for (const Case& c : cases) {
        s.events.clear();
        w->Notify(102, c.name, c.event);
        ASSERT_EQ(s.events.size(), c.reaches ? 1u : 0u) << c.name;
        if (c.reaches) {
            EXPECT_EQ(s.events[0].code, c.code) << c.name << " " << c.event;
        }
    }
}

TEST(GuiWindow, EqualDepthsKeepTheirOrderThroughEverySort)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    Screen s1, s2, s3;
    DGuiWindow* w1 = MakeWindow(rig.manager.get(), &s1, "1", 0, 0, 10, 10, 5);
    DGuiWindow* w2 = MakeWindow(rig.manager.get(), &s2, "2", 0, 0, 10, 10, 0);
    DGuiWindow* w3 = MakeWindow(rig.manager.get(), &s3, "3", 0, 0, 10, 10, 5);
    for (DGuiWindow* w : {w1, w2, w3})
        w->Show();
    for (int i = 0; i < 3; ++i) {
        rig.manager->SortWindows();
        EXPECT_EQ(rig.manager->firstShown, w2);
        EXPECT_EQ(w2->next, w1);
        EXPECT_EQ(w1->next, w3);
        EXPECT_EQ(rig.manager->lastShown, w3);
    }
}

} // namespace

namespace {

TEST(GuiWindow, TextLayersFollowTheWindowsThatOwnThem)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    GuiFile own("own", "0 0 300 300 true false\nEDITBOX \"t\" 0 0 100 20 \"\" \"\" \"\" Text \"own\" END\n");
    GuiFile shared("shared",
                    "0 0 300 300 false false\nEDITBOX \"t\" 0 0 100 20 \"\" \"\" \"\" Text \"shared\" END\n");
    Screen a, b, c;
    a.window = rig.manager->LoadWindow("A", &a, own.name.c_str());
    b.window = rig.manager->LoadWindow("B", &b, own.name.c_str());
    c.window = rig.manager->LoadWindow("C", &c, shared.name.c_str());
    ASSERT_TRUE(a.window && b.window && c.window);
    a.window->Show();
    b.window->Show();
    c.window->Show(); // no layer of its own: the latest one, B's
    EXPECT_EQ(c.window->textLayer, b.window->textLayer);
    rig.Frame(0.0f);
    DTextLayer* bLayer = b.window->textLayer;
    EXPECT_GT(bLayer->glyphs.count, 0);
    // A hides first: B keeps its own layer and its text.
    a.window->Hide();
    EXPECT_EQ(b.window->textLayer, bLayer);
    EXPECT_EQ(rig.manager->textLayers.size(), 1u);
    // B hides: C, drawing through B's layer, falls back to none and hides cleanly later.
    b.window->Hide();
    EXPECT_EQ(c.window->textLayer, nullptr);
    EXPECT_TRUE(rig.manager->textLayers.empty());
    c.window->Hide();
    rig.Frame(0.0f);
    a.window->Show();
    rig.Frame(0.0f);
    EXPECT_GT(a.window->textLayer->glyphs.count, 0); // drawn again into its new layer
}

} // namespace
