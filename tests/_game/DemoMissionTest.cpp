// The demo mission played headless from its start to its end by a commander who fights: the
// scripts bring up the caption and the briefing, hail the flagship, and once the hail is
// answered jump the hidden Ember Watch in through a gate they place, in sight and without
// veiling the battle, while the Claw's reserve comes through on the far side; the carrier's
// bombers fly, the Watch forms up, the camera comes back to the flagship, the escort moves,
// and the battle is left once no raider fights on; the evaluation then holds the lines the
// scripts added. Left to itself, the flagship does not hold Ashmere.

#include "DemoBattleFixture.h"
#include "support/EvaluationReader.h"

#include "_game/GameApplication.h"
#include "effects/DFader.h"
#include "engine/TextList.h"
#include "platform/PWindow.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/DialogDesc.h"
#include "screens/GIEvaluation.h"
#include "screens/GINpcDialog.h"
#include "screens/GIPause.h"
#include "screens/GITitle.h"
#include "screens/NpcPictureCache.h"
#include "strategy/UDevice.h"
#include "strategy/UMission.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "tactics/TDevice.h"
#include "tactics/TFormation.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using gamerun::EvaluationReader;
using gamerun::HoldsText;

}  // namespace

namespace {
// The commander's guns (and the Watch's) as the hits would leave the raiders: every one that
// still fights loses its hull.
void BeatTheRaiders()
{
    for (TShip* s = g_mainView->tactical ? g_mainView->tactical->firstShip : nullptr; s; s = s->nextShip)
        if (s->RaceIndex() == 1 && !s->IsBoat() && s->damageStage < 2 && s->ShipEntity())
            s->ShipEntity()->HPrecent = s->HullMax();
}
} // namespace

