// A battle inside a conduit (the Ashen Way of the demo): the radiation that rises toward the
// conduit's heart and the pull toward it, the shelter a gate's mouth gives, and the battle's
// sounds played slower there.

#include "tactics/BattleFixture.h"

#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "engine/DMath.h"
#include "strategy/UConduit.h"
#include "tactics/SceneGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

class ConduitScene : public BattleFixture {
protected:
    UConduit* BuildInConduit()
    {
        UEntity* where = Build("Ashen Way");
        if (!where || where->kind != KIND_CONDUIT)
            return nullptr;
        return static_cast<UConduit*>(where);
    }
};

} // namespace

TEST_F(ConduitScene, RadiationRisesTowardTheHeartAndPullsInward)
{
    UConduit* conduit = BuildInConduit();
    ASSERT_NE(conduit, nullptr);
    ASSERT_EQ(scene->conduit, conduit);
    const float g = conduit->Gravity;
    ASSERT_GT(g, 0.0f) << "the demo's conduit has a field";
    // Points well away from both gates (they stand on the x axis at +-30000 and face along z).
    struct Case {
        const char* what;
        PVector3 at;
        float radiation;
    } cases[] = {
        {"the heart", {0.0f, 1500.0f, 0.0f}, 100000.0f},
        {"10000 out", {0.0f, 0.0f, 10000.0f}, g},
        {"6000 out, stronger still", {0.0f, 6000.0f, 0.0f}, g * std::pow(1.0f + 0.04f, 10.0f)},
        {"30000 out", {0.0f, -30000.0f, 0.0f}, g * std::pow(0.8f, 10.0f)},
        {"beyond 110000 nothing", {0.0f, 0.0f, -120000.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        PVector3 pull = {1.0f, 1.0f, 1.0f};
        EXPECT_NEAR(scene->StarRadiation(c.at, &pull), c.radiation, c.radiation * 1e-4f) << c.what;
        const float d = VecLength(c.at);
        if (d < 2000.0f) {
            EXPECT_EQ(VecLength(pull), 0.0f) << c.what;
            continue;
        }
        // Toward the heart, stronger near it.
        const float expected = (c.radiation / g * 1000.0f + 100.0f) * g;
        EXPECT_NEAR(VecLength(pull), expected, expected * 1e-4f) << c.what;
        EXPECT_LT(VecDot(pull, c.at), 0.0f) << c.what;
    }
    EXPECT_EQ(scene->StarRadiation({0.0f, 0.0f, 10000.0f}, nullptr), g) << "without asking for the pull";
}

TEST_F(ConduitScene, AGatesMouthSheltersANarrowConeBehindItNearBy)
{
    ASSERT_NE(BuildInConduit(), nullptr);
    ASSERT_GT(scene->gateCount, 0);
    const SceneGate* gate = scene->gates[0];
    const float open = scene->StarRadiation(VecAdd(gate->position, {0.0f, 9000.0f, 0.0f}), nullptr);
    ASSERT_GT(open, 0.0f);
    // (h - 3000) x 0.0005 is the shelter's fading with distance; the cone is the directions
    // within about 18 degrees of straight behind the mouth.
    const PVector3 back = VecScale(gate->direction, -1.0f);
    PVector3 across = VecUnit(VecCross(gate->direction, {0.0f, 1.0f, 0.0f}));
    struct Case {
        const char* what;
        PVector3 offset;
        float shelter; // the fraction of the radiation that still gets through
    } cases[] = {
        {"straight behind, close", VecScale(back, 1500.0f), 0.0f},
        {"straight behind at 4000", VecScale(back, 4000.0f), 0.5f},
        {"straight behind at 5000", VecScale(back, 5000.0f), 1.0f},
        {"in front, close", VecScale(gate->direction, 1500.0f), 1.0f},
        {"beside, close", VecScale(across, 1500.0f), 1.0f},
    };
    for (const Case& c : cases) {
        const PVector3 at = VecAdd(gate->position, c.offset);
        // What the same point gets without the gates.
        SceneGate* kept[TScene::kMaxGates];
        const int count = scene->gateCount;
        std::copy(scene->gates, scene->gates + count, kept);
        scene->gateCount = 0;
        const float bare = scene->StarRadiation(at, nullptr);
        std::copy(kept, kept + count, scene->gates);
        scene->gateCount = count;
        ASSERT_GT(bare, 0.0f) << c.what;
        EXPECT_NEAR(scene->StarRadiation(at, nullptr), c.shelter * bare, 1e-3f * bare) << c.what;
    }
}

TEST_F(ConduitScene, OnlyAConduitRadiatesAndSlowsTheBattlesSounds)
{
    DEfxBase effects;
    ASSERT_TRUE(effects.Init(nullptr, ns.space.get(), nullptr));
    ASSERT_NE(effects.soundManager, nullptr);
    for (const char* where : {"Ashen Way", "Ashmere"}) {
        const bool inConduit = std::string(where) == "Ashen Way";
        ASSERT_NE(Build(where), nullptr) << where;
        scene->effects = &effects;
        PVector3 pull = {1.0f, 0.0f, 0.0f};
        EXPECT_EQ(scene->StarRadiation({0.0f, 0.0f, 10000.0f}, &pull) > 0.0f, inConduit) << where;
        if (!inConduit) {
            EXPECT_EQ(VecLength(pull), 0.0f);
        }
        for (float speed : {1.0f, 2.0f, 0.5f}) {
            scene->speed = speed;
            scene->Update(0.01f);
            EXPECT_FLOAT_EQ(effects.soundManager->frequencyFactor, inConduit ? 0.3f * speed : speed) << where;
        }
        scene.reset();
        EXPECT_FLOAT_EQ(effects.soundManager->frequencyFactor, 1.0f) << "the sounds play at their pitch after the battle";
    }
}
