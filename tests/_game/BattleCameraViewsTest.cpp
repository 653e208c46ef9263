// The battle camera's views on the real game, headless: the target view through its key, the
// turret view through the script's weapon view, the camera kept out of the ships
// (and let through them), and the three-view display in both of its modes, each read back
// from the drawn frame.

#include "_game/GVSpace.h"
#include "engine/DMath.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "platform/PKeys.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "strategy/UEntity.h"
#include "support/DemoStart.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace gamerun;

namespace {

float Apart(const PVector3& a, const PVector3& b) { return VecLength(VecSub(a, b)); }

// What a mission script gets from the call; the objects it names are C.a and C.b.
float Script(const char* text, ScriptObject* a = nullptr, ScriptObject* b = nullptr)
{
    VarTree names;
    names.SetVar("a", a ? a->GetIdValue() : 0.0f);
    names.SetVar("b", b ? b->GetIdValue() : 0.0f);
    PoolScope scope(&names, 'C');
    ExprNode* tree = nullptr;
    const bool ok = ExprParser::Compile(text, &tree, nullptr);
    std::unique_ptr<ExprNode> owned(tree);
    EXPECT_TRUE(ok) << text;
    return tree ? tree->Evaluate(&names) : -12345.0f;
}

// The mean difference (0..765) between two pictures of one size over a rectangle.
double Difference(const DFrameImage& a, const DFrameImage& b, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; y += 3)
        for (int x = x0; x < x1; x += 3, ++n) {
            const uint32_t p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            sum += std::abs(Red(p) - Red(q)) + std::abs(Green(p) - Green(q)) + std::abs(Blue(p) - Blue(q));
        }
    return n ? sum / n : 0.0;
}

// Where a world point lands in a view (x right, y up, z ahead of the eye).
PVector3 InView(const PMatrix& view, const PVector3& point)
{
    PVector3 out;
    TransformPoint(&out, point, view);
    return out;
}

TShip* EnemyOf(TScene* scene, TShip* ship)
{
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->RaceIndex() != ship->RaceIndex() && s->entity)
            return s;
    return nullptr;
}

// A weapon of the player's ships that sits in a turret.
TWeapon* TurretWeapon(TScene* scene, int race)
{
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (s->RaceIndex() != race)
            continue;
        for (TDevice* d = s->devices.first; d; d = d->nextDevice)
            if (d->kind == DeviceWeapon && static_cast<TWeapon*>(d)->firstTurret)
                return static_cast<TWeapon*>(d);
    }
    return nullptr;
}

// The battle at Ashmere once the camera is in: from the start screen's demo entry, or
// straight from the command line.
TScene* OpenAshmere(GameRun& game, bool fromMenu)
{
    game.Frame();
    if (fromMenu && !ChooseStartDemo(game))
        return nullptr;
    if (!game.RunUntil([&] { return g_mainView->state == GVSpace::StateLocation; }, 80.0f))
        return nullptr;
    return g_mainView->tactical;
}

} // namespace

