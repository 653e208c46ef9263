// The demo battle at Ashmere with every ship under the AI: the race tactics of the demo data
// are bound when the rules start, the pilots engage, fire and fall back, and the battle runs
// to an end: one side destroyed, or the two sides apart after the loser has fled.

#include "tactics/BattleFixture.h"

#include "_game/GVSpace.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "platform/PRandom.h"
#include "script/AIScripts.h"
#include "tactics/TWeapon.h"

#include <cmath>
#include <string>

namespace {

// The commander events and race events the battle record follows.
const char* const kEvents[] = {
    "CO_EnergyLow",     "CO_EnergyDrain",    "CO_EnergyOnMax",     "CO_HullLow",       "CO_ShieldDown",
    "CO_ShieldUp",      "CO_MissileAlert",   "CO_BomberAlert",     "CO_WeaponsDisabled", "CO_PurposeDisabled",
    "CO_ShieldsDisabled", "CO_EnginesDisabled", "CO_DeviceDisabled", "CO_FlakActivated", "CO_ChargingWeapons",
    "CO_TargetReached", "CO_Detected",       "CO_Overforce",       "CO_WeaponRunOut",  "CO_BombersDestroyed",
    "CO_ShipInRange",   "CO_NoShipsInRange", "CO_CriticalDamage",  "TP_HelpLimit",     "TP_RetreatLimit",
    "CO_ClearSky",      "TacticInit",        "CommandInit",
};

} // namespace

class AshmereBattle : public BattleFixture {
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        universe->aiSystem.Inactive = 0;
        // The player's race has no ship here: every ship flies under its race's AI.
        universe->SetPlayersRace(2);
        ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
        g_strategyRuleSet.Clear();
        ASSERT_TRUE(g_strategyRuleSet.LoadFile("universe\\strategy\\rules.ini")) << cRuleSet::LastLoadError();
        g_strategyRuleSet.SetPool(pool.get(), false);
        // A record of the battle's events, in order: each event adds its number to a sum
        // weighted by how many events came before it.
        std::string rules;
        for (size_t i = 0; i < std::size(kEvents); ++i)
            rules += std::string("Rule Event ") + kEvents[i] + " Action \"U.N := U.N + 1; U.H := U.H * 0.75 + " +
                     std::to_string(i + 1) + "; U." + kEvents[i] + " := U." + kEvents[i] + " + 1\" end\n";
        MissionRules(rules);
    }
    void TearDown() override
    {
        view.tactical = nullptr;
        g_mainView = nullptr;
        BattleFixture::TearDown();
        rulesDir.clear();
        g_strategyRuleSet.SetPool(nullptr, false);
        g_strategyRuleSet.Clear();
        FreeAIScripts();
    }

    struct Outcome {
        int survivors[2] = {};
        float seconds = 0.0f;
        float record = 0.0f;
        float events = 0.0f;
        bool ended = false;
        std::string how;
    };

    // Fighting ships of a race: not yet burning out or exploding.
    int Fighting(int race)
    {
        int n = 0;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            n += s->RaceIndex() == race && s->damageStage < 2;
        return n;
    }
    // Whether a fighting ship of one race is within range class 3 of a fighting enemy.
    bool InContact()
    {
        for (TShip* a = scene->firstShip; a; a = a->nextShip)
            for (TShip* b = a->nextShip; b; b = b->nextShip) {
                if (a->damageStage >= 2 || b->damageStage >= 2 || a->RaceIndex() == b->RaceIndex())
                    continue;
                const int c = a->RangeClassTo(b);
                if (c >= 1 && c <= 3)
                    return true;
            }
        return false;
    }

    // The battle from the start to its end, or ten minutes.
    Outcome Fight(uint32_t seed)
    {
        PSrand(seed);
        Outcome out;
        if (!Build())
            return out;
        view.tactical = scene.get();
        g_mainView = &view;
        scene->randomEncounter = true;
        scene->rulesActive = true;
        float apart = 0.0f;
        const float dt = 1.0f / 20.0f;
        for (out.seconds = 0.0f; out.seconds < 600.0f; out.seconds += dt) {
            scene->Update(dt);
            DeleteQueuedRuleSets();
            if (Fighting(0) == 0 || Fighting(1) == 0) {
                out.how = "destroyed";
                break;
            }
            apart = InContact() ? 0.0f : apart + dt;
            if (apart >= 30.0f) {
                out.how = "fled";
                break;
            }
        }
        out.ended = !out.how.empty();
        out.survivors[0] = Fighting(0);
        out.survivors[1] = Fighting(1);
        out.record = U("H");
        out.events = U("N");
        return out;
    }

    GVSpace view;
};

TEST_F(AshmereBattle, BothSidesFightUntilOneIsBeatenAndTheSameSeedFightsTheSameBattle)
{
    const Outcome first = Fight(7);
    ASSERT_TRUE(first.ended) << "still fighting after ten minutes";
    EXPECT_TRUE(first.survivors[0] == 0 || first.survivors[1] == 0 || first.how == "fled");
    // Both tactics were bound, and the pilots fought: hulls were hit on both sides.
    EXPECT_EQ(U("TacticInit"), 2.0f);
    EXPECT_GT(U("CO_HullLow") + U("CO_DeviceDisabled") + U("CO_ShieldDown"), 0.0f);
    EXPECT_GT(first.events, 0.0f);
    for (const char* e : kEvents)
        std::printf("%s=%g ", e, U(e));
    std::printf("\n");
    std::printf("seed 7: %s after %.1f s, Concord %d, Brood %d, %g events\n", first.how.c_str(), first.seconds,
                first.survivors[0], first.survivors[1], first.events);

    TearDown();
    SetUp();
    const Outcome again = Fight(7);
    EXPECT_EQ(again.how, first.how);
    EXPECT_EQ(again.seconds, first.seconds);
    EXPECT_EQ(again.survivors[0], first.survivors[0]);
    EXPECT_EQ(again.survivors[1], first.survivors[1]);
    EXPECT_EQ(again.events, first.events);
    EXPECT_EQ(again.record, first.record);

    TearDown();
    SetUp();
    const Outcome other = Fight(12345);
    ASSERT_TRUE(other.ended);
    std::printf("seed 12345: %s after %.1f s, Concord %d, Brood %d, %g events\n", other.how.c_str(), other.seconds,
                other.survivors[0], other.survivors[1], other.events);
}
