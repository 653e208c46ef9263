// The option screen on the real game, headless: opened from the start screen's menu, its
// switches clicked where OptionScreen.gui puts them and read back as pixels; OK keeps a change
// in the settings file, which the next start of the program reads; Cancel and Esc put back
// the values the screen was opened with; the presets and the restart and reload notices.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/DSettings.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "engine/DSpace.h"
#include "platform/PPath.h"
#include "platform/PRegistry.h"
#include "screens/GIMsgBox.h"
#include "screens/GIOptionScreen.h"
#include "screens/GIStartScrn.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "support/SaveBytes.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace gamerun;

namespace {

// "Options" is the fourth row of the menu before a game (after "Load Game").
constexpr int kOptionsRow = 3;

// Amber of GUI colour 6, the mark of a switch that is on.
bool IsAmber(uint32_t p) { return Red(p) > 150 && Green(p) > 90 && Blue(p) < 120 && Red(p) > Blue(p) + 80; }

class OptionScreen : public ::testing::Test {
protected:
    // A settings file of the test's own: the game in a 1024 x 768 window.
    void UseSettingsFile()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("kestrune-options-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = (folder / "settings.cfg").string();
        PRegistry fresh(path);
        DSettings s;
        s.SetDefaults();
        s.mode = 2;
        s.Save(fresh);
    }
    void TearDown() override
    {
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    // Starts the program on a store (null: the run's own), skips the opening slides and
    // opens the option screen from the menu with a click.
    void StartAndOpen(GameRun& game, PRegistry* store)
    {
        if (store)
            PRegistry::SetCurrent(store);
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        game.Click(100, 100); // the opening slides give way to the menu
        ASSERT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
        game.Move(kMenuCentreX + 150, MenuRowY(kOptionsRow));
        game.Frame();
        game.Click(kMenuCentreX, MenuRowY(kOptionsRow));
        screen = static_cast<GIOptionScreen*>(g_mainView->optionScreen);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->visible);
        EXPECT_FALSE(g_mainView->startScreen->visible);
        game.Run(0.2f);
    }

    // The centre of a component on the screen: top level, or inside a frame of style 2
    // (whose content starts 10 right of and 15 below its corner).
    void Centre(const char* name, int& x, int& y)
    {
        x = y = -1;
        DGuiComponent* c = screen->Find(name);
        ASSERT_NE(c, nullptr) << name;
        float ox = 0.0f, oy = 0.0f;
        if (!screen->window->FindComponent(name)) {
            for (DGuiComponent* top = screen->window->first; top; top = top->next) {
                auto* frame = dynamic_cast<DGuiBounder*>(top);
                if (frame && frame->FindChild(name)) {
                    ox = frame->def.x + 10.0f;
                    oy = frame->def.y + 15.0f;
                }
            }
        }
        x = int(ox + c->def.x + float(c->def.w) / 2.0f);
        y = int(oy + c->def.y + float(c->def.h) / 2.0f);
    }
    void ClickNamed(GameRun& game, const char* name)
    {
        int x = 0, y = 0;
        Centre(name, x, y);
        game.Move(x + 300, y);
        game.Frame();
        game.Click(x, y);
    }
    // Whether the switch shows its amber mark, read back from the frame.
    bool SwitchLit(GameRun& game, const char* name)
    {
        int x = 0, y = 0;
        Centre(name, x, y);
        game.Move(10, 10); // the mouse away, so no hover light covers it
        game.Run(0.3f);
        const DFrameImage shot = game.Shot();
        int amber = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
                amber += IsAmber(PixelAt(shot, x + dx, y + dy)) ? 1 : 0;
        return amber > 10;
    }
    // OK, with an Enter waiting for the notice that may come (the message box runs modally in
    // the frames of the click).
    void PressOkWithEnterWaiting(GameRun& game)
    {
        int x = 0, y = 0;
        Centre("Butt_Ok", x, y);
        game.Move(x, y);
        game.Frame();
        game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x, y));
        game.Post(WM_KEYDOWN, 13, 0);
        game.Frame();
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(x, y));
        game.Frame();
    }
    // Presses the left button on the slider's knob where it stands; gives the slider's centre,
    // its left end and where the knob was.
    void PressKnob(GameRun& game, DGuiSlider* slider, const char* name, int& x, int& y, int& left, int& from)
    {
        Centre(name, x, y);
        left = x - slider->def.w / 2;
        from = left + int(slider->value * float(slider->def.w));
        game.Move(from, y);
        game.Frame();
        game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(from, y));
        game.Frame();
    }
    // Drags the slider's knob from its place to a fraction of its width.
    void DragSlider(GameRun& game, const char* name, float to)
    {
        auto* slider = dynamic_cast<DGuiSlider*>(screen->Find(name));
        ASSERT_NE(slider, nullptr) << name;
        int x = 0, y = 0, left = 0, from = 0;
        PressKnob(game, slider, name, x, y, left, from);
        const int target = left + int(to * float(slider->def.w));
        for (int i = 1; i <= 4; ++i) {
            game.Post(WM_MOUSEMOVE, 1, GameRun::Point(from + (target - from) * i / 4, y));
            game.Frame();
        }
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(target, y));
        game.Frame();
    }

    Watchdog watchdog{180};
    std::filesystem::path folder;
    std::string path;
    GIOptionScreen* screen = nullptr;
};

