// A pilot choosing its gun's target between two hostile ships: an enemy that has shot at the
// ship weighs ShotByModifer times more than it would otherwise, however long ago the shot was.

#include "ai/AIFixture.h"

#include <gtest/gtest.h>

namespace {

class PilotTargets : public AIScene {
protected:
    void SetUp() override
    {
        AIScene::SetUp();
        own = Slotted(0, {Gun, Screen, Drive});
        first = Slotted(1, {Gun, Screen, Drive}, {0, 0, 3000});
        second = Slotted(1, {Gun, Screen, Drive}, {0, 0, -3000});
        BuildAI();
        for (TShip* s : {own, first, second})
            ReadyToFight(s);
        CommanderTick();
        pilot = Pilot(own);
        ASSERT_NE(pilot, nullptr);
        ASSERT_EQ(ShipAI::Of(own->shipAI)->weaponCount, 1);
    }

    // The gun's target request when the pilot may attack only the given ships.
    PilotWeaponTarget Choice(std::initializer_list<TShip*> allowed)
    {
        for (bool& f : pilot->targetFilter)
            f = true;
        for (TShip* s : allowed)
            pilot->targetFilter[s->sceneSlot] = false;
        pilot->focus = nullptr;
        for (PilotWeaponTarget& w : pilot->weaponTargets)
            w = PilotWeaponTarget();
        pilot->UpdateWeaponTargets();
        return pilot->weaponTargets[0];
    }

    TShip* own = nullptr;
    TShip* first = nullptr;
    TShip* second = nullptr;
    ShipPilot* pilot = nullptr;
};

TEST_F(PilotTargets, AnEnemyThatShotAtTheShipWinsOverAnEquallyGoodOneThatDidNot)
{
    const float alone[2] = {Choice({first}).priority, Choice({second}).priority};
    ASSERT_GT(alone[0], 0.0f);
    ASSERT_GT(alone[1], 0.0f);
    // Without shots the better one (the first of equals) is taken; the other then shoots.
    const PilotWeaponTarget calm = Choice({first, second});
    ASSERT_TRUE(calm.used);
    TShip* shooter = calm.target == first ? second : first;
    const float shooterAlone = alone[shooter == first ? 0 : 1];
    const float otherAlone = alone[shooter == first ? 1 : 0];

    for (float modifier : {1.5f, 3.0f}) {
        universe->aiSystem.ShotByModifer = modifier;
        ASSERT_GT(modifier * shooterAlone, otherAlone) << "the fixture's two enemies are too far apart";
        own->lastShotBySlot[shooter->sceneSlot] = scene->time - 60.0f; // a minute ago
        const PilotWeaponTarget angry = Choice({first, second});
        EXPECT_EQ(angry.target, shooter) << "modifier " << modifier;
        EXPECT_NEAR(angry.priority, modifier * shooterAlone, 1e-4f * angry.priority) << "modifier " << modifier;
        // Alone it weighs the same: the bonus is its own, not taken from the other.
        EXPECT_NEAR(Choice({shooter}).priority, modifier * shooterAlone, 1e-4f * angry.priority);
        EXPECT_FLOAT_EQ(Choice({calm.target}).priority, otherAlone);
        own->lastShotBySlot[shooter->sceneSlot] = 0.0f; // never shot
        EXPECT_EQ(Choice({first, second}).target, calm.target);
    }
}

} // namespace

namespace {

// A missile carrier (a blast weapon of radius 500) against hostile ships at range class 2, with
// both missile modifiers at 100 %: any ship worth an average one is a target while there is a
// missile for every enemy; the last missiles are kept for ships one blast catches together,
// and a blast that would catch one of the race's own ships is held back.
class PilotMissiles : public AIScene {
protected:
    // The launcher's target request with the given missiles left, against the ships placed
    // (race 1 hostile, race 0 the carrier's own); the ships made, the carrier first.
    PilotWeaponTarget Choice(int missiles, const std::vector<std::pair<int, PVector3>>& others, std::vector<TShip*>& ships)
    {
        universe->aiSystem.MissileTargetModifier = 1.0f;
        universe->aiSystem.MissileNumberModifier = 1.0f;
        universe->deviceTypes[Blaster].CountDec = 1;
        TShip* own = Slotted(0, {Blaster, Screen, Drive});
        ships = {own};
        for (const auto& [race, at] : others)
            ships.push_back(Slotted(race, {Gun, Drive}, at));
        BuildAI();
        for (TShip* s : ships)
            ReadyToFight(s);
        Device<TWeapon>(own, Blaster)->entity->Count = missiles;
        CommanderTick();
        ShipPilot* pilot = Pilot(own);
        EXPECT_NE(pilot, nullptr);
        if (!pilot)
            return {};
        EXPECT_EQ(ShipAI::Of(own->shipAI)->weaponCount, 1);
        for (PilotWeaponTarget& w : pilot->weaponTargets)
            w = PilotWeaponTarget();
        pilot->UpdateWeaponTargets();
        return pilot->weaponTargets[0];
    }
};

TEST_F(PilotMissiles, AMissileGoesToAGoodTargetAndTheLastOnesToShipsCaughtTogether)
{
    struct Case {
        const char* what;
        int missiles;
        std::vector<std::pair<int, PVector3>> others;
        std::vector<int> targets; // indices into the ships made; none: no missile
    };
    const Case cases[] = {
        {"one enemy", 4, {{1, {0, 0, 3000}}}, {1}},
        {"two apart, a missile each: the first of equals", 4, {{1, {0, 0, 3000}}, {1, {0, 0, -3000}}}, {1}},
        {"two apart, the last missile", 1, {{1, {0, 0, 3000}}, {1, {0, 0, -3000}}}, {}},
        {"two in one blast, the last missile", 1, {{1, {0, 0, 3000}}, {1, {300, 0, 3000}}}, {1, 2}},
        {"an own ship beside the enemy", 4, {{1, {0, 0, 3000}}, {0, {200, 0, 3000}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::vector<TShip*> ships;
        const PilotWeaponTarget got = Choice(c.missiles, c.others, ships);
        EXPECT_EQ(got.used, !c.targets.empty());
        if (!got.used || c.targets.empty())
            continue;
        bool expected = false;
        for (int k : c.targets)
            expected = expected || got.target == ships[size_t(k)];
        EXPECT_TRUE(expected);
        EXPECT_GT(got.priority, 0.0f);
    }
}

} // namespace
