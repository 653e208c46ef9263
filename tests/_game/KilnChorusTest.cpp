// The Kiln Chorus played on the real game, headless, as a player meets it: three turns until
// the Academy may study the Brood's hive-song, the study chosen on Halvar's project page
// (found from the date bar's list of theories or of colonies, or from Halvan's ship list),
// the turn that finds the chorus and posts the mission, the flight to Cinderfall on the
// galaxy map and the mission accepted at Kiln in the system view. In the battle the courier
// Quillon is sent at the spire with the "Close" tactic: kept whole, she records the song and
// her cartographer crosses to the flagship in a boat (won); shot to pieces first, the song is
// lost; left where she is, she never records it. The evaluation names the outcome and the
// strategic game takes the next turn.

#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UInventable.h"
#include "strategy/UNpc.h"
#include "strategy/UWork.h"
#include "screens/GIDateList.h"
#include "screens/GIProjectPanel.h"
#include "screens/GITacticsCommandPanel.h"
#include "ai/RaceAI.h"
#include "engine/DMath.h"
#include "support/StrategyPlay.h"
#include "_game/GameApplication.h"
#include "effects/DFader.h"

#include <fstream>
#include <iterator>
#include <strings.h>

using namespace gamerun;

namespace kilnchorus {

constexpr int kMission = 22;
constexpr int kSignals = 11;    // the research "Brood Signal Analysis"
constexpr int kDeflector = 22;  // the resonant deflector

class KilnChorus : public StrategyPlay {
protected:

    // How the player finds the project page: Halvan's view from the galaxy map, the colony in
    // its ship list and the ship panel's project button; or, from the galaxy map, the date
    // bar's list of theories and the study's row, or its list of colonies and the colony's
    // row, which take the view to Halvan and open the page there.
    enum Way { ByTheShipList, ByTheTheoriesPage, ByTheColoniesPage };

    // The project page reached the chosen way; the row of the hive-song's study, then back
    // to the view.
    void ChooseTheStudy(Way way)
    {
        UInventable& signals = g_universe->theories[kSignals];
        UEntity* colony = Named("Halvar Colony");
        ToGalaxy();
        int x = 0, y = 0;
        if (way == ByTheShipList) {
            IntoSystem("Halvan");
            GISystem* screen = SystemScreen();
            ASSERT_NE(screen, nullptr);
            ASSERT_FALSE(screen->shipList->ships.empty());
            ASSERT_EQ(screen->shipList->ships[0], colony);
            RowPoint(screen->window->FindComponent("shiplist_frame"), screen->shipList->list, 0, x, y);
            game.Click(x, y);
            ASSERT_TRUE(FastForwardUntil(game, [] { return g_mainView->IsNotInTransition() && !g_mainView->target; }, 10.0f));
            game.Run(0.7f);
            ASSERT_EQ(screen->shipPanel->entity, colony);
            ClickIn(screen->window, screen->shipPanel->projButt);
        } else {
            ClickBar(way == ByTheTheoriesPage ? "Theories" : "Colonies");
            GIDateList* lists = g_mainView->date->lists;
            ASSERT_TRUE(lists->visible);
            const std::string wanted = way == ByTheTheoriesPage ? TextList::Lookup(signals.Name) : colony->DisplayName();
            int row = -1;
            for (int r = 0; r < lists->rows->RowCount() && row < 0; ++r)
                if (strcasecmp(CellText(lists->rows, 0, r).c_str(), wanted.c_str()) == 0)
                    row = r;
            ASSERT_GE(row, 0) << wanted << " is not listed";
            const DGuiListBox* rows = lists->rows;
            game.Click(int(lists->window->X() + rows->def.x) + 60,
                       int(lists->window->Y() + rows->def.y) + row * (rows->list.cellHeight + rows->list.cellDy) +
                           rows->list.cellHeight / 2);
            ASSERT_TRUE(FastForwardUntil(
                game, [] { return SystemScreen() && SystemScreen()->projectPageOpen && g_mainView->IsNotInTransition(); },
                30.0f))
                << "the row led nowhere";
            EXPECT_EQ(g_mainView->date->page, 0);
            EXPECT_FALSE(lists->visible);
            EXPECT_EQ(g_mainView->system, Named("Halvan"));
            game.Run(0.5f);
        }
        GISystem* screen = SystemScreen();
        ASSERT_TRUE(screen->projectPageOpen);
        GIProjectPanel* page = screen->projectPanel;
        ASSERT_EQ(page->entity, colony);
        // From the theories' list, the page describes the study it was opened for.
        if (way == ByTheTheoriesPage) {
            EXPECT_TRUE(page->infoPanel->IsShown()) << "the study is not described";
        }
        int row = -1;
        for (size_t n = 0; n < page->items[GIProjectPanel::Theories].size(); ++n)
            if (page->items[GIProjectPanel::Theories][n] == &signals)
                row = int(n);
        ASSERT_GE(row, 0) << "the study is not offered";
        RowPoint(page->frames[GIProjectPanel::Theories], page->lists[GIProjectPanel::Theories], row, x, y);
        game.Click(x, y);
        ASSERT_TRUE(signals.running);
        ASSERT_NE(signals.runningPlace, nullptr);
        ClickBar("backButt");
        ASSERT_FALSE(screen->projectPageOpen);
    }

