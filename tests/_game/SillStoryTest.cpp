// The Sill Beacon played on the real game, headless: the mission watches its own fight. The
// Husk Pack calls its reaver once when it starts losing; with every pack ship (and the
// reaver) gone the relay is safe, the player may leave (the wisp watching is no enemy) and
// the evaluation says so; the relay's loss fails the fight and takes with it the logs that
// were not yet aboard; either way the mission ends by itself a little later. Ships are hurt
// by writing their hull damage, as a hit would, and the battle then runs on the test's clock.

#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiWindow.h"
#include "platform/PWindow.h"
#include "screens/DialogDesc.h"
#include "screens/GIEvaluation.h"
#include "screens/GINpcDialog.h"
#include "screens/GIStartScrn.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptObject.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UMission.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/EvaluationReader.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sillstory {

constexpr int kMission = 1;

using gamerun::EvaluationReader;
using gamerun::HoldsText;

class SillStory : public ::testing::Test {
protected:
    // The Sill scene started from the command line (the relay is then the player's only
    // ship), a moment into the battle.
    void Begin()
    {
        game = std::make_unique<gamerun::GameRun>();
        ASSERT_TRUE(game->Start("Sill")) << game->Failure();
        ASSERT_TRUE(game->RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
        scene = g_mainView->tactical;
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(g_missionRuleSet, nullptr);
        ASSERT_EQ(g_universe->nActMission, kMission);
        ASSERT_TRUE(Run(0.5f));
    }

    static float Var(const char* name) { return g_universe->missions[kMission].pool->GetVarValue(name); }

    // The ships of the battle (reserve ships when asked) that bear the name.
    std::vector<TShip*> Ships(const char* name, bool reserve = false) const
    {
        std::vector<TShip*> found;
        for (TShip* s = reserve ? scene->firstReserve : scene->firstShip; s; s = s->nextShip)
            if (s->entity && s->entity->Name() && std::strcmp(s->entity->Name(), name) == 0)
                found.push_back(s);
        return found;
    }
    TShip* Ship(const char* name) const
    {
        const std::vector<TShip*> found = Ships(name);
        return found.empty() ? nullptr : found.front();
    }

    // The hull of the named ship loses that share of its strength (1 destroys it).
    void Hurt(const char* name, float share)
    {
        TShip* ship = Ship(name);
        ASSERT_NE(ship, nullptr) << name;
        ship->ShipEntity()->HPrecent = share * ship->HullMax();
    }
    // A corvette of the player's, far out and unharmed by anything, keeps the battle going
    // once the relay (the player's only ship otherwise) is gone.
    void BringCorvette()
    {
        auto* entity = new UShip();
        entity->Init();
        entity->SetParent(scene->location, 0);
        ASSERT_TRUE(entity->SetClass(3) && entity->SetRace(g_universe->PlayersRace()) && entity->EquipDefaultDevices(true));
        entity->Position[0] = 0.0f;
        entity->Position[1] = 0.0f;
        entity->Position[2] = -40000.0f;
        TShip* ship = scene->AppearShip(entity, 0);
        ASSERT_NE(ship, nullptr);
        ship->ownsEntity = 1;
        ship->undamageable = true;
    }

    // Battle time in coarse frames (the watch looks once a second).
    bool Run(float seconds)
    {
        game->step = 0.25f;
        const bool running = game->Run(seconds);
        game->step = 1.0f / 30.0f;
        return running;
    }

    float Eval(const char* text)
    {
        ExprNode* tree = nullptr;
        const bool ok = ExprParser::Compile(text, &tree, nullptr);
        std::unique_ptr<ExprNode> owned(tree);
        EXPECT_TRUE(ok) << text;
        return tree ? tree->Evaluate(g_missionRuleSet->GetPool()) : -12345.0f;
    }

    // Whether a dialog made from that definition is shown or waits in the queue.
    static bool DialogUnderWay(const char* definition)
    {
        GINpcDialog* dialogs = g_mainView->dialogScreen;
        auto is = [&](const DialogDesc* d) { return d && d->definition && std::strcmp(d->definition, definition) == 0; };
        if (is(dialogs->current))
            return true;
        for (const DialogDesc* d : dialogs->QueueList())
            if (is(d))
                return true;
        return false;
    }

    // The battle is left (by the script built-in unless it ends by itself or is left by
    // the player) and the evaluation's lines are read: as it opens over the system view, or,
    // for a place opened from the command line, which is left for the start screen, from the
    // screen unshown.
    void EndAndEvaluate(EvaluationReader& reader, bool quitByScript = true)
    {
        reader.Show();
        if (g_mainView->tactical && quitByScript)
            Eval("quitMission()");
        game->step = 0.25f;
        ASSERT_TRUE(game->RunUntil(
            [&] {
                return !g_mainView->tactical &&
                       (reader.done || g_mainView->state == GVSpace::StateStartScreen);
            },
            30.0f));
        game->step = 1.0f / 30.0f;
        reader.visible = false;
        if (!reader.done) {
            for (const char* line : g_mainView->evaluation->conclusionTexts)
                reader.conclusions.emplace_back(line ? line : "");
            for (const char* line : g_mainView->evaluation->consequenceTexts)
                reader.consequences.emplace_back(line ? line : "");
        }
        EXPECT_EQ(g_universe->nActMission, 0);
    }

    gamerun::Watchdog watchdog{240};
    std::unique_ptr<gamerun::GameRun> game;
    TScene* scene = nullptr;
};

TEST_F(SillStory, ThePackCallsItsReaverOnceWhenItStartsLosing)
{
    // One pack ship past half its hull, or one gone outright, is the pack losing; the
    // second ship's fall later brings no second reaver.
    struct Case {
        const char* first;
        float share;
        const char* second;
    };
    const Case cases[] = {
        {"Husk Gnawer", 0.6f, "Husk Render"},
        {"Husk Render", 1.0f, "Husk Gnawer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " hurt by " + std::to_string(c.share));
        Begin();
        // The reaver waits out of the battle; an untouched pack calls nobody.
        EXPECT_TRUE(Ships("Husk Reaver").empty());
        EXPECT_EQ(Ships("Husk Reaver", true).size(), 1u) << "held in reserve";
        ASSERT_TRUE(Run(3.0f));
        EXPECT_EQ(Var("PackCalled"), 0.0f);
        // A scratch is no reason to call.
        Hurt(c.first, 0.3f);
        ASSERT_TRUE(Run(2.0f));
        EXPECT_EQ(Var("PackCalled"), 0.0f);
        EXPECT_TRUE(Ships("Husk Reaver").empty());

        Hurt(c.first, c.share);
        ASSERT_TRUE(Run(2.0f));
        EXPECT_EQ(Var("PackCalled"), 1.0f);
        ASSERT_EQ(Ships("Husk Reaver").size(), 1u) << "the reaver comes";
        EXPECT_TRUE(Ships("Husk Reaver", true).empty());
        TShip* reaver = Ship("Husk Reaver");
        EXPECT_TRUE(reaver->entity->IsInside(scene->location));
        EXPECT_EQ(Var("Reaver"), reaver->GetIdValue());
        EXPECT_TRUE(DialogUnderWay("SillPackCalls")) << "the player hears of it";
        EXPECT_EQ(Var("Objective2"), 0.0f) << "the fight goes on";

        Hurt(c.second, 1.0f);
        ASSERT_TRUE(Run(6.0f));
        EXPECT_EQ(Ships("Husk Reaver").size(), 1u) << "called once only";
        EXPECT_EQ(Var("Objective2"), 0.0f) << "the reaver still fights for the pack";
        game.reset();
    }
}

TEST_F(SillStory, DrivingThePackOffMeetsTheSecondObjective)
{
    Begin();
    Hurt("Husk Gnawer", 1.0f);
    Hurt("Husk Render", 1.0f);
    ASSERT_TRUE(Run(8.0f));
    EXPECT_TRUE(Ships("Husk Gnawer").empty() && Ships("Husk Render").empty()) << "both blew up";
    ASSERT_NE(Ship("Husk Reaver"), nullptr);
    EXPECT_EQ(Var("Objective2"), 0.0f) << "not while the reaver is here";

    // The reaver burns out into a hulk that keeps its name: a hulk fights for no one.
    Hurt("Husk Reaver", 1.0f);
    ASSERT_TRUE(Run(12.0f));
    EXPECT_EQ(Var("Objective2"), 1.0f);
    EXPECT_EQ(Var("Objective3"), 0.0f) << "the logs are still in the relay";
    EXPECT_TRUE(DialogUnderWay("SillScattered") || DialogUnderWay("SillSalvage"));

    // The relay stayed hidden behind its veil all along.
    TShip* relay = Ship("Lamplighter");
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->ObjectTypeOf(), int(TShip::kShip));

    // The fight is won: the player may leave, though the reaver's hulk keeps its colours
    // and the Omsuri wisp still drifts past (neither fights), and Esc leaves.
    ASSERT_NE(Ship("Wisp"), nullptr);
    EXPECT_TRUE(game->RunUntil([&] { return scene->battleOver; }, 3.0f));
    EvaluationReader reader;
    reader.Show();
    game->Key(27);
    EXPECT_FALSE(g_mainView->startScreen->visible && g_mainView->startScreen->kind == GIStartScrn::KindMenu)
        << "Esc opened the menu";
    EndAndEvaluate(reader, false);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Sill_Safe"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Sill_Lost"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Sill_Reaver"));
    EXPECT_EQ(g_universe->FindByName("Husk Reaver"), nullptr) << "the reaver left with the mission";
}

TEST_F(SillStory, UnansweredSalvageLosesTheLogs)
{
    Begin();
    Hurt("Husk Gnawer", 1.0f);
    Hurt("Husk Render", 1.0f);
    ASSERT_TRUE(Run(8.0f));
    Hurt("Husk Reaver", 1.0f);
    ASSERT_TRUE(Run(12.0f));
    ASSERT_EQ(Var("Objective2"), 1.0f);
    // Idris's question about the core waits for an answer, then runs out.
    game->step = 0.25f;
    EXPECT_TRUE(game->RunUntil([&] { return Var("Salvage") != 0.0f; }, 120.0f));
    game->step = 1.0f / 30.0f;
    EXPECT_EQ(Var("Salvage"), 3.0f);
    EXPECT_EQ(Var("Objective3"), 2.0f);
    EXPECT_EQ(Var("LogsRecovered"), 0.0f);
    // The question settled, the flotilla leaves Sill by itself.
    EvaluationReader reader;
    EndAndEvaluate(reader, false);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Sill_Safe"));
    EXPECT_FALSE(HoldsText(reader.conclusions, "EV_Sill_Logs"));
}

TEST_F(SillStory, TheVeilHidesTheRelayUntilItsPowerFails)
{
    Begin();
    TShip* relay = Ship("Lamplighter");
    ASSERT_NE(relay, nullptr);
    const int pack = Ship("Husk Gnawer")->RaceIndex();
    // Nobody touches the pack: while the veil holds, the pack does not find the relay.
    ASSERT_TRUE(Run(140.0f));
    ASSERT_EQ(Ship("Lamplighter"), relay);
    EXPECT_EQ(relay->ObjectTypeOf(), int(TShip::kShip));
    EXPECT_FALSE(relay->detectedBy[pack]);
    EXPECT_EQ(Var("Objective2"), 0.0f);
    // The veil gives out at two and a half minutes; the pack cuts the relay open. It was the
    // player's only ship here, so the battle ends with it.
    game->step = 0.25f;
    ASSERT_TRUE(game->RunUntil([&] { return Var("Objective2") != 0.0f; }, 40.0f));
    game->step = 1.0f / 30.0f;
    EXPECT_EQ(Var("Objective2"), 2.0f);
    EXPECT_EQ(Var("Objective3"), 2.0f);
    EXPECT_EQ(Var("Signal"), 0.0f) << "the relay's signal falls silent";
    EvaluationReader reader;
    EndAndEvaluate(reader);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Sill_Lost"));
    EXPECT_FALSE(HoldsText(reader.consequences, "EV_Sill_Safe"));
    EXPECT_FALSE(HoldsText(reader.conclusions, "EV_Sill_Logs"));
}

// A relay in plain sight that nobody of the player's stands by: whatever keeps the pack's
// guns from finishing it (here the relay takes no harm at all), a minute and a half after the
// veil fails the pack cuts its core out, the fight is lost and the battle ends by itself.
TEST_F(SillStory, ARelayLeftAloneIsStrippedAndTheBattleEnds)
{
    gamerun::Watchdog longer(420); // five minutes of the battle and the way out
    Begin();
    BringCorvette(); // far out, never near the relay
    TShip* relay = Ship("Lamplighter");
    ASSERT_NE(relay, nullptr);
    relay->undamageable = true;
    ASSERT_TRUE(Run(200.0f));
    EXPECT_EQ(Var("Objective2"), 0.0f) << "the relay was stripped before its time";
    game->step = 0.25f;
    ASSERT_TRUE(game->RunUntil([&] { return Var("Objective2") != 0.0f; }, 90.0f)) << "the pack never took the relay";
    EXPECT_EQ(Var("Objective2"), 2.0f);
    EXPECT_EQ(Var("Objective3"), 2.0f);
    ASSERT_TRUE(Run(25.0f)); // the flotilla leaves by itself half a minute later
    EvaluationReader reader;
    EndAndEvaluate(reader, false);
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Sill_Lost"));
}

TEST_F(SillStory, LosingTheRelayFailsTheFightAndTheLogsStillInIt)
{
    // Logs a ship of the player's has already taken aboard stay aboard.
    struct Case {
        bool logsAboard;
        float objective3;
    };
    for (const Case c : {Case{false, 2.0f}, Case{true, 1.0f}}) {
        SCOPED_TRACE(c.logsAboard ? "logs aboard" : "logs in the relay");
        Begin();
        BringCorvette();
        if (c.logsAboard) {
            Eval("mEvent(LogsRecovered, 0)");
            ASSERT_EQ(Var("Objective3"), 1.0f);
        }
        Hurt("Lamplighter", 1.0f);
        ASSERT_TRUE(Run(2.0f));
        ASSERT_NE(g_mainView->tactical, nullptr) << "the corvette keeps the battle going";
        EXPECT_EQ(Var("Objective2"), 2.0f);
        EXPECT_EQ(Var("Objective3"), c.objective3);
        EXPECT_EQ(Var("LogsRecovered"), c.logsAboard ? 1.0f : 0.0f);

        // The pack's fall afterwards saves nothing.
        Hurt("Husk Gnawer", 1.0f);
        Hurt("Husk Render", 1.0f);
        ASSERT_TRUE(Run(8.0f));
        EXPECT_EQ(Var("Objective2"), 2.0f);
        EXPECT_EQ(Var("PackCalled"), 0.0f) << "the watch ended with the relay";
        // Nothing is left to save: the flotilla leaves Sill by itself, its ship unharmed.
        EvaluationReader reader;
        EndAndEvaluate(reader, false);
        EXPECT_TRUE(HoldsText(reader.consequences, "EV_Sill_Lost"));
        EXPECT_EQ(HoldsText(reader.conclusions, "EV_Sill_Logs"), c.logsAboard);
        game.reset();
    }
}

} // namespace sillstory
