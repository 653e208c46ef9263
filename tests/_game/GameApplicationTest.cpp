#include "_game/GameApplication.h"
#include "support/TestPaths.h"
#include "effects/CMusicPlayer.h"
#include "effects/DEfxBase.h"

#include "_game/GVSpace.h"
#include "_game/GVView.h"
#include "engine/DSettings.h"
#include "platform/PRandom.h"
#include "script/AIScripts.h"
#include "script/EventDispatch.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/StateMachine.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UFleet.h"
#include "strategy/UUniverse.h"
#include "script/NameKey.h"
#include "engine/DFrameImage.h"
#include "engine/DSpace.h"
#include "engine/DTexture.h"
#include "gui/DLoadingAnim.h"
#include "gui/DTextOverlay.h"
#include "platform/PRegistry.h"
#include "platform/PKeys.h"
#include "platform/PWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The game's clock in these tests: each reading is a 30th of a second after the one before,
// however long the machine takes for a frame (a loaded machine or a sanitizer build included).
// Every test starts it from zero (the random numbers start from it).
constexpr int64_t kClockTicksPerSecond = 30000;
int64_t& ClockTicks()
{
    static int64_t ticks = 0;
    return ticks;
}
int64_t SteppedClock() { return ClockTicks() += kClockTicksPerSecond / 30; }

class Game : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClockTicks() = 0;
        PWindow::SelectNullBackend(1280, 1024);
        PRegistry::SetCurrent(&store);
    }
    void TearDown() override
    {
        if (app) {
            app->Shutdown();
            app.reset();
        }
        PRegistry::SetCurrent(nullptr);
        PWindow::SelectSdlBackend();
    }
    void Windowed(int width, int height)
    {
        DSettings s;
        s.SetDefaults();
        s.mode = 2;
        s.width = width;
        s.height = height;
        ASSERT_TRUE(s.Save(store));
    }
    bool Start(const char* commandLine)
    {
        app = std::make_unique<GameApplication>();
        app->SetDataFolder(testpaths::BinDir()); // the test program is not beside the data
        app->SetClockSource(&SteppedClock, kClockTicksPerSecond);
        return app->Startup(commandLine, "Dormanthe III: Kestrune >>DEMO<<", "");
    }
    // Runs frames until the program ends (at most limit); returns how many passes ran.
    int RunUntilEnd(int limit)
    {
        int passes = 0;
        while (passes < limit && app->RunFrame())
            ++passes;
        return passes;
    }

    PRegistry store; // settings of the test's own
    std::unique_ptr<GameApplication> app;
};

class CountingView : public GVView {
public:
    int updates = 0;
    int renders = 0;
    size_t queuedAtUpdate = 99;
    void Update(float) override
    {
        ++updates;
        queuedAtUpdate = QueuedRuleSetCount();
    }
    void Render() override { ++renders; }
};

// A rule set's pool that drops its set through the deletion queue when a script sets
// "drop", as a battle object drops a tactic or command that may be handling an event.
class DroppingPool : public VarTree {
public:
    void SetVar(const char* name, float value) override
    {
        if (NameEquals(name, "drop"))
            QueueRuleSetDeletion(GetRuleSet());
        else
            VarTree::SetVar(name, value);
    }
};

void AddRule(cRuleSet* set, const char* event, const char* action)
{
    auto* rule = new Rule;
    rule->event = event;
    rule->hasEvent = true;
    ExprNode* tree = nullptr;
    EXPECT_TRUE(ExprParser::Compile(action, &tree, set)) << action;
    rule->action.reset(tree);
    set->AddRule(rule);
}

} // namespace

TEST_F(Game, NoArgumentStartsAViewAndRunsContinuously)
{
    ASSERT_TRUE(Start("")) << app->FailureText();
    EXPECT_EQ(g_gameApplication, app.get());
    ASSERT_NE(app->view, nullptr);
    EXPECT_EQ(app->runMode, 2);
    EXPECT_TRUE(app->loadingFlag);
    EXPECT_FALSE(app->capturing);
    EXPECT_TRUE(app->RunFrame());
    EXPECT_FALSE(app->loadingFlag); // start-up is over once a frame ran
}

