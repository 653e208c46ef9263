// The Tallow Keep played on the real game, headless, as a player meets it: the carrier's
// mayday in the inbox on the first turn after the opening battle names Kiln's moon Clinker,
// the galaxy map lists Clinker among Cinderfall's bodies, and the flotilla brought there in
// the system view (the planet panel's fleet order, then a turn) or sent by the mission panel's
// Accept meets her. In the battle the Brood's tender closes on the lamed carrier and sends its
// boarding pinnaces; the player selects the ship nearest her in the ship list and presses B,
// and the flotilla's marines cross by transport until one party has docked, blasted a pinnace
// off her hull and brought her engines back. With the tender burned she is saved, and jumps
// out for Halvar's yards. Left alone, the boarders take her, her Wasps turn on the flotilla
// and she goes to Gorrow with the Brood; with the tender burned and nobody sent across, she
// drifts without engines and her captain gives her up. Either way the evaluation names the
// outcome and the strategic game takes the next turn.

#include "screens/GIBriefing.h"
#include "screens/GINpcDialog.h"
#include "script/ExprParser.h"
#include "engine/DMath.h"
#include "screens/GITacticsCommandPanel.h"
#include "strategy/UCelestial.h"
#include "strategy/URaceUnit.h"
#include "tactics/TShot.h"

#include <cctype>
#include <memory>
#include <string>
#include "support/StrategyPlay.h"

using namespace gamerun;

namespace tallowkeep {

constexpr int kMission = 23;

class TallowKeep : public StrategyPlay {
protected:
    // The mayday, on the first turn after the opening battle: it names Clinker, and the
    // mission waits there.
    // From the galaxy map the view is taken down to Clinker, and rests there a second.
    void ViewTakenDownToClinker()
    {
        ToGalaxy();
        g_mainView->SetTarget(clinker);
        ASSERT_TRUE(FastForwardUntil(
            game,
            [&] {
                return g_universe->nActMission != 0 ||
                       (g_mainView->location == clinker && !g_mainView->target && g_mainView->IsNotInTransition());
            },
            90.0f))
            << "the view did not come to rest at Clinker (state " << g_mainView->state << ")";
        game.Run(1.0f);
    }

    void HearTheMayday()
    {
        EndTurnsUntil([] { return Mail("MAIL_Keep_Mayday") != nullptr; }, 3);
        UHistoryEvent* mayday = Mail("MAIL_Keep_Mayday");
        ASSERT_NE(mayday, nullptr) << "no mayday from the Keep";
        EXPECT_STREQ(mayday->GetTitle(), TextList::Lookup("New mission"));
        EXPECT_NE(std::string(TextList::Lookup("MAIL_Keep_Mayday")).find("Clinker"), std::string::npos);
        clinker = Named("Clinker");
        ASSERT_NE(clinker, nullptr);
        EXPECT_EQ(clinker->hasStoryMission, kMission) << "the mission does not wait where the mayday says";
        PutMailAway();
    }

    // From the new game's galaxy map to the battle at Clinker, all by clicks: the map's list
    // of Cinderfall names the moon, the system view's planet list selects it, the planet
    // panel's fleet order brings the flotilla there, and the turn opens the battle.
    void ReachTheKeep(bool farOut = false)
    {
        ASSERT_NO_FATAL_FAILURE(HearTheMayday());
        if (farOut)
            SendTheFlotillaFarOut();
        ToGalaxy();
        ClickIcon("Cinderfall", false);
        GIGalaxyFleetPanel* bodies = g_mainView->galaxyScreen->fleetPanel;
        ASSERT_TRUE(bodies->visible);
        std::string rows;
        for (int row = 0; row < bodies->list->RowCount(); ++row)
            rows += CellText(bodies->list, 0, row) + ";";
        for (char& c : rows)
            c = char(std::toupper(static_cast<unsigned char>(c))); // the game's lettering
        EXPECT_NE(rows.find("CLINKER;"), std::string::npos) << "the galaxy map's list of Cinderfall leaves Clinker out: " << rows;
        IntoSystem("Cinderfall");
        ASSERT_NO_FATAL_FAILURE(ClickPlanetRow("Clinker"));
        GISystem* screen = SystemScreen();
        DGuiComponent* bring = screen->planetPanel->fleetButt;
        ASSERT_TRUE(bring->IsShown()) << "no fleet order for Clinker";
        ClickIn(screen->window, bring);
        ASSERT_EQ(Flotilla()->Parent(), clinker) << "the flotilla did not go to Clinker";
        ClickBar("turnButt");
        ASSERT_TRUE(RunIntoBattle(game, 20.0f)) << "the turn at Clinker opened no battle";
        ASSERT_EQ(g_universe->nActMission, kMission);
        ASSERT_EQ(Battle()->location, clinker);
        ASSERT_TRUE(game.Run(1.0f));
        MeetHer();
    }

