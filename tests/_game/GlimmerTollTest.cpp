// The Glimmer Toll played on the real game, headless, as a player meets it: two turns, the
// guilds' plea in the inbox answered with a click, the flotilla ordered over two conduits on
// the galaxy map (Cinderfall to Halvan, Halvan to Lanterne) turn by turn until it arrives at
// Glimmer and the battle opens. The answer decides who fights whom there: escorting the
// caravan makes the guilds allies and the Drossk the enemy (won when the Rust Fangs are gone,
// lost with both barges); selling the route makes the Drossk partners and the caravan the
// prey (lost when a barge reaches the gate). The evaluation names the outcome and the turn
// after handles what it left: relations, gates, the envoy in the flotilla, the Rust Pack's hunt.

#include "strategy/UCelestial.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UResourcePool.h"
#include "screens/GIDateList.h"
#include "support/StrategyPlay.h"
#include "tactics/SceneGate.h"

#include <algorithm>
#include <strings.h>

using namespace gamerun;

namespace glimmertoll {

constexpr int kMission = 21;
enum Reply { Escort = 0, SellOut = 1 };

class GlimmerToll : public StrategyPlay {
protected:
    // From the new game's galaxy map to the battle at Glimmer, all by clicks; without the
    // flagship, the flotilla arrives without it (it is lost on the way).
    void ReachGlimmer(Reply answer, bool flagship = true)
    {
        // The plea comes with the second turn.
        EndTurnsUntil([] { return Mail("DD_GlimmerPlea") != nullptr; }, 3);
        UHistoryEvent* plea = Mail("DD_GlimmerPlea");
        ASSERT_NE(plea, nullptr) << "no plea from the guilds";
        EXPECT_EQ(U("GlimmerSide"), 0.0f);
        Answer(plea, answer);
        ASSERT_EQ(U("GlimmerSide"), answer == Escort ? 1.0f : 2.0f);
        // The answer's news and the mission's mail.
        EXPECT_NE(Mail(answer == Escort ? "MSG_Glimmer_Escort" : "MSG_Glimmer_Raid"), nullptr);
        EXPECT_EQ(Named("Glimmer")->hasStoryMission, kMission);
        if (answer == Escort) {
            EXPECT_GT(g_universe->Relation(0, 2), 50.0f) << "the guilds are no allies";
            EXPECT_LT(g_universe->Relation(0, 1), 0.0f);
        } else {
            EXPECT_GE(g_universe->Relation(0, 1), 0.0f) << "no truce with the Brood";
            EXPECT_LT(g_universe->Relation(0, 2), 0.0f);
        }

        // Over the Ashen Way to Halvan, then over the Amber Run to Lanterne.
        SailTo("Halvan");
        ToGalaxy();
        OrderFleetTo("Lanterne");
        if (!flagship)
            delete Named("Dawnward");
        for (int turn = 0; turn < 5 && !Battle(); ++turn) {
            PutMailAway();
            ClickBar("turnButt");
            FastForwardUntil(game, [] { return Battle() != nullptr; }, 3.0f);
        }
        ASSERT_TRUE(RunIntoBattle(game, 30.0f)) << "the flotilla never met the caravan";
        ASSERT_EQ(g_universe->nActMission, kMission);
        ASSERT_EQ(Battle()->location, Named("Glimmer"));
        ASSERT_TRUE(game.Run(1.0f));
        ASSERT_NE(Ship("Bright Ledger"), nullptr);
        ASSERT_NE(Ship("Amber Tally"), nullptr);
        ASSERT_EQ(Ship("Dawnward") != nullptr, flagship);
        EXPECT_EQ(M(kMission, "Flagship") != 0.0f, flagship);
    }

    // The Rust Fangs come through ten seconds in.
    void AwaitTheFangs()
    {
        ASSERT_TRUE(FightUntil([] { return Ship("Scab") && Ship("Weal") && Ship("Gall"); }, 20.0f));
    }

    // The turn after the mission: the Drossk still at Glimmer may bring the flotilla to battle
    // again, an ordinary one now; the mission is over and Glimmer holds none.
    void NextTurnHoldsNoMission()
    {
        PutMailAway();
        EndTurn();
        EXPECT_EQ(g_universe->nActMission, 0);
        EXPECT_EQ(Named("Glimmer")->hasStoryMission, 0);
        EXPECT_NE(AnyNamed("Dawnward"), nullptr);
    }

