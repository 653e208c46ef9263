// The start screen's menu entries on the real game, headless, as a player chooses them: each
// starts what it says whatever the game at hand made of its mission before (the film run in
// a game a save brings back); a universe without the film or the demo mission says so to the
// player and in the log; a film chosen from the menu in the middle of a battle costs the
// player no ship, and the hostiles left at the battle's place are met again on the next turn.

#include "platform/PPath.h"
#include "screens/GIMsgBox.h"
#include "strategy/UFleet.h"
#include "strategy/UMission.h"
#include "script/ScriptObject.h"
#include "tactics/TScene.h"
#include "support/TestPaths.h"
#include "support/StrategyPlay.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <filesystem>
#include <string>
#include <vector>

using namespace gamerun;

namespace {

// Clicks the message box's OK once it has run a few frames (it runs modally, in frames of
// its own), and notes the text it showed (by its key).
class BoxAnswerer : public GIInterface {
public:
    void OnHide() override { Show(); }
    void Tick(float) override
    {
        GameApplication* app = g_gameApplication;
        GIMsgBox* box = app ? app->messageBox : nullptr;
        if (!box || !box->visible) {
            frames = 0;
            return;
        }
        if (++frames < 3)
            return;
        shownKey = box->textKey;
        ++answered;
        frames = -1000; // one click a box
        app->window->PostMessage(WM_KEYDOWN, 13, 0);
    }
    int frames = 0;
    int answered = 0;
    std::string shownKey;
};

struct Answering {
    BoxAnswerer& answerer;
    explicit Answering(BoxAnswerer& a) : answerer(a) { answerer.Show(); }
    ~Answering() { answerer.visible = false; }
};

class MenuEntries : public ::testing::Test {
protected:
    void StartAtTheMenu()
    {
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        game.Click(100, 100); // the opening pictures give way to the menu
        ASSERT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
    }
    void Choose(const char* text) { ASSERT_TRUE(ChooseFromMenu(game, text)) << text; }
    bool FilmRuns() const
    {
        return g_mainView->state == GVSpace::StateLocation && g_mainView->tactical && g_universe->nActMission == 50 &&
               g_mainView->location && std::string(g_mainView->location->name) == "Orrin";
    }

    Watchdog watchdog{300};
    GameRun game;
};

} // namespace

// The film played to its end in a game, the game saved and loaded: "Start Movie Mode" from the
// menu over the loaded game, and again from the start screen after "Main Menu", starts the
// film each time.
TEST_F(MenuEntries, StartMovieModeStartsTheFilmInAGameWhereTheFilmWasPlayed)
{
    ASSERT_TRUE(game.Start("starmap")) << game.Failure();
    ASSERT_TRUE(game.Run(1.0f));
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    Choose("Start Movie Mode");
    ASSERT_TRUE(game.RunUntil([&] { return FilmRuns(); }, 10.0f));
    // Over a game the film's end leads back into the game where it was (the galaxy map), where
    // it can be saved.
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->tactical == nullptr; }, 80.0f));
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateGalaxy && !g_mainView->Target(); }, 20.0f));
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeGalaxy);
    EXPECT_TRUE(g_universe->missions[50].used);
    ASSERT_TRUE(game.app->SaveGame("filmed"));
    ASSERT_TRUE(game.app->LoadGame("filmed"));
    ASSERT_TRUE(game.Run(1.0f));
    ASSERT_TRUE(g_universe->missions[50].used) << "the loaded game has the film behind it";

    for (const char* way : {"from the menu over the loaded game", "from the start screen"}) {
        SCOPED_TRACE(way);
        if (!g_mainView->startScreen->visible)
            game.Key(27);
        ASSERT_TRUE(g_mainView->startScreen->visible);
        ASSERT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
        Choose("Start Movie Mode");
        ASSERT_TRUE(game.RunUntil([&] { return FilmRuns(); }, 10.0f)) << "state " << g_mainView->state;
        EXPECT_FALSE(g_mainView->startScreen->visible);
        ASSERT_TRUE(game.Run(3.0f));
        EXPECT_TRUE(FilmRuns());
        game.Key(27);
        if (std::string(way) == "from the menu over the loaded game") {
            Choose("Main Menu");
            ASSERT_EQ(g_mainView->state, GVSpace::StateStartScreen);
        }
    }
}