    // The same by the mission panel of Clinker: its Accept sends the flotilla.
    void AcceptAtClinker()
    {
        ASSERT_NO_FATAL_FAILURE(HearTheMayday());
        ToGalaxy();
        IntoSystem("Cinderfall");
        ASSERT_NO_FATAL_FAILURE(ClickPlanetRow("Clinker"));
        GISystem* screen = SystemScreen();
        GIMissionPanel* panel = screen->missionPanel;
        ASSERT_TRUE(panel->visible) << "Clinker offers no mission";
        ASSERT_EQ(panel->entries.size(), 1u);
        ASSERT_EQ(panel->entries[0].place, clinker);
        DGuiComponent* accept = screen->window->FindComponent("mission_acceptButt");
        ASSERT_TRUE(accept->IsShown());
        ClickIn(screen->window, accept);
        ASSERT_TRUE(RunIntoBattle(game, 20.0f));
        ASSERT_EQ(g_universe->nActMission, kMission);
        ASSERT_EQ(Battle()->location, clinker);
        ASSERT_TRUE(game.Run(1.0f));
        MeetHer();
    }

    void MeetHer()
    {
        ASSERT_NE(Ship("Tallow Keep"), nullptr);
        ASSERT_NE(Ship("Gullet"), nullptr);
        ASSERT_NE(Ship("Dawnward"), nullptr);
    }

    // Battle time in coarse frames, the briefing read whenever it opens.
    template <class Condition> bool FightReading(Condition done, float limit)
    {
        return FightUntil(
            [&] {
                ReadStatus();
                return done();
            },
            limit);
    }

    // The player's ship nearest the carrier, chosen in the ship list.
    TShip* SelectNearestToTheKeep()
    {
        TShip* keep = Ship("Tallow Keep");
        auto* screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
        if (!screen || !keep)
            return nullptr;
        GITacticsPanel* best = nullptr;
        float nearest = 1e30f;
        for (GITacticsPanel* p : screen->shipPanels) {
            if (!p || !p->ship || p->ship == keep || p->ship->IsBoat())
                continue;
            const float* a = p->ship->entity->Position;
            const float* b = keep->entity->Position;
            const float d = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            if (d < nearest) {
                nearest = d;
                best = p;
            }
        }
        if (!best)
            return nullptr;
        game.step = 1.0f / 30.0f;
        ClickWindow(best->window, 90, 20);
        game.Run(0.3f);
        return best->ship;
    }

    // The turn after: the mission is over, Clinker offers it no more, the flotilla sails on.
    void NextTurnHoldsNoMission()
    {
        PutMailAway();
        EndTurn();
        EXPECT_EQ(g_universe->nActMission, 0);
        EXPECT_EQ(clinker->hasStoryMission, 0) << "Clinker still holds the mission";
        EXPECT_NE(Named("Dawnward"), nullptr);
    }

