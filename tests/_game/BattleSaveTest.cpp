// Saved games of the whole program, headless: the demo battle at Ashmere saved mid-fight,
// loaded back and saved again byte for byte, then run on to the same state as the battle that
// was never saved; the galaxy map and a system view likewise; saving refused where the game
// cannot be saved; damaged saves refused with the running game kept as it was.

#include "_game/GVSpace.h"
#include "engine/TextList.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "platform/PPath.h"
#include "platform/PRandom.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "screens/GIDate.h"
#include "screens/GIGalaxy.h"
#include "screens/GITactics.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "engine/DSpace.h"
#include "engine/Log.h"
#include "screens/GIMsgBox.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "screens/GISystem.h"
#include "script/ScriptIds.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "support/BattleState.h"
#include "support/RandomSeeds.h"
#include "support/DemoStart.h"
#include "support/GameInOwnHome.h"
#include "support/MenuSaves.h"
#include "support/ProgramSaves.h"
#include "support/TestPaths.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TTraffic.h"
#include "tactics/TWarningSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace gamerun;
namespace fs = std::filesystem;

namespace {

TEST_F(ProgramSaves, ABattleSavedMidFightLoadsBackByteForByteAndFightsOnAsBefore)
{
    EnterDemoBattle();
    // Into the fight: ships firing, shots under way, the AI at work.
    TScene* scene = g_mainView->tactical;
    ASSERT_TRUE(game.RunUntil([&] { return ShotsInFlight(scene) > 0; }, 60.0f));
    int raceAIs = 0;
    for (TRaceAI* ai : scene->raceAIs)
        raceAIs += ai != nullptr;
    ASSERT_GT(raceAIs, 0);

    game.step = kEvenStep;
    const std::string saved = Snapshot("mid");
    ASSERT_GT(saved.size(), 1000u);
    EXPECT_NE(saved.find("\r\nVARTREE\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nGVSPACE\r\n"), std::string::npos);

    // The battle as it goes on unsaved.
    SeedRandomNumbers(11);
    ASSERT_TRUE(game.Run(1.0f));
    const std::string unsaved = Snapshot("onwards");

    // Loaded back: the same battle, the same bytes.
    ASSERT_TRUE(game.app->LoadGame("mid"));
    ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_NE(g_mainView->tactical, nullptr);
    EXPECT_GT(ShotsInFlight(g_mainView->tactical), 0);
    EXPECT_EQ(WhereSavesPart(Snapshot("again"), saved), "same");

    // And it fights on to the same state.
    SeedRandomNumbers(11);
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_EQ(WhereSavesPart(Snapshot("onwards2"), unsaved), "same");
}

// A battle saved at one model detail loads at another (the player changed it in the options
// between): the ships' damage marks, laid on the mesh's triangles, start afresh where the
// mesh differs, and nothing of the save is refused.
TEST_F(ProgramSaves, ABattleSavedAtOneModelDetailLoadsAtAnother)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    ASSERT_TRUE(game.RunUntil([&] { return ShotsInFlight(scene) > 0; }, 60.0f));
    ASSERT_TRUE(game.Run(2.0f));
    const std::string saved = Snapshot("detail");
    ASSERT_GT(saved.size(), 1000u);
    int ships = 0;
    for (DNode* n = scene->nodes.first; n; n = n->next)
        ships += dynamic_cast<TShip*>(n) != nullptr;

    DSpace* space = game.app->space;
    const int32_t kept = space->meshDetailSkip;
    space->meshDetailSkip = kept == 0 ? 2 : 0;
    LogEnable(true);
    testing::internal::CaptureStderr();
    const bool loaded = game.app->LoadGame("detail");
    const std::string log = testing::internal::GetCapturedStderr();
    LogEnable(false);
    space->meshDetailSkip = kept;
    ASSERT_TRUE(loaded) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_NE(log.find("saved on another model detail"), std::string::npos);
    EXPECT_EQ(log.find("ERROR"), std::string::npos);
    ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
    ASSERT_NE(g_mainView->tactical, nullptr);
    int loadedShips = 0;
    for (DNode* n = g_mainView->tactical->nodes.first; n; n = n->next)
        loadedShips += dynamic_cast<TShip*>(n) != nullptr;
    EXPECT_EQ(loadedShips, ships);
    ASSERT_TRUE(game.Run(1.0f));
}

TEST_F(ProgramSaves, TrafficSavedWithItsTransportsInFlightLoadsBackByteForByte)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    auto* traffic = new TTraffic();
    ASSERT_TRUE(traffic->Init(scene));
    for (TShip* s = scene->firstShip; s && traffic->ships.size() < 2; s = s->nextShip)
        if (TWarningSet::IsPlayers(s) && !s->boatShot)
            traffic->AddShip(s);
    ASSERT_EQ(traffic->ships.size(), 2u);
    traffic->wanted = 6;
    PSrand(3);
    // Two transports come in from beyond the scene; the traffic launches more on its own.
    ASSERT_TRUE(traffic->Fill());
    ASSERT_TRUE(game.Run(4.0f));
    ASSERT_GE(traffic->CountUnderWay(10, false), 2);
    const float countdown = traffic->launchCountdown;

    // Transports launched by their carriers and flying in from beyond.
    bool launching = false;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        launching = launching || (s->boatKind == 6 && s->boatShot && s->boatShot->shooter);
    EXPECT_TRUE(launching);
    const std::string saved = Snapshot("traffic");

    ASSERT_TRUE(game.app->LoadGame("traffic"));
    TScene* loaded = g_mainView->tactical;
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->trafficCount, 1);
    TTraffic* back = loaded->firstTraffic;
    ASSERT_EQ(back->ships.size(), 2u);
    EXPECT_EQ(back->wanted, 6);
    EXPECT_EQ(back->launchCountdown, countdown);
    EXPECT_EQ(back->tscene, loaded);
    EXPECT_GE(back->CountUnderWay(10, false), 2);
    EXPECT_EQ(WhereSavesPart(Snapshot("trafficAgain"), saved), "same");
    // The transports a carrier was launching are still its own.
    bool stillLaunching = false;
    for (TShip* s = loaded->firstShip; s; s = s->nextShip)
        stillLaunching = stillLaunching || (s->boatKind == 6 && s->boatShot && s->boatShot->shooter);
    EXPECT_EQ(stillLaunching, launching);
}

// The second half of the test below, run in a program of its own (the environment names the
// save to load and the file to write): the game starts only there.
class FreshProgram : public ProgramSaves {
protected:
    void SetUp() override
    {
        if (!std::getenv("KESTRUNE_FRESH_LOAD") || !std::getenv("KESTRUNE_FRESH_RESULT") ||
            !std::getenv("KESTRUNE_FRESH_FRAMES"))
            GTEST_SKIP() << "run by ProgramSaves.FreshProgramLoadsABattleThatFightsOnExactlyAsTheUnsavedOne";
        ProgramSaves::SetUp();
    }
    void TearDown() override
    {
        if (game.app)
            ProgramSaves::TearDown();
    }
};