TEST_F(OptionScreen, AChangedSwitchIsStoredByOkAndHoldsAfterARestart)
{
    UseSettingsFile();
    {
        PRegistry store(path);
        GameRun game;
        StartAndOpen(game, &store);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(g_Settings.flags & DSettings::FlagSpaceDust);
        EXPECT_TRUE(SwitchLit(game, "Butt_Fog"));
        // The adapter note of this platform is there; the three-monitor switches are not.
        EXPECT_TRUE(screen->Find("AdapterTxt")->IsShown());
        EXPECT_FALSE(screen->Find("Butt_Triple1")->IsShown());
        EXPECT_FALSE(screen->Find("Butt_1280")->IsShown());

        ClickNamed(game, "Butt_Fog");
        EXPECT_FALSE(SwitchLit(game, "Butt_Fog"));
        // At once in the global record, not yet in the file.
        EXPECT_FALSE(g_Settings.flags & DSettings::FlagSpaceDust);
        {
            PRegistry onDisk(path);
            DSettings stored;
            ASSERT_TRUE(stored.Load(onDisk));
            EXPECT_TRUE(stored.flags & DSettings::FlagSpaceDust);
        }
        ClickNamed(game, "Butt_Ok");
        EXPECT_FALSE(screen->visible);
        EXPECT_TRUE(g_mainView->startScreen->visible);
        EXPECT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu);
        PRegistry onDisk(path);
        DSettings stored;
        ASSERT_TRUE(stored.Load(onDisk));
        EXPECT_FALSE(stored.flags & DSettings::FlagSpaceDust);
    }
    // The program again, on the same file.
    PRegistry store(path);
    GameRun game;
    StartAndOpen(game, &store);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(g_Settings.flags & DSettings::FlagSpaceDust);
    EXPECT_FALSE(SwitchLit(game, "Butt_Fog"));
    EXPECT_TRUE(SwitchLit(game, "Butt_LensFlare"));
}