    // A commander who gives orders and nothing else: every warship of the flotilla is sent at
    // the tender (then at whatever raider is left), and the ship nearest the carrier sends
    // marines across with B whenever a party is ready; she must be saved.
    void CommandTheFlotilla()
    {
        auto enemies = [] {
            std::vector<TShip*> out;
            for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
                if (s->RaceIndex() == 1 && !s->IsBoat() && s->damageStage < 2 && s->entity)
                    out.push_back(s);
            return out;
        };
        auto settled = [] {
            return M(kMission, "Saved") != 0.0f || M(kMission, "Captured") != 0.0f || M(kMission, "Abandoned") != 0.0f ||
                   M(kMission, "Objective1") != 0.0f;
        };
        for (float t = 0.0f; t < 400.0f && !settled() && Battle(); t += 2.0f) {
            ReadStatus();
            TShip* keep = Ship("Tallow Keep");
            // Marines across once the pods fly, from the ship nearest her.
            if (keep && M(kMission, "Stage") >= 2.0f && M(kMission, "PartyReady") == 1.0f) {
                TShip* sender = SelectNearestToTheKeep();
                if (sender && Battle()->firstSelected == sender) {
                    game.Key('B');
                    game.Frame();
                }
            }
            // The warships at the tender first, then at the raiders.
            TShip* gullet = Ship("Gullet");
            TShip* aim = gullet && gullet->damageStage < 2 ? gullet : nullptr;
            for (TShip* own = Battle()->firstShip; own; own = own->nextShip) {
                if (own->RaceIndex() != 0 || own->IsBoat() || own->damageStage >= 2 || own == keep)
                    continue;
                TShip* target = aim;
                if (!target)
                    for (TShip* e : enemies())
                        if (!target || VecLength(VecSub(e->Centre(), own->Centre())) <
                                           VecLength(VecSub(target->Centre(), own->Centre())))
                            target = e;
                if (target && (!own->command || CommandTarget(own) != target)) {
                    ASSERT_NO_FATAL_FAILURE(OrderClose(own->entity->Name(), target->entity->Name()));
                }
            }
            ASSERT_TRUE(Fight(2.0f));
        }
        EXPECT_GT(M(kMission, "PartiesDocked"), 0.0f) << "no party docked";
        EXPECT_EQ(M(kMission, "Captured"), 0.0f) << "the boarders took her";
        EXPECT_EQ(M(kMission, "Abandoned"), 0.0f) << "her captain gave her up";
        EXPECT_EQ(M(kMission, "Saved"), 1.0f) << "she was never saved";
        EXPECT_EQ(M(kMission, "Objective1"), 1.0f);
        EXPECT_EQ(M(kMission, "Objective3"), 1.0f);
    }

    UEntity* clinker = nullptr;
};

TEST_F(TallowKeep, MarinesClearHerDecksAndSheJumpsForHalvar)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheKeep());
    EvaluationReader reader(3);
    reader.Show();
    // The tender is a stranger until it opens its bay; the carrier is lamed and dark.
    EXPECT_EQ(Ship("Tallow Keep")->dodgeEnabled, 0);
    EXPECT_EQ(Ship("Gullet")->identifiedBy[0], 0);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") >= 2.0f; }, 60.0f)) << "no pods left the Gullet";
    EXPECT_NE(Ship("Gullet")->identifiedBy[0], 0);
    // Marines across as soon as the pods fly, a party every quarter minute, until one has
    // docked and blasted a pinnace off her hull.
    auto cleared = [] { return M(kMission, "Cleared") > 0.0f; };
    for (int parties = 0; parties < 12 && !cleared() && M(kMission, "Captured") == 0.0f; ++parties) {
        ASSERT_TRUE(FightReading([&] { return M(kMission, "PartyReady") == 1.0f || cleared(); }, 20.0f))
            << "the next party was never ready";
        if (cleared())
            break;
        TShip* sender = SelectNearestToTheKeep();
        ASSERT_NE(sender, nullptr);
        ASSERT_EQ(Battle()->firstSelected, sender);
        game.Key('B');
        game.Frame();
        ASSERT_TRUE(Fight(6.0f));
    }
    ASSERT_EQ(M(kMission, "Captured"), 0.0f) << "the boarders took her first";
    ASSERT_TRUE(FightReading([] { return M(kMission, "Boarded") > 0.0f; }, 60.0f)) << "no pinnace reached her";
    EXPECT_GT(M(kMission, "Parties"), 0.0f) << "no party left";
    ASSERT_GT(M(kMission, "PartiesDocked"), 0.0f) << "no party docked";
    EXPECT_GT(M(kMission, "Cleared"), 0.0f) << "no pinnace was blasted off her hull";
    EXPECT_EQ(M(kMission, "Repaired"), 1.0f);
    EXPECT_EQ(M(kMission, "Objective3"), 1.0f);
    EXPECT_EQ(M(kMission, "Saved"), 0.0f) << "saved with the tender still there";

    // The flotilla's guns burn the tender, and the pinnaces still aboard die with it: she is
    // saved, clears her decks and jumps out for Halvar.
    Hurt("Gullet", 1.0f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Saved") == 1.0f; }, 30.0f));
    EXPECT_EQ(M(kMission, "Objective1"), 1.0f);
    EXPECT_EQ(M(kMission, "Objective2"), 1.0f);
    EndAndEvaluate(reader, 120.0f);
    EXPECT_EQ(M(kMission, "Home"), 1.0f) << "she never jumped";
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Keep_Home"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Keep_Taken"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Keep_Gullet"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Keep_Marines"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Keep_Veterans"));

    // The strategic game: the carrier lies at Halvar's yards, the Concord's.
    UEntity* keep = AnyNamed("Tallow Keep");
    ASSERT_NE(keep, nullptr) << "the carrier left with the mission";
    EXPECT_EQ(keep->Parent(), Named("Halvar"));
    NextTurnHoldsNoMission();
    EXPECT_EQ(AnyNamed("Tallow Keep"), keep);
}