// The battle loaded into a program that never ran it, run on with the same seed and frames.
TEST_F(FreshProgram, LoadedBattleInAFreshProgram)
{
    const char* from = std::getenv("KESTRUNE_FRESH_LOAD");
    const char* to = std::getenv("KESTRUNE_FRESH_RESULT");
    const char* frames = std::getenv("KESTRUNE_FRESH_FRAMES");
    fs::create_directories(SaveFile("fresh").parent_path());
    fs::copy_file(from, SaveFile("fresh"), fs::copy_options::overwrite_existing);
    game.step = kEvenStep;
    ASSERT_TRUE(game.app->LoadGame("fresh"));
    ASSERT_NE(g_mainView->tactical, nullptr);
    game.Frame(); // the frame that restarts the clock after loading
    SeedRandomNumbers(23);
    for (int i = std::atoi(frames); i > 0; --i)
        ASSERT_TRUE(game.Frame());
    std::ofstream(to, std::ios::binary) << BattleState(g_mainView->tactical);
}

// A battle saved mid-fight and loaded into a fresh program (no ids handed out before, no
// caches of the first run) fights on exactly as the battle that was never saved: the same
// ships at the same places with the same hulls, the same shots, seconds on.
TEST_F(ProgramSaves, FreshProgramLoadsABattleThatFightsOnExactlyAsTheUnsavedOne)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    ASSERT_TRUE(game.RunUntil([&] { return ShotsInFlight(scene) > 0; }, 60.0f));
    game.step = kEvenStep;
    const std::string saved = Snapshot("mid");
    constexpr int kFrames = 6 * 40; // six seconds
    game.Frame();
    SeedRandomNumbers(23);
    int shotsSeen = 0;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(game.Frame());
        shotsSeen = std::max(shotsSeen, ShotsInFlight(g_mainView->tactical));
    }
    // The battle went on meanwhile: shots flew, ships moved and took damage.
    EXPECT_GT(shotsSeen, 0);
    EXPECT_NE(WhereSavesPart(Snapshot("unsaved"), saved), "same");
    const std::string unsaved = BattleState(g_mainView->tactical);

    const std::string result = home + "/fresh-result.sav";
    const std::string command = "KESTRUNE_FRESH_LOAD='" + SaveFile("mid").string() + "' KESTRUNE_FRESH_RESULT='" +
                                result + "' KESTRUNE_FRESH_FRAMES=" + std::to_string(kFrames) + " '" +
                                fs::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=FreshProgram.LoadedBattleInAFreshProgram > '" + home +
                                "/fresh.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the fresh program failed; see its log";
    std::ifstream in(result, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_NE(unsaved.find("shot "), std::string::npos);
    EXPECT_EQ(bytes.str(), unsaved);
}

// A battle is saved from the menu, which holds it still while it stands over it; loaded where
// no menu stands over it (as a fresh program loads it, or after the menu closed), it runs on,
// and written again it is the same file: the menu's hold is the screen's, not the battle's.
TEST_F(ProgramSaves, ABattleSavedFromTheMenuIsWrittenAgainTheSameWithoutTheMenu)
{
    EnterDemoBattle();
    ASSERT_TRUE(game.Run(1.0f));
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ASSERT_TRUE(g_mainView->tactical->frozen);
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_SaveGame")));
    TypeSaveName(game, "held");
    ASSERT_TRUE(fs::exists(SaveFile("HELD")));
    const std::string saved = Bytes("HELD");
    ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("Resume")));
    ASSERT_FALSE(g_mainView->startScreen->visible);

    ASSERT_TRUE(game.app->LoadGame("HELD"));
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_FALSE(g_mainView->tactical->frozen);
    EXPECT_EQ(WhereSavesPart(Snapshot("again"), saved), "same");
    const float time = g_mainView->tactical->time;
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_GT(g_mainView->tactical->time, time);
}

// A ship's orders may name a ship whose record comes after its own in the save (where that
// ship gets its script id): here a raider keeping near the player's ship, as a race's tactics
// lay on with setTerritory. The save loads, the order names the same ship, and written again
// it is the same file.
TEST_F(ProgramSaves, OrdersNamingAShipSavedAfterTheirOwnLoadBack)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    const int player = g_universe->PlayersRace();
    // The first raider in the scene's nodes, and the first of the player's ships after it.
    TShip* raider = nullptr;
    TShip* own = nullptr;
    for (DNode* n = scene->nodes.first; n; n = n->next)
        if (auto* s = dynamic_cast<TShip*>(n)) {
            if (!raider && s->RaceIndex() >= 0 && s->RaceIndex() != player && s->shipAI)
                raider = s;
            else if (raider && !own && s->RaceIndex() == player)
                own = s;
        }
    ASSERT_NE(raider, nullptr);
    ASSERT_NE(own, nullptr);
    ShipPilot* pilot = ShipAI::Of(raider->shipAI)->pilot.get();
    ASSERT_NE(pilot, nullptr);
    auto keepsNear = [](TShip* ship, const char* name) {
        for (int i = 0; i < ship->orderCount; ++i)
            if (auto* s = dynamic_cast<TShip*>(ship->orders[i].object); s && std::strcmp(s->GetName(), name) == 0)
                return true;
        return false;
    };
    const std::string raiderName = raider->GetName(), ownName = own->GetName();
    ASSERT_TRUE(game.RunUntil(
        [&] {
            pilot->territory = PilotTerritory{};
            pilot->territory.centre = own;
            pilot->territory.middle = 1.0e6f;
            pilot->territory.outer = 2.0e6f;
            pilot->territory.threshold = 1.0f;
            return keepsNear(raider, ownName.c_str());
        },
        10.0f))
        << raiderName << " does not keep near " << ownName;
    const std::string saved = Snapshot("near");

    ASSERT_TRUE(game.app->LoadGame("near"));
    ASSERT_NE(g_mainView->tactical, nullptr);
    TShip* loaded = nullptr;
    for (TShip* s = g_mainView->tactical->firstShip; s; s = s->nextShip)
        if (raiderName == s->GetName())
            loaded = s;
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(keepsNear(loaded, ownName.c_str()));
    EXPECT_EQ(WhereSavesPart(Snapshot("nearAgain"), saved), "same");
}

