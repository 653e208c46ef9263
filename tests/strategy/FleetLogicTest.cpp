// Fleet controllers: the Drossk raiders and the guild caravan of the demo universe carried
// step by step to their targets, recovery before setting out, the notices of charted
// conduits, dissolving at the target or when no route is left, and the saved form.

#include "TurnFixture.h"

#include "strategy/EntityFactory.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UFleetLogic.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"

namespace {

class Controllers : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    UFleetLogic* Fang() { return dynamic_cast<UFleetLogic*>(universe->FindAnyByName("Hollow Fang")); }

    std::string ParentOf(const char* name)
    {
        UEntity* e = universe->FindAnyByName(name);
        return e && e->Parent() ? e->Parent()->name : "";
    }

    std::vector<UEventConduitMove*> Notices()
    {
        std::vector<UEventConduitMove*> out;
        for (const auto& e : universe->history)
            if (auto* notice = dynamic_cast<UEventConduitMove*>(e.get()))
                out.push_back(notice);
        return out;
    }

    // A Drossk controller with one raider, standing at a body.
    UFleetLogic* Controller(UEntity* at)
    {
        auto* logic = new UFleetLogic();
        logic->Init();
        logic->SetRace(1);
        logic->SetName("Probe Wing");
        logic->SetParent(at, 0);
        auto* ship = new UShip();
        ship->Init();
        ship->SetRace(1);
        ship->SetName("Probe");
        ship->SetShipType(10);
        ship->SetParent(logic, 0);
        return logic;
    }
};

TEST_F(Controllers, TheBroodsRaidersComeStepByStepAndStrikeHalvar)
{
    ASSERT_NE(Fang(), nullptr);
    EXPECT_EQ(Fang()->target, Find("Halvar"));
    EXPECT_EQ(Fang()->mode, UFleetLogic::MODE_RECOVER);
    ASSERT_NE(Fang()->route, nullptr);
    EXPECT_EQ(Fang()->route->steps.size(), 8u); // planned once the map was read
    ASSERT_FALSE(Turn()); // the opening battle: no fleet moves in a turn cut short
    EXPECT_EQ(ParentOf("Hollow Fang"), "Skerra");

    // A step a year; the Silver Thread takes one and a half, the Amber Run two.
    const char* const path[] = {"Hollowmere", "Silver Thread", "Wick", "Glimmer", "Amber Run", "Orrin"};
    for (const char* place : path) {
        SCOPED_TRACE(place);
        ASSERT_TRUE(Turn());
        EXPECT_EQ(ParentOf("Hollow Fang"), place);
        EXPECT_EQ(Fang()->mode, UFleetLogic::MODE_TRAVEL);
        EXPECT_FLOAT_EQ(Fang()->movedate, Date() - 1.0f);
    }
    // The Amber Run, the Concord's home lane, is charted from the start: the raiders are seen
    // passing it, with where they will come out and when; the Silver Thread is not.
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0]->about, Find("Amber Run"));
    EXPECT_EQ(Notices()[0]->race, 1);
    EXPECT_EQ(Notices()[0]->target, Find("Orrin"));
    EXPECT_FLOAT_EQ(Notices()[0]->time, Notices()[0]->year + 2.0f);
    // At Halvar only the Home Guard stands: a warning, and the raiders stay behind.
    ASSERT_TRUE(Turn());
    EXPECT_EQ(Fang(), nullptr);
    EXPECT_EQ(ParentOf("Gristle"), "Halvar");
    EXPECT_EQ(ParentOf("Barb"), "Halvar");
    ASSERT_FALSE(universe->history.empty());
    EXPECT_STREQ(universe->history.back()->GetTitle(), "Enemy attack!");
    EXPECT_FALSE(universe->interrupted);
    // The next turn opens the battle there.
    universe->TurnUpdate(1.0f);
    EXPECT_TRUE(universe->interrupted);
    EXPECT_EQ(view->target, Find("Halvar"));

    // The guilds' caravan reached the markets of Lanterne long before.
    EXPECT_EQ(universe->FindAnyByName("Silver Caravan"), nullptr);
    EXPECT_EQ(ParentOf("Fair Wind"), "Tallowmere");
    EXPECT_EQ(ParentOf("Long Tally"), "Tallowmere");
}

