// Jump gates and formations on the demo battle at Ashmere (where the Ashen Way's gate
// stands): a gate's users and its close delay, the immediate opening, temporary gates of a
// jump-in, the player's fleet arriving through a gate that opens, pulses and closes, a
// formation that keeps its shape behind a turning leader, and the battle check.

#include "tactics/BattleFixture.h"

#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "effects/DEfxBase.h"
#include "engine/DEffectNode.h"
#include "engine/DMath.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "tactics/SceneGate.h"
#include "tactics/TDevice.h"
#include "tactics/TFormation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace {

class GateFixture : public BattleFixture {
protected:
    // The effect system on the staged efx.ini, so that the gates' effects spawn.
    bool WithEffects()
    {
        if (!effects.Init(nullptr, ns.space.get(), nullptr))
            return false;
        scene->effects = &effects;
        return true;
    }
    DEfxBase effects;
    SceneGate* AshenWayGate() { return scene->FindGateByName("ASHEN WAY"); }
    // The player's fleet at Ashmere.
    int PlayerFleet(TShip** out)
    {
        TShip* lead = Ship("Dawnward");
        return lead && lead->fleet ? scene->CollectFleetShips(lead->fleet, out, 16) : 0;
    }
};

} // namespace

TEST_F(GateFixture, TheLocationsConduitGateIsFoundByNameAndAnswersScripts)
{
    ASSERT_TRUE(Build());
    ASSERT_EQ(scene->gateCount, 1);
    SceneGate* gate = AshenWayGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(scene->FindGate(gate->record), gate);
    EXPECT_EQ(scene->FindGateByName("Nowhere"), nullptr);
    EXPECT_TRUE(scene->IsPresent(gate));
    // The record's placement at the body, facing along its direction.
    EXPECT_NEAR(gate->position.x, -24000.0f, 1e-2f);
    EXPECT_NEAR(VecLength(gate->direction), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(gate->openLevel, 0.1f);
    float v = 0.0f;
    EXPECT_TRUE(gate->GetVar(&v, "GATE"));
    EXPECT_EQ(v, 1.0f);
    EXPECT_FALSE(gate->GetVar(&v, "ship"));
    NameQuery q;
    gate->HandleQuery(&q);
    EXPECT_STREQ(q.name, "Ashen Way");
}

TEST_F(GateFixture, TwoOpenersHoldTheGateAndTheLastCloseStartsTheDelay)
{
    ASSERT_TRUE(Build());
    ASSERT_TRUE(WithEffects());
    SceneGate* gate = AshenWayGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->Close(1.0f), 0); // a closed gate stays as it is
    EXPECT_EQ(gate->Open(false), 1);
    EXPECT_EQ(gate->Open(false), 2);
    EXPECT_FLOAT_EQ(gate->pulse, 1.0f);
    EXPECT_NE(gate->vortex, nullptr);
    Run(1.0f);
    EXPECT_FLOAT_EQ(gate->openLevel, 1.0f);
    EXPECT_GT(gate->pulse, 0.0f);
    EXPECT_LT(gate->pulse, 1.0f);

    EXPECT_EQ(gate->Close(1.0f), 1);
    EXPECT_FALSE(gate->closePending);
    Run(2.0f);
    EXPECT_FLOAT_EQ(gate->openLevel, 1.0f); // one user still holds it
    EXPECT_EQ(gate->Close(1.0f), 0);
    EXPECT_TRUE(gate->closePending);
    Run(0.5f);
    EXPECT_FLOAT_EQ(gate->openLevel, 1.0f); // the delay runs
    Run(1.5f);
    EXPECT_FALSE(gate->closePending);
    EXPECT_EQ(gate->vortex, nullptr);
    EXPECT_FLOAT_EQ(gate->openLevel, 0.1f); // a record gate settles back to its glow
    EXPECT_EQ(scene->gateCount, 1);
}

TEST_F(GateFixture, AnImmediateOpeningShowsTheGateAtOnceWithoutAPulse)
{
    ASSERT_TRUE(Build());
    ASSERT_TRUE(WithEffects());
    SceneGate* gate = AshenWayGate();
    ASSERT_NE(gate, nullptr);
    gate->Open(true);
    EXPECT_FLOAT_EQ(gate->openLevel, 1.0f);
    EXPECT_FLOAT_EQ(gate->pulse, 0.0f);
    EXPECT_FLOAT_EQ(gate->FlashStrength(), 0.0f);
    EXPECT_NE(gate->vortex, nullptr);
    // A pulse rises within its first 0.02 and then falls off linearly.
    gate->StartPulse(0.5f);
    gate->pulse = 0.99f;
    EXPECT_NEAR(gate->FlashStrength(), 0.5f * 0.5f, 1e-4f);
    gate->pulse = 0.49f;
    EXPECT_NEAR(gate->FlashStrength(), 0.5f * 0.49f * 1.0204082f, 1e-4f);
}