    // From the new game's galaxy map to the battle at the chorus, all by clicks; without the
    // flagship, the flotilla comes without it (it was lost before).
    void ReachTheChorus(Way way, bool flagship = true, bool farOut = false)
    {
        // The hive-song may be studied from the third turn on.
        UInventable& signals = g_universe->theories[kSignals];
        EndTurnsUntil([&] { return signals.CheckAvailable(); }, 4);
        ASSERT_TRUE(signals.CheckAvailable());
        PutMailAway();

        ASSERT_NO_FATAL_FAILURE(ChooseTheStudy(way));

        // A year of the study finds the chorus: a place beside Kiln, and the mission's mail.
        EXPECT_EQ(AnyNamed("Kiln Chorus"), nullptr);
        EndTurn();
        UEntity* chorus = AnyNamed("Kiln Chorus");
        ASSERT_NE(chorus, nullptr) << "the chorus was not found";
        EXPECT_EQ(chorus->Parent(), Named("Kiln"));
        EXPECT_EQ(chorus->hasStoryMission, kMission);
        ASSERT_TRUE(g_mainView->mail->visible);
        UHistoryEvent* news = Mail("MSG_Kiln_New");
        ASSERT_NE(news, nullptr);
        EXPECT_STREQ(news->GetTitle(), TextList::Lookup("New mission"));
        signalsBefore = signals.Progress;

        // Cinderfall's view, Kiln's icon, the mission panel's place and its Accept.
        warrens = g_universe->constructions[10].Progress;
        if (!flagship)
            delete Named("Dawnward");
        if (farOut)
            SendTheFlotillaFarOut();
        ASSERT_NO_FATAL_FAILURE(AcceptTheMission("Cinderfall", "Kiln", chorus, kMission));

        // The cartographer is aboard the courier.
        ASSERT_NE(Ship("Quillon"), nullptr);
        ASSERT_NE(Ship("Song Spire"), nullptr);
        oriel = AnyNamed("Oriel Vance");
        ASSERT_NE(oriel, nullptr);
        EXPECT_EQ(oriel->FindAncestor(KIND_SHIP), Ship("Quillon")->entity);
        // The courier the mission rests on is the commander's selection to begin with.
        EXPECT_EQ(Battle()->firstSelected, Ship("Quillon"));
    }

    // The chorus's guns are silenced (the flotilla's work), so that the courier's fate is the
    // test's to decide.
    void SilenceTheChorus()
    {
        for (const char* guard : {"Cantor", "Drone", "Spire Reaver"})
            if (Ship(guard))
                Hurt(guard, 1.0f);
    }