    static bool Hostile(TShip* a, TShip* b)
    {
        return g_universe->Relation(a->RaceIndex(), b->RaceIndex()) < 0.0f;
    }
};

TEST_F(GlimmerToll, EscortedTheCaravanPassesAndTheGuildsPay)
{
    ReachGlimmer(Escort);
    EvaluationReader reader(3);
    reader.Show();
    // The envoy waits with the caravan; the guilds fight beside the flotilla. Whatever Drossk
    // stand at Glimmer already, and the Fangs when they come, fall to the flotilla's guns.
    ASSERT_NE(Ship("Lodestar"), nullptr);
    HurtEnemies();
    AwaitTheFangs();
    EXPECT_FALSE(Hostile(Ship("Dawnward"), Ship("Bright Ledger")));
    EXPECT_TRUE(Hostile(Ship("Dawnward"), Ship("Scab")));
    EXPECT_TRUE(Hostile(Ship("Scab"), Ship("Amber Tally")));

    auto* halvanPool = static_cast<UResourcePool*>(Named("Halvan")->FindOfKind(KIND_RESOURCEPOOL));
    const float energy = halvanPool ? halvanPool->ENERGY : 0.0f;
    HurtEnemies();
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Won") == 1.0f; }, 20.0f));
    EXPECT_EQ(M(kMission, "Objective2"), 1.0f);
    EXPECT_EQ(M(kMission, "Objective3"), 1.0f);
    // The envoy joined the flotilla at once.
    EXPECT_EQ(Named("Lodestar")->Parent(), Flotilla());

    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Glimmer_Escorted"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Glimmer_Hollowmere"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Glimmer_Hunt"));

    // What the escort left in the strategic game.
    ASSERT_NE(Named("Lodestar"), nullptr) << "the envoy left with the mission";
    EXPECT_EQ(Named("Lodestar")->Parent(), Flotilla());
    auto* pool = static_cast<UResourcePool*>(Named("Halvan")->FindOfKind(KIND_RESOURCEPOOL));
    ASSERT_NE(pool, nullptr);
    EXPECT_GE(pool->ENERGY, energy + 150.0f - 0.01f);
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Glimmer_Lances"));
    int lanced = 0;
    UDeviceType* lance = g_universe->GetDeviceType(20);
    EntityList ships;
    Flotilla()->CollectIsKind(KIND_SHIP, &ships);
    for (UEntity* e : ships) {
        bool has = false;
        for (UDevice* d : static_cast<UShip*>(e)->slots)
            has = has || (d && d->deviceType == lance);
        lanced += has;
    }
    EXPECT_EQ(lanced, 2) << "the guilds' lance lasers";
    auto* thread = static_cast<UConduit*>(Named("Silver Thread"));
    EXPECT_FALSE(thread->FindGate(static_cast<UCelestial*>(Named("Hollowmere"))) != nullptr);
    auto* pack = static_cast<UFleet*>(Named("Rust Pack"));
    ASSERT_NE(pack, nullptr);
    ASSERT_NE(pack->Script(), nullptr) << "the Brood sent no hunt";

    // The turn after: the pack sets out on its hunt; the flotilla stays where it is.
    PutMailAway();
    EndTurnPastBattles();
    EXPECT_EQ(g_mainView->state, GVSpace::StateSystem);
    EXPECT_GT(pack->GetVarValue("Decisions"), 0.0f);
    EXPECT_TRUE(pack->HasTravelTarget() || pack->Task == UFleet::TASK_ATTACK || pack->GetVarValue("Waits") > 0.0f);
}

// The guilds' gatekeepers hold the Amber Run's gate open for the caravan, shut it (after a
// short delay) when the Fangs come through and open it again once they are beaten.
TEST_F(GlimmerToll, EscortingTheGateStandsOpenClosedWhileTheFangsAreAboutAndOpenAgain)
{
    ReachGlimmer(Escort);
    auto* gate = dynamic_cast<SceneGate*>(ScriptObject::FindById(M(kMission, "AmberGate")));
    ASSERT_NE(gate, nullptr) << "no gate to the Amber Run";
    EXPECT_STRCASEEQ(gate->GetName(), "Amber Run");
    EXPECT_TRUE(gate->IsOpen()) << "the gate was not opened for the caravan";
    const int users = gate->useCount;
    HurtEnemies();
    AwaitTheFangs();
    EXPECT_EQ(gate->useCount, users - 1);
    ASSERT_TRUE(FightUntil([&] { return !gate->closePending; }, 5.0f)) << "the gate never began to close";
    EXPECT_FALSE(gate->IsOpen());
    HurtEnemies();
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Won") == 1.0f; }, 20.0f));
    EXPECT_TRUE(gate->IsOpen()) << "the gate stayed shut";
}

// A flotilla that came without its flagship takes the caravan in hand all the same: the
// mission is not lost for a flagship that was never there, and the Fangs beaten, it is won.
TEST_F(GlimmerToll, WithoutTheFlagshipTheFlotillaEscortsTheCaravanAllTheSame)
{
    ASSERT_NO_FATAL_FAILURE(ReachGlimmer(Escort, false));
    EvaluationReader reader(3);
    reader.Show();
    HurtEnemies();
    AwaitTheFangs();
    ASSERT_TRUE(Fight(3.0f));
    EXPECT_EQ(M(kMission, "Lost"), 0.0f) << "lost for a flagship that never came";
    HurtEnemies();
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Won") == 1.0f || M(kMission, "Lost") == 1.0f; }, 20.0f));
    EXPECT_EQ(M(kMission, "Won"), 1.0f);
    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Glimmer_Escorted"));
}

// A ship of the flotilla lost in the escort (a burnt-out wreck left drifting at Glimmer) is
// gone from everything that lists the player's ships: the date bar's list of crafts, the
// system view's fleet box and ship list. What the guilds gave the flotilla is told as it was.
TEST_F(GlimmerToll, AShipLostInTheEscortIsGoneFromEveryList)
{
    ReachGlimmer(Escort);
    EvaluationReader reader(3);
    reader.Show();
    AwaitTheFangs();
    Hurt("Stillwater", 0.95f);
    ASSERT_TRUE(Fight(4.0f));
    HurtEnemies();
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Won") == 1.0f; }, 20.0f));
    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Glimmer_Lances"));

    auto* lost = dynamic_cast<UShip*>(AnyNamed("Stillwater"));
    ASSERT_NE(lost, nullptr) << "no wreck drifts at Glimmer";
    EXPECT_TRUE(lost->IsWreck());
    GISystem* screen = SystemScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(g_mainView->system, Named("Lanterne"));
    screen->Refresh();
    game.Run(0.3f);
    const auto& fleet = screen->fleetList->ships;
    const auto& ships = screen->shipList->ships;
    EXPECT_TRUE(lost == nullptr || std::find(fleet.begin(), fleet.end(), lost) == fleet.end()) << "in the fleet box";
    EXPECT_TRUE(lost == nullptr || std::find(ships.begin(), ships.end(), lost) == ships.end()) << "in the ship list";
    EXPECT_NE(std::find(fleet.begin(), fleet.end(), Named("Dawnward")), fleet.end()) << "the flagship is not in the fleet box";
    EXPECT_TRUE(screen->fleetList->visible);

    ClickBar("Crafts");
    GIDateList* lists = g_mainView->date->lists;
    ASSERT_TRUE(lists->visible);
    bool listed = false, flagship = false;
    for (int r = 0; r < lists->rows->RowCount(); ++r) {
        listed = listed || strcasecmp(CellText(lists->rows, 0, r).c_str(), "Stillwater") == 0;
        flagship = flagship || strcasecmp(CellText(lists->rows, 0, r).c_str(), "Dawnward") == 0;
    }
    EXPECT_FALSE(listed) << "the crafts list names the lost ship";
    EXPECT_TRUE(flagship);
    ClickBar("backButt");
}

TEST_F(GlimmerToll, TheCaravanBurnsAndTheGuildsCoolTowardsTheConcord)
{
    ReachGlimmer(Escort);
    EvaluationReader reader(3);
    reader.Show();
    AwaitTheFangs();
    const float relation = g_universe->Relation(0, 2);
    Hurt("Bright Ledger", 1.0f);
    Hurt("Amber Tally", 1.0f);
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Lost") == 1.0f; }, 20.0f));
    EXPECT_EQ(M(kMission, "Objective2"), 2.0f);

    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Glimmer_CaravanLost"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Glimmer_Escorted"));
    EXPECT_EQ(g_universe->Relation(0, 2), relation - 30.0f);
    EXPECT_EQ(Named("Lodestar"), nullptr) << "the envoy stayed with a failed mission";
    EXPECT_EQ(static_cast<UFleet*>(Named("Rust Pack"))->Script(), nullptr);
    NextTurnHoldsNoMission();
}