TEST_F(DemoBattle, TheDemoMissionPlaysFromStartToItsEnd)
{
    constexpr int kMission = 51;
    ASSERT_EQ(g_universe->nActMission, kMission);
    // The commander fights the Claw's first raiders down in the battle's first minute.
    ASSERT_TRUE(Wait(10.0f));
    BeatTheRaiders();
    EXPECT_EQ(MissionVar("Story"), 0.0f);
    // Hidden until the story calls it.
    EXPECT_EQ(Ship("Emberline"), nullptr);

    // The briefing's first speaker came with the scene, loaded while it was built: the frame
    // in which the briefing opens loads no portrait animation of its own.
    NpcPictureCache* pictures = g_gameApplication->pictureCache;
    ASSERT_NE(pictures, nullptr);
    auto animations = [&] {
        std::vector<int> npcs;
        for (NpcPictureSet* set : pictures->sets)
            if (set->npc != -1)
                npcs.push_back(set->npc);
        return npcs;
    };
    const std::vector<int> loadedWithScene = animations();
    const int firstSpeaker = g_universe->missions[kMission].briefings[0].defaultNpc;
    EXPECT_NE(std::find(loadedWithScene.begin(), loadedWithScene.end(), firstSpeaker), loadedWithScene.end());

    // After a minute of battle: the caption and the briefing, which pauses.
    GIPause* pause = g_mainView->pauseScreen;
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Story") == 1.0f; }, 75.0f, 1.0f));
    EXPECT_EQ(animations(), loadedWithScene);
    // The caption's last line is the mission's name (the font has capitals only).
    GITitle* title = g_mainView->titleScreen;
    std::string caption = static_cast<DGuiEditBox*>(title->lines->GetCell(0, 3))->Text();
    for (char& c : caption)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(caption, "THE ASHMERE STAND");
    EXPECT_LE(scene->dustTarget, 0.0f) << "the briefing veils the battle";
    EXPECT_TRUE(pause->visible);
    EXPECT_TRUE(scene->paused);
    // The caption would stand in the briefing's frame: it waits until the briefing closes.
    EXPECT_FALSE(title->visible) << "the caption stands in the briefing's frame";

    // The commander reads it and closes it with OK: the Claw hails the flagship.
    Wait(1.0f);
    const int okX = int(pause->window->X() + pause->okButton->def.x) + 40;
    const int okY = int(pause->window->Y() + pause->okButton->def.y) + 15;
    game.Click(okX, okY);
    ASSERT_FALSE(pause->visible);
    // Now the caption shows, its last line drawn (against the same frame without it; the
    // battle held for the two pictures).
    {
        ASSERT_TRUE(title->visible);
        auto* last = static_cast<DGuiEditBox*>(title->lines->GetCell(0, 3));
        const int x0 = int(title->window->X() + title->lines->def.x);
        const int x1 = x0 + int(last->TextExtent());
        const int y0 = int(title->window->Y() + title->lines->def.y) + 3 * 22;
        ASSERT_GT(x1, x0 + 20);
        scene->paused = true;
        game.Frame();
        const int lit = gamerun::MaxBrightness(game.Shot(), x0, y0, x1, y0 + 20);
        title->Hide();
        game.Frame();
        const int bare = gamerun::MaxBrightness(game.Shot(), x0, y0, x1, y0 + 20);
        title->GIInterface::Show();
        scene->paused = false;
        EXPECT_GT(lit, bare + 150);
    }
    EXPECT_EQ(MissionVar("Story"), 2.0f);
    GINpcDialog* dialogs = g_mainView->dialogScreen;
    ASSERT_NE(dialogs->current, nullptr);
    EXPECT_STREQ(dialogs->current->definition, "AshmereHail");

    // Nobody comes while the hail waits for its answer.
    Wait(8.0f);
    EXPECT_EQ(MissionVar("Story"), 2.0f);
    EXPECT_EQ(Ship("Emberline"), nullptr);

    // "Hold fast": the Ember Watch jumps in through the gate at the fleet entry the script
    // placed, and the flagship's captain announces it.
    DGuiContainer* holdFast = dialogs->optionButtons[0];
    ASSERT_TRUE(holdFast->IsShown()) << "no answer offered";
    game.Click(int(dialogs->window->X() + holdFast->def.x) + holdFast->def.w / 2,
               int(dialogs->window->Y() + holdFast->def.y) + holdFast->def.h / 2);
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Story") == 3.0f; }, 2.0f, 0.1f));
    EXPECT_EQ(MissionVar("Answer"), 1.0f);
    Wait(1.0f); // through the gates
    // The Claw's reserve comes through too, on the far side: the Watch has a fight to join.
    ASSERT_NE(Ship("Slag"), nullptr) << "the Claw's reserve did not come";
    ASSERT_NE(Ship("Brand"), nullptr) << "the Claw's reserve did not come";
    EXPECT_EQ(Ship("Slag")->damageStage, 0);
    TShip* emberline = Ship("Emberline");
    TShip* cinderwake = Ship("Cinderwake");
    ASSERT_TRUE(emberline && cinderwake);
    const FleetEntry& entry = g_universe->missions[kMission].fleetEntries[1];
    EXPECT_TRUE(entry.used && entry.gate);
    EXPECT_EQ(entry.vectors[0][0], -3600.0f);
    ASSERT_NE(emberline->formation, nullptr) << "arriving together";
    bool announced = false;
    for (DialogDesc* d : dialogs->QueueList())
        announced = announced || (d->key && std::string(d->key) == "MSG_Ashmere_Wing");
    EXPECT_TRUE(announced || (dialogs->current && std::string(dialogs->current->key) == "MSG_Ashmere_Wing"));
    // Through the jump-in the battle stays in sight: no veil of one flat colour comes over
    // the backdrop and the ships (a few pixels of the interface may share its colour).
    for (int look = 0; look < 3; ++look) {
        if (look > 0)
            Wait(1.0f);
        const DFrameImage shot = game.Shot();
        const DColor veil = scene->dustFader ? scene->dustFader->colour : scene->fogColor;
        int flat = 0, all = 0;
        for (int y = 100; y < 450; y += 4)
            for (int x = 200; x < 824; x += 4) {
                const uint32_t p = gamerun::PixelAt(shot, x, y);
                const int r = int((p >> 16) & 255), g = int((p >> 8) & 255), b = int(p & 255);
                flat += std::abs(r - int(veil.r * 255)) < 10 && std::abs(g - int(veil.g * 255)) < 10 &&
                        std::abs(b - int(veil.b * 255)) < 10;
                ++all;
            }
        EXPECT_LT(flat, all / 4) << "the view is veiled " << look << " s after the jump-in";
    }

    // It forms up; the escort closes on the flagship; the Harrier makes for a rally point
    // the script marks for everyone.
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Story") >= 4.0f; }, 20.0f, 0.5f));
    // The raiders may have caught the Emberline meanwhile: it is looked up again, and only a
    // ship still whole keeps its place. The camera is back on the flagship.
    if ((emberline = Ship("Emberline")) && emberline->damageStage < 2) {
        EXPECT_NE(emberline->formation, nullptr);
    }
    EXPECT_EQ(g_mainView->tactical->focusShip, Ship("Dawnward")) << "the camera stays at the Watch's gate";
    if (TShip* still = Ship("Stillwater")) {
        ASSERT_GE(still->orderCount, 1);
        EXPECT_EQ(still->orders[0].target, Ship("Dawnward"));
    }
    ScriptObject* rally = ScriptObject::FindById(MissionVar("Rally"));
    TShip* point = rally ? rally->GetTacticalObject() : nullptr;
    ASSERT_NE(point, nullptr);
    EXPECT_STREQ(point->entity->DisplayName(), "Rally point");
    if (TShip* harrier = Ship("Harrier")) {
        ASSERT_GE(harrier->orderCount, 1);
        EXPECT_EQ(harrier->orders[0].kind, int(TOrder::kGoTo));
    }

    // The carrier's bombers fly.
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Chase") == 1.0f; }, 30.0f, 0.25f)) << "no bomber launched";
    // The reserve is still in the fight when they do: the relief had something to fight.
    EXPECT_TRUE((Ship("Slag") && Ship("Slag")->damageStage < 2) || (Ship("Brand") && Ship("Brand")->damageStage < 2));
    // The commander's and the Watch's guns beat the reserve.
    BeatTheRaiders();

    // The battle goes on while a raider fights: it is not left by a clock. Left to itself the
    // fight closes: the swarm comes in and is beaten, and once the last raider still fighting
    // is gone the flagship leaves, the mission ends, and the evaluation holds the lines the
    // scripts added besides those of the mission's conditions.
    auto raidersFighting = [&] {
        int n = 0;
        for (TShip* s = g_mainView->tactical ? g_mainView->tactical->firstShip : nullptr; s; s = s->nextShip)
            n += s->RaceIndex() == 1 && s->damageStage < 2 && s->ObjectTypeOf() != TShip::kWreck;
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return g_mainView->tactical != scene || raidersFighting() == 0; }, 120.0f, 0.5f))
        << raidersFighting() << " raiders hold off two minutes after the answer";
    EvaluationReader reader;
    reader.Show();
    ASSERT_TRUE(WaitUntil([&] { return g_mainView->state == GVSpace::StateSystem && reader.done; }, 60.0f, 0.5f));
    reader.visible = false;
    EXPECT_EQ(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_universe->nActMission, 0);
    EXPECT_EQ(g_universe->missions[kMission].pool->GetVarValue("Objective1"), 1.0f);
    EXPECT_EQ(g_universe->missions[kMission].pool->GetVarValue("Story"), 5.0f);
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Ashmere_Relieved"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Ashmere_Fought"));
    EXPECT_TRUE(HoldsText(reader.consequences, "EV_Ashmere_Watch"));
    // The Claw went home: nothing hostile is left at Ashmere for the next turn to fight. A
    // raider that burnt out or was abandoned there drifts on as a hulk, which fights no one.
    UEntity* claw = g_universe->FindByName("Ember Claw");
    if (claw) {
        EXPECT_TRUE(claw->IsInside(g_universe->FindByName("Gorrow")));
    }
    UEntity* ashmere = g_universe->FindByName("Ashmere");
    for (const char* name : {"Gnash", "Rend", "Scour"})
        if (auto* raider = dynamic_cast<UShip*>(g_universe->FindByName(name)); raider && raider->IsInside(ashmere)) {
            EXPECT_TRUE(raider->IsWreck()) << name << " still fights at Ashmere";
        }
    EXPECT_FALSE(HasHostilesAt(ashmere, nullptr, nullptr));
}