// The film cuts from ship to ship every nine seconds and looks at each in one of four ways in
// turn, the camera on the ship of the cut. In the third the eye comes to rest ahead of the
// ship and is held there, only turning to follow it; the next cut lets go of it.
TEST_F(MenuEntries, TheFilmLooksAtItsShipsInFourWays)
{
    ASSERT_NO_FATAL_FAILURE(StartAtTheMenu());
    Choose("Start Movie Mode");
    ASSERT_TRUE(game.RunUntil([&] { return FilmRuns(); }, 10.0f));
    ScriptObject* film = g_universe->missions[50].pool.get();
    std::set<int> ways;
    std::set<int> heldIn;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            TScene* scene = g_mainView->tactical;
            const float lead = film->GetVarValue("Lead");
            const int side = int(film->GetVarValue("Side"));
            if (FilmRuns() && lead != 0.0f && scene->focusShip &&
                static_cast<ScriptObject*>(scene->focusShip) == ScriptObject::FindById(FloatToId(lead)))
                ways.insert(side);
            if (FilmRuns() && scene->camera.tracking)
                heldIn.insert(side);
            return ways.size() == 4 || !FilmRuns();
        },
        45.0f));
    EXPECT_EQ(ways, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(heldIn, (std::set<int>{2}));
}

// A universe without the film and the demo mission: both entries say so in a message box and
// in a log line, and the menu stays; a film chosen over a running game leaves that game as it
// was.
TEST_F(MenuEntries, AUniverseWithoutTheFilmOrTheDemoMissionSaysSo)
{
    namespace fs = std::filesystem;
    // The demo's data as links, without the two missions' files.
    const fs::path data = testpaths::MakeLinkedData("nofilmdata");
    ASSERT_FALSE(data.empty());
    struct Gone {
        fs::path path;
        ~Gone() { fs::remove_all(path); }
    } gone{data};
    for (const char* mission : {"moviemode.ini", "ashmere.ini"})
        ASSERT_TRUE(fs::remove(data / "universe" / "missions" / mission)) << mission;
    game.dataFolder = data.string() + "/";
    StartAtTheMenu();
    ASSERT_FALSE(g_universe->missions[50].IsDefined());
    ASSERT_FALSE(g_universe->missions[51].IsDefined());

    BoxAnswerer answerer;
    Answering answering(answerer);
    struct Case {
        const char* entry;
        const char* textKey;
        const char* logLine;
    } cases[] = {
        {"Start Movie Mode", "GSS_NoMovie", "mission 50 is not in this universe"},
        {"Start Demo Mission", "GSS_NoDemo", "mission 51 is not in this universe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const int before = answerer.answered;
        testing::internal::CaptureStderr();
        Choose(c.entry);
        ASSERT_TRUE(game.RunUntil([&] { return answerer.answered > before; }, 5.0f));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answerer.shownKey, c.textKey);
        EXPECT_NE(err.find(c.logLine), std::string::npos) << err;
        ASSERT_TRUE(game.Run(0.5f));
        EXPECT_EQ(g_mainView->state, GVSpace::StateStartScreen);
        EXPECT_TRUE(g_mainView->startScreen->visible);
        EXPECT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
    }

    // Over a running game (the galaxy map after a load of a game saved there) the film is
    // refused the same way, and the game goes on where it stood.
    g_mainView->startScreen->Close();
    g_mainView->GoToGalaxy();
    ASSERT_TRUE(game.Run(1.0f));
    const int before = answerer.answered;
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    Choose("Start Movie Mode");
    ASSERT_TRUE(game.RunUntil([&] { return answerer.answered > before; }, 5.0f));
    EXPECT_EQ(answerer.shownKey, "GSS_NoMovie");
    game.Key(27); // the menu's Resume
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
    EXPECT_FALSE(g_mainView->startScreen->visible);
}

