// Travel plans and the path search over the conduit network of the demo universe: the
// quickest route, routes inside one system, closed gates, a conduit charted during the
// game, targets no gate reaches, and the plan's saved form.

#include "TurnFixture.h"

#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UFleet.h"
#include "strategy/USystem.h"
#include "strategy/UTravel.h"

#include <algorithm>

namespace {

class Travel : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    static std::vector<std::string> Names(const UTravel& plan)
    {
        std::vector<std::string> out;
        for (UEntity* e : plan.steps)
            out.emplace_back(e->name);
        return out;
    }

    // The years the search found to the place (its working distance after the search).
    static float Distance(UEntity* place)
    {
        if (place->kind == KIND_CELESTIAL)
            return static_cast<UCelestial*>(place)->pathDistance;
        return static_cast<UConduit*>(place)->pathDistance;
    }

    // A conduit charted during the game: its gates at the bodies named, the second one
    // closed for now.
    UConduit* Chart(const char* name, float alienTime, const char* open, const char* closed)
    {
        auto* conduit = new UConduit();
        conduit->Init();
        conduit->SetName(name);
        conduit->TravelTime = alienTime * 0.5f;
        conduit->AlienTravelTime = alienTime;
        for (const char* body : {open, closed}) {
            ConduitGate gate;
            gate.name = body;
            gate.celestial = Find<UCelestial>(body);
            gate.conduit = conduit;
            (body == open ? conduit->gates : conduit->closedGates).push_back(gate);
        }
        return conduit;
    }
};

TEST_F(Travel, TheQuickestRouteTakesTheCheaperConduits)
{
    // Umbrel to Halvan: along the Silver Thread (1.5 - 1) and the Amber Run (2 - 1) rather
    // than the Drossk Spiral and the Ashen Way (1 + 1).
    UTravel plan;
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Halvar")));
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Skerra", "Hollowmere", "Silver Thread", "Wick", "Glimmer",
                                                     "Amber Run", "Orrin", "Halvar"}));
    EXPECT_EQ(plan.Dest, Find("Halvar"));
    EXPECT_FLOAT_EQ(Distance(Find("Halvar")), 1.5f);
    EXPECT_EQ(plan.FirstStep(), Find("Skerra"));
    EXPECT_EQ(plan.SecondStep(), Find("Hollowmere"));
    // The race does not matter: the player's own fleets are planned with the alien times.
    EXPECT_FLOAT_EQ(plan.RemainingTime(0, 0.0f), 1.0f + 1.0f);
    EXPECT_FLOAT_EQ(plan.RemainingTime(1, 0.0f), 1.5f + 2.0f);

    // With Wick's gate closed the Silver Thread leads nowhere useful: the Spiral it is.
    auto* silver = Find<UConduit>("Silver Thread");
    ASSERT_TRUE(silver->CloseGate(Find<UCelestial>("Wick")));
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Halvar")));
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Skerra", "Drossk Spiral", "Kiln", "Ashmere", "Ashen Way", "Sarn",
                                                     "Halvar"}));
    EXPECT_FLOAT_EQ(Distance(Find("Halvar")), 2.0f);
    // A closed gate is no way in either.
    UTravel fromWick;
    EXPECT_TRUE(FindPath(&fromWick, Find("Wick"), Find("Lathe")));
    EXPECT_EQ(Names(fromWick), (std::vector<std::string>{"Wick", "Glimmer", "Amber Run", "Orrin", "Sarn", "Ashen Way",
                                                         "Ashmere", "Kiln", "Drossk Spiral", "Skerra", "Hollowmere",
                                                         "Silver Thread", "Lathe"}));
}

TEST_F(Travel, PlacesInsideOneSystemAndEndsThatAreNotBodies)
{
    UTravel plan;
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Burr"))); // a moon of the system
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Skerra", "Burr"}));
    EXPECT_FLOAT_EQ(Distance(Find("Burr")), 0.0f);
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Skerra")));
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Skerra"}));

    // A fleet or ship stands for its body; as the end it stays the end itself.
    UEntity* convoy = Find("Guild Convoy");
    ASSERT_TRUE(FindPath(&plan, Find("Rust Pack"), Find("Fair Measure")));
    // The end's own body is the last step no more: the ship stands in its place.
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Skerra", "Hollowmere", "Silver Thread", "Fair Measure"}));
    EXPECT_EQ(plan.Dest, Find("Fair Measure"));
    // A fleet inside a conduit starts from the conduit.
    convoy->SetParent(Find("Silver Thread"), 0);
    ASSERT_TRUE(FindPath(&plan, convoy, Find("Wick")));
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Silver Thread", "Wick"}));

    // Advancing needs the fleet at the first step.
    EXPECT_TRUE(plan.Advance(convoy));
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Wick"}));
    EXPECT_FALSE(plan.Advance(convoy));
    EXPECT_EQ(plan.steps.size(), 1u);
    plan.Clear();
    EXPECT_EQ(plan.FirstStep(), nullptr);
    EXPECT_FALSE(plan.Advance(convoy));
}

