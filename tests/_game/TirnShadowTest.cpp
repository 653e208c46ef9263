// The Tirn Shadow played on the real game, headless, as a player meets it: the flotilla
// sails home to Halvan, the word of the lost barges comes in the inbox three years into the
// war, then Halvan's view, Halvar's icon (the shadow of its moon Tirn is marked beside it)
// and the mission panel's Accept. In the battle the pack lies hidden in the moon's shadow
// until the flotilla's sensors make it out; then it attacks: its raiders carry cinder darts,
// and the Broodmother's own pilot sends out her gnats. Beaten, the
// pack breaks off, the flotilla goes home, and Halvan's trade picks up the year after. A
// flotilla that cannot beat it gives up the hunt.

#include "support/SaveBytes.h"
#include "support/StrategyPlay.h"

#include "_game/GameApplication.h"
#include "platform/PPath.h"

#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "platform/PRandom.h"
#include "script/ExprParser.h"
#include "script/StateMachine.h"
#include "script/cRuleSet.h"
#include "tactics/TTraffic.h"
#include "strategy/UDevice.h"
#include "strategy/UResourcePool.h"
#include "engine/DMath.h"
#include "engine/DMesh.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

using namespace gamerun;

namespace tirnshadow {

constexpr int kMission = 31;

class TirnShadow : public StrategyPlay {
protected:
    // From the new game's galaxy map to the battle at Tirn, all by clicks.
    void ReachTirn()
    {
        PSrand(seed);
        ASSERT_NO_FATAL_FAILURE(SailTo("Halvan"));
        EndTurnsUntil([] { return Mail("MAIL_Tirn_Shadow") != nullptr; }, 4);
        ASSERT_NE(Mail("MAIL_Tirn_Shadow"), nullptr) << "no word of the lost barges";
        shadow = AnyNamed("Tirn Shadow");
        ASSERT_NE(shadow, nullptr) << "the moon's shadow is not marked";
        EXPECT_EQ(shadow->Parent(), Named("Halvar"));
        EXPECT_EQ(shadow->hasStoryMission, kMission);
        ASSERT_NO_FATAL_FAILURE(AcceptTheMission("Halvan", "Halvar", shadow, kMission));
        ASSERT_NE(Ship("Broodmother"), nullptr);
        ASSERT_NE(Ship("Cinder Fang"), nullptr);
        ASSERT_NE(Ship("Soot Fang"), nullptr);
    }

    template <class Condition> bool FightReading(Condition done, float limit)
    {
        return FightUntil(
            [&] {
                ReadStatus();
                return done();
            },
            limit);
    }

    // The weapons of a ship whose launch kind is that one.
    static std::vector<TWeapon*> WeaponsOfLaunchKind(TShip* ship, int kind)
    {
        std::vector<TWeapon*> out;
        for (TDevice* d = ship ? ship->devices.first : nullptr; d; d = d->nextDevice)
            if (auto* w = dynamic_cast<TWeapon*>(d); w && w->Type() && w->Type()->End.a == kind)
                out.push_back(w);
        return out;
    }