TEST_F(GateFixture, AJumpInWithoutAPointMakesATemporaryGateFarOutFacingAway)
{
    ASSERT_TRUE(Build());
    TShip* ships[16];
    const int n = PlayerFleet(ships);
    ASSERT_GE(n, 2);
    SceneGate* gate = scene->JumpInShips(ships, n, nullptr, 0.0f);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->record, nullptr);
    EXPECT_EQ(gate->kind, SceneGate::kJumpPoint);
    EXPECT_NEAR(VecLength(gate->position), 80000.0f, 1.0f);
    // The mouth looks along the direction from the origin out to the gate's far side.
    EXPECT_NEAR(VecDot(VecUnit(gate->position), gate->direction), -1.0f, 1e-4f);
    EXPECT_EQ(scene->gateCount, 1); // temporary gates are not in the gate list
}

TEST_F(GateFixture, ANamedJumpPointWhoseGateIsMissingJumpsNobodyIn)
{
    ASSERT_TRUE(Build());
    TShip* ships[16];
    const int n = PlayerFleet(ships);
    FleetEntry point;
    point.used = point.gate = 1;
    point.gateName = "Silver Thread";
    EXPECT_EQ(scene->JumpInShips(ships, n, &point, 0.0f), nullptr);
    EXPECT_EQ(scene->formationCount, 0);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(ships[i]->formation, nullptr);
}

TEST_F(GateFixture, TheFleetArrivesThroughAGateThatOpensPulsesAndCloses)
{
    ASSERT_TRUE(Build());
    ASSERT_TRUE(WithEffects());
    SceneGate* gate = AshenWayGate();
    ASSERT_NE(gate, nullptr);
    TShip* ships[16];
    const int n = PlayerFleet(ships);
    ASSERT_GE(n, 2);
    FleetEntry point;
    point.used = point.gate = 1;
    point.gateName = "Ashen Way";
    ASSERT_EQ(scene->JumpInShips(ships, n, &point, 2.0f), gate);
    ASSERT_EQ(scene->formationCount, 1);
    TFormation* f = scene->firstFormation;
    EXPECT_EQ(f->leader, Ship("Dawnward")); // the class-6 ship leads
    ASSERT_NE(f->currentManeuver, nullptr);
    EXPECT_EQ(f->currentManeuver->id, TFormation::kJumpInManeuver);
    // The leader waits 2000 units in front of the gate, the others in their slots.
    const PVector3 front = VecAdd(gate->position, VecScale(gate->direction, 2000.0f));
    EXPECT_LT(VecLength(VecSub(f->leader->worldPosition, front)), 1.0f);
    EXPECT_FALSE(gate->IsOpen());

    bool opened = false, pulsed = false, ridden = false;
    for (int frame = 0; frame < 30 * 8 && scene->formationCount > 0; ++frame) {
        scene->Update(1.0f / 30.0f);
        opened = opened || gate->IsOpen();
        pulsed = pulsed || gate->FlashStrength() > 0.5f;
        ridden = ridden || (ships[0]->jumpGate == gate && ships[0]->jumpProgress > 0.0f);
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(pulsed);
    EXPECT_TRUE(ridden);
    EXPECT_EQ(scene->formationCount, 0); // dissolved once the ships were through
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(ships[i]->jumpGate, nullptr);
        EXPECT_EQ(ships[i]->formation, nullptr);
        EXPECT_TRUE(ships[i]->detectedBy[1]) << "the arrival shows the ships to every race";
    }
    // The last user has let go: the gate closes 3 s later and settles back to its glow.
    EXPECT_FALSE(gate->IsOpen());
    Run(5.0f);
    EXPECT_FLOAT_EQ(gate->openLevel, 0.1f);
}

