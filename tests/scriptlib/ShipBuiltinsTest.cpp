// The ship built-ins on the demo battle at Ashmere, called from compiled script expressions:
// position and movement, detection, condition and docking, formations and jumps. Each table
// row is a call, its result and what it must have done (or left alone); the failing rows
// give an id of nothing, an object of the wrong kind or a number out of range.

#include "tactics/BattleFixture.h"

#include "engine/DMath.h"
#include "engine/DNodeFactory.h"
#include "engine/DShieldHitNode.h"
#include "scriptlib/LibraryArgs.h"

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "strategy/UDevice.h"
#include "strategy/UMission.h"
#include "strategy/UShipClass.h"
#include "tactics/SceneGate.h"
#include "tactics/TArea.h"
#include "tactics/TFormation.h"
#include "tactics/TShot.h"
#include "tactics/TTraffic.h"
#include "strategy/UNpc.h"
#include "strategy/UUniverse.h"
#include "scriptlib/ScriptEval.h"

#include <cmath>
#include <functional>

namespace {

using scripttest::Eval;

// The tolerance is absolute and the comparison strict, which suits angles in radians and shares
// near 1, where the built-ins convert from degrees or percent and leave rounding error. For large
// coordinates 1e-4 would be tighter than a float can resolve, so the tables compare those with ==
// instead.
bool Near(float a, float b, float eps = 1e-4f) { return std::fabs(a - b) < eps; }

// One call of a table. Rows are not independent: they run in the order written on the same battle,
// and many check what an earlier row left behind, so moving or removing a row can break the ones
// after it.
struct ShipCase {
    const char* call;
    float result;
    // Looked at after the call has returned. A nullptr here makes an empty function, and then only
    // the result is compared. The lambdas capture by reference, so they see the ships as they are
    // at that moment and not as they were when the table was built.
    std::function<bool()> holds;
};

// Sets up the battle and a variable tree that serves as the script's context: a call such as
// "distance(dawn, gnash)" finds its ships through the variables set here. Script values are
// floats, so objects are handed over by id value and never by pointer.
class ShipBuiltins : public BattleFixture {
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        // A failed assertion in SetUp keeps the test body from running, so the tests can use the
        // ships and the gate without checking them again.
        ASSERT_NE(Build(), nullptr);
        dawn = Ship("Dawnward");
        harrier = Ship("Harrier");
        still = Ship("Stillwater");
        gnash = Ship("Gnash");
        ASSERT_TRUE(dawn && harrier && still && gnash);
        gate = scene->FindGateByName("ASHEN WAY");
        ASSERT_NE(gate, nullptr);
        vars.SetVar("dawn", dawn->GetIdValue());
        vars.SetVar("harrier", harrier->GetIdValue());
        vars.SetVar("still", still->GetIdValue());
        vars.SetVar("gnash", gnash->GetIdValue());
        vars.SetVar("gate", gate->GetIdValue());
        vars.SetVar("loc", scene->location->GetIdValue());  // an object that is no ship
        vars.SetVar("gone", 12345.0f);                      // names no object
    }

    // Evaluates each row, then its condition. Both checks are EXPECTs, so a failed row does not
    // stop the table; the rows that build on it may then fail as well, and the first reported call
    // is the one to look at.
    void RunCases(const ShipCase* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const ShipCase& c = cases[i];
            EXPECT_FLOAT_EQ(Eval(c.call, &vars), c.result) << c.call;
            if (c.holds) {
                EXPECT_TRUE(c.holds()) << c.call;
            }
        }
    }
    // The unit vector the rotation triple (about X, about Y, about Z) looks along.
    static PVector3 Facing(const float* a)
    {
        // The roll a[2] is not read, since turning about the line of sight does not change where
        // it points. A triple of zeros gives (0, 0, 1), and (0, -pi/2, 0) gives (-1, 0, 0). The
        // result has length 1 for any angles, so a dot product with another unit vector is the
        // cosine between them.
        return {std::sin(a[1]) * std::cos(a[0]), std::sin(a[0]), std::cos(a[1]) * std::cos(a[0])};
    }
    // Fills the selection of that number in the variable tree, where the calls look it up by the
    // same key. The count is set back first, so a key can be used again without keeping its former
    // ships. The order given is the order stored, which firstnotscanned depends on.
    SelectionList* Selection(int key, std::initializer_list<TShip*> ships)
    {
        SelectionList* s = vars.GetSelection(key);
        s->count = 0;
        for (TShip* ship : ships)
            s->Add(ship->GetId());
        return s;
    }
    TShip* ShipById(float id)
    {
        // Null when the id names nothing. Tests that go on to use the ship have to assert on the
        // result first.
        ScriptObject* o = ScriptObject::FindById(id);
        return o ? o->GetTacticalObject() : nullptr;
    }

    // Plain pointers into the battle, which do not keep the ships alive. After scene.reset(), or
    // after the update step that removes a deleted ship, the tests go on with script calls by id
    // and leave these alone.
    TShip* dawn = nullptr;
    TShip* harrier = nullptr;
    TShip* still = nullptr;
    TShip* gnash = nullptr;
    SceneGate* gate = nullptr;
    VarTree vars;
};

}  // namespace