TEST_F(OptionScreen, CancelAndEscPutBackTheValuesTheScreenOpenedWith)
{
    struct Case {
        const char* what;
        bool esc;
    } cases[] = {{"Cancel", false}, {"Esc", true}};
    for (const Case& c : cases) {
        GameRun game;
        StartAndOpen(game, nullptr);
        ASSERT_FALSE(HasFatalFailure()) << c.what;
        const DSettings before = g_Settings;
        DragSlider(game, "GammaSlider", 0.9f);
        EXPECT_GT(g_Settings.gamma, 1.2f) << c.what;
        ClickNamed(game, "Butt_Shadow");
        ClickNamed(game, "Butt_StripDraw");
        EXPECT_FALSE(g_Settings.flags & DSettings::FlagSnakeTrails) << c.what;
        EXPECT_FALSE(SwitchLit(game, "Butt_StripDraw")) << c.what;
        DragSlider(game, "MusicvolSlider", 0.2f);
        EXPECT_LT(g_Settings.soundLevels[3], 0.4f) << c.what;

        if (c.esc)
            game.Key(27);
        else
            ClickNamed(game, "Butt_Cancel");
        EXPECT_FALSE(screen->visible) << c.what;
        EXPECT_TRUE(g_mainView->startScreen->visible) << c.what;
        EXPECT_EQ(g_mainView->startScreen->kind, GIStartScrn::KindMenu) << c.what;
        EXPECT_EQ(g_Settings.gamma, before.gamma) << c.what;
        EXPECT_EQ(g_Settings.flags, before.flags) << c.what;
        EXPECT_EQ(g_Settings.soundLevels[3], before.soundLevels[3]) << c.what;
        // Nothing was stored.
        DSettings stored;
        ASSERT_TRUE(stored.Load(game.store));
        EXPECT_EQ(stored.flags, before.flags) << c.what;
        EXPECT_EQ(stored.gamma, before.gamma) << c.what;

        // Opened again, it shows the old values.
        game.Click(kMenuCentreX, MenuRowY(kOptionsRow));
        ASSERT_TRUE(screen->visible) << c.what;
        EXPECT_TRUE(SwitchLit(game, "Butt_StripDraw")) << c.what;
    }
}

TEST_F(OptionScreen, TheLowPresetClearsEveryEffectAndBothDetailSliders)
{
    GameRun game;
    StartAndOpen(game, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ClickNamed(game, "Butt_Quality1");
    EXPECT_EQ(g_Settings.preset, 0);
    EXPECT_EQ(g_Settings.flags, 0u);
    EXPECT_EQ(g_Settings.meshQuality, 0);
    EXPECT_EQ(g_Settings.texQuality, 0);
    for (const GIOptionScreen::FlagButton& f : GIOptionScreen::kFlagButtons) {
        auto* b = dynamic_cast<DGuiButton*>(screen->Find(f.button));
        ASSERT_NE(b, nullptr) << f.button;
        EXPECT_EQ(b->state, 0) << f.button;
    }
    for (const char* name : {"ModelDetSlider", "TexQualSlider"})
        EXPECT_EQ(dynamic_cast<DGuiSlider*>(screen->Find(name))->value, 0.0f) << name;
    for (const char* name : {"Butt_Fog", "Butt_PlanetGlow", "Butt_RotCanons"})
        EXPECT_FALSE(SwitchLit(game, name)) << name;
    // The preset button itself is lit, the others are not.
    auto* low = dynamic_cast<DGuiButton*>(screen->Find("Butt_Quality1"));
    auto* high = dynamic_cast<DGuiButton*>(screen->Find("Butt_Quality3"));
    EXPECT_EQ(low->state, 1);
    EXPECT_EQ(high->state, 0);

    // Highest: every switch the adapter has, and the detail at its top.
    ClickNamed(game, "Butt_Quality4");
    EXPECT_EQ(g_Settings.flags, 0xFFFFFFFDu);
    EXPECT_EQ(g_Settings.meshQuality, 2);
    EXPECT_TRUE(SwitchLit(game, "Butt_Fog"));
    EXPECT_EQ(dynamic_cast<DGuiSlider*>(screen->Find("TexQualSlider"))->value, 1.0f);

    // A double click switches once: the record follows what the switch shows.
    int x = 0, y = 0;
    Centre("Butt_PlanetGlow", x, y);
    game.DoubleClick(x, y);
    auto* glow = dynamic_cast<DGuiButton*>(screen->Find("Butt_PlanetGlow"));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->state, 0);
    EXPECT_FALSE(g_Settings.flags & DSettings::FlagPlanetGlow);
    EXPECT_FALSE(SwitchLit(game, "Butt_PlanetGlow"));
}

