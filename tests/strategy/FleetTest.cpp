// Fleets of the demo universe: gathering ships, jumping and travelling along gate routes,
// the encounter a hostile fleet's move raises (a battle at the player's flagship, a
// warning elsewhere), charting conduits, battle chances, the task machine with the
// fleet's script and its race's strategy logic, and the fleet's saved form.

#include "TurnFixture.h"

#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "strategy/EntityFactory.h"
#include "strategy/RaceChance.h"
#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UFleet.h"
#include "strategy/ULocation.h"
#include "strategy/URaceLogic.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"

namespace {

// A strategy logic that writes down what the fleets ask of it.
class RecordingLogic : public URaceLogic {
public:
    void DecideStay(UFleet*) override { calls.push_back("stay"); }
    void DecideRetreat(UFleet* fleet) override
    {
        calls.push_back("retreat");
        URaceLogic::DecideRetreat(fleet);
    }
    void DecideAttackOrRetreat(UFleet* fleet) override
    {
        calls.push_back("attack or retreat");
        URaceLogic::DecideAttackOrRetreat(fleet);
    }
    void OnBattleOver(UFleet*) override { calls.push_back("battle over"); }
    void OnArrive(UFleet*, UEntity* place) override { calls.push_back(std::string("arrive ") + place->name); }
    bool OnTravel(UFleet*, UEntity* step, UEntity*) override
    {
        calls.push_back(std::string("travel ") + step->name);
        return letTravel;
    }
    void OnFleetEmpty(UFleet* fleet) override
    {
        calls.push_back("empty");
        if (refill)
            refill->SetParent(fleet, 0);
    }

    std::vector<std::string> calls;
    bool letTravel = true;
    UEntity* refill = nullptr;
};

class Fleets : public TurnFixture {
protected:
    void SetUp() override
    {
        TurnFixture::SetUp();
        Start();
    }

    void TearDown() override
    {
        universe.reset();
        FreeAIScripts();
        TurnFixture::TearDown();
    }

    UFleet* Fleet(const char* name) { return Find<UFleet>(name); }

    // The opening battle at Ashmere: the first press asks for it, the raiders lose it.
    void FightOpeningBattle() { ASSERT_FALSE(Turn()); }

    RecordingLogic* RecordDrossk()
    {
        auto logic = std::make_unique<RecordingLogic>();
        RecordingLogic* kept = logic.get();
        logic->SetRaceIndex(&universe->races[1]);
        universe->races[1].logic = std::move(logic);
        return kept;
    }

    // The two fleet controllers of the demo go their ways each turn, and the beaten
    // stragglers fall back to their hive in the first: some tests want the map to themselves.
    void SendControllersHome()
    {
        delete Find("Hollow Fang");
        delete Find("Silver Caravan");
        UFleet* stragglers = Fleet("Kiln Stragglers");
        stragglers->SetParent(Find("Gorrow"), 0);
        stragglers->Task = UFleet::TASK_DECIDE;
    }

    // Extra strategy rules: every fleet move counted, with its race and destination.
    void CountFleetMoves()
    {
        DFilePtr rules = OpenText(
            "moves.ini", "Rule Event FleetMoves Action \"Moves := Moves + 1; MovedRace := E.race; MovedTo := E.to\" end\n");
        ASSERT_TRUE(g_strategyRuleSet.Load(rules.get())) << cRuleSet::LastLoadError();
    }

    std::vector<const UHistoryEvent*> Titled(const char* title)
    {
        std::vector<const UHistoryEvent*> out;
        for (const auto& e : universe->history)
            if (std::string(e->GetTitle()) == title)
                out.push_back(e.get());
        return out;
    }