TEST_F(Controllers, DamagedShipsRecoverBeforeTheControllerSetsOut)
{
    UFleetLogic* fang = Fang();
    auto* gristle = Find<UShip>("Gristle");
    gristle->HPrecent = 40.0f;
    fang->TurnUpdate(1.0f);
    EXPECT_EQ(fang->mode, UFleetLogic::MODE_RECOVER);
    gristle->HPrecent = 0.0f;
    gristle->slots[1]->HPrecent = 5.0f;
    fang->TurnUpdate(1.0f);
    EXPECT_EQ(fang->mode, UFleetLogic::MODE_RECOVER);
    EXPECT_EQ(fang->Parent(), Find("Skerra"));
    // Whole again: it leaves recovery and takes its first step in the same turn.
    gristle->slots[1]->HPrecent = 0.0f;
    fang->TurnUpdate(1.0f);
    EXPECT_EQ(fang->mode, UFleetLogic::MODE_TRAVEL);
    EXPECT_EQ(fang->Parent(), Find("Hollowmere"));
    // The next step waits for its year.
    fang->TurnUpdate(0.5f);
    EXPECT_EQ(fang->Parent(), Find("Hollowmere"));
    pool->SetVar("Date", Date() + 0.5f);
    fang->TurnUpdate(0.5f);
    EXPECT_EQ(fang->Parent(), Find("Silver Thread"));
}

TEST_F(Controllers, PassingAChartedConduitLeavesANotice)
{
    EntityCommand reveal(CMD_REVEAL_CONDUIT);
    Find("Silver Thread")->HandleCommand(&reveal);
    ASSERT_FALSE(Turn());
    ASSERT_TRUE(Turn()); // the caravan enters the Silver Thread, the raiders reach Hollowmere
    ASSERT_EQ(Notices().size(), 1u);
    ASSERT_TRUE(Turn()); // the raiders enter it too
    ASSERT_EQ(Notices().size(), 2u);
    UEventConduitMove* caravan = Notices()[0];
    UEventConduitMove* raiders = Notices()[1];
    EXPECT_STREQ(raiders->GetTitle(), "ConduitMovement");
    EXPECT_EQ(raiders->kind, HEK_CONDUIT_MOVE);
    EXPECT_EQ(raiders->race, 1);
    EXPECT_EQ(raiders->target, Find("Wick")); // where they will come out
    EXPECT_FLOAT_EQ(raiders->time, 2101.0f + 1.5f);
    EXPECT_EQ(caravan->race, 2);
    EXPECT_EQ(caravan->target, Find("Wick"));
    EXPECT_FLOAT_EQ(caravan->time, 2100.0f + 1.5f);
    // The Drossk Spiral is not charted: passing it leaves nothing.
    UFleetLogic* wing = Controller(Find("Kiln"));
    wing->SetTarget(Find("Gorrow"));
    wing->TurnUpdate(1.0f);
    EXPECT_EQ(wing->Parent(), Find("Drossk Spiral"));
    EXPECT_EQ(Notices().size(), 2u);
}