    // A commander who gives orders and nothing else: the flotilla's warships are sent at the
    // chorus (all at the singer that comes for the courier, else each at the nearest singer
    // still fighting, every few seconds) while the courier keeps away from it, and once the
    // chorus is beaten the Quillon goes into the song at the spire; the courier lives, the song is recorded and the cartographer
    // crosses with it.
    void CommandTheFlotilla()
    {
        auto singers = [] {
            std::vector<TShip*> out;
            for (TShip* s = Battle() ? Battle()->firstShip : nullptr; s; s = s->nextShip)
                if (s->RaceIndex() == 1 && !s->IsBoat() && s->damageStage < 2 && s != Ship("Song Spire"))
                    out.push_back(s);
            return out;
        };
        // Only a ship the target list shows can be clicked there.
        auto listed = [](TShip* ship) {
            auto* screen = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
            if (!screen)
                return false;
            for (GITacticsPanel* p : screen->targetPanels)
                if (p && p->ship == ship)
                    return true;
            return false;
        };
        bool sent = false;
        for (float t = 0.0f; t < 300.0f && M(kMission, "Objective3") == 0.0f && Battle(); t += 2.0f) {
            ReadStatus();
            // The singer nearest the courier, when one comes for her: the warships' target
            // before any other (the swarm goes for the ship it hurts best).
            TShip* quillon = Ship("Quillon");
            TShip* hunter = nullptr;
            for (TShip* e : singers())
                if (quillon && VecLength(VecSub(e->Centre(), quillon->Centre())) < 12000.0f &&
                    (!hunter || VecLength(VecSub(e->Centre(), quillon->Centre())) <
                                    VecLength(VecSub(hunter->Centre(), quillon->Centre()))))
                    hunter = e;
            for (TShip* own = Battle()->firstShip; own; own = own->nextShip) {
                if (own->RaceIndex() != 0 || own->IsBoat() || own->damageStage >= 2 || own == quillon)
                    continue;
                TShip* aim = hunter;
                for (TShip* e : singers())
                    if (!hunter && (!aim || VecLength(VecSub(e->Centre(), own->Centre())) <
                                                VecLength(VecSub(aim->Centre(), own->Centre()))))
                        aim = e;
                if (aim && listed(aim) && (!own->command || CommandTarget(own) != aim)) {
                    ASSERT_NO_FATAL_FAILURE(OrderTactic(own->entity->Name(), aim->entity->Name(), "Player_Close", true));
                }
            }
            // The courier herself keeps away from it meanwhile.
            if (!sent && hunter && listed(hunter) && (!quillon->command || CommandTarget(quillon) != hunter)) {
                ASSERT_NO_FATAL_FAILURE(OrderTactic("Quillon", hunter->entity->Name(), "Player_Runaway", true));
            }
            if (!sent && singers().empty() && quillon && quillon->damageStage < 2) {
                ASSERT_NO_FATAL_FAILURE(OrderClose("Quillon", "Song Spire"));
                sent = true;
            }
            ASSERT_TRUE(Fight(2.0f));
        }
        EXPECT_TRUE(sent) << "the chorus was never beaten";
        EXPECT_EQ(M(kMission, "Objective2"), 1.0f) << "no recording";
        EXPECT_EQ(M(kMission, "Objective3"), 1.0f) << "the song never came aboard";
    }

    float signalsBefore = 0.0f;
    float warrens = 0.0f;
    UEntity* oriel = nullptr;
};

TEST_F(KilnChorus, TheQuillonRecordsTheSongAndTheCartographerCrossesToTheFlagship)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheChorus(ByTheTheoriesPage));
    EvaluationReader reader(3);
    reader.Show();
    const float mysteryBefore = g_universe->civilizations[1].GetMystery();

    SilenceTheChorus();
    OrderClose("Quillon", "Song Spire");
    // In the song: the screen's filter is on while the recording runs.
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Listening") == 1.0f; }, 60.0f)) << "the Quillon never got close";
    EXPECT_NE(Battle()->screenFilter, nullptr);
    // A reaver answers the chorus when the warrens could spare one.
    ASSERT_TRUE(Fight(1.0f));
    EXPECT_EQ(Ship("Spire Reaver") != nullptr, warrens >= 20.0f);
    SilenceTheChorus();

    // Twenty seconds in the song, then the boat.
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Objective2") == 1.0f; }, 60.0f)) << "no recording";
    EXPECT_EQ(Battle()->screenFilter, nullptr);
    EXPECT_NE(M(kMission, "Boat"), 0.0f) << "no boat left the Quillon";
    // The battle runs in quarter-second frames, as on a slow machine: the boat's steering
    // swings past the door by a long way each frame, and the boat still goes in.
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Objective3") != 0.0f; }, 90.0f)) << "the boat never arrived";
    EXPECT_EQ(M(kMission, "Objective3"), 1.0f);
    EXPECT_EQ(oriel->FindAncestor(KIND_FLAGSHIP), AnyNamed("Dawnward"));

    // The chorus is beaten: the mission ends by itself; the evaluation tells of the song.
    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Kiln_Recorded"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Kiln_Charted"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Kiln_Deflector"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Kiln_Lost"));
    EXPECT_FALSE(HoldsText(reader.conclusions, "EV_Kiln_Silenced")) << "the spire stood all along";

    // The strategic game: Oriel sails with the flagship, wiser; the study leapt ahead; the
    // Brood is better understood; the Spiral is charted.
    EXPECT_EQ(AnyNamed("Quillon"), nullptr) << "the courier left with the mission";
    ASSERT_EQ(AnyNamed("Oriel Vance"), oriel);
    EXPECT_EQ(oriel->FindAncestor(KIND_FLAGSHIP), Named("Dawnward"));
    EXPECT_EQ(static_cast<UNpc*>(oriel)->Science, 8.0f);
    EXPECT_GE(g_universe->theories[kSignals].Progress, signalsBefore + 40.0f - 0.01f);
    EXPECT_GT(g_universe->civilizations[1].GetMystery(), mysteryBefore);
    EXPECT_TRUE(static_cast<USystem*>(Named("Drossa"))->visible);
    EXPECT_NE(Named("Spiral Watch"), nullptr) << "the Brood's hidden watch is still hidden";
    EXPECT_EQ(AnyNamed("Kiln Chorus"), nullptr) << "the place stayed after its mission";

    // The resonant deflector is the Concord's; the flotilla takes it on at its next repair
    // site, at home in Halvan, in place of its deflector shields.
    EXPECT_EQ(g_universe->deviceTypes[kDeflector].Progress, 100.0f);
    auto* dawnward = static_cast<UShip*>(Named("Dawnward"));
    auto shields = [&](int type) {
        int n = 0;
        for (UDevice* d : dawnward->slots)
            n += d && d->deviceType == &g_universe->deviceTypes[type];
        return n;
    };
    const int deflectors = shields(3);
    ASSERT_GT(deflectors, 0);
    EXPECT_EQ(shields(kDeflector), 0) << "refitted away from any yard";
    SailTo("Halvan");
    EndTurn();
    EXPECT_EQ(shields(kDeflector), deflectors);
    EXPECT_EQ(shields(3), 0);
    EXPECT_NE(Named("Dawnward"), nullptr);
}