// A commander who gives no orders (he closes the briefing, and lets the hail run out) does not
// hold Ashmere: the Claw and its reserve are too many for the flagship and the Watch alone.
TEST_F(DemoBattle, LeftToItselfTheFlagshipDoesNotHoldAshmere)
{
    constexpr int kMission = 51;
    GIPause* pause = g_mainView->pauseScreen;
    EvaluationReader reader;
    reader.Show();
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Story") >= 1.0f; }, 90.0f, 0.25f));
    // The OK of the briefing, which the story waits for.
    ASSERT_TRUE(pause->visible);
    game.step = 1.0f / 30.0f;
    game.Click(int(pause->window->X() + pause->okButton->def.x) + 40, int(pause->window->Y() + pause->okButton->def.y) + 15);
    ASSERT_FALSE(pause->visible);
    ASSERT_TRUE(WaitUntil([&] { return !g_mainView->tactical && g_mainView->state == GVSpace::StateSystem && reader.done; }, 300.0f, 0.25f))
        << "the battle never ended";
    reader.visible = false;
    EXPECT_EQ(g_universe->missions[kMission].pool->GetVarValue("Answer"), 3.0f) << "the hail did not run out";
    EXPECT_NE(g_universe->missions[kMission].pool->GetVarValue("Objective1"), 1.0f) << "held by no one";
}

