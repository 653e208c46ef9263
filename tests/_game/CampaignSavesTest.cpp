// Saves of a campaign played past its first missions, written and read back through the menu as
// a player does it: a game saved after the Tallow Keep, whose Brood tender fled the battle at
// Clinker, loads back and saves again byte for byte; a save written by an earlier build, whose
// fled tender's fleet names as where it came from the carrier's drift (a place that went with
// its battle), loads as well; and a save that does not load is
// refused with a box that tells what the log tells: the game that ran goes on, or (behind the
// start screen) there was none.

#include "engine/Log.h"
#include "gui/DGuiEditBox.h"
#include "platform/PPath.h"
#include "screens/GIMsgBox.h"
#include "screens/GIStartScrn.h"
#include "strategy/UFleet.h"
#include "strategy/UMission.h"
#include "support/MenuSaves.h"
#include "support/SaveBytes.h"
#include "support/StrategyPlay.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace gamerun;
namespace fs = std::filesystem;

namespace campaignsaves {

constexpr int kKeepMission = 23;

class CampaignSaves : public StrategyPlayInOwnHome {
protected:

    fs::path SaveFile(const std::string& name) const { return fs::path(home) / "save" / (name + ".sav"); }
    std::string Bytes(const std::string& name) const
    {
        std::ifstream in(SaveFile(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories(SaveFile(name).parent_path());
        std::ofstream(SaveFile(name), std::ios::binary) << bytes;
    }

    GIStartScrn* Start() const { return g_mainView->startScreen; }
    // Esc, "Save Game", the name typed and Enter, Esc: the game goes on. (The name box writes
    // in capitals: the names here are.)
    void SaveThroughMenu(const std::string& name)
    {
        game.Key(27);
        ASSERT_TRUE(Start()->visible);
        ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_SaveGame")));
        ASSERT_EQ(Start()->kind, GIStartScrn::KindSave);
        TypeSaveName(game, name);
        ASSERT_EQ(Start()->kind, GIStartScrn::KindMenu);
        game.Key(27);
        ASSERT_FALSE(Start()->visible);
        ASSERT_TRUE(game.Run(0.5f));
        ASSERT_TRUE(fs::exists(SaveFile(name))) << name;
    }
    // Esc, "Main Menu": the start screen with its menu.
    void ToStartScreen()
    {
        game.Key(27);
        ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_MainMenu")));
        ASSERT_EQ(g_mainView->state, GVSpace::StateStartScreen);
        ASSERT_TRUE(Start()->visible);
    }
    // From the menu (opened with Esc over a running game): "Load Game", the save's row and
    // "Load", an Esc waiting for the box the load may open. The key of the box's text, ""
    // when none opened; the log lines of the load in log.
    std::string LoadThroughMenu(const std::string& name, std::string* log = nullptr)
    {
        if (!Start()->visible)
            game.Key(27);
        EXPECT_TRUE(Start()->visible);
        EXPECT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_LoadGame")));
        EXPECT_EQ(Start()->kind, GIStartScrn::KindLoad);
        int row = -1;
        for (int r = 0; r < Start()->saveList->RowCount(); ++r)
            if (strcasecmp(CellText(Start()->saveList, 0, r).c_str(), name.c_str()) == 0)
                row = r;
        EXPECT_GE(row, 0) << name << " is not listed";
        if (row < 0)
            return "not listed";
        game.Click(400, 225 + row * (Start()->saveList->list.cellHeight + Start()->saveList->list.cellDy));
        GIMsgBox* box = game.app->messageBox;
        box->textKey[0] = 0;
        const int x = 262 + 272 + 55, y = 200 + 322 + 14;
        game.Move(x, y);
        game.Frame();
        if (log) {
            LogEnable(true);
            testing::internal::CaptureStderr();
        }
        game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(x, y));
        const std::string told = [&] {
            // The box runs its own frames inside the click's: an Esc posted with the click
            // answers it. Without a box the Esc opens the menu over the loaded game.
            game.Post(WM_KEYDOWN, 27, 0);
            game.Frame();
            return std::string(box->textKey);
        }();
        if (log) {
            *log = testing::internal::GetCapturedStderr();
            LogEnable(false);
        }
        EXPECT_FALSE(box->visible);
        game.Run(0.5f);
        return told;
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

};

// The Tallow Keep played at Clinker, where the mayday says she drifts, until the Brood tender,
// its pods away and hurt by the flotilla's guns, gives up and jumps out of the battle: its fleet
// lives on away from the moon. The game saved after it loads back and saves again byte for byte.
TEST_F(CampaignSaves, AGameSavedAfterTheTenderFledTheKeepLoadsBackByteForByte)
{
    EndTurnsUntil([] { return Mail("MAIL_Keep_Mayday") != nullptr; }, 3);
    UEntity* clinker = Named("Clinker");
    ASSERT_NE(clinker, nullptr);
    ASSERT_EQ(clinker->hasStoryMission, kKeepMission) << "the mission does not wait at Clinker";
    PutMailAway();
    // Clinker chosen in the system view's planet list, and its mission panel's Accept.
    ToGalaxy();
    IntoSystem("Cinderfall");
    ASSERT_NO_FATAL_FAILURE(ClickPlanetRow("Clinker"));
    GISystem* screen = SystemScreen();
    ASSERT_TRUE(screen->missionPanel->visible) << "Clinker offers no mission";
    DGuiComponent* accept = screen->window->FindComponent("mission_acceptButt");
    ASSERT_TRUE(accept->IsShown());
    ClickIn(screen->window, accept);
    ASSERT_TRUE(RunIntoBattle(game, 20.0f));
    ASSERT_EQ(g_universe->nActMission, kKeepMission);
    ASSERT_EQ(Battle()->location, clinker);
    ASSERT_TRUE(game.Run(1.0f));
    EvaluationReader reader(3);
    reader.Show();
    ASSERT_TRUE(FightReading([] { return M(kKeepMission, "Stage") >= 2.0f; }, 60.0f)) << "no pods left the Gullet";
    // The flotilla's guns have taken more than half of the tender's hull (as they would): it
    // runs.
    Hurt("Gullet", 0.6f);
    ASSERT_TRUE(FightReading([] { return M(kKeepMission, "GulletGone") == 1.0f; }, 60.0f)) << "the tender never jumped";
    EXPECT_EQ(M(kKeepMission, "GulletFled"), 1.0f);
    HurtEnemies();
    EndAndEvaluate(reader, 200.0f);
    auto* brood = dynamic_cast<UFleet*>(AnyNamed("Gullet Brood"));
    ASSERT_NE(brood, nullptr) << "the fled tender's fleet is gone";
    EXPECT_NE(brood->Parent(), clinker) << "the fled tender is still at Clinker";

    PutMailAway();
    ASSERT_NO_FATAL_FAILURE(SaveThroughMenu("AFTER KEEP"));
    const std::string saved = Bytes("AFTER KEEP");
    const float year = U("Date");
    ASSERT_NO_FATAL_FAILURE(ToStartScreen());
    EXPECT_EQ(LoadThroughMenu("AFTER KEEP"), "");
    EXPECT_NE(g_mainView->state, GVSpace::StateStartScreen) << "the save did not load";
    EXPECT_EQ(U("Date"), year);
    EXPECT_NE(AnyNamed("Gullet Brood"), nullptr);
    EXPECT_NE(Named("Dawnward"), nullptr);
    // Loaded and saved again at once (no frame between to move the view on), it is the same
    // file.
    ASSERT_TRUE(game.app->LoadGame("AFTER KEEP"));
    ASSERT_TRUE(game.app->SaveGame("AGAIN"));
    EXPECT_EQ(WhereSavesPart(Bytes("AGAIN"), saved), "same");
}

// A save of that kind written by an earlier build, which wrote the gone place's id (whatever
// its memory held by then) as where the fleet came from: it loads from the start screen, the
// fleet coming from nowhere, and saves, loads and saves again byte for byte.
TEST_F(CampaignSaves, AnOlderSaveNamingAPlaceThatIsGoneLoads)
{
    const fs::path old = fs::path(testpaths::SourceDir()) / "tests/_game/saves/lanterne-2106.sav";
    std::ifstream in(old, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_NE(bytes.str().find("FromCelestial 15\r\n"), std::string::npos) << old;
    Write("lanterne-2106", bytes.str());
    ASSERT_NO_FATAL_FAILURE(ToStartScreen());
    EXPECT_EQ(LoadThroughMenu("lanterne-2106"), "");
    ASSERT_NE(g_mainView->state, GVSpace::StateStartScreen) << "the save did not load";
    EXPECT_EQ(U("Date"), 2106.0f);
    auto* brood = dynamic_cast<UFleet*>(AnyNamed("Gullet Brood"));
    ASSERT_NE(brood, nullptr);
    EXPECT_EQ(brood->FromCelestial(), nullptr);
    EXPECT_NE(Named("Dawnward"), nullptr);

    if (Start()->visible)
        game.Key(27);
    ASSERT_NO_FATAL_FAILURE(SaveThroughMenu("AGAIN"));
    const std::string again = Bytes("AGAIN");
    EXPECT_EQ(again.find("FromCelestial 15\r\n"), std::string::npos);
    EXPECT_EQ(LoadThroughMenu("AGAIN"), "");
    EXPECT_EQ(U("Date"), 2106.0f);
    ASSERT_TRUE(game.app->LoadGame("AGAIN"));
    ASSERT_TRUE(game.app->SaveGame("THIRD"));
    EXPECT_EQ(WhereSavesPart(Bytes("THIRD"), again), "same");
}

// An older save lacks the missions added to the game since (the Tirn Shadow): such a mission
// keeps the pool it had in the running program, under whatever id the program gave it, and a
// loaded object of the save may hold that very id (as after another game played in the same
// program). The mission's pool then takes a new id: the game saved from the loaded one names
// no id twice and loads back.
TEST_F(CampaignSaves, AMissionTheOlderSaveLacksKeepsAnIdOfItsOwn)
{
    constexpr int kTirnShadow = 31;
    const fs::path old = fs::path(testpaths::SourceDir()) / "tests/_game/saves/lanterne-2106.sav";
    std::ifstream in(old, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    ASSERT_EQ(text.find("\tID 31\r\n"), std::string::npos) << "the older save holds the Tirn Shadow";
    // The first fleet's id in the save is the one the program happened to give the pool.
    const size_t fleet = text.find("FLEET\r\n");
    ASSERT_NE(fleet, std::string::npos);
    const size_t at = text.find("VarsID ", fleet);
    ASSERT_NE(at, std::string::npos);
    const uint32_t fleetId = uint32_t(std::stoul(text.substr(at + 7, 12)));
    UMission& shadow = g_universe->missions[kTirnShadow];
    ASSERT_TRUE(shadow.IsDefined());
    shadow.pool->SetId(fleetId);
    Write("lanterne-2106", text);

    ASSERT_NO_FATAL_FAILURE(ToStartScreen());
    EXPECT_EQ(LoadThroughMenu("lanterne-2106"), "");
    ASSERT_NE(g_mainView->state, GVSpace::StateStartScreen) << "the save did not load";
    EXPECT_NE(shadow.pool->GetId(), fleetId | ScriptObject::kIdMark) << "the mission's pool shares the fleet's id";
    if (Start()->visible)
        game.Key(27);
    ASSERT_NO_FATAL_FAILURE(SaveThroughMenu("AGAIN"));
    const std::string again = Bytes("AGAIN");
    std::map<std::string, int> ids;
    for (size_t p = again.find("VarsID "); p != std::string::npos; p = again.find("VarsID ", p + 1))
        ++ids[again.substr(p + 7, again.find('\r', p) - p - 7)];
    for (const auto& [id, count] : ids)
        EXPECT_EQ(count, 1) << "VarsID " << id << " is written " << count << " times";
    EXPECT_EQ(LoadThroughMenu("AGAIN"), "") << "the game saved from the older save does not load";
    EXPECT_EQ(U("Date"), 2106.0f);
}

// A save that does not load: over a running game the box says the game goes on as it was, and
// it does (the same year, the galaxy map); behind the start screen, where no game runs, the box
// says only that nothing was loaded, and the start screen stays. The log says the same.
TEST_F(CampaignSaves, ARefusedLoadTellsInTheBoxWhatTheLogTells)
{
    ToGalaxy();
    ASSERT_NO_FATAL_FAILURE(SaveThroughMenu("WHOLE"));
    // A save whose universe section holds a word no reader takes (without a checksum line,
    // as a save from before the line, so that the readers see it).
    std::string broken = WithoutChecksum(Bytes("WHOLE"));
    ASSERT_EQ(broken.rfind("UNIVERSE\r\n", 0), 0u);
    broken.insert(10, "NOSUCHRECORD\r\n");
    Write("broken", broken);
    const float year = U("Date");

    struct Case {
        bool fromStartScreen;
        const char* save;
        const char* box;
        const char* logged;    // a line the log holds
        const char* notLogged; // one it must not hold
    } cases[] = {
        {false, "broken", "GSS_LoadFailed", "the game goes on as it was", "a new game starts"},
        {true, "broken", "GSS_LoadFailedNoGame", "the start screen stays", "goes on as it was"},
        {true, "gone", "GSS_LoadMissingNoGame", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.save) + (c.fromStartScreen ? " from the start screen" : " over a game"));
        if (c.fromStartScreen && g_mainView->state != GVSpace::StateStartScreen) {
            ASSERT_NO_FATAL_FAILURE(ToStartScreen());
        }
        if (std::string(c.save) == "gone")
            Write("gone", broken); // listed, then taken away before "Load"
        std::string log;
        if (std::string(c.save) == "gone") {
            ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_LoadGame")));
            int row = -1;
            for (int r = 0; r < Start()->saveList->RowCount(); ++r)
                if (CellText(Start()->saveList, 0, r) == "GONE")
                    row = r;
            ASSERT_GE(row, 0);
            game.Click(400, 225 + row * (Start()->saveList->list.cellHeight + Start()->saveList->list.cellDy));
            fs::remove(SaveFile("gone"));
            GIMsgBox* box = game.app->messageBox;
            box->textKey[0] = 0;
            const int x = 262 + 272 + 55, y = 200 + 322 + 14;
            game.Move(x, y);
            game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
            game.Post(WM_LBUTTONUP, 0, GameRun::Point(x, y));
            game.Post(WM_KEYDOWN, 27, 0);
            game.Frame();
            EXPECT_STREQ(box->textKey, c.box);
        } else {
            EXPECT_EQ(LoadThroughMenu(c.save, &log), c.box);
        }
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
        }
        if (c.notLogged) {
            EXPECT_EQ(log.find(c.notLogged), std::string::npos);
        }
        ASSERT_TRUE(game.Run(0.5f));
        if (c.fromStartScreen) {
            EXPECT_EQ(g_mainView->state, GVSpace::StateStartScreen);
            EXPECT_TRUE(Start()->visible) << "the player is left before an empty screen";
        } else {
            EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
            EXPECT_EQ(U("Date"), year);
            EXPECT_NE(Named("Dawnward"), nullptr);
        }
    }
}

// A name that is a path is refused as a name, not as a disk that cannot be written: the box
// says what a name may not hold, nothing is written anywhere, and the panel keeps the name for
// the player to mend; the mended name saves. (The box takes no typed dot: its code is the
// Delete key's.)
TEST_F(CampaignSaves, ASaveNameThatIsAPathIsRefusedAndKeptForMending)
{
    ToGalaxy();
    const fs::path saves = SaveFile("x").parent_path();
    for (const std::string name : {"UP/AWAY", "C:AWAY", "E\\AWAY"}) {
        SCOPED_TRACE(name);
        game.Key(27);
        ASSERT_TRUE(Start()->visible);
        ASSERT_TRUE(ChooseFromMenu(game, TextList::Lookup("GSS_SaveGame")));
        ASSERT_EQ(Start()->kind, GIStartScrn::KindSave);
        game.Click(262 + 130, 200 + 322 + 14);
        for (char c : name) {
            game.Post(WM_CHAR, static_cast<uint8_t>(c), 0);
            game.Frame();
        }
        GIMsgBox* box = game.app->messageBox;
        box->textKey[0] = 0;
        // The box runs its own frames inside Enter's: the Esc posted with it answers the box.
        game.Post(WM_KEYDOWN, 13, 0);
        game.Post(WM_CHAR, '\r', 0);
        game.Post(WM_KEYDOWN, 27, 0);
        game.Frame();
        EXPECT_STREQ(box->textKey, "GSS_SaveBadName");
        EXPECT_FALSE(box->visible);
        EXPECT_EQ(Start()->kind, GIStartScrn::KindSave);
        EXPECT_STREQ(Start()->nameBox->Text(), name.c_str());
        // The name is mended in the box and saved.
        for (size_t i = 0; i < name.size(); ++i) {
            game.Post(WM_KEYDOWN, 8, 0);
            game.Post(WM_CHAR, 8, 0);
            game.Frame();
        }
        ASSERT_STREQ(Start()->nameBox->Text(), "");
        TypeSaveName(game, "MENDED");
        EXPECT_EQ(Start()->kind, GIStartScrn::KindMenu);
        game.Key(27);
        ASSERT_TRUE(game.Run(0.5f));
        EXPECT_TRUE(fs::exists(SaveFile("MENDED")));
        fs::remove(SaveFile("MENDED"));
    }
    // Nothing but what was asked for was written, in the folder or beside it.
    for (const fs::path& folder : {saves, saves.parent_path()})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find("AWAY"), std::string::npos) << entry.path();
    EXPECT_TRUE(fs::is_empty(saves));
}

} // namespace campaignsaves