// Played by a commander who gives orders and nothing else: the flotilla's warships are sent at
// the chorus (each at the nearest of its singers still fighting, every few seconds), and once
// the chorus is beaten the Quillon goes into the song at the spire. The courier lives, the song
// is recorded and the cartographer crosses with it: the mission is won by orders alone.
TEST_F(KilnChorus, ACommanderWhoBeatsTheChorusFirstBringsTheSongHome)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheChorus(ByTheTheoriesPage));
    ASSERT_NO_FATAL_FAILURE(CommandTheFlotilla());
}

// The flotilla last fought far out at another place, and its ships still stand there: it
// comes in at the mission's own jump point between the courier and the spire all the same,
// and the chorus meets the warships before it reaches the Quillon (left alone far out, the
// courier was shot to pieces in the first seconds).
TEST_F(KilnChorus, AFlotillaThatLastFoughtFarOutStillComesInBesideTheQuillon)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheChorus(ByTheTheoriesPage, true, true));
    ASSERT_TRUE(Fight(10.0f));
    ASSERT_NE(Ship("Quillon"), nullptr);
    EXPECT_LT(Ship("Quillon")->damageStage, 2) << "the chorus shot the courier before the flotilla came";
    ASSERT_NE(Ship("Dawnward"), nullptr);
    auto apart = [](TShip* a, TShip* b) { return VecLength(VecSub(a->Centre(), b->Centre())); };
    EXPECT_LT(apart(Ship("Dawnward"), Ship("Quillon")), 10000.0f) << "the flotilla came in far from the courier";
    EXPECT_LT(apart(Ship("Dawnward"), Ship("Song Spire")), apart(Ship("Quillon"), Ship("Song Spire")))
        << "the flotilla is not between the courier and the spire";
}

// A flotilla that came without its flagship takes the cartographer and the song aboard its
// ship with the most hull: the mission is not lost for a flagship that was never there.
TEST_F(KilnChorus, WithoutTheFlagshipTheSongGoesAboardTheFlotillasBiggestShip)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheChorus(ByTheTheoriesPage, false));
    ASSERT_EQ(Ship("Dawnward"), nullptr);
    TShip* biggest = nullptr;
    for (TShip* s = Battle()->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == 0 && !s->IsBoat() && s != Ship("Quillon") && (!biggest || s->HullMax() > biggest->HullMax()))
            biggest = s;
    ASSERT_NE(biggest, nullptr) << "no ship of the flotilla came";
    EXPECT_EQ(ScriptObject::FindById(FloatToId(M(kMission, "Flagship"))), static_cast<ScriptObject*>(biggest));
    SilenceTheChorus();
    OrderClose("Quillon", "Song Spire");
    // In the song the chorus calls its reaver, and the flotilla beats it too.
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Listening") == 1.0f; }, 60.0f)) << "the Quillon never got close";
    ASSERT_TRUE(Fight(1.0f));
    SilenceTheChorus();
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Objective2") != 0.0f || M(kMission, "Objective3") != 0.0f; }, 90.0f))
        << "no recording";
    EXPECT_EQ(M(kMission, "Objective3"), 0.0f) << "lost for a flagship that never came";
    EXPECT_EQ(M(kMission, "Objective2"), 1.0f);
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Objective3") != 0.0f; }, 90.0f)) << "the boat never arrived";
    EXPECT_EQ(M(kMission, "Objective3"), 1.0f);
    EXPECT_EQ(oriel->FindAncestor(KIND_SHIP), biggest->entity);
}