// A program started after another in the same process (as every test starts one) begins with
// no mission: a rule set that an earlier run left as the running mission's (gone since, or
// another's) hears none of the new game's events.
TEST_F(Game, AStartBeginsWithNoMissionWhateverRanBefore)
{
    cRuleSet leftOver;
    struct Forget {
        ~Forget() { g_missionRuleSet = nullptr; }
    } forget;
    AddRule(&leftOver, "SceneInit", "heard := 1");
    g_missionRuleSet = &leftOver;
    ASSERT_TRUE(Start("")) << app->FailureText();
    EXPECT_EQ(g_missionRuleSet, nullptr);
    ASSERT_NE(g_universe, nullptr);
    EXPECT_EQ(g_universe->nActMission, 0);
}

TEST_F(Game, AShutdownStopsTheRunningMission)
{
    ASSERT_TRUE(Start("")) << app->FailureText();
    ASSERT_NE(g_universe, nullptr);
    int id = 1;
    while (id < UUniverse::kMissions && !g_universe->SetActiveMission(id))
        ++id;
    ASSERT_LT(id, UUniverse::kMissions) << "the demo defines no mission";
    ASSERT_NE(g_missionRuleSet, nullptr);
    app->Shutdown();
    EXPECT_EQ(g_missionRuleSet, nullptr);
    EXPECT_EQ(g_universe->nActMission, 0);
}

TEST_F(Game, FramesDriveTheViewAndDoneDeletesIt)
{
    ASSERT_TRUE(Start(""));
    GVView* first = app->view;
    auto* view = new CountingView();
    ASSERT_TRUE(view->Init()); // replaces the first view without deleting it
    EXPECT_EQ(app->view, view);
    delete first;
    EXPECT_EQ(app->view, view);
    app->RunFrame();
    app->RunFrame();
    EXPECT_EQ(view->updates, 2);
    EXPECT_EQ(view->renders, 2);
    app->Quit();
    EXPECT_EQ(RunUntilEnd(10), 0);
    EXPECT_EQ(app->view, nullptr);
}

TEST_F(Game, AViewThatGoesAwayEndsTheProgram)
{
    ASSERT_TRUE(Start("starmap"));
    delete app->view;
    EXPECT_EQ(app->view, nullptr);
    EXPECT_LE(RunUntilEnd(10), 2);
    EXPECT_FALSE(app->running);
}

TEST_F(Game, AnUnknownFileTypeStartsNoViewAndTheFirstFrameEnds)
{
    ASSERT_TRUE(Start("notes.txt"));
    EXPECT_EQ(app->view, nullptr);
    EXPECT_LE(RunUntilEnd(10), 2);
    EXPECT_FALSE(app->running);
}

TEST_F(Game, CommandLinePrefixes)
{
    // "/s " starts the movie capture; "/c " ignores the argument (start screen).
    ASSERT_TRUE(Start("/S /c notes.txt"));
    EXPECT_TRUE(app->capturing);
    EXPECT_TRUE(app->hideInterface);
    EXPECT_NE(app->view, nullptr);
}

TEST_F(Game, QuotedArgumentEndsAtTheQuote)
{
    ASSERT_TRUE(Start("\"notes.txt\" trailing"));
    EXPECT_EQ(app->view, nullptr);
}

