// The screen registry: broadcasts in creation order whatever the showing order, the show and
// hide protocol with its windows, ShowOnly, suspending and restoring, parts bound to
// components, and the tooltip's wait, placement and hiding.

#include "GuiRig.h"

#include "gui/DGuiEditBox.h"
#include "gui/GuiHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace guitest;

namespace {

std::string g_log;

struct Logged : Screen {
    explicit Logged(const char* n) { name = n; }
    void Tick(float) override { g_log += name + ".tick "; }
    void RenderOverlay() override { g_log += name + ".overlay "; }
    void Refresh() override { g_log += name + ".refresh "; }
    void Reset() override { g_log += name + ".reset "; }
    void OnShow() override { g_log += name + ".show "; }
    void OnHide() override { g_log += name + ".hide "; }
    bool take = false;
    bool OnInput(uint32_t, uint32_t, int32_t) override
    {
        g_log += name + ".input ";
        return take;
    }
};

TEST(GIInterfaceRegistry, BroadcastsFollowTheOrderOfCreation)
{
    Logged a("A"), b("B"), c("C");
    b.Show();
    a.Show();
    g_log.clear();
    GIInterface::TickAll(0.1f);
    GIInterface::RenderOverlayAll();
    GIInterface::RefreshAll();
    EXPECT_EQ(g_log, "A.tick B.tick A.overlay B.overlay A.refresh B.refresh ");
    g_log.clear();
    GIInterface::ResetAll(); // hidden screens too
    EXPECT_NE(g_log.find("A.reset B.reset C.reset"), std::string::npos);
    g_log.clear();
    b.take = true;
    EXPECT_TRUE(GIInterface::DispatchInput(512, 0, 0));
    EXPECT_EQ(g_log, "A.input B.input "); // stops at B; C is hidden anyway
    c.Show();
    c.take = true;
    b.take = false;
    g_log.clear();
    EXPECT_TRUE(GIInterface::DispatchInput(512, 0, 0));
    EXPECT_EQ(g_log, "A.input B.input C.input ");
    EXPECT_EQ(GIInterface::Find("b"), &b);
    EXPECT_EQ(GIInterface::Find("nobody"), nullptr);
}

TEST(GIInterfaceRegistry, ShowOnlySuspendAndRestore)
{
    Logged a("A"), b("B"), c("C");
    a.Show();
    b.Show();
    g_log.clear();
    // A stays untouched, C is shown, B hidden; showing comes before hiding.
    GIInterface::ShowOnly({"A", "C", "nobody"});
    EXPECT_EQ(g_log, "C.show B.hide ");
    g_log.clear();
    GIInterface::ShowOnly({});
    EXPECT_EQ(g_log, "A.hide C.hide ");
    a.Show();
    c.Show();
    g_log.clear();
    GIInterface::SuspendVisible();
    EXPECT_FALSE(a.IsVisible());
    EXPECT_FALSE(c.IsVisible());
    c.Show(); // shown meanwhile: restoring leaves it alone
    g_log.clear();
    GIInterface::RestoreSuspended();
    EXPECT_EQ(g_log, "A.show ");
    GIInterface::HideByName({"a", "nobody"});
    GIInterface::ShowList({&b, nullptr});
    EXPECT_FALSE(a.IsVisible());
    EXPECT_TRUE(b.IsVisible());
    GIInterface::HideList({&b, &c});
    EXPECT_FALSE(b.IsVisible() || c.IsVisible());
}

struct CountingPart : GIPart {
    std::string name;
    int events = 0;
    explicit CountingPart(const char* n) : name(n) {}
    const char* GetName() override { return name.c_str(); }
    bool OnEvent(int, uint32_t) override
    {
        ++events;
        return true;
    }
};

TEST(GIInterfaceRegistry, WindowsFollowTheScreenAndPartsBindToComponents)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    GuiFile f("parts", "0 0 300 300 false false\nEDITBOX \"label\" 0 0 50 20 \"\" \"\" \"\" END\n");
    Screen s;
    s.window = rig.manager->LoadWindow("P", &s, f.name.c_str());
    ASSERT_NE(s.window, nullptr);
    s.Show();
    EXPECT_TRUE(s.window->IsShown());
    EXPECT_EQ(s.events.front().code, 100);
    auto* part = new CountingPart("LABEL");
    EXPECT_EQ(s.AddPart(part), 1);
    part->Attach(&s);
    ASSERT_EQ(part->component, s.window->FindComponent("label"));
    // Component events go to the part named like the component; 100 and 101 never do.
    EXPECT_TRUE(s.GIInterface::OnCommand(102, "label", 2000));
    EXPECT_FALSE(s.GIInterface::OnCommand(100, "label", 0));
    EXPECT_FALSE(s.GIInterface::OnCommand(102, "other", 0));
    EXPECT_EQ(part->events, 1);
    part->Hide();
    EXPECT_FALSE(part->component->IsShown());
    // Deleting the part takes its component out of the window, without deleting it.
    DGuiComponent* label = part->component;
    s.DeleteParts();
    EXPECT_EQ(s.window->FindComponent("label"), nullptr);
    delete label;
    s.Hide();
    EXPECT_FALSE(s.window->IsShown());
}