// A game saved while the Quillon listens, the battle's filter over the screen, loads back
// with the filter as it was (its colour, blending and level); its first frame draws the
// filter in the colour it had, and the filter still lifts when the recording ends.
TEST_F(KilnChorus, SavedInTheSongTheScreenFilterLoadsBack)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheChorus(ByTheShipList));
    SilenceTheChorus();
    OrderClose("Quillon", "Song Spire");
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Listening") == 1.0f; }, 60.0f)) << "the Quillon never got close";
    ASSERT_TRUE(Fight(0.5f));
    ASSERT_NE(Battle()->screenFilter, nullptr);
    const DFader& was = *Battle()->screenFilter;
    const float level = was.level, target = was.targetLevel;
    const int32_t preset = was.blendPreset;
    const DColor colour = was.colour;
    const uint32_t drawn = was.lastColour;
    ASSERT_NE(drawn, 0u) << "the filter was never drawn";

    ASSERT_TRUE(game.app->SaveGame("KILNSONG"));
    ASSERT_TRUE(game.app->LoadGame("KILNSONG"));
    ASSERT_NE(Battle(), nullptr);
    const DFader* filter = Battle()->screenFilter;
    ASSERT_NE(filter, nullptr) << "the filter was lost with the load";
    EXPECT_EQ(filter->level, level);
    EXPECT_EQ(filter->targetLevel, target);
    EXPECT_EQ(filter->blendPreset, preset);
    EXPECT_EQ(filter->colour.r, colour.r);
    EXPECT_EQ(filter->colour.g, colour.g);
    EXPECT_EQ(filter->colour.b, colour.b);
    EXPECT_EQ(filter->colour.a, colour.a);
    game.Run(0.1f);
    ASSERT_NE(Battle()->screenFilter, nullptr);
    EXPECT_EQ(Battle()->screenFilter->lastColour, drawn) << "the loaded filter draws as the saved one did";

    // The song goes on from the load and the filter lifts with the recording.
    SilenceTheChorus();
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Objective2") == 1.0f; }, 60.0f)) << "no recording after the load";
    EXPECT_EQ(Battle()->screenFilter, nullptr);
}