// The tender, half its hull shot off, runs for home; the flotilla's guns burn it before it
// can jump. Burned as it ran, it is gone all the same: with the marines aboard she is saved
// (she was left waiting for ever, neither saved nor adrift).
TEST_F(TallowKeep, TheTenderBurnedAsItRunsStillLeavesHerSaved)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheKeep());
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") >= 2.0f; }, 60.0f)) << "no pods left the Gullet";
    for (int parties = 0; parties < 12 && M(kMission, "PartiesDocked") == 0.0f && M(kMission, "Captured") == 0.0f;
         ++parties) {
        ASSERT_TRUE(FightReading([] { return M(kMission, "PartyReady") == 1.0f; }, 20.0f));
        ASSERT_NE(SelectNearestToTheKeep(), nullptr);
        game.Key('B');
        game.Frame();
        FightReading([] { return M(kMission, "PartiesDocked") > 0.0f; }, 16.0f);
    }
    ASSERT_GT(M(kMission, "PartiesDocked"), 0.0f) << "no party docked";
    Hurt("Gullet", 0.6f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "GulletFled") == 1.0f; }, 10.0f)) << "the tender never ran";
    Hurt("Gullet", 1.0f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Saved") == 1.0f || M(kMission, "Captured") == 1.0f; }, 60.0f))
        << "she was neither saved nor taken";
    EXPECT_EQ(M(kMission, "Saved"), 1.0f);
    EXPECT_EQ(M(kMission, "GulletBurned"), 1.0f);
    EXPECT_EQ(M(kMission, "Objective1"), 1.0f);
    EXPECT_EQ(M(kMission, "Objective2"), 1.0f);
}

TEST_F(TallowKeep, LeftAloneSheIsTakenAndGoesToGorrow)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheKeep());
    EvaluationReader reader(3);
    reader.Show();
    ASSERT_TRUE(FightReading([] { return M(kMission, "Boarded") > 0.0f; }, 90.0f)) << "no pinnace reached her";
    // Nobody goes across: her crew asks whether to give her up, gets no answer in time and
    // fights on, deck by deck, until the boarders hold her.
    ASSERT_TRUE(FightReading([] { return M(kMission, "Captured") == 1.0f; }, 150.0f)) << "the boarders never took her";
    EXPECT_EQ(M(kMission, "Asked"), 1.0f);
    EXPECT_EQ(M(kMission, "Abandoned"), 0.0f);
    EXPECT_EQ(M(kMission, "Objective1"), 2.0f);
    EXPECT_EQ(M(kMission, "PartiesDocked"), 0.0f);

    EndAndEvaluate(reader, 120.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Keep_Taken"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Keep_Home"));
    EXPECT_FALSE(HoldsText(reader.conclusions, "EV_Keep_Marines"));
    EXPECT_FALSE(HoldsText(reader.conclusions, "EV_Keep_Veterans"));

    UEntity* keep = AnyNamed("Tallow Keep");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->Parent(), Named("Gorrow"));
    // She is the Brood's now: no ship of the player's stands at Gorrow among the Brood, and
    // no battle there is asked for in the turns that follow (none could be shown off the map).
    EXPECT_EQ(RaceOf(keep), 1) << "she went to Gorrow as the player's";
    auto* gorrow = dynamic_cast<UCelestial*>(Named("Gorrow"));
    ASSERT_NE(gorrow, nullptr);
    NextTurnHoldsNoMission();
    PutMailAway();
    EndTurn();
    EXPECT_EQ(gorrow->battleDate, UCelestial::kAbsent) << "a battle at Gorrow was asked for";
    EXPECT_EQ(RaceOf(keep), 1);
}