TEST(GITooltip, WaitsPlacesAndHides)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    auto* tip = new GITooltip();
    tip->window = rig.manager->LoadWindow("tooltip", tip, "tooltip");
    ASSERT_NE(tip->window, nullptr);
    // The staged tooltip window, with what the tooltip's start-up does to it.
    tip->control = static_cast<DGuiEditBox*>(tip->window->FindComponent("tooltip"));
    ASSERT_NE(tip->control, nullptr);
    tip->window->z = 1.7014117e38f;
    tip->window->noHover = true;

    Probe withText(rig.manager.get()), another(rig.manager.get()), silent(rig.manager.get());
    DGuiComponentDef d = Rect(0, 0, 40, 18);
    d.text = "Scanner range";
    d.hasText = true;
    withText.Init("a", d);
    d.text = "Hull";
    another.Init("b", d);
    silent.Init("c", Rect(0, 0, 40, 18));
    // Controls under the mouse are shown ones.
    for (Probe* p : {&withText, &another, &silent})
        p->Show();

    struct Holder {
        GITooltip* t;
        ~Holder() { delete t; }
    } holder{tip};

    tip->SetHovered(&withText);
    EXPECT_STREQ(tip->control->Text(), "SCANNER RANGE");
    EXPECT_EQ(tip->control->def.h, 18);
    rig.manager->mouseX = 100;
    rig.manager->mouseY = 200;
    tip->Tick(0.5f);
    EXPECT_FALSE(tip->IsVisible());
    tip->Tick(0.2f); // past 0.6 s
    EXPECT_TRUE(tip->IsVisible());
    EXPECT_FLOAT_EQ(tip->control->def.x, 122.0f);
    EXPECT_FLOAT_EQ(tip->control->def.y, 200.0f);
    // Near the right edge it goes left of the cursor, 10 units away.
    rig.manager->mouseX = 1000;
    tip->Tick(0.0f);
    EXPECT_FLOAT_EQ(tip->control->def.x, 1000.0f - float(tip->control->def.w) - 10.0f);
    // Near the bottom edge (the date bar's turn button) it stands above the cursor, whole.
    rig.manager->mouseY = 760;
    tip->Tick(0.0f);
    EXPECT_LE(tip->control->def.y + float(tip->control->def.h), 768.0f);
    EXPECT_LT(tip->control->def.y, 760.0f);
    rig.manager->mouseY = 200;
    // Another component restarts the wait and hides the tooltip meanwhile.
    tip->SetHovered(&another);
    EXPECT_FALSE(tip->IsVisible());
    tip->Tick(0.3f);
    EXPECT_FALSE(tip->IsVisible());
    tip->Tick(0.4f);
    EXPECT_TRUE(tip->IsVisible());
    // The control hidden under the mouse (its screen changed) takes its tooltip with it.
    another.Hide();
    tip->Tick(0.1f);
    EXPECT_FALSE(tip->IsVisible());
    EXPECT_EQ(tip->hovered, nullptr);
    tip->SetHovered(&withText);
    tip->Tick(0.7f);
    EXPECT_TRUE(tip->IsVisible());
    // A component without text hides it.
    tip->SetHovered(&silent);
    EXPECT_FALSE(tip->IsVisible());
    EXPECT_EQ(tip->hovered, nullptr);
}

} // namespace

namespace {

struct NoHost : GuiHost {
    DApplication* Application() override { return nullptr; }
    DGuiManager* GuiManager() override { return nullptr; }
    DTextOverlay* MainOverlay() override { return nullptr; }
    DEfxBase* Effects() override { return nullptr; }
};

} // namespace

// A host that goes takes itself out, and only itself: an older host going after a newer one
// registered leaves the newer one in place.
TEST(GuiHostRegistry, AHostThatGoesLeavesOnlyWhenItIsTheCurrentOne)
{
    GuiHost* const before = GuiHost::Current();
    {
        auto older = std::make_unique<NoHost>();
        GuiHost::Register(older.get());
        EXPECT_EQ(GuiHost::Current(), older.get());
        {
            NoHost newer;
            GuiHost::Register(&newer);
            older.reset();
            EXPECT_EQ(GuiHost::Current(), &newer);
            GuiHost::Unregister(nullptr);
            EXPECT_EQ(GuiHost::Current(), &newer);
        }
        EXPECT_EQ(GuiHost::Current(), nullptr);
    }
    GuiHost::Register(before);
}

// Without a hold of the game's own the keys wait while no main view is open, and while the
// start screen or the option screen is shown: Esc then opens no menu.
TEST(GuiKeys, EscOpensTheMenuOnlyWhileNoStartOrOptionScreenIsShown)
{
    Rig rig;
    ASSERT_TRUE(rig.OpenNull());
    DGuiManager::KeysHeldBack = nullptr;
    static int opened;
    opened = 0;
    DGuiManager::OpenMainMenu = [] { ++opened; };
    const bool wasOpen = DGuiManager::mainViewOpen;
    Screen start, options, other;
    start.name = "Startscrn";
    options.name = "OptionScreen";
    other.name = "Galaxy";
    struct Case {
        const char* what;
        bool mainView;
        Screen* shown;
        bool menu;
    } cases[] = {{"no main view", false, nullptr, false},
                 {"the main view alone", true, nullptr, true},
                 {"another screen", true, &other, true},
                 {"the start screen", true, &start, false},
                 {"the option screen", true, &options, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DGuiManager::mainViewOpen = c.mainView;
        for (Screen* s : {&start, &options, &other})
            s->visible = s == c.shown;
        opened = 0;
        rig.manager->OnInput(256, 27, 0);
        EXPECT_EQ(opened, c.menu ? 1 : 0);
    }
    for (Screen* s : {&start, &options, &other})
        s->visible = false;
    DGuiManager::mainViewOpen = wasOpen;
}
