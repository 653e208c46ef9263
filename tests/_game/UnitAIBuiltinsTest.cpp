// The unit AI built-ins on a small battle: what each writes, and the calls that fail (no AI
// race, no own-race ship AI, an index out of range) and change nothing.

#include "_game/AIViewScene.h"

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/VarTree.h"
#include "scriptlib/ScriptEval.h"

#include <cmath>
#include <functional>

namespace unitai_builtins_test {

namespace {

using scripttest::Eval;

// Script percentages are stored as fractions, such as 40 as 0.4, so the division may leave a
// rounding error that an exact comparison would trip over.
bool Near(float a, float b) { return std::fabs(a - b) < 1e-6f; }

} // namespace

class UnitAIBuiltins : public AIViewScene {};

TEST_F(UnitAIBuiltins, EachCallWritesItsValueOrFailsWithoutChange)
{
    // The ships are placed before BuildAI, and the pilot and race pointers are fetched only after
    // it. The first argument of Slotted is the race: own belongs to race 0 and enemy to race 1,
    // 3000 units away.
    TShip* own = Slotted(0, {Gun, Screen, Drive});
    TShip* enemy = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
    TShip* stray = Slotted(3, {Gun}, {0, 0, -3000}); // a race without AI
    BuildAI();
    CommanderTick();
    // The calls run with a pool that names the ships.
    VarTree vars;
    // The calls below are plain text, so a ship is handed over as its id under a variable name. A
    // literal 0 in the same place means no ship.
    vars.SetVar("own", own->GetIdValue());
    vars.SetVar("enemy", enemy->GetIdValue());
    vars.SetVar("stray", stray->GetIdValue());
    ShipPilot* p = Pilot(own);
    RaceAI* ai = Race(0);
    struct Case {
        const char* call;
        float result;
        // Checks the state after the call. Rows with nullptr check the returned value only.
        std::function<bool()> holds;
    };
    // The rows share one battle and run in order, so later ones build on earlier ones:
    // getRelation(0, 1) reads the 3 set just before, and enableUnit(0, 1) must leave the pilot
    // inactive as the row for own left it. A relation is set one way only, so race 1 keeps its 2
    // towards race 0. Percentages are not capped at 100: 150 is stored as 1.5.
    const Case cases[] = {
        {"setRelation(0, 0, 2)", 0.0f, [&] { return ai->relations[0] == 0; }},
        {"setRelation(0, 1, 3)", 1.0f, [&] { return ai->relations[1] == 3 && Race(1)->relations[0] == 2; }},
        {"getRelation(0, 1)", 3.0f, nullptr},
        {"getRelation(5, 1)", 0.0f, nullptr},
        {"setRelationAll(0, 1)", 1.0f, [&] { return ai->relations[0] == 0 && ai->relations[1] == 1 && ai->relations[49] == 1; }},
        {"getUnitRelation(1, own)", float(ShipAI::kHostile), nullptr},
        {"getUnitRelation(0, own)", float(ShipAI::kOwn), nullptr},
        {"setHelpLimit(0, 40)", 1.0f, [&] { return Near(ai->helpLimit, 0.4f); }},
        {"setRetreatLimit(0, 20)", 1.0f, [&] { return Near(ai->retreatLimit, 0.2f); }},
        {"setRetreatLimit(7, 20)", 0.0f, nullptr},
        {"enableUnit(own, 0)", 1.0f, [&] { return !p->active; }},
        {"enableUnit(stray, 0)", 0.0f, nullptr},
        {"enableUnit(0, 1)", 0.0f, [&] { return !p->active; }},
        {"setUnitState(own, 1)", 1.0f, [&] { return p->unitState == ShipPilot::kDefensive; }},
        {"setAttitude(own, 3, 50)", 1.0f, [&] { return Near(p->base.attitude[3], 0.5f); }},
        {"setAttitude(own, 4, 50)", 0.0f, nullptr},
        {"setSystemPriority(own, 0, 50)", 0.0f, nullptr},
        {"setSystemPriority(own, 4, 50)", 0.0f, nullptr},
        {"setSystemPriority(own, 2, 150)", 1.0f, [&] { return Near(p->base.system[2], 1.5f); }},
        {"setMissileReleaseChance(own, 10)", 1.0f, [&] { return Near(p->missileReleaseChance, 0.1f); }},
        {"setBomberReleaseChance(own, 20)", 1.0f, [&] { return Near(p->bomberReleaseChance, 0.2f); }},
        {"setBomberCallChance(own, 30)", 1.0f, [&] { return Near(p->bomberCallChance, 0.3f); }},
        {"setBomberCallLimit(own, 40)", 1.0f, [&] { return Near(p->bomberCallLimit, 0.4f); }},
        {"setTerritory(own, enemy, 100, 500, 50)", 1.0f,
         [&] {
             // The call gives only the inner and middle radius; the outer one comes out as 1000,
             // twice the middle. The last argument is a percentage, so 50 becomes a threshold of
             // 0.5.
             const PilotTerritory& t = p->territory;
             return t.centre == enemy && t.inner == 100.0f && t.middle == 500.0f && t.outer == 1000.0f &&
                    Near(t.threshold, 0.5f) && t.kind == 0;
         }},
        {"setTerritory(own, 0, 100, 500, 50)", 1.0f, [&] { return !p->territory.centre && p->territory.middle == 500.0f; }},
        {"setPriority(0, enemy, 250)", 1.0f,
         [&] { return Near(View(0, enemy)->basePriority, 2.5f) && Near(View(0, enemy)->currentPriority.value, 2.5f); }},
        {"setPriority(0, 0, 250)", 0.0f, nullptr},
        {"enableAI(0)", 1.0f, [&] { return universe->aiSystem.Inactive == 1; }},
        {"enableAI(1)", 1.0f, [&] { return universe->aiSystem.Inactive == 0; }},
        {"ClearRaceTactics(1)", 1.0f, [&] { return Race(1)->tactic == nullptr; }},
        {"ClearRaceTactics(4)", 0.0f, nullptr},
        {"SendCommand(0, Withdraw, 1, 0)", 0.0f, nullptr},
    };
    for (const Case& c : cases) {
        // Exact comparison is fine here, since the results are small whole numbers that a float
        // holds exactly. The call text in the message tells which row failed.
        EXPECT_EQ(Eval(c.call, &vars), c.result) << c.call;
        // Calling an empty std::function throws, so rows without a check are passed over.
        if (c.holds) {
            EXPECT_TRUE(c.holds()) << c.call;
        }
    }
    // Outside a battle the per-race and per-ship calls fail.
    view.tactical = nullptr;
    // The 90 must not arrive: helpLimit is compared below with the 0.4 that the table's
    // setHelpLimit(0, 40) left.
    EXPECT_EQ(Eval("setHelpLimit(0, 90)", &vars), 0.0f);
    EXPECT_EQ(Eval("setUnitState(own, 2)", &vars), 0.0f);
    // enableAI switches the universe's AI system, not a race or ship of the battle, so it still
    // succeeds.
    EXPECT_EQ(Eval("enableAI(1)", &vars), 1.0f);
    EXPECT_FLOAT_EQ(ai->helpLimit, 0.4f);
}

} // namespace unitai_builtins_test