// The view taken down to Clinker while the flotilla waits at Halvar (a list page's or a
// panel's way to a place) looks at the moon: the mission waits for the flotilla. Begun there,
// her battle held only the Keep and the Brood, who want her whole: nobody fought, nothing
// ended it and it could not be left.
TEST_F(TallowKeep, TheViewTakenDownToClinkerWithoutTheFlotillaBeginsNoBattle)
{
    ASSERT_NO_FATAL_FAILURE(HearTheMayday());
    Flotilla()->SetParent(Named("Halvar"), 0);
    ASSERT_NO_FATAL_FAILURE(ViewTakenDownToClinker());
    EXPECT_EQ(g_universe->nActMission, 0) << "the mission began without the flotilla";
    EXPECT_EQ(Ship("Tallow Keep"), nullptr) << "a battle began with none of the player's ships";
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem) << "the place's page is not shown";
    EXPECT_TRUE(g_mainView->date->visible && g_mainView->date->backButt->IsShown()) << "no way back";
    EXPECT_EQ(clinker->hasStoryMission, kMission) << "the mission no longer waits at Clinker";
    // Accepted from the mission panel, it begins with the flotilla there.
    Flotilla()->SetParent(Named("Kiln"), 0);
    ToGalaxy();
    IntoSystem("Cinderfall");
    ASSERT_NO_FATAL_FAILURE(ClickPlanetRow("Clinker"));
    GISystem* screen = SystemScreen();
    ASSERT_TRUE(screen->missionPanel->visible) << "Clinker offers no mission";
    DGuiComponent* accept = screen->window->FindComponent("mission_acceptButt");
    ASSERT_TRUE(accept->IsShown());
    ClickIn(screen->window, accept);
    ASSERT_TRUE(RunIntoBattle(game, 20.0f));
    ASSERT_EQ(g_universe->nActMission, kMission);
    ASSERT_TRUE(game.Run(1.0f));
    MeetHer();
}

// The view taken down to Clinker while the flotilla is elsewhere in the Cinderfall system: the
// place is looked at, and its page offers Accept, on the mission panel and in the briefing.
// Accepted there, the flotilla comes, and the view leaves the place and comes back down with
// it: the mission begins (the view stood at the place in the flight's screen before, with no
// battle and no way on).
class TallowKeepLookedAt : public TallowKeep, public testing::WithParamInterface<bool> {};

TEST_P(TallowKeepLookedAt, AcceptedOnThePageOfClinkerTheMissionBeginsWithTheFlotilla)
{
    const bool briefed = GetParam();
    ASSERT_NO_FATAL_FAILURE(HearTheMayday());
    Flotilla()->SetParent(Named("Kiln"), 0);
    ASSERT_NO_FATAL_FAILURE(ViewTakenDownToClinker());
    ASSERT_EQ(g_universe->nActMission, 0) << "the mission began without the flotilla";
    ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
    GISystem* screen = SystemScreen();
    ASSERT_TRUE(screen->missionPanel->visible) << "Clinker's page offers no mission";
    if (briefed) {
        ClickIn(screen->window, screen->window->FindComponent("mission_briefButt"));
        ASSERT_TRUE(game.Run(0.3f));
        GIBriefing* briefing = g_mainView->briefingScreen;
        ASSERT_TRUE(briefing && briefing->visible) << "no briefing";
        ClickIn(briefing->window, briefing->acceptButton);
    } else {
        DGuiComponent* accept = screen->window->FindComponent("mission_acceptButt");
        ASSERT_TRUE(accept && accept->IsShown());
        ClickIn(screen->window, accept);
    }
    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_universe->nActMission == kMission && Ship("Tallow Keep"); }, 90.0f))
        << "the mission did not begin (state " << g_mainView->state << ", mode " << g_mainView->mode << ")";
    ASSERT_TRUE(RunIntoBattle(game, 20.0f));
    EXPECT_EQ(Flotilla()->Parent(), clinker);
    EXPECT_EQ(Battle()->location, clinker);
}