TEST_F(Game, MovieFilesCaptureOnlyInNarrowWindows)
{
    struct Case {
        int width;
        const char* arg;
        bool capture;
    };
    const Case cases[] = {
        {1024, "intro.msq", false},
        {800, "intro.msq", true},
        {800, "movie_intro.msh", true},
        {640, "ship.msh", false},
        {640, "ship.tex", false},
    };
    for (const Case& c : cases) {
        Windowed(c.width, 600);
        // The movie files here do not exist: the movie view fails start-up and says so, after
        // the capture has started.
        const bool movie = std::string(c.arg).find("movie_") != std::string::npos ||
                           std::string(c.arg).find(".msq") != std::string::npos;
        if (movie) {
            EXPECT_FALSE(Start(c.arg)) << c.arg;
            EXPECT_NE(std::string(app->FailureText()).find("cannot play the movie"), std::string::npos)
                << app->FailureText();
        } else {
            // Nor is a texture or mesh to browse: the command line is answered at once,
            // naming the file where it was looked for.
            EXPECT_FALSE(Start(c.arg)) << c.arg;
            const std::string said = app->FailureText();
            EXPECT_EQ(said.rfind("there is no file /", 0), 0u) << said;
            EXPECT_NE(said.find(std::string("/") + c.arg), std::string::npos) << said;
        }
        EXPECT_EQ(app->capturing, c.capture) << c.width << " " << c.arg;
        app->Shutdown();
        app.reset();
    }
}

// The words of the command line before the game sees them: the usage, the version, the data
// folder, the switches the program knows, paths, and words it refuses.
TEST(CommandLineWords, SwitchesPathsAndUnknownWords)
{
    using Request = GameApplication::ProgramRequest;
    const std::string here = testpaths::MakeTempDir("words");
    struct Case {
        std::vector<std::string> words;
        Request request;
        const char* bad;
    };
    const Case cases[] = {
        {{"/log", "/frames:20", "/shot", "/c", "/S", "Ashmere"}, Request::Run, ""},
        {{"--help"}, Request::Help, ""},
        {{"/log", "/?"}, Request::Help, ""},
        {{"--version"}, Request::Version, ""},
        {{"-x"}, Request::Unknown, "-x"},
        {{"/window"}, Request::Unknown, "/window"},
        {{"/frames:"}, Request::Unknown, "/frames:"},
        {{"/frames:2x"}, Request::Unknown, "/frames:2x"},
        // Absolute paths: one that exists, and one that does not (the game names it as a
        // file that is not there, not as a switch).
        {{here}, Request::Run, ""},
        {{"/log", here + "/gone/frigate.msh"}, Request::Run, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"kestrune"};
        for (const std::string& w : c.words)
            argv.push_back(w.c_str());
        std::vector<std::string> args;
        std::string data, bad;
        EXPECT_EQ(GameApplication::CheckArguments(int(argv.size()), argv.data(), args, data, bad), c.request)
            << c.words.back();
        EXPECT_EQ(bad, c.bad) << c.words.back();
    }
    std::vector<std::string> args;
    std::string data, bad;
    const char* argv[] = {"kestrune", "--data=/opt/kestrune/share", "/log", "starmap"};
    ASSERT_EQ(GameApplication::CheckArguments(4, argv, args, data, bad), Request::Run);
    EXPECT_EQ(data, "/opt/kestrune/share");
    EXPECT_EQ(args, (std::vector<std::string>{"/log", "starmap"}));
    std::filesystem::remove_all(here);
}

TEST_F(Game, TxtlistEndsStartup)
{
    EXPECT_FALSE(Start("txtlist"));
    EXPECT_STRNE(app->FailureText(), "");
}

