// Entering and leaving a mission's location on the real game, headless: the start screen's
// demo entry flies to the battle at Ashmere (mission 51), "MissionInit" and "SceneInit"
// reach the rule sets as the scene begins, "SceneEnd" and "SceneOver" as it ends, and the
// evaluation runs modally over the system view, read back where Evaluation.gui puts it.

#include "_game/ASystem.h"
#include "_game/GVSpace.h"
#include "effects/DFader.h"
#include "engine/DRenderStats.h"
#include "engine/DFile.h"
#include "engine/DFileSystem.h"
#include "engine/DSpace.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "platform/PGfxDevice.h"
#include "platform/PPath.h"
#include "screens/GIEvaluation.h"
#include "screens/GIStartScrn.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UMission.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "support/TestPaths.h"
#include "tactics/TScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace gamerun;

namespace {

// Takes the frame of the evaluation screen while it runs modally, then clicks its Close.
// It stays shown through the view's changes of screens, so it ticks in the modal frames.
class EvaluationWatcher : public GIInterface {
public:
    void OnHide() override { Show(); }
    void Tick(float) override
    {
        GIEvaluation* eval = g_mainView ? g_mainView->evaluation : nullptr;
        if (!eval || !eval->visible || done)
            return;
        ++frames;
        GameApplication* app = g_gameApplication;
        if (frames == 3) {
            // This frame, taken once it is drawn whole.
            CaptureThisFrame();
            return;
        }
        if (frames < 4)
            return;
        done = true;
        shownWhileRunning = eval->HasLines();
        DGuiComponent* close = eval->buttons[GIEvaluation::CloseButton];
        const int x = int(eval->window->def.x + close->def.x + close->def.w / 2);
        const int y = int(eval->window->def.y + close->def.y + close->def.h / 2);
        app->window->PostMessage(WM_MOUSEMOVE, 0, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        app->window->PostMessage(WM_LBUTTONUP, 0, GameRun::Point(x, y));
    }
    int frames = 0;
    bool done = false;
    bool shownWhileRunning = false;
};

TEST(SceneEntry, TheDemoMissionAtAshmereRaisesItsEventsInOrderAndEndsWithTheEvaluation)
{
    Watchdog watchdog(120);
    GameRun game;
    ASSERT_TRUE(game.Start("")) << game.Failure();
    game.Frame();

    // The order in which the scene events reach the global strategy rules.
    const std::string dir = testpaths::MakeTempDir("scenerules");
    std::ofstream(dir + "/rules.ini", std::ios::binary)
        << "Rule Event MissionInit Action \"EvOrder := EvOrder * 10 + 1\" end\n"
           "Rule Event SceneInit Action \"EvOrder := EvOrder * 10 + 2\" end\n"
           "Rule Event SceneEnd Action \"EvOrder := EvOrder * 10 + 3\" end\n"
           "Rule Event SceneOver Action \"EvOrder := EvOrder * 10 + 4\" end\n";
    {
        DFilePtr file(g_FileSystem->Open((dir + "/rules.ini").c_str(), nullptr, true, true, nullptr, false));
        ASSERT_TRUE(file);
        ASSERT_TRUE(g_strategyRuleSet.Load(file.get())) << cRuleSet::LastLoadError();
    }
    std::filesystem::remove_all(dir);
    ScriptObject* strategy = GetPool('U');

    // Menu, then "Start Demo Mission" (the second row of Startscrn.gui's menu).
    ASSERT_TRUE(ChooseStartDemo(game));
    UEntity* ashmere = g_universe->FindByName("Ashmere");
    ASSERT_EQ(g_mainView->target, ashmere);
    EXPECT_EQ(ashmere->hasStoryMission, 51);

    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateLocation; }, 10.0f));
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_universe->nActMission, 51);
    EXPECT_EQ(strategy->GetVarValue("EvOrder"), 12.0f);        // MissionInit, then SceneInit
    EXPECT_EQ(GetPool('M')->GetVarValue("Battles"), 1.0f);    // the mission's own rules heard it
    EXPECT_EQ(g_mainView->tactical->quitForbidden, 1);
    EXPECT_FALSE(g_mainView->inSceneInit);

    // Leaving: the end events in order, the mission ends, the evaluation runs modally over
    // the system view until its Close.
    EvaluationWatcher watcher;
    watcher.Show();
    struct Hidden {
        EvaluationWatcher& w;
        ~Hidden() { w.visible = false; } // not shown again once the test is over
    } hidden{watcher};
    g_mainView->ZoomOut();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem && watcher.done; }, 3.0f));
    EXPECT_EQ(strategy->GetVarValue("EvOrder"), 1234.0f);
    EXPECT_EQ(g_universe->missions[51].pool->GetVarValue("Objective1"), 1.0f); // SceneOver after SceneEnd
    EXPECT_EQ(g_universe->nActMission, 0);
    EXPECT_EQ(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeSystem);
    EXPECT_TRUE(watcher.shownWhileRunning);
    // The frame the evaluation ran in went on to draw the system view outside a scene (the
    // run's own frames ended it): the frames after it are shown all the same.
    PGfxDevice* device = game.app->space->device;
    const uint64_t presents = device->GetStats().presents;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(game.Frame());
    EXPECT_FALSE(device->InScene());
    EXPECT_EQ(device->GetStats().presents, presents + 4);
    GIEvaluation* eval = g_mainView->evaluation;
    EXPECT_FALSE(eval->visible);
    EXPECT_FALSE(eval->HasLines()); // closing emptied it

    // The conclusion was shown where the list is: lettering in its first rows, none below.
    const DFrameImage& shot = CapturedFrame();
    ASSERT_EQ(shot.width, 1024);
    const int left = int(eval->window->def.x + eval->conclusions->def.x);
    const int top = int(eval->window->def.y + eval->conclusions->def.y);
    EXPECT_GT(MaxBrightness(shot, left, top, left + 400, top + 44), 450);
    EXPECT_LT(MaxBrightness(shot, left, top + 150, left + 400, top + 250), 300);
}