TEST_F(GateFixture, ATemporaryArrivalGateGoesAwayOnceClosed)
{
    ASSERT_TRUE(Build());
    TShip* ships[16];
    const int n = PlayerFleet(ships);
    ASSERT_NE(scene->JumpInShips(ships, n, nullptr, 0.0f), nullptr);
    const int nodesWithGate = scene->nodes.count;
    Run(8.0f);
    EXPECT_EQ(scene->formationCount, 0);
    EXPECT_LT(scene->nodes.count, nodesWithGate) << "the temporary gate deleted itself";
}

TEST_F(GateFixture, ALoneShipsJumpInGivesBackNoGateThatIsGone)
{
    // A formation of one lets its ship go at once, and the jump point made for it goes with
    // it: the battle's opening turns the camera to the gate it is given, so what comes back
    // is a gate of the scene or none.
    ASSERT_TRUE(Build());
    TShip* ships[16];
    ASSERT_GE(PlayerFleet(ships), 1);
    bool taken = false;
    SceneGate* gate = scene->JumpInShips(ships, 1, nullptr, 0.0f, &taken);
    bool inScene = false;
    for (DNode* node = scene->nodes.first; node; node = node->next)
        inScene = inScene || node == gate;
    EXPECT_TRUE(gate == nullptr || inScene);
    EXPECT_TRUE(taken) << "the lone ship is brought in all the same";
    EXPECT_EQ(scene->formationCount, 0);
    EXPECT_EQ(ships[0]->formation, nullptr);
    Run(1.0f);
}

TEST_F(GateFixture, AFormationChoosesItsLeaderAndDefaultManeuver)
{
    ASSERT_TRUE(Build());
    TShip* dawnward = Ship("Dawnward");
    TShip* harrier = Ship("Harrier");
    TShip* stillwater = Ship("Stillwater");
    ASSERT_TRUE(dawnward && harrier && stillwater);
    auto* f = new TFormation();
    ASSERT_TRUE(f->Init(scene.get()));
    f->AddMember(harrier);
    f->AddMember(dawnward);
    f->AddMember(stillwater);
    f->AddMember(harrier); // once only
    EXPECT_EQ(f->memberCount, 3);
    f->Arrange(false);
    EXPECT_EQ(f->leader, dawnward);
    ASSERT_NE(f->currentManeuver, nullptr);
    EXPECT_EQ(f->currentManeuver->id, 2) << "smaller members: the escort maneuver";
    float v = 0.0f;
    ASSERT_TRUE(f->GetVar(&v, "leader"));
    EXPECT_EQ(v, dawnward->GetIdValue());
    ASSERT_TRUE(f->GetVar(&v, "Maneuver"));
    EXPECT_EQ(v, 2.0f);
    EXPECT_FALSE(f->GetVar(&v, "speed"));
    EXPECT_STREQ(f->GetName(), f->currentManeuver->Name);
    EXPECT_EQ(harrier->maneuver, f->currentManeuver);

    // A new order takes a ship out; the leader leaving hands the lead on.
    harrier->MoveTo(VecAdd(harrier->Centre(), {1000.0f, 0.0f, 0.0f}));
    EXPECT_EQ(harrier->formation, nullptr);
    EXPECT_EQ(harrier->maneuver, nullptr);
    EXPECT_EQ(f->memberCount, 2);
    // Down to one member the formation goes at its next update.
    stillwater->CancelAll();
    EXPECT_EQ(f->memberCount, 1);
    scene->Update(0.1f);
    EXPECT_EQ(scene->formationCount, 0);
    EXPECT_EQ(dawnward->formation, nullptr);
}

