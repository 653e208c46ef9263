// Characters over the turns: who joins a colony that asks for one, experience within its
// bounds, ageing and the yearly chance of death past fifty, and the demo's newcomer and the
// old admiral.

#include "strategy/TurnFixture.h"

#include "platform/PRandom.h"
#include "script/ScriptObject.h"
#include "strategy/UColony.h"
#include "strategy/UNpc.h"
#include "strategy/UWork.h"

namespace {

class Characters : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    UNpc* Spawned(UEntity* place, float e, float s, float m)
    {
        size_t before = universe->history.size();
        UNpc* npc = SpawnNpc(place, e, s, m, 1.0f);
        if (npc) {
            EXPECT_EQ(universe->history.size(), before + 1);
            EXPECT_EQ(universe->history.back()->kind, HEK_NPC_ENTERS);
        } else {
            EXPECT_EQ(universe->history.size(), before);
        }
        return npc;
    }

    // The first value the generator gives after seeding it.
    static int FirstDraw(uint32_t seed)
    {
        PSrand(seed);
        return PRand();
    }
};

TEST_F(Characters, TheFirstUnbornRandomCharacterOfTheStrongestSkillJoins)
{
    auto* colony = Find<UColony>("Halvar Colony");
    struct Case {
        float e, s, m;
        int joins; // definition index, 0 for none
    };
    // RANDOM definitions of the demo: 5 fighter, 6 and 7 scientists, 8 engineer, 9 fighter,
    // 11 engineer.
    const Case cases[] = {
        {5, 5, 5, 8},  // engineering wins ties
        {2, 7, 7, 6},  // science wins its tie with military
        {1, 2, 8, 5},  // military
        {1, 8, 1, 7},  // the next scientist
        {9, 0, 0, 11}, // the next engineer
        {6, 1, 1, 0},  // no engineer left
        {0, 1, 9, 9},  // the last fighter
        {0, 0, 9, 0},  // none left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joins);
        UNpc* npc = Spawned(colony, c.e, c.s, c.m);
        if (!c.joins) {
            EXPECT_EQ(npc, nullptr);
            continue;
        }
        ASSERT_NE(npc, nullptr);
        EXPECT_EQ(npc->DEFID, c.joins);
        EXPECT_EQ(npc->Parent(), colony);
        EXPECT_EQ(npc->GetRace(), 0); // the colony's people
        EXPECT_FLOAT_EQ(npc->Engineering, c.e);
        EXPECT_GE(npc->Age, 25.0f);
        EXPECT_LT(npc->Age, 45.0f);
        EXPECT_FLOAT_EQ(npc->Born, Date() - npc->Age);
        UNpcDef* def = universe->GetNpcDef(c.joins);
        EXPECT_EQ(def->state, NPC_LIVING);
        ASSERT_FALSE(def->history.empty());
        EXPECT_EQ(def->history.front(), "Joined at Halvar Colony, in 2100");
    }

    // "addRandomNPC" reaches the colony through a workshop or a project too.
    universe->GetNpcDef(6)->state = NPC_UNBORN;
    UEntity* academy = Find("Halvar Academy");
    EXPECT_EQ(ScriptObject::CommandAddNpc(IdToFloat(academy->FindWork()->GetId()), 0, 5, 0, 1), 1.0f);
    auto* wren = dynamic_cast<UNpc*>(universe->FindByName("Wren Castellan"));
    ASSERT_NE(wren, nullptr);
    EXPECT_EQ(wren->Parent(), colony);
}

TEST_F(Characters, ExperienceStaysWithinTheSkillRange)
{
    UNpc npc(nullptr, 4.0f, 4.0f, 4.0f, 1.0f);
    npc.AddXP(20.0f, 0.0f, -5.0f, 3.0f);
    EXPECT_FLOAT_EQ(npc.Engineering, 10.0f);
    EXPECT_FLOAT_EQ(npc.Science, 4.0f);
    EXPECT_FLOAT_EQ(npc.Military, 0.0f);
    EXPECT_FLOAT_EQ(npc.Charisma, 4.0f);
}