    static std::string SaveBytes(const char* name)
    {
        std::ifstream in(PPath::ToNative(GameApplication::SavePath(name).c_str()), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A line of script run in the mission's rule set.
    static float Eval(const char* text)
    {
        ExprNode* tree = nullptr;
        const bool ok = ExprParser::Compile(text, &tree, nullptr);
        std::unique_ptr<ExprNode> owned(tree);
        EXPECT_TRUE(ok) << text;
        return tree ? tree->Evaluate(g_missionRuleSet->GetPool()) : -12345.0f;
    }
    // The state the mission's machine at that position is in ("" for none, "gone" for no machine).
    static std::string StateOf(size_t position)
    {
        const cRuleSet& rules = g_universe->missions[kMission].rules;
        StateMachine* machine = rules.MachineCount() > position ? rules.MachineAt(position) : nullptr;
        if (!machine)
            return "gone";
        return machine->current ? machine->current->name : "";
    }
    // The ships of the guild race in the battle, the hauler left out.
    static std::vector<TShip*> WispLights()
    {
        std::vector<TShip*> out;
        for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
            if (s->RaceIndex() == 2 && !s->IsBoat() && !s->removed && s != Ship("Kettle Nine"))
                out.push_back(s);
        return out;
    }
    static bool DartInFlight(TShot** found)
    {
        for (const char* name : {"Cinder Fang", "Soot Fang"})
            for (TWeapon* rack : WeaponsOfLaunchKind(Ship(name), 3))
                for (TShot* shot : rack->shots)
                    if (shot->craft && shot->target && shot->travelActive) {
                        *found = shot;
                        return true;
                    }
        return false;
    }

    UEntity* shadow = nullptr;
    uint32_t seed = 31; // the game's random numbers from here on
};

TEST_F(TirnShadow, SensorsFindThePackItsGnatsFlyAndBeatenItBreaksOff)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    EvaluationReader reader(3);
    reader.Show();
    TScene* scene = Battle();
    // Detection runs in this battle, and the pack lies hidden in the shadow: no race sees it.
    EXPECT_EQ(scene->detectionEnabled, 1);
    for (const char* name : {"Broodmother", "Cinder Fang", "Soot Fang"}) {
        EXPECT_EQ(Ship(name)->detectedBy[0], 0) << name;
        EXPECT_EQ(Ship(name)->frozenFor[0], 1) << name;
    }
    EXPECT_EQ(M(kMission, "Objective1"), 0.0f);
    // The shadow lets go of them one by one, two seconds apart.
    auto inTheShadow = [&] {
        int n = 0;
        for (const char* name : {"Broodmother", "Cinder Fang", "Soot Fang"})
            n += Ship(name) && Ship(name)->frozenFor[0] != 0;
        return n;
    };
    ASSERT_TRUE(FightReading([&] { return inTheShadow() < 3; }, 30.0f)) << "the shadow never let go";
    EXPECT_EQ(inTheShadow(), 2) << "the pack came out of the shadow together";
    ASSERT_TRUE(FightReading([&] { return inTheShadow() == 0; }, 10.0f)) << "a ship stayed in the shadow";
    EXPECT_EQ(M(kMission, "Hidden"), 0.0f);
    // The sensors make the pack out on their own.
    ASSERT_TRUE(FightReading([] { return M(kMission, "Objective1") == 1.0f; }, 90.0f)) << "the pack was never found";
    EXPECT_GT(M(kMission, "Contacts"), 0.0f);
    EXPECT_EQ(M(kMission, "Stage"), 2.0f) << "the pack did not wake";
    // The dart raiders carry blast weapons, the Broodmother a bay of bombers; her pilot lets
    // the gnats go at the flotilla.
    ASSERT_EQ(WeaponsOfLaunchKind(Ship("Cinder Fang"), 3).size(), 1u);
    ASSERT_EQ(WeaponsOfLaunchKind(Ship("Broodmother"), 5).size(), 1u);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Gnats") > 0.0f; }, 120.0f)) << "no gnat left her bay";

    // The ships' meshes carry the name plate of the ship that drew them last; held past the
    // battle (as a screen's preview of the ship holds its mesh), they keep no plate of a ship
    // that is gone.
    std::vector<DMesh*> meshes;
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
        if (ship->mesh && ship->mesh->textureLayers[0] &&
            std::find(meshes.begin(), meshes.end(), ship->mesh) == meshes.end()) {
            ++ship->mesh->refCount;
            meshes.push_back(ship->mesh);
        }
    ASSERT_FALSE(meshes.empty()) << "no ship shows its name plate";

    // The flotilla's guns burn the Broodmother: the pack is beaten and breaks off.
    Hurt("Broodmother", 1.0f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Objective2") == 1.0f; }, 30.0f));
    EXPECT_EQ(U("TirnBeaten"), 1.0f);
    EndAndEvaluate(reader, 180.0f);
    for (DMesh* mesh : meshes) {
        EXPECT_EQ(mesh->textureLayers[0], nullptr) << mesh->name;
        mesh->Release();
    }
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Tirn_Safe"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Tirn_Gnats"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Tirn_Refit"));

    // The next year the barges bring their ore home: Halvan's pool grows by what they carry.
    auto* pool = dynamic_cast<UResourcePool*>(Named("Halvan")->FindOfKind(KIND_RESOURCEPOOL));
    const float energyBefore = pool ? pool->ENERGY : 0.0f;
    PutMailAway();
    EndTurn();
    EXPECT_EQ(U("TirnBeaten"), 2.0f);
    pool = dynamic_cast<UResourcePool*>(Named("Halvan")->FindOfKind(KIND_RESOURCEPOOL));
    ASSERT_NE(pool, nullptr);
    EXPECT_GE(pool->ENERGY, energyBefore + 40.0f - 1e-3f) << "no ore came home";
    EXPECT_EQ(g_universe->nActMission, 0);
    // The marked shadow holds the mission no more (or has gone with it).
    UEntity* still = AnyNamed("Tirn Shadow");
    EXPECT_TRUE(!still || still->hasStoryMission == 0);
}

// The battle saved while the dust of the rings hangs thick loads back and saves again byte for
// byte (the dust, which the first update after a load makes anew, is not written), and the
// dust comes back.
// The raiders throw their darts at the flotilla, and a dart flies at its mark until it bursts
// there; none hangs about its mark. Each dart in flight is followed in its mark's box space for
// a minute of the battle: darts come within the reach at which a dart bursts, and none stays
// near its mark (within five times that reach) for long without bursting.
TEST_F(TirnShadow, TheRaidersDartsFlyToTheirMarkAndBurstThere)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    struct Flight {
        float seen = 0.0f;         // battle time it was last seen in flight
        float nearSince = -1.0f;   // since when it is near its mark, -1 not yet
        float longestNear = 0.0f;
        bool burst = false;        // seen within the bursting reach
    };
    std::map<const TShot*, Flight> flights;
    std::vector<Flight> done;
    float firstThrow = -1.0f;
    ASSERT_TRUE(FightReading(
        [&] {
            const float now = Battle()->time;
            for (const char* name : {"Cinder Fang", "Soot Fang"})
                for (TWeapon* rack : WeaponsOfLaunchKind(Ship(name), 3))
                    for (TShot* shot : rack->shots) {
                        if (!shot->craft || !shot->target || !shot->travelActive)
                            continue;
                        Flight& f = flights[shot];
                        if (f.seen > 0.0f && now - f.seen > 0.3f) { // the pooled shot is a new dart
                            done.push_back(f);
                            f = Flight();
                        }
                        f.seen = now;
                        if (firstThrow < 0.0f)
                            firstThrow = now;
                        PVector3 p;
                        TransformPoint(&p, shot->craft->GetCenter(), shot->target->GetInverseBoxWorld());
                        const float reach = VecLength(p) / (1.1f * shot->target->shieldScale);
                        f.burst = f.burst || reach <= 1.0f;
                        if (reach <= 5.0f) {
                            if (f.nearSince < 0.0f)
                                f.nearSince = now;
                            f.longestNear = std::max(f.longestNear, now - f.nearSince);
                        } else {
                            f.nearSince = -1.0f;
                        }
                    }
            return firstThrow > 0.0f && now - firstThrow > 60.0f;
        },
        240.0f))
        << "no dart was thrown";
    for (const auto& [shot, f] : flights)
        done.push_back(f);
    int burst = 0;
    float longestNear = 0.0f;
    for (const Flight& f : done) {
        burst += f.burst;
        longestNear = std::max(longestNear, f.longestNear);
    }
    EXPECT_GE(done.size(), 2u);
    EXPECT_GE(burst, 1) << "no dart of " << done.size() << " came within its bursting reach";
    EXPECT_LT(longestNear, 25.0f) << "a dart hung about its mark";
}

// The first dart thrown is shown as it flies: the camera rides behind it. The missile key
// bursts the dart the camera rides where it is, short of its mark.
TEST_F(TirnShadow, TheCameraRidesTheFirstDartAndTheMissileKeyBurstsIt)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    TScene* scene = Battle();
    auto riding = [scene] {
        const TShip* chased = Battle() == scene ? scene->chaseShip : nullptr;
        return chased && chased->boatShot && chased->boatShot->travel.a == 3 && chased->boatShot->travelActive;
    };
    ASSERT_TRUE(FightReading(riding, 240.0f)) << "the camera never rode behind a dart";
    TShot* dart = scene->chaseShip->boatShot;
    TWeapon* rack = dart->weapon;
    ASSERT_NE(rack, nullptr);
    ASSERT_NE(dart->target, nullptr);
    PVector3 p;
    TransformPoint(&p, dart->craft->GetCenter(), dart->target->GetInverseBoxWorld());
    ASSERT_GT(VecLength(p), 1.1f * dart->target->shieldScale) << "the dart had reached its mark";
    game.Key('M');
    const bool flying = std::find(rack->shots.begin(), rack->shots.end(), dart) != rack->shots.end() &&
                        dart->craft && dart->travelActive;
    EXPECT_FALSE(flying) << "the dart flies on";
    EXPECT_TRUE(scene->chaseShip == nullptr || scene->chaseShip->boatShot != dart);
}

// Beaten while the Broodmother still flies, the pack breaks off, and the gnats she has out
// turn from the flotilla to fly cover over the pack's own ships while it goes.
TEST_F(TirnShadow, BeatenWithTheBroodmotherAliveHerGnatsOutCoverThePack)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    // Her gnats out, and the pack awake, which is when the hunt's watch begins.
    ASSERT_TRUE(FightReading([] { return M(kMission, "Gnats") > 0.0f && M(kMission, "Stage") == 2.0f; }, 200.0f))
        << "no gnat left her bay";
    const int brood = Ship("Broodmother")->RaceIndex();
    // Half the pack's hull: most of both raiders' and a third of hers.
    Hurt("Cinder Fang", 0.8f);
    Hurt("Soot Fang", 0.8f);
    Hurt("Broodmother", 0.3f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Objective2") == 1.0f; }, 10.0f))
        << "the pack was not beaten: hull lost " << M(kMission, "HullLost") << " of " << M(kMission, "PackHull");
    TShip* mother = Ship("Broodmother");
    ASSERT_NE(mother, nullptr);
    ASSERT_EQ(WeaponsOfLaunchKind(mother, 5).size(), 1u);
    TWeapon* bay = WeaponsOfLaunchKind(mother, 5)[0];
    EXPECT_EQ(M(kMission, "MotherBay"), bay->GetIdValue());
    int covering = 0, atTheFlotilla = 0;
    ASSERT_TRUE(FightReading(
        [&] {
            if (!Ship("Broodmother"))
                return true;
            for (TShot* gnat : bay->shots)
                if (gnat->craft && gnat->approachStep == 2 && gnat->target) {
                    ++covering;
                    atTheFlotilla += gnat->target->RaceIndex() != brood;
                }
            return covering > 0;
        },
        5.0f));
    EXPECT_GT(covering, 0) << "no gnat out flew cover";
    EXPECT_EQ(atTheFlotilla, 0) << "a covering gnat still flew at the flotilla";
}

// Half the pack's hull is counted in hull points, and a raider that is a wreck or gone counts
// with the whole of its own: shooting a raider to pieces never takes the pack further from
// beaten. The two raiders together are less than half of it (the Broodmother carries more
// hull than both), so wrecking them alone does not beat the pack.
TEST_F(TirnShadow, HalfThePacksHullCountsALostRaiderWholeAndTheRaidersAloneAreNotHalf)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    // Nothing but the hurts below wears the pack down.
    for (const char* name : {"Broodmother", "Cinder Fang", "Soot Fang"})
        Ship(name)->undamageable = true;
    auto beaten = [] { return M(kMission, "Objective2") == 1.0f; };
    // The hunt is on once the pack is found.
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") == 2.0f; }, 120.0f)) << "the pack never woke";
    struct Step {
        const char* ship;
        float share;      // its hull shot away
        bool packBeaten;  // beaten once this is done (and every step before)
    } steps[] = {
        {"Cinder Fang", 0.9f, false}, // both raiders wrecks: 720 of 1720
        {"Soot Fang", 0.9f, false},
        {"Broodmother", 0.1f, false}, // 820
        {"Broodmother", 0.15f, true}, // 870, past half
    };
    for (const Step& step : steps) {
        Hurt(step.ship, step.share);
        const bool reached = FightReading(beaten, 8.0f);
        EXPECT_EQ(reached, step.packBeaten) << step.ship << " at " << step.share << ", hull lost " << M(kMission, "HullLost")
                                            << " of " << M(kMission, "PackHull");
    }
}