TEST_F(GlimmerToll, SoldToTheBroodTheCaravanRunsForTheGate)
{
    ReachGlimmer(SellOut);
    EvaluationReader reader(3);
    reader.Show();
    EXPECT_EQ(Ship("Lodestar"), nullptr) << "no envoy for a sold route";
    // The gate the caravan runs for is marked for the flotilla.
    ASSERT_NE(Battle()->selectedGate, nullptr);
    EXPECT_STRCASEEQ(Battle()->selectedGate->GetName(), "Amber Run");
    AwaitTheFangs();
    // The sides have turned: the guilds are the prey, the Drossk fight them, not the Concord.
    EXPECT_TRUE(Hostile(Ship("Dawnward"), Ship("Bright Ledger")));
    EXPECT_FALSE(Hostile(Ship("Dawnward"), Ship("Scab")));
    EXPECT_TRUE(Hostile(Ship("Scab"), Ship("Bright Ledger")));

    // Nobody stops the barges, and their screens hold against the Drossk: they run in
    // formation for the gate, and one jumps out.
    for (const char* barge : {"Bright Ledger", "Amber Tally"})
        Ship(barge)->undamageable = true;
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Lost") == 1.0f; }, 240.0f)) << "no barge reached the gate";
    EXPECT_GE(M(kMission, "Escaped"), 1.0f);
    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Glimmer_Escaped"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Glimmer_TruceOver"));
    EXPECT_LT(g_universe->Relation(0, 1), 0.0f) << "the truce outlived the raid";
    auto* amber = static_cast<UConduit*>(Named("Amber Run"));
    EXPECT_FALSE(amber->FindGate(static_cast<UCelestial*>(Named("Glimmer"))) != nullptr);
    NextTurnHoldsNoMission();
}

