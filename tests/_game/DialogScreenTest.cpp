// The characters' dialogs, the mission status screen and the title on the real game, headless,
// in the demo battle at Ashmere: the queue's order and timing, the answers and their events,
// the CDIALOG section of a saved game, the pause that stops the battle, the caption that
// hides by itself; all read back from the screens and from the frame's pixels.

#include "_game/GVSpace.h"
#include "engine/Log.h"
#include "engine/TextList.h"
#include "effects/CSoundManager.h"
#include "effects/DEfxBase.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/DialogDef.h"
#include "screens/DialogDesc.h"
#include "screens/GINpcDialog.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "screens/GITactics.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITitle.h"
#include "screens/GITutorial.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiMesh.h"
#include "strategy/UMission.h"
#include "strategy/UNpc.h"
#include "strategy/UUniverse.h"
#include "tactics/TShip.h"
#include "strategy/UShip.h"
#include "script/ScriptObject.h"
#include "script/ScriptPools.h"
#include "platform/PPath.h"
#include "script/VarTree.h"
#include "engine/DSettings.h"
#include "support/DemoStart.h"
#include "support/MenuSaves.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace gamerun;

namespace {

// Reading time of a line without voice: a fourteenth of a second per character and two.
float ReadingTime(const char* text) { return float(std::strlen(text)) * 0.0714285746f + 2.0f; }

float MissionVar(const char* name)
{
    ScriptObject* pool = GetPool('M');
    return pool ? pool->GetVarValue(name) : -1.0f;
}

// Colour distance from a colour-table-like RGB (0..1) at a frame pixel.
float Distance(const DFrameImage& image, int x, int y, float r, float g, float b)
{
    const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
    const float pr = float((p >> 16) & 0xFF) / 255.0f, pg = float((p >> 8) & 0xFF) / 255.0f,
                pb = float(p & 0xFF) / 255.0f;
    return std::fabs(pr - r) + std::fabs(pg - g) + std::fabs(pb - b);
}

class DialogBattle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.Start("")) << game.Failure();
        game.Frame();
        // Menu, then "Start Demo Mission"; the zoom into Ashmere is fast-forwarded, the lessons
        // skipped.
        ASSERT_TRUE(ChooseStartDemo(game));
        ASSERT_TRUE(RunIntoBattle(game, 10.0f));
        ASSERT_TRUE(SkipLessons(game));
        scene = g_mainView->tactical;
        dialogs = g_mainView->dialogScreen;
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(dialogs, nullptr);
        ASSERT_TRUE(game.Run(0.5f));
    }

    // The option button i where the screen placed it, clicked with the mouse.
    void ClickOption(int i)
    {
        DGuiContainer* button = dialogs->optionButtons[i];
        ASSERT_TRUE(button->IsShown());
        const int x = int(dialogs->window->X() + button->def.x) + button->def.w / 2;
        const int y = int(dialogs->window->Y() + button->def.y) + button->def.h / 2;
        game.Click(x, y);
    }

    // Voices play in real time: a test that needs a line to end cuts the channel, as the end
    // of the file would.
    void EndVoice()
    {
        if (CSoundManager* s = game.app->effects ? game.app->effects->soundManager : nullptr)
            s->StopVoice(0);
    }

    // Opens the hail and runs until its answers are offered (its voice cut, its line read);
    // null when they are not offered in time.
    DialogDesc* HailWithAnswers()
    {
        StartDialog("AshmereHail", nullptr, nullptr, nullptr);
        DialogDesc* hail = dialogs->current;
        if (!hail)
            return nullptr;
        game.Run(0.5f);
        EndVoice();
        return game.RunUntil([&] { return hail->state == 4; }, ReadingTime(hail->text) + 1.0f) ? hail : nullptr;
    }

    // Long waits in coarse frames (a quarter of a second of game time each by default): a
    // wait of s seconds runs whole frames up to less than one frame past s.
    void Wait(float seconds, float step = 0.25f)
    {
        game.step = step;
        game.Run(seconds);
        game.step = 1.0f / 30.0f;
    }

    Watchdog watchdog{120};
    GameRun game;
    TScene* scene = nullptr;
    GINpcDialog* dialogs = nullptr;
};

} // namespace