TEST_F(Controllers, AControllerDissolvesAtItsTargetOrWithoutARoute)
{
    // Already there: it dissolves at once, its ship stays.
    UFleetLogic* wing = Controller(Find("Kiln"));
    wing->SetTarget(Find("Kiln"));
    EXPECT_FALSE(wing->removed);
    wing->TurnUpdate(1.0f);
    EXPECT_TRUE(wing->removed);
    EXPECT_EQ(ParentOf("Probe"), "Kiln");
    EXPECT_EQ(wing->FirstChild(), nullptr);

    // A place no gate reaches.
    UCelestial* outpost = AddLoneSystem("Farreach", "Outpost");
    UFleetLogic* lost = Controller(Find("Soot"));
    lost->SetTarget(Find("Ember Claw")); // not a place: ignored
    EXPECT_EQ(lost->target, nullptr);
    EXPECT_FALSE(lost->removed);
    lost->SetTarget(outpost);
    EXPECT_TRUE(lost->removed);
    EXPECT_EQ(lost->FirstChild(), nullptr);

    // Pushed off its route, it plans again from where it stands.
    UFleetLogic* fang = Fang();
    fang->TurnUpdate(1.0f);
    ASSERT_EQ(fang->Parent(), Find("Hollowmere"));
    fang->SetParent(Find("Kiln"), 0);
    pool->SetVar("Date", Date() + 1.0f);
    fang->TurnUpdate(1.0f);
    EXPECT_EQ(fang->Parent(), Find("Ashmere")); // the Ashen Way is nearer from here
    // With both gates of Halvan closed no route is left: it dissolves where it stands.
    Find<UConduit>("Ashen Way")->CloseGate(Find<UCelestial>("Sarn"));
    Find<UConduit>("Amber Run")->CloseGate(Find<UCelestial>("Orrin"));
    fang->SetParent(Find("Kiln"), 0);
    pool->SetVar("Date", Date() + 1.0f);
    fang->TurnUpdate(1.0f);
    EXPECT_TRUE(fang->removed);
    EXPECT_EQ(ParentOf("Gristle"), "Kiln");
    EXPECT_EQ(ParentOf("Barb"), "Kiln");

    // A controller with nothing under it goes; it takes no gate orders.
    UFleetLogic* empty = Controller(Find("Kiln"));
    TravelToGateCommand go(&Find<UConduit>("Drossk Spiral")->gates.front());
    empty->HandleCommand(&go);
    EXPECT_FALSE(go.handled);
    EXPECT_FALSE(empty->HasTravelTarget());
    delete empty->FirstChild();
    empty->TurnUpdate(1.0f);
    EXPECT_TRUE(empty->removed);
}

TEST_F(Controllers, ASavedControllerPlansItsRouteAgainFromItsTarget)
{
    ASSERT_FALSE(Turn());
    ASSERT_TRUE(Turn());
    ASSERT_TRUE(Turn());
    UFleetLogic* fang = Fang();
    ASSERT_EQ(fang->Parent(), Find("Silver Thread"));
    auto save = [&](UEntity* e) {
        return SaveText([&](DStream* s) {
            std::string indent;
            e->Save(s, indent, true, false);
        });
    };
    std::string saved = save(fang);
    EXPECT_NE(saved.find("Travel\r\ntarget \"Halvar\"\r\nmovedate 2101.000000\r\n"), std::string::npos);
    // A controller still recovering keeps its target as well.
    UFleetLogic* wing = Controller(Find("Kiln"));
    wing->SetTarget(Find("Gorrow"));
    EXPECT_NE(save(wing).find("recover\r\ntarget \"Gorrow\"\r\n"), std::string::npos);

    DFilePtr file = OpenText("controller.txt", saved);
    char word[64];
    ASSERT_TRUE(file->NextToken(word, sizeof word));
    auto* copy = dynamic_cast<UFleetLogic*>(CreateEntity(file.get(), word));
    ASSERT_NE(copy, nullptr);
    copy->SetParent(Find("Silver Thread"), 0);
    ASSERT_TRUE(copy->ResolveLinks());
    EXPECT_EQ(copy->route, nullptr);
    ASSERT_TRUE(copy->PostResolve());
    ASSERT_NE(copy->route, nullptr);
    EXPECT_EQ(copy->route->FirstStep(), Find("Silver Thread"));
    EXPECT_EQ(copy->route->Dest, Find("Halvar"));
    EXPECT_EQ(copy->mode, UFleetLogic::MODE_TRAVEL);
    EXPECT_FLOAT_EQ(copy->movedate, 2101.0f);
    EXPECT_EQ(copy->ChildCount(), 2);
    delete copy;
}

} // namespace