// A ship that goes while another flies its attack path around it: the path lets go of it at
// once (not at that ship's next plan, which a battle held still by the menu does not make),
// and a save made then loads.
TEST_F(ProgramSaves, AShipThatGoesLeavesNoAttackPathAroundIt)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    TShip* holder = nullptr;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            for (TShip* s = scene->firstShip; s && !holder; s = s->nextShip)
                if (s->rangeBehaviour.target && s->rangeBehaviour.target != s)
                    holder = s;
            return holder != nullptr;
        },
        60.0f))
        << "no ship flies an attack path";
    TShip* target = holder->rangeBehaviour.target;
    const std::string holderName = holder->GetName();
    ASSERT_TRUE(scene->RemoveShip(target->entity));
    EXPECT_EQ(holder->rangeBehaviour.target, nullptr);

    const std::string saved = Snapshot("gone");
    ASSERT_TRUE(game.app->LoadGame("gone"));
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(WhereSavesPart(Snapshot("goneAgain"), saved), "same");
    ASSERT_TRUE(game.Run(1.0f));
}

// A battle in dust: the dust is made anew by the first update after a load, so it is not
// written; saved, loaded and saved again, the battle is the same file, and the dust comes back.
TEST_F(ProgramSaves, ABattleInDustLoadsBackByteForByteAndItsDustComesBack)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    scene->dustTarget = 1.0f;
    ASSERT_TRUE(game.RunUntil([&] { return scene->dustNode != nullptr; }, 5.0f)) << "no dust rose";
    const std::string saved = Snapshot("dusty");
    ASSERT_TRUE(game.app->LoadGame("dusty"));
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(WhereSavesPart(Snapshot("dustyAgain"), saved), "same");
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_NE(g_mainView->tactical->dustNode, nullptr) << "the dust did not come back";
}

// The crews abandon every ship of the player's and the battle is lost; the player saves under
// the menu before the few seconds that show it are up. Loaded, the battle is still lost and
// ends as it would have (it went on with nothing to command: the save does not say that the
// player had ships there, and nothing told it again).
TEST_F(ProgramSaves, ABattleSavedOnceLostEndsWhenLoaded)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    const int player = g_universe->PlayersRace();
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == player && !s->IsBoat())
            s->Evacuate(nullptr);
    ASSERT_TRUE(game.RunUntil([&] { return scene->playerDefeated; }, 3.0f)) << "the hulks still hold the battle";
    Snapshot("lost");
    ASSERT_TRUE(game.app->LoadGame("lost"));
    ASSERT_NE(g_mainView->tactical, nullptr);
    ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
    EXPECT_TRUE(game.RunUntil([&] { return g_mainView->state != GVSpace::StateLocation; },
                              GVSpace::kDefeatSeconds + 3.0f))
        << "the lost battle goes on once loaded";
}

// The view shows the system screen's location page over the battle.
void ShowTheLocationPage(GameRun& game)
{
    auto* screen = static_cast<GISystem*>(g_mainView->systemScreen);
    ASSERT_NE(screen, nullptr);
    screen->SetPage(2);
    g_mainView->SetMode(ScreenView::ModeSystem);
    ASSERT_TRUE(game.Run(0.2f));
    ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
    ASSERT_EQ(g_mainView->mode, ScreenView::ModeSystem);
}

// The ships the player has chosen in a battle stay chosen, in their order, when the game is
// loaded: in the fight, and under the system screen's location page once nothing hostile is
// left at the place (the page, shown afresh by the load, lets go of the ships chosen there, as
// on coming into a place). Written again, the save is the same file.
class ChosenShipsSaves : public ProgramSaves, public testing::WithParamInterface<bool> {};

TEST_P(ChosenShipsSaves, TheChosenShipsStayChosenThroughALoad)
{
    const bool nothingHostile = GetParam();
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    UEntity* place = scene->location;
    ASSERT_NE(place, nullptr);
    ASSERT_TRUE(HasHostilesAt(place, nullptr, nullptr));
    const int player = g_universe->PlayersRace();
    if (nothingHostile) {
        // The mission is let go (as when it ends) and the raiders' race makes peace: nothing
        // hostile is left at the place, and the battle may be left.
        place->hasStoryMission = 0;
        for (TShip* s = scene->firstShip; s; s = s->nextShip)
            if (s->RaceIndex() >= 0 && s->RaceIndex() != player)
                g_universe->SetRelation(player, s->RaceIndex(), 10.0f);
        ASSERT_FALSE(HasHostilesAt(place, nullptr, nullptr));
        // The view shows the system screen's location page over the battle (as when the
        // battle was decided and the player's fleet went on).
        ShowTheLocationPage(game);
        if (HasFatalFailure())
            return;
    }
    // Two of the player's ships, the later one in the list chosen first.
    std::vector<TShip*> own;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == player && !s->IsBoat() && s->Can(CapSelectable))
            own.push_back(s);
    ASSERT_GE(own.size(), 2u);
    scene->DeselectAll();
    own[1]->Select(true);
    own[0]->Select(true);
    ASSERT_TRUE(game.Run(0.2f));
    const std::vector<std::string> chosen = {own[1]->GetName(), own[0]->GetName()};
    const std::string saved = Snapshot("chosen");

    ASSERT_TRUE(game.app->LoadGame("chosen"));
    TScene* loaded = g_mainView->tactical;
    ASSERT_NE(loaded, nullptr);
    std::vector<std::string> names;
    for (TShip* s = loaded->firstSelected; s; s = s->nextSelected) {
        names.push_back(s->GetName());
        EXPECT_TRUE(s->selected) << s->GetName();
    }
    EXPECT_EQ(names, chosen);
    EXPECT_EQ(loaded->selectedCount, 2);
    EXPECT_EQ(WhereSavesPart(Snapshot("chosenAgain"), saved), "same");
}

INSTANTIATE_TEST_SUITE_P(InTheFightAndOnceNothingHostileIsLeft, ChosenShipsSaves, testing::Bool());

// The system screen's location page over a battle with a hostile body chosen: shown, the page
// makes that body the view's target, which the view, at the place already, lets go of in its
// next frame. A save made then loads with no target and is written again the same (the page,
// shown afresh by the load, does not make the body the target again), in a fresh game too.
TEST_F(ProgramSaves, TheLocationPageShownByALoadLeavesTheViewWithoutATarget)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    UEntity* place = scene->location;
    ASSERT_NE(place, nullptr);
    ASSERT_TRUE(HasHostilesAt(place, nullptr, nullptr));
    ShowTheLocationPage(game);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(g_mainView->target, nullptr) << "the view at the place still aims at it";
    const std::string saved = Snapshot("page");

    ASSERT_TRUE(game.app->LoadGame("page"));
    ASSERT_EQ(g_mainView->mode, ScreenView::ModeSystem);
    EXPECT_EQ(g_mainView->target, nullptr);
    EXPECT_EQ(WhereSavesPart(Snapshot("pageAgain"), saved), "same");
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_EQ(g_mainView->state, GVSpace::StateLocation);
}