TEST_F(Game, CtrlShiftF8TogglesStatisticsButAltF8DoesNot)
{
    ASSERT_TRUE(Start(""));
    PWindow* w = app->window;
    w->FeedInput(PInputEvent::Key(true, VK_CONTROL));
    w->FeedInput(PInputEvent::Key(true, VK_SHIFT));
    w->FeedInput(PInputEvent::Key(true, VK_F8));
    w->FeedInput(PInputEvent::Key(false, VK_F8));
    app->RunFrame();
    EXPECT_TRUE(app->statisticsOn);
    w->FeedInput(PInputEvent::Key(true, VK_F8));
    app->RunFrame();
    EXPECT_FALSE(app->statisticsOn);
    w->FeedInput(PInputEvent::Key(false, VK_F8));
    w->FeedInput(PInputEvent::Key(false, VK_SHIFT));
    w->FeedInput(PInputEvent::Key(false, VK_CONTROL));
    // Alt+F8 is a system key and never arrives.
    w->FeedInput(PInputEvent::Key(true, VK_MENU));
    w->FeedInput(PInputEvent::Key(true, VK_F8));
    app->RunFrame();
    EXPECT_FALSE(app->statisticsOn);
}

TEST_F(Game, CursorTypes)
{
    ASSERT_TRUE(Start(""));
    EXPECT_EQ(app->cursorType, 1);
    EXPECT_FLOAT_EQ(app->cursorRect[2], 23.0f);
    EXPECT_FLOAT_EQ(app->cursorRect[3], 30.0f);
    EXPECT_FLOAT_EQ(app->cursorHotspot[0], 3.0f);
    app->SetCursorType(2);
    EXPECT_FLOAT_EQ(app->cursorRect[0], 23.0f);
    EXPECT_FLOAT_EQ(app->cursorRect[2], 29.0f);
    EXPECT_FLOAT_EQ(app->cursorRect[3], 24.0f);
    EXPECT_FLOAT_EQ(app->cursorHotspot[0], 14.0f);
    EXPECT_FLOAT_EQ(app->cursorHotspot[1], 11.0f);
    app->SetCursorType(5);
    EXPECT_LT(app->cursorRect[0], 0.0f);
}

TEST_F(Game, StartupLoadsTheScriptFilesOfTheData)
{
    ASSERT_TRUE(Start("")) << app->FailureText();
    EXPECT_NE(g_mainView, nullptr);
    EXPECT_EQ(static_cast<GVView*>(g_mainView), app->view);
    EXPECT_GT(ExprParser::ConstantCount(), 0u);
    EXPECT_STREQ(g_strategyRuleSet.GetName(), "Strategy");
    ScriptObject* universe = GetPool('U');
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(g_strategyRuleSet.GetPool(), universe);
    EXPECT_EQ(universe->GetVarValue("Date"), 2100.0f);  // from the strategy variables
    EXPECT_NE(FindTacticTemplate("Standard"), nullptr);
    EXPECT_NE(FindCommandTemplate("HoldPosition"), nullptr);
    for (const char* name : {"Close", "Runaway", "Recon", "Bombers", "Stealth", "Artillery", "DrainShield",
                             "DestroyHull", "AttackDevice"})
        EXPECT_NE(FindCommandTemplate(("Player_" + std::string(name)).c_str()), nullptr) << name;
    EXPECT_NE(FindScript("Reinforcements"), nullptr);
    EXPECT_NE(FindMachineTemplate("Alert"), nullptr);
    ASSERT_NE(GetSubroutineRuleSet(), nullptr);

    // A second start-up in the same process reads everything afresh.
    size_t constants = ExprParser::ConstantCount();
    size_t rules = g_strategyRuleSet.RuleCount();
    app->Shutdown();
    EXPECT_EQ(TacticTemplateCount(), 0u);  // Done frees the AI script templates
    ASSERT_TRUE(Start("")) << app->FailureText();
    EXPECT_EQ(ExprParser::ConstantCount(), constants);
    EXPECT_EQ(g_strategyRuleSet.RuleCount(), rules);
}