// A slider's knob dragged out of the window (the window keeps the mouse while the button is
// held, and reports it at coordinates beyond its edges) goes to the end on the side the pointer
// left by, and stays there when the button is let go outside: past the left edge the music
// is silent, past the right edge at its loudest; up and out over the top edge the knob stays
// where the pointer last had it.
TEST_F(OptionScreen, ASliderDraggedOutOfTheWindowEndsAtTheSideThePointerLeftBy)
{
    struct Case {
        const char* what;
        int outX, outY;    // where the pointer leaves to, from the slider's centre (-1: its x)
        float start, want; // the knob before, and where it must end
    } cases[] = {
        {"past the left edge", -60, 0, 1.0f, 0.0f},
        {"past the left edge, below", -60, 900, 0.6f, 0.0f},
        {"past the right edge", 1100, 0, 0.2f, 1.0f},
        {"over the top edge", -1, -40, 0.2f, 0.5f},
    };
    for (const Case& c : cases) {
        GameRun game;
        StartAndOpen(game, nullptr);
        ASSERT_FALSE(HasFatalFailure()) << c.what;
        auto* slider = dynamic_cast<DGuiSlider*>(screen->Find("MusicvolSlider"));
        ASSERT_NE(slider, nullptr);
        DragSlider(game, "MusicvolSlider", c.start);
        int x = 0, y = 0, left = 0, from = 0;
        PressKnob(game, slider, "MusicvolSlider", x, y, left, from);
        // Along the slider to its middle, then straight out of the window.
        game.Post(WM_MOUSEMOVE, 1, GameRun::Point(x, y));
        game.Frame();
        const int outX = c.outX == -1 ? x : c.outX, outY = c.outY == 0 ? y : c.outY;
        game.Post(WM_MOUSEMOVE, 1, GameRun::Point(outX, outY));
        game.Frame();
        game.Post(WM_LBUTTONUP, 0, GameRun::Point(outX, outY));
        game.Frame();
        game.Move(10, 10);
        game.Run(0.3f);
        EXPECT_NEAR(slider->value, c.want, 0.02f) << c.what;
        EXPECT_NEAR(g_Settings.soundLevels[3], c.want, 0.02f) << c.what;
        // The knob shows there: light at that end of the slider's line, none at the other.
        const DFrameImage shot = game.Shot();
        auto knobLight = [&](float at) {
            const int kx = left + int(at * float(slider->def.w));
            return MaxBrightness(shot, kx - 3, y - 2, kx + 4, y + 3);
        };
        if (c.want == 0.0f || c.want == 1.0f) {
            EXPECT_GT(knobLight(c.want), knobLight(1.0f - c.want) + 100) << c.what;
        }
    }
}

// Takes the picture of a frame of the message box's run once the box is shown whole, then
// answers it with Enter.
class BoxPicture : public GIInterface {
public:
    void Tick(float) override
    {
        GameApplication* app = g_gameApplication;
        if (!app->messageBox->visible || answered)
            return;
        if (++frames == 30) // the box has faded in whole
            CaptureThisFrame();
        if (frames == 32) {
            answered = true;
            app->window->PostMessage(WM_KEYDOWN, 13, 0);
        }
    }
    int frames = 0;
    bool answered = false;
};

