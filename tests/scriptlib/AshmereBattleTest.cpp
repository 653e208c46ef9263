// The demo battle at Ashmere with every ship under the AI: the race tactics of the demo data
// are bound when the rules start, the pilots engage, fire and fall back, and the battle runs
// to an end: one side destroyed, or the two sides apart after the loser has fled. Each demo
// tactic answers a wounded ship of its race with its command.

#include "tactics/BattleFixture.h"

#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "ai/ViewedBattle.h"
#include "platform/PRandom.h"
#include "script/AIScripts.h"
#include "engine/DMath.h"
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
        BattleFixture::TearDown();
        rulesDir.clear();
        g_strategyRuleSet.SetPool(nullptr, false);
        g_strategyRuleSet.Clear();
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

    // Builds the battle as the main view opens a random encounter.
    bool Open(uint32_t seed)
    {
        PSrand(seed);
        if (!Build())
            return false;
        view.tactical = scene.get();
        scene->randomEncounter = true;
        scene->rulesActive = true;
        return true;
    }

    // The battle from the start to its end, or ten minutes.
    Outcome Fight(uint32_t seed)
    {
        Outcome out;
        if (!Open(seed))
            return out;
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

    ViewedBattle view;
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

TEST_F(AshmereBattle, PilotsCloseInOnTheirTargetsAndHitThem)
{
    ASSERT_TRUE(Open(3));
    scene->Update(0.05f);
    auto gap = [&]() {
        // The distance between the centres of the two fleets.
        PVector3 centre[2] = {};
        int n[2] = {};
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->RaceIndex() >= 0 && s->RaceIndex() < 2) {
                centre[s->RaceIndex()] = VecAdd(centre[s->RaceIndex()], s->Centre());
                ++n[s->RaceIndex()];
            }
        return VecLength(VecSub(VecScale(centre[0], 1.0f / float(n[0])), VecScale(centre[1], 1.0f / float(n[1]))));
    };
    const float start = gap();
    for (int i = 0; i < 20 * 8; ++i)
        scene->Update(0.05f);
    EXPECT_LT(gap(), start);
    // Every ship engages a ship: an enemy, or a friend it calls to its help; each side has
    // ships that engage enemies, with their weapons on and aimed at them, and has been hit.
    int engagingEnemies[2] = {}, aimed[2] = {}, hits[2] = {};
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        // A ship already burning out was hit as well.
        if (s->RaceIndex() >= 0 && s->RaceIndex() < 2)
            for (TShip* other = scene->firstShip; other; other = other->nextShip)
                if (other->RaceIndex() != s->RaceIndex() && other->sceneSlot > 0 && s->lastShotBySlot[other->sceneSlot] > 0.0f)
                    ++hits[s->RaceIndex()];
        if (s->damageStage >= 2)
            continue;
        SCOPED_TRACE(s->entity->Name());
        ASSERT_NE(s->shipAI, nullptr);
        const int race = s->RaceIndex();
        bool engages = false;
        for (int i = 0; i < s->orderCount; ++i) {
            const TOrder& o = s->orders[i];
            engages = engages || (o.kind == TOrder::kEngage && o.target);
            engagingEnemies[race] += o.kind == TOrder::kEngage && o.target && o.target->RaceIndex() != race;
        }
        EXPECT_TRUE(engages);
        for (TDevice* d = s->devices.first; d; d = d->nextDevice)
            if (auto* w = dynamic_cast<TWeapon*>(d); w && w->Active() && w->designatedTarget)
                aimed[race] += w->designatedTarget->RaceIndex() != race;
    }
    for (int race = 0; race < 2; ++race) {
        EXPECT_GT(engagingEnemies[race], 0) << race;
        EXPECT_GT(aimed[race], 0) << race;
        EXPECT_GT(hits[race], 0) << race;
    }
}

TEST_F(AshmereBattle, EachDemoTacticSendsItsWoundedShipsTheirCommand)
{
    ASSERT_TRUE(Open(5));
    auto run = [&](float seconds) {
        for (float t = 0.0f; t < seconds; t += 0.05f) {
            scene->Update(0.05f);
            DeleteQueuedRuleSets();
        }
    };
    // Hull down to 30 %: below the universe's HullLow, not yet burning.
    auto wound = [&](const char* name) {
        TShip* s = Ship(name);
        EXPECT_NE(s, nullptr) << name;
        if (s && s->shipAI)
            s->entity->HPrecent = 0.7f * ShipAI::Of(s->shipAI)->HullMax();
        return s;
    };
    auto command = [](const TShip* s) -> std::string {
        return s && s->command && s->command->GetName() ? s->command->GetName() : "";
    };
    run(2.5f); // the first tactic tick binds both tactics
    RaceAI* brood = RaceAI::Of(scene->raceAIs[1]);
    ASSERT_NE(scene->raceAIs[0]->tactic, nullptr);
    ASSERT_NE(brood->tactic, nullptr);

    struct Case {
        const char* tactic;  // bound to the Brood before the wound; null: as bound
        float broken;        // the swarm tactic's "Broken", or < 0 to leave it
        const char* ship;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, -1.0f, "Harrier", "Withdraw"},     // the Concord's line: the wounded fall back
        {nullptr, -1.0f, "Gnash", "Frenzy"},         // the swarm: a wounded drone rages
        {nullptr, 1.0f, "Rend", "Withdraw"},         // a broken swarm scatters
        {"GuildCaution", -1.0f, "Scour", "Withdraw"}, // the traders withdraw
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ship);
        if (c.tactic) {
            VarTree vars;
            brood->SetTactic(c.tactic, &vars);
            ASSERT_NE(brood->tactic, nullptr);
            EXPECT_STREQ(brood->tactic->GetName(), c.tactic);
        }
        if (c.broken >= 0.0f)
            brood->tacticVariables->SetVar("Broken", c.broken);
        TShip* s = wound(c.ship);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(command(s), "");
        run(0.6f); // a commander tick
        EXPECT_EQ(command(s), c.expected);
    }
}
