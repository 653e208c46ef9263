// Battles that must end, played on the real game headless by the input a player gives. At
// Glimmer, after the Glimmer Toll, the Rust Pack's two raiders (too weak to fight the flagship,
// faster than it) keep out of its reach: whether the player closes in, waits or leaves as soon
// as the battle allows, the raiders give up the field within the game time a hold-off is
// granted, the battle may be left, the next End Turn moves the year on instead of opening the
// same battle again, and the fleet can leave the system through Glimmer's gate. At Halvar the
// Brood's attack takes the last of the player's ships while a station of the player's (an
// orbital hub, which neither moves nor takes orders) still stands: the battle ends as a lost
// one and the system view comes back. A battle saved while the raiders jump out loads back.

#include "support/MenuSaves.h"
#include "support/SaveBytes.h"
#include "support/StrategyPlay.h"
#include "support/TestPaths.h"

#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "engine/DMath.h"
#include "platform/PPath.h"
#include "screens/GIMsgBox.h"
#include "screens/GIStartScrn.h"
#include "strategy/UCelestial.h"
#include "strategy/UShip.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace gamerun;
namespace fs = std::filesystem;

namespace battlesend {

class BattlesEnd : public StrategyPlayInOwnHome {
protected:

    // The save of the battle at Glimmer (a Drossk pair keeping off the flagship, which closes
    // in on one of them), put in the save folder and loaded through the menu.
    void LoadTheGlimmerBattle()
    {
        const fs::path from = fs::path(testpaths::SourceDir()) / "tests/_game/saves/glimmer-fight.sav";
        const fs::path to = fs::path(home) / "save" / "glimmer-fight.sav";
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        game.Key(27);
        GIStartScrn* start = g_mainView->startScreen;
        ASSERT_TRUE(start->visible);
        ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_LoadGame")));
        ASSERT_TRUE(LoadSaveRow(game, "GLIMMER-FIGHT"));
        ASSERT_TRUE(game.Run(0.5f));
        ASSERT_NE(Battle(), nullptr) << "the battle did not load";
        ASSERT_EQ(Battle()->location, Named("Glimmer"));
        ASSERT_NE(Ship("Blister"), nullptr);
        ASSERT_NE(Ship("Crook"), nullptr);
        ASSERT_NE(Ship("Dawnward"), nullptr);
    }

    // The ships of the battle that fight on the Drossk side.
    static int DrosskFighting()
    {
        int n = 0;
        for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
            n += s->RaceIndex() == 1 && s->damageStage < 2 && !s->IsBoat() && s->ObjectTypeOf() == TShip::kShip;
        return n;
    }