// The leader of a formation bound out through a gate ignores a close-in or a move order: the
// formation keeps its leader and its members, and the leader its orders. Once the gate is gone
// the same order takes the leader out as any other ship.
TEST_F(GateFixture, TheLeaderOfAJumpingFormationIgnoresNewCourses)
{
    ASSERT_TRUE(Build());
    TShip* dawnward = Ship("Dawnward");
    TShip* harrier = Ship("Harrier");
    TShip* stillwater = Ship("Stillwater");
    TShip* scour = Ship("Scour");
    ASSERT_TRUE(dawnward && harrier && stillwater && scour);
    auto* f = new TFormation();
    ASSERT_TRUE(f->Init(scene.get()));
    for (TShip* s : {dawnward, harrier, stillwater})
        f->AddMember(s);
    f->Arrange(false);
    ASSERT_EQ(f->leader, dawnward);
    f->exitGate = AshenWayGate();
    ASSERT_NE(f->exitGate, nullptr);
    const int orders = dawnward->orderCount;
    const std::function<void()> newCourses[] = {
        [&] { dawnward->MoveTo(VecAdd(dawnward->Centre(), {1000.0f, 0.0f, 0.0f})); },
        [&] { dawnward->CloseOn(scour, 2, TOrder::kEngage); },
    };
    for (const auto& order : newCourses) {
        order();
        EXPECT_EQ(dawnward->formation, f);
        EXPECT_EQ(f->leader, dawnward);
        EXPECT_EQ(f->memberCount, 3);
        EXPECT_EQ(dawnward->orderCount, orders);
    }
    // A follower still leaves.
    harrier->MoveTo(VecAdd(harrier->Centre(), {1000.0f, 0.0f, 0.0f}));
    EXPECT_EQ(harrier->formation, nullptr);
    EXPECT_EQ(f->memberCount, 2);
    f->exitGate = nullptr;
    dawnward->MoveTo(VecAdd(dawnward->Centre(), {1000.0f, 0.0f, 0.0f}));
    EXPECT_EQ(dawnward->formation, nullptr);
}

TEST_F(GateFixture, FollowersKeepTheirSlotsWhileTheLeaderTurns)
{
    universe->aiSystem.Inactive = 0;
    ASSERT_TRUE(Build());
    TShip* dawnward = Ship("Dawnward");
    TShip* harrier = Ship("Harrier");
    ASSERT_TRUE(dawnward && harrier && harrier->shipAI && ShipAI::Of(harrier->shipAI)->pilot);
    auto* f = new TFormation();
    ASSERT_TRUE(f->Init(scene.get()));
    f->AddMember(dawnward);
    f->AddMember(harrier);
    f->Arrange(false);
    ASSERT_EQ(f->leader, dawnward);
    f->PlaceWings(false);
    const PilotFormation& slot = ShipAI::Of(harrier->shipAI)->pilot->formation;
    EXPECT_LT(VecLength(VecSub(harrier->worldPosition, slot.SlotOffset(0))), 1.0f);

    // The leader swings round a quarter turn; the follower flies after its slot.
    const PVector3 start = dawnward->Centre();
    dawnward->MoveTo(VecAdd(start, {6000.0f, 0.0f, 0.0f}));
    f->AddMember(dawnward); // MoveTo let it go: it leads again
    f->AddMember(harrier);
    f->Arrange(false);
    float worst = 0.0f;
    for (int frame = 0; frame < 30 * 12; ++frame) {
        scene->Update(1.0f / 30.0f);
        if (frame > 30 * 6)
            worst = std::max(worst, VecLength(VecSub(harrier->worldPosition, slot.SlotOffset(0))) / harrier->Radius());
    }
    EXPECT_LT(worst, 4.0f) << "the follower stays near its slot (in its radii)";
}

TEST_F(GateFixture, TheBattleEndsWhenNoHostileRaceFightsAndQuittingIsAllowed)
{
    ASSERT_TRUE(Build());
    // Only right after a commander tick.
    scene->coTick = 0;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    scene->coTick = 1;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    EXPECT_EQ(scene->clearSky, 0);
    // A ship of a race the player is at peace with holds no one: only the hostile raiders
    // that still fight count.
    const int raiders = Ship("Scour")->RaceIndex();
    for (const char* name : {"Gnash", "Rend"})
        Ship(name)->damageStage = 2;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    ASSERT_TRUE(Ship("Scour")->entity->SetRace(2)); // the guild traders
    ASSERT_FALSE(scene->AreHostile(2, g_universe->PlayersRace()));
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    ASSERT_TRUE(Ship("Scour")->entity->SetRace(raiders));
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    // Nor does a burnt-out hulk that keeps the raiders' colours (a collapsed ship's wreck
    // starts again at damage stage 0).
    Ship("Scour")->SetObjectType(TShip::kWreck);
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    Ship("Scour")->SetObjectType(TShip::kShip);
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    Ship("Scour")->damageStage = 2;
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    EXPECT_EQ(scene->clearSky, 1);
    scene->quitForbidden = 1; // a mission holds the player until its script allows it
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    EXPECT_EQ(scene->clearSky, 0);
    scene->quitForbidden = 0;
    scene->conduit = scene->location; // inside a conduit the threat never passes
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    scene->conduit = nullptr;
}

