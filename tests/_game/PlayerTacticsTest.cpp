// The player's tactics in the demo battle at Ashmere, on the real game headless: a ship given
// Close In flies to short range of its target and stays there.

#include "DemoBattleFixture.h"

#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "engine/DMath.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiWindow.h"
#include "screens/GIPause.h"
#include "screens/GITactics.h"
#include "platform/PKeys.h"
#include "support/BattleOrders.h"
#include "screens/PlayerCommand.h"
#include "tactics/TFormation.h"
#include "script/VarTree.h"

TEST_F(DemoBattle, CloseInTakesTheShipToShortRangeOfItsTargetAndKeepsItThere)
{
    TShip* flagship = Ship("Dawnward");
    TShip* raider = Ship("Gnash");
    ASSERT_TRUE(flagship && raider);
    // The raider holds still where it is and takes no harm: its pilot gives it no orders, so
    // only the flagship's flight closes the distance, and the flagship's guns do not end the
    // chase before it is there.
    ASSERT_NE(raider->shipAI, nullptr);
    ShipPilot* raiderPilot = ShipAI::Of(raider->shipAI)->pilot.get();
    ASSERT_NE(raiderPilot, nullptr);
    raiderPilot->forbid |= ShipPilot::kNoOrders;
    raider->undamageable = true;
    auto distance = [&] { return VecLength(VecSub(flagship->Centre(), raider->Centre())); };
    ASSERT_GT(flagship->RangeClassTo(raider), 3) << "the raider starts at long range";

    PlayerCommand* closeIn = PlayerCommand::Find("Player_Close");
    ASSERT_NE(closeIn, nullptr);
    closeIn->Issue(flagship, raider);
    // The briefing that holds the battle after its first minute is read and closed.
    auto readBriefing = [&] { ReadBriefing(); };
    ASSERT_TRUE(WaitUntil(
        [&] {
            readBriefing();
            return flagship->RangeClassTo(raider) <= 2;
        },
        60.0f))
        << "still " << distance() << " away";
    // There it stays, within the band the tactic keeps around its target.
    for (int look = 0; look < 8; ++look) {
        WaitUntil([&] {
            readBriefing();
            return false;
        }, 1.0f);
        EXPECT_LE(flagship->RangeClassTo(raider), 2) << look << " s on, " << distance() << " away";
    }
    EXPECT_NE(flagship->command, nullptr);
}

// Run Away and Recon report their task done after their time, and the report ends the
// command: the ship runs it no more, and the player has the ship again (its pilot takes no
// orders of its own). The player's race has no tactic of its own to hear the report.
TEST_F(DemoBattle, RunAwayAndReconEndWhenTheirTaskIsDone)
{
    TShip* raider = Ship("Gnash");
    ASSERT_TRUE(raider);
    raider->undamageable = true;
    struct Case {
        const char* ship;
        const char* command;
        float lasts; // seconds of battle until it reports its task done
    } cases[] = {{"Harrier", "Player_Runaway", 30.0f}, {"Dawnward", "Player_Recon", 40.0f}};
    for (const Case& c : cases) {
        TShip* ship = Ship(c.ship);
        ASSERT_NE(ship, nullptr) << c.ship;
        ship->undamageable = true;
        PlayerCommand::Find(c.command)->Issue(ship, raider);
        ASSERT_NE(ship->command, nullptr) << c.command;
    }
    auto readBriefing = [&] {
        ReadBriefing();
        return false;
    };
    WaitUntil(readBriefing, 25.0f);
    for (const Case& c : cases)
        EXPECT_NE(Ship(c.ship)->command, nullptr) << c.command << " ended before its time";
    WaitUntil(readBriefing, 20.0f);
    for (const Case& c : cases) {
        TShip* ship = Ship(c.ship);
        ASSERT_NE(ship, nullptr) << c.ship;
        EXPECT_EQ(ship->command, nullptr) << c.command << " still runs after " << c.lasts << " s";
        EXPECT_EQ(ship->GetVarValue("commandid"), 0.0f) << c.command;
        EXPECT_NE(ShipAI::Of(ship->shipAI)->pilot->forbid & ShipPilot::kNoOrders, 0) << c.command << ": the pilot still flies";
    }
}