INSTANTIATE_TEST_SUITE_P(OnThePanelAndInTheBriefing, TallowKeepLookedAt, testing::Bool());

TEST_F(TallowKeep, HerCaptainGivesHerUpAndHerCrewScuttlesHer)
{
    ASSERT_NO_FATAL_FAILURE(AcceptAtClinker());
    EvaluationReader reader(3);
    reader.Show();
    // The boarders fight her crew down until her captain asks; the player answers "Abandon
    // ship" on the radio.
    ASSERT_TRUE(FightReading([] { return M(kMission, "Asked") == 1.0f; }, 150.0f)) << "her captain never asked";
    game.step = 1.0f / 30.0f;
    ASSERT_TRUE(game.Run(0.5f));
    GINpcDialog* dialogs = g_mainView->dialogScreen;
    ASSERT_NE(dialogs, nullptr);
    DGuiContainer* abandon = dialogs->optionButtons[0];
    ASSERT_TRUE(abandon->IsShown()) << "no answer offered";
    game.Click(int(dialogs->window->X() + abandon->def.x) + abandon->def.w / 2,
               int(dialogs->window->Y() + abandon->def.y) + abandon->def.h / 2);
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_EQ(M(kMission, "Abandoned"), 1.0f);
    EXPECT_EQ(M(kMission, "Objective1"), 2.0f);
    // Her crew leaves by transport for the flagship; then she is scuttled.
    ASSERT_TRUE(FightReading([] { return Ship("Tallow Keep") == nullptr || Ship("Tallow Keep")->damageStage >= 2; }, 30.0f))
        << "she was never scuttled";
    EXPECT_EQ(M(kMission, "Captured"), 0.0f);

    EndAndEvaluate(reader, 120.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Keep_Scuttled"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Keep_Taken"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Keep_Home"));
    NextTurnHoldsNoMission();
}

// The flotilla's guns burn the tender before its pinnaces have done their work, and they die
// with it; but nobody goes across: her engines stay dead, she drifts, her captain says what
// she needs and, a minute later with no one sent, gives her up. Her crew scuttles her.
TEST_F(TallowKeep, GunsAloneLeaveHerAdriftAndHerCaptainGivesHerUp)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheKeep());
    EvaluationReader reader(3);
    reader.Show();
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") >= 2.0f; }, 60.0f)) << "no pods left the Gullet";
    Hurt("Gullet", 1.0f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Adrift") == 1.0f; }, 20.0f)) << "she was saved with dead engines";
    EXPECT_EQ(M(kMission, "GulletBurned"), 1.0f);
    EXPECT_EQ(M(kMission, "Saved"), 0.0f);
    EXPECT_EQ(M(kMission, "Repaired"), 0.0f);
    ASSERT_TRUE(FightReading([] { return M(kMission, "Abandoned") == 1.0f || M(kMission, "Saved") == 1.0f; }, 90.0f))
        << "her captain never gave her up";
    EXPECT_EQ(M(kMission, "Saved"), 0.0f);
    EXPECT_EQ(M(kMission, "Objective1"), 2.0f);
    EXPECT_EQ(M(kMission, "Objective3"), 2.0f) << "the marines' objective is not failed";

    EndAndEvaluate(reader, 120.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Keep_Scuttled"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Keep_Home"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Keep_Gullet"));
    NextTurnHoldsNoMission();
}

// Played by a commander who gives orders and nothing else (the tender burns or runs, the
// parties clear her decks and raise her engines): she is saved, won by orders alone.
TEST_F(TallowKeep, ACommanderWhoSendsMarinesAndBurnsTheTenderSavesHer)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheKeep());
    ASSERT_NO_FATAL_FAILURE(CommandTheFlotilla());
}