// A battle the player can no longer fight may be left: every own ship gone (also in a
// mission, whose script would otherwise hold the player for ever), or nobody shooting at
// another race for two minutes (in a mission only once the battle has lasted ten minutes).
TEST_F(GateFixture, ALostOrStalledBattleMayBeLeft)
{
    ASSERT_TRUE(Build());
    scene->coTick = 1;
    scene->lastAttackTime = scene->time;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    EXPECT_TRUE(scene->playerWasPresent);

    // Quiet for just under the limit, then for the whole of it; a shot starts the count anew.
    scene->lastAttackTime = scene->time - (TScene::kStallSeconds - 1.0f);
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    scene->lastAttackTime = scene->time - TScene::kStallSeconds;
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    EXPECT_TRUE(scene->stalled);
    EXPECT_EQ(scene->clearSky, 1);
    scene->quitForbidden = 1; // a mission's battle is its script's to end
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    // ... until it has gone on for the longest a battle may and stands quiet: then it may be
    // left too (a fight still going on holds it).
    const float began = scene->time;
    scene->time = TScene::kStartTime + TScene::kLongestBattleSeconds;
    scene->lastAttackTime = scene->time - TScene::kStallSeconds;
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    EXPECT_EQ(scene->clearSky, 1);
    scene->lastAttackTime = scene->time - 10.0f;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    scene->time = began;
    scene->lastAttackTime = scene->time;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));

    // The player's ships fall one by one: over with the last, mission or not, and the moment
    // is kept.
    const char* own[] = {"Dawnward", "Harrier", "Stillwater"};
    for (const char* name : own) {
        EXPECT_FALSE(scene->playerDefeated) << name;
        Ship(name)->damageStage = 2;
        scene->time += 1.0f;
        scene->CheckBattleOver(0.1f);
    }
    EXPECT_TRUE(scene->playerDefeated);
    EXPECT_TRUE(scene->battleOver);
    EXPECT_EQ(scene->defeatTime, scene->time);
    const float fell = scene->defeatTime;
    scene->time += 5.0f;
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    EXPECT_EQ(scene->defeatTime, fell);

    // Whole again, then abandoned by their crews: hulks in the player's colours (damage stage
    // 0) hold the player in the battle no more than the raiders' hulks do.
    for (const char* name : own)
        Ship(name)->damageStage = 0;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    EXPECT_FALSE(scene->playerDefeated);
    for (const char* name : own)
        Ship(name)->SetObjectType(TShip::kWreck);
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    EXPECT_TRUE(scene->playerDefeated);
}

// Raiders at Halvar besiege the colony: once the last ship the player commands there has
// fallen the battle is lost and ends, though the colony (which neither moves nor takes
// orders) still stands. Before, the colony kept the player's side "fighting": a battle with
// nothing left to command that could not be left.
TEST_F(GateFixture, ABesiegedColonyDoesNotHoldThePlayerInALostBattle)
{
    UEntity* claw = universe->FindAnyByName("Ember Claw");
    ASSERT_NE(claw, nullptr);
    ASSERT_TRUE(claw->SetParent(universe->FindAnyByName("Halvar"), 0));
    ASSERT_TRUE(Build("Halvar"));
    TShip* colony = Ship("Halvar Colony");
    ASSERT_NE(colony, nullptr);
    scene->coTick = 1;
    scene->lastAttackTime = scene->time;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    EXPECT_TRUE(scene->playerWasPresent);
    const int player = universe->PlayersRace();
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == player && s != colony)
            s->damageStage = 2;
    ASSERT_LT(colony->damageStage, 2);
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    EXPECT_TRUE(scene->playerDefeated);
}

// Nor does a station of the player's (an orbital hub its colony built there): a static object
// in the player's colours that the interface does not list among the own ships. The player's
// own list is empty once the last ship has fallen, and the battle is lost and ends.
TEST_F(GateFixture, AStationOfThePlayersDoesNotHoldThePlayerInALostBattle)
{
    UEntity* halvar = universe->FindAnyByName("Halvar");
    ASSERT_TRUE(universe->FindAnyByName("Ember Claw")->SetParent(halvar, 0));
    auto* hub = new UShip();
    hub->Init();
    hub->SetName("Halvar Hub");
    ASSERT_TRUE(hub->SetClass(20));
    ASSERT_TRUE(hub->SetRace(universe->PlayersRace()));
    hub->SetParent(halvar, 0);
    ASSERT_TRUE(Build("Halvar"));
    TShip* station = Ship("Halvar Hub");
    ASSERT_NE(station, nullptr);
    ASSERT_EQ(station->ObjectTypeOf(), TShip::kStatic);
    EXPECT_FALSE(station->Can(CapSelectable));
    scene->coTick = 1;
    scene->lastAttackTime = scene->time;
    EXPECT_FALSE(scene->CheckBattleOver(0.1f));
    const int player = universe->PlayersRace();
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == player && s->ObjectTypeOf() == TShip::kShip)
            s->damageStage = 2;
    ASSERT_LT(station->damageStage, 2);
    EXPECT_TRUE(scene->CheckBattleOver(0.1f));
    EXPECT_TRUE(scene->playerDefeated);
}