TEST(SceneEntry, AnEntityOnTheCommandLineOpensItsSceneAndAnUnknownOneFails)
{
    {
        GameRun game;
        ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
        ASSERT_NE(g_mainView->tactical, nullptr);
        EXPECT_STREQ(g_mainView->location->name, "Ashmere");
        EXPECT_EQ(g_mainView->state, GVSpace::StateFlyIn);
        // Its first frame, which the fade begins fully covered, draws nothing of the battle
        // (none of it would show); the next one, the fade begun, draws it.
        game.drawAll = true;
        ASSERT_TRUE(game.Frame());
        EXPECT_TRUE(g_mainView->fader->Covers());
        EXPECT_LE(game.app->space->stats[DRenderStats::Triangles], 8u);
        ASSERT_TRUE(game.Frame());
        EXPECT_FALSE(g_mainView->fader->Covers());
        EXPECT_GT(game.app->space->stats[DRenderStats::Triangles], 1000u);
        game.drawAll = false;
        ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 3.0f)); // the camera flies in
        EXPECT_TRUE(g_mainView->tactical->rulesActive);
    }
    GameRun game;
    EXPECT_FALSE(game.Start("Nowhere"));
    EXPECT_STREQ(game.Failure(), "no place named Nowhere in the universe");
}

// The galaxy map the program starts in: its first frame, which the fade begins fully covered,
// draws nothing of the map (none of it would show); the next one, the fade begun, draws it.
// A battle whose ship cannot be built (a texture of its mesh cut short) ends the game with a
// line that names that texture and the mesh that needs it, not the mesh alone or nothing.
TEST(SceneEntry, ABattleThatCannotBeBuiltEndsTheGameNamingTheDamagedTexture)
{
    Watchdog watchdog(120);
    namespace fs = std::filesystem;
    // The demo's data as links, but for one texture of the demo battle's first ship.
    const fs::path data = testpaths::MakeLinkedData("damageddata");
    ASSERT_FALSE(data.empty());
    struct Gone {
        fs::path path;
        ~Gone() { fs::remove_all(path); } // whether the test got to its end or not
    } gone{data};
    const fs::path texture = data / "textures" / "meshes" / "ships" / "accent.tex";
    ASSERT_TRUE(fs::is_symlink(texture));
    const std::string bytes = [&] {
        std::ifstream in(fs::read_symlink(texture), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_GT(bytes.size(), 300u);
    fs::remove(texture);
    std::ofstream(texture, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    const std::string workingFolder = PPath::GetCwd();
    {
        GameRun game;
        game.dataFolder = data.string() + "/";
        ASSERT_TRUE(game.Start("")) << game.Failure();
        ASSERT_TRUE(ChooseStartDemo(game));
        testing::internal::CaptureStderr();
        const bool reached = RunIntoBattle(game, 20.0f);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(reached);
        EXPECT_FALSE(game.app->running);
        EXPECT_NE(err.find("kestrune: the game ends: cannot load textures/meshes/ships/accent.tex: "),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("(cut short or damaged), needed by meshes/ships/corvette.msh (data in "), std::string::npos)
            << err;
    }
    // The game, gone, left the test in the folder it started in, not in the data it ran on
    // (which goes with the test).
    EXPECT_EQ(PPath::GetCwd(), workingFolder);
}

TEST(SceneEntry, TheGalaxyMapUnderTheFadersFullCoverIsNotDrawn)
{
    GameRun game;
    ASSERT_TRUE(game.Start("starmap")) << game.Failure();
    ASSERT_NE(g_mainView->galaxy, nullptr);
    EXPECT_EQ(g_mainView->state, GVSpace::StateGalaxy);
    game.drawAll = true;
    ASSERT_TRUE(game.Frame());
    EXPECT_TRUE(g_mainView->fader->Covers());
    const uint32_t covered = game.app->space->stats[DRenderStats::Triangles]; // the screen's panels
    EXPECT_LT(covered, 1000u);
    ASSERT_TRUE(game.Frame());
    EXPECT_FALSE(g_mainView->fader->Covers());
    EXPECT_GT(game.app->space->stats[DRenderStats::Triangles], covered + 1000u); // the map's stars
}

} // namespace