// A barge whose screen falls is told to fall back by the guilds' caution, and half a minute
// later it jumps out wherever it stands, far from the gate: it got away with its cargo as
// surely as one that made the gate, and the raid is lost, not won because no barge is left.
TEST_F(GlimmerToll, SoldToTheBroodTheCaravanThatJumpsOutWhereItStandsHasEscaped)
{
    ReachGlimmer(SellOut);
    EvaluationReader reader(3);
    reader.Show();
    VarTree params;
    for (const char* barge : {"Bright Ledger", "Amber Tally"}) {
        Ship(barge)->undamageable = true;
        Ship(barge)->SetCommand("Withdraw", 1.0f, &params);
    }
    bool everWon = false;
    ASSERT_TRUE(FightUntil(
        [&] {
            everWon = everWon || M(kMission, "Won") == 1.0f;
            return M(kMission, "Won") == 1.0f || M(kMission, "Lost") == 1.0f;
        },
        120.0f));
    EXPECT_FALSE(everWon) << "the barges that ran were counted as taken";
    EXPECT_EQ(M(kMission, "Lost"), 1.0f);
    EXPECT_GE(M(kMission, "Escaped"), 1.0f);
    EXPECT_EQ(M(kMission, "Objective2"), 2.0f);
    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Glimmer_Escaped"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Glimmer_Plundered"));
}

TEST_F(GlimmerToll, SoldToTheBroodTheCaravanIsTakenBeforeTheGate)
{
    ReachGlimmer(SellOut);
    EvaluationReader reader(3);
    reader.Show();
    AwaitTheFangs();
    Hurt("Bright Ledger", 1.0f);
    Hurt("Amber Tally", 1.0f);
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Won") == 1.0f; }, 20.0f));
    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Glimmer_Plundered"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Glimmer_GateShut"));
    EXPECT_GE(g_universe->Relation(0, 1), 0.0f) << "the truce holds";
    auto* amber = static_cast<UConduit*>(Named("Amber Run"));
    EXPECT_FALSE(amber->FindGate(static_cast<UCelestial*>(Named("Glimmer"))) != nullptr);
    PutMailAway();
    EndTurnPastBattles();
    EXPECT_EQ(g_mainView->state, GVSpace::StateSystem);
}

} // namespace glimmertoll