// The group letter a ship shows is what the interface last asked for: a save made after the
// player's race identified a ship (which gives it its letter) but before the interface drew
// that letter is the same file once loaded, drawn and saved again: what the interface
// happened to draw is no part of the game.
TEST_F(ProgramSaves, ASaveIsTheSameAgainWhateverLetterTheInterfaceLastDrew)
{
    EnterDemoBattle();
    TScene* scene = g_mainView->tactical;
    const int player = g_universe->PlayersRace();
    ASSERT_TRUE(game.Run(0.5f));
    TShip* ship = nullptr;
    for (TShip* s = scene->firstShip; s && !ship; s = s->nextShip)
        if (s->RaceIndex() != player && s->RaceIndex() >= 0 && s->groupNumbers[player] == 0 && s->entity &&
            s->entity->Name())
            ship = s;
    ASSERT_NE(ship, nullptr);
    const std::string name = ship->GetName();
    // Drawn before it was identified: no letter yet; then the player's race identifies it.
    const std::string before = ship->GetGroupLetter(player);
    ship->AssignGroupNumber(player);
    const std::string saved = Snapshot("identified");

    ASSERT_TRUE(game.app->LoadGame("identified"));
    TScene* loaded = g_mainView->tactical;
    ASSERT_NE(loaded, nullptr);
    TShip* again = nullptr;
    for (TShip* s = loaded->firstShip; s && !again; s = s->nextShip)
        if (name == s->GetName())
            again = s;
    ASSERT_NE(again, nullptr);
    // The player's panels draw its letter.
    ASSERT_NE(std::string(again->GetGroupLetter(player)), before);
    EXPECT_EQ(WhereSavesPart(Snapshot("identifiedAgain"), saved), "same");
}

TEST_F(ProgramSaves, DamagedSavesAreRefusedAndTheRunningBattleGoesOn)
{
    EnterDemoBattle();
    ASSERT_TRUE(game.Run(3.0f));
    // The readers' own checks, on a save without the checksum that would refuse every one of
    // these first.
    const std::string good = WithoutChecksum(Snapshot("good"));
    Write("good", good);
    const size_t tail = good.find("\r\nGVSPACE\r\n");
    ASSERT_NE(tail, std::string::npos);

    struct Damage {
        const char* what;
        std::string bytes;
        bool cut; // certainly refused; a changed byte may happen to read as another value
    };
    std::string flipped = good;
    flipped[tail + 40] = static_cast<char>(flipped[tail + 40] ^ 0x5A);
    std::string scene = good;
    scene[scene.size() * 9 / 10] = static_cast<char>(scene[scene.size() * 9 / 10] ^ 0xFF);
    std::string state = good;
    state[tail + 11 + 1 + 4 + 16] = 7; // the view's state: one that cannot be saved
    const Damage cases[] = {
        {"cut inside the text", good.substr(0, tail / 2), true},
        {"cut right after the keyword", good.substr(0, tail + 11), true},
        {"cut inside the battle", good.substr(0, good.size() - good.size() / 7), true},
        {"one byte short", good.substr(0, good.size() - 1), true},
        {"trailing bytes", good + std::string(64, '\x7F'), true},
        {"no view part", good.substr(0, tail + 2), true},
        {"a view state that cannot be saved", state, true},
        {"a view field damaged", flipped, false},
        {"a scene byte damaged", scene, false},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        Write("damaged", c.bytes);
        const uint32_t numbered = scriptids::Counter();
        const bool loaded = game.app->LoadGame("damaged");
        if (c.cut) {
            EXPECT_FALSE(loaded);
        }
        // Refused: the battle that ran is there as it was and goes on, and new characters,
        // ships and variable sets are numbered as if the file had never been tried.
        if (!loaded) {
            EXPECT_EQ(scriptids::Counter(), numbered);
            ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
            ASSERT_NE(g_mainView->tactical, nullptr);
            EXPECT_EQ(WhereSavesPart(WithoutChecksum(Snapshot()), good), "same");
        }
        ASSERT_TRUE(game.Run(0.5f));
        ASSERT_TRUE(game.app->LoadGame("good"));
    }
    // A save that is not there changes nothing at all.
    EXPECT_FALSE(game.app->LoadGame("missing"));
    EXPECT_EQ(WhereSavesPart(WithoutChecksum(Snapshot()), good), "same");
    // No file of the running game is left behind.
    const fs::path disk = PPath::ToNative(GameApplication::RunningGamePath().c_str());
    EXPECT_FALSE(fs::exists(disk));
    // A save folder that takes no new file (full, or not to be written) does not cost the
    // running battle either: the battle is kept aside elsewhere.
    fs::create_directories(disk);
    Write("damaged", good.substr(0, good.size() - 1));
    EXPECT_FALSE(game.app->LoadGame("damaged"));
    ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(WhereSavesPart(WithoutChecksum(Snapshot()), good), "same");
    fs::remove(disk);
}

// The binary tail with its zero runs undone (a 0 byte and a count n stand for n + 1 zeros),
// and made again, so that a test can change one field of it where the field lies.
std::string ZeroRunsUndone(const std::string& coded)
{
    std::string plain;
    for (size_t i = 0; i < coded.size(); ++i) {
        if (coded[i] != 0 || i + 1 >= coded.size()) {
            plain += coded[i];
            continue;
        }
        plain.append(size_t(static_cast<unsigned char>(coded[i + 1])) + 1, '\0');
        ++i;
    }
    return plain;
}
std::string ZeroRunsMade(const std::string& plain)
{
    std::string coded;
    size_t run = 0;
    auto flush = [&] {
        if (run) {
            coded += '\0';
            coded += static_cast<char>(run - 1);
        }
        run = 0;
    };
    for (char c : plain) {
        if (c == 0) {
            if (++run == 256)
                flush();
            continue;
        }
        flush();
        coded += c;
    }
    flush();
    return coded;
}

