// What a ship's update hands its drawn node: the exhaust's drift and a gravity drive's speed in
// a conduit's stream, the engines' lift over a city, and the hull's glow that follows its lights.

#include "BattleFixture.h"

#include "engine/DMath.h"
#include "strategy/UDeviceType.h"
#include "tactics/TDevice.h"

#include <gtest/gtest.h>

namespace {

class ShipUpdate : public BattleFixture {
protected:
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