// A raider shot to pieces still counts: with the Cinder Fang gone from the battle, the whole
// of its hull stays lost, and the Broodmother half burnt then makes it half the pack.
TEST_F(TirnShadow, ARaiderGoneFromTheBattleKeepsCountingAsLost)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") == 2.0f; }, 120.0f)) << "the pack never woke";
    Ship("Broodmother")->undamageable = true;
    Ship("Soot Fang")->undamageable = true;
    Hurt("Cinder Fang", 1.0f);
    ASSERT_TRUE(FightReading([] { return Ship("Cinder Fang") == nullptr; }, 30.0f)) << "the raider did not go";
    ASSERT_FALSE(FightReading([] { return M(kMission, "Objective2") == 1.0f; }, 4.0f)) << "360 of 1720 lost";
    Hurt("Broodmother", 0.5f);
    EXPECT_TRUE(FightReading([] { return M(kMission, "Objective2") == 1.0f; }, 8.0f))
        << "hull lost " << M(kMission, "HullLost") << " of " << M(kMission, "PackHull");
}

TEST_F(TirnShadow, TheBattleSavedInTheDustLoadsBackAndSavesTheSame)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    ASSERT_TRUE(FightReading([] { return Battle()->dustNode != nullptr; }, 10.0f)) << "no dust in the shadow";
    ASSERT_TRUE(game.app->SaveGame("TIRNDUST"));
    const std::string saved = SaveBytes("TIRNDUST");
    ASSERT_TRUE(game.app->LoadGame("TIRNDUST"));
    ASSERT_NE(Battle(), nullptr);
    ASSERT_TRUE(game.app->SaveGame("TIRNAGAIN"));
    EXPECT_EQ(WhereSavesPart(SaveBytes("TIRNAGAIN"), saved), "same");
    // The battle goes on in the dust.
    ASSERT_TRUE(Fight(1.0f));
    EXPECT_NE(Battle()->dustNode, nullptr);
}