// Damage inside the binary tail that a reader can tell: a reference to an entity, node or
// object that is not there, a flag that is neither 0 nor 1, a float that is not a number or
// beyond any state, a count beyond its table. Each is refused and the running battle stays.
TEST_F(ProgramSaves, ATailWithReferencesFlagsOrNumbersNoGameHoldsIsRefused)
{
    EnterDemoBattle();
    ASSERT_TRUE(game.Run(3.0f));
    // (A save without its checksum line, which would refuse every case first.)
    const std::string good = WithoutChecksum(Snapshot("good"));
    const size_t keyword = good.find("\r\nGVSPACE\r\n");
    ASSERT_NE(keyword, std::string::npos);
    const size_t start = keyword + 11;
    const std::string tail = ZeroRunsUndone(good.substr(start));
    ASSERT_EQ(ZeroRunsMade(tail), good.substr(start)); // the coding is undone exactly
    // The view's fields (GVSpace::LoadState): ready, fastForward, highlight colour, state,
    // two flags, five ints, zoomFrameProgress, page, list buttons, then four entity
    // references and the system scene's flag.
    constexpr size_t kHighlight = 5, kZoomProgress = 47, kListButtons = 55, kTarget = 56, kHasSystem = 72;
    ASSERT_EQ(tail[0], 1);
    ASSERT_EQ(tail[kHasSystem], 1);
    auto put = [](std::string bytes, size_t at, uint32_t value) {
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    auto putFloat = [&](std::string bytes, size_t at, float value) {
        uint32_t raw;
        std::memcpy(&raw, &value, 4);
        return put(std::move(bytes), at, raw);
    };
    auto setByte = [](std::string bytes, size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    // The first ship of the battle's record: the record begins with the ship's own id and the
    // references to its neighbours in the ship list, and its entity reference is the first
    // reference to its entity after them. (The entity's id alone may stand anywhere before: as
    // four bytes of a number, in a game whose ids are small.)
    const TShip* first = g_mainView->tactical->firstShip;
    const uint32_t record[3] = {first->GetId(), first->prevShip ? first->prevShip->id : 0u,
                                first->nextShip ? first->nextShip->id : 0u};
    const size_t recordAt = tail.find(std::string(reinterpret_cast<const char*>(record), sizeof record), kHasSystem);
    ASSERT_NE(recordAt, std::string::npos);
    const uint32_t shipId = first->entity->GetId();
    size_t shipRef = std::string::npos;
    for (size_t at = recordAt + sizeof record; at + 4 <= tail.size() && shipRef == std::string::npos; ++at)
        if (std::memcmp(&tail[at], &shipId, 4) == 0)
            shipRef = at;
    ASSERT_NE(shipRef, std::string::npos);
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"the view's target names no entity", put(tail, kTarget, 0x7FFFFF01u)},
        {"a ship's entity reference names no entity", put(tail, shipRef, 0x7FFFFF01u)},
        {"the list-buttons flag is 2", setByte(tail, kListButtons, 2)},
        {"the system-scene flag is 0xFF", setByte(tail, kHasSystem, char(0xFF))},
        {"a highlight colour that is not a number", putFloat(tail, kHighlight, std::nanf(""))},
        {"an infinite zoom progress", putFloat(tail, kZoomProgress, INFINITY)},
        {"a zoom progress of 1e30", putFloat(tail, kZoomProgress, 1e30f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("damaged", good.substr(0, start) + ZeroRunsMade(c.tail));
        EXPECT_FALSE(game.app->LoadGame("damaged"));
        ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);
        ASSERT_NE(g_mainView->tactical, nullptr);
        EXPECT_EQ(WhereSavesPart(WithoutChecksum(Snapshot()), good), "same");
    }
    // The tail made again from its undone coding is the save itself.
    Write("again", good.substr(0, start) + ZeroRunsMade(tail));
    EXPECT_TRUE(game.app->LoadGame("again"));
}

// The battle's quiet spell closes the saved battle when its ships do not tell it (a shot that
// did no harm came after the last harm, or a ship holds off): the time another race last
// harmed a ship, the count of the ship list and the time each ship has held off since. A time
// the battle cannot have had (after its clock, below 0, no number), a count not the battle's
// or another closing byte is refused. A battle whose ships tell the spell is saved as before
// the spell was kept, and one saved so (or before) loads and writes back the same bytes.
TEST_F(ProgramSaves, ABattlesQuietSpellItCannotHaveHadIsRefusedAndOneSavedWithoutItLoads)
{
    EnterDemoBattle();
    ASSERT_TRUE(game.Run(3.0f));
    TScene* battle = g_mainView->tactical;
    const float now = battle->time;
    const float told = battle->QuietSpellFromShips();
    ASSERT_LT(TScene::kStartTime, now);
    ASSERT_NE(battle->firstShip, nullptr);
    // The ships tell the spell: nothing closes the battle but the mission's rules.
    battle->lastAttackTime = told;
    for (TShip* ship = battle->firstShip; ship; ship = ship->nextShip)
        ship->holdingOffSince = -1.0f;
    ASSERT_FALSE(battle->QuietSpellUntold());
    const std::string plain = WithoutChecksum(Snapshot("plain"));
    // A spell of its own: the last harm before the last shot at a ship; the first ship holds
    // off since a second ago.
    const float lastHarm = told > TScene::kStartTime ? TScene::kStartTime : 0.5f * (TScene::kStartTime + now);
    battle->lastAttackTime = lastHarm;
    battle->firstShip->holdingOffSince = now - 1.0f;
    const std::string good = WithoutChecksum(Snapshot("good"));
    const size_t keyword = good.find("\r\nGVSPACE\r\n");
    ASSERT_NE(keyword, std::string::npos);
    const size_t start = keyword + 11;
    const std::string tail = ZeroRunsUndone(good.substr(start));
    const int32_t ships = battle->shipCount;
    const size_t record = 1 + 4 + 4 + 4 * size_t(ships);
    ASSERT_GT(tail.size(), record);
    const size_t spell = tail.size() - record;
    ASSERT_EQ(tail[spell], 'Q');
    ASSERT_EQ(ZeroRunsMade(tail.substr(0, spell)), plain.substr(start)) << "the spell alone was added";
    auto put = [&](size_t at, auto value) {
        std::string bytes = tail;
        std::memcpy(&bytes[spell + at], &value, 4);
        return bytes;
    };
    std::string otherTag = tail;
    otherTag[spell] = 'X';
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"a last harm after the battle's clock", put(1, now + 1.0f)},
        {"a last harm below 0", put(1, -1.0f)},
        {"a last harm that is no number", put(1, std::nanf(""))},
        {"one ship more than the battle has", put(5, ships + 1)},
        {"a hold-off after the battle's clock", put(9, now + 1.0f)},
        {"a hold-off below 0 but not -1", put(9, -2.0f)},
        {"another closing byte", otherTag},
        {"cut inside the spell", tail.substr(0, tail.size() - 2)},
        {"the spell twice", tail + tail.substr(spell)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("damaged", good.substr(0, start) + ZeroRunsMade(c.tail));
        EXPECT_FALSE(game.app->LoadGame("damaged"));
        ASSERT_NE(g_mainView->tactical, nullptr);
        EXPECT_EQ(WhereSavesPart(WithoutChecksum(Snapshot()), good), "same");
    }
    // The spell comes back as saved, and the battle writes back the bytes it was read from.
    Write("again", good);
    ASSERT_TRUE(game.app->LoadGame("again"));
    EXPECT_EQ(g_mainView->tactical->lastAttackTime, lastHarm);
    EXPECT_EQ(g_mainView->tactical->firstShip->holdingOffSince, now - 1.0f);
    EXPECT_EQ(WhereSavesPart(WithoutChecksum(Snapshot("again2")), good), "same");
    // Saved without a spell of its own (also by the game before the spell was kept): the ships
    // tell it, nobody holds off, and the battle writes back the same bytes.
    Write("older", plain);
    ASSERT_TRUE(game.app->LoadGame("older"));
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_mainView->tactical->lastAttackTime, told);
    EXPECT_EQ(g_mainView->tactical->firstShip->holdingOffSince, -1.0f);
    EXPECT_EQ(WhereSavesPart(WithoutChecksum(Snapshot("older2")), plain), "same");
}