TEST(BattleCameraViews, TargetTurretAndClearanceViewsAreDrawn)
{
    Watchdog watchdog(240);
    GameRun game;
    ASSERT_TRUE(game.Start("")) << game.Failure();
    TScene* scene = OpenAshmere(game, true);
    ASSERT_NE(scene, nullptr);
    TShip* flagship = scene->focusShip;
    ASSERT_NE(flagship, nullptr);
    TShip* enemy = EnemyOf(scene, flagship);
    ASSERT_NE(enemy, nullptr);
    const DFrameImage orbit = game.Shot();
    // The single view is the controller's own camera.
    EXPECT_LT(Apart(scene->cameraPosition, scene->camera.Eye()), 1.0f);

    // Target view (its key): the camera turns until it looks across the flagship toward the
    // enemy, from 20 degrees above and 25 degrees aside of the line between them, and the
    // enemy comes into the picture beyond the flagship.
    scene->playerTarget = enemy;
    game.Key('T');
    ASSERT_EQ(scene->targetViewObject, enemy);
    game.Run(2.0f);
    const PVector3 look = VecUnit(VecSub(scene->camera.Target(), scene->camera.Eye()));
    const PVector3 toward = VecUnit(VecSub(enemy->Centre(), scene->camera.Target()));
    EXPECT_NEAR(VecDot(look, toward), std::cos(0.34906587f) * std::cos(0.43633232f), 0.03f);
    const PVector3 seen = InView(scene->view, enemy->Centre());
    EXPECT_GT(seen.z, scene->camera.Distance());
    EXPECT_LT(std::fabs(seen.x / seen.z), 1.0f / scene->projection._11);
    EXPECT_LT(std::fabs(seen.y / seen.z), 1.0f / scene->projection._22);
    const DFrameImage across = game.Shot();
    EXPECT_GT(Difference(orbit, across, 0, 0, 1024, 600), 4.0);
    game.Key('T');
    EXPECT_EQ(scene->targetViewObject, nullptr);

    // Turret view (the script's weapon view of a turret weapon): the eye rides on the barrel
    // of the turret, on the ship, looking where the barrel points.
    TWeapon* gun = TurretWeapon(scene, flagship->RaceIndex());
    ASSERT_NE(gun, nullptr) << "no own ship carries a turret weapon";
    ASSERT_EQ(Script("camWeaponView(C.a)", gun), 1.0f);
    game.Run(0.5f);
    ASSERT_NE(scene->turretBarrel, nullptr);
    auto* turret = static_cast<TWeaponTurret*>(scene->turretBarrel);
    EXPECT_EQ(turret->weapon, gun);
    TShip* carrier = gun->ship;
    EXPECT_LT(Apart(scene->cameraPosition, carrier->Centre()), carrier->Radius());
    const PVector3 ahead = InView(scene->view, VecAdd(turret->GetFirePosition(), VecScale(turret->GetFireDirection(), 500.0f)));
    EXPECT_GT(ahead.z, 0.0f);
    EXPECT_LT(std::fabs(ahead.x / ahead.z), 0.05f);
    const DFrameImage riding = game.Shot();
    EXPECT_GT(Difference(across, riding, 0, 0, 1024, 600), 4.0);
    EXPECT_GT(Difference(orbit, riding, 0, 0, 1024, 600), 4.0);
    // Back to the orbit camera.
    ASSERT_EQ(Script("camWeaponView(0)"), 1.0f);
    game.Run(0.2f);
    EXPECT_EQ(scene->turretBarrel, nullptr);
    EXPECT_LT(Apart(scene->cameraPosition, scene->camera.Eye()), 1.0f);

    // Clearance: a camera moved into the flagship is kept outside it, unless the script lets
    // it go through the ships.
    const PVector3 centre = flagship->Centre();
    {
        char move[256];
        std::snprintf(move, sizeof move, "camMoveTo(%g, %g, %g, %g, %g, %g, 0, 0.01)", centre.x + 1.0, double(centre.y),
                      double(centre.z), double(centre.x), double(centre.y), centre.z + 1000.0);
        ASSERT_EQ(Script(move), 1.0f);
    }
    game.Run(0.2f);
    EXPECT_LT(Apart(scene->camera.Eye(), centre), 0.2f * flagship->Radius());
    EXPECT_GT(Apart(scene->cameraPosition, centre), 0.4f * flagship->Radius());
    const DFrameImage kept = game.Shot();
    ASSERT_EQ(Script("camGoRound(0)"), 1.0f);
    game.Run(0.1f);
    EXPECT_LT(Apart(scene->cameraPosition, scene->camera.Eye()), 1.0f);
    const DFrameImage inside = game.Shot();
    EXPECT_GT(Difference(kept, inside, 0, 0, 1024, 600), 4.0);
}

TEST(BattleCameraViews, TheThreeViewDisplayTurnsItsThirdsAndFramesEveryKnownShip)
{
    Watchdog watchdog(240);
    GameRun game(400, 300);
    {
        DSettings s;
        s.SetDefaults();
        s.Load(game.store);
        s.tripleHead = 2;
        s.Save(game.store);
    }
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    ASSERT_EQ(game.app->space->tripleHead, 2);
    const int width = game.app->space->width;
    const int height = game.app->space->height;
    ASSERT_GT(width, 2 * height); // three views across (narrowed to the screen's width)
    TScene* scene = OpenAshmere(game, false);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->fixedViewport, 0);
    game.Run(0.5f);

    // Mode 0: the thirds share the eye; the side thirds look to the left and right.
    EXPECT_LT(Apart(scene->slotEye[1], scene->slotEye[2]), 0.01f);
    EXPECT_LT(Apart(scene->slotEye[3], scene->slotEye[2]), 0.01f);
    const float a = 2.0f * std::atan(1.0f / scene->projection._11);
    PMatrix turn, expected;
    PMatrixRotationY(&turn, a);
    PMatrixMultiply(&expected, &scene->slotView[2], &turn);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&scene->slotView[1]._11)[i], (&expected._11)[i], 1e-3f) << i;
    const DFrameImage side = game.Shot();
    ASSERT_EQ(side.width, width);
    // Each third is drawn with its own picture.
    const int third = width / 3;
    EXPECT_GT(MaxBrightness(side, 0, 0, third, height * 2 / 3), 60);
    EXPECT_GT(MaxBrightness(side, 2 * third, 0, width, height * 2 / 3), 60);

    // Its key: mode 1, the left third frames every ship the player knows.
    game.Key(VK_F8);
    ASSERT_EQ(scene->fixedViewport, 1);
    game.Run(0.5f);
    const int player = scene->focusShip ? scene->focusShip->RaceIndex() : 0;
    int known = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (!s->entity || !(s->RaceIndex() == player || s->KnownTo(player)))
            continue;
        const PVector3 p = InView(scene->slotView[1], s->Centre());
        EXPECT_GT(p.z, 0.0f);
        EXPECT_LT(std::fabs(p.x / p.z), 1.05f / scene->projection._11 * 1.5f);
        ++known;
    }
    EXPECT_GE(known, 2);
    const DFrameImage framed = game.Shot();
    EXPECT_GT(Difference(side, framed, 0, 0, third, height * 2 / 3), 3.0);
    game.Key(VK_F8);
    EXPECT_EQ(scene->fixedViewport, 0);
}