// Saved mid-hunt and loaded, the battle goes on in the states its mission's machines were
// in: broken, the pack's ferries stop (the hunt's state leaves through its "out"). A game
// saved before the battle save carried the mission's machines still loads.
TEST_F(TirnShadow, SavedMidHuntTheBattleGoesOnInItsMachinesStates)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    Ship("Tirn Wisp")->undamageable = true;
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") == 2.0f; }, 120.0f)) << "the pack never woke";
    ASSERT_TRUE(FightReading([] { return Battle()->trafficCount == 1; }, 3.0f)) << "no ferries";
    ASSERT_EQ(StateOf(0), "Hunting");
    const std::string wispState = StateOf(1);
    ASSERT_NE(wispState, "");
    ASSERT_TRUE(game.app->SaveGame("TIRNHUNT"));
    // Saved as the game did before it wrote the mission's rules with the battle.
    cRuleSet* mission = g_missionRuleSet;
    g_missionRuleSet = nullptr;
    const bool savedOld = game.app->SaveGame("TIRNHUNTOLD");
    g_missionRuleSet = mission;
    ASSERT_TRUE(savedOld);

    // That one loads (the hunt in no state, as such games always came back).
    ASSERT_TRUE(game.app->LoadGame("TIRNHUNTOLD"));
    ASSERT_NE(Battle(), nullptr);
    EXPECT_EQ(StateOf(0), "");

    ASSERT_TRUE(game.app->LoadGame("TIRNHUNT"));
    ASSERT_NE(Battle(), nullptr);
    EXPECT_EQ(StateOf(0), "Hunting");
    EXPECT_EQ(StateOf(1), wispState);
    ASSERT_EQ(Battle()->trafficCount, 1);
    Hurt("Broodmother", 1.0f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Objective2") == 1.0f; }, 30.0f)) << "the pack was not beaten";
    EXPECT_EQ(StateOf(0), "Broken");
    EXPECT_EQ(Battle()->trafficCount, 0) << "the ferries fly on";
    EXPECT_EQ(M(kMission, "Ferries"), 0.0f);
}