TEST_F(ShipBuiltins, PositionAndMovement)
{
    const float kHalfPi = 1.5707963f;
    const PVector3 dawnAt = dawn->GetPosition();
    const PVector3 gnashAt = gnash->GetPosition();
    // Worked out from the positions themselves, before any call runs, so the distance row is
    // checked against a figure the built-in had no part in.
    const float apart = VecLength(VecSub(dawnAt, gnashAt));
    // Prepares the selectShip(still) row: the call still answers 1, because it was given a ship,
    // but nothing ends up selected.
    still->capability_[CapSelectable] = 0;
    const ShipCase cases[] = {
        {"distance(dawn, gnash)", apart, nullptr},
        {"distance(gone, gnash)", 0.0f, nullptr},
        {"distance(dawn, 0)", 0.0f, nullptr},
        {"range(dawn, dawn)", 1.0f, nullptr},
        {"range(dawn, gone)", 0.0f, nullptr},
        {"ppos(gate)", 1.0f, nullptr},
        {"ppos(gone)", 0.0f, nullptr},
        {"selectShip(dawn)", 1.0f, [&] { return dawn->selected && scene->firstSelected == dawn; }},
        {"selectShip(gnash)", 1.0f, [&] { return !dawn->selected && gnash->selected; }},
        // A ship the player may not select: the selection is cleared all the same.
        {"selectShip(still)", 1.0f, [&] { return !gnash->selected && !still->selected && !scene->firstSelected; }},
        {"selectShip(loc)", 0.0f, nullptr},
        // A positive heading turns about Y the negative way.
        {"putShip(harrier, 100, 200, 300, 90, 0, 0)", 1.0f,
         [&] {
             // The heading of 90 degrees is the first number after the position, yet it lands in
             // the second place of the triple, as -pi/2 about Y. The position is compared exactly
             // because 100, 200 and 300 are stored without any arithmetic that could round them.
             const float* o = harrier->entity->Orientation;
             const float* at = harrier->entity->Position;
             // The node tree follows at once.
             return Near(o[0], 0) && Near(o[1], -kHalfPi) && Near(o[2], 0) && at[0] == 100.0f &&
                    at[1] == 200.0f && at[2] == 300.0f && harrier->world._41 == 100.0f && harrier->world._43 == 300.0f;
         }},
        {"putShip(loc, 0, 0, 0, 0, 0, 0)", 0.0f, nullptr},
        // Mode 1 faces the reference's bounding-box centre.
        {"putShipRel(harrier, dawn, 0, 0, 3000, 1)", 1.0f,
         [&] {
             // Builds the unit vector from the Harrier to the centre of the Dawnward and compares
             // it with the facing. A dot product above 0.999 allows about 2.5 degrees of error.
             // The offset of 3000 keeps the two points apart, so there is a length to divide by.
             PVector3 d = VecSub(dawn->GetCenter(), harrier->GetPosition());
             d = VecScale(d, 1.0f / VecLength(d));
             const PVector3 f = Facing(harrier->entity->Orientation);
             return VecDot(d, f) > 0.999f && Near(harrier->entity->Orientation[2], 0);
         }},
        {"putShipRel(harrier, dawn, 0, 0, 3000, 2)", 1.0f,
         [&] {
             // The difference is taken the other way round from mode 1, so here the Harrier must
             // look directly away from the Dawnward.
             PVector3 d = VecSub(harrier->GetPosition(), dawn->GetCenter());
             d = VecScale(d, 1.0f / VecLength(d));
             return VecDot(d, Facing(harrier->entity->Orientation)) > 0.999f;
         }},
        // Any other mode copies heading and pitch of the reference's entity, bank level.
        {"putShipRel(harrier, dawn, 500, 0, 0, 0)", 1.0f,
         [&] {
             // The bank is compared exactly because it is set to zero, while heading and pitch get
             // the tolerance.
             const float* o = harrier->entity->Orientation;
             const float* r = dawn->entity->Orientation;
             return Near(o[0], r[0]) && Near(o[1], r[1]) && o[2] == 0.0f;
         }},
        {"putShipRel(harrier, gate, 0, 0, 0, 1)", 0.0f, nullptr},
        {"closeShip(harrier, gnash, 3)", 1.0f,
         [&] {
             // The order set here is the witness for the refused calls that follow: range classes
             // 0 and 6 and a gate as target must each leave the Gnash as the target. Class 5 is
             // then accepted and puts the Dawnward in the same first place.
             return harrier->orderCount == 1 && harrier->orders[0].target == gnash &&
                    harrier->orders[0].rangeClass == 3 && harrier->orders[0].kind == 2;
         }},
        {"closeShip(harrier, dawn, 0)", 0.0f, [&] { return harrier->orders[0].target == gnash; }},
        {"closeShip(harrier, dawn, 6)", 0.0f, [&] { return harrier->orders[0].target == gnash; }},
        {"closeShip(harrier, gate, 1)", 0.0f, [&] { return harrier->orders[0].target == gnash; }},
        {"closeShip(harrier, dawn, 5)", 1.0f, [&] { return harrier->orders[0].target == dawn; }},
        {"closeAbs(harrier, 10, 20, 30)", 1.0f,
         [&] { return harrier->orderCount == 1 && harrier->orders[0].kind == TOrder::kGoTo; }},
        {"closeOff(harrier)", 1.0f, [&] { return harrier->orderCount == 0; }},
        {"closeOff(gone)", 0.0f, nullptr},
        {"enableDodge(harrier, 0)", 1.0f, [&] { return harrier->dodgeEnabled == 0; }},
        {"enableDodge(harrier, 2)", 1.0f, [&] { return harrier->dodgeEnabled == 1; }},
        {"forceOrient(harrier, 90, 0, 0)", 1.0f,
         [&] { return harrier->forcedOrientation == 1 && Near(harrier->forcedAngles.y, -kHalfPi); }},
        // Clearing keeps the stored triple; facing an object takes the roll in radians.
        {"clearOrient(harrier)", 1.0f,
         [&] { return harrier->forcedOrientation == 0 && Near(harrier->forcedAngles.y, -kHalfPi); }},
        {"forceOrient(harrier, gnash, 0.5)", 1.0f,
         [&] { return harrier->forcedOrientation == 1 && harrier->forcedAngles.z == 0.5f; }},
        {"forceOrient(harrier, gone, 0.5)", 0.0f, nullptr},
        {"animateShip(harrier, 0)", 1.0f, [&] { return !harrier->visualAnimation; }},
        {"animateShip(gate, 1)", 0.0f, [&] { return !harrier->visualAnimation; }},
        {"playShipAnim(harrier, nosuchanimation, 0)", 1.0f, nullptr},
        {"playShipAnim(0, def, 0)", 0.0f, nullptr},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(ShipBuiltins, NavigationPointsAreKnownToAllAndKeepTheirName)
{
    const char* call =
        "addNavigPoint(Rendezvous_point_of_the_second_wing_beyond_the_ash_plumes_of_Ashmere_x, 100, 0, 0, 1, 0.5, 0)";
    const float id = Eval(call, &vars);
    TShip* point = ShipById(id);
    ASSERT_NE(point, nullptr);
    // The name in the call is 70 characters long and the entity keeps the first 63, so a longer
    // name is cut and not refused.
    EXPECT_EQ(std::strlen(point->entity->Name()), 63u);
    EXPECT_EQ(point->ownsEntity, 1);
    // The per-race tables have 50 places, so valid race numbers run from 0 to 49; the detection
    // rows show that 50 and -1 are refused.
    for (int race = 0; race < 50; ++race)
        EXPECT_TRUE(point->detectedBy[race] && point->scannedBy[race]) << race;
    EXPECT_EQ(point->entity->hasColor, 1);
    EXPECT_FLOAT_EQ(point->entity->Color[1], 0.5f);
    // The call gives only three colour values, 1, 0.5 and 0. The fourth component has to come out
    // as 1 without being asked for.
    EXPECT_FLOAT_EQ(point->entity->Color[3], 1.0f);
    EXPECT_NEAR(point->GetPosition().x, 100.0f, 0.5f);
    // No battle: nothing is made.
    scene.reset();
    EXPECT_EQ(Eval("addNavigPoint(Late, 0, 0, 0, 1, 1, 1)", &vars), 0.0f);
}

TEST_F(ShipBuiltins, DetectionAndIdentification)
{
    const int player = universe->PlayersRace();
    vars.SetVar("player", float(player));
    // A race that is certainly not the player's: 3, or 4 when the player is race 3. The rows on
    // the display fade need this, because only a change for the player's own race moves the fade.
    vars.SetVar("other", float(player == 3 ? 4 : 3));
    const int other = player == 3 ? 4 : 3;
    // The Dawnward comes first and the Gnash second; the end of the test relies on that order.
    Selection(7, {dawn, gnash});
    auto all = [&](const uint8_t* table, uint8_t value) {
        for (int r = 0; r < 50; ++r)
            if (table[r] != value)
                return false;
        return true;
    };
    // The fade rows form a chain. Hiding from another race leaves it at 0, hiding from the
    // player's race sets it to 1 and showing again sets it back to 0; only from there can the
    // setDetectedFaded row prove that it hides the ship without touching the fade. The
    // identification is kept in one byte, so -1 comes back as -1 but 300 comes back as 300 - 256 =
    // 44.
    const ShipCase cases[] = {
        {"hideShip(gnash)", 1.0f, [&] { return all(gnash->detectedBy, 0) && all(gnash->frozenFor, 1); }},
        {"unhideShip(gnash, 0)", 1.0f, [&] { return all(gnash->detectedBy, 0) && all(gnash->frozenFor, 0); }},
        {"unhideShip(gnash, 1)", 1.0f, [&] { return all(gnash->detectedBy, 1) && all(gnash->frozenFor, 0); }},
        {"hideShip(gate)", 0.0f, nullptr},
        {"freezeReconState(gnash, 1)", 1.0f, [&] { return gnash->frozen == 1; }},
        {"freezeReconState(gnash, 0)", 1.0f, [&] { return gnash->frozen == 0; }},
        {"detectEnable(gnash, other, 0)", 1.0f, [&] { return gnash->frozenFor[other] == 1; }},
        {"detectEnable(gnash, other, 1)", 1.0f, [&] { return gnash->frozenFor[other] == 0; }},
        {"detectEnable(gnash, 50, 0)", 0.0f, nullptr},
        // Another race: the display fade stays; the player's race: it jumps to its end.
        {"setDetected(gnash, other, 0)", 1.0f, [&] { return gnash->detectedBy[other] == 0 && gnash->fade == 0.0f; }},
        {"getDetected(gnash, other)", 0.0f, nullptr},
        {"setDetected(gnash, player, 0)", 1.0f, [&] { return gnash->fade == 1.0f; }},
        {"setDetected(gnash, player, 1)", 1.0f, [&] { return gnash->fade == 0.0f; }},
        {"setDetectedFaded(gnash, player, 0)", 1.0f,
         [&] { return gnash->detectedBy[player] == 0 && gnash->fade == 0.0f; }},
        {"getDetected(gnash, player)", 0.0f, nullptr},
        {"setDetected(gnash, -1, 1)", 0.0f, nullptr},
        {"getDetected(gone, 0)", 0.0f, nullptr},
        {"setMisidentified(gnash, 1)", 1.0f, [&] { return gnash->misidentify == 1; }},
        {"setIdentified(gnash, other, -1)", 1.0f, nullptr},
        {"getIdentified(gnash, other)", -1.0f, nullptr},
        {"setIdentified(gnash, other, 300)", 1.0f, nullptr},
        {"getIdentified(gnash, other)", 44.0f, nullptr},  // the low byte
        {"setIdentified(gnash, 50, 1)", 0.0f, nullptr},
        // Device scans change at once; the ship's own flag waits for the detection pass.
        {"setScanned(gnash, other, 0)", 1.0f,
         [&] {
             // Devices without an entity are passed over. The final return demands at least one
             // device, since the loop would find nothing wrong in an empty list and the row would
             // prove nothing.
             for (TDevice* d = gnash->devices.first; d; d = d->nextDevice)
                 if (d->entity && d->entity->knownTo[other] != 0)
                     return false;
             return gnash->devices.first != nullptr;
         }},
        {"getScanned(gnash, other)", 1.0f, nullptr},  // made fully known when it came
        {"firstnotscanned(7, other)", 0.0f, nullptr},
        {"firstnotscanned(7, 50)", 0.0f, nullptr},
        {"firstnotscanned(99, other)", 0.0f, nullptr},  // a new, empty selection
        {"makeFullyKnown(gnash)", 1.0f, [&] { return all(gnash->detectedBy, 1) && all(gnash->scannedBy, 1); }},
        {"makeFullyKnown(loc)", 0.0f, nullptr},
    };
    // Runs before the table does, although it stands below it. With both ships scanned by every
    // race, getScanned can show that setScanned left the ship's own flag at 1, and
    // firstnotscanned(7, other) has nobody to name and gives 0.
    for (int r = 0; r < 50; ++r)
        dawn->scannedBy[r] = gnash->scannedBy[r] = 1;
    RunCases(cases, std::size(cases));
    // The first ship of the selection the race has not scanned, by its id as stored.
    gnash->scannedBy[other] = 0;
    // Only the Gnash, second in the selection, is unscanned, so the search must pass over the
    // Dawnward. Once the Dawnward is unscanned too, the answer changes to her, because the earlier
    // place in the selection wins.
    EXPECT_EQ(Eval("firstnotscanned(7, other)", &vars), gnash->GetIdValue());
    dawn->scannedBy[other] = 0;
    EXPECT_EQ(Eval("firstnotscanned(7, other)", &vars), dawn->GetIdValue());
}

TEST_F(ShipBuiltins, ConditionCombatRecordAndDocking)
{
    // The scene is not updated until the end of this test, so the time read here is still the
    // current one when the hit times are set against it.
    const float now = scene->time;
    // Hits are recorded by the attacker's scene slot, and slot 0 stands for having none. The Gnash
    // must have a real slot for the hit checks, while the navigation point, with slot 0, serves as
    // the attacker that can never be on record.
    const int slot = gnash->sceneSlot;
    ASSERT_GT(slot, 0);
    const float navig = Eval("addNavigPoint(Marker, 0, 0, 9000, 1, 1, 1)", &vars);
    vars.SetVar("navig", navig);
    ASSERT_EQ(ShipById(navig)->sceneSlot, 0);
    // The demo's own values are kept so that the rows can check changes and not fixed numbers: 10
    // points of morale add 0.1, and 20 points of experience add 0.2.
    const float moralDawn = dawn->entity->ActionMoral;
    const float moralGnash = gnash->entity->ActionMoral;
    const float xp = dawn->entity->Experience;
    // Script calls count in percent while the ship stores fractions, so a level of 150 becomes a
    // share of 1.5. The health rows run from limit to limit: -150 stops at 0, 500 then stops at 1,
    // and -25 from there leaves 0.75. In the morale rows a negative race number reaches ships of
    // different races, while 50 is refused and changes nothing.
    const ShipCase cases[] = {
        {"alertShip(dawn, 2)", 1.0f, [&] { return dawn->alerts.level[18] == 2; }},
        {"alertShip(dawn, 9)", 1.0f, [&] { return dawn->alerts.level[18] == 3; }},
        {"alertShip(gate, 1)", 0.0f, nullptr},
        {"makeMainShip(dawn, Flagship)", 1.0f, nullptr},  // no boat: nothing to promote
        {"systemLevel(dawn, 0, 50)", 0.0f, nullptr},
        {"systemLevel(dawn, 6, 50)", 0.0f, nullptr},
        {"systemLevel(dawn, 1, 150)", 1.0f, [&] { return Near(dawn->energy.systems[1].share, 1.5f); }},
        {"systemLevel(dawn, 1)", 150.0f, nullptr},
        // The fifth system has no device behind it, yet its share is kept and read.
        {"systemLevel(dawn, 5)", 100.0f, nullptr},
        {"equalSysLevels(dawn)", 1.0f, [&] { return dawn->energy.systems[1].share == 1.0f; }},
        {"systemLevel(dawn, 2)", 100.0f, nullptr},
        {"systemActLevel(dawn, 9)", 0.0f, nullptr},
        {"setUndamageable(dawn, 1)", 1.0f, [&] { return dawn->undamageable; }},
        {"setUndamageable(dawn, 0)", 1.0f, [&] { return !dawn->undamageable; }},
        {"changeHealth(dawn, -150)", 1.0f, [&] { return dawn->energy.crewHealth == 0.0f; }},
        {"changeHealth(dawn, 500)", 1.0f, [&] { return dawn->energy.crewHealth == 1.0f; }},
        {"changeHealth(dawn, -25)", 1.0f, [&] { return Near(dawn->energy.crewHealth, 0.75f); }},
        {"addShipXP(dawn, -10)", 0.0f, [&] { return dawn->entity->Experience == xp; }},
        {"addShipXP(dawn, 0)", 1.0f, [&] { return dawn->entity->Experience == xp; }},
        {"addShipXP(dawn, 20)", 1.0f, [&] { return Near(dawn->entity->Experience, xp + 0.2f); }},
        {"changeActionMoral(-1, 10)", 1.0f,
         [&] { return Near(dawn->entity->ActionMoral, moralDawn + 0.1f) && Near(gnash->entity->ActionMoral, moralGnash + 0.1f); }},
        {"changeActionMoral(50, 10)", 0.0f, [&] { return Near(dawn->entity->ActionMoral, moralDawn + 0.1f); }},
        {"changeActionMoral(-7, -1000)", 1.0f, [&] { return dawn->entity->ActionMoral == 0.0f; }},
        // Never hit: 0; an attacker without a scene slot: 0.
        {"everShot(dawn, gnash)", 0.0f, nullptr},
        {"isShot(dawn, navig)", 0.0f, nullptr},
        {"everShot(dawn, navig)", 0.0f, nullptr},
        {"numShooters(dawn)", 0.0f, nullptr},
        {"terminate(gate)", 0.0f, nullptr},
    };
    RunCases(cases, std::size(cases));

    // Writes the time of the hit directly instead of firing a weapon. A hit 1.0 ago counts for
    // isShot and numShooters, and one 3.5 ago no longer does, while everShot answers 1 for both
    // because it has no time limit.
    dawn->lastShotBySlot[slot] = now - 1.0f;
    EXPECT_EQ(Eval("isShot(dawn, gnash)", &vars), 1.0f);
    EXPECT_EQ(Eval("everShot(dawn, gnash)", &vars), 1.0f);
    EXPECT_EQ(Eval("numShooters(dawn)", &vars), 1.0f);
    dawn->lastShotBySlot[slot] = now - 3.5f;
    EXPECT_EQ(Eval("isShot(dawn, gnash)", &vars), 0.0f);
    EXPECT_EQ(Eval("everShot(dawn, gnash)", &vars), 1.0f);
    EXPECT_EQ(Eval("numShooters(dawn)", &vars), 0.0f);

    // Dock and breach points: thirty in all.
    const int docks = int(Eval("numDockPoints(dawn)", &vars));
    const int breaches = int(Eval("numBreachPoints(dawn, 0, -1)", &vars));
    EXPECT_EQ(Eval("addDockPoint(dawn, 0, 0, 0, 0, 100, 0)", &vars), 1.0f);  // straight up stays defined
    EXPECT_EQ(Eval("numDockPoints(dawn)", &vars), float(docks + 1));
    EXPECT_EQ(Eval("addBreachPoint(dawn, 0, 0, 0, 0, 0, 100)", &vars), 1.0f);
    EXPECT_EQ(Eval("numBreachPoints(dawn, 1, -1)", &vars), float(breaches + 1));
    while (dawn->dockPointCount < 30)
        ASSERT_EQ(Eval("addBreachPoint(dawn, 0, 0, 0, 0, 0, 100)", &vars), 1.0f);
    // The loop above filled the remaining places with breach points only, and still a dock point
    // is refused: both kinds share the one limit. The assertion inside the loop also ends the test
    // should a call fail early, as the loop would otherwise never finish.
    EXPECT_EQ(Eval("addDockPoint(dawn, 0, 0, 0, 0, 0, 100)", &vars), 0.0f);
    EXPECT_EQ(Eval("numDockPoints(gone)", &vars), 0.0f);

    // dockOut parks the ship in the carrier at once (a raised shield closes the docks).
    dawn->shield->shown = false;
    EXPECT_EQ(Eval("dockOut(harrier, dawn)", &vars), 1.0f);
    EXPECT_EQ(harrier->carrier, dawn);
    EXPECT_EQ(harrier->motionState, int(TShip::kLaunching));
    EXPECT_EQ(Eval("dockOut(harrier, gate)", &vars), 0.0f);

    // terminate gives the hull its class's full damage; deleteShip removes the ship once,
    // at the end of the update step.
    EXPECT_EQ(Eval("terminate(still)", &vars), 1.0f);
    // Despite its name, HPrecent holds the damage taken and not the hull left: it grows from 0,
    // and reaching the class's HPmax means the hull is gone.
    EXPECT_EQ(still->entity->HPrecent, still->entity->shipClass->HPmax);
    // The second call also answers 1 because deletion only marks the ship, and its id can be found
    // until the step ends. The flags must be read before the update; afterwards the pointer is no
    // longer valid, and the same call by id gives 0.
    EXPECT_EQ(Eval("deleteShip(gnash)", &vars), 1.0f);
    EXPECT_EQ(Eval("deleteShip(gnash)", &vars), 1.0f);
    EXPECT_TRUE(gnash->dead && gnash->ownsEntity);
    scene->Update(0.05f);
    EXPECT_EQ(Ship("Gnash"), nullptr);
    EXPECT_EQ(Eval("deleteShip(gnash)", &vars), 0.0f);
}

TEST_F(ShipBuiltins, FormationsJumpsAndSplits)
{
    Selection(1, {dawn, harrier, still});
    // Every row here must fail: a formation or ship class number that is out of range, an object
    // of the wrong kind, or a mission that is not running. The conditions make sure a refused call
    // leaves no half-made formation, split ship or abandoned wreck behind.
    const ShipCase cases[] = {
        {"startFormation(1, dawn, 300)", 0.0f, [&] { return scene->formationCount == 0; }},
        {"startFormation(1, gate, 0)", 0.0f, [&] { return scene->formationCount == 0; }},
        {"putFormationWings(dawn)", 0.0f, nullptr},
        {"endFormation(dawn)", 0.0f, nullptr},
        {"sendBomber(dawn, gnash)", 0.0f, nullptr},
        {"recallBomber(dawn, gnash, 1)", 0.0f, nullptr},
        {"sendCommando(dawn, gnash)", 0.0f, nullptr},
        {"recallCommando(dawn, gnash, 1)", 0.0f, nullptr},
        {"uniteShips(1, 200)", 0.0f, nullptr},
        {"splitShip(gnash, 3, 200, 7)", 0.0f, [&] { return Ship("Gnash") == gnash; }},
        {"splitShip(gate, 3, 1, 7)", 0.0f, nullptr},
        {"setFleetEntry(2, 0, 0, 0, 0, 0, 1)", 0.0f, nullptr},  // no mission runs
        {"jumpInShips(1, 3)", 0.0f, nullptr},
        {"jumpInPlayerFleet(4)", 0.0f, nullptr},
        {"evacuate(gnash, gate)", 0.0f, [&] { return !gnash->abandoned; }},
    };
    RunCases(cases, std::size(cases));

    // A formation of the selection, the leader preferred.
    const float id = Eval("startFormation(1, dawn, 0)", &vars);
    // The cast gives null both for an id that names nothing and for an object of another kind, so
    // the assertion after it covers both failures of startFormation.
    auto* formation = dynamic_cast<TFormation*>(ScriptObject::FindById(id));
    ASSERT_NE(formation, nullptr);
    EXPECT_EQ(formation->memberCount, 3);
    EXPECT_EQ(formation->preferredLeader, dawn);
    vars.SetVar("f", id);
    EXPECT_EQ(Eval("putFormationWings(f)", &vars), 1.0f);
    EXPECT_EQ(Eval("endFormation(f)", &vars), 1.0f);
    EXPECT_EQ(scene->formationCount, 0);
    EXPECT_EQ(dawn->formation, nullptr);
    EXPECT_EQ(Eval("endFormation(f)", &vars), 0.0f);

    // Through the gate, or towards a target; the fleet entry number rides along.
    Selection(2, {harrier});
    // A jump is itself a formation with a manoeuvre requested, so its id is looked up as one. It
    // also takes one of the scene's formation places, which the count further down includes.
    auto* toGate = dynamic_cast<TFormation*>(ScriptObject::FindById(Eval("startJump(2, 0, gate, 0)", &vars)));
    ASSERT_NE(toGate, nullptr);
    EXPECT_EQ(toGate->gateToUse, gate);
    EXPECT_EQ(toGate->jumpDestination, nullptr);
    EXPECT_EQ(toGate->requestedManeuver, TFormation::ManeuverRecord(TFormation::kJumpOutManeuver));
    Selection(3, {still});
    // "gone" stands in the gate's place and names nothing, so the jump has no gate and takes the
    // Gnash as its destination. The last two numbers arrive as jumpWhereStanding and
    // jumpPointIndex.
    auto* toShip = dynamic_cast<TFormation*>(ScriptObject::FindById(Eval("startJumpEx(3, gone, gnash, 1, 4)", &vars)));
    ASSERT_NE(toShip, nullptr);
    EXPECT_EQ(toShip->gateToUse, nullptr);
    EXPECT_EQ(toShip->jumpDestination, static_cast<ScriptObject*>(gnash));
    EXPECT_EQ(toShip->jumpWhereStanding, 1);
    EXPECT_EQ(toShip->jumpPointIndex, 4);
    // Four at most: a fifth leaves its ships' orders alone.
    Selection(4, {dawn});
    // The two jumps above hold two places, so this formation and the next make the third and
    // fourth. The ships are divided one to a formation to reach the limit with few of them.
    ASSERT_NE(Eval("startFormation(4, 0, 0)", &vars), 0.0f);
    Selection(5, {gnash});
    ASSERT_NE(Eval("startFormation(5, 0, 0)", &vars), 0.0f);
    ASSERT_EQ(scene->formationCount, 4);
    Selection(6, {Ship("Rend")});
    ASSERT_EQ(Eval("closeShip(Rend, dawn, 2)", &vars), 0.0f);  // Rend is no variable: names nothing
    TShip* rend = Ship("Rend");
    // Gives the Rend an order directly, so that there is something to lose. If the refused
    // startFormation cleared orders before it checked for a free place, orderCount would drop to 0
    // here.
    rend->CloseOn(dawn, 2, 2);
    EXPECT_EQ(Eval("startFormation(6, 0, 0)", &vars), 0.0f);
    EXPECT_EQ(rend->formation, nullptr);
    EXPECT_EQ(rend->orderCount, 1);
}

TEST_F(ShipBuiltins, SplitUniteEvacuateAndJumpIn)
{
    const int shipClass = gnash->entity->shipClass->id;
    vars.SetVar("cls", float(shipClass));
    SelectionList* seven = Selection(7, {dawn});
    // Key 7 already holds the Dawnward. Its count staying at 1 shows that the three new ships were
    // recorded nowhere.
    EXPECT_EQ(Eval("splitShip(gnash, 3, cls, -1)", &vars), 1.0f);
    EXPECT_EQ(seven->count, 1) << "a negative key records nothing";
    scene->Update(0.05f);
    TShip* rend = Ship("Rend");
    vars.SetVar("rend", rend->GetIdValue());
    // With a real key the new ships replace what the selection held: it ends with 3 entries and
    // not 1 + 3 = 4. The loop below then checks each entry as a newly made ship of the requested
    // class.
    EXPECT_EQ(Eval("splitShip(rend, 3, cls, 7)", &vars), 1.0f);
    ASSERT_EQ(seven->count, 3);
    for (int i = 0; i < 3; ++i) {
        TShip* made = ShipById(IdToFloat(seven->ids[i]));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->entity->shipClass->id, shipClass);
    }
    scene->Update(0.05f);
    const float united = Eval("uniteShips(7, cls)", &vars);
    ASSERT_NE(ShipById(united), nullptr);

    // The selection's ships come in through a far gate of their own.
    Selection(8, {Ship("Scour")});
    EXPECT_EQ(Eval("jumpInShips(8, 0)", &vars), 1.0f);
    // Selection 9 was never filled, so it is empty and the call brings nobody in.
    EXPECT_EQ(Eval("jumpInShips(9, 0)", &vars), 0.0f);  // nobody to bring

    // A mission's fleet entry: set, then used.
    universe->nActMission = 51;
    // Setting the number is enough to make a mission active. Without one, setFleetEntry gives 0
    // even for a valid entry, as the previous test shows.
    ASSERT_NE(scriptlib::ActiveMission(), nullptr);
    EXPECT_EQ(Eval("setFleetEntry(6, 0, 0, 0, 0, 0, 1)", &vars), 0.0f);
    EXPECT_EQ(Eval("setFleetEntry(2, 100, 200, 300, 0, 0, 1)", &vars), 1.0f);
    // The first three numbers of the call go into vectors[0], the position, and the next three
    // into vectors[1], the direction; the value 200 and the final 1 are checked in their places.
    const FleetEntry& entry = universe->missions[51].fleetEntries[2];
    EXPECT_TRUE(entry.used && entry.gate);
    EXPECT_EQ(entry.vectors[0][1], 200.0f);
    EXPECT_EQ(entry.vectors[1][2], 1.0f);
    // Selection 8 does hold a ship, so the 0 can only come from the entry. Only entry 2 has been
    // set.
    EXPECT_EQ(Eval("jumpInShips(8, 3)", &vars), 0.0f);  // entry 3 is not defined
    universe->nActMission = 0;

    // Evacuation without a rescuer: the ship is a wreck its crew has left.
    EXPECT_EQ(Eval("evacuate(dawn, 0)", &vars), 1.0f);
    EXPECT_TRUE(dawn->abandoned);

    // No battle: the scene calls give 0.
    scene.reset();
    EXPECT_EQ(Eval("jumpInPlayerFleet(0)", &vars), 0.0f);
    EXPECT_EQ(Eval("changeActionMoral(-1, 10)", &vars), 0.0f);
    EXPECT_EQ(Eval("startFormation(1, 0, 0)", &vars), 0.0f);
}

TEST_F(ShipBuiltins, TransportsCharactersMissilesAndTraffic)
{
    // A character aboard the Harrier, of a definition nobody uses.
    int def = 1;
    // Skips definitions whose character is living, starting at 1. The bound is tested first, so
    // the table is never read past its end, and the assertion below catches the case where no
    // definition is free.
    while (def < UUniverse::kNpcDefs && universe->npcDefs[def].state == NPC_LIVING)
        ++def;
    ASSERT_LT(def, UUniverse::kNpcDefs);
    vars.SetVar("def", float(def));
    const float npcId = Eval("addNPC(harrier, def, 1, 1, 1, 1)", &vars);
    UEntity* npc = scriptlib::EntityOf(npcId);
    ASSERT_NE(npc, nullptr);
    vars.SetVar("npc", npcId);

    // A missile of the Dawnward's flying at the Gnash (a pinnace hull carries it).
    TShot* rocket = scene->shotPool.Acquire(scene.get());
    // Puts the shot together by hand. Shooter, target and both ends of the flight are filled in
    // before CreateCraft, which makes the ship object that flies as the missile.
    rocket->Attach(scene.get(), nullptr, NodeShot);
    rocket->tacticalScene = scene.get();
    rocket->shooter = dawn;
    rocket->target = gnash;
    rocket->travel = {3, 0.0f, 23, 1.0f};
    rocket->end = {3, 300.0f, 0, 1.0f};
    ASSERT_TRUE(rocket->CreateCraft());
    // The script is given the id of the craft and not of the shot, because explode takes a ship.
    // When the missile blows up the shot loses its craft, which the row checks through rocket.
    vars.SetVar("missile", rocket->craft->GetIdValue());

    TShip* sent = nullptr;
    TShip* carried = nullptr;
    TTraffic* traffic = nullptr;
    // True when the id names a small craft that is underway to the given ship. The tests for null
    // come first, so a call that failed and returned 0 gives false and not a crash.
    const auto transport = [](float id, TShip* to) {
        TShip* t = scriptlib::ShipOf(id);
        return t && t->boatKind == 6 && t->boatShot && t->boatShot->target == to;
    };
    // Apart from the missile's explosion every row must be refused. The sendNPC(npc, loc) row also
    // checks that the character is still aboard the Harrier, which the real sendNPC call below
    // needs as its starting point.
    const ShipCase cases[] = {
        // sendTransport(ship, target, class): class 0 takes one of the race's transports.
        {"sendTransport(gone, harrier, 0)", 0.0f, nullptr},
        {"sendTransport(dawn, loc, 0)", 0.0f, nullptr},
        {"sendTransport(dawn, harrier, 200)", 0.0f, nullptr},
        {"sendTransport(dawn, harrier, -1)", 0.0f, nullptr},
        // sendNPC(npc, target): the character flies over in a transport.
        {"sendNPC(dawn, harrier)", 0.0f, nullptr},
        {"sendNPC(npc, loc)", 0.0f, [&] { return npc->parent == harrier->entity; }},
        {"sendNPC(gone, still)", 0.0f, nullptr},
        // explode(ship): only a flying missile blows up.
        {"explode(dawn)", 0.0f, [&] { return dawn->damageStage == 0; }},
        {"explode(gone)", 0.0f, nullptr},
        {"explode(missile)", 1.0f, [&] { return rocket->craft == nullptr; }},
        // startTraffic(key, wanted) and endTraffic(traffic).
        {"endTraffic(dawn)", 0.0f, nullptr},
        {"endTraffic(gone)", 0.0f, nullptr},
    };
    RunCases(cases, std::size(cases));

    const float boat = Eval("sendTransport(dawn, harrier, 0)", &vars);
    sent = scriptlib::ShipOf(boat);
    ASSERT_TRUE(transport(boat, harrier));
    EXPECT_EQ(sent->boatShot->shooter, dawn);
    vars.SetVar("transport", boat);
    EXPECT_EQ(Eval("explode(transport)", &vars), 0.0f) << "a transport is no missile";
    EXPECT_NE(sent->boatShot, nullptr);

    const float crewBoat = Eval("sendNPC(npc, still)", &vars);
    carried = scriptlib::ShipOf(crewBoat);
    ASSERT_TRUE(transport(crewBoat, still));
    // The call names only the character and the target, so the sender is taken from where the
    // character was: the Harrier. The character is moved into the transport's entity at once and
    // not on arrival.
    EXPECT_EQ(carried->boatShot->shooter, harrier);
    EXPECT_EQ(npc->parent, carried->entity);
    // A character aboard a flagship (not a plain ship) cannot be sent.
    EXPECT_EQ(Eval("moveNPC(npc, dawn)", &vars), 1.0f);
    EXPECT_EQ(Eval("sendNPC(npc, still)", &vars), 0.0f);
    EXPECT_EQ(npc->parent, dawn->entity);

    // The selection's transport is a small craft: it is not listed.
    Selection(3, {dawn, sent, harrier});
    // The wanted number 4.7 is cut to 4, not rounded to 5. Of the three ships selected two are
    // listed, in the order of the selection.
    const float id = Eval("startTraffic(3, 4.7)", &vars);
    traffic = dynamic_cast<TTraffic*>(ScriptObject::FindById(id));
    ASSERT_NE(traffic, nullptr);
    EXPECT_EQ(traffic->ships, (std::vector<TShip*>{dawn, harrier}));
    EXPECT_EQ(traffic->wanted, 4);
    EXPECT_EQ(scene->firstTraffic, traffic);
    vars.SetVar("traffic", id);
    EXPECT_EQ(Eval("endTraffic(traffic)", &vars), 1.0f);
    EXPECT_EQ(scene->trafficCount, 0);
    // Ending the traffic destroys the object, so from here on it is only asked for by id, and
    // ending it again gives 0.
    EXPECT_EQ(ScriptObject::FindById(id), nullptr);
    EXPECT_EQ(Eval("endTraffic(traffic)", &vars), 0.0f);
    // An empty selection makes a traffic with no ships, which idles.
    EXPECT_NE(Eval("startTraffic(9, 2)", &vars), 0.0f);
    EXPECT_TRUE(scene->firstTraffic->ships.empty());

    // Outside a battle nothing is made or sent.
    scene.reset();
    // The variables still hold the ids from the battle that has just gone, so these calls check
    // that old ids are met with 0 as well as that no scene is needed to refuse them.
    for (const char* call : {"startTraffic(3, 2)", "sendTransport(dawn, harrier, 0)", "sendNPC(npc, still)",
                             "explode(dawn)", "endTraffic(traffic)"})
        EXPECT_EQ(Eval(call, &vars), 0.0f) << call;
}