    UShip* MakeShip(const char* n, int race, int cls, UEntity* where)
    {
        auto* ship = new UShip();
        ship->Init();
        ship->SetRace(race);
        ship->SetClass(cls);
        ship->SetName(n);
        ship->SetParent(where, 0);
        return ship;
    }
};

TEST_F(Fleets, ShipsJoinAndLeaveAFleetAtItsBody)
{
    UFleet* guard = Fleet("Home Guard");
    auto add = [&](UEntity* ship) {
        FleetShipCommand command(CMD_FLEET_ADD_SHIP, ship);
        guard->HandleCommand(&command);
        return command.handled != 0;
    };
    auto remove = [&](UFleet* fleet, UEntity* ship) {
        FleetShipCommand command(CMD_FLEET_REMOVE_SHIP, ship);
        fleet->HandleCommand(&command);
        return command.handled != 0;
    };
    EXPECT_TRUE(add(Find("Tallow")));
    EXPECT_EQ(Find("Tallow")->Parent(), guard);
    EXPECT_TRUE(add(Find("Seedbearer"))); // a colony ship goes along too
    EXPECT_FALSE(add(Find("Dawnward")));  // a flagship leads, it joins nobody
    EXPECT_FALSE(add(Find("Harrier")));   // at Ashmere, not at Halvar
    EXPECT_EQ(Find("Harrier")->Parent(), Find("Vanguard Flotilla"));
    EXPECT_FALSE(add(Find("Halvar")));    // not a ship at all

    EXPECT_TRUE(remove(guard, Find("Tallow")));
    EXPECT_EQ(Find("Tallow")->Parent(), Find("Halvar"));
    EXPECT_FALSE(remove(Fleet("Pathfinder Group"), Find("Warden")));
    EXPECT_EQ(Find("Warden")->Parent(), guard);
    // Inside a conduit there is nowhere to leave a ship.
    guard->SetParent(Find("Amber Run"), 0);
    EXPECT_FALSE(remove(guard, Find("Warden")));
    EXPECT_EQ(Find("Warden")->Parent(), guard);
}

TEST_F(Fleets, ThePlayersFleetJumpsIntoAConduitAndComesOutAtTheGateNextTurn)
{
    FightOpeningBattle();
    Find<UConduit>("Amber Run")->revealed = 0; // uncharted here (the demo charts it from the start)
    UFleet* guard = Fleet("Home Guard");
    auto* lanterne = Find<USystem>("Lanterne");
    EXPECT_TRUE(guard->CanJumpToSystem(lanterne));
    EXPECT_FALSE(guard->CanJumpToSystem(Find<USystem>("Drossa")));
    EXPECT_FALSE(guard->IsEntering());
    lanterne->visited = 0;

    ASSERT_TRUE(guard->JumpToSystem(lanterne));
    EXPECT_EQ(guard->Parent(), Find("Amber Run"));
    EXPECT_FLOAT_EQ(guard->ConduitTime, 1.0f); // the player's own travel time
    ASSERT_TRUE(guard->HasTravelTarget());
    EXPECT_EQ(guard->travel->Dest, Find("Glimmer"));
    // Still inside: it came from Halvar, through the Halvan gate.
    EXPECT_TRUE(guard->IsEntering());
    ASSERT_NE(guard->GetEntryGate(), nullptr);
    EXPECT_EQ(guard->GetEntryGate()->celestial, Find("Orrin"));
    EXPECT_FALSE(Find<UConduit>("Amber Run")->revealed); // the mapper is not researched

    EXPECT_TRUE(Turn());
    EXPECT_EQ(guard->Parent(), Find("Glimmer"));
    EXPECT_FALSE(guard->HasTravelTarget());
    EXPECT_TRUE(lanterne->visited);
    EXPECT_TRUE(guard->IsEntering());
    ASSERT_NE(guard->GetEntryGate(), nullptr);
    EXPECT_EQ(guard->GetEntryGate()->celestial, Find("Glimmer"));

    // Enemies at the gate hold the fleet back.
    Find("Rust Pack")->SetParent(Find("Glimmer"), 0);
    EXPECT_FALSE(guard->JumpToSystem(Find<USystem>("Halvan")));
    EXPECT_EQ(guard->Parent(), Find("Glimmer"));
    float seconds = 0.0f;
    std::string told = UFleet::BlockedGateText(&seconds);
    EXPECT_EQ(told, "Enemy ships hold the conduit gate. Clear it before the fleet can jump.");
    EXPECT_FLOAT_EQ(seconds, 0.05f * static_cast<float>(told.size()));
}

// The player's orders are carried out before the turn's battles open. The flotilla is sent
// from Ashmere to the home world while raiders stand at Halvar: the turn's battle there holds
// the flotilla. An order given after a turn that a battle interrupted travels when that turn
// runs again.
TEST_F(Fleets, AFleetSentToAWorldUnderAttackIsInTheBattleThatOpensThere)
{
    FightOpeningBattle();
    ASSERT_TRUE(Turn());
    UFleet* flotilla = Fleet("Vanguard Flotilla");
    auto* halvar = Find("Halvar");
    UFleet* raiders = Fleet("Rust Pack");
    for (const bool afterABattle : {false, true}) {
        SCOPED_TRACE(afterABattle ? "ordered after an interrupted turn" : "ordered before the turn");
        ASSERT_TRUE(flotilla->SetParent(Find("Ashmere"), 0));
        raiders->SetParent(halvar, 0);
        if (afterABattle) {
            universe->TurnUpdate(1.0f); // the battle at Halvar, not fought yet
            ASSERT_TRUE(universe->interrupted);
            EXPECT_EQ(flotilla->Parent(), Find("Ashmere"));
            view->target = nullptr;
        }
        const float date = Date();
        ASSERT_TRUE(flotilla->JumpToSystem(Find<USystem>("Halvan")));
        ASSERT_TRUE(flotilla->SetTravelTarget(halvar));
        universe->TurnUpdate(1.0f);
        EXPECT_TRUE(universe->interrupted);
        EXPECT_EQ(view->target, halvar);
        EXPECT_EQ(flotilla->Parent(), halvar) << "the flotilla is not at the battle";
        EXPECT_FALSE(flotilla->HasTravelTarget());
        EXPECT_FLOAT_EQ(Date(), date);
        // The raiders withdraw; the turn runs again and the flotilla stays where it stood.
        raiders->SetParent(Find("Hollowmere"), 0);
        view->target = nullptr;
        ASSERT_TRUE(Turn());
        EXPECT_EQ(flotilla->Parent(), halvar);
    }
}

// A turn that a battle interrupts runs again at the same date: a player's fleet travels once
// a date however often the turn runs, and an order given between the runs travels in the next.
TEST_F(Fleets, AFleetTravelsOnceADateAndANewOrderTravelsInTheTurnRunAgain)
{
    FightOpeningBattle();
    ASSERT_TRUE(Turn());
    UFleet* flotilla = Fleet("Vanguard Flotilla");
    UFleet* raiders = Fleet("Rust Pack");
    ASSERT_TRUE(flotilla->SetParent(Find("Ashmere"), 0));
    raiders->SetParent(Find("Halvar"), 0); // a battle at the home world interrupts every run
    const float date = Date();

    ASSERT_TRUE(flotilla->SetTravelTarget(Find("Kiln")));
    universe->TurnUpdate(1.0f);
    ASSERT_TRUE(universe->interrupted);
    EXPECT_EQ(flotilla->Parent(), Find("Kiln"));
    // Ordered on between the runs: it goes in the run that follows.
    ASSERT_TRUE(flotilla->SetTravelTarget(Find("Soot")));
    universe->TurnUpdate(1.0f);
    ASSERT_TRUE(universe->interrupted);
    EXPECT_EQ(flotilla->Parent(), Find("Soot")) << "the new order waited for another date";

    // Half way through a conduit in one run, still half way after the next run of that date.
    ASSERT_TRUE(flotilla->JumpToSystem(Find<USystem>("Halvan")));
    ASSERT_FLOAT_EQ(flotilla->ConduitTime, 1.0f);
    for (int run = 0; run < 3; ++run) {
        universe->TurnUpdate(0.5f);
        ASSERT_TRUE(universe->interrupted);
        EXPECT_FLOAT_EQ(flotilla->ConduitTime, 0.5f) << "run " << run;
    }
    EXPECT_FLOAT_EQ(Date(), date);
}

// Only the fleets of the visible tree travel before the battles open: a hidden fleet, or one
// below a hidden entity, makes its journey in the turn's own walk (which the battle at Halvar
// holds up), and a fleet taken out of the universe stays out, wherever its plan leads.
TEST_F(Fleets, OnlyTheFleetsOfTheVisibleTreeTravelBeforeTheBattles)
{
    FightOpeningBattle();
    ASSERT_TRUE(Turn());
    UFleet* flotilla = Fleet("Vanguard Flotilla");
    auto* halvar = Find("Halvar");
    Fleet("Rust Pack")->SetParent(halvar, 0);
    enum Where { Visible, Hidden, BelowHidden, Outside };
    const char* names[] = {"in the visible tree", "hidden", "below a hidden conduit", "out of the universe"};
    for (const Where where : {Hidden, BelowHidden, Outside, Visible}) {
        SCOPED_TRACE(names[where]);
        ASSERT_TRUE(flotilla->SetParent(Find("Ashmere"), 0));
        ASSERT_TRUE(flotilla->JumpToSystem(Find<USystem>("Halvan")));
        ASSERT_TRUE(flotilla->SetTravelTarget(halvar));
        UEntity* conduit = flotilla->Parent();
        ASSERT_NE(conduit, nullptr);
        flotilla->hidden = where == Hidden;
        conduit->hidden = where == BelowHidden;
        if (where == Outside)
            flotilla->Unlink();
        universe->TurnUpdate(1.0f);
        EXPECT_TRUE(universe->interrupted);
        view->target = nullptr;
        EXPECT_EQ(flotilla->Parent(), where == Visible ? halvar : where == Outside ? nullptr : conduit);
        EXPECT_EQ(flotilla->HasTravelTarget(), where != Visible);
        flotilla->hidden = 0;
        conduit->hidden = 0;
        if (where == Outside) {
            ASSERT_TRUE(flotilla->SetParent(conduit, 0));
        }
    }
}

// Sent to a system from the galaxy map, the fleet goes on from the gate to where it is
// needed: where enemies face the player's ships, else to the player's colony; a system
// without either keeps it at the gate. It gets there in the next turn.
TEST_F(Fleets, AFleetSentToASystemGoesWhereItIsNeededThere)
{
    FightOpeningBattle();
    ASSERT_TRUE(Turn());
    SendControllersHome();
    UFleet* flotilla = Fleet("Vanguard Flotilla");
    struct Case {
        const char* system;
        const char* raidersAt; // where the Rust Pack waits (null: at home in Umbrel)
        const char* shipsAt;   // where the Home Guard waits
        const char* expected;  // where the flotilla goes
    };
    const Case cases[] = {
        {"Halvan", nullptr, "Halvar", "Halvar"}, // the colony's world
        {"Halvan", "Pell", "Pell", "Pell"},      // the Home Guard under attack at a moon
        {"Halvan", "Orrin", "Halvar", "Halvar"}, // raiders alone at the far gate: the colony
        {"Lanterne", nullptr, "Halvar", "Glimmer"}, // nothing of the player's there: the gate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + ", raiders at " + (c.raidersAt ? c.raidersAt : "home"));
        flotilla->travel.reset();
        ASSERT_TRUE(flotilla->SetParent(Find(c.system == std::string("Halvan") ? "Ashmere" : "Orrin"), 0));
        Fleet("Rust Pack")->SetParent(Find(c.raidersAt ? c.raidersAt : "Hollowmere"), 0);
        Fleet("Home Guard")->SetParent(Find(c.shipsAt), 0);
        ASSERT_TRUE(flotilla->SendToSystem(Find<USystem>(c.system)));
        ASSERT_TRUE(flotilla->HasTravelTarget());
        EXPECT_STREQ(flotilla->travel->Dest->name, c.expected);
        EXPECT_NE(flotilla->FindAncestor(KIND_CONDUIT), nullptr);
        Fleet("Rust Pack")->SetParent(Find("Hollowmere"), 0); // no battle on the way
        ASSERT_TRUE(Turn());
        EXPECT_STREQ(flotilla->Parent()->name, c.expected);
    }
}

TEST_F(Fleets, WithTheMapperResearchedThePlayersFleetChartsTheConduitItEnters)
{
    auto* amber = Find<UConduit>("Amber Run");
    amber->revealed = 0; // uncharted here (the demo charts it from the start)
    auto* ebrine = Find<USystem>("Ebrine");
    ebrine->visible = 0;
    universe->deviceTypes[kConduitMapperDevice].Progress = 100.0f;
    // The Brood's ships learn nothing from it.
    UFleet* pack = Fleet("Rust Pack");
    pack->SetParent(Find("Glimmer"), 0);
    EnterConduitCommand brood(amber);
    pack->HandleCommand(&brood);
    EXPECT_TRUE(brood.handled);
    EXPECT_FALSE(amber->revealed);

    ASSERT_TRUE(Fleet("Home Guard")->JumpToSystem(Find<USystem>("Lanterne")));
    EXPECT_TRUE(amber->revealed);
    EXPECT_TRUE(ebrine->visible);
    // Once: entering again finds it charted.
    ebrine->visible = 0;
    EnterConduitCommand again(amber);
    Fleet("Home Guard")->HandleCommand(&again);
    EXPECT_TRUE(again.handled);
    EXPECT_FALSE(ebrine->visible);
}

TEST_F(Fleets, AnAlienFleetCrossesTwoConduitsInOneTurnAndWaitsOutTheLastOne)
{
    FightOpeningBattle();
    SendControllersHome();
    CountFleetMoves();
    UFleet* pack = Fleet("Rust Pack");
    ASSERT_TRUE(pack->SetTravelTarget(Find("Caldra")));
    EXPECT_EQ(pack->Task, UFleet::TASK_DECIDE);
    ASSERT_TRUE(pack->Travel());
    EXPECT_EQ(pack->Task, UFleet::TASK_TRAVEL);
    float moves = Var("Moves");

    EXPECT_TRUE(Turn());
    EXPECT_EQ(pack->Parent(), Find("Caldra"));
    EXPECT_EQ(pack->Task, UFleet::TASK_DECIDE);
    EXPECT_FALSE(pack->HasTravelTarget());
    EXPECT_FLOAT_EQ(Var("Moves") - moves, 6.0f); // Hollowmere .. Caldra
    EXPECT_FLOAT_EQ(Var("MovedRace"), 1.0f);
    EXPECT_EQ(FloatToId(Var("MovedTo")), Find("Caldra")->GetId());
    EXPECT_FLOAT_EQ(pack->ConduitTime, 2.0f); // the Amber Run's alien time, still to sit out

    // The next journey waits until the last conduit's time has passed.
    ASSERT_TRUE(pack->SetTravelTarget(Find("Fennick")));
    pack->Travel();
    EXPECT_TRUE(Turn());
    EXPECT_EQ(pack->Parent(), Find("Caldra"));
    EXPECT_TRUE(Turn());
    EXPECT_EQ(pack->Parent(), Find("Fennick"));
    EXPECT_FALSE(pack->HasTravelTarget());

    // Pushed off its route, a fleet plans again from where it stands.
    ASSERT_TRUE(pack->SetTravelTarget(Find("Wick")));
    pack->Travel();
    pack->SetParent(Find("Brume"), 0);
    EXPECT_TRUE(Turn());
    EXPECT_EQ(pack->Parent(), Find("Wick"));
    UEntity* dest = nullptr;
    float years = -1.0f;
    EXPECT_FALSE(pack->GetTravelInfo(&dest, &years));
}

TEST_F(Fleets, JourneysToAShipToWhereTheFleetStandsAndToSomethingGone)
{
    UFleet* pack = Fleet("Rust Pack");
    // A ship as the destination: the fleet goes to its body, not into it.
    ASSERT_TRUE(pack->SetTravelTarget(Find("Fair Measure")));
    pack->Travel();
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Lathe"));
    EXPECT_FALSE(pack->HasTravelTarget());
    EXPECT_EQ(pack->Task, UFleet::TASK_DECIDE);
    // Where it stands already: it arrives without moving.
    pack->ConduitTime = 0.0f;
    ASSERT_TRUE(pack->SetTravelTarget(Find("Lathe")));
    EXPECT_EQ(pack->travel->steps.size(), 1u);
    pack->Travel();
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Lathe"));
    EXPECT_FALSE(pack->HasTravelTarget());
    // A destination that is gone before the fleet sets out: the plan is dropped.
    ASSERT_TRUE(pack->SetTravelTarget(Find("Lamp Warden")));
    pack->Travel();
    delete Find("Lamp Warden");
    EXPECT_TRUE(pack->travel->DestGone());
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Lathe"));
    EXPECT_FALSE(pack->HasTravelTarget());
    EXPECT_EQ(pack->Task, UFleet::TASK_DECIDE);
    // A fleet nowhere on the map cannot plan.
    auto* stray = new UFleet();
    stray->Init();
    EXPECT_FALSE(stray->SetTravelTarget(Find("Lathe")));
    delete stray;
}

TEST_F(Fleets, AHostileFleetAtThePlayersFlagshipAsksForABattle)
{
    FightOpeningBattle();
    // The Brood's pack comes down the Spiral to Ashmere, where the Dawnward stands; other
    // ships of the player stand elsewhere.
    UFleet* pack = Fleet("Rust Pack");
    ASSERT_TRUE(pack->SetTravelTarget(Find("Ashmere")));
    pack->Travel();
    universe->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Ashmere"));
    EXPECT_TRUE(universe->interrupted);
    EXPECT_EQ(view->target, Find("Ashmere"));
    EXPECT_TRUE(Titled("Enemy attack!").empty());
    // The next press fights it out there first.
    EXPECT_FALSE(Turn());
    EXPECT_TRUE(Find("Blister")->removed);
}

// The flotilla beaten at Ashmere: its flagship and ships drift there as wrecks. The Brood's
// pack arriving at the place asks for no battle at the wrecked flagship (a battle of the
// player's without a ship that could take an order), and warns of no attack on wrecks; a ship
// of the player's still fighting beside them is warned of it.
TEST_F(Fleets, AHostileFleetAtThePlayersWreckedFlagshipAsksForNoBattle)
{
    FightOpeningBattle();
    auto* ashmere = Find("Ashmere");
    for (const char* n : {"Dawnward", "Harrier", "Stillwater"}) {
        auto* ship = Find<UShip>(n);
        ship->SetParent(ashmere, 0);
        ship->Behaviour = 2;
    }
    UFleet* pack = Fleet("Rust Pack");
    UEntity* home = pack->Parent();
    struct Case {
        const char* what;
        const char* liveShip; // a ship of the player's that still fights there, or none
        size_t warnings;
    };
    for (const Case& c : {Case{"wrecks only", nullptr, 0u}, Case{"a live corvette beside them", "Warden", 1u}}) {
        SCOPED_TRACE(c.what);
        if (c.liveShip)
            Find(c.liveShip)->SetParent(ashmere, 0);
        universe->interrupted = 0;
        view->target = nullptr;
        pack->SetParent(home, 0);
        pack->SetParent(ashmere, 0);
        EXPECT_FALSE(universe->interrupted);
        EXPECT_EQ(view->target, nullptr);
        EXPECT_EQ(Titled("Enemy attack!").size(), c.warnings);
    }
}

TEST_F(Fleets, AWreckLeftAfterABattleOpensNoOtherBattleThere)
{
    // The Claw broke off and went home; the Gnash stayed behind at Ashmere as a wreck,
    // outside its fleet (as a battle leaves a beaten ship), where the player's flotilla stays.
    auto* gnash = Find<UShip>("Gnash");
    gnash->SetParent(Find("Ashmere"), 0);
    Fleet("Ember Claw")->SetParent(Find("Gorrow"), 0);
    auto* ashmere = Find("Ashmere");
    struct Case {
        const char* what;
        float hull;    // share of the class's hit points lost
        int behaviour; // 2: abandoned by its crew
        bool hostile;
    };
    for (const Case& c : {Case{"a wreck", 0.9f, 0, false}, Case{"beyond a wreck", 1.0f, 0, false},
                          Case{"abandoned", 0.2f, 2, false}, Case{"badly hit, still crewed", 0.89f, 0, true}}) {
        SCOPED_TRACE(c.what);
        gnash->HPrecent = c.hull * gnash->shipClass->HPmax;
        gnash->Behaviour = c.behaviour;
        EXPECT_EQ(HasHostilesAt(ashmere, nullptr, nullptr), c.hostile);
        universe->interrupted = 0;
        view->target = nullptr;
        universe->TurnUpdate(1.0f);
        EXPECT_EQ(universe->interrupted != 0, c.hostile);
        EXPECT_EQ(view->target, c.hostile ? ashmere : nullptr);
        if (gnash->Parent() != ashmere)
            gnash->SetParent(ashmere, 0); // a turn's battle may not move it; only the test does
    }

    // The gate to Halvan stands at Ashmere: a wreck there does not bar the flotilla's way.
    gnash->HPrecent = gnash->shipClass->HPmax;
    EXPECT_TRUE(Fleet("Vanguard Flotilla")->JumpToSystem(Find<USystem>("Halvan")));
    Fleet("Vanguard Flotilla")->SetParent(ashmere, 0);

    // The player's own wreck at a place with a live hostile asks for no battle either.
    gnash->HPrecent = 0.0f;
    gnash->Behaviour = 0;
    auto* dawnward = Find<UShip>("Dawnward");
    for (const char* n : {"Harrier", "Stillwater"})
        Find(n)->SetParent(Find("Soot"), 0);
    dawnward->HPrecent = dawnward->shipClass->HPmax;
    universe->interrupted = 0;
    view->target = nullptr;
    universe->TurnUpdate(1.0f);
    EXPECT_FALSE(universe->interrupted);
    EXPECT_EQ(view->target, nullptr);
}

TEST_F(Fleets, AHostileFleetAtOtherPlayerShipsSendsAWarning)
{
    UFleet* pack = Fleet("Rust Pack");
    pack->SetParent(Find("Halvar"), 0);
    EXPECT_FALSE(universe->interrupted);
    EXPECT_EQ(view->target, nullptr);
    auto warnings = Titled("Enemy attack!");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0]->text, "Enemy attack!");
    EXPECT_EQ(warnings[0]->NPC, 3);
    ASSERT_FALSE(mail->Mails().empty());
    EXPECT_EQ(mail->Mails().front(), warnings[0]);

    // A neighbour with no quarrel brings no warning, nor a player's fleet among enemies,
    // nor a hostile fleet where the player has nothing.
    Fleet("Guild Convoy")->SetParent(Find("Halvar"), 0);
    Fleet("Vanguard Flotilla")->SetParent(Find("Halvar"), 0);
    Fleet("Brood Guard")->SetParent(Find("Kiln"), 0);
    EXPECT_EQ(Titled("Enemy attack!").size(), 1u);
    EXPECT_FALSE(universe->interrupted);
    // With the flagship now at Halvar, the next hostile arrival there is a battle.
    Fleet("Brood Guard")->SetParent(Find("Halvar"), 0);
    EXPECT_TRUE(universe->interrupted);
    EXPECT_EQ(view->target, Find("Halvar"));
    EXPECT_EQ(Titled("Enemy attack!").size(), 1u);
}