TEST_F(ProgramSaves, TheGalaxyMapAndASystemViewSaveAndLoadAndElsewhereSavingIsRefused)
{
    // The start screen: nothing to save.
    EXPECT_FALSE(game.app->SaveGame("nothing"));
    EXPECT_FALSE(fs::exists(SaveFile("nothing")));

    // The galaxy map.
    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.5f));
    const std::string galaxy = Snapshot("galaxy");
    const size_t tail = galaxy.find("\r\nGVSPACE\r\n");
    ASSERT_NE(tail, std::string::npos);
    ASSERT_TRUE(game.app->LoadGame("galaxy"));
    EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
    EXPECT_EQ(g_mainView->systemScene, nullptr);
    EXPECT_EQ(WhereSavesPart(Snapshot(), galaxy), "same");

    // A system view: the tail carries its scene and no battle.
    UEntity* ashmere = g_universe->FindByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    g_mainView->target = ashmere->Parent();
    g_mainView->SetMode(GVSpace::ModeZoom);
    g_mainView->ZoomIn();
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (g_mainView->fastForward == 0)
                game.Post(WM_KEYDOWN, ' ', 0);
            return g_mainView->state == GVSpace::StateSystem;
        },
        20.0f));
    ASSERT_TRUE(game.Run(0.5f));
    const std::string system = Snapshot("system");
    ASSERT_TRUE(game.app->LoadGame("system"));
    EXPECT_EQ(g_mainView->state, GVSpace::StateSystem);
    EXPECT_NE(g_mainView->systemScene, nullptr);
    EXPECT_EQ(g_mainView->tactical, nullptr);
    EXPECT_EQ(WhereSavesPart(Snapshot(), system), "same");
    // The system view runs on from the loaded game.
    ASSERT_TRUE(game.Run(1.0f));

    // In flight between the views: refused, the old save kept. (The load made the universe
    // anew: the place is looked up again.)
    ashmere = g_universe->FindByName("Ashmere");
    ASSERT_NE(ashmere, nullptr);
    g_mainView->target = ashmere;
    g_mainView->ZoomIn();
    game.Frame();
    if (!g_mainView->CanSave()) {
        EXPECT_FALSE(game.app->SaveGame("system"));
        EXPECT_EQ(WhereSavesPart(Bytes("system"), system), "same");
    }
}

// The player's way to saved games: "Save Game" and "Load Game" in the menu and the panel of
// saved games, the name typed into its box. A loaded game is a universe of new entities: the
// star map's icons stand for its systems, and a double click on one flies into it.
TEST_F(ProgramSaves, ThePlayerSavesAndLoadsThroughTheMenuAndTheStarMapFollowsTheLoadedGame)
{
    auto rowY = [](int row) { return 430 + row * 38 + 17; }; // the menu of Startscrn.gui
    GIStartScrn* start = g_mainView->startScreen;
    // No game yet: loading is offered, saving is not.
    game.Click(100, 100);
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    EXPECT_EQ(start->actions[2], &GIStartScrn::ActionLoadGame);
    for (GIStartScrn::Action a : start->actions)
        EXPECT_NE(a, &GIStartScrn::ActionSaveGame);
    // "Load" with no save chosen loads nothing: the menu comes back, not an empty screen.
    game.Click(512, rowY(2));
    ASSERT_EQ(start->kind, GIStartScrn::KindLoad);
    game.Click(262 + 272 + 55, 200 + 322 + 14);
    EXPECT_TRUE(start->visible);
    EXPECT_EQ(start->kind, GIStartScrn::KindMenu);
    EXPECT_EQ(g_mainView->state, GVSpace::StateStartScreen);

    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.5f));
    GIGalaxy* map = g_mainView->galaxyScreen;
    ASSERT_TRUE(map->visible);
    auto shownIcons = [&] {
        int n = 0;
        for (const GIGalaxy::Icon& i : map->icons)
            n += i.icon->IsShown();
        return n;
    };
    const int shown = shownIcons();
    ASSERT_GE(shown, 2);

    // Esc, "Save Game": a click on the name box, the name typed, Enter.
    game.Key(27);
    ASSERT_EQ(start->actions[3], &GIStartScrn::ActionSaveGame);
    game.Click(512, rowY(3));
    ASSERT_EQ(start->kind, GIStartScrn::KindSave);
    // "Save" without a name saves nothing and waits for one.
    game.Click(262 + 272 + 55, 200 + 322 + 14);
    EXPECT_EQ(start->kind, GIStartScrn::KindSave);
    EXPECT_TRUE(!fs::exists(fs::path(home) / "save") || fs::is_empty(fs::path(home) / "save"));
    game.Click(262 + 130, 200 + 322 + 14);
    // Typed as the window delivers it; Enter comes as its key-down and the character 13.
    auto type = [&](const std::string& text) {
        for (char c : text) {
            if (c == '\r')
                game.Post(WM_KEYDOWN, 13, 0);
            game.Post(WM_CHAR, static_cast<uint8_t>(c), 0);
            game.Frame();
        }
    };
    // Blanks alone are no name either: nothing is saved, the box is emptied for one.
    type("   \r");
    EXPECT_EQ(start->kind, GIStartScrn::KindSave);
    EXPECT_TRUE(!fs::exists(fs::path(home) / "save") || fs::is_empty(fs::path(home) / "save"));
    EXPECT_STREQ(start->nameBox->Text(), "");
    game.Click(262 + 130, 200 + 322 + 14);
    for (char c : std::string("voyage\r")) {
        if (c == '\r')
            game.Post(WM_KEYDOWN, 13, 0);
        game.Post(WM_CHAR, static_cast<uint8_t>(c), 0);
        game.Frame();
    }
    EXPECT_TRUE(fs::exists(SaveFile("VOYAGE"))); // the name box writes upper case
    EXPECT_EQ(start->kind, GIStartScrn::KindMenu);

    // "Load Game": the save is listed; its row fills the name box, "Load" loads it.
    game.Click(512, rowY(4));
    ASSERT_EQ(start->kind, GIStartScrn::KindLoad);
    auto* first = dynamic_cast<DGuiEditBox*>(start->saveList->GetCell(0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Text(), "VOYAGE");
    game.Click(400, 225);
    EXPECT_STREQ(start->nameBox->Text(), "VOYAGE");
    const uint32_t idsBefore = scriptids::Counter();
    game.Click(262 + 272 + 55, 200 + 322 + 14);
    EXPECT_FALSE(start->visible);
    EXPECT_NE(scriptids::Counter(), idsBefore); // a new universe was read
    EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
    ASSERT_TRUE(game.Run(0.5f));

    // Every icon stands for a system of the loaded universe, as many are shown as before.
    EntityList systems;
    g_universe->CollectOfKind(KIND_SYSTEM, &systems);
    for (const GIGalaxy::Icon& i : map->icons)
        EXPECT_TRUE(systems.Contains(i.system));
    EXPECT_EQ(shownIcons(), shown);
    const GIGalaxy::Icon* icon = nullptr;
    for (const GIGalaxy::Icon& i : map->icons)
        if (i.icon->IsShown())
            icon = &i;
    ASSERT_NE(icon, nullptr);
    game.DoubleClick(static_cast<int>(icon->icon->def.x) + icon->icon->def.w / 2,
                     static_cast<int>(icon->icon->def.y) + icon->icon->def.h / 2);
    EXPECT_EQ(g_mainView->target, static_cast<UEntity*>(icon->system));
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeZoom);
}