TEST_F(Travel, EndsOffTheMapOrOutOfReachLeaveThePlanAlone)
{
    UTravel plan;
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Burr")));
    const std::vector<std::string> before = Names(plan);

    // Neither a body nor inside one: no place on the map.
    EXPECT_FALSE(FindPath(&plan, Find("Umbrel"), Find("Halvar")));
    EXPECT_FALSE(FindPath(&plan, Find("Skerra"), universe.get()));
    EXPECT_EQ(Names(plan), before);
    EXPECT_EQ(plan.Dest, Find("Burr"));

    // A system no conduit reaches.
    UCelestial* outpost = AddLoneSystem("Farreach", "Outpost");
    EXPECT_FALSE(FindPath(&plan, Find("Skerra"), outpost));
    EXPECT_EQ(Names(plan), before);
    EXPECT_EQ(plan.Dest, outpost); // the destination is taken even so
    EXPECT_FALSE(FindPath(&plan, outpost, Find("Skerra")));
    // A body outside any system has no neighbours.
    auto* drifter = new UCelestial();
    drifter->Init();
    drifter->SetName("Drifter");
    EXPECT_FALSE(FindPath(&plan, drifter, Find("Skerra")));
    ASSERT_TRUE(FindPath(&plan, drifter, drifter));
    EXPECT_EQ(plan.steps.size(), 1u);
    delete drifter;
}

TEST_F(Travel, AConduitChartedDuringTheGameCarriesRoutesOnceItsGateOpens)
{
    UConduit* reach = Chart("Hidden Reach", 1.25f, "Grist", "Haskel");
    UTravel plan;
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Halvar")));
    EXPECT_EQ(plan.steps.size(), 8u); // the gate at Haskel is still closed
    ASSERT_TRUE(reach->OpenGate(Find<UCelestial>("Haskel")));
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Halvar")));
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Skerra", "Grist", "Hidden Reach", "Haskel", "Halvar"}));
    EXPECT_FLOAT_EQ(Distance(Find("Halvar")), 0.25f);
    // Charting it shows its systems; it was the way already.
    EntityCommand reveal(CMD_REVEAL_CONDUIT);
    reach->HandleCommand(&reveal);
    EXPECT_TRUE(reveal.handled);
    EXPECT_TRUE(reach->revealed);

    // A conduit quicker than a year costs nothing, never less: the search ends.
    reach->AlienTravelTime = 0.25f;
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Halvar")));
    EXPECT_EQ(plan.steps.size(), 5u);
    EXPECT_FLOAT_EQ(Distance(Find("Halvar")), 0.0f);
    // A gate standing at a hidden body still leads there.
    Find("Haskel")->hidden = 1;
    ASSERT_TRUE(FindPath(&plan, Find("Skerra"), Find("Haskel")));
    EXPECT_EQ(Names(plan), (std::vector<std::string>{"Skerra", "Grist", "Hidden Reach", "Haskel"}));
}

TEST_F(Travel, APlanSavedWithItsFleetComesBackByIds)
{
    auto* pack = Find<UFleet>("Rust Pack");
    ASSERT_TRUE(pack->SetTravelTarget(Find("Halvar")));
    std::string saved = SaveText([&](DStream* s) { pack->travel->Save(s, "\t"); });
    EXPECT_EQ(saved.rfind("\tTravelPlan\r\n\t\tDest ", 0), 0u);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1 + 1 + 8 + 1);

    DFilePtr file = OpenText("plan.txt", saved.substr(saved.find('\n') + 1));
    UTravel copy;
    ASSERT_TRUE(copy.Load(file.get()));
    EXPECT_TRUE(copy.steps.empty());
    ASSERT_TRUE(copy.ResolveIds());
    EXPECT_EQ(copy.steps, pack->travel->steps);
    EXPECT_EQ(copy.Dest, Find("Halvar"));
    EXPECT_TRUE(copy.loadedSteps.empty());
    EXPECT_FALSE(copy.DestGone());

    // Bad blocks: an unknown word, a number missing, an id naming nothing.
    struct Bad {
        const char* text;
        bool loads;
    };
    const Bad bad[] = {
        {"Dest 5\nWaypoint 3\nend\n", false},
        {"Step\n", false},
        {"Dest many\nend\n", false},
        {"Step 4000000000\nend\n", true},
        {"Dest 3999999999\nend\n", true},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        DFilePtr f = OpenText("bad.txt", b.text);
        UTravel plan;
        EXPECT_EQ(plan.Load(f.get()), b.loads);
        if (b.loads) {
            EXPECT_FALSE(plan.ResolveIds());
        }
    }
}

} // namespace
