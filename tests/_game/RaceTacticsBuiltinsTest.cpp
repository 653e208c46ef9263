// The race tactic, ship command and settings built-ins: what needs a battle and what not,
// which arguments they evaluate, the command a ship runs, the star system's resource pool,
// the maneuver switches and the strategic interface's star map switch.

#include "_game/AIViewScene.h"

#include "screens/GIDate.h"
#include "screens/GISystem.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UResourcePool.h"
#include "strategy/USystem.h"
#include "scriptlib/ScriptEval.h"

namespace {

using scripttest::Eval;

} // namespace

// Script calls are run against a live scene, with one name tree as pool D shared between the
// script and the test. A parameter such as D.hits := D.hits + 1 leaves a mark there when it is
// evaluated, so a test can check the result of a call and also whether its arguments ran.
class RaceTacticsBuiltins : public AIViewScene {
protected:
    void SetUp() override
    {
        AIViewScene::SetUp();
        names.SetVar("hits", 0);
        PushPool(&names, 'D');
    }
    void TearDown() override
    {
        // The pool was given the address of names, so it is emptied before the base scene is taken
        // down and while names still exists.
        ClearPools();
        AIViewScene::TearDown();
    }
    VarTree names;
};

// A result of 1 means that the race or ship was found, not that the tactic or command exists:
// NoSuchTactic on race 0 still gives 1 and runs its parameters once. With race 7 or the unset
// D.nobody the result is 0 and hits stays 0.
TEST_F(RaceTacticsBuiltins, TacticsAndCommandsNeedTheirRaceOrShipBeforeAnythingIsEvaluated)
{
    TShip* own = Slotted(0, {Gun, Screen, Drive});
    BuildAI();
    names.SetVar("own", own->GetIdValue());
    struct Case {
        const char* call;
        float result;
        float hits; // how often the parameters expression ran
    } cases[] = {
        {"SetRaceTactics(0, NoSuchTactic, D.hits := D.hits + 1)", 1, 1},
        {"SetRaceTactics(7, NoSuchTactic, D.hits := D.hits + 1)", 0, 0},
        {"SetRaceTactics(50, NoSuchTactic, D.hits := D.hits + 1)", 0, 0},
        {"ClearRaceTactics(1)", 1, 0},
        {"ClearRaceTactics(-1)", 0, 0},
        {"SendCommand(D.own, NoSuchCommand, 4, D.hits := D.hits + 1)", 1, 1},
        {"SendCommand(D.nobody, NoSuchCommand, 4, D.hits := D.hits + 1)", 0, 0},
    };
    for (const auto& c : cases) {
        // Reset for each row, so hits counts the evaluations of that one call.
        names.SetVar("hits", 0);
        EXPECT_EQ(Eval(c.call, &names), c.result) << c.call;
        EXPECT_EQ(names.GetVarValue("hits"), c.hits) << c.call;
    }
    EXPECT_EQ(Race(0)->tactic, nullptr);
    EXPECT_EQ(own->command, nullptr);
    // Outside a battle the race calls fail without evaluating their parameters.
    view.tactical = nullptr;
    // The same call on race 0 gave 1 in the table above, so the 0 here comes from the cleared
    // tactical scene.
    names.SetVar("hits", 0);
    EXPECT_EQ(Eval("SetRaceTactics(0, NoSuchTactic, D.hits := 1)", &names), 0.0f);
    EXPECT_EQ(names.GetVarValue("hits"), 0.0f);
}

TEST_F(RaceTacticsBuiltins, ActcommandNamesTheCommandTheShipRuns)
{
    TShip* own = Slotted(0, {Gun, Screen, Drive});
    EXPECT_EQ(Eval("actcommand(Withdraw)", &names), 0.0f); // not a ship
    EXPECT_EQ(Eval("actcommand(Withdraw)", own), 0.0f);    // no command
    cRuleSet command;
    command.SetName("Withdraw");
    own->command = &command;
    // Command names match without regard to case, unlike the system names of giveresource.
    EXPECT_EQ(Eval("actcommand(withdraw)", own), 1.0f);
    EXPECT_EQ(Eval("actcommand(Frenzy)", own), 0.0f);
    // The command is a local of this test, so the ship must let go of it before it is destroyed.
    own->command = nullptr;
}