// The flotilla last fought far out at another place, and its ships still stand there: it
// comes in at the mission's own jump point within reach of her all the same (left far out,
// no transport could reach her before the boarders took her), and the commander saves her.
TEST_F(TallowKeep, AFlotillaThatLastFoughtFarOutStillComesInWithinReachOfHer)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheKeep(true));
    ASSERT_TRUE(Fight(8.0f));
    TShip* keep = Ship("Tallow Keep");
    ASSERT_NE(keep, nullptr);
    float nearest = 1e30f;
    for (TShip* s = Battle()->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == 0 && s != keep && !s->IsBoat())
            nearest = std::min(nearest, VecLength(VecSub(s->Centre(), keep->Centre())));
    EXPECT_LT(nearest, 7000.0f) << "no ship of the flotilla within reach of her";
    ASSERT_NO_FATAL_FAILURE(CommandTheFlotilla());
}

// Only the parties the player sends across with B are marines: a transport that reaches her
// another way (sent by a script, a command or an order of the player's own race) brings her
// no party, and a player who never pressed B cannot win her by it.
// Transports berth at a dock: while she has none (her dock turned into a breach), B sends no
// party; with her dock back, it does.
TEST_F(TallowKeep, WithoutADockOfHersBSendsNoParty)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheKeep());
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") >= 2.0f; }, 60.0f)) << "no pods left the Gullet";
    TShip* keep = Ship("Tallow Keep");
    ASSERT_NE(keep, nullptr);
    std::vector<TDockPoint*> docks;
    for (int i = 0; i < keep->dockPointCount; ++i)
        if (keep->dockPoints[i].kind == 1)
            docks.push_back(&keep->dockPoints[i]);
    ASSERT_FALSE(docks.empty()) << "she has no dock";
    for (TDockPoint* d : docks)
        d->kind = 0;
    TShip* sender = SelectNearestToTheKeep();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(Battle()->firstSelected, sender);
    ASSERT_EQ(M(kMission, "PartyReady"), 1.0f);
    game.Key('B');
    game.Frame();
    EXPECT_EQ(M(kMission, "Parties"), 0.0f) << "a party went without a dock to take it";
    EXPECT_EQ(M(kMission, "PartyReady"), 1.0f);
    for (TDockPoint* d : docks)
        d->kind = 1;
    game.Key('B');
    game.Frame();
    EXPECT_GT(M(kMission, "Parties"), 0.0f) << "no party went with her dock back";
}

TEST_F(TallowKeep, ATransportTheFlotillaDidNotSendWithBIsNoParty)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheKeep());
    ASSERT_TRUE(FightReading([] { return M(kMission, "Stage") >= 2.0f; }, 60.0f)) << "no pods left the Gullet";
    TShip* keep = Ship("Tallow Keep");
    TShip* sender = SelectNearestToTheKeep();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(M(kMission, "Parties"), 0.0f);
    // Her shield down as B would lower it, then a transport sent as any script sends one,
    // evaluated where the mission's rules are (its variables name the carrier).
    ScriptObject* pool = g_universe->missions[kMission].pool.get();
    pool->SetVar("ProbeSender", sender->GetIdValue());
    auto eval = [&](const char* text) {
        ExprNode* tree = nullptr;
        EXPECT_TRUE(ExprParser::Compile(text, &tree, nullptr)) << text;
        std::unique_ptr<ExprNode> owned(tree);
        return tree ? tree->Evaluate(pool) : 0.0f;
    };
    ASSERT_NE(eval("activateDevCat(ProbeSender, 2, 0)"), 0.0f);
    ASSERT_TRUE(Fight(0.5f));
    ASSERT_NE(eval("sendTransport(ProbeSender, Keep, 0)"), 0.0f) << "no transport left " << sender->entity->Name();
    auto docked = [&] {
        for (TShip* s = Battle()->firstShip; s; s = s->nextShip)
            if (s->boatKind == 6 && s->boatShot && s->boatShot->target == keep && s->motionState == TShip::kDocked)
                return true;
        return M(kMission, "PartiesDocked") > 0.0f;
    };
    ASSERT_TRUE(FightReading(docked, 60.0f)) << "the transport never reached her";
    EXPECT_EQ(M(kMission, "PartiesDocked"), 0.0f) << "a transport nobody sent with B counted as a party";
    EXPECT_NE(M(kMission, "Objective3"), 1.0f);
    EXPECT_EQ(M(kMission, "Repaired"), 0.0f);
}

} // namespace tallowkeep