TEST_F(Game, TheDemoStrategyRulesCountTurnsAndAnswerTheBrood)
{
    ASSERT_TRUE(Start("")) << app->FailureText();
    ScriptObject* u = g_strategyRuleSet.GetPool();
    ASSERT_NE(u, nullptr);
    auto turn = [] {
        VarTree params;
        g_strategyRuleSet.Event(&params, "turn");
        g_strategyRuleSet.Tick(1.0f);
    };
    auto raise = [](const char* event) {
        VarTree params;
        return g_strategyRuleSet.Event(&params, event);
    };
    turn();
    turn();
    EXPECT_EQ(u->GetVarValue("Turns"), 2.0f);
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Watchful"));

    // Refusing the ultimatum: the stance machine takes the event.
    EXPECT_EQ(raise("DrosskUltimatumDefied"), 1.0f);
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Defied"));
    EXPECT_EQ(u->GetVarValue("DrosskHostility"), 1.0f);
    EXPECT_EQ(u->GetVarValue("DrosskSnubs"), 0.0f);
    // Three years later the Brood strikes (or forgets).
    PSrand(11);
    turn();
    turn();
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Defied"));
    turn();
    bool war = g_strategyRuleSet.IsInState("War");
    EXPECT_TRUE(war || g_strategyRuleSet.IsInState("Watchful"));
    if (war) {
        turn();
        EXPECT_EQ(u->GetVarValue("YearsAtWarWithDrossk"), 1.0f);
        // At war the machine has no transfer for a second refusal: the rules count it.
        raise("DrosskUltimatumDefied");
        EXPECT_EQ(u->GetVarValue("DrosskSnubs"), 1.0f);
        g_strategyRuleSet.ChangeState("Watchful", nullptr);
    }
    EXPECT_EQ(u->GetVarValue("Turns"), war ? 6.0f : 5.0f);

    // Yielding: tribute every year, until the Brood is sated after five.
    raise("DrosskUltimatumYielded");
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Yielded"));
    for (int year = 0; year < 4; ++year)
        turn();
    EXPECT_EQ(u->GetVarValue("TributeYears"), 4.0f);
    turn();
    EXPECT_TRUE(g_strategyRuleSet.IsInState("Watchful"));
    turn();
    EXPECT_EQ(u->GetVarValue("TributeYears"), 5.0f);  // the tribute rule is switched off again
    EXPECT_GE(u->GetVarValue("DrosskStanceChanges"), 4.0f);

    // The brokers forgive a refusal after two years.
    raise("BrokerDemandRefused");
    EXPECT_EQ(u->GetVarValue("BrokerGoodwill"), -1.0f);
    turn();
    turn();
    EXPECT_EQ(u->GetVarValue("BrokerGoodwill"), 0.0f);
    raise("BrokerDemandAccepted");
    EXPECT_EQ(u->GetVarValue("BrokerDeals"), 1.0f);
    EXPECT_EQ(u->GetVarValue("BrokerGoodwill"), 1.0f);
    for (int i = 0; i < 6; ++i)
        raise("BrokerDemandRefused");
    EXPECT_EQ(u->GetVarValue("BrokerEmbargo"), 1.0f);  // the else branch
}

TEST_F(Game, TheAdmiraltySurveysTheChartsOnTheFirstTurn)
{
    ASSERT_TRUE(Start("")) << app->FailureText();
    ScriptObject* u = g_strategyRuleSet.GetPool();
    ASSERT_NE(u, nullptr);
    VarTree params;
    g_strategyRuleSet.Event(&params, "turn");
    EXPECT_EQ(u->GetVarValue("Surveyed"), 1.0f);
    EXPECT_EQ(u->GetVarValue("ChartedSystems"), 7.0f);
    EXPECT_EQ(u->GetVarValue("ChartedConduits"), 4.0f);
    EXPECT_GT(u->GetVarValue("ChartedWorlds"), 30.0f);
    EXPECT_GT(u->GetVarValue("ChartedColonies"), 0.0f);
    EXPECT_GT(u->GetVarValue("KnownPeople"), 0.0f);
    EXPECT_GT(u->GetVarValue("BroodFleets"), 0.0f);
}