// The second half of the fight, as the scripts stage it past the relief's arrival: the Claw's
// reserve comes with the Watch's readings of its devices (the commander's target panel shows
// them at once), the Watch breaks formation in the fight and each of its ships closes on a
// raider, and a ship of the Watch lost is announced and counted in the evaluation.
TEST_F(DemoBattle, TheWatchFightsOutOfFormationAndItsLossesAreCounted)
{
    GIPause* pause = g_mainView->pauseScreen;
    GINpcDialog* dialogs = g_mainView->dialogScreen;
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Story") >= 1.0f; }, 90.0f, 0.25f));
    ASSERT_TRUE(pause->visible);
    game.Click(int(pause->window->X() + pause->okButton->def.x) + 40, int(pause->window->Y() + pause->okButton->def.y) + 15);
    ASSERT_FALSE(pause->visible);
    DGuiContainer* holdFast = dialogs->optionButtons[0];
    ASSERT_TRUE(WaitUntil([&] { return dialogs->current && holdFast->IsShown(); }, 10.0f, 0.1f)) << "no answer offered";
    game.Click(int(dialogs->window->X() + holdFast->def.x) + holdFast->def.w / 2,
               int(dialogs->window->Y() + holdFast->def.y) + holdFast->def.h / 2);
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Story") == 3.0f; }, 2.0f, 0.1f));
    Wait(1.0f);

    // Every device of the reserve is known to the commander's race.
    for (const char* name : {"Slag", "Brand"}) {
        TShip* raider = Ship(name);
        ASSERT_NE(raider, nullptr) << name;
        int devices = 0;
        for (TDevice* d = raider->devices.first; d; d = d->nextDevice) {
            ASSERT_NE(d->entity, nullptr);
            EXPECT_EQ(int8_t(d->entity->knownTo[0]), 1) << name;
            ++devices;
        }
        EXPECT_GT(devices, 0) << name;
    }

    // Formed up, and twenty seconds on out of formation, each ship of the Watch on a raider.
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Story") >= 4.0f; }, 20.0f, 0.25f));
    EXPECT_NE(MissionVar("Wing"), 0.0f) << "no formation made";
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("Wing") == 0.0f || MissionVar("Story") != 4.0f; }, 30.0f, 0.25f));
    ASSERT_EQ(MissionVar("Story"), 4.0f) << "the fight was over before the Watch was in it";
    game.Frame();
    int fighting = 0;
    TShip* casualty = nullptr;
    for (const char* name : {"Emberline", "Cinderwake", "Hearthguard"}) {
        TShip* watch = Ship(name);
        if (!watch || watch->damageStage >= 2 || watch->ObjectTypeOf() == TShip::kWreck)
            continue;
        EXPECT_EQ(watch->formation, nullptr) << name << " still holds its place";
        ASSERT_GE(watch->orderCount, 1) << name;
        ASSERT_NE(watch->orders[0].target, nullptr) << name;
        EXPECT_EQ(watch->orders[0].target->RaceIndex(), 1) << name << " closes on no raider";
        ++fighting;
        casualty = casualty ? casualty : watch;
    }
    ASSERT_GT(fighting, 0);

    // A ship of the Watch goes down: the flagship hears of it.
    const float lostBefore = MissionVar("WatchLost");
    casualty->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return MissionVar("WatchLost") > lostBefore; }, 10.0f, 0.1f));
    bool heard = dialogs->current && dialogs->current->key && std::string(dialogs->current->key) == "MSG_Ashmere_WatchLoss";
    for (DialogDesc* d : dialogs->QueueList())
        heard = heard || (d->key && std::string(d->key) == "MSG_Ashmere_WatchLoss");
    EXPECT_TRUE(heard);

    // The raiders beaten, the evaluation counts the cost of the relief.
    BeatTheRaiders();
    EvaluationReader reader;
    reader.Show();
    ASSERT_TRUE(WaitUntil([&] { return g_mainView->state == GVSpace::StateSystem && reader.done; }, 150.0f, 0.5f));
    reader.visible = false;
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Ashmere_WatchCost"));
    EXPECT_TRUE(HoldsText(reader.conclusions, "EV_Ashmere_Relieved"));
}