namespace {

// The strategic game from the galaxy map, with four corvettes built at Halvar and a raider
// come to it: the next End Turn opens the battle there.
class FilmDuringABattle : public StrategyPlay {
protected:
    void CorvettesAndARaiderAtHalvar()
    {
        halvar = Named("Halvar");
        ASSERT_NE(halvar, nullptr);
        const int player = g_universe->PlayersRace();
        for (const char* name : {"Bastion", "Cutwater", "Larkspur", "Thimble"}) {
            auto* ship = new UShip();
            ship->Init();
            ship->SetRace(player);
            ship->SetClass(2);
            ship->SetName(name);
            ship->EquipDefaultDevices(false);
            ship->SetParent(halvar, 0);
            ship->PlaceInOrbit();
            corvettes.push_back(name);
        }
        // The raiders come as a fleet, as a race's raiding party does.
        for (int race = 0; race < UUniverse::kRaces; ++race)
            if (race != player && g_universe->RaceRecord(race) && g_universe->Relation(race, player) < 0.0f) {
                auto* band = new UFleet();
                band->SetRace(race);
                band->SetName("Cutpurse Band");
                band->SetParent(halvar, 0);
                for (const char* name : {"Cutpurse", "Footpad"}) {
                    auto* raider = new UShip();
                    raider->Init();
                    raider->SetRace(race);
                    raider->SetClass(2);
                    raider->SetName(name);
                    raider->EquipDefaultDevices(false);
                    raider->SetParent(band, 0);
                    raider->PlaceInOrbit();
                }
                break;
            }
        ASSERT_NE(Named("Cutpurse"), nullptr);
    }
    // The corvettes that are not where they were: gone, or taken into a fleet (out of the
    // system screen's ship list).
    std::vector<std::string> Missing() const
    {
        std::vector<std::string> gone;
        for (const std::string& name : corvettes) {
            UEntity* ship = Named(name.c_str());
            if (!ship || ship->removed || ship->FindAncestor(KIND_CELESTIAL) != halvar ||
                ship->FindAncestorIsKind(KIND_FLEET))
                gone.push_back(name);
        }
        return gone;
    }

    UEntity* halvar = nullptr;
    std::vector<std::string> corvettes;
};

} // namespace

TEST_F(FilmDuringABattle, AFilmChosenDuringABattleCostsNoShip)
{
    ASSERT_NO_FATAL_FAILURE(ToGalaxy());
    ASSERT_NO_FATAL_FAILURE(CorvettesAndARaiderAtHalvar());
    game.Run(0.2f);
    PutMailAway();
    EndTurn();
    ASSERT_TRUE(FastForwardUntil(
        game, [&] { return g_mainView->state == GVSpace::StateLocation && g_mainView->location == halvar; }, 30.0f))
        << "state " << g_mainView->state;
    ASSERT_NE(Ship("Bastion"), nullptr);
    ASSERT_NE(Ship("Cutpurse"), nullptr);
    // Some of the fight; the corvettes the battle has not destroyed by then are the player's
    // to keep.
    ASSERT_TRUE(game.Run(8.0f));
    std::vector<std::string> afloat;
    for (const std::string& name : corvettes)
        if (TShip* ship = Ship(name.c_str()); ship && ship->damageStage < 3)
            afloat.push_back(name);
    corvettes = afloat;
    ASSERT_FALSE(corvettes.empty());

    // The film from the in-game menu, watched to its end.
    game.Key(27);
    ASSERT_TRUE(g_mainView->startScreen->visible);
    ASSERT_TRUE(ChooseFromMenu(game, "Start Movie Mode"));
    ASSERT_TRUE(game.RunUntil([] { return g_universe->nActMission == 50 && g_mainView->tactical; }, 10.0f));
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->tactical == nullptr; }, 80.0f));
    ASSERT_TRUE(game.RunUntil([] { return g_mainView->state == GVSpace::StateSystem; }, 20.0f))
        << "state " << g_mainView->state;
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_EQ(Missing(), std::vector<std::string>{}) << "after the film";

    // The raider is still at Halvar: the next turn opens the battle there again, with the
    // corvettes in it.
    PutMailAway();
    EndTurn();
    ASSERT_TRUE(FastForwardUntil(
        game, [&] { return g_mainView->state == GVSpace::StateLocation && g_mainView->location == halvar; }, 30.0f))
        << "state " << g_mainView->state;
    EXPECT_EQ(Missing(), std::vector<std::string>{}) << "in the battle again";
    for (const std::string& name : corvettes)
        EXPECT_NE(Ship(name.c_str()), nullptr) << name;
}