TEST_F(TirnShadow, AFlotillaThatCannotBeatThePackGivesUpTheHuntAndGoesHome)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    EvaluationReader reader(3);
    reader.Show();
    // No ship here can be hurt: the hunt can be neither won nor lost, and after four minutes
    // the flotilla may give it up; it goes home by itself two minutes later.
    for (TShip* s = Battle()->firstShip; s; s = s->nextShip)
        s->undamageable = true;
    ASSERT_TRUE(FightReading([] { return M(kMission, "Objective2") == 2.0f; }, 300.0f)) << "the hunt never ended";
    ASSERT_NE(Battle(), nullptr);
    EXPECT_EQ(Battle()->quitForbidden, 0);
    EndAndEvaluate(reader, 180.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Tirn_Held"));
    EXPECT_FALSE(HoldsText(reader.conclusions, "EV_Tirn_Refit"));
    EXPECT_EQ(U("TirnBeaten"), 0.0f);
}

// The hunt as its machines run it. Lurking, the pack lies in the shadow beside the lost
// hauler, put dark at a place of the scene's choosing, and the wisp, whose cage the sensors
// cannot read. Hunting, the pack's ferries fly between its ships, the rigged hauler blows,
// Halvar's cutter comes out beside the lead ship and draws the Cinder Fang's darts, the
// Broodmother leads the Soot Fang in her wedge, and the startled wisp breaks into three
// lights. Broken, the ferries stop and the lights are one wisp again; the scene's end leaves
// the hunt in no state.
TEST_F(TirnShadow, TheHuntsMachinesRunTheHaulerTheCutterTheFerriesAndTheWisp)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    EvaluationReader reader(3);
    reader.Show();
    // The pack may have made out the flotilla already.
    const bool awake = M(kMission, "Stage") == 2.0f;
    EXPECT_EQ(StateOf(0), awake ? "Hunting" : "Lurking");
    EXPECT_EQ(StateOf(1), "Drifting");
    TShip* hauler = Ship("Kettle Nine");
    ASSERT_NE(hauler, nullptr);
    const PVector3 at = hauler->positionMover.position;
    EXPECT_TRUE(at.x >= -4500.0f && at.x < -500.0f && at.y >= -600.0f && at.y < 600.0f && at.z >= 3000.0f &&
                at.z < 5000.0f)
        << at.x << " " << at.y << " " << at.z;
    EXPECT_FALSE(at.x == -2500.0f && at.y == 0.0f && at.z == 4000.0f) << "the hauler lies where the file put her";
    int devices = 0, on = 0;
    for (TDevice* d = hauler->devices.first; d; d = d->nextDevice, ++devices)
        on += d->Active();
    EXPECT_GT(devices, 0);
    EXPECT_EQ(on, 0) << "the hauler is not dark";
    ASSERT_NE(Ship("Tirn Wisp"), nullptr);
    EXPECT_EQ(Ship("Tirn Wisp")->frozen, 1);
    // No gun here hurts the wisp: it scatters when the hunt has gone on for a while.
    TShip* wisp = Ship("Tirn Wisp");
    wisp->undamageable = true;
    const float wispId = wisp->GetIdValue();
    EXPECT_EQ(Ship("Tollward"), nullptr);
    EXPECT_EQ(Battle()->trafficCount, awake ? 1 : 0);

    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") == 2.0f; }, 120.0f)) << "the pack never woke";
    EXPECT_EQ(StateOf(0), "Hunting");
    TScene* scene = Battle();
    ASSERT_EQ(scene->trafficCount, 1) << "no ferries";
    EXPECT_EQ(M(kMission, "Ferries"), scene->firstTraffic->GetIdValue());
    EXPECT_EQ(scene->firstTraffic->ships.size(), 3u);
    // The Broodmother leads a wedge, and the Soot Fang screening her flies in it.
    ShipAI* mother = ShipAI::Of(Ship("Broodmother")->shipAI);
    ShipAI* soot = ShipAI::Of(Ship("Soot Fang")->shipAI);
    ASSERT_TRUE(mother && mother->pilot && soot && soot->pilot);
    EXPECT_TRUE(mother->pilot->formation.leader);
    EXPECT_EQ(mother->pilot->formation.type, 2);
    EXPECT_EQ(soot->pilot->formation.leaderAI, mother) << "the picket flies in no formation of hers";

    // The hauler blows within six seconds.
    ASSERT_TRUE(FightReading([] { return M(kMission, "HaulerBlown") == 1.0f; }, 7.0f)) << "the hauler never blew";
    EXPECT_TRUE(FightReading([] { return Ship("Kettle Nine") == nullptr || Ship("Kettle Nine")->damageStage >= 2; }, 10.0f));
    // The cutter comes out beside the lead ship, facing its way.
    TShip* flagship = nullptr;
    for (TShip* s = scene->firstShip; s && !flagship; s = s->nextShip)
        if (s->GetIdValue() == M(kMission, "Flagship"))
            flagship = s;
    ASSERT_NE(flagship, nullptr);
    ASSERT_TRUE(FightReading([] { return Ship("Tollward") != nullptr; }, 9.0f)) << "no cutter came";
    TShip* cutter = Ship("Tollward");
    EXPECT_EQ(cutter->RaceIndex(), 0);
    EXPECT_LT(VecLength(VecSub(cutter->positionMover.position, flagship->positionMover.position)), 1500.0f);
    EXPECT_NEAR(cutter->orientationMover.position.y, flagship->orientationMover.position.y, 0.2f);
    if (Ship("Cinder Fang")) {
        EXPECT_EQ(Ship("Cinder Fang")->GetVarValue("Mark"), cutter->GetIdValue()) << "the darts were not drawn";
    }

    // Startled, the wisp breaks into three lights, as blind to the sensors as it was.
    ASSERT_TRUE(FightReading([] { return M(kMission, "Lights") > 0.0f; }, 16.0f)) << "the wisp never scattered";
    EXPECT_EQ(StateOf(1), "Scattered");
    auto* gone = dynamic_cast<TShip*>(ScriptObject::FindById(wispId));
    EXPECT_TRUE(!gone || gone->removed) << "the wisp is still whole";
    EXPECT_EQ(M(kMission, "Lights"), 3.0f);
    ASSERT_EQ(WispLights().size(), 3u);
    for (TShip* light : WispLights()) {
        EXPECT_EQ(light->frozen, 1);
        light->undamageable = true;
    }

    // Beaten: the ferries stop, the lights are one again, and its machine is let go.
    Hurt("Broodmother", 1.0f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Objective2") == 1.0f; }, 30.0f));
    EXPECT_EQ(StateOf(0), "Broken");
    EXPECT_EQ(scene->trafficCount, 0) << "the ferries fly on";
    EXPECT_EQ(M(kMission, "Ferries"), 0.0f);
    EXPECT_EQ(M(kMission, "WispWhole"), 1.0f);
    ASSERT_EQ(WispLights().size(), 1u);
    EXPECT_EQ(WispLights()[0]->GetIdValue(), M(kMission, "Wisp"));
    EXPECT_EQ(WispLights()[0]->frozen, 1);
    ASSERT_TRUE(FightReading([] { return g_universe->missions[kMission].rules.MachineCount() == 1; }, 3.0f))
        << "the wisp's machine lives on";

    EndAndEvaluate(reader, 180.0f);
    EXPECT_EQ(StateOf(0), "") << "the hunt was not left";
}