// Every save the load panel lists either loads or tells the player why it does not: a file
// put in the save folder by hand under a name the game gives no save, one whose name in the
// panel's capitals no longer spells the file, a damaged one, one gone since the list was made.
TEST_F(ProgramSaves, EverySaveTheLoadPanelListsLoadsOrTellsThePlayerWhyNot)
{
    auto rowY = [](int row) { return 430 + row * 38 + 17; }; // the menu of Startscrn.gui
    GIStartScrn* start = g_mainView->startScreen;
    GIMsgBox* box = game.app->messageBox;
    ASSERT_NE(box, nullptr);
    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.5f));
    const std::string good = Snapshot("good");
    fs::remove(SaveFile("good"));

    struct Case {
        std::string file;
        bool whole;       // the good save's bytes, else cut in half
        bool goneFirst;   // removed after the list was made
        const char* told; // the text the player is shown; null: the save loads
    } cases[] = {
        {"Voyage \xE2\x82\xAC 2", true, false, nullptr}, // the euro sign's capitals are other bytes
        {"plain", true, false, nullptr},
        {"a:b", true, false, "GSS_LoadBadName"},
        {"tab\there", true, false, "GSS_LoadBadName"},
        {std::string(220, 'x'), true, false, "GSS_LoadBadName"},
        {"halved", false, false, "GSS_LoadFailed"},
        {"gone", true, true, "GSS_LoadMissing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The one save in the folder: the first row of the list.
        Write(c.file, c.whole ? good : good.substr(0, good.size() / 2));
        game.Key(27);
        ASSERT_TRUE(start->visible);
        ASSERT_EQ(start->actions[4], &GIStartScrn::ActionLoadGame);
        game.Click(512, rowY(4));
        ASSERT_EQ(start->kind, GIStartScrn::KindLoad);
        ASSERT_EQ(start->saveList->RowCount(), 1);
        game.Click(400, 225);
        ASSERT_NE(std::string(start->nameBox->Text()), "");
        if (c.goneFirst)
            fs::remove(SaveFile(c.file));
        // "Load", and an Esc waiting for the box it may open (without one, the Esc opens the
        // menu over the loaded game).
        box->textKey[0] = 0;
        const uint32_t idsBefore = scriptids::Counter();
        const int x = 262 + 272 + 55, y = 200 + 322 + 14;
        game.Move(x, y);
        game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(x, y));
        game.Post(WM_KEYDOWN, 27, 0);
        game.Frame();
        EXPECT_FALSE(box->visible);
        if (c.told) {
            EXPECT_STREQ(box->textKey, c.told);
            // Read whole: the text fits the box's two lines.
            for (DGuiEditBox* line : {box->message, box->message2}) {
                char text[256] = {};
                line->GetText(text, sizeof text);
                EXPECT_LE(line->TextExtentRange(text, nullptr), float(line->def.w) - 2.0f * line->box.spacing)
                    << text;
            }
            EXPECT_FALSE(start->visible);
            EXPECT_EQ(scriptids::Counter(), idsBefore) << "nothing was loaded";
        } else {
            EXPECT_STREQ(box->textKey, "");
            EXPECT_NE(scriptids::Counter(), idsBefore) << "a universe was read";
            EXPECT_TRUE(start->visible);
            EXPECT_EQ(start->kind, GIStartScrn::KindMenu);
            game.Key(27);
            EXPECT_FALSE(start->visible);
        }
        EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
        ASSERT_TRUE(game.Run(0.2f));
        fs::remove(SaveFile(c.file));
    }
    // A hidden file is not offered at all.
    Write(".dotted", good);
    game.Key(27);
    game.Click(512, rowY(4));
    ASSERT_EQ(start->kind, GIStartScrn::KindLoad);
    EXPECT_EQ(start->saveList->RowCount(), 0);
    game.Key(27);
    // The texts are there and show whole in the box in either language (German, then
    // English again).
    for (const int column : {1, 0}) {
        ASSERT_TRUE(TextList::LoadFile("universe\\texts\\texts.ini", column));
        for (const char* key : {"GSS_LoadBadName", "GSS_LoadMissing", "GSS_LoadFailed", "GSS_LoadMissingNoGame",
                                "GSS_LoadFailedNoGame", "GSS_LoadFailedNewGame"}) {
            SCOPED_TRACE(key);
            EXPECT_STRNE(TextList::Lookup(key), key);
            game.Post(WM_KEYDOWN, 13, 0);
            game.app->MessageBox("GSS_SaveTitle", key, GIMsgBox::ModeOk);
            for (DGuiEditBox* line : {box->message, box->message2}) {
                char text[256] = {};
                line->GetText(text, sizeof text);
                EXPECT_LE(line->TextExtentRange(text, nullptr), float(line->def.w) - 2.0f * line->box.spacing)
                    << column << ": " << text;
            }
        }
    }
}

