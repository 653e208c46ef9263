// What a ship's update hands its drawn node: the exhaust's drift and a gravity drive's speed in
// a conduit's stream, the engines' lift over a city, and the hull's glow that follows its lights.

#include "BattleFixture.h"

#include "effects/DEfxBase.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "strategy/UDeviceType.h"
#include "tactics/TDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ShipUpdate : public BattleFixture {
protected:
    // The effect system on the staged efx.ini, so that the ships' effects spawn.
    bool WithEffects()
    {
        if (!effects.Init(nullptr, ns.space.get(), nullptr))
            return false;
        scene->effects = &effects;
        return true;
    }
    DEfxBase effects;
    // Runs frames of a thirtieth of a second until the condition holds; false after the time.
    template <class Condition> bool RunUntil(Condition done, float seconds)
    {
        for (float t = 0.0f; t < seconds; t += 1.0f / 30.0f) {
            if (done())
                return true;
            scene->Update(1.0f / 30.0f);
        }
        return done();
    }
};

void ExpectNear(const PVector3& got, const PVector3& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

} // namespace

// In a conduit's stream the exhaust drifts off at twice the stream's pull; a ship driven by a
// gravity drive rides the stream, and its boosters measure its speed against the pull.
TEST_F(ShipUpdate, InAConduitsStreamTheExhaustDriftsAndAGravityDriveMeasuresAgainstThePull)
{
    ASSERT_NE(Build(), nullptr);
    UEntity* conduit = universe->FindAnyByName("Ashen Way");
    ASSERT_NE(conduit, nullptr);
    scene->conduit = conduit; // the battle stands in the conduit's stream
    TShip* s = Ship("Harrier");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->activeEngine, nullptr);
    s->Place(PVector3{0.0f, 0.0f, 10000.0f}, ZeroVector);
    EXPECT_EQ(VecLength(s->trailDrift), 0.0f);
    s->MoveTo(PVector3{0.0f, 0.0f, 30000.0f});
    Run(2.0f);
    const float pull = VecLength(s->conduitPull);
    ASSERT_GT(pull, 0.0f);
    ExpectNear(s->trailDrift, VecScale(s->conduitPull, 2.0f), pull * 1e-4f, "drift");

    const_cast<UDeviceType*>(s->activeEngine->Type())->Gravity = 1;
    Run(1.0f);
    const PVector3 own = s->positionMover.GetVelocity();
    ASSERT_GT(VecLength(own), pull + 10.0f) << "the ship is under way, faster than the stream";
    // The pull is refreshed on the scene's ticks, after the node was fed: it may have moved a
    // little with the ship since.
    ExpectNear(s->velocity, VecSub(own, s->conduitPull), pull * 0.05f + 0.01f, "boosters' velocity");
}

// The engine shown decides the smoke: the nozzles that always flame trail smoke behind every
// engine but those of group 30.
TEST_F(ShipUpdate, EnginesOfGroupThirtyLeaveNoSmokeTrail)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Harrier");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->activeEngine, nullptr);
    auto* type = const_cast<UDeviceType*>(s->activeEngine->Type());
    const int group = type->Group;
    ASSERT_NE(group, 30);
    s->trailEnabled = false;
    s->Update(1.0f / 30.0f);
    EXPECT_TRUE(s->trailEnabled);
    type->Group = 30;
    s->Update(1.0f / 30.0f);
    EXPECT_FALSE(s->trailEnabled);
    type->Group = group;
}

// The hull burns in 0 to 5 fires by its combustion c: 1 + (c - 0.3) / 0.7 x 5 truncated,
// arranged anew only when c moved by 0.04 since; the fires share the intensity (c - 0.3) / 0.7
// between them, each sized (share x 800 + 700) x radius x 0.0012. Combustion dies down by
// 0.01 a second.
TEST_F(ShipUpdate, HullFiresFollowTheCombustionInSteps)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Harrier");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Can(CapSolid));
    const struct {
        float combustion;
        int fires;
    } cases[] = {{0.5f, 2}, {0.72f, 4}, {0.3f, 1}, {1.0f, 5}, {0.95f, 5}, {0.0f, 0}, {0.05f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combustion);
        s->combustion = c.combustion;
        s->UpdateHullFires(0.0f);
        EXPECT_EQ(s->hullFireCount, c.fires);
        float shares = 0.0f;
        for (int i = 0; i < s->hullFireCount; ++i) {
            ASSERT_NE(s->hullFires[i], nullptr);
            shares += (s->hullFireSizes[i] / (s->Radius() * 0.0012f) - 700.0f) / 800.0f;
        }
        if (s->hullFireCount > 0) {
            EXPECT_NEAR(shares, std::max(0.0f, (c.combustion - 0.3f) / 0.7f), 1e-3f);
        }
    }
    // A change below 0.04 leaves the fires as they are.
    s->combustion = 0.5f;
    s->UpdateHullFires(0.0f);
    ASSERT_EQ(s->hullFireCount, 2);
    s->combustion = 0.83f; // would be 4 fires
    s->firesArrangedAt = 0.8f;
    s->UpdateHullFires(0.0f);
    EXPECT_EQ(s->hullFireCount, 2);
    s->UpdateHullFires(10.0f);
    EXPECT_NEAR(s->combustion, 0.73f, 1e-5f);
    EXPECT_EQ(s->hullFireCount, 4) << "0.07 down from where they were arranged";
}