// Raiders at Halvar and the player's warships there lost to the fight: only ships without a
// gun are left (the colony ship and the courier). Outside a mission the player may leave at
// once instead of watching the raiders wear the last hull down (a raider firing wildly took
// more than ten minutes over the colony ship's shielded hull, and each of its shots held the
// player in the battle). A gun that may still fire (one its crew can mend) or a mission holds
// the player as before.
namespace {

enum class KeelGuns { Abandoned, ShotAway, Damaged, Whole };
struct DisarmedCase {
    const char* what;
    KeelGuns keel; // the last warship: abandoned by its crew, or its guns in this state
    bool mission;
    bool leavable;
};
const DisarmedCase kDisarmedCases[] = {
    {"WarshipsAbandoned", KeelGuns::Abandoned, false, true},
    {"LastWarshipsGunsShotAway", KeelGuns::ShotAway, false, true},
    {"LastWarshipsGunsDamagedToBeMended", KeelGuns::Damaged, false, false},
    {"LastWarshipWhole", KeelGuns::Whole, false, false},
    {"WarshipsAbandonedInAMissionsBattle", KeelGuns::Abandoned, true, false},
};

void PrintTo(const DisarmedCase& c, std::ostream* os) { *os << c.what; }

class DisarmedPlayer : public GateFixture, public ::testing::WithParamInterface<DisarmedCase> {};

} // namespace