TEST_F(RaceTacticsBuiltins, GiveresourceFillsTheSystemsPoolAndMakesItOnce)
{
    auto* system = new USystem();
    system->Init();
    system->SetName("Corvale");
    system->SetParent(universe.get(), 0);
    auto* planet = new UEntity();
    planet->Init();
    planet->SetName("Corvale II");
    planet->SetParent(universe.get(), 0);
    EXPECT_EQ(Eval("giveresource(Corvale, 10, 4)", &names), 1.0f);
    // The second call adds to the pool the first one made: 10 + 5 = 15 energy and 4 + 1 = 5 stock,
    // still with one child under the system.
    EXPECT_EQ(Eval("giveresource(Corvale, 5, 1)", &names), 1.0f);
    auto* pool = static_cast<UResourcePool*>(system->FindOfKind(KIND_RESOURCEPOOL));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(system->ChildCount(), 1);
    EXPECT_FLOAT_EQ(pool->ENERGY, 15.0f);
    EXPECT_FLOAT_EQ(pool->STOCK, 5.0f);
    EXPECT_EQ(Eval("giveresource(corvale, 5, 1)", &names), 0.0f); // names compare with case
    EXPECT_EQ(Eval("giveresource('Corvale II', 5, 1)", &names), 0.0f); // not a system
    // The refused call must not leave a pool behind on the planet.
    EXPECT_EQ(planet->ChildCount(), 0);
    delete planet;
    delete system;
}

// The table rows build on each other, so their order matters. Index 9.9 is cut to 9 and switched
// on, then 0.5 switches it off. Index 10 is refused, and entry 9 still being 0 shows that it was
// not clamped to the last one checked.
TEST_F(RaceTacticsBuiltins, ManeuverAndStarmapSwitches)
{
    struct Case {
        const char* call;
        float result;
        int index;
        uint8_t value;
    } cases[] = {
        {"EnableManeuver(3, 1)", 1, 3, 1},
        {"EnableManeuver(3, 2)", 0, 3, 0},
        {"EnableManeuver(9.9, 1)", 1, 9, 1},
        {"EnableManeuver(9, 0.5)", 0, 9, 0},
        {"EnableManeuver(10, 1)", 0, 9, 0},
        {"EnableManeuver(-1, 1)", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(c.call, &names), c.result) << c.call;
        EXPECT_EQ(universe->maneuverEnabled[c.index], c.value) << c.call;
    }

    GISystem system;
    GIDate date;
    view.systemScreen = &system;
    view.date = &date;
    EXPECT_EQ(Eval("guistarmapenable(0)", &names), 1.0f);
    EXPECT_FALSE(system.starmapEnabled);
    EXPECT_TRUE(system.starmapDisabled);
    EXPECT_FALSE(date.listButtonsEnabled);
    EXPECT_FALSE(date.turnEnabled);
    EXPECT_FALSE(view.interfaceFlags.starmapEnabled); // what the saved game keeps
    EXPECT_TRUE(view.interfaceFlags.limitedMode);
    EXPECT_EQ(Eval("guistarmapenable(1)", &names), 1.0f);
    EXPECT_TRUE(system.starmapEnabled && !system.starmapDisabled && date.listButtonsEnabled && date.turnEnabled);
    EXPECT_TRUE(view.interfaceFlags.starmapEnabled && !view.interfaceFlags.limitedMode);
    // Both screens are locals, so the view drops them before they go. The last call shows that the
    // switch still returns 1 with neither screen present.
    view.systemScreen = nullptr;
    view.date = nullptr;
    EXPECT_EQ(Eval("guistarmapenable(0)", &names), 1.0f);
}
