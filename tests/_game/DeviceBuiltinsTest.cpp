// The device and weapon built-ins on a small battle: finding and switching devices, loading
// and aiming weapons, focus and scan marks, the damage the analysis rates, and what a weapon
// type gets through a ship's shields; objects of the wrong kind and indices out of range fail
// with 0 and change nothing.

#include "_game/AIViewScene.h"

#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "tactics/TWeapon.h"
#include "scriptlib/ScriptEval.h"

#include <cmath>
#include <functional>

namespace {

using scripttest::Eval;

// Walks the ship's device chain and gives the first device of that kind, or null when there is
// none. On a ship with two shields the second is not reached this way.
TDevice* DeviceOfKind(TShip* ship, int kind)
{
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice)
        if (d->kind == kind)
            return d;
    return nullptr;
}

} // namespace

// Two ships carrying a gun, a screen and a drive, with their ids stored under names, so that a
// test can write its calls as script text, such as "hasDevType(D.own, 1)", and compare the C++
// objects afterwards.
class DeviceBuiltins : public AIViewScene {
protected:
    void SetUp() override
    {
        AIViewScene::SetUp();
        // Set 3 and purpose 2 are what the inSet and purpose rows ask the gun for; 4 and 5 stay
        // unset, so those rows expect 0.
        universe->deviceTypes[Gun].Sets[3] = 1;
        universe->deviceTypes[Gun].Purpose[2] = 1;
        own = Slotted(0, {Gun, Screen, Drive});
        enemy = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
        gun = dynamic_cast<TWeapon*>(DeviceOfKind(own, DeviceWeapon));
        shield = DeviceOfKind(own, DeviceShield);
        // The cast gives null if the device is no TWeapon. A fatal failure here keeps the test
        // body from running, and the ids below are never read through a null pointer.
        ASSERT_TRUE(gun && shield);
        names.SetVar("own", own->GetIdValue());
        names.SetVar("enemy", enemy->GetIdValue());
        names.SetVar("gun", gun->GetIdValue());
        names.SetVar("shield", shield->GetIdValue());
        names.SetVar("plain", plain.GetIdValue());
        // Makes D.own, D.gun and the rest resolve in script text. The pool is given the address of
        // this fixture's own tree.
        PushPool(&names, 'D');
    }
    void TearDown() override
    {
        // The pools are cleared while the tree handed to them is still alive; it goes with the
        // fixture.
        ClearPools();
        AIViewScene::TearDown();
    }
    TShip* own = nullptr;
    TShip* enemy = nullptr;
    TWeapon* gun = nullptr;
    TDevice* shield = nullptr;
    VarTree names;
    VarTree plain; // an object that is no ship and no device
};

