// The main view that the tactical classes talk to: a view that goes takes itself out, and
// only itself; a random encounter starts the location's mission only through the view that
// shows its battle.

#include "engine/DSpace.h"
#include "tactics/TViewRequests.h"

#include "BattleFixture.h"

#include <gtest/gtest.h>

namespace {

struct QuietView : TViewRequests {
    TScene* ShownTacticalScene() const override { return nullptr; }
    bool TacticalInterfaceShown() const override { return false; }
    void ClearDialogs() override {}
    bool ActivateLocationMission() override { return false; }
    void OnUnitDeleted(TShip*) override {}
};

TEST(TacticalViewRegistry, AViewLeavesOnlyWhenItIsTheRegisteredOne)
{
    TViewRequests* const before = TacticalView();
    QuietView older, newer;
    RegisterTacticalView(&older);
    RegisterTacticalView(&newer);
    UnregisterTacticalView(&older); // an older view going leaves the newer one
    EXPECT_EQ(TacticalView(), &newer);
    UnregisterTacticalView(nullptr);
    EXPECT_EQ(TacticalView(), &newer);
    UnregisterTacticalView(&newer);
    EXPECT_EQ(TacticalView(), nullptr);
    RegisterTacticalView(before);
}

} // namespace


namespace {

// A view that shows one scene and counts the location missions it is asked to start.
struct MissionView : TViewRequests {
    TScene* shown = nullptr;
    int activations = 0;
    TScene* ShownTacticalScene() const override { return shown; }
    bool TacticalInterfaceShown() const override { return false; }
    void ClearDialogs() override {}
    bool ActivateLocationMission() override { return ++activations > 0; }
    void OnUnitDeleted(TShip*) override {}
};

} // namespace

// A random encounter starts the location's mission only through the view that shows its
// battle: a battle run apart from the view (or with no view) starts none.
TEST_F(BattleFixture, AnEncounterStartsTheLocationMissionOnlyInTheShownBattle)
{
    ASSERT_NE(Build(), nullptr);
    TViewRequests* const before = TacticalView();
    TScene other;
    struct Case {
        const char* what;
        bool registered;
        TScene* shown;
        int activations;
    } cases[] = {{"no view", false, nullptr, 0},
                 {"a view showing no battle", true, nullptr, 0},
                 {"a view showing another battle", true, &other, 0},
                 {"the view showing this battle", true, scene.get(), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MissionView view;
        view.shown = c.shown;
        RegisterTacticalView(c.registered ? &view : nullptr);
        scene->StartEncounter(false);
        EXPECT_EQ(view.activations, c.activations);
    }
    RegisterTacticalView(before);
}

// The three views asked for during a battle end with it: the next picture of the renderer is
// the whole window again.
TEST_F(BattleFixture, TheThreeViewsAskedForInABattleEndWithIt)
{
    ASSERT_NE(Build(), nullptr);
    DSpace* space = ns.space.get();
    space->ShowThirds(true);
    ASSERT_TRUE(space->Thirds());
    scene.reset();
    EXPECT_FALSE(space->Thirds());
}