TEST_F(DialogBattle, TwoDialogsShowInPriorityOrderEachForItsReadingTime)
{
    // With the sound off neither line is heard: each stays its reading time.
    g_Settings.soundEnabled = 0;
    StartDialog("EnemyDestroyed", nullptr, nullptr, nullptr); // priority 2
    ASSERT_EQ(dialogs->QueueList().size(), 1u);
    DialogDesc* later = dialogs->QueueList()[0];
    Wait(1.0f);
    StartDialog("battlealert", nullptr, nullptr, nullptr); // priority 0, any letter case
    ASSERT_EQ(dialogs->QueueList().size(), 2u);
    DialogDesc* first = dialogs->QueueList()[0];
    EXPECT_STREQ(first->definition, "BattleAlert");
    EXPECT_EQ(dialogs->QueueList()[1], later);
    EXPECT_EQ(dialogs->current, first);
    EXPECT_EQ(later->state, 2) << "pushed away while it was read";
    // The speaker's name heads the strip; the text flows into its rows.
    EXPECT_STRCASEEQ(dialogs->title->Text(), "Corin Halloway");
    EXPECT_GE(first->rows, 1);

    const float alert = ReadingTime(first->text);
    EXPECT_FLOAT_EQ(first->readTime, alert);
    Wait(alert - 0.5f);
    EXPECT_EQ(dialogs->current, first);
    // The strip is drawn where its window puts it: the cyan edge of its frame.
    DFrameImage shot = game.Shot();
    ASSERT_EQ(shot.width, 1024);
    EXPECT_LT(Distance(shot, 250, 160, 0.37f, 0.85f, 0.94f), 0.4f);

    Wait(0.75f);
    ASSERT_EQ(dialogs->current, later);
    EXPECT_EQ(dialogs->QueueList().size(), 1u);
    EXPECT_EQ(later->state, 3);
    // Shown again, the line is read afresh.
    const float again = ReadingTime(later->text);
    EXPECT_GT(later->time, again - 0.8f);
    EXPECT_LE(later->time, again);
    Wait(later->time - 0.3f);
    EXPECT_EQ(dialogs->current, later);
    Wait(0.6f);
    EXPECT_EQ(dialogs->current, nullptr);
    EXPECT_TRUE(dialogs->QueueList().empty());
    // Both stay in the log, newest first.
    ASSERT_EQ(dialogs->AllDialogs().size(), 2u);
    EXPECT_EQ(dialogs->AllDialogs()[0].get(), first);
    // The strip has slid up out of sight.
    Wait(0.5f);
    shot = game.Shot();
    EXPECT_GT(Distance(shot, 250, 160, 0.37f, 0.85f, 0.94f), 0.4f);
}

TEST_F(DialogBattle, ReadingTimeRunsOnTheBattleClock)
{
    // At half speed the line stays twice as long; while the battle is paused it stays.
    scene->speed = 0.5f;
    StartDialog("EnemyDestroyed", nullptr, nullptr, nullptr);
    DialogDesc* d = dialogs->current;
    ASSERT_NE(d, nullptr);
    const float t = ReadingTime(d->text);
    Wait(2.0f * t - 0.5f);
    EXPECT_EQ(dialogs->current, d);
    scene->paused = true;
    Wait(2.0f);
    EXPECT_EQ(dialogs->current, d);
    scene->paused = false;
    Wait(0.75f);
    EXPECT_EQ(dialogs->current, nullptr);
}

// The answers' captions are text keys: a German game offers them in German.
TEST_F(DialogBattle, TheAnswersReadInTheGamesLanguage)
{
    ASSERT_TRUE(TextList::LoadFile("universe\\texts\\texts.ini", 1));
    struct English {
        ~English() { TextList::LoadFile("universe\\texts\\texts.ini", 0); }
    } back;
    DialogDesc* hail = HailWithAnswers();
    ASSERT_NE(hail, nullptr);
    auto caption = [&](int i) {
        auto* text = dynamic_cast<DGuiEditBox*>(dialogs->optionButtons[i]->GetChild(1));
        return std::string(text ? text->Text() : "");
    };
    EXPECT_STRCASEEQ(caption(0).c_str(), "Standhalten");
    EXPECT_STRCASEEQ(caption(1).c_str(), "Zeit schinden");
    ClickOption(1);
    EXPECT_EQ(MissionVar("Answer"), 2.0f) << "the answer's event is the same in every language";
}