// At war the Brood sets the Rust Pack hunting in Cinderfall, and the Admiralty presses the
// yards on with the Cruiser.
TEST_F(Game, AtWarTheRustPackHuntsAndTheYardsPressOnWithTheCruiser)
{
    ASSERT_TRUE(Start("")) << app->FailureText();
    auto* pack = dynamic_cast<UFleet*>(g_universe->FindByName("Rust Pack"));
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(pack->Script(), nullptr);
    UShipClass* cruiser = g_universe->GetShipClass(3);
    ASSERT_NE(cruiser, nullptr);
    const float before = cruiser->Progress;
    ASSERT_LE(before, 75.0f);
    g_strategyRuleSet.ChangeState("War", nullptr);
    ASSERT_TRUE(g_strategyRuleSet.IsInState("War"));
    ASSERT_NE(pack->Script(), nullptr);
    const char* script = pack->Script()->GetName();
    EXPECT_TRUE(script && NameEquals(script, "RustHunt"));
    EXPECT_EQ(cruiser->Progress, before + 25.0f);
}

TEST_F(Game, ARuleSetDroppedDuringItsEventDiesFirstThingInTheNextFrame)
{
    ASSERT_TRUE(Start(""));
    auto* view = new CountingView();
    GVView* first = app->view;
    ASSERT_TRUE(view->Init());
    delete first;

    auto* pool = new DroppingPool;
    auto* set = new cRuleSet;
    set->SetPool(pool, true);
    AddRule(set, "go", "a := 1; drop := 1");
    AddRule(set, "go", "b := 1");
    const uint32_t poolId = pool->GetId();
    set->Event(nullptr, "go");
    EXPECT_EQ(pool->GetVarValue("a"), 1.0f);
    EXPECT_EQ(pool->GetVarValue("b"), 0.0f);  // the walk stopped after the dropping rule
    EXPECT_TRUE(IsQueuedForDeletion(set));
    EXPECT_EQ(ScriptObject::FindById(poolId), pool);  // still alive

    app->RunFrame();
    EXPECT_EQ(view->updates, 1);
    EXPECT_EQ(view->queuedAtUpdate, 0u);  // gone before the view's update
    EXPECT_EQ(ScriptObject::FindById(poolId), nullptr);

    // Sets still queued when the program ends go with Done.
    auto* late = new cRuleSet;
    late->SetPool(new VarTree, true);
    QueueRuleSetDeletion(late);
    app->Shutdown();
    EXPECT_EQ(QueuedRuleSetCount(), 0u);
}

TEST(GameCommandLine, RebuiltFromTheArguments)
{
    const char* none[] = {"kestrune"};
    EXPECT_EQ(GameApplication::BuildCommandLine(1, none), "");
    const char* two[] = {"kestrune", "/s", "starmap"};
    EXPECT_EQ(GameApplication::BuildCommandLine(3, two), "/s starmap");
    const char* spaced[] = {"kestrune", "/c", "my file.tex"};
    EXPECT_EQ(GameApplication::BuildCommandLine(3, spaced), "/c \"my file.tex\"");
}

TEST(GameCommandLine, DebugSwitchesAreTakenOff)
{
    struct Case {
        const char* in;
        const char* out;
        bool log;
        uint32_t frames;
    };
    const Case cases[] = {
        {"", "", false, 0},
        {"starmap", "starmap", false, 0},
        {"/log starmap", "starmap", true, 0},
        {"/LOG", "", true, 0},
        {"/frames:12 /s starmap", "/s starmap", false, 12},
        {"/s /log /frames:3 /c x", "/s /c x", true, 3},
        {"/frames:5", "", false, 5},
        {"/logbook", "/logbook", false, 0},
        {"/frames: x", "/frames: x", false, 0},
        {"/frames:1x y", "/frames:1x y", false, 0},
        {"/frames:99999999999 x", "/frames:99999999999 x", false, 0},
        {"starmap /log", "starmap /log", false, 0}, // only in front of the argument
    };
    for (const Case& c : cases) {
        bool log = false;
        uint32_t frames = 0;
        EXPECT_EQ(GameApplication::TakeDebugSwitches(c.in, log, frames), c.out) << c.in;
        EXPECT_EQ(log, c.log) << c.in;
        EXPECT_EQ(frames, c.frames) << c.in;
    }
}