// Raiders sitting at a colony that stands alone (no ship of the player's beside it) open no
// battle at the turn: there would be nothing for the player to command there, and no way out
// while the raiders fight on. A ship of the player's coming there brings the battle.
TEST_F(Fleets, RaidersAtALoneColonyOpenNoBattleUntilAShipOfThePlayersIsThere)
{
    FightOpeningBattle();
    SendControllersHome();
    UEntity* halvar = Find("Halvar");
    for (const char* n : {"Home Guard", "Pathfinder Group"})
        ASSERT_TRUE(Fleet(n)->SetParent(Find("Sarn"), 0)) << n;
    Fleet("Rust Pack")->SetParent(halvar, 0);
    EXPECT_EQ(Titled("Enemy attack!").size(), 1u) << "the colony is warned of them";
    universe->interrupted = 0;
    view->target = nullptr;
    universe->TurnUpdate(1.0f);
    ASSERT_EQ(Fleet("Rust Pack")->Parent(), halvar);
    EXPECT_FALSE(universe->interrupted);
    EXPECT_EQ(view->target, nullptr);

    ASSERT_TRUE(Fleet("Home Guard")->SetParent(halvar, 0));
    universe->TurnUpdate(1.0f);
    EXPECT_TRUE(universe->interrupted);
    EXPECT_EQ(view->target, halvar);
}