// The red-alert marker (effect 8) stands at a player's ship while its alerts sum to level 3,
// and goes when they fall; other races' ships never show one.
TEST_F(ShipUpdate, ARedAlertMarkerStandsAtAPlayersShipInDanger)
{
    ASSERT_NE(Build(), nullptr);
    ASSERT_TRUE(WithEffects());
    TShip* own = Ship("Harrier");
    TShip* enemy = Ship("Gnash");
    ASSERT_TRUE(own && enemy);
    ASSERT_EQ(own->RaceIndex(), g_universe->PlayersRace());
    for (TShip* s : {own, enemy}) {
        SCOPED_TRACE(s->entity->name);
        const bool players = s == own;
        s->alerts.summary = 3;
        scene->tick = true;
        s->Update(1.0f / 30.0f);
        scene->tick = false;
        EXPECT_EQ(s->redAlertMarker != nullptr, players);
        if (s->redAlertMarker) {
            EXPECT_LT(VecLength(VecSub(s->redAlertMarker->worldPosition, s->Centre())), 1.0f);
        }
        DEffectNode* first = s->redAlertMarker;
        scene->tick = true;
        s->Update(1.0f / 30.0f);
        scene->tick = false;
        EXPECT_EQ(s->redAlertMarker, first) << "held, not spawned again";
        s->alerts.summary = 2;
        scene->tick = true;
        s->Update(1.0f / 30.0f);
        scene->tick = false;
        EXPECT_EQ(s->redAlertMarker, nullptr);
    }
}

// Over a city the engines also hold the ship up: the boosters feel 45 more upward.
TEST_F(ShipUpdate, OverACityTheBoostersAlsoHoldTheShipUp)
{
    UEntity* where = Build();
    ASSERT_NE(where, nullptr);
    TShip* s = Ship("Harrier");
    ASSERT_NE(s, nullptr);
    Run(0.5f);
    struct Case {
        bool city;
        float lift;
    };
    for (const Case& c : {Case{false, 0.0f}, Case{true, 45.0f}}) {
        scene->city = c.city ? where : nullptr;
        s->Update(1.0f / 30.0f);
        const PVector3 mover = s->positionMover.GetAcceleration();
        EXPECT_NEAR(s->acceleration.y - mover.y, c.lift, 1e-3f) << (c.city ? "city" : "space");
        EXPECT_NEAR(s->acceleration.x, mover.x, 1e-3f);
        EXPECT_NEAR(s->acceleration.z, mover.z, 1e-3f);
    }
    scene->city = nullptr;
}

// The hull's own glow comes up over two seconds while the ship's lights are on and dies away
// as slowly when they go off.
TEST_F(ShipUpdate, TheHullsGlowFollowsItsLightsOverTwoSeconds)
{
    ASSERT_NE(Build(), nullptr);
    TShip* s = Ship("Harrier");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(RunUntil([&] { return s->blinksEnabled; }, 3.0f));
    Run(0.5f);
    EXPECT_FLOAT_EQ(s->colourScale, 1.0f);

    struct Step {
        bool lights;
        float after, level;
    };
    const Step steps[] = {{false, 1.0f, 0.5f}, {false, 1.5f, 0.0f}, {true, 1.0f, 0.5f}, {true, 1.5f, 1.0f}};
    bool lights = true;
    for (const Step& step : steps) {
        if (step.lights != lights) {
            lights = step.lights;
            s->visualAnimation = lights;
            ASSERT_TRUE(RunUntil([&] { return s->blinksEnabled == lights; }, 3.0f));
        }
        Run(step.after);
        EXPECT_NEAR(s->colourScale, step.level, 0.05f) << (lights ? "on" : "off") << " after " << step.after;
    }
}
