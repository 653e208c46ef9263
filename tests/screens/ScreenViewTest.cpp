// The screens ask the main view through ScreenView alone: a stand-in view records what it is
// asked, so a screen's requests are seen without the game. Which view the screens see follows
// the views as they are made, made the main one and deleted; with none, a request goes
// nowhere.

#include "platform/PMsg.h"
#include "screens/GIBriefing.h"
#include "screens/GIZoom.h"
#include "screens/ScreenView.h"
#include "strategy/UEntity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A view that answers nothing and writes down every request, in order.
class RecordingView : public ScreenView {
public:
    RecordingView() { Register(this); }

    UEntity* Target() const override { return target; }
    void SetTarget(UEntity* entity) override
    {
        target = entity;
        calls.push_back("SetTarget");
    }
    UEntity* CurrentSystem() const override { return nullptr; }
    TScene* Tactical() const override { return nullptr; }
    CCity* CityScene() const override { return nullptr; }
    SystemSceneView* SystemScene() const override { return nullptr; }
    GalaxySceneView* GalaxyScene() const override { return nullptr; }
    bool InLocation() const override { return false; }
    bool AtStartScreen() const override { return false; }
    bool UniversePlayed() const override { return false; }
    bool ShowsFilm() const override { return false; }
    void FastForward() override { calls.push_back("FastForward"); }
    void EquipOnEntry() override { calls.push_back("EquipOnEntry"); }
    void SetMode(int m) override { calls.push_back("SetMode " + std::to_string(m)); }
    void SetReturnMode() override { calls.push_back("SetReturnMode"); }
    bool ZoomIn() override
    {
        calls.push_back("ZoomIn");
        return true;
    }
    void ZoomOut() override { calls.push_back("ZoomOut"); }
    bool IsNotInTransition() const override { return true; }
    void FreezeTactical(bool) override { calls.push_back("FreezeTactical"); }
    bool GoToStartScreen(int) override { return true; }
    bool StartMission(int, UEntity*, bool) override { return true; }
    void LeaveCity() override { calls.push_back("LeaveCity"); }
    bool CanSave() const override { return false; }

    UEntity* target = nullptr;
    std::vector<std::string> calls;
};

TEST(ScreenView, TheScreensSeeTheLatestViewUntilItGoes)
{
    ASSERT_EQ(ScreenView::Main(), nullptr);
    auto first = std::make_unique<RecordingView>();
    EXPECT_EQ(ScreenView::Main(), first.get());
    {
        RecordingView second;
        EXPECT_EQ(ScreenView::Main(), &second);
        // The first becomes the main view again (as GVSpace::Init does); the second going
        // leaves it so.
        ScreenView::Register(first.get());
    }
    EXPECT_EQ(ScreenView::Main(), first.get());
    first.reset();
    EXPECT_EQ(ScreenView::Main(), nullptr);
}

// The zoom screen hurries the flight on Esc, Space or a left press, and swallows every key
// whether or not a view is there.
TEST(ScreenView, TheZoomScreenHurriesTheViewsFlight)
{
    GIZoom zoom;
    EXPECT_TRUE(zoom.OnInput(WM_KEYDOWN, 27, 0));
    {
        RecordingView view;
        EXPECT_TRUE(zoom.OnInput(WM_KEYDOWN, 32, 0));
        EXPECT_TRUE(zoom.OnInput(WM_KEYDOWN, 'A', 0));
        EXPECT_TRUE(zoom.OnInput(WM_LBUTTONDOWN, 0, 0));
        EXPECT_FALSE(zoom.OnInput(WM_MOUSEMOVE, 0, 0));
        EXPECT_EQ(view.calls, (std::vector<std::string>{"FastForward", "FastForward"}));
    }
    EXPECT_TRUE(zoom.OnInput(WM_LBUTTONDOWN, 0, 0));
}

// Accepting a briefing sends the view to the mission's place through the zoom; without a
// place the view is not asked anything.
TEST(ScreenView, AnAcceptedBriefingZoomsTheViewToItsPlace)
{
    RecordingView view;
    UEntity place;
    GIBriefing briefing;
    EXPECT_TRUE(briefing.OnCommand(102, "Accept", 1000));
    EXPECT_TRUE(view.calls.empty());
    briefing.location = &place;
    EXPECT_TRUE(briefing.OnCommand(102, "Accept", 1000));
    EXPECT_EQ(view.target, &place);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"SetTarget", "SetMode " + std::to_string(ScreenView::ModeZoom),
                                                    "ZoomIn"}));
}

} // namespace