// The notice OK gives over the option screen is a box of its own: the switches and texts of
// the screen beneath do not show through it. The box over the screen and the same box with
// the screen gone from behind it are the same picture inside its edges.
TEST_F(OptionScreen, TheNoticeOverTheScreenHidesTheControlsBeneathIt)
{
    GameRun game;
    StartAndOpen(game, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    GIMsgBox* box = g_gameApplication->messageBox;
    auto boxPicture = [&] {
        BoxPicture picture;
        picture.Show();
        EXPECT_EQ(g_gameApplication->MessageBox("GSS_Options", "GO_GameRes", GIMsgBox::ModeOk), GIMsgBox::ResultOk);
        picture.Hide();
        return CapturedFrame();
    };
    const DFrameImage over = boxPicture();
    screen->Hide();
    game.Run(1.5f); // the screen has faded out
    const DFrameImage alone = boxPicture();
    ASSERT_GT(over.width, 0);
    ASSERT_EQ(over.width, alone.width);
    // Inside the frame's edges, from below its title down.
    const DGuiBounder* frame = box->frame;
    const int left = int(box->window->def.x + frame->def.x) + 6, right = left + frame->def.w - 12;
    const int top = int(box->window->def.y + frame->def.y + frame->inner->def.y) + 2;
    const int bottom = int(box->window->def.y + frame->def.y) + frame->def.h - 6;
    ASSERT_LT(top, bottom);
    int worst = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            worst = std::max(worst, std::abs(Brightness(PixelAt(over, x, y)) - Brightness(PixelAt(alone, x, y))));
    EXPECT_LE(worst, 6) << "the screen beneath shows through the box";
}

TEST_F(OptionScreen, OkTellsWhenAChangeWaitsForARestartOrASceneReload)
{
    struct Case {
        const char* what;
        const char* control;
        const char* again;  // clicked after the first; null for none
        const char* notice; // "" for none
    } cases[] = {
        {"resolution", "Butt_800", nullptr, "GO_GameRes"},
        {"window", "Butt_Windowed", nullptr, "GO_GameRes"},
        {"texture detail", "Butt_Quality2", nullptr, "GO_GameRes"},
        {"an effect", "Butt_Fog", nullptr, ""},
        // Taken back before OK: the game already runs so, nothing waits for a restart.
        {"resolution taken back", "Butt_800", "Butt_1024", ""},
        {"window switched twice", "Butt_Windowed", "Butt_Windowed", ""},
    };
    for (const Case& c : cases) {
        GameRun game;
        StartAndOpen(game, nullptr);
        ASSERT_FALSE(HasFatalFailure()) << c.what;
        ASSERT_EQ(g_Settings.width, 1024) << c.what;
        GIMsgBox* box = g_gameApplication->messageBox;
        ASSERT_NE(box, nullptr);
        box->textKey[0] = 0;
        ClickNamed(game, c.control);
        if (c.again) {
            game.Run(1.0f); // two clicks, not a double click
            ClickNamed(game, c.again);
        }
        PressOkWithEnterWaiting(game);
        EXPECT_STREQ(box->textKey, c.notice) << c.what;
        EXPECT_FALSE(box->visible) << c.what;
        EXPECT_FALSE(screen->visible) << c.what;
        DSettings stored;
        ASSERT_TRUE(stored.Load(game.store));
        EXPECT_EQ(stored.width, g_Settings.width) << c.what;
        EXPECT_EQ(stored.mode, g_Settings.mode) << c.what;
        EXPECT_EQ(stored.texQuality, g_Settings.texQuality) << c.what;
        EXPECT_EQ(stored.flags, g_Settings.flags) << c.what;
    }
}

// In a battle the reflections are drawn by the scene shown: switched, they wait for the scene
// to be loaded again; switched and switched back, nothing waits.
TEST_F(OptionScreen, OkInABattleTellsOfASceneReloadOnlyForASwitchLeftChanged)
{
    struct Case {
        const char* what;
        int clicks;
        const char* notice;
    } cases[] = {{"reflections switched", 1, "GO_SceneRes"}, {"reflections switched back", 2, ""}};
    for (const Case& c : cases) {
        GameRun game;
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        ASSERT_TRUE(ChooseStartDemo(game)) << c.what;
        ASSERT_TRUE(SkipLessons(game)) << c.what;
        ASSERT_TRUE(game.Run(1.0f));
        game.Key(27); // the menu over the battle
        game.Run(0.3f);
        ASSERT_TRUE(g_mainView->startScreen->visible) << c.what;
        ASSERT_TRUE(ChooseFromMenu(game, "Options")) << c.what;
        game.Run(0.3f);
        screen = static_cast<GIOptionScreen*>(g_mainView->optionScreen);
        ASSERT_TRUE(screen && screen->visible) << c.what;
        DGuiComponent* reflection = screen->Find("Butt_Reflection");
        ASSERT_NE(reflection, nullptr);
        if (!reflection->IsShown())
            GTEST_SKIP() << "the graphics device offers no reflections";
        GIMsgBox* box = g_gameApplication->messageBox;
        ASSERT_NE(box, nullptr);
        box->textKey[0] = 0;
        for (int i = 0; i < c.clicks; ++i) {
            ClickNamed(game, "Butt_Reflection");
            game.Run(1.0f); // two clicks, not a double click
        }
        PressOkWithEnterWaiting(game);
        EXPECT_STREQ(box->textKey, c.notice) << c.what;
        EXPECT_FALSE(screen->visible) << c.what;
    }
}

// The model detail lowered and kept with OK waits for the next start: the battle entered
// afterwards is made at the detail the run started with, so a save of it loads in a fresh
// program on those settings and is written again byte for byte (at the lowered detail its
// ships' damage marks, laid on the meshes' triangles, started afresh there). The next start
// on the stored settings takes the lowered detail.
TEST_F(OptionScreen, ALoweredModelDetailWaitsForTheNextStartAndTheBattleSavedMeanwhileLoadsTheSame)
{
    UseSettingsFile();
    const std::string home = testpaths::MakeTempDir("options-detail");
    PPath::SetUserFolders(home + "/config/", home + "/");
    struct Leave { // the saves' home goes, whatever the test's end
        const std::string& home;
        ~Leave()
        {
            PPath::SetUserFolders("", "");
            std::filesystem::remove_all(home);
        }
    } leave{home};
    const auto bytes = [&](const char* name) {
        std::ifstream in(std::filesystem::path(home) / "save" / (std::string(name) + ".sav"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string saved;
    int32_t startSkip = -1;
    {
        PRegistry store(path);
        GameRun game;
        StartAndOpen(game, &store);
        ASSERT_FALSE(HasFatalFailure());
        startSkip = game.app->space->meshDetailSkip;
        ASSERT_EQ(startSkip, 0); // the defaults: every level of detail
        DragSlider(game, "ModelDetSlider", 0.0f);
        ASSERT_EQ(g_Settings.meshQuality, 0);
        GIMsgBox* box = g_gameApplication->messageBox;
        ASSERT_NE(box, nullptr);
        box->textKey[0] = 0;
        PressOkWithEnterWaiting(game);
        EXPECT_STREQ(box->textKey, "GO_GameRes");
        EXPECT_EQ(game.app->space->meshDetailSkip, startSkip);

        ASSERT_TRUE(ChooseFromMenu(game, "Start Demo Mission"));
        ASSERT_TRUE(RunIntoBattle(game, 15.0f));
        ASSERT_TRUE(SkipLessons(game));
        ASSERT_TRUE(game.Run(4.0f));
        ASSERT_TRUE(game.app->SaveGame("lowered"));
        saved = bytes("lowered");
        ASSERT_GT(saved.size(), 1000u);
    }
    {
        GameRun fresh; // the settings the first run started with
        ASSERT_TRUE(fresh.Start("")) << fresh.Failure();
        fresh.Frame();
        EXPECT_EQ(fresh.app->space->meshDetailSkip, startSkip);
        ASSERT_TRUE(fresh.app->LoadGame("lowered"));
        ASSERT_TRUE(fresh.app->SaveGame("again"));
        EXPECT_EQ(WhereSavesPart(bytes("again"), saved), "same");
    }
    {
        PRegistry store(path);
        GameRun restarted;
        PRegistry::SetCurrent(&store);
        ASSERT_TRUE(restarted.Start("")) << restarted.Failure();
        EXPECT_EQ(restarted.app->space->meshDetailSkip, 2);
    }
}

// Settings that cannot be written (their file's folder is a file) are kept for the run, and OK
// says so instead of a notice that the change waits for a restart.
TEST_F(OptionScreen, OkTellsWhenTheSettingsCannotBeWritten)
{
    UseSettingsFile();
    std::ofstream(folder / "blocked") << "a file where the settings' folder should be";
    PRegistry store((folder / "blocked" / "settings.cfg").string());
    GameRun game;
    StartAndOpen(game, &store);
    ASSERT_FALSE(HasFatalFailure());
    GIMsgBox* box = g_gameApplication->messageBox;
    ASSERT_NE(box, nullptr);
    box->textKey[0] = 0;
    const int width = g_Settings.width;
    ClickNamed(game, width == 800 ? "Butt_1024" : "Butt_800"); // a change that waits for a restart
    PressOkWithEnterWaiting(game);
    EXPECT_STREQ(box->textKey, "GO_NotSaved");
    EXPECT_FALSE(box->visible);
    EXPECT_FALSE(screen->visible);
    EXPECT_NE(g_Settings.width, width); // the run keeps the change
    EXPECT_FALSE(std::filesystem::is_directory(folder / "blocked"));
}

} // namespace