// A ship of a formation given Close In flies on to its target when the formation is split,
// whether it followed the leader then or flew its command: split off, it does not stand still
// with its command still lit.
TEST_F(DemoBattle, CloseInFliesOnWhenTheFormationItFollowedIsSplit)
{
    TShip* raider = Ship("Gnash");
    ASSERT_TRUE(raider);
    ShipPilot* raiderPilot = ShipAI::Of(raider->shipAI)->pilot.get();
    ASSERT_NE(raiderPilot, nullptr);
    raiderPilot->forbid |= ShipPilot::kNoOrders;
    raider->undamageable = true;
    std::vector<TShip*> own;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == g_universe->PlayersRace() && s->shipAI && s->CanManoeuvre() && s->Can(CapSelectable))
            own.push_back(s);
    ASSERT_GE(own.size(), 2u);
    own.resize(2);
    auto* formation = new TFormation();
    ASSERT_TRUE(formation->Init(scene));
    for (TShip* s : own) {
        s->undamageable = true;
        formation->AddMember(s);
    }
    formation->Arrange(false);
    ASSERT_NE(formation->leader, nullptr);
    TShip* ship = own[0] == formation->leader ? own[1] : own[0];
    ASSERT_TRUE(ShipAI::Of(ship->shipAI)->IsFollowing());

    PlayerCommand::Find("Player_Close")->Issue(ship, raider);
    ASSERT_NE(ship->command, nullptr);
    // The formation re-arranges (a member lost, as in a fight) and takes the ship in again.
    formation->Arrange(false);
    ASSERT_TRUE(ShipAI::Of(ship->shipAI)->IsFollowing());
    ASSERT_TRUE(Wait(2.0f));
    ASSERT_EQ(ship->formation, formation);
    // Split, as the ship panel's Formation button splits it.
    delete formation;
    ASSERT_EQ(ship->formation, nullptr);
    ASSERT_NE(ship->command, nullptr) << "the command runs on";
    EXPECT_EQ(ShipAI::Of(ship->shipAI)->pilot->forbid & ShipPilot::kNoOrders, 0)
        << "the pilot still flies the command";
    const float before = VecLength(VecSub(ship->Centre(), raider->Centre()));
    ASSERT_GT(ship->RangeClassTo(raider), 2) << "still on the way";
    WaitUntil(
        [&] {
            ReadBriefing();
            return false;
        },
        10.0f);
    const float after = VecLength(VecSub(ship->Centre(), raider->Centre()));
    EXPECT_LT(after, before - 1000.0f) << "from " << before << " to " << after;
    EXPECT_GT(ship->orderCount, 0);
}

// A raider told to fall back keeps away for half a minute and then jumps out of the battle
// (a fast drone would otherwise hang about out of reach and hold the battle open); a ship of
// the player's race falls back and stays.
TEST_F(DemoBattle, ARaiderThatFallsBackLeavesTheBattleAndTheCommandersShipStays)
{
    TShip* raider = Ship("Gnash");
    TShip* own = Ship("Harrier");
    ASSERT_TRUE(raider && own);
    raider->undamageable = true;
    own->undamageable = true;
    // As the race's tactic gives it (SendCommand): with a parameter pool, which starts it.
    VarTree params;
    raider->SetCommand("Withdraw", 1.0f, &params);
    own->SetCommand("Withdraw", 1.0f, &params);
    ASSERT_NE(raider->command, nullptr);
    auto readBriefing = [&] {
        ReadBriefing();
        return false;
    };
    WaitUntil(readBriefing, 20.0f);
    EXPECT_EQ(Ship("Gnash"), raider) << "gone before it fell back for long";
    EXPECT_TRUE(WaitUntil([&] { return readBriefing() || Ship("Gnash") == nullptr; }, 30.0f))
        << "the raider still hangs about";
    EXPECT_EQ(Ship("Harrier"), own);
}

// Ships given Close In and then moved as a group with Shift held: the move is the player's
// latest order, so the tactic ends and each ship flies to its place of the group, instead of
// the tactic steering it straight back onto its target.
TEST_F(DemoBattle, AGroupMoveEndsTheTacticTheShipsWereGivenAndTakesThemToThePoint)
{
    auto* hud = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
    ASSERT_NE(hud, nullptr);
    auto readBriefing = [&] {
        ReadBriefing();
        return false;
    };
    gamerun::OrderEveryShipToClose(game, hud);
    readBriefing();
    // The first ship of the list, clicked, and Shift held with the pointer in the view.
    TShip* ship = hud->shipPanels[0]->ship;
    ASSERT_NE(ship, nullptr);
    ship->undamageable = true;
    ASSERT_NE(ship->command, nullptr) << "Close In runs";
    gamerun::ClickPanelWindow(game, hud->shipPanels[0]->window, 90, 20);
    ASSERT_TRUE(game.Run(0.6f));
    ASSERT_EQ(scene->firstSelected, ship);
    ASSERT_EQ(scene->selectedCount, 1);
    game.Move(300, 200);
    game.Frame();
    game.Post(WM_KEYDOWN, VK_SHIFT, 0);
    game.Frame();
    ASSERT_TRUE(scene->groupMove);
    game.Move(320, 210);
    game.Run(0.2f);
    game.Post(WM_KEYUP, VK_SHIFT, 0);
    game.Frame();
    ASSERT_FALSE(scene->groupMove);
    const PVector3 point = scene->groupTarget;
    EXPECT_EQ(ship->command, nullptr) << "the tactic ends with the move";
    ASSERT_GE(ship->orderCount, 1);
    EXPECT_EQ(ship->orders[0].kind, TOrder::kGoTo);
    EXPECT_LT(VecLength(VecSub(ship->orders[0].point, point)), 1.0f);
    const float startApart = VecLength(VecSub(ship->Centre(), point));
    // A few seconds on the ship still flies to the point, and is nearer to it.
    WaitUntil(readBriefing, 6.0f);
    ASSERT_GE(ship->orderCount, 1);
    EXPECT_EQ(ship->orders[0].kind, TOrder::kGoTo) << "the move still stands";
    EXPECT_EQ(ship->command, nullptr);
    EXPECT_LT(VecLength(VecSub(ship->Centre(), point)), startApart);
}