// The film chosen from the menu over the demo's battle at Ashmere, in Cinderfall: once it is
// over (skipped with a click, or played to its end) the view goes back to Cinderfall, not to
// the film's Halvan, and the player can go on from its system view.
TEST_F(MenuEntries, TheFilmChosenDuringAGameEndsWhereThePlayerWas)
{
    StartAtTheMenu();
    Choose("Start Demo Mission");
    ASSERT_TRUE(SkipLessons(game));
    UEntity* cinderfall = g_mainView->system;
    ASSERT_NE(cinderfall, nullptr);
    ASSERT_STREQ(cinderfall->name, "Cinderfall");
    for (const char* end : {"a click", "its end"}) {
        SCOPED_TRACE(end);
        game.Key(27);
        ASSERT_TRUE(g_mainView->startScreen->visible);
        Choose("Start Movie Mode");
        ASSERT_TRUE(game.RunUntil([&] { return FilmRuns(); }, 10.0f));
        ASSERT_TRUE(game.Run(3.0f));
        if (std::string(end) == "a click")
            game.Click(300, 200);
        ASSERT_TRUE(game.RunUntil([] { return g_mainView->tactical == nullptr; }, 80.0f));
        ASSERT_TRUE(FastForwardUntil(
            game, [] { return g_mainView->state == GVSpace::StateSystem && !g_mainView->Target(); }, 60.0f))
            << "state " << g_mainView->state;
        EXPECT_EQ(g_mainView->system, cinderfall) << g_mainView->system->name;
        EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    }
}

// The save panel left by a click on "Save" or "Cancel" brings the menu back under the pointer,
// with "Start Demo Mission" right there: a player's double or triple click on the button keeps
// the game at hand (the presses after the first are the button's, and choose no menu row),
// and the save is made once. Once the pointer has moved off, the menu takes clicks again.
TEST_F(MenuEntries, AQuickClickOnTheSavePanelsButtonsStartsNothingOnTheMenuBehindThem)
{
    struct Case {
        const char* what;
        int x, y;
        int presses;
        bool saves;
    };
    const Case cases[] = {
        {"Save, double click", 589, 536, 2, true},
        {"Save, triple click", 589, 536, 3, true},
        {"Cancel, double click", 707, 536, 2, false},
        {"Cancel, triple click", 707, 536, 3, false},
    };
    StartAtTheMenu();
    Choose("Start Demo Mission");
    ASSERT_TRUE(SkipLessons(game));
    GIStartScrn* start = g_mainView->startScreen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TScene* battle = g_mainView->tactical;
        ASSERT_NE(battle, nullptr);
        game.Key(27);
        Choose(TextList::Lookup("GSS_SaveGame"));
        ASSERT_EQ(start->kind, GIStartScrn::KindSave);
        const std::string name = std::string("quick") + char('a' + (&c - cases));
        game.Click(262 + 130, 200 + 322 + 14); // the name box
        for (char ch : name) {
            game.Post(WM_CHAR, static_cast<uint8_t>(ch), 0);
            game.Frame();
        }
        // The clicks: a press and its release, then the double-click press, then plain ones.
        game.Click(c.x, c.y);
        ASSERT_EQ(start->kind, GIStartScrn::KindMenu) << "the button was not hit";
        const int demoRow = MenuRow("Start Demo Mission");
        ASSERT_EQ(MenuRowY(demoRow) - 17 <= c.y && c.y < MenuRowY(demoRow) + 21, true)
            << "the menu row under the button is no longer the demo's";
        for (int press = 1; press < c.presses; ++press) {
            game.Post(press == 1 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 1, GameRun::Point(c.x, c.y));
            game.Frame();
            game.Post(WM_LBUTTONUP, 0, GameRun::Point(c.x, c.y));
            game.Frame();
        }
        ASSERT_TRUE(game.Run(0.5f));
        EXPECT_TRUE(start->visible);
        EXPECT_EQ(start->kind, GIStartScrn::KindMenu);
        EXPECT_EQ(g_mainView->tactical, battle) << "the battle at hand was left";
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        const std::filesystem::path file = PPath::ToNative(game.app->SaveFilePath(upper.c_str()).c_str());
        EXPECT_EQ(std::filesystem::exists(file), c.saves) << file;
        std::filesystem::remove(file);
        ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("Resume")));
        ASSERT_FALSE(start->visible);
        ASSERT_TRUE(game.Run(0.5f));
    }
    // Off the place and back, the menu's row under the buttons is chosen again.
    game.Key(27);
    Choose(TextList::Lookup("GSS_SaveGame"));
    game.Click(707, 536);
    ASSERT_EQ(start->kind, GIStartScrn::KindMenu);
    game.Move(707, 600);
    game.Frame();
    game.Click(707, 536);
    EXPECT_FALSE(start->visible) << "the menu took no click after the pointer moved";
    EXPECT_TRUE(RunIntoBattle(game, 30.0f));
    EXPECT_NE(g_universe->nActMission, 0);
}