// The rows share one gun and one shield, and what a row changes stays for the next. The refused
// activateDevType(D.own, 300, 0) expects the shield on because the row before switched it on, so
// rows can't be moved freely.
TEST_F(DeviceBuiltins, EachCallActsOnItsDeviceOrFailsWithoutChange)
{
    struct Case {
        const char* call;
        float result;
        // Looks at the objects after the call; null where the returned number is all there is to
        // check.
        std::function<bool()> holds;
    };
    // Some rows pin finer rules. A target of 0 in targetWeapon switches the gun off but keeps its
    // designated target, while in weaponMode it clears the target. Mode 2.5 is cut to 2. Precision
    // 40 is stored as 0.4, and -1 drops the fixed value. The sum of setDevScanned and
    // getDevScanned is 2 only if the left call runs first: the mark was -1 until then, and the
    // other order would give 0.
    const Case cases[] = {
        {"hasDevType(D.own, 1)", 1, nullptr},
        {"hasDevType(D.own, 5)", 0, nullptr},
        {"hasDevType(D.own, 0)", 0, nullptr},
        {"hasDevType(D.own, 300)", 0, nullptr},
        {"hasDevType(D.gun, 1)", 0, nullptr},
        {"inSet(D.gun, 3)", 1, nullptr},
        {"inSet(D.gun, 4)", 0, nullptr},
        {"inSet(D.gun, 0)", 0, nullptr},
        {"inSet(D.gun, 20)", 0, nullptr},
        {"inSet(D.own, 3)", 0, nullptr},
        {"purpose(D.gun, 2)", 1, nullptr},
        {"purpose(D.gun, 5)", 0, nullptr},
        {"purpose(D.shield, 2)", 0, nullptr},
        {"activateDevice(D.shield, 0)", 1, [&] { return !shield->Active(); }},
        {"activateDevice(D.shield, 1)", 1, [&] { return shield->Active(); }},
        {"activateDevice(D.own, 0)", 0, nullptr},
        {"activateDevCat(D.own, 2, 0)", 1, [&] { return !shield->Active(); }},
        {"activateDevType(D.own, 2, 1)", 1, [&] { return shield->Active(); }},
        {"activateDevType(D.own, 300, 0)", 0, [&] { return shield->Active(); }},
        {"activateDevCat(D.own, 5, 0)", 0, [&] { return shield->Active(); }},
        {"targetWeapon(D.gun, D.enemy)", 1, [&] { return gun->Active() && gun->designatedTarget == enemy; }},
        {"targetWeapon(D.gun, 0)", 1, [&] { return !gun->Active() && gun->designatedTarget == enemy; }},
        {"targetWeapon(D.gun, D.plain)", 0, [&] { return gun->designatedTarget == enemy; }},
        {"weaponMode(D.gun, 2, D.plain)", 0, [&] { return gun->mode == 0; }},
        {"weaponMode(D.gun, 2.5, 0)", 1, [&] { return gun->mode == 2 && !gun->designatedTarget; }},
        {"weaponMode(D.gun, 1, D.enemy)", 1, [&] { return gun->mode == 1 && gun->designatedTarget == enemy; }},
        {"setPrecision(D.gun, 40)", 1, [&] { return gun->fixedPrecisionSet && std::fabs(gun->fixedPrecision - 0.4f) < 1e-6f; }},
        {"setPrecision(D.gun, -1)", 1, [&] { return !gun->fixedPrecisionSet; }},
        {"requestFiredEvent(D.gun, 1)", 1, [&] { return gun->firedEventRequest; }},
        {"requestFiredEvent(D.shield, 0)", 0, [&] { return gun->firedEventRequest; }},
        {"focusDevice(D.shield, 1, 1)", 1, [&] { return shield->focus[1] == 1; }},
        {"focusDevice(D.shield, 50, 1)", 0, nullptr},
        {"Devicefocused(D.shield, 1)", 1, nullptr},
        {"Devicefocused(D.shield, 2)", 0, nullptr},
        {"Devicefocused(D.own, 1)", 0, nullptr},
        {"setDevScanned(D.shield, 1, -1)", 1, nullptr},
        {"getDevScanned(D.shield, 1)", -1, nullptr},
        {"setDevScanned(D.shield, 1, 1) + getDevScanned(D.shield, 1)", 2, nullptr},
        {"getDevScanned(D.shield, -1)", 0, nullptr},
        {"deactivateEngine(D.own)", 1, [&] { return !own->activeEngine || !own->activeEngine->Active(); }},
        {"deactivateEngine(D.gun)", 0, nullptr},
        {"weaponDamage(D.gun, D.enemy, 4, 1)", 0, nullptr},
        {"weaponDamage(D.gun, D.enemy, 2, 0)", 0, nullptr},
        {"weaponDamage(D.shield, D.enemy, 2, 1)", 0, nullptr},
        {"selectGate(D.gun)", 0, nullptr},
        {"openGate(D.own)", 0, nullptr},
        {"closeGate(0, 1)", 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(c.call, &names), c.result) << c.call;
        // An empty std::function throws when called, so rows without a check must be passed over.
        if (c.holds) {
            EXPECT_TRUE(c.holds()) << c.call;
        }
    }
    // Outside a battle nothing is reached.
    view.tactical = nullptr;
    // The table leaves the shield switched on, so a call that still reached it would show in the
    // next check.
    EXPECT_EQ(Eval("activateDevice(D.shield, 0)", &names), 0.0f);
    EXPECT_TRUE(shield->Active());
    // The same call gave 1 in the table's first row; only the missing battle makes it 0.
    EXPECT_EQ(Eval("hasDevType(D.own, 1)", &names), 0.0f);
}