TEST_F(Characters, PastFiftyACharacterMayDieEachYear)
{
    auto* colony = Find<UColony>("Halvar Colony");
    // Seeds whose first draw lies just below and just above the line of a 1.2 percent
    // chance (100 - 1.2 >= r * 100 / 32768 keeps the character: r <= 32374); the high
    // draw also ends a character that has just turned 50.5 (r above 32407).
    uint32_t below = 0, above = 0;
    for (uint32_t seed = 1; (!below || !above) && seed < 200000; ++seed) {
        int r = FirstDraw(seed);
        if (!below && r >= 32300 && r <= 32374)
            below = seed;
        if (!above && r >= 32410)
            above = seed;
    }
    ASSERT_TRUE(below && above);

    struct Case {
        const char* what;
        float age;
        float dieChance;
        uint32_t seed;
        bool dies;
    };
    const Case cases[] = {
        {"young", 30.0f, 100.0f, above, false},
        {"49.5 turns 50.5: not yet past the line", 49.5f, 100.0f, above, true},
        {"50 turns 51, a high draw", 50.0f, 100.0f, above, true},
        {"50 turns 51, a draw below the line", 50.0f, 100.0f, below, false},
        {"no one dies while the chance is 0", 95.0f, 0.0f, above, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* npc = new UNpc(universe->GetNpcDef(5), 1, 1, 5, 1);
        npc->SetParent(colony, 0);
        npc->Age = c.age;
        pool->SetVar("G_NpcDieChance", c.dieChance);
        size_t before = universe->history.size();
        PSrand(c.seed);
        npc->TurnUpdate(1.0f);
        EXPECT_FLOAT_EQ(npc->Age, c.age + 1.0f);
        EXPECT_EQ(npc->removed != 0, c.dies);
        EXPECT_EQ(universe->history.size(), before + (c.dies ? 1 : 0));
        if (c.dies) {
            EXPECT_EQ(universe->history.back()->kind, HEK_NPC_DIES);
            EXPECT_EQ(universe->history.back()->AboutEntity(), colony);
        }
        delete npc;
        EXPECT_EQ(universe->GetNpcDef(5)->state, NPC_DECEASED);
        universe->GetNpcDef(5)->state = NPC_UNBORN;
    }

    // Inside a conduit a character neither ages nor dies.
    auto* traveller = new UNpc(nullptr, 1, 1, 1, 1);
    traveller->Age = 200.0f;
    traveller->SetParent(Find("Ashen Way"), 0);
    pool->SetVar("G_NpcDieChance", 100.0f);
    traveller->TurnUpdate(1.0f);
    EXPECT_FLOAT_EQ(traveller->Age, 200.0f);
    EXPECT_FALSE(traveller->removed);
}

// Over thirty years of the demo: the academy's research draws a scientist to Halvar, and the
// old admiral's years run out, with the news of each.
TEST_F(Characters, InTheDemoANewcomerJoinsAndTheOldAdmiralDies)
{
    PSrand(7);
    auto* maren = dynamic_cast<UNpc*>(universe->FindByName("Maren Ostrava"));
    ASSERT_NE(maren, nullptr);
    const float startAge = maren->Age;
    int whole = 0, diedIn = 0;
    for (int turn = 0; turn < 30; ++turn) {
        whole += Turn() ? 1 : 0;
        if (!diedIn && !universe->FindByName("Maren Ostrava")) {
            diedIn = whole;
        } else if (!diedIn) {
            EXPECT_FLOAT_EQ(maren->Age, startAge + static_cast<float>(whole));
        }
    }
    ASSERT_GT(diedIn, 0) << "the admiral outlived thirty years";
    EXPECT_EQ(universe->GetNpcDef(10)->state, NPC_DECEASED);
    const UHistoryEvent* obituary = nullptr;
    const UHistoryEvent* welcome = nullptr;
    for (const auto& e : universe->history) {
        if (auto* d = dynamic_cast<UEventNpcDies*>(e.get()); d && d->deceased == 10)
            obituary = d;
        if (auto* n = dynamic_cast<UEventNpcEnters*>(e.get()); n && n->appears == 6)
            welcome = n;
    }
    ASSERT_NE(obituary, nullptr);
    EXPECT_EQ(obituary->UENAME, "Halvar Colony");
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->UENAME, "Halvar Colony");
    // The scientist the rule asked for (she may not live through all thirty years).
    UNpcDef* wren = universe->GetNpcDef(6);
    EXPECT_NE(wren->state, NPC_UNBORN);
    ASSERT_FALSE(wren->history.empty());
    EXPECT_EQ(wren->history.front().rfind("Joined at Halvar Colony, in ", 0), 0u);
}

} // namespace
