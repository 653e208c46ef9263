// The story's word in the inbox, played on the real game, headless, as a player meets it: the
// mails tell where a mission lies and what a study needs, the story offers the pack behind
// Tirn once more when the player let it go, and after a mission the docks at Halvar offer a
// refit, which the fleet list and the ship panel's Equipment lead to.

#include "support/EvaluationReader.h"
#include "_game/GameApplication.h"
#include "support/StrategyPlay.h"
#include "support/DemoStart.h"

#include "screens/GIDateList.h"
#include "screens/GIProjectPanel.h"
#include "strategy/UInventable.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UNpc.h"
#include "engine/Log.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace gamerun;

namespace storyroad {

constexpr int kTirn = 31;
constexpr int kSignals = 11; // the research "Brood Signal Analysis"

class StoryRoad : public StrategyPlayInOwnHome {
protected:
    // The Tirn Shadow's battle won: the Broodmother's brood hurt whenever she is there, until
    // the pack is driven off, and the evaluation read to its end.
    void WinTheTirnShadow(EvaluationReader& reader)
    {
        ASSERT_TRUE(FightUntil(
            [&] {
                ReadStatus();
                if (Ship("Broodmother"))
                    HurtEnemies();
                return M(kTirn, "Objective2") == 1.0f;
            },
            120.0f));
        ASSERT_NO_FATAL_FAILURE(EndAndEvaluate(reader, 240.0f));
    }
    // Every listed mail whose text (or title) is the text of the key.
    static std::set<UHistoryEvent*> Mails(const char* key)
    {
        const std::string wanted = TextList::Lookup(key);
        std::set<UHistoryEvent*> found;
        for (UHistoryEvent* m : g_mainView->mail->Mails())
            if (wanted == m->text || (m->GetTitle() && wanted == m->GetTitle()))
                found.insert(m);
        return found;
    }
    // The date bar's Theories, the study's row (Halvar Colony's project page), the study in
    // the page's list of theories, and back.
    void ChooseTheStudy()
    {
        UInventable& signals = g_universe->theories[kSignals];
        ASSERT_NO_FATAL_FAILURE(ToGalaxy());
        ASSERT_NO_FATAL_FAILURE(ClickBar("Theories"));
        GIDateList* lists = g_mainView->date->lists;
        ASSERT_TRUE(lists->visible);
        int row = -1;
        for (size_t r = 0; r < lists->leads.size() && row < 0; ++r)
            if (lists->leads[r].project == &signals)
                row = int(r);
        ASSERT_GE(row, 0) << "the study is not listed";
        const DGuiListBox* rows = lists->rows;
        game.Click(int(lists->window->X() + rows->def.x) + 60,
                   int(lists->window->Y() + rows->def.y) + row * (rows->list.cellHeight + rows->list.cellDy) +
                       rows->list.cellHeight / 2);
        ASSERT_TRUE(FastForwardUntil(
            game, [] { return SystemScreen() && SystemScreen()->projectPageOpen && g_mainView->IsNotInTransition(); },
            30.0f));
        game.Run(0.5f);
        GIProjectPanel* page = SystemScreen()->projectPanel;
        int n = -1;
        for (size_t i = 0; i < page->items[GIProjectPanel::Theories].size(); ++i)
            if (page->items[GIProjectPanel::Theories][i] == &signals)
                n = int(i);
        ASSERT_GE(n, 0) << "the study is not offered";
        int x = 0, y = 0;
        RowPoint(page->frames[GIProjectPanel::Theories], page->lists[GIProjectPanel::Theories], n, x, y);
        game.Click(x, y);
        ASSERT_TRUE(signals.running);
        ASSERT_NO_FATAL_FAILURE(ClickBar("backButt"));
    }
    // Work on a project running at Halvar Colony, as the colony's project page leaves it.
    static void RunningAtHalvar(UInventable& project)
    {
        project.running = 1;
        project.runningPlace = Named("Halvar Colony");
    }
    // A turn run whole, the inbox put away first.
    void NextYear()
    {
        PutMailAway();
        EndTurnPastBattles();
    }
};

// Left unhunted, the pack behind Tirn is named where it lies a year after its shadow is
// marked; four years on it goes, comes back once two years later to the same shadow, is named
// again, and after four more years is gone for good.
TEST_F(StoryRoad, ThePackBehindTirnLeftAloneIsToldOfThenComesBackOnce)
{
    // The flotilla waits in Cinderfall's view, where it fought its first battle.
    ASSERT_NO_FATAL_FAILURE(IntoSystem("Cinderfall"));
    EndTurnsUntil([] { return U("TirnShadow") == 1.0f; }, 5);
    UEntity* shadow = AnyNamed("Tirn Shadow");
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(shadow->hasStoryMission, kTirn);
    EXPECT_TRUE(Mails("MAIL_Tirn_Where").empty()) << "told where before the year is out";

    ASSERT_NO_FATAL_FAILURE(NextYear());
    std::set<UHistoryEvent*> where = Mails("MAIL_Tirn_Where");
    ASSERT_EQ(where.size(), 1u) << "no word where the shadow lies";
    EXPECT_EQ((*where.begin())->UEID, shadow->GetId());

    // Years counted from the turn that marks the shadow (the turn that names it is the first):
    // the pack goes with the fourth.
    int stay = 1;
    for (; stay < 6 && shadow->hasStoryMission == kTirn; ++stay)
        ASSERT_NO_FATAL_FAILURE(NextYear());
    ASSERT_EQ(shadow->hasStoryMission, 0) << "the pack never left";
    EXPECT_EQ(stay, 4) << "the pack left after " << stay << " years, not four";
    EXPECT_FALSE(Mails("MAIL_Tirn_Gone").empty());

    int away = 0;
    for (; away < 3 && shadow->hasStoryMission == 0; ++away)
        ASSERT_NO_FATAL_FAILURE(NextYear());
    ASSERT_EQ(shadow->hasStoryMission, kTirn) << "the pack did not come back";
    EXPECT_EQ(away, 2) << "the pack came back after " << away << " years, not two";
    EXPECT_EQ(AnyNamed("Tirn Shadow"), shadow) << "it came back to another shadow";
    EXPECT_FALSE(Mails("MAIL_Tirn_Back").empty());
    EXPECT_EQ(U("Mission31"), 1.0f);

    ASSERT_NO_FATAL_FAILURE(NextYear());
    std::set<UHistoryEvent*> again = Mails("MAIL_Tirn_Where");
    bool told = false;
    for (UHistoryEvent* m : again)
        told = told || !where.count(m);
    EXPECT_TRUE(told) << "no word where the returned pack lies";

    int again_stay = 1;
    for (; again_stay < 6 && shadow->hasStoryMission == kTirn; ++again_stay)
        ASSERT_NO_FATAL_FAILURE(NextYear());
    ASSERT_EQ(shadow->hasStoryMission, 0) << "the returned pack never left";
    EXPECT_EQ(again_stay, 4) << "the returned pack left after " << again_stay
                             << " years, not four";
    for (int year = 0; year < 4; ++year)
        ASSERT_NO_FATAL_FAILURE(NextYear());
    EXPECT_EQ(shadow->hasStoryMission, 0) << "the pack came back a second time";
}

// The pack behind Tirn keeps the ore barges at their moorings: work begun on the Cruiser at
// Halvar runs until the pack comes, stops at the turn it is there, with the news in the inbox,
// and stops again when taken up while the pack is still there.
TEST_F(StoryRoad, WhileThePackLiesBehindTirnWorkOnTheCruiserStops)
{
    // The flotilla waits in Cinderfall's view, where it fought its first battle.
    ASSERT_NO_FATAL_FAILURE(IntoSystem("Cinderfall"));
    UInventable& cruiser = g_universe->shipClasses[3];
    RunningAtHalvar(cruiser);
    auto stopped = [] {
        int n = 0;
        for (UHistoryEvent* m : g_mainView->mail->Mails())
            n += dynamic_cast<UEventProjectFreeze*>(m) != nullptr &&
                 m->text.find(TextList::Lookup("Cruiser")) != std::string::npos;
        return n;
    };
    while (U("TirnShadow") == 0.0f && U("Turns") < 5.0f) {
        ASSERT_NO_FATAL_FAILURE(NextYear());
        if (U("TirnShadow") == 0.0f) {
            ASSERT_TRUE(cruiser.running) << "the Cruiser stopped before the pack came, in year " << U("Turns");
        }
    }
    ASSERT_EQ(U("TirnShadow"), 1.0f);
    EXPECT_FALSE(cruiser.running) << "work on the Cruiser goes on with the pack behind Tirn";
    EXPECT_EQ(stopped(), 1) << "no news of the stopped work";
    RunningAtHalvar(cruiser);
    ASSERT_NO_FATAL_FAILURE(NextYear());
    EXPECT_FALSE(cruiser.running);
    EXPECT_EQ(stopped(), 2);
}

// When the hive-song may be studied, the Academy writes what the study needs and where it is
// begun. Chosen with no one at Halvar Colony who can follow the song, the study says so and
// finds nothing; the first year a scientist works there it finds the chorus.
TEST_F(StoryRoad, TheAcademyWritesWhatTheHiveSongStudyNeeds)
{
    UInventable& signals = g_universe->theories[kSignals];
    UEntity* colony = Named("Halvar Colony");
    ASSERT_NE(colony, nullptr);
    EndTurnsUntil([&] { return signals.available != 0; }, 4);
    ASSERT_TRUE(signals.available);
    std::set<UHistoryEvent*> study = Mails("MAIL_Kiln_Study");
    ASSERT_EQ(study.size(), 1u) << "no word of what the study needs";
    EXPECT_EQ((*study.begin())->UEID, colony->GetId());

    // The scientists who can follow the song (the Academy's own, and the xenologist Colonial
    // Ecology may have drawn) leave the colony for the flotilla.
    UEntity* flagship = Flotilla()->FirstChild();
    ASSERT_NE(flagship, nullptr);
    std::vector<std::pair<UEntity*, UEntity*>> away; // each with the place it left
    EntityList people;
    colony->CollectIsKind(KIND_NPC, &people);
    for (UEntity* e : people)
        if (auto* npc = dynamic_cast<UNpc*>(e); npc && npc->Science >= 6.0f)
            away.emplace_back(npc, npc->Parent());
    ASSERT_FALSE(away.empty()) << "no one at the colony can follow the song";
    for (auto& [npc, from] : away)
        npc->SetParent(flagship, 0);

    PutMailAway();
    ASSERT_NO_FATAL_FAILURE(ChooseTheStudy());

    ASSERT_NO_FATAL_FAILURE(EndTurn());
    EXPECT_EQ(AnyNamed("Kiln Chorus"), nullptr) << "found without an ear for the song";
    EXPECT_EQ(Mails("MAIL_Kiln_NoEar").size(), 1u) << "the study did not say what it lacks";

    // They come back: the next year of the study finds the chorus, and says nothing more.
    for (auto& [npc, from] : away)
        npc->SetParent(from, 0);
    PutMailAway();
    ASSERT_NO_FATAL_FAILURE(EndTurn());
    UEntity* chorus = AnyNamed("Kiln Chorus");
    ASSERT_NE(chorus, nullptr) << "the chorus was not found";
    EXPECT_EQ(chorus->hasStoryMission, 22);
    EXPECT_EQ(Mails("MAIL_Kiln_NoEar").size(), 1u);
}

// Colonial Ecology halfway done draws a xenologist to Halvar Colony; the year after, the
// Academy writes that the colony has an ear for the Brood's song, once.
TEST_F(StoryRoad, TheXenologistColonialEcologyDrawsIsIntroducedTheYearAfter)
{
    ASSERT_NO_FATAL_FAILURE(IntoSystem("Cinderfall"));
    UEntity* colony = Named("Halvar Colony");
    ASSERT_NE(colony, nullptr);
    auto xenologists = [&] {
        int n = 0;
        EntityList people;
        colony->CollectIsKind(KIND_NPC, &people);
        for (UEntity* e : people)
            if (auto* npc = dynamic_cast<UNpc*>(e); npc && npc->HasKeyword("xenologist"))
                ++n;
        return n;
    };
    EXPECT_EQ(xenologists(), 0);
    EndTurnsUntil([] { return U("NewcomerYear") > 0.0f; }, 12);
    ASSERT_GT(U("NewcomerYear"), 0.0f) << "Colonial Ecology drew no one";
    ASSERT_EQ(xenologists(), 1) << "the newcomer is no xenologist";
    EXPECT_TRUE(Mails("MAIL_Newcomer").empty()) << "written before the year is out";

    ASSERT_NO_FATAL_FAILURE(NextYear());
    std::set<UHistoryEvent*> told = Mails("MAIL_Newcomer");
    ASSERT_EQ(told.size(), 1u) << "the Academy did not write";
    EXPECT_EQ((*told.begin())->UEID, colony->GetId());
    EXPECT_FALSE(Mails("MAIL_Newcomer_Title").empty());
    ASSERT_NO_FATAL_FAILURE(NextYear());
    EXPECT_EQ(Mails("MAIL_Newcomer").size(), 1u) << "written twice";
}

// After the Tirn Shadow the docks at Halvar offer a refit, once the mission is over; Halvan's
// view, a ship of the fleet list and the ship panel's Equipment open the equipment screen.
TEST_F(StoryRoad, AfterAMissionTheDocksOfferARefitOnTheEquipmentScreen)
{
    EvaluationReader reader(3);
    reader.Show();
    ASSERT_NO_FATAL_FAILURE(SailTo("Halvan"));
    EndTurnsUntil([] { return Mail("MAIL_Tirn_Shadow") != nullptr; }, 4);
    UEntity* shadow = AnyNamed("Tirn Shadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(Mails("MAIL_Refit").empty()) << "a refit offered before any mission";
    ASSERT_NO_FATAL_FAILURE(AcceptTheMission("Halvan", "Halvar", shadow, kTirn));
    EXPECT_TRUE(Mails("MAIL_Refit").empty()) << "a refit offered as the mission starts";
    ASSERT_NO_FATAL_FAILURE(WinTheTirnShadow(reader));
    std::set<UHistoryEvent*> refit = Mails("MAIL_Refit");
    ASSERT_EQ(refit.size(), 1u) << "the docks offered no refit";
    EXPECT_EQ((*refit.begin())->UEID, Named("Halvar Colony")->GetId());

    PutMailAway();
    ASSERT_NO_FATAL_FAILURE(ToGalaxy());
    ASSERT_NO_FATAL_FAILURE(IntoSystem("Halvan"));
    GISystem* screen = SystemScreen();
    ASSERT_NE(screen, nullptr);
    GIFleetListPanel* fleet = screen->fleetList;
    ASSERT_FALSE(fleet->ships.empty()) << "the fleet list is empty at the docks";
    int x = 0, y = 0;
    RowPoint(screen->window->FindComponent("fleetlist_frame"), fleet->list, 0, x, y);
    game.Click(x, y);
    ASSERT_TRUE(FastForwardUntil(game, [] { return g_mainView->IsNotInTransition() && !g_mainView->target; }, 10.0f));
    game.Run(0.7f);
    ASSERT_NE(screen->shipPanel->eqButt, nullptr);
    ASSERT_TRUE(screen->shipPanel->eqButt->IsShown()) << "no Equipment at the docks";
    ClickIn(screen->window, screen->shipPanel->eqButt);
    EXPECT_TRUE(FastForwardUntil(game, [] { return g_mainView->mode == GVSpace::ModeEquip; }, 20.0f))
        << "the equipment screen did not open";
}

// The error lines of the log while a test observes it.
std::vector<std::string>& Errors()
{
    static std::vector<std::string> lines;
    return lines;
}
void ObserveErrors(const char* line)
{
    if (std::strstr(line, "ERROR"))
        Errors().emplace_back(line);
}

// The chorus lost (the Quillon shot to pieces), the study stalls; taken up again, its next
// year finds the chorus anew at the same place beside Kiln, and the mission is offered again.
TEST_F(StoryRoad, TheChorusLostIsFoundAnewWhenTheStudyIsTakenUpAgain)
{
    Errors().clear();
    LogSetObserver(&ObserveErrors);
    struct Unobserve {
        ~Unobserve() { LogSetObserver(nullptr); }
    } unobserve;
    UInventable& signals = g_universe->theories[kSignals];
    EndTurnsUntil([&] { return signals.available != 0; }, 4);
    PutMailAway();
    ASSERT_NO_FATAL_FAILURE(ChooseTheStudy());
    ASSERT_NO_FATAL_FAILURE(EndTurn());
    UEntity* chorus = AnyNamed("Kiln Chorus");
    ASSERT_NE(chorus, nullptr);
    EvaluationReader reader(3);
    reader.Show();
    ASSERT_NO_FATAL_FAILURE(AcceptTheMission("Cinderfall", "Kiln", chorus, 22));
    Hurt("Dawnward", 1.0f);
    ASSERT_TRUE(FightUntil(
        [&] {
            ReadStatus();
            return M(22, "Objective1") == 2.0f;
        },
        60.0f));
    ASSERT_NO_FATAL_FAILURE(EndAndEvaluate(reader, 90.0f));
    EXPECT_FALSE(signals.running) << "the study did not stall";
    // The game saved and loaded back meanwhile, as a player may.
    ASSERT_TRUE(game.app->SaveGame("CHORUSLOST"));
    ASSERT_TRUE(game.app->LoadGame("CHORUSLOST"));
    ASSERT_TRUE(game.Run(0.5f));

    ASSERT_NO_FATAL_FAILURE(ChooseTheStudy());
    PutMailAway();
    ASSERT_NO_FATAL_FAILURE(EndTurn());
    UEntity* again = AnyNamed("Kiln Chorus");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->hasStoryMission, 22) << "the chorus was not found anew";
    EXPECT_EQ(U("Mission22"), 1.0f);
    for (const std::string& line : Errors())
        ADD_FAILURE() << "the log says: " << line;
}

// Halvar Colony may leave Halvar (the project Relocate Colony makes a colony ship of it): the
// story then writes no mail about it, neither of the study nor of a refit after a mission, and
// the log has no error of a mail about no place.
TEST_F(StoryRoad, WithHalvarColonyGoneNoMailIsWrittenAboutIt)
{
    Errors().clear();
    LogSetObserver(&ObserveErrors);
    struct Unobserve {
        ~Unobserve() { LogSetObserver(nullptr); }
    } unobserve;
    EvaluationReader reader(3);
    reader.Show();
    ASSERT_NO_FATAL_FAILURE(SailTo("Halvan"));
    delete Named("Halvar Colony");
    ASSERT_EQ(Named("Halvar Colony"), nullptr);
    EndTurnsUntil([] { return Mail("MAIL_Tirn_Shadow") != nullptr; }, 4);
    EXPECT_TRUE(Mails("MAIL_Kiln_Study").empty());
    UEntity* shadow = AnyNamed("Tirn Shadow");
    ASSERT_NE(shadow, nullptr);
    ASSERT_NO_FATAL_FAILURE(AcceptTheMission("Halvan", "Halvar", shadow, kTirn));
    ASSERT_NO_FATAL_FAILURE(WinTheTirnShadow(reader));
    EXPECT_TRUE(Mails("MAIL_Refit").empty());
    for (const std::string& line : Errors())
        ADD_FAILURE() << "the log says: " << line;
}

} // namespace storyroad