// The sum is cut to a whole number, not the amount: 5 - 2.7 = 2.3 leaves 2, where cutting the
// amount to -2 first would leave 3. A capacity of 0 means no upper limit, so 5 + 1000 gives 1005.
TEST_F(DeviceBuiltins, LoadingStaysWithinZeroAndTheCapacity)
{
    struct Case {
        int count, capacity;
        const char* call;
        int after;
    } cases[] = {
        {5, 20, "loadWeapon(D.gun, -1000)", 0},
        {5, 20, "loadWeapon(D.gun, 1000)", 20},
        {5, 0, "loadWeapon(D.gun, 1000)", 1005},
        {5, 20, "loadWeapon(D.gun, 2.7)", 7},
        {5, 20, "loadWeapon(D.gun, -2.7)", 2},
    };
    for (const auto& c : cases) {
        // Count and capacity are set anew for each row, so these rows don't depend on their order.
        gun->entity->Count = c.count;
        gun->bayCapacity = c.capacity;
        // The call reports 1 even when the load was held at 0 or at the capacity.
        EXPECT_EQ(Eval(c.call, &names), 1.0f) << c.call;
        EXPECT_EQ(gun->entity->Count, c.after) << c.call << " capacity " << c.capacity;
    }
    EXPECT_EQ(Eval("loadWeapon(D.shield, 5)", &names), 0.0f);
}

TEST_F(DeviceBuiltins, ThePenetrationOfAWeaponTypeThroughTheShields)
{
    // The gun: substance 1, PenetrateShield 50; the screen: Defense 2 and 1.
    own->energy.shieldShown = true;
    own->energy.systems[TShipEnergy::Shields].stored = 10.0f;
    // The result is PenetrateShield / (stored x Defense), held at 1 and dropped to 0 below the
    // limit. canpenetrate counts only a shield that is on; couldpenetrate counts it on or off,
    // which is why the row with the shield off and 100 stored gives 0.25 and not 1.
    struct Case {
        bool shieldOn;
        float stored;
        const char* call;
        float result;
    } cases[] = {
        {false, 10, "canpenetrate(1, D.own)", 1},       // no shield up
        {false, 10, "couldpenetrate(1, D.own)", 1},     // 50 / (10 x 2) is above 1
        {true, 10, "canpenetrate(1, D.own)", 1},
        {true, 100, "canpenetrate(1, D.own)", 0.25f},   // 50 / 200
        {true, 1000, "canpenetrate(1, D.own)", 0},      // 0.025 is below the limit 0.2
        {false, 100, "couldpenetrate(1, D.own)", 0.25f},
        {true, 100, "canpenetrate(2, D.own)", 0},       // not a weapon type
        {true, 100, "canpenetrate(0, D.own)", 0},
        {true, 100, "canpenetrate(1, D.gun)", 0},
    };
    for (const auto& c : cases) {
        shield->entity->Active = c.shieldOn ? 1 : 0;
        own->energy.systems[TShipEnergy::Shields].stored = c.stored;
        EXPECT_FLOAT_EQ(Eval(c.call, &names), c.result) << c.call << " stored " << c.stored;
    }
    // No battle is needed for these two.
    view.tactical = nullptr;
    // The last row left 100 stored, so the result is again 50 / (100 x 2).
    EXPECT_FLOAT_EQ(Eval("couldpenetrate(1, D.own)", &names), 0.25f);
}