TEST_F(Fleets, RaceChancesWeighHullAndChargeOfFriendsAgainstEnemies)
{
    // Relations of the demo: Drossk (1) and the player (0) at -70, the guilds (2) at 15
    // with the player and -30 with the Drossk. Race 3 is made a close friend of the Drossk.
    universe->races[3].exists = 1;
    universe->SetRelation(1, 3, 60.0f);
    universe->SetRelation(0, 3, -80.0f);
    struct Case {
        const char* what;
        std::vector<RaceForce> forces; // races 0, 1, 2, 3
        int race;
        int hullWeight, shotWeight;
        float chance;
    };
    const Case cases[] = {
        {"alone on the field", {{0, 0}, {100, 10}}, 1, 2, 2, 1.0f},
        {"nobody at all", {}, 1, 2, 2, 0.5f},
        {"even hull, no charge", {{100, 0}, {100, 0}}, 1, 2, 2, 0.5f},
        {"hull one to three, charge three to one", {{300, 10}, {100, 30}}, 1, 2, 2, 0.5f},
        {"hull only", {{300, 10}, {100, 30}}, 1, 1, 0, 0.25f},
        {"charge only", {{300, 10}, {100, 30}}, 1, 0, 1, 0.75f},
        {"no weights: the mean", {{300, 10}, {100, 30}}, 1, 0, 0, 0.5f},
        {"the neutral guilds stand aside", {{100, 10}, {100, 10}, {500, 50}}, 1, 2, 2, 0.5f},
        {"a friend joins the side", {{200, 20}, {100, 10}, {0, 0}, {100, 10}}, 1, 2, 2, 0.5f},
        {"the friend's enemy is not ours", {{200, 20}, {100, 10}, {0, 0}, {100, 10}}, 0, 2, 2, 0.5f},
        {"the player against the Brood", {{100, 10}, {300, 30}}, 0, 2, 2, 0.25f},
        {"more damage than hull", {{100, 0}, {-50, 0}}, 1, 1, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        universe->aiSystem.ChanceHullWeight = c.hullWeight;
        universe->aiSystem.ChanceShotWeight = c.shotWeight;
        RaceForce table[kForceRaces];
        for (size_t r = 0; r < c.forces.size(); ++r)
            table[r] = c.forces[r];
        EXPECT_FLOAT_EQ(ComputeRaceChance(table, c.race), c.chance);
    }

    // The edges of friendship: a race counts on a side only beyond 50 either way; at 50,
    // -50 and everywhere between it stands aside. Race 4 brings as much as each side has.
    universe->races[4].exists = 1;
    universe->aiSystem.ChanceHullWeight = universe->aiSystem.ChanceShotWeight = 1;
    const struct {
        float relation;
        float chance;
    } edges[] = {{50.5f, 2.0f / 3.0f}, {50.0f, 0.5f}, {30.0f, 0.5f}, {0.0f, 0.5f},
                 {-30.0f, 0.5f}, {-50.0f, 0.5f}, {-50.5f, 1.0f / 3.0f}};
    for (const auto& e : edges) {
        SCOPED_TRACE(e.relation);
        universe->SetRelation(1, 4, e.relation);
        RaceForce table[kForceRaces];
        table[0] = {100, 10};
        table[1] = {100, 10};
        table[4] = {100, 10};
        EXPECT_FLOAT_EQ(ComputeRaceChance(table, 1), e.chance);
    }

    RaceForce none[kForceRaces];
    EXPECT_EQ(ComputeRaceChance(none, -1), 0.0f);
    EXPECT_EQ(ComputeRaceChance(none, 50), 0.0f);
}

TEST_F(Fleets, AFleetsChanceCountsItsShipsAndThoseAtThePlace)
{
    // At Ashmere: the player's flotilla (hull 1800 + 420 + 1300, charge 17 + 8 + 18) and the
    // Drossk raiders (360 + 360 + 1150, charge 10 + 10 + 15). The pack brings two raiders.
    UFleet* pack = Fleet("Rust Pack");
    const float hull = (720.0f + 1870.0f) / (720.0f + 1870.0f + 3520.0f);
    const float charge = (20.0f + 35.0f) / (20.0f + 35.0f + 43.0f);
    EXPECT_FLOAT_EQ(pack->Chance(Find("Ashmere")), (hull + charge) / 2.0f);
    // Damage counts off the hull; a ship without a race counts for nobody.
    Find<UShip>("Dawnward")->HPrecent = 900.0f;
    Find<UShip>("Stillwater")->SetRace(-1);
    const float hull2 = 2590.0f / (2590.0f + 900.0f + 420.0f);
    const float charge2 = 55.0f / (55.0f + 25.0f);
    EXPECT_FLOAT_EQ(pack->Chance(Find("Ashmere")), (hull2 + charge2) / 2.0f);
    // Only the fleet's own race of its ships counts for it.
    MakeShip("Stowaway", 2, 13, pack);
    EXPECT_FLOAT_EQ(pack->Chance(Find("Ashmere")), (hull2 + charge2) / 2.0f);

    // The system's best body for an attack: where the player has ships.
    pack->SetParent(Find("Kiln"), 0);
    UEntity* target = nullptr;
    EXPECT_FLOAT_EQ(pack->ChanceSystem(&target), (hull2 + charge2) / 2.0f);
    EXPECT_EQ(target, Find("Ashmere"));
    // Equal chances: the later body of the walk, a moon after its planet.
    UFleet* guard = Fleet("Home Guard");
    target = nullptr;
    EXPECT_EQ(guard->ChanceSystem(&target), 0.0f); // the player's own fleet
    EXPECT_EQ(target, nullptr);
    UFleet* rust = Fleet("Brood Guard");
    rust->SetParent(Find("Skerra"), 0);
    MakeShip("Lookout A", 0, 2, Find("Hollowmere"));
    MakeShip("Lookout B", 0, 2, Find("Burr"));
    EXPECT_GT(rust->ChanceSystem(&target), 0.0f);
    EXPECT_EQ(target, Find("Burr"));
    // A ship counts for the nearest body above it: one inside another race's fleet at the
    // moon makes the moon a target, not the planet; one below a hidden entity makes nothing
    // a target.
    Find("Lookout A")->Remove();
    Find("Lookout B")->hidden = 1;
    UFleet* convoy = Fleet("Guild Convoy");
    UShip* stowaway = MakeShip("Lookout C", 0, 2, convoy);
    convoy->SetParent(Find("Burr"), 0);
    target = nullptr;
    EXPECT_GT(rust->ChanceSystem(&target), 0.0f);
    EXPECT_EQ(target, Find("Burr"));
    convoy->hidden = 1;
    target = nullptr;
    EXPECT_EQ(rust->ChanceSystem(&target), 0.0f);
    EXPECT_EQ(target, nullptr);
    convoy->hidden = 0;
    // Nor does one below a location marker at the moon.
    auto* marker = new ULocation();
    marker->Init();
    marker->SetParent(Find("Burr"), 0);
    stowaway->SetParent(marker, 0);
    target = nullptr;
    EXPECT_EQ(rust->ChanceSystem(&target), 0.0f);
    EXPECT_EQ(target, nullptr);
    stowaway->SetParent(convoy, 0);
    delete marker;
    EXPECT_GT(rust->ChanceSystem(&target), 0.0f);
    EXPECT_EQ(target, Find("Burr"));
    stowaway->SetRace(2);
    target = nullptr;
    EXPECT_EQ(rust->ChanceSystem(&target), 0.0f);
    EXPECT_EQ(target, nullptr);
    stowaway->Remove();
    // The guilds are at peace with the player: no chance worth taking.
    target = nullptr;
    Fleet("Guild Convoy")->SetParent(Find("Skerra"), 0);
    EXPECT_EQ(Fleet("Guild Convoy")->ChanceSystem(&target), 0.0f);
    EXPECT_EQ(target, nullptr);
    // A fleet in a conduit has no system.
    rust->SetParent(Find("Drossk Spiral"), 0);
    EXPECT_EQ(rust->ChanceSystem(&target), 0.0f);
    EXPECT_EQ(rust->GetStrategyState(1), -1);
}

TEST_F(Fleets, DamageAndRepairSitesOfAFleet)
{
    UFleet* pack = Fleet("Rust Pack");
    EXPECT_FLOAT_EQ(pack->GetDamage(), 0.0f);
    auto* blister = Find<UShip>("Blister");
    blister->HPrecent = 360.0f; // the hull lost, four sound devices: 5 / 9
    blister->slots[1]->HPrecent = 90.0f; // and one device: 6 / 9
    EXPECT_FLOAT_EQ(blister->GetDamageState(), 6.0f / 9.0f);
    EXPECT_FLOAT_EQ(pack->GetDamage(), 3.0f / 9.0f);
    EXPECT_FLOAT_EQ(Fleet("Lantern Watch")->GetDamage(), 0.0f);

    // Repair sites are counted by the pre-turn pass; the Brood keeps none at Umbrel.
    universe->TurnUpdate(1.0f);
    EXPECT_FALSE(pack->CanBeRepaired());
    Find<USystem>("Umbrel")->repairSites[1] = 1;
    EXPECT_TRUE(pack->CanBeRepaired());
    pack->SetParent(Find("Silver Thread"), 0);
    EXPECT_FALSE(pack->CanBeRepaired());
}

TEST_F(Fleets, TheRaceLogicDecidesForAFleetOfItsPlanInItsSystem)
{
    FightOpeningBattle();
    ASSERT_TRUE(Turn()); // the raiders destroyed in it are gone now
    RecordingLogic* logic = RecordDrossk();
    UFleet* claw = Fleet("Ember Claw"); // its raiders are gone: an empty fleet
    UFleet* pack = Fleet("Rust Pack");
    auto unit = std::make_unique<UStrategyUnit>();
    unit->Priority = 2.0f;
    unit->location = Find("Grist");
    unit->fleet = pack;
    UStrategyUnit* packUnit = unit.get();
    logic->RegisterUnit(std::move(unit));
    pack->aiUnit = packUnit;
    USystemPlan* plan = packUnit->plan;
    ASSERT_EQ(plan->system, Find("Umbrel"));

    // State 0: the fleet stays.
    plan->state = 0;
    pack->TurnUpdate(1.0f);
    // State 1: it retreats to the unit's place, in the same turn.
    plan->state = 1;
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Grist"));
    EXPECT_EQ(pack->Task, UFleet::TASK_DECIDE);
    // State 2 with poor chances (no player ships here): retreat again.
    plan->state = 2;
    pack->TurnUpdate(1.0f);
    // Other states, a fleet that may not move, or one outside its plan's system: nothing.
    plan->state = 3;
    pack->TurnUpdate(1.0f);
    plan->state = 0;
    packUnit->Canmove = 0;
    pack->TurnUpdate(1.0f);
    packUnit->Canmove = 1;
    pack->SetParent(Find("Kiln"), 0);
    pack->TurnUpdate(1.0f);
    // The empty fleet asks its logic first; unrefilled it goes.
    claw->TurnUpdate(1.0f);
    EXPECT_TRUE(claw->removed);
    EXPECT_EQ(logic->calls, (std::vector<std::string>{"stay", "retreat", "attack or retreat", "empty"}));

    // Attack: the best body with a chance above 0; with none better than 0, decide.
    pack->Task = UFleet::TASK_ATTACK;
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Ashmere"));
    EXPECT_EQ(pack->Task, UFleet::TASK_ATTACK);
    for (UDevice* d : Find<UShip>("Blister")->slots)
        if (d)
            d->Remove();
    for (UDevice* d : Find<UShip>("Crook")->slots)
        if (d)
            d->Remove();
    Find<UShip>("Blister")->HPrecent = Find<UShip>("Crook")->HPrecent = 360.0f;
    pack->SetParent(Find("Kiln"), 0);
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Kiln"));
    EXPECT_EQ(logic->calls.size(), 4u); // the decision found no plan for Cinderfall

    // Retreat without a logic, outside a system, without a plan for the system.
    EXPECT_FALSE(pack->Retreat()); // Cinderfall has no plan of the Brood
    pack->SetParent(Find("Drossk Spiral"), 0);
    EXPECT_FALSE(pack->Retreat());
    EXPECT_FALSE(Fleet("Home Guard")->Retreat());
    universe->races[2].logic.reset();
    EXPECT_FALSE(Fleet("Guild Convoy")->Retreat());
}

TEST_F(Fleets, BeatenRaidersUnderOrdersToFallBackGoHomeToTheirHive)
{
    // The stragglers' orders in the data: fall back to the hive. Their first turn takes them
    // from the edge of Drossa to Gorrow, the place of the Brood's unit there, and they decide
    // again from then on.
    UFleet* stragglers = Fleet("Kiln Stragglers");
    ASSERT_NE(stragglers, nullptr);
    EXPECT_EQ(stragglers->Parent(), Find("Hask"));
    EXPECT_EQ(stragglers->Task, UFleet::TASK_RETREAT);
    stragglers->TurnUpdate(1.0f);
    EXPECT_EQ(stragglers->Parent(), Find("Gorrow"));
    EXPECT_EQ(stragglers->Task, UFleet::TASK_DECIDE);
    // Home, their own script decides for them (the Brood's strategy is not asked), and
    // they stay at the hive.
    float decisions = 0.0f;
    stragglers->TurnUpdate(1.0f);
    ASSERT_TRUE(stragglers->GetVar(&decisions, "Decisions"));
    EXPECT_EQ(decisions, 1.0f);
    EXPECT_EQ(stragglers->Parent(), Find("Gorrow"));
    // Under the same orders in Cinderfall, where the Brood has no plan, the order lapses
    // where the fleet stands.
    stragglers->Task = UFleet::TASK_RETREAT;
    stragglers->SetParent(Find("Kiln"), 0);
    stragglers->TurnUpdate(1.0f);
    EXPECT_EQ(stragglers->Parent(), Find("Kiln"));
    EXPECT_EQ(stragglers->Task, UFleet::TASK_DECIDE);
}

TEST_F(Fleets, TheFleetsScriptSpeaksFirstAtEveryDecisionPoint)
{
    ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
    FightOpeningBattle();
    RecordingLogic* logic = RecordDrossk();
    UFleet* pack = Fleet("Rust Pack");
    EXPECT_FALSE(pack->AttachScript("NoSuchScript", nullptr, true));
    ASSERT_TRUE(pack->AttachScript("PackWatch", nullptr, true));
    ASSERT_NE(pack->Script(), nullptr);
    EXPECT_EQ(pack->Script()->GetPool(), pack);
    EXPECT_FLOAT_EQ(pack->GetVarValue("Watching"), 1.0f);

    // Another fleet coming into the system is seen.
    Fleet("Guild Convoy")->SetParent(Find("Grist"), 0);
    EXPECT_FLOAT_EQ(pack->GetVarValue("Intruders"), 1.0f);
    EXPECT_EQ(FloatToId(pack->GetVarValue("LastIntruder")), Find("Guild Convoy")->GetId());

    // Holding orders: the journey stops at its first step, the logic is not asked.
    pack->SetVar("HoldOrders", 1.0f);
    ASSERT_TRUE(pack->SetTravelTarget(Find("Wick")));
    pack->Travel();
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Skerra"));
    EXPECT_FLOAT_EQ(pack->GetVarValue("Steps"), 1.0f);
    EXPECT_TRUE(logic->calls.empty());
    // Released, it goes all the way; the logic hears each step and the arrival.
    pack->SetVar("HoldOrders", 0.0f);
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Wick"));
    EXPECT_FLOAT_EQ(pack->GetVarValue("Arrivals"), 1.0f);
    EXPECT_EQ(FloatToId(pack->GetVarValue("LastArrival")), Find("Wick")->GetId());
    EXPECT_EQ(logic->calls, (std::vector<std::string>{"travel Skerra", "travel Hollowmere", "travel Silver Thread",
                                                      "arrive Wick"}));
    // A logic that refuses a step keeps the fleet there.
    logic->calls.clear();
    logic->letTravel = false;
    ASSERT_TRUE(pack->SetTravelTarget(Find("Lathe")));
    pack->Travel();
    pack->ConduitTime = 0.0f;
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(pack->Parent(), Find("Wick"));
    EXPECT_EQ(logic->calls, (std::vector<std::string>{"travel Wick"}));
    logic->letTravel = true;

    // After a battle: "off" of exactly 1 keeps the logic out.
    logic->calls.clear();
    pack->SetVar("KeepQuiet", 0.5f);
    pack->OnBattleOver();
    pack->SetVar("KeepQuiet", 1.0f);
    pack->OnBattleOver();
    EXPECT_FLOAT_EQ(pack->GetVarValue("Battles"), 2.0f);
    EXPECT_EQ(logic->calls, (std::vector<std::string>{"battle over"}));

    // A script that holds every decision keeps the logic from deciding.
    auto unit = std::make_unique<UStrategyUnit>();
    unit->Priority = 1.0f;
    unit->location = Find("Glimmer");
    unit->fleet = pack;
    pack->aiUnit = unit.get();
    logic->RegisterUnit(std::move(unit));
    pack->SetVar("HoldOrders", 1.0f);
    pack->Task = UFleet::TASK_DECIDE;
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(logic->calls.size(), 1u);
    pack->SetVar("HoldOrders", 0.0f);
    pack->TurnUpdate(1.0f);
    EXPECT_EQ(logic->calls.back(), "stay");
    EXPECT_FLOAT_EQ(pack->GetVarValue("Decisions"), 3.0f); // after the arrival too

    // Detached, the script waits for the frame to delete it.
    cRuleSet* script = pack->Script();
    pack->DetachScript();
    EXPECT_EQ(pack->Script(), nullptr);
    EXPECT_TRUE(IsQueuedForDeletion(script));
    EXPECT_EQ(script->GetPool(), nullptr);
    EXPECT_TRUE(script->IsAborted());
}

// A universe that goes (as a test's does) takes with it the scripts its fleets left to the
// deletion queue and its running mission, whose rule set would otherwise stay the current one.
TEST_F(Fleets, AUniverseThatGoesLeavesNoFleetScriptQueuedAndNoMissionRunning)
{
    ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
    ASSERT_TRUE(Fleet("Rust Pack")->AttachScript("PackWatch", nullptr, true));
    int id = 1;
    while (id < UUniverse::kMissions && !universe->SetActiveMission(id))
        ++id;
    ASSERT_LT(id, UUniverse::kMissions) << "the demo defines no mission";
    ASSERT_NE(g_missionRuleSet, nullptr);
    universe.reset();
    EXPECT_EQ(QueuedRuleSetCount(), 0u);
    EXPECT_EQ(g_missionRuleSet, nullptr);
}

TEST_F(Fleets, AFleetSavedAndReadBackKeepsWhereItCameFromItsPlanAndScript)
{
    ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
    UFleet* pack = Fleet("Rust Pack");
    ASSERT_TRUE(pack->AttachScript("PackWatch", nullptr, true));
    pack->SetVar("Steps", 4.0f);
    pack->SetParent(Find("Drossk Spiral"), 0);
    ASSERT_TRUE(pack->SetTravelTarget(Find("Gorrow")));
    pack->Travel();
    std::string saved = SaveText([&](DStream* s) {
        std::string indent;
        pack->Save(s, indent, true, false);
    });
    DFilePtr file = OpenText("fleet.txt", saved);
    char word[64];
    ASSERT_TRUE(file->NextToken(word, sizeof word));
    EXPECT_STREQ(word, "FLEET");
    auto* copy = dynamic_cast<UFleet*>(CreateEntity(file.get(), word));
    ASSERT_NE(copy, nullptr);
    copy->SetParent(Find("Vell"), 0); // elsewhere: the saved origin is kept apart
    ASSERT_TRUE(copy->ResolveLinks());
    EXPECT_EQ(copy->FromCelestial(), Find("Skerra"));
    EXPECT_EQ(copy->FromConduit(), nullptr);
    EXPECT_TRUE(copy->IsEntering());
    EXPECT_EQ(copy->Task, UFleet::TASK_TRAVEL);
    EXPECT_FLOAT_EQ(copy->ConduitTime, 2.0f);
    ASSERT_NE(copy->travel, nullptr);
    EXPECT_EQ(copy->travel->steps, pack->travel->steps);
    EXPECT_EQ(copy->travel->Dest, Find("Gorrow"));
    ASSERT_NE(copy->Script(), nullptr);
    EXPECT_STREQ(copy->Script()->GetName(), "PackWatch");
    EXPECT_FLOAT_EQ(copy->GetVarValue("Steps"), 4.0f);
    EXPECT_FLOAT_EQ(copy->GetVarValue("Watching"), 1.0f); // no second ScriptInit
    EXPECT_EQ(copy->ChildCount(), 2);
    delete copy;
}

// A fleet that leaves a location marker which then goes (a mission's place released after its
// battle) no longer names it: it came from nowhere the map holds, and its saved form names no
// object that is gone, so that the save reads back.
TEST_F(Fleets, AFleetLetsGoOfThePlaceItCameFromWhenThatPlaceGoes)
{
    UFleet* pack = Fleet("Rust Pack");
    auto* drift = new ULocation();
    drift->Init();
    drift->SetName("Drift");
    drift->SetParent(Find("Skerra"), 0);
    pack->SetParent(drift, 0);
    pack->SetParent(Find("Skerra")->FindAncestor(KIND_SYSTEM), 0);
    ASSERT_EQ(pack->FromCelestial(), drift);
    const uint32_t gone = drift->GetId();
    delete drift;
    EXPECT_EQ(pack->FromCelestial(), nullptr);
    EXPECT_FALSE(pack->IsEntering());
    EXPECT_EQ(pack->GetEntryGate(), nullptr);
    std::string saved = SaveText([&](DStream* s) {
        std::string indent;
        pack->Save(s, indent, true, false);
    });
    EXPECT_EQ(saved.find("FromCelestial"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(std::to_string(gone)), std::string::npos) << saved;
    // Read back, the block's links resolve.
    DFilePtr file = OpenText("fleet.txt", saved);
    char word[64];
    ASSERT_TRUE(file->NextToken(word, sizeof word));
    auto* copy = dynamic_cast<UFleet*>(CreateEntity(file.get(), word));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->ResolveLinks());
    EXPECT_EQ(copy->FromCelestial(), nullptr);
    delete copy;
}

// A fleet a year into a conduit of two, saved and read back into that conduit, has the one
// year left that it had (a load puts it there without starting the conduit anew); moved into
// the conduit again later, it starts the conduit anew.
TEST_F(Fleets, AFleetReadBackIntoItsConduitKeepsTheYearsLeftThere)
{
    UFleet* pack = Fleet("Rust Pack");
    UEntity* spiral = Find("Drossk Spiral");
    pack->SetParent(spiral, 0);
    ASSERT_FLOAT_EQ(pack->ConduitTime, 2.0f);
    pack->ConduitTime = 1.0f;
    std::string saved = SaveText([&](DStream* s) {
        std::string indent;
        pack->Save(s, indent, true, false);
    });
    DFilePtr file = OpenText("fleet.txt", saved);
    char word[64];
    ASSERT_TRUE(file->NextToken(word, sizeof word));
    auto* copy = dynamic_cast<UFleet*>(CreateEntity(file.get(), word));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->SetParent(spiral, 0));
    EXPECT_FLOAT_EQ(copy->ConduitTime, 1.0f);
    copy->SetParent(Find("Vell"), 0);
    copy->SetParent(spiral, 0);
    EXPECT_FLOAT_EQ(copy->ConduitTime, 2.0f);
    delete copy;
}