// Its rack empty and no dart of it in flight, the Cinder Fang's dart run is over: the raider
// drops the command.
TEST_F(TirnShadow, ARaiderWithAnEmptyRackDropsItsDartRun)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") == 2.0f; }, 120.0f)) << "the pack never woke";
    TShip* fang = Ship("Cinder Fang");
    ASSERT_NE(fang, nullptr);
    fang->undamageable = true; // the raider lives to the end of its run
    auto onTheRun = [&] {
        return Ship("Cinder Fang") == fang && fang->command && fang->command->GetName() &&
               std::string(fang->command->GetName()) == "DartRun";
    };
    ASSERT_TRUE(onTheRun());
    ASSERT_EQ(WeaponsOfLaunchKind(fang, 3).size(), 1u);
    TWeapon* rack = WeaponsOfLaunchKind(fang, 3)[0];
    // A dart of it in flight holds the run open: its darts burst where they are and the rack
    // emptied, the run is over at its next look.
    Eval("clearselect(11); select(11, S.missile = 1 & S.launcher = Fang); execlist(11, explode(S.this)); clearselect(11)");
    for (TShot* shot : rack->shots)
        ASSERT_FALSE(shot->craft && shot->travelActive);
    rack->entity->Count = 0;
    ASSERT_TRUE(FightReading([&] { return Ship("Cinder Fang") != fang || fang->command == nullptr; }, 5.0f));
    ASSERT_EQ(Ship("Cinder Fang"), fang);
    EXPECT_EQ(fang->GetVarValue("Spent"), 1.0f);
}