// Saved with the song aboard and the battle not yet over: the load ends the battle that ran
// (its end rules give the Concord the resonant deflector in the game that is let go), and the
// game it reads has no deflector yet, as it was written; saved again it writes the same bytes.
// The deflector comes when the loaded battle ends.
TEST_F(KilnChorus, SavedWithTheSongAboardTheGameWritesBackAsItWasRead)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheChorus(ByTheShipList));
    EvaluationReader reader(3);
    reader.Show();
    SilenceTheChorus();
    OrderClose("Quillon", "Song Spire");
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Listening") == 1.0f; }, 60.0f)) << "the Quillon never got close";
    ASSERT_TRUE(Fight(1.0f));
    SilenceTheChorus();
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Objective3") != 0.0f; }, 150.0f)) << "the song never came aboard";
    ASSERT_EQ(M(kMission, "Won"), 1.0f);
    ASSERT_NE(Battle(), nullptr);
    const UInventable& deflector = g_universe->deviceTypes[kDeflector];
    ASSERT_EQ(deflector.Progress, 0.0f);
    ASSERT_FALSE(deflector.available);

    auto bytes = [](const char* name) {
        std::ifstream in(PPath::ToNative(GameApplication::SavePath(name).c_str()), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(game.app->SaveGame("KILNABOARD"));
    const std::string written = bytes("KILNABOARD");
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(game.app->LoadGame("KILNABOARD"));
    ASSERT_NE(Battle(), nullptr);
    EXPECT_EQ(deflector.Progress, 0.0f) << "the battle let go for the load left its deflector in the loaded game";
    ASSERT_TRUE(game.app->SaveGame("KILNAGAIN"));
    EXPECT_TRUE(bytes("KILNAGAIN") == written) << "save, load, save does not write the same bytes";

    EndAndEvaluate(reader, 90.0f);
    EXPECT_EQ(deflector.Progress, 100.0f);
}

TEST_F(KilnChorus, TheQuillonShotToPiecesLosesTheSong)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheChorus(ByTheColoniesPage));
    EvaluationReader reader(3);
    reader.Show();
    const float mysteryBefore = g_universe->civilizations[1].GetMystery();
    // The flotilla beats the chorus at once (no hulk of its own stays behind at the place).
    SilenceTheChorus();
    ASSERT_TRUE(Fight(3.0f));
    // The spire blown apart first: the chorus loses its song and its swarm tactic.
    ASSERT_NE(Battle()->raceAIs[1], nullptr);
    EXPECT_NE(Battle()->raceAIs[1]->tactic, nullptr) << "the Brood fights without its swarm from the start";
    Hurt("Song Spire", 1.0f);
    ASSERT_TRUE(FightUntil([] { return M(kMission, "SpireSilent") == 1.0f; }, 20.0f)) << "the spire never fell silent";
    EXPECT_EQ(M(kMission, "Objective4"), 1.0f);
    EXPECT_EQ(Battle()->raceAIs[1]->tactic, nullptr);
    Hurt("Quillon", 1.0f);
    ASSERT_TRUE(FightUntil([] { return M(kMission, "Objective3") != 0.0f; }, 30.0f));
    EXPECT_EQ(M(kMission, "Objective3"), 2.0f);
    EXPECT_EQ(M(kMission, "Objective1"), 2.0f);

    // The fight may be left now; the flotilla goes home by itself before long.
    EndAndEvaluate(reader, 90.0f);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Kiln_Lost"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Kiln_Recorded"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Kiln_Silenced"));

    // Nothing was won, and the study stalled: it stopped, with its news in the inbox.
    EXPECT_LT(g_universe->theories[kSignals].Progress, signalsBefore + 40.0f);
    EXPECT_EQ(g_universe->theories[kSignals].runningPlace, nullptr);
    bool stalled = false;
    for (UHistoryEvent* m : g_mainView->mail->Mails())
        stalled = stalled || dynamic_cast<UEventProjectFreeze*>(m) != nullptr;
    EXPECT_TRUE(stalled) << "no news of the stalled study";
    EXPECT_EQ(g_universe->civilizations[1].GetMystery(), mysteryBefore);
    EXPECT_LT(g_universe->deviceTypes[kDeflector].Progress, 100.0f);
    EXPECT_FALSE(static_cast<USystem*>(Named("Drossa"))->visible);
    EXPECT_EQ(Named("Spiral Watch"), nullptr);
    ASSERT_NE(AnyNamed("Spiral Watch"), nullptr);
    EXPECT_EQ(AnyNamed("Kiln Chorus"), nullptr);
    PutMailAway();
    EndTurn();
    EXPECT_EQ(g_mainView->state, GVSpace::StateSystem);
    EXPECT_NE(Named("Dawnward"), nullptr);

    // The study taken up again finds the chorus anew, and the mission waits there once more.
    EXPECT_EQ(U("Mission22"), 1.0f);
    ASSERT_NO_FATAL_FAILURE(ChooseTheStudy(ByTheShipList));
    PutMailAway();
    EndTurn();
    UEntity* again = AnyNamed("Kiln Chorus");
    ASSERT_NE(again, nullptr) << "the chorus was not found again";
    EXPECT_EQ(again->hasStoryMission, kMission);
    EXPECT_NE(Mail("MSG_Kiln_New"), nullptr);
}

// A commander who gives no orders (he closes what the mission opens, nothing more): the
// courier never goes near the spire, and the song is never recorded.
TEST_F(KilnChorus, LeftIdleTheQuillonNeverRecordsTheSong)
{
    ASSERT_NO_FATAL_FAILURE(ReachTheChorus(ByTheTheoriesPage));
    EvaluationReader reader(3);
    reader.Show();
    bool won = false;
    ASSERT_FALSE(FightUntil(
        [&] {
            ReadStatus();
            won = won || M(kMission, "Won") == 1.0f;
            return !Battle();
        },
        180.0f) && won);
    EXPECT_FALSE(won);
    EXPECT_EQ(M(kMission, "Recorded"), 0.0f);
    EXPECT_NE(M(kMission, "Objective2"), 1.0f);
    reader.visible = false;
}

} // namespace kilnchorus