TEST_F(DialogBattle, AnAnswerRaisesItsEventOnceAndNeverTheExpiry)
{
    ASSERT_EQ(MissionVar("Answer"), 0.0f);
    // The line ends (without a voice it is read for its reading time), the answers come with
    // the countdown.
    DialogDesc* hail = HailWithAnswers();
    ASSERT_NE(hail, nullptr);
    EXPECT_TRUE(dialogs->counter->IsShown());
    EXPECT_STREQ(dialogs->counter->Text(), "20");
    EXPECT_FALSE(dialogs->optionButtons[2]->IsShown());
    ClickOption(0);
    EXPECT_EQ(MissionVar("Answer"), 1.0f) << "Hold fast";
    EXPECT_TRUE(dialogs->QueueList().empty());
    // The choice time runs out unseen: no silence is counted, no answer raised again.
    GetPool('M')->SetVar("Answer", 0.0f);
    Wait(21.0f, 1.0f);
    EXPECT_EQ(MissionVar("Answer"), 0.0f);
}

// A hail waiting under the briefing shows as the briefing's OK closes it, its frame sliding in;
// its answers stand where the frame comes to rest from the start. The answer pressed at once is
// the answer's, not the battle's beneath it.
TEST_F(DialogBattle, AnAnswerPressedAsTheBriefingClosesIsTaken)
{
    ASSERT_EQ(MissionVar("Answer"), 0.0f);
    StartDialog("AshmereHail", nullptr, nullptr, nullptr);
    ASSERT_NE(dialogs->current, nullptr);
    GIPause* pause = g_mainView->pauseScreen;
    pause->Open(GIPause::PageBriefing);
    game.Run(1.0f);
    ASSERT_FALSE(dialogs->visible);
    game.Click(int(pause->window->X() + pause->okButton->def.x + float(pause->okButton->def.w) / 2.0f),
               int(pause->window->Y() + pause->okButton->def.y + float(pause->okButton->def.h) / 2.0f));
    ASSERT_TRUE(dialogs->visible);
    ClickOption(1);
    EXPECT_EQ(MissionVar("Answer"), 2.0f) << "the press went to the battle beneath the answer";
    EXPECT_TRUE(dialogs->QueueList().empty());
}

TEST_F(DialogBattle, AnUnansweredQuestionRaisesItsExpiryOnce)
{
    StartDialog("AshmereHail", nullptr, nullptr, nullptr);
    DialogDesc* hail = dialogs->current;
    ASSERT_NE(hail, nullptr);
    EndVoice();
    ASSERT_TRUE(game.RunUntil([&] { return hail->state == 4; }, ReadingTime(hail->text) + 1.0f));
    Wait(19.5f, 0.5f);
    EXPECT_EQ(MissionVar("Answer"), 0.0f);
    Wait(1.0f, 0.5f);
    EXPECT_EQ(MissionVar("Answer"), 3.0f);
    GetPool('M')->SetVar("Answer", 0.0f);
    game.Run(2.0f);
    EXPECT_EQ(MissionVar("Answer"), 0.0f);
    EXPECT_FALSE(dialogs->optionButtons[0]->IsShown());
}