TEST_P(DisarmedPlayer, MayLeaveTheBattleOutsideAMission)
{
    const DisarmedCase& c = GetParam();
    universe->aiSystem.Inactive = 0;
    ASSERT_TRUE(universe->FindAnyByName("Ember Claw")->SetParent(universe->FindAnyByName("Halvar"), 0));
    ASSERT_TRUE(Build("Halvar"));
    TShip* keel = Ship("Keel");
    TShip* warden = Ship("Warden");
    ASSERT_TRUE(keel && warden && Ship("Seedbearer") && Ship("Gnash"));
    warden->SetObjectType(TShip::kWreck);
    if (c.keel == KeelGuns::Abandoned)
        keel->SetObjectType(TShip::kWreck);
    int guns = 0;
    for (TDevice* d = keel->devices.first; d; d = d->nextDevice)
        if (d->kind == DeviceWeapon && d->entity) {
            ++guns;
            d->entity->HPrecent = c.keel == KeelGuns::ShotAway  ? d->HPmax()
                                  : c.keel == KeelGuns::Damaged ? 0.5f * d->HPmax()
                                                                : 0.0f;
        }
    ASSERT_EQ(guns, 2);
    keel->undamageable = true; // three raiders would shoot it apart before long
    scene->quitForbidden = c.mission ? 1 : 0;
    // Ten seconds of the battle, the raiders closing in on the player's ships.
    for (int frame = 0; frame < 300; ++frame)
        scene->Update(1.0f / 30.0f);
    EXPECT_FALSE(scene->playerDefeated);
    EXPECT_EQ(scene->enemyThreat, 1);
    EXPECT_EQ(scene->battleOver, c.leavable);
    EXPECT_EQ(scene->clearSky, c.leavable ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(GateFixture, DisarmedPlayer, ::testing::ValuesIn(kDisarmedCases),
                         [](const ::testing::TestParamInfo<DisarmedCase>& info) { return std::string(info.param.what); });

// Outside a mission, a ship at war with the player's that keeps out of the fight (no attack
// order of its own, no shot fired or taken) for kHoldOffSeconds while its race sees the
// player's ships gives up the field: it jumps out where it stands, with its fleet. A shot
// starts its spell anew, and one that has not found the player's ships avoids nobody; the
// player's own ships are never sent away, and in a mission's battle nobody is.
TEST_F(GateFixture, ARaiderThatKeepsOutOfTheFightLeavesTheBattle)
{
    ASSERT_TRUE(Build());
    TShip* raider = Ship("Gnash");
    TShip* own = Ship("Harrier");
    ASSERT_TRUE(raider && own);
    UEntity* claw = raider->fleet;
    ASSERT_NE(claw, nullptr);
    auto quiet = [&] {
        for (TShip* s = scene->firstShip; s; s = s->nextShip) {
            s->ClearOrders();
            std::fill(std::begin(s->lastAttackByRace), std::end(s->lastAttackByRace), 0.0f);
            std::fill(std::begin(s->lastShotBySlot), std::end(s->lastShotBySlot), 0.0f);
        }
    };
    struct Case {
        bool mission;
        bool shotMidway;
        bool unseen; // the raiders' race sees none of the player's ships
        bool leaves;
    } cases[] = {{true, false, false, false}, {false, true, false, false}, {false, false, true, false},
                 {false, false, false, true}};
    const int raiders = raider->RaceIndex();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mission ? "mission" : "encounter") + (c.shotMidway ? ", shot" : "") +
                     (c.unseen ? ", unseen" : ""));
        scene->noMission = c.mission ? 0 : 1;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->RaceIndex() == universe->PlayersRace())
                s->detectedBy[raiders] = c.unseen ? 0 : 1;
        quiet();
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            s->holdingOffSince = -1.0f;
        scene->SendAwayHoldouts();
        scene->time += TScene::kHoldOffSeconds * 0.5f;
        quiet();
        if (c.shotMidway)
            raider->lastAttackByRace[universe->PlayersRace()] = scene->time;
        scene->SendAwayHoldouts();
        scene->time += TScene::kHoldOffSeconds * 0.5f + 0.1f;
        quiet();
        scene->SendAwayHoldouts();
        EXPECT_EQ(raider->formation != nullptr, c.leaves);
        EXPECT_EQ(own->formation, nullptr);
    }
    // The jump: the raider and its fleet are gone from the place, to the system around it.
    Run(20.0f, 0.1f);
    EXPECT_EQ(Ship("Gnash"), nullptr);
    EXPECT_EQ(claw->FindAncestor(KIND_CELESTIAL), nullptr);
    EXPECT_NE(claw->FindAncestor(KIND_SYSTEM), nullptr);
    EXPECT_NE(Ship("Harrier"), nullptr);
}

TEST_F(GateFixture, RaceChancesComeFromTheForcesPresent)
{
    ASSERT_TRUE(Build());
    scene->ComputeStrategyChances();
    const float player = scene->raceChances[0];
    const float ember = scene->raceChances[1];
    EXPECT_GT(player, 0.0f);
    EXPECT_GT(ember, 0.0f);
    EXPECT_EQ(scene->raceChances[7], 0.0f); // absent
    if (universe->Relation(0, 1) < -50.0f && universe->Relation(1, 0) < -50.0f) {
        EXPECT_NEAR(player + ember, 1.0f, 1e-4f);
    }
}

// A formation's reach around its leader: no leader, none; else the farthest member's centre
// from the leader's plus 1.1 of that member's radius (the formation's shield is this large).
TEST_F(GateFixture, AFormationReachesItsFarthestMemberWithRoomToSpare)
{
    ASSERT_TRUE(Build());
    TShip* dawnward = Ship("Dawnward");
    TShip* harrier = Ship("Harrier");
    TShip* stillwater = Ship("Stillwater");
    ASSERT_TRUE(dawnward && harrier && stillwater);
    auto* f = new TFormation();
    ASSERT_TRUE(f->Init(scene.get()));
    EXPECT_EQ(f->Radius(), 0.0f);
    f->AddMember(harrier);
    f->AddMember(dawnward);
    f->AddMember(stillwater);
    f->Arrange(false);
    ASSERT_EQ(f->leader, dawnward);
    const PVector3 centre = dawnward->Centre();
    float expected = 1.1f * dawnward->Radius();
    for (TShip* m : {harrier, stillwater})
        expected = std::max(expected, VecLength(VecSub(m->Centre(), centre)) + 1.1f * m->Radius());
    EXPECT_NEAR(f->Radius(), expected, 1e-2f);
    EXPECT_GT(f->Radius(), 1.1f * dawnward->Radius()); // the others stand apart from the leader
}