TEST_F(Fleets, BadFleetBlocksFailTheirLoadOrTheirLinks)
{
    ASSERT_TRUE(LoadAIScripts()) << cRuleSet::LastLoadError();
    struct Case {
        const char* keyword;
        const char* text;
        bool loads;   // the block reads
        bool links;   // and its links resolve
    };
    const Case cases[] = {
        {"FLEET", "Race 1\nTask 2\nAssignScript PackWatch\nEND\n", true, true},
        {"FLEET", "Task 4\nEND\n", false, false},
        {"FLEET", "Task -1\nEND\n", false, false},
        {"FLEET", "AssignScript NoSuchScript\nEND\n", false, false},
        {"FLEET", "Script\n", false, false},
        {"FLEET", "ConduitTime soon\nEND\n", false, false},
        {"FLEET", "FromCelestial Skerra\nEND\n", false, false},
        // An origin that names nothing is a place that has gone: the fleet came from nowhere.
        {"FLEET", "FromConduit 3999999999\nEND\n", true, true},
        {"FLEET", "FromCelestial 15\nEND\n", true, true},
        {"FLEET", "TravelPlan\nDest 1\nRoute 2\nend\nEND\n", false, false},
        {"FLEET", "TravelPlan\nStep 3999999999\nend\nEND\n", true, false},
        {"FLEET", "InnerVars\n_x 1\nend\nEND\n", true, true},
        {"FLEET", "Wander 3\nEND\n", false, false},
        {"FLEETLOGIC", "Race 1\ntravel\ntarget \"Halvar\"\nmovedate 2100\nEND\n", true, true},
        {"FLEETLOGIC", "target \"Rust Pack\"\nEND\n", false, false},
        {"FLEETLOGIC", "target \"Nowhere\"\nEND\n", true, false},
        {"FLEETLOGIC", "movedate soon\nEND\n", false, false},
        {"FLEETLOGIC", "target\n", false, false},
        {"FLEETLOGIC", "Drift 3\nEND\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DFilePtr file = OpenText("block.txt", c.text);
        UEntity* e = CreateEntity(file.get(), c.keyword);
        EXPECT_EQ(e != nullptr, c.loads);
        if (!e)
            continue;
        e->SetParent(Find("Skerra"), 0);
        EXPECT_EQ(e->ResolveLinks(), c.links);
        delete e;
    }
}

TEST_F(Fleets, DevicesGivenShipsPlacedAndReachOfAFleet)
{
    UFleet* pack = Fleet("Rust Pack");
    // A raider has one free slot only for a shield (group 3 is taken): the first raider
    // upgrades nothing and takes no second one; the type is fitted where a slot allows.
    auto* blister = Find<UShip>("Blister");
    auto* crook = Find<UShip>("Crook");
    int before = blister->ChildCount() + crook->ChildCount();
    pack->GiveDevices(2, 3); // plasma cannons: group 2, the raiders' weapon slots are full
    EXPECT_EQ(blister->ChildCount() + crook->ChildCount(), before);
    pack->GiveDevices(999, 1);
    EXPECT_EQ(blister->ChildCount() + crook->ChildCount(), before);

    pack->PlaceShips(100.0f, 200.0f, 300.0f);
    EXPECT_FLOAT_EQ(blister->Position[0], 100.0f);
    EXPECT_FLOAT_EQ(blister->Position[2], 300.0f);
    EXPECT_FLOAT_EQ(crook->Position[0], 1700.0f); // 1600 apart, as before
    Fleet("Vanguard Flotilla")->PlaceShips(0.0f, 0.0f, 0.0f); // the flagship leads
    EXPECT_FLOAT_EQ(Find<UShip>("Dawnward")->Position[2], 0.0f);
    EXPECT_FLOAT_EQ(Find<UShip>("Harrier")->Position[2], 400.0f);

    EXPECT_TRUE(pack->CanReach(Find<UCelestial>("Kiln")));     // the Spiral
    EXPECT_FALSE(pack->CanReach(Find<UCelestial>("Hollowmere"))); // same system, no conduit between
    EXPECT_FALSE(pack->CanReach(Find<UCelestial>("Lathe")));

    ASSERT_TRUE(pack->SetTravelTarget(Find("Caldra")));
    UEntity* dest = nullptr;
    float years = 0.0f;
    pack->ConduitTime = 0.5f;
    ASSERT_TRUE(pack->GetTravelInfo(&dest, &years));
    EXPECT_EQ(dest, Find("Caldra"));
    EXPECT_FLOAT_EQ(years, 1.5f + 2.0f);
}

} // namespace