// Two shields meet a shot with the mean of their defences, not with their sum: a stronger
// second shield helps, a second one like the first changes nothing.
TEST_F(DeviceBuiltins, TwoShieldsMeetAShotWithTheMeanOfTheirDefences)
{
    constexpr int Bulwark = 9;
    DefineType(Bulwark, "Bulwark", DeviceShield);
    universe->deviceTypes[Bulwark].HPmax = 100.0f;
    // Defense is indexed by the shot's substance: 6 meets the gun's, 3 the blaster's. With the
    // screen's 2 and 1 the means are 4 and 2.
    universe->deviceTypes[Bulwark].Defense[1] = 6.0f;
    universe->deviceTypes[Bulwark].Defense[2] = 3.0f;
    // The gun: substance 1; the blaster: substance 2; both PenetrateShield 50. The screen
    // defends with 2 and 1.
    struct Case {
        int firstShield, secondShield;
        bool secondOff; // only the first shield is switched on
        const char* call;
        float result;
    };
    // A sum of defences would fail here: Screen with Bulwark would give 50 / (25 x 8) = 0.25
    // instead of 0.5, and two Screens 0.5 instead of 1.
    const Case cases[] = {
        {Screen, Bulwark, false, "canpenetrate(1, D.two)", 0.5f},    // 50 / (25 x (2 + 6) / 2)
        {Screen, Bulwark, false, "canpenetrate(8, D.two)", 1.0f},    // 50 / (25 x (1 + 3) / 2)
        {Screen, Bulwark, true, "canpenetrate(1, D.two)", 1.0f},     // 50 / (25 x 2), the first alone
        {Screen, Bulwark, true, "couldpenetrate(1, D.two)", 0.5f},   // both, on or not
        {Bulwark, Screen, true, "canpenetrate(1, D.two)", 1.0f / 3.0f}, // 50 / (25 x 6)
        {Screen, Screen, false, "canpenetrate(1, D.two)", 1.0f},     // 50 / (25 x 2)
        {Screen, Screen, true, "couldpenetrate(1, D.two)", 1.0f},    // the same, one of them off
    };
    for (const Case& c : cases) {
        // A new ship for each row, so its chain holds just the two shields named there.
        TShip* two = MakeShip(0, {c.firstShield, c.secondShield});
        two->energy.shieldShown = true;
        two->energy.systems[TShipEnergy::Shields].stored = 25.0f;
        int n = 0;
        // n numbers the shields as they are met: number 0 is always on, number 1 only when
        // secondOff is false. The Bulwark-first row relies on the chain keeping the order given to
        // MakeShip; with the Screen first it would give 1, not a third.
        for (TDevice* d = two->devices.first; d; d = d->nextDevice)
            if (d->kind == DeviceShield)
                d->entity->Active = (n++ == 0 || !c.secondOff) ? 1 : 0;
        ASSERT_EQ(n, 2);
        // Rebinds D.two to this row's ship before the call is evaluated.
        names.SetVar("two", two->GetIdValue());
        EXPECT_NEAR(Eval(c.call, &names), c.result, 1e-6f) << c.call << (c.secondOff ? ", the second shield off" : "");
    }
}

TEST_F(DeviceBuiltins, WeaponDamageIsTheAnalysisPerSecond)
{
    // The analysis has to exist before the test writes into its table.
    BuildAI();
    CommanderTick();
    ShipAI* a = ShipAI::Of(own->shipAI);
    ASSERT_NE(a, nullptr);
    const int index = a->FindWeaponIndex(gun);
    // A negative index means the gun is not among the AI's weapons, and it would reach outside the
    // table below.
    ASSERT_GE(index, 0);
    // A known damage is planted in the cell that the arguments 3 and 2 read for the enemy's slot.
    a->damageTable[0][index][enemy->sceneSlot][1][ShipAI::kTabHull] = 3.0f;
    universe->energy.Period = 0.5f;
    // The table holds damage per energy period: 3 in half a second makes 6 per second.
    EXPECT_FLOAT_EQ(Eval("weaponDamage(D.gun, D.enemy, 3, 2)", &names), 6.0f);
    // The cell for the gun's own ship was not planted, so this compares with whatever the analysis
    // left there, divided by the same period.
    EXPECT_EQ(Eval("weaponDamage(D.gun, D.own, 3, 2)", &names), a->damageTable[0][index][own->sceneSlot][1][1] / 0.5f);
}