// ---- The renderer steps: the renderer made at start-up (again with the default settings
// when it fails), the loading animation, the cursor and the overlays, the frame, shutdown.

TEST_F(Game, StartupLoadsTheGamesTexturesAndShowsTheLoadingAnimation)
{
    ASSERT_TRUE(Start("")) << app->FailureText();
    DSpace* s = app->space;
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->texturePath, "textures\\;textures\\meshes\\;textures\\planets\\");
    EXPECT_STREQ(s->meshPath, "meshes\\");

    ASSERT_NE(app->loadingAnimation, nullptr);
    EXPECT_EQ(app->loadingAnimation->x, 10);
    EXPECT_EQ(app->loadingAnimation->y, 10);
    // Every texture loaded during start-up ticks the animation: the cursors, the font, the
    // ring effect's texture and the interface's pictures at least.
    const uint32_t ticks = app->loadingAnimation->tickCount;
    EXPECT_GT(ticks, 3u);
    EXPECT_GE(app->loadingAnimation->presents, 1u);

    ASSERT_NE(app->cursorTexture, nullptr);
    EXPECT_STREQ(app->cursorTexture->name, "misc\\cursors");
    EXPECT_EQ(app->cursorTexture->refCount, 1);
    ASSERT_NE(app->mainOverlay, nullptr);
    ASSERT_NE(app->statisticsOverlay, nullptr);
    EXPECT_EQ(app->mainOverlay->fontCount, 1);
    EXPECT_EQ(app->mainOverlay->fonts[0].texture, app->statisticsOverlay->fonts[0].texture); // one shared font
    EXPECT_GE(app->mainOverlay->fonts[0].texture->refCount, 2);
    // The GUI manager, the message box and the main view with its screens.
    ASSERT_NE(app->guiManager, nullptr);
    ASSERT_NE(app->messageBox, nullptr);
    EXPECT_NE(app->pictureCache, nullptr);
    EXPECT_EQ(app->view, static_cast<GVView*>(g_mainView));

    // The effect system with the music folder; the main view asks for music track 1, and the
    // start screen it opens on for its own, track 4.
    ASSERT_NE(app->effects, nullptr);
    EXPECT_EQ(app->effects->space, s);
    EXPECT_EQ(app->effects->waveIO, app->waveIO);
    EXPECT_STREQ(app->effects->musicPlayer->musicDirectory, "music\\");
    EXPECT_NE(app->effects->ringMesh, nullptr);
    if (app->waveIO) {
        EXPECT_EQ(app->effects->musicPlayer->requestedTrack, GVSpace::kMenuTrack);
    }

    // Loads after the first frame no longer tick the animation, which has let go of its
    // strip: the texture is gone from the renderer.
    ASSERT_NE(s->textures.Find("misc\\loading"), nullptr);
    ASSERT_TRUE(app->RunFrame());
    EXPECT_FALSE(app->loadingFlag);
    EXPECT_EQ(app->loadingAnimation->strip, nullptr);
    EXPECT_EQ(s->textures.Find("misc\\loading"), nullptr);
    DTexture* t = s->GetTexture("fonts\\aero_1glow");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(app->loadingAnimation->tickCount, ticks);
    t->Release();

    // Done lets go of everything it took.
    app->Done();
    EXPECT_EQ(s->textures.count, 0);
    EXPECT_EQ(app->loadingAnimation, nullptr);
    EXPECT_EQ(app->cursorTexture, nullptr);
    EXPECT_EQ(app->effects, nullptr);
}