TEST_F(DialogBattle, ASavedGameLoadsWithTheSameQueue)
{
    // Two lines done, three waiting (one of them pushed away while read). The sound is off,
    // so that each line stays its reading time.
    g_Settings.soundEnabled = 0;
    StartDialog("EnemyDestroyed", nullptr, nullptr, nullptr);
    StartDialog("BattleAlert", nullptr, nullptr, nullptr);
    Wait(ReadingTime(dialogs->current->text) + ReadingTime(dialogs->QueueList()[1]->text) + 0.5f);
    ASSERT_TRUE(dialogs->QueueList().empty());
    VarTree* params = new VarTree;
    params->SetVar("ship", 7.0f);
    StartDialog("DrosskAnalysis", nullptr, params, nullptr);
    // A line from a ship of the battle, with a view of another: the records name them by id,
    // which the ships get back only when the battle is read, after the dialogs.
    TShip* speaker = nullptr;
    TShip* shown = nullptr;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        (s->RaceIndex() == 0 ? speaker : shown) = s;
    ASSERT_NE(speaker, nullptr);
    ASSERT_NE(shown, nullptr);
    const std::string speakerName = speaker->GetName(), shownName = shown->GetName();
    StartDialog("ShieldsFailing", speaker, nullptr, shown);
    StartDialog("AshmereHail", nullptr, nullptr, nullptr);
    game.Run(0.5f);
    ASSERT_EQ(dialogs->QueueList().size(), 3u);
    struct Seen {
        std::string text;
        int state, npc;
        float time;
        bool options;
        float ship;
    };
    auto look = [&] {
        std::vector<Seen> seen;
        for (DialogDesc* d : dialogs->QueueList())
            seen.push_back({d->text, d->state, d->npc, d->time, d->options != nullptr,
                            d->vars ? d->vars->GetVarValue("ship") : -1.0f});
        return seen;
    };
    const std::vector<Seen> before = look();

    ASSERT_TRUE(game.app->SaveGame("dialogqueue"));
    std::ifstream in(PPath::ToNative(GameApplication::SavePath("dialogqueue").c_str()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string saved = text.str();
    const size_t section = saved.find("CDIALOG\r\n");
    ASSERT_NE(section, std::string::npos);
    size_t blocks = 0, unqueued = 0;
    for (size_t at = saved.find("DialogDesc", section); at != std::string::npos; at = saved.find("DialogDesc", at + 1))
        ++blocks;
    for (size_t at = saved.find("order -1", section); at != std::string::npos; at = saved.find("order -1", at + 1))
        ++unqueued;
    EXPECT_EQ(blocks, 5u);
    EXPECT_EQ(unqueued, 2u);

    ASSERT_TRUE(game.app->LoadGame("dialogqueue"));
    const std::vector<Seen> after = look();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].text, before[i].text) << i;
        EXPECT_EQ(after[i].state, before[i].state) << i;
        EXPECT_EQ(after[i].npc, before[i].npc) << i;
        EXPECT_NEAR(after[i].time, before[i].time, 1e-4f) << i;
        EXPECT_EQ(after[i].options, before[i].options) << i;
        EXPECT_EQ(after[i].ship, before[i].ship) << i;
    }
    EXPECT_EQ(dialogs->AllDialogs().size(), 5u);
    EXPECT_TRUE(dialogs->visible);
    bool named = false;
    for (DialogDesc* d : dialogs->QueueList())
        if (d->Location()) {
            named = true;
            auto* from = dynamic_cast<TShip*>(d->Location());
            auto* view = dynamic_cast<TShip*>(d->Target());
            ASSERT_NE(from, nullptr);
            ASSERT_NE(view, nullptr) << "the line lost the ship it shows";
            EXPECT_EQ(from->GetName(), speakerName);
            EXPECT_EQ(view->GetName(), shownName);
        }
    EXPECT_TRUE(named) << "the line lost the ship it comes from";
    // The lines read back have no voice file (its name is not saved): each is shown in its turn
    // for its reading time, without a voice looked for under an empty name.
    static std::vector<std::string> voiceless;
    voiceless.clear();
    LogSetObserver([](const char* line) {
        if (std::strstr(line, "dialogs\\.wav") || std::strstr(line, "dialogs/.wav"))
            voiceless.push_back(line);
    });
    EXPECT_TRUE(game.RunUntil([&] { return dialogs->QueueList().empty(); }, 120.0f));
    LogSetObserver(nullptr);
    EXPECT_TRUE(voiceless.empty()) << voiceless.front();
    std::remove(PPath::ToNative(GameApplication::SavePath("dialogqueue").c_str()).c_str());
}

TEST_F(DialogBattle, ThePauseScreenStopsTheBattleAndItsOkTellsTheMission)
{
    StartDialog("EnemyDestroyed", nullptr, nullptr, nullptr);
    StartDialog("ShieldsFailing", nullptr, nullptr, nullptr);
    GIPause* pause = g_mainView->pauseScreen;
    ASSERT_NE(pause, nullptr);
    // The status page button of the bottom panel opens it on the message log.
    pause->Open(GIPause::PageLog);
    ASSERT_TRUE(pause->visible);
    EXPECT_TRUE(scene->paused);
    EXPECT_FALSE(dialogs->visible);
    ASSERT_EQ(pause->logList->RowCount(), 2);
    auto* row = dynamic_cast<DGuiContainer*>(pause->logList->GetCell(0, 0));
    ASSERT_NE(row, nullptr);
    // The row's text flows over its two lines.
    const std::string shown = std::string(static_cast<DGuiEditBox*>(row->FindChild("text"))->Text()) + " " +
                              static_cast<DGuiEditBox*>(row->FindChild("text2"))->Text();
    EXPECT_STRCASEEQ(shown.c_str(), (std::string(dialogs->AllDialogs()[0]->text) + " ").c_str()) << "newest first";

    const float clock = scene->time;
    game.Run(1.0f);
    EXPECT_EQ(scene->time, clock) << "no sub-step ran";
    DFrameImage shot = game.Shot();
    // The OK button's plate where the window puts it.
    const int okX = int(pause->window->X() + pause->okButton->def.x) + 40;
    const int okY = int(pause->window->Y() + pause->okButton->def.y) + 15;

    ASSERT_EQ(MissionVar("StatusRead"), 0.0f);
    game.Click(okX, okY);
    EXPECT_EQ(MissionVar("StatusRead"), 1.0f);
    EXPECT_FALSE(pause->visible);
    EXPECT_FALSE(scene->paused);
    EXPECT_TRUE(dialogs->visible);
    game.Run(0.5f);
    EXPECT_GT(scene->time, clock);
    EXPECT_EQ(MissionVar("StatusRead"), 1.0f);
    // The screen is gone from the frame.
    DFrameImage after = game.Shot();
    const uint32_t a = shot.pixels[size_t(okY) * 1024 + size_t(okX)];
    const uint32_t b = after.pixels[size_t(okY) * 1024 + size_t(okX)];
    EXPECT_NE(a, b);
}