// What the player sees after loading: the year of the loaded game in the date bar, and a
// battle as it was when the player saved it from the menu: running when it ran (the menu's
// own hold does not come back with it), paused with its notice when the player had paused it.
TEST_F(ProgramSaves, ALoadedGameShowsItsYearAndItsBattleAsThePlayerLeftIt)
{
    auto rowY = [](int row) { return 430 + row * 38 + 17; }; // the menu of Startscrn.gui
    GIStartScrn* start = g_mainView->startScreen;
    // Esc, "Load Game", the save's row, "Load".
    auto loadThroughMenu = [&](const char* name) {
        game.Key(27);
        ASSERT_TRUE(start->visible);
        ASSERT_EQ(start->actions[4], &GIStartScrn::ActionLoadGame);
        game.Click(512, rowY(4));
        ASSERT_EQ(start->kind, GIStartScrn::KindLoad);
        DGuiListBox* list = start->saveList;
        int row = -1;
        for (int r = 0; r < list->RowCount(); ++r)
            if (auto* cell = dynamic_cast<DGuiEditBox*>(list->GetCell(0, r)); cell && std::string(cell->Text()) == name)
                row = r;
        ASSERT_GE(row, 0) << name;
        game.Click(400, 225 + row * (list->list.cellHeight + list->list.cellDy));
        ASSERT_STREQ(start->nameBox->Text(), name);
        game.Click(262 + 272 + 55, 200 + 322 + 14);
        ASSERT_FALSE(start->visible);
        game.Frame();
    };
    auto yearShown = [] {
        char text[32] = {};
        static_cast<DGuiEditBox*>(g_mainView->date->dateBox->component)->GetText(text, sizeof text);
        return std::string(text);
    };

    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(0.5f));
    ASSERT_EQ(yearShown(), "2100");
    ASSERT_TRUE(game.app->SaveGame("Y2100"));
    GetPool('U')->SetVar("Date", 2104.0f);
    GIInterface::RefreshAll();
    ASSERT_EQ(yearShown(), "2104");
    loadThroughMenu("Y2100");
    EXPECT_EQ(GetPool('U')->GetVarValue("Date"), 2100.0f);
    EXPECT_EQ(yearShown(), "2100");

    // The demo battle from the menu.
    game.Key(27);
    game.Click(512, rowY(2));
    ASSERT_TRUE(RunIntoBattle(game, 10.0f));
    ASSERT_TRUE(game.Run(1.0f));
    auto runs = [&] {
        const float before = g_mainView->tactical->time;
        game.Run(0.5f);
        return g_mainView->tactical->time > before + 0.1f;
    };
    ASSERT_TRUE(runs());
    // Saved from the menu (as its save panel does, with the menu open over the battle).
    game.Key(27);
    ASSERT_TRUE(start->visible);
    ASSERT_TRUE(game.app->SaveGame("RUNNING"));
    game.Key(27);
    game.Key(19); // the player's pause
    ASSERT_TRUE(g_mainView->tactical->paused);
    game.Key(27);
    ASSERT_TRUE(game.app->SaveGame("PAUSED"));
    game.Key(27); // leaving the menu resumes, also from the player's pause
    ASSERT_FALSE(g_mainView->tactical->paused);
    ASSERT_TRUE(runs());

    loadThroughMenu("RUNNING");
    ASSERT_EQ(g_mainView->mode, GVSpace::ModeTactics);
    auto* hud = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
    ASSERT_NE(hud, nullptr);
    EXPECT_FALSE(g_mainView->tactical->paused);
    EXPECT_FALSE(hud->pauseText->IsShown());
    EXPECT_TRUE(runs());

    loadThroughMenu("PAUSED");
    ASSERT_EQ(g_mainView->mode, GVSpace::ModeTactics);
    EXPECT_TRUE(g_mainView->tactical->paused);
    EXPECT_TRUE(hud->pauseText->IsShown()); // the notice says why nothing moves
    EXPECT_FALSE(runs());
    game.Key(19);
    EXPECT_FALSE(hud->pauseText->IsShown());
    EXPECT_TRUE(runs());
}

// The briefing opens over the battle after its first minute and holds the battle still until
// the player closes it; the demo's story waits for that. A game saved while it is open loads
// with the briefing open again, the battle held, and the story goes on once it is closed; a
// pause of the player's own under it comes back with it.
TEST_F(ProgramSaves, ABattleSavedUnderTheBriefingLoadsWithTheBriefingAndItsStoryGoesOn)
{
    EnterDemoBattle();
    GIPause* status = g_mainView->pauseScreen;
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(game.RunUntil([&] { return status->visible; }, 70.0f));
    VarTree* story = g_universe->missions[51].pool.get();
    ASSERT_EQ(story->GetVarValue("Story"), 1.0f);
    ASSERT_EQ(status->page, GIPause::PageBriefing);
    ASSERT_TRUE(g_mainView->tactical->paused);
    // Saved from the menu's save panel, which puts the screens away while it is open.
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ASSERT_FALSE(status->visible);
    ASSERT_TRUE(game.app->SaveGame("BRIEFING"));
    game.Key(27);
    ASSERT_TRUE(status->visible);
    status->SetPage(GIPause::PageObjectives);
    status->savedPause = true; // as if the player had paused before it opened
    ASSERT_TRUE(game.app->SaveGame("OBJECTIVES"));
    status->savedPause = false;

    auto clickOk = [&] {
        DGuiComponent* ok = status->okButton;
        game.Click(int(status->window->X() + ok->def.x + ok->def.w / 2),
                   int(status->window->Y() + ok->def.y + ok->def.h / 2));
    };
    auto runs = [&] {
        const float before = g_mainView->tactical->time;
        game.Run(0.5f);
        return g_mainView->tactical->time > before + 0.1f;
    };
    // Read and closed: the hail follows, the battle runs on.
    clickOk();
    ASSERT_FALSE(status->visible);
    EXPECT_EQ(story->GetVarValue("Story"), 2.0f);
    ASSERT_TRUE(runs());

    ASSERT_TRUE(game.app->LoadGame("BRIEFING"));
    game.Frame();
    story = g_universe->missions[51].pool.get();
    EXPECT_EQ(story->GetVarValue("Story"), 1.0f);
    ASSERT_TRUE(status->visible) << "the briefing is open again";
    EXPECT_EQ(status->page, GIPause::PageBriefing);
    EXPECT_FALSE(runs()) << "the briefing holds the battle";
    clickOk();
    EXPECT_FALSE(status->visible);
    EXPECT_EQ(story->GetVarValue("Story"), 2.0f);
    EXPECT_TRUE(runs());
    // The Ember Watch comes through once the hail has run out unanswered.
    EXPECT_TRUE(game.RunUntil([&] { return story->GetVarValue("Story") >= 3.0f; }, 30.0f));

    ASSERT_TRUE(game.app->LoadGame("OBJECTIVES"));
    game.Frame();
    ASSERT_TRUE(status->visible);
    EXPECT_EQ(status->page, GIPause::PageObjectives);
    clickOk();
    EXPECT_FALSE(status->visible);
    EXPECT_TRUE(g_mainView->tactical->paused) << "the player's own pause stays";
    EXPECT_FALSE(runs());

    // The same from the start screen, where no game runs: Esc, "Main Menu", then the save.
    game.Key(27);
    ASSERT_TRUE(ChooseFromMenu(game, "Main Menu"));
    ASSERT_EQ(g_mainView->state, GVSpace::StateStartScreen);
    ASSERT_TRUE(game.app->LoadGame("BRIEFING"));
    game.Frame();
    ASSERT_TRUE(status->visible) << "the briefing is open again";
    EXPECT_EQ(status->page, GIPause::PageBriefing);
    EXPECT_FALSE(runs());
    clickOk();
    EXPECT_EQ(g_universe->missions[51].pool->GetVarValue("Story"), 2.0f);
    EXPECT_TRUE(runs());
}

} // namespace