// Beaten, the pack bursts the darts it still has in flight where they are.
TEST_F(TirnShadow, BeatenThePackBurstsItsDartsInFlight)
{
    ASSERT_NO_FATAL_FAILURE(ReachTirn());
    TShot* dart = nullptr;
    ASSERT_TRUE(FightReading([&] { return DartInFlight(&dart); }, 240.0f)) << "no dart was thrown";
    TWeapon* rack = dart->weapon;
    ASSERT_NE(rack, nullptr);
    Hurt("Broodmother", 1.0f);
    Eval("localEvent(PackBeaten)");
    EXPECT_EQ(StateOf(0), "Broken");
    EXPECT_GE(M(kMission, "DartsBurst"), 1.0f);
    const bool flying = std::find(rack->shots.begin(), rack->shots.end(), dart) != rack->shots.end() &&
                        dart->craft && dart->travelActive;
    EXPECT_FALSE(flying) << "the dart flies on";
}

// The pack lies still in the shadow from the battle's very opening: through the battle's first
// update, the camera's flight in and the start the mission gives the Brood, no gnat leaves the
// Broodmother's bay and none of the pack's pilots is at work, and when the shadow first lets go
// of one of its ships the pack still lies in wait (the pack in the shadow sees no further than
// the flotilla does). Once it wakes, her gnats go out.
TEST_F(TirnShadow, ThePackLaunchesNothingWhileItLiesInWait)
{
    PSrand(seed);
    ASSERT_NO_FATAL_FAILURE(SailTo("Halvan"));
    EndTurnsUntil([] { return Mail("MAIL_Tirn_Shadow") != nullptr; }, 4);
    shadow = AnyNamed("Tirn Shadow");
    ASSERT_NE(shadow, nullptr);
    ASSERT_NO_FATAL_FAILURE(ToGalaxy());
    ASSERT_NO_FATAL_FAILURE(IntoSystem("Halvan"));
    auto* screen = static_cast<GISystem*>(g_mainView->systemScreen);
    ASSERT_NO_FATAL_FAILURE(ClickPlanet("Halvar"));
    GIMissionPanel* panel = screen->missionPanel;
    ASSERT_TRUE(panel->visible);
    for (size_t n = 1; n < panel->entries.size() && panel->entries[size_t(panel->current)].place != shadow; ++n) {
        ClickIn(screen->window, screen->window->FindComponent("mission_nextloc"));
        game.Frame();
    }
    ASSERT_EQ(panel->entries[size_t(panel->current)].place, shadow);
    ClickIn(screen->window, screen->window->FindComponent("mission_acceptButt"));
    // Frame by frame from the first in which the battle stands.
    ASSERT_TRUE(game.RunUntil([] { return Battle() && Ship("Broodmother"); }, 20.0f)) << "no battle at Tirn";
    TScene* scene = Battle();
    std::vector<TWeapon*> bays = WeaponsOfLaunchKind(Ship("Broodmother"), 5);
    ASSERT_EQ(bays.size(), 1u);
    TWeapon* bay = bays[0];
    const int aboard = bay->GetCount();
    ASSERT_GT(aboard, 0);
    auto lyingStill = [&](const char* when) {
        EXPECT_TRUE(bay->shots.empty()) << "a gnat left the bay " << when << " at " << scene->time - TScene::kStartTime << " s";
        EXPECT_EQ(bay->GetCount(), aboard) << when;
        return bay->shots.empty();
    };
    auto inTheShadow = [] {
        int n = 0;
        for (const char* name : {"Broodmother", "Cinder Fang", "Soot Fang"})
            n += Ship(name) && Ship(name)->frozenFor[0] != 0;
        return n;
    };
    bool still = true;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            ReadStatus();
            if (M(kMission, "Stage") < 2.0f)
                still = still && lyingStill(scene->rulesActive ? "in the battle" : "while the battle opened");
            return !still || inTheShadow() < 3;
        },
        60.0f))
        << "the shadow never let go";
    ASSERT_TRUE(still);
    EXPECT_EQ(M(kMission, "Stage"), 1.0f) << "the pack woke in the shadow";
    for (const char* name : {"Broodmother", "Cinder Fang", "Soot Fang"}) {
        auto* ai = dynamic_cast<ShipAI*>(Ship(name)->shipAI);
        ASSERT_TRUE(ai && ai->pilot) << name;
        EXPECT_FALSE(ai->pilot->active) << name << "'s pilot is at work";
    }
    // Awake, the pack attacks and her gnats go out.
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") == 2.0f; }, 120.0f)) << "the pack never woke";
    ASSERT_TRUE(FightReading([&] { return !bay->shots.empty() || M(kMission, "Gnats") > 0.0f; }, 120.0f))
        << "no gnat left her bay";
}

} // namespace tirnshadow