TEST_F(Game, AFrameClearsDrawsTheCursorAndPresents)
{
    ASSERT_TRUE(Start(""));
    PGfxDevice* d = app->space->device;
    d->ResetStats();
    app->SetMousePos(100, 80);
    ASSERT_TRUE(app->RunFrame());
    EXPECT_EQ(d->GetStats().clears, 1u);
    EXPECT_EQ(d->GetStats().scenes, 1u);
    EXPECT_EQ(d->GetStats().presents, 1u);
    // The start screen's first second is black: the view's fade from full cover and the
    // cursor, each a quad.
    EXPECT_EQ(d->GetStats().drawCalls, 2u);
    EXPECT_EQ(app->statistics[DRenderStats::Triangles], 4u);
    EXPECT_FALSE(app->space->InFrame());

    app->hideInterface = true; // captured movie frames show no cursor (the view's fade stays)
    d->ResetStats();
    ASSERT_TRUE(app->RunFrame());
    EXPECT_EQ(d->GetStats().drawCalls, 1u);
}

TEST_F(Game, ARendererThatFailsIsMadeAgainWithTheDefaults)
{
    DSettings bad;
    bad.SetDefaults();
    bad.mode = 2;
    bad.width = 640;
    bad.height = 480;
    bad.adapter = 7; // no such adapter
    ASSERT_TRUE(bad.Save(store));
    ASSERT_TRUE(Start("")) << app->FailureText();
    ASSERT_NE(app->space, nullptr);
    EXPECT_EQ(g_Settings.adapter, 0);
    EXPECT_EQ(app->width, 1024);
    EXPECT_EQ(app->height, 768);
    EXPECT_EQ(app->space->width, 1024);
    DSettings stored;
    ASSERT_TRUE(stored.Load(store));
    EXPECT_EQ(stored.adapter, 7); // the defaults are not written back
}

TEST_F(Game, TheRealFrameOnOpenGLShowsTheCursor)
{
    PWindow::SelectSdlBackend();
    Windowed(1024, 768); // the cursor at its full size
    if (!Start("")) {
        std::string why = app->FailureText();
        app->Shutdown();
        app.reset();
        GTEST_SKIP() << "no OpenGL window: " << why;
    }
    ASSERT_FALSE(app->space->device->IsNull());
    app->SetMousePos(100, 80);
    ASSERT_TRUE(app->RunFrame());
    DFrameImage img;
    ASSERT_TRUE(app->space->ReadBackBuffer(img));
    ASSERT_EQ(img.width, 1024);
    auto at = [&](int x, int y) { return img.pixels[size_t(y) * 1024 + x]; };
    // The arrow's tip sits at the mouse, its body below and to the right; the rest is black.
    int lit = 0;
    for (int y = 77; y < 107; ++y)
        for (int x = 97; x < 120; ++x)
            lit += at(x, y) != 0;
    EXPECT_GT(lit, 100);
    EXPECT_EQ(at(50, 50), 0u);
    EXPECT_EQ(at(300, 200), 0u);
}

TEST(GameCommandLine, ShotSwitchIsTakenOffWhereItIsAsked)
{
    struct Case {
        const char* in;
        const char* out;
        bool shot;
        uint32_t frames;
    };
    const Case cases[] = {
        {"/shot /frames:3 starmap", "starmap", true, 3},
        {"/log /SHOT", "", true, 0},
        {"/shots starmap", "/shots starmap", false, 0},
        {"starmap /shot", "starmap /shot", false, 0},
    };
    for (const Case& c : cases) {
        bool log = false, shot = false;
        uint32_t frames = 0;
        EXPECT_EQ(GameApplication::TakeDebugSwitches(c.in, log, frames, &shot), c.out) << c.in;
        EXPECT_EQ(shot, c.shot) << c.in;
        EXPECT_EQ(frames, c.frames) << c.in;
    }
    bool log = false;
    uint32_t frames = 0;
    EXPECT_EQ(GameApplication::TakeDebugSwitches("/shot x", log, frames), "/shot x"); // not asked for
}