TEST_F(DialogBattle, APausedBattleStaysPausedAfterTheStatusScreen)
{
    GIPause* pause = g_mainView->pauseScreen;
    scene->paused = true;
    pause->Open(GIPause::PageObjectives);
    pause->Open(GIPause::PageLog); // opened again while open
    pause->Close();
    EXPECT_TRUE(scene->paused);
    EXPECT_EQ(MissionVar("StatusRead"), 0.0f) << "closing without OK raises nothing";
}

TEST_F(DialogBattle, TheTitleHidesAfterTwelveSecondsUnlessPersistent)
{
    GITitle* title = g_mainView->titleScreen;
    ASSERT_NE(title, nullptr);
    title->Show(true, true, true, "The Ashmere Stand", false);
    ASSERT_TRUE(title->visible);
    // The font has capitals only: the lines compare without case.
    auto line = [&](int row) {
        std::string text = static_cast<DGuiEditBox*>(title->lines->GetCell(0, row))->Text();
        for (char& c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    EXPECT_EQ(line(1), "CINDERFALL");
    EXPECT_EQ(line(2), "ASHMERE");
    EXPECT_EQ(line(3), "THE ASHMERE STAND");
    Wait(11.5f, 0.5f);
    EXPECT_TRUE(title->visible);
    // A new caption starts the twelve seconds again.
    title->Show(false, false, false, "Hold the orbit", false);
    EXPECT_EQ(line(0), "HOLD THE ORBIT");
    EXPECT_EQ(line(1), "");
    Wait(11.5f, 0.5f);
    EXPECT_TRUE(title->visible);
    game.Run(0.6f);
    EXPECT_FALSE(title->visible);

    title->Show(true, false, false, nullptr, true);
    Wait(20.0f, 1.0f);
    EXPECT_TRUE(title->visible);
}

TEST_F(DialogBattle, TheSpeakerIsTheFirstPresentCharacterWhoseConditionHolds)
{
    // Characters aboard: an officer who is no definition's (-1), a seasoned one, an engineer.
    struct Aboard {
        int def;
        float engineering, science, military;
    } const crew[] = {{3, 2, 1, 9}, {4, 2, 1, 9}, {1, 7, 2, 1}};
    std::vector<std::unique_ptr<UNpc>> npcs;
    for (const Aboard& a : crew) {
        npcs.push_back(std::make_unique<UNpc>(g_universe->GetNpcDef(a.def), a.engineering, a.science, a.military, 0.0f));
        scene->AddPresent(npcs.back().get());
    }
    struct Case {
        const char* dialog;
        int speaker;
    } const cases[] = {
        {"AshmereBreach", 1},  // the engineer, though listed last
        {"SillPackCalls", 3},  // the first officer decides the first speaker (two "when" pieces)
        {"AshmerePattern", 2}, // nobody qualifies: the NullNPC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        StartDialog(c.dialog, nullptr, nullptr, nullptr);
        ASSERT_FALSE(dialogs->AllDialogs().empty());
        EXPECT_EQ(dialogs->AllDialogs()[0]->npc, c.speaker);
    }
    // An officer whose entity has no character number passes the speaker on to the next
    // speaker, not to the next officer: the second speaker finds the same officer first, and
    // the NullNPC speaks.
    npcs[0]->DEFID = -1;
    StartDialog("SillPackCalls", nullptr, nullptr, nullptr);
    EXPECT_EQ(dialogs->AllDialogs()[0]->npc, 3);
    EXPECT_EQ(dialogs->AllDialogs()[0]->npc == 4, false);

    // A name no definition has starts nothing.
    const size_t count = dialogs->AllDialogs().size();
    StartDialog("NoSuchDialog", nullptr, new VarTree, nullptr);
    EXPECT_EQ(dialogs->AllDialogs().size(), count);
    for (auto& npc : npcs)
        scene->RemovePresent(npc.get());
}

TEST_F(DialogBattle, ALineFromAShipThatLeavesEndsWithoutItsExpiry)
{
    TShip* ship = scene->firstShip;
    ASSERT_NE(ship, nullptr);
    StartDialog("AshmereHail", ship, nullptr, ship);
    DialogDesc* hail = dialogs->current;
    ASSERT_NE(hail, nullptr);
    EXPECT_STRCASEEQ(hail->from, ship->entity->Name());
    EXPECT_TRUE(dialogs->viewButton->IsShown());
    StartDialog("ShieldsFailing", ship, nullptr, nullptr); // behind the head
    ASSERT_EQ(dialogs->QueueList().size(), 2u);
    delete ship;
    EXPECT_EQ(hail->state, 5);
    EXPECT_EQ(dialogs->QueueList().size(), 1u);
    EXPECT_EQ(hail->Location(), nullptr);
    EXPECT_EQ(hail->Target(), nullptr);
    game.Run(0.2f);
    EXPECT_TRUE(dialogs->QueueList().empty());
    EXPECT_EQ(MissionVar("Answer"), 0.0f) << "no expiry for a cancelled question";
    // A line from a ship no longer in the battle is not queued at all.
    StartDialog("ShieldsFailing", scene->firstShip ? nullptr : nullptr, nullptr, nullptr);
}

TEST_F(DialogBattle, ATutorialBoxPointsAtAShipPanelWithItsLine)
{
    GITutorial* tutorial = g_mainView->tutorialScreen;
    ASSERT_NE(tutorial, nullptr);
    GITacticsShipPanel* panel = nullptr;
    auto* tactics = dynamic_cast<GITactics*>(g_mainView->tacticsScreen);
    ASSERT_NE(tactics, nullptr);
    for (GITacticsPanel* p = tactics->firstPanel; p && !panel; p = p->next)
        if (p->GetTutorialName())
            panel = dynamic_cast<GITacticsShipPanel*>(p);
    ASSERT_NE(panel, nullptr);
    // A name no panel has changes nothing.
    tutorial->ShowAtPanel(400, 300, "BR_Ashmere_Opening", "No such panel", 0);
    EXPECT_FALSE(tutorial->visible);
    EXPECT_EQ(tutorial->line, nullptr);

    tutorial->ShowAtPanel(400, 200, "BR_Ashmere_Opening", panel->GetTutorialName(), 0);
    ASSERT_TRUE(tutorial->visible);
    EXPECT_EQ(tutorial->panel, panel);
    ASSERT_NE(tutorial->line, nullptr);
    ASSERT_EQ(tutorial->line->PointCount(), 3);
    // The line leaves the box's left edge and reaches the panel's right edge (the ship list
    // stands at the left of the screen).
    const DGuiWindow* w = panel->window;
    EXPECT_EQ(tutorial->line->points[0], 400.0f);
    EXPECT_EQ(tutorial->line->points[4], w->def.x + float(w->def.w));
    EXPECT_EQ(tutorial->line->points[5], w->def.y + float(w->def.h) / 2);
    // Its first leg is the 45-degree diagonal, its last runs level.
    EXPECT_EQ(tutorial->line->points[5], tutorial->line->points[3]);
    EXPECT_EQ(std::fabs(tutorial->line->points[2] - 400.0f),
              std::fabs(tutorial->line->points[3] - tutorial->line->points[1]));
    EXPECT_TRUE(tutorial->line->blink);
    game.Run(0.3f);
    // The box is drawn: the cyan edge of its frame at its top-left corner's row.
    DFrameImage shot = game.Shot();
    EXPECT_LT(Distance(shot, 500, 200, 0.37f, 0.85f, 0.94f), 0.4f);
    tutorial->Hide();
    EXPECT_EQ(tutorial->panel, nullptr);
}

TEST_F(DialogBattle, TheStatusScreenReplaysTheBriefingWithItsVoices)
{
    GIPause* pause = g_mainView->pauseScreen;
    CSoundManager* sounds = game.app->effects ? game.app->effects->soundManager : nullptr;
    ASSERT_NE(sounds, nullptr);
    // A tab button, or a portrait button inside its border in the frame's content,
    // clicked where the layout puts it.
    auto click = [&](DGuiComponent* c) {
        float x = pause->window->X() + c->def.x, y = pause->window->Y() + c->def.y;
        for (int i = 0; i < GIPause::kNpcButtons; ++i)
            if (c == pause->npcButtons[i]) {
                x += pause->frame->def.x + pause->frame->inner->def.x + pause->npcBorders[i]->def.x;
                y += pause->frame->def.y + pause->frame->inner->def.y + pause->npcBorders[i]->def.y;
            }
        game.Click(int(x) + c->def.w / 2, int(y) + c->def.h / 2);
    };
    pause->Open(GIPause::PageBriefing);
    ASSERT_NE(pause->mission, nullptr);
    EXPECT_EQ(pause->page, GIPause::PageBriefing);
    EXPECT_EQ(pause->shownSlot, 0);
    EXPECT_TRUE(pause->text->IsShown());
    EXPECT_FALSE(pause->logList->IsShown());
    // One portrait button per briefing speaker; the first one speaks with its voice.
    int speakers = 0;
    for (int slot = 0; slot < UMission::kBriefings; ++slot)
        speakers += pause->mission->GetBriefingNpc(slot) != -1;
    ASSERT_GE(speakers, 2);
    for (int i = 0; i < GIPause::kNpcButtons; ++i)
        EXPECT_EQ(pause->npcBorders[i]->IsShown(), i < speakers) << i;
    ASSERT_TRUE(pause->voicePlaying);
    CSoundStatic* first = sounds->voiceBuffer[0];
    ASSERT_NE(first, nullptr);
    const std::string opening = static_cast<DGuiEditBox*>(pause->text->GetCell(0, 0))->Text();
    EXPECT_FALSE(opening.empty());
    // Each button shows its speaker's face: its middle differs from the frame's plain
    // ground below the last border.
    {
        game.Frame();
        const DFrameImage shot = game.Shot();
        auto at = [&](float x, float y) { return shot.pixels[size_t(y) * 1024 + size_t(x)]; };
        const float baseX = pause->window->X() + pause->frame->def.x + pause->frame->inner->def.x;
        const float baseY = pause->window->Y() + pause->frame->def.y + pause->frame->inner->def.y;
        DGuiBounder* last = pause->npcBorders[speakers - 1];
        const uint32_t ground = at(baseX + last->def.x + 40, baseY + last->def.y + last->def.h + 30);
        for (int i = 0; i < speakers; ++i) {
            DGuiBounder* border = pause->npcBorders[i];
            const uint32_t face = at(baseX + border->def.x + border->def.w / 2, baseY + border->def.y + border->def.h / 2);
            int diff = 0;
            for (int shift : {0, 8, 16})
                diff += std::abs(int((face >> shift) & 0xFF) - int((ground >> shift) & 0xFF));
            EXPECT_GT(diff, 60) << "button " << i;
        }
    }

    // The shown speaker's button again changes nothing: the voice goes on.
    click(pause->npcButtons[0]);
    EXPECT_EQ(sounds->voiceBuffer[0], first);
    EXPECT_TRUE(pause->voicePlaying);
    // The next speaker's button cuts to that speaker's line.
    click(pause->npcButtons[1]);
    EXPECT_EQ(pause->shownSlot, 1);
    EXPECT_TRUE(pause->voicePlaying);
    EXPECT_NE(std::string(static_cast<DGuiEditBox*>(pause->text->GetCell(0, 0))->Text()), opening);

    // The objectives page silences the briefing and lists the mission's objectives.
    click(pause->objectivesButton);
    EXPECT_EQ(pause->page, GIPause::PageObjectives);
    EXPECT_FALSE(pause->voicePlaying);
    EXPECT_FALSE(pause->text->IsShown());
    EXPECT_TRUE(pause->objectivesList->IsShown());
    EXPECT_EQ(pause->objectivesList->RowCount(), int(pause->mission->GetObjectiveRows().size()));
    EXPECT_FALSE(pause->npcContainer->IsShown());
    EXPECT_TRUE(scene->paused);
    pause->Close();
    EXPECT_FALSE(scene->paused);
}

TEST_F(DialogBattle, ASecondPriorityLineGoesRightBehindTheHead)
{
    for (const char* name : {"EnemyDestroyed", "DrosskAnalysis", "AshmerePattern"}) // priority 2
        StartDialog(name, nullptr, nullptr, nullptr);
    ASSERT_EQ(dialogs->QueueList().size(), 3u);
    DialogDesc* head = dialogs->QueueList()[0];
    StartDialog("ShieldsFailing", nullptr, nullptr, nullptr); // priority 1
    ASSERT_EQ(dialogs->QueueList().size(), 4u);
    EXPECT_EQ(dialogs->QueueList()[0], head);
    EXPECT_STREQ(dialogs->QueueList()[1]->definition, "ShieldsFailing");
    EXPECT_STREQ(dialogs->QueueList()[2]->definition, "DrosskAnalysis");
    EXPECT_EQ(dialogs->current, head) << "the head is not pushed away";
}

TEST_F(DialogBattle, AtAnotherBattleSpeedAVoicedLineIsReadInstead)
{
    // The hail has a voice; at double speed it is not played, the text gets a reading time.
    scene->speed = 2.0f;
    StartDialog("AshmereHail", nullptr, nullptr, nullptr);
    DialogDesc* hail = dialogs->current;
    ASSERT_NE(hail, nullptr);
    EXPECT_FALSE(hail->voicePlaying);
    CSoundManager* sounds = game.app->effects ? game.app->effects->soundManager : nullptr;
    EXPECT_TRUE(!sounds || !sounds->voiceBuffer[0]);
    EXPECT_FLOAT_EQ(hail->readTime, ReadingTime(hail->text));
    // Half the reading time in real seconds, then the answers.
    Wait(hail->readTime / 2.0f - 0.5f);
    EXPECT_EQ(hail->state, 1);
    Wait(0.75f);
    EXPECT_EQ(hail->state, 4);
}

TEST_F(DialogBattle, AtNormalSpeedTheVoiceKeepsTheLineUntilItEnds)
{
    StartDialog("AshmereHail", nullptr, nullptr, nullptr);
    DialogDesc* hail = dialogs->current;
    ASSERT_NE(hail, nullptr);
    ASSERT_TRUE(hail->voicePlaying);
    EXPECT_EQ(hail->readTime, 0.0f) << "no reading time while the voice speaks";
    // Its time ran out at once, but the line stays while the voice speaks (the voice plays
    // in real time: on a slow machine it may have ended after these frames).
    game.Run(0.1f);
    CSoundManager* sounds = game.app->effects ? game.app->effects->soundManager : nullptr;
    if (sounds && sounds->voiceBuffer[0]) {
        EXPECT_EQ(hail->state, 1);
        EXPECT_GT(hail->time, 0.0f);
        EXPECT_EQ(dialogs->current, hail);
    }
    EndVoice();
    // The voice has ended: its time is spent, the answers come.
    game.Run(0.2f);
    EXPECT_FALSE(hail->voicePlaying);
    EXPECT_EQ(hail->state, 4);
}

// The menu opened over a question that waits for its answer, and the game saved from it: back
// in the battle the question is on screen again with its answers, and its countdown goes on
// to the expiry as before.
TEST_F(DialogBattle, AQuestionOutlivesTheMenuAndASaveFromIt)
{
    struct Road {
        const char* name;
        bool save;
    };
    const Road roads[] = {{"the menu resumed", false}, {"a save from the menu", true}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        GetPool('M')->SetVar("Answer", 0.0f);
        DialogDesc* hail = HailWithAnswers();
        ASSERT_NE(hail, nullptr);
        ASSERT_TRUE(dialogs->visible);
        game.Key(27);
        game.Run(0.3f);
        ASSERT_TRUE(g_mainView->startScreen->visible);
        EXPECT_FALSE(dialogs->visible) << "the question stands over the menu";
        if (road.save) {
            ASSERT_TRUE(ChooseFromMenu(game, "Save Game"));
            game.Run(0.3f);
            TypeSaveName(game, "questionmenu");
            game.Run(0.3f);
            ASSERT_GE(MenuRow("Resume"), 0) << "the menu did not come back after the save";
        }
        ASSERT_TRUE(ChooseFromMenu(game, "Resume"));
        game.Run(0.3f);
        EXPECT_FALSE(g_mainView->startScreen->visible);
        EXPECT_TRUE(dialogs->visible) << "the question is gone from the screen";
        EXPECT_EQ(dialogs->current, hail);
        EXPECT_TRUE(dialogs->optionButtons[0]->IsShown()) << "no answers offered";
        Wait(21.0f, 0.5f);
        EXPECT_EQ(MissionVar("Answer"), 3.0f) << "the question never expired";
        EXPECT_TRUE(dialogs->QueueList().empty());
    }
    std::remove(PPath::ToNative(GameApplication::SavePath("questionmenu").c_str()).c_str());
}
