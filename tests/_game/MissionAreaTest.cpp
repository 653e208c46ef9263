// The Sill mission's area around its relay, on the real game: the relay standing in its own
// area finds nothing; a ship of the player's that comes in reaches the log store once, and
// its leaving is heard once.

#include "_game/GVSpace.h"
#include "screens/DialogDesc.h"
#include "screens/GINpcDialog.h"
#include "engine/DMath.h"
#include "script/ScriptObject.h"
#include "script/cRuleSet.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "tactics/TArea.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace missionarea {

TEST(SillRelayArea, APlayersShipThatComesAndGoesFindsTheLogsOnceAndIsSeenLeavingOnce)
{
    gamerun::Watchdog watchdog{180};
    gamerun::GameRun game;
    ASSERT_TRUE(game.Start("Sill")) << game.Failure();
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 5.0f));
    TScene* scene = g_mainView->tactical;
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(g_missionRuleSet, nullptr);
    ScriptObject* vars = g_missionRuleSet->GetPool();
    ASSERT_NE(vars, nullptr);
    auto var = [&](const char* name) { return vars->GetVarValue(name); };
    TArea* area = scene->Area(0);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->set) << "the mission marks the relay's surroundings";
    const int player = g_universe->PlayersRace();

    // The relay is the player's, and it stands in its own area from the start.
    ASSERT_TRUE(game.Run(1.0f));
    EXPECT_EQ(var("RelayReached"), 0.0f) << "the relay does not find its own logs";
    EXPECT_EQ(var("LogsRecovered"), 0.0f);

    // A corvette of the player's jumps in well outside the area.
    auto* entity = new UShip();
    entity->Init();
    entity->SetParent(scene->location, 0);
    ASSERT_TRUE(entity->SetClass(3) && entity->SetRace(player) && entity->EquipDefaultDevices(true));
    const PVector3 centre = area->GetPosition();
    const PVector3 far = VecAdd(centre, {0.0f, 0.0f, -3.0f * area->radius});
    entity->Position[0] = far.x;
    entity->Position[1] = far.y;
    entity->Position[2] = far.z;
    TShip* ship = scene->AppearShip(entity, 0);
    ASSERT_NE(ship, nullptr);
    ship->ownsEntity = 1;
    ship->undamageable = true;
    ASSERT_TRUE(game.Run(0.5f));
    EXPECT_EQ(var("RelayReached"), 0.0f);

    // In, a while inside, out again, a while outside. Coming in, the player hears that the
    // relay's logs may have lived (the scientist's line about the relay).
    GINpcDialog* dialogs = g_mainView->dialogScreen;
    ASSERT_NE(dialogs, nullptr);
    auto heard = [&] {
        auto is = [](const DialogDesc* d) { return d && d->definition && std::strcmp(d->definition, "SillRelay") == 0; };
        if (is(dialogs->current))
            return true;
        for (const DialogDesc* d : dialogs->QueueList())
            if (is(d))
                return true;
        return false;
    };
    EXPECT_FALSE(heard());
    const PVector3 stops[] = {VecAdd(centre, {0.0f, 0.0f, -0.3f * area->radius}), far};
    for (const PVector3& at : stops) {
        ship->Place(at, {0.0f, 0.0f, 0.0f});
        ASSERT_TRUE(game.Run(1.5f));
        if (&at == stops) {
            EXPECT_TRUE(heard()) << "the relay is reached";
        }
    }
    EXPECT_EQ(var("RelayReached"), 1.0f) << "entered once";
    EXPECT_EQ(var("RelayLeft"), 1.0f) << "left once";
    EXPECT_EQ(var("LogsRecovered"), 1.0f);
    EXPECT_EQ(var("Objective3"), 1.0f) << "the secondary objective is met";
}

} // namespace missionarea
