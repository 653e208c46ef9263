// The demo's battle at Ashmere on the real game, headless: the battle AI runs on the universe's
// own settings, the strategy rules bind the raiders' tactic when the battle starts, and the
// raiders close in on the player's fleet and hit it. The player's own ships are not flown by
// the AI (they wait for the player's commands), so the raiders are the ones that must attack.

#include "_game/GVSpace.h"
#include "ai/RaceAI.h"
#include "ai/ShipAI.h"
#include "ai/ShipPilot.h"
#include "engine/DMath.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"
#include "script/ScriptObject.h"
#include "tactics/TDevice.h"

#include <gtest/gtest.h>

using namespace gamerun;

namespace {

// The distance between the centres of the ships of two races.
float FleetGap(const TScene& scene, int a, int b)
{
    PVector3 centre[2] = {};
    int n[2] = {};
    for (TShip* s = scene.firstShip; s; s = s->nextShip) {
        const int side = s->RaceIndex() == a ? 0 : s->RaceIndex() == b ? 1 : -1;
        if (side < 0)
            continue;
        centre[side] = VecAdd(centre[side], s->Centre());
        ++n[side];
    }
    if (n[0] == 0 || n[1] == 0)
        return 0.0f;
    return VecLength(VecSub(VecScale(centre[0], 1.0f / float(n[0])), VecScale(centre[1], 1.0f / float(n[1]))));
}

TEST(DemoBattleTactic, TheRaidersTakeTheirTacticCloseInAndHitThePlayersFleet)
{
    Watchdog watchdog(120);
    GameRun game(640, 480);
    game.step = 0.25f;
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 4.0f)); // the camera flies in
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    ASSERT_FALSE(g_universe->aiSystem.Inactive);

    const int player = g_universe->PlayersRace();
    int raiders = -1;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() != player && s->RaceIndex() >= 0)
            raiders = s->RaceIndex();
    ASSERT_GE(raiders, 0) << "no ship of another race at Ashmere";
    ASSERT_NE(scene->raceAIs[raiders], nullptr);
    ASSERT_NE(scene->raceAIs[player], nullptr);
    const float start = FleetGap(*scene, player, raiders);

    ASSERT_TRUE(game.Run(12.0f));
    ASSERT_EQ(g_mainView->tactical, scene);

    // The strategy rules answered the first tactic tick with the raiders' race tactic; the
    // player's race has none, so that no tactic replaces the player's commands.
    const RaceAI* ai = RaceAI::Of(scene->raceAIs[raiders]);
    ASSERT_NE(ai->tactic, nullptr);
    EXPECT_STREQ(ai->tactic->GetName(), "BroodSwarm");
    EXPECT_GT(ai->helpLimit, 0.0f);
    EXPECT_EQ(scene->raceAIs[player]->tactic, nullptr);

    // The swarm took stock of the fight: its prey is a ship of the player's, and what it bites
    // at is the prey's, scanned by the raiders, and a shield or a gun.
    ScriptObject* swarm = ai->tactic->GetPool();
    ASSERT_NE(swarm, nullptr);
    auto* prey = dynamic_cast<TShip*>(ScriptObject::FindById(FloatToId(swarm->GetVarValue("Prey"))));
    ASSERT_NE(prey, nullptr) << "the swarm chose no prey";
    EXPECT_EQ(prey->RaceIndex(), player);
    int bitten = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        for (TDevice* d = s->devices.first; d; d = d->nextDevice)
            if (d->focus[raiders]) {
                SCOPED_TRACE(s->entity ? s->entity->Name() : "?");
                EXPECT_EQ(s->RaceIndex(), player);
                EXPECT_TRUE(d->kind == 1 || d->kind == 2) << "a device that is neither shield nor gun";
                ++bitten;
            }
    EXPECT_GT(bitten, 0) << "the swarm bites at nothing";
    EXPECT_LE(float(bitten), swarm->GetVarValue("Focused"));

    // The raiders came closer, engage ships of the player with their weapons aimed, and
    // their shots landed; the player's ships were left to the player.
    EXPECT_LT(FleetGap(*scene, player, raiders), start);
    int engaging = 0, aimed = 0, hit = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        SCOPED_TRACE(s->entity ? s->entity->Name() : "?");
        if (s->RaceIndex() == player) {
            ASSERT_NE(s->shipAI, nullptr);
            ASSERT_NE(ShipAI::Of(s->shipAI)->pilot, nullptr);
            EXPECT_EQ(ShipAI::Of(s->shipAI)->pilot->forbid, ShipPilot::kPlayerModeBits);
            for (TShip* o = scene->firstShip; o; o = o->nextShip)
                if (o->RaceIndex() == raiders && o->sceneSlot > 0 && s->lastShotBySlot[o->sceneSlot] > 0.0f)
                    ++hit;
            continue;
        }
        if (s->RaceIndex() != raiders || s->damageStage >= 2)
            continue;
        for (int i = 0; i < s->orderCount; ++i)
            engaging += s->orders[i].kind == TOrder::kEngage && s->orders[i].target &&
                        s->orders[i].target->RaceIndex() == player;
        for (TDevice* d = s->devices.first; d; d = d->nextDevice)
            if (auto* w = dynamic_cast<TWeapon*>(d); w && w->Active() && w->designatedTarget)
                aimed += w->designatedTarget->RaceIndex() == player;
    }
    EXPECT_GT(engaging, 0);
    EXPECT_GT(aimed, 0);
    EXPECT_GT(hit, 0);

    // The battle turns: the crews of the player's ships abandon them (their escape craft
    // go out, the hulks drift on in the player's colours) while the raiders still fight. The
    // battle is lost, the player may leave it, and a few seconds later it is left: a battle
    // opened from the command line ends in the closing pictures.
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() == player && !s->IsBoat())
            s->Evacuate(nullptr);
    ASSERT_TRUE(game.RunUntil([&] { return scene->playerDefeated; }, 3.0f)) << "the hulks still hold the battle";
    EXPECT_TRUE(scene->battleOver);
    EXPECT_EQ(scene->enemyThreat, 1);
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state != GVSpace::StateLocation; },
                              GVSpace::kDefeatSeconds + 2.0f))
        << "the lost battle was not left";
    EXPECT_TRUE(game.RunUntil([&] { return g_mainView->tactical == nullptr; }, 10.0f));
}

} // namespace