    std::string Bytes(const std::string& name) const
    {
        std::ifstream in(fs::path(home) / "save" / (name + ".sav"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

};

enum Temperament { Idle, CloseIn, LeaveAsSoonAsAllowed };

TEST_F(BattlesEnd, RaidersThatKeepOffTheFlagshipGiveUpTheFieldAndTheYearGoesOn)
{
    for (Temperament temperament : {Idle, CloseIn, LeaveAsSoonAsAllowed}) {
        SCOPED_TRACE(temperament == Idle ? "idle" : temperament == CloseIn ? "closing in" : "leaving");
        ASSERT_NO_FATAL_FAILURE(LoadTheGlimmerBattle());
        const float year = U("Date");
        TScene* scene = Battle();
        const float began = scene->time;
        if (temperament == CloseIn) {
            ASSERT_NO_FATAL_FAILURE(OrderClose("Dawnward", "Crook"));
        }
        // However the player stands, the battle may be left within the hold-off (and the jump
        // out that ends it): before, the raiders held off until the two minutes of a stalled
        // battle had passed, and came back the next turn.
        const bool mayLeave = FightUntil([&] { return Battle() != scene || scene->battleOver; },
                                         TScene::kHoldOffSeconds + 20.0f);
        ASSERT_TRUE(mayLeave) << "after " << scene->time - began << " s the battle still holds the player";
        if (temperament != LeaveAsSoonAsAllowed) {
            EXPECT_EQ(DrosskFighting(), 0) << "a raider is still at Glimmer";
            Fight(2.0f);
        }
        // Esc leaves the place.
        game.Key(27);
        ASSERT_TRUE(FastForwardUntil(game, [] { return !Battle() && g_mainView->state == GVSpace::StateSystem; },
                                     20.0f));
        EXPECT_EQ(Named("Rust Pack")->FindAncestor(KIND_CELESTIAL), nullptr) << "the pack still holds Glimmer";
        // Glimmer has had its battle of the year.
        EXPECT_EQ(static_cast<UCelestial*>(Named("Glimmer"))->battleDate, year);

        // The next press of End Turn runs the year: no battle opens at Glimmer again.
        PutMailAway();
        EndTurn();
        EXPECT_EQ(Battle(), nullptr);
        EXPECT_EQ(U("Date"), year + 1.0f);

        // The fleet can leave the system: Glimmer's gate is free.
        ASSERT_NO_FATAL_FAILURE(ToGalaxy());
        ASSERT_NO_FATAL_FAILURE(OrderFleetTo("Halvan"));
        EXPECT_FALSE(game.app->messageBox->visible);
        ASSERT_TRUE(game.Run(0.5f));
    }
}

// The battle saved and loaded back while the raiders jump out (as the jump begins, and after
// its first raider has gone): each save loads, saves again byte for byte, and the battle goes
// on to its end from it.
TEST_F(BattlesEnd, ABattleSavedWhileTheRaidersJumpOutLoadsBack)
{
    ASSERT_NO_FATAL_FAILURE(LoadTheGlimmerBattle());
    ASSERT_TRUE(FightUntil([] { return Ship("Blister") && Ship("Blister")->formation; }, TScene::kHoldOffSeconds + 10.0f))
        << "the raiders never made for their jump";
    for (const float wait : {0.0f, 1.0f, 2.5f}) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(Fight(wait));
        ASSERT_NE(Battle(), nullptr);
        ASSERT_TRUE(game.app->SaveGame("JUMPING"));
        const std::string saved = Bytes("JUMPING");
        ASSERT_TRUE(game.app->LoadGame("JUMPING")) << "a battle saved as the raiders jump does not load";
        ASSERT_TRUE(game.app->SaveGame("AGAIN"));
        EXPECT_EQ(WhereSavesPart(Bytes("AGAIN"), saved), "same");
    }
    TScene* scene = Battle();
    ASSERT_TRUE(FightUntil([&] { return Battle() != scene || scene->battleOver; }, 30.0f));
    EXPECT_EQ(DrosskFighting(), 0);
}

// A player who saves and loads the battle again and again (every twenty seconds) still comes
// to where it may be left: the quiet spell of the stalled battle goes on across the loads.
TEST_F(BattlesEnd, ABattleSavedAndLoadedAgainAndAgainStillMayBeLeft)
{
    ASSERT_NO_FATAL_FAILURE(LoadTheGlimmerBattle());
    const float began = Battle()->time;
    bool mayLeave = false;
    for (int round = 0; round < 12 && !mayLeave; ++round) {
        ASSERT_TRUE(game.app->SaveGame("AGAIN"));
        ASSERT_TRUE(game.app->LoadGame("AGAIN"));
        TScene* scene = Battle();
        ASSERT_NE(scene, nullptr);
        mayLeave = FightUntil([&] { return Battle() != scene || scene->battleOver; }, 20.0f);
    }
    ASSERT_TRUE(mayLeave) << "after " << (Battle() ? Battle()->time - began : 0.0f) << " s";
    EXPECT_LE(Battle()->time - began, TScene::kStallSeconds + 20.0f);
}

// A battle saved in its quiet spell (nobody has harmed anybody for nearly as long as a stalled
// battle may hold the player, though a shot struck a raider a moment ago and did it no harm)
// comes back with the spell as it stood: it may be left at the same scene time as the battle
// played on unsaved, a few seconds on. Counted from that harmless shot instead, the loaded
// battle held the player for another two minutes.
TEST_F(BattlesEnd, ABattleSavedInItsQuietSpellMayBeLeftWhenTheUnsavedOneMay)
{
    constexpr float kLeft = 5.0f; // seconds of the spell still to run
    float mayLeaveAt[2] = {};
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved and loaded" : "played on");
        if (!saved) {
            ASSERT_NO_FATAL_FAILURE(LoadTheGlimmerBattle());
        } else {
            ASSERT_TRUE(game.app->LoadGame("glimmer-fight"));
            ASSERT_TRUE(game.Run(0.5f));
        }
        TScene* scene = Battle();
        ASSERT_NE(scene, nullptr);
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            s->undamageable = true;
        // The raiders keep off the flagship (their hold-off, which makes the spell two hold-offs
        // longer, is under way).
        auto holdingOff = [&] {
            for (TShip* s = scene->firstShip; s; s = s->nextShip)
                if (s->holdingOffSince >= 0.0f && s->damageStage < 2)
                    return true;
            return false;
        };
        ASSERT_TRUE(FightUntil(holdingOff, TScene::kHoldOffSeconds)) << "no raider keeps off";
        const float spell = TScene::kStallSeconds + 2.0f * TScene::kHoldOffSeconds;
        scene->lastAttackTime = scene->time - (spell - kLeft);
        ASSERT_NE(Ship("Crook"), nullptr);
        Ship("Crook")->lastAttackByRace[g_universe->PlayersRace()] = scene->time - 1.0f;
        const float quietSince = scene->lastAttackTime;
        const float began = scene->time;
        if (saved) {
            ASSERT_TRUE(game.app->SaveGame("QUIET"));
            ASSERT_TRUE(game.app->LoadGame("QUIET"));
            scene = Battle();
            ASSERT_NE(scene, nullptr);
            EXPECT_EQ(scene->lastAttackTime, quietSince);
            EXPECT_EQ(scene->time, began);
            for (TShip* s = scene->firstShip; s; s = s->nextShip)
                EXPECT_TRUE(s->undamageable);
        }
        ASSERT_TRUE(FightUntil([&] { return Battle() != scene || scene->battleOver; }, 4.0f * kLeft))
            << "after " << scene->time - began << " s the battle still holds the player";
        ASSERT_EQ(Battle(), scene);
        EXPECT_TRUE(scene->stalled);
        mayLeaveAt[saved] = scene->time - began;
    }
    EXPECT_GE(mayLeaveAt[0], kLeft - 0.5f);
    EXPECT_EQ(mayLeaveAt[1], mayLeaveAt[0]);
}

// The flagship closing in on a raider holds within the band around it by an order that names
// the raider, whose record in the saved battle comes after the flagship's: the battle saved then
// loads back, the order names the raider again, and the file saved again is the same.
TEST_F(BattlesEnd, AnOrderNamingAShipWhoseRecordComesLaterLoadsBack)
{
    ASSERT_NO_FATAL_FAILURE(LoadTheGlimmerBattle());
    TScene* scene = Battle();
    TShip* flagship = Ship("Dawnward");
    TShip* raider = Ship("Blister");
    int flagshipAt = 0, raiderAt = 0, n = 0;
    for (DNode* node = scene->nodes.first; node; node = node->next, ++n) {
        flagshipAt = node == static_cast<DNode*>(flagship) ? n : flagshipAt;
        raiderAt = node == static_cast<DNode*>(raider) ? n : raiderAt;
    }
    ASSERT_LT(flagshipAt, raiderAt) << "the raider's record comes first";
    // The raider, brought near, holds still and takes no harm while the flagship (closing in
    // on it as the save has it) comes into its band.
    raider->Translate(VecSub(VecAdd(flagship->Centre(), PVector3{0.0f, 0.0f, 4000.0f}), raider->Centre()));
    ShipAI::Of(raider->shipAI)->pilot->forbid |= ShipPilot::kNoOrders;
    raider->ClearOrders();
    raider->undamageable = true;
    auto holdsNear = [&] {
        for (int i = 0; i < flagship->orderCount; ++i)
            if (flagship->orders[i].kind == TOrder::kStayNear && flagship->orders[i].object == raider)
                return true;
        return false;
    };
    ASSERT_TRUE(FightUntil(holdsNear, 25.0f)) << "the flagship never held near the raider";

    ASSERT_TRUE(game.app->SaveGame("HOLDING"));
    const std::string saved = Bytes("HOLDING");
    ASSERT_TRUE(game.app->LoadGame("HOLDING")) << "the battle does not load";
    flagship = Ship("Dawnward");
    raider = Ship("Blister");
    ASSERT_TRUE(flagship && raider);
    EXPECT_TRUE(holdsNear());
    ASSERT_TRUE(game.app->SaveGame("AGAIN"));
    EXPECT_EQ(WhereSavesPart(Bytes("AGAIN"), saved), "same");
}

// The Brood's Guard comes to Halvar, where an orbital hub of the player's stands beside the
// home guard; the guard is lost to the last ship. The battle ends as a lost one (the own list
// is empty and the hub, which takes no orders, holds nobody) and the system view comes back.
TEST_F(BattlesEnd, ABattleLostToTheLastShipEndsThoughAStationStillStands)
{
    UEntity* halvar = Named("Halvar");
    auto* hub = new UShip();
    hub->Init();
    hub->SetName("Halvar Hub");
    ASSERT_TRUE(hub->SetClass(20));
    ASSERT_TRUE(hub->SetRace(g_universe->PlayersRace()));
    hub->SetParent(halvar, 0);
    Named("Brood Guard")->SetParent(halvar, 0);
    ASSERT_TRUE(game.Run(0.5f));
    PutMailAway();
    EndTurn();
    ASSERT_TRUE(RunIntoBattle(game, 30.0f)) << "the Brood's attack opened no battle";
    ASSERT_EQ(Battle()->location, halvar);
    TScene* scene = Battle();
    auto* screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(Ship("Halvar Hub"), nullptr);
    ASSERT_TRUE(game.Run(1.0f));
    ASSERT_NO_FATAL_FAILURE(HurtOwnList());
    ASSERT_TRUE(FightUntil([&] { return Battle() != scene || screen->ownCount == 0; }, 10.0f));
    ASSERT_TRUE(FightUntil([&] { return Battle() != scene; }, GVSpace::kDefeatSeconds + 30.0f))
        << "the lost battle runs on with an empty list of own ships";
    ASSERT_TRUE(FastForwardUntil(game, [] { return !Battle() && g_mainView->state == GVSpace::StateSystem; }, 20.0f));
    EXPECT_NE(Named("Halvar Hub"), nullptr);
}

} // namespace battlesend
