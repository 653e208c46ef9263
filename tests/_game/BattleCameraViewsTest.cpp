// The battle camera's views on the real game, headless: the target view through its key, the
// turret view through the script's weapon view, the camera kept out of the ships
// (and let through them), the three-view display in both of its modes and its key on one
// screen, each read back from the drawn frame.

#include "_game/ASystem.h"
#include "_game/GVSpace.h"
#include "engine/DMath.h"
#include "engine/DSettings.h"
#include "engine/DSpace.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiWindow.h"
#include "gui/DGuiContainer.h"
#include "screens/GINpcDialog.h"
#include "screens/GIPause.h"
#include "screens/GIStartScrn.h"
#include "platform/PKeys.h"
#include "script/ExprNode.h"
#include "script/ExprParser.h"
#include "script/ScriptPools.h"
#include "script/VarTree.h"
#include "script/cRuleSet.h"
#include "strategy/UEntity.h"
#include "strategy/UShip.h"
#include "strategy/UUniverse.h"
#include "support/DemoStart.h"
#include "support/BattleProjection.h"
#include "support/GameRun.h"
#include "support/SdlKeys.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TShot.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

TShip* CarrierWingShip(TScene* scene, const char* name)
{
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->entity && s->entity->Name() && std::strcmp(s->entity->Name(), name) == 0)
            return s;
    return nullptr;
}

// The side thirds look left and right of the middle one, each turned by the width of one
// third's lens: the lens's vertical angle widened by the third's aspect (tan(w / 2) =
// tan(h / 2) x aspect). Measured on the views: where each side view looks, seen from the
// middle view, lies level with it and that far to its side.
void ExpectSideThirdsTurned(const TScene* scene, float aspect)
{
    const float lens = 2.0f * std::atan(std::tan(scene->lastFieldOfView * 0.5f) * aspect);
    const PMatrix& middle = scene->slotView[2];
    for (int side : {1, 3}) {
        // The side view's forward axis in the world (the third column of its rotation), then
        // in the middle view's space.
        const PMatrix& v = scene->slotView[side];
        const float f[3] = {v._13, v._23, v._33};
        const float x = f[0] * middle._11 + f[1] * middle._21 + f[2] * middle._31;
        const float y = f[0] * middle._12 + f[1] * middle._22 + f[2] * middle._32;
        const float z = f[0] * middle._13 + f[1] * middle._23 + f[2] * middle._33;
        EXPECT_NEAR(y, 0.0f, 1e-3f) << "view " << side << " is level with the middle one";
        EXPECT_NEAR(std::atan2(x, z), side == 1 ? -lens : lens, 2e-3f) << "view " << side;
    }
}

// The mean brightness (0..765) of a box around a screen point.
double BoxBrightness(const DFrameImage& img, int cx, int cy, int r)
{
    double sum = 0.0;
    int n = 0;
    for (int y = std::max(0, cy - r); y < std::min(img.height, cy + r); ++y)
        for (int x = std::max(0, cx - r); x < std::min(img.width, cx + r); ++x, ++n) {
            const uint32_t p = PixelAt(img, x, y);
            sum += Red(p) + Green(p) + Blue(p);
        }
    return n ? sum / n : 0.0;
}

// The mean brightness (0..765) of a rectangle, every third pixel each way.
double BoxMean(const DFrameImage& img, int x0, int y0, int x1, int y1)
{
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; y += 3)
        for (int x = x0; x < x1; x += 3, ++n)
            sum += Brightness(PixelAt(img, x, y));
    return n ? sum / n : 0.0;
}

// The largest difference (0..765) of one pixel between two pictures of one size over a
// rectangle.
int LargestDifference(const DFrameImage& a, const DFrameImage& b, int x0, int y0, int x1, int y1)
{
    int most = 0;
    for (int y = std::max(0, y0); y < std::min(a.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(a.width, x1); ++x) {
            const uint32_t p = PixelAt(a, x, y), q = PixelAt(b, x, y);
            most = std::max(most, std::abs(Red(p) - Red(q)) + std::abs(Green(p) - Green(q)) +
                                      std::abs(Blue(p) - Blue(q)));
        }
    return most;
}

// The picture of the next frame with a ship and everything on it taken out of the drawing.
DFrameImage ShotWithout(GameRun& game, TScene* scene, TShip* ship)
{
    std::vector<std::pair<DNode*, bool>> was;
    for (DNode* n = scene->nodes.first; n; n = n->next)
        for (DNode* a = n; a; a = a->parent)
            if (a == ship) {
                was.emplace_back(n, n->active);
                n->active = false;
                break;
            }
    const bool drawAll = game.drawAll;
    game.drawAll = true;
    game.Frame();
    game.drawAll = drawAll;
    DFrameImage image = game.Shot();
    for (auto& [node, active] : was)
        node->active = active;
    return image;
}

// Where a world point lands on the screen of the single view, in pixels.
bool OnScreen(const TScene* scene, const PVector3& point, int width, int height, int* x, int* y)
{
    const PVector3 v = InView(scene->view, point);
    if (!(v.z > 1.0f))
        return false;
    *x = int((v.x * scene->projection._11 / v.z + 1.0f) * 0.5f * float(width));
    *y = int((1.0f - v.y * scene->projection._22 / v.z) * 0.5f * float(height));
    return *x >= 0 && *y >= 0 && *x < width && *y < height;
}

} // namespace

TEST(BattleCameraViews, TheCarriersFirstBombersAreChasedByTheCamera)
{
    Watchdog watchdog(240);
    GameRun game;
    ASSERT_TRUE(game.Start("")) << game.Failure();
    TScene* scene = OpenAshmere(game, true);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(g_missionRuleSet, nullptr);
    ASSERT_TRUE(SkipLessons(game));
    // The reaver Scour falls early and burns out into a hulk that keeps its name; it drifts
    // where the Ember Watch will come in, nearer to the carrier than any raider that fights.
    TShip* reaver = CarrierWingShip(scene, "Scour");
    ASSERT_NE(reaver, nullptr);
    reaver->Terminate();
    ASSERT_TRUE(game.RunUntil(
        [&] {
            TShip* s = CarrierWingShip(scene, "Scour");
            return s && s->ObjectTypeOf() == TShip::kWreck && s->damageStage == 0;
        },
        20.0f))
        << "no hulk";
    TShip* hulk = CarrierWingShip(scene, "Scour");
    hulk->Place({-3000.0f, -1200.0f, -2600.0f}, {0.0f, 0.0f, 0.0f});

    // The story as far as the relief: after a minute the briefing, read and closed with OK;
    // the Claw's hail is answered with defiance, and the Ember Watch, with the carrier
    // Hearthguard, jumps in.
    GIPause* pause = g_mainView->pauseScreen;
    ASSERT_TRUE(game.RunUntil([&] { return pause->visible; }, 75.0f)) << "no briefing";
    game.Run(1.0f);
    game.Click(int(pause->window->X() + pause->okButton->def.x) + 40, int(pause->window->Y() + pause->okButton->def.y) + 15);
    ASSERT_FALSE(pause->visible);
    GINpcDialog* dialogs = g_mainView->dialogScreen;
    ASSERT_TRUE(game.RunUntil([&] { return dialogs->optionButtons[0] && dialogs->optionButtons[0]->IsShown(); }, 20.0f))
        << "no hail to answer";
    DGuiContainer* holdFast = dialogs->optionButtons[0];
    game.Click(int(dialogs->window->X() + holdFast->def.x) + holdFast->def.w / 2,
               int(dialogs->window->Y() + holdFast->def.y) + holdFast->def.h / 2);
    ASSERT_TRUE(game.RunUntil([&] { return CarrierWingShip(scene, "Hearthguard") != nullptr; }, 30.0f));
    ASSERT_EQ(g_mainView->tactical, scene);
    TShip* carrier = CarrierWingShip(scene, "Hearthguard");
    TWeapon* bay = nullptr;
    for (TDevice* d = carrier->devices.first; d && !bay; d = d->nextDevice)
        if (d->kind == DeviceWeapon && static_cast<TWeapon*>(d)->IsLauncher())
            bay = static_cast<TWeapon*>(d);
    ASSERT_NE(bay, nullptr) << "the carrier has no launch bay";
    ASSERT_TRUE(game.RunUntil([&] { return carrier->sceneSlot > 0 && carrier->jumpGate == nullptr; }, 20.0f));

    const DFrameImage before = game.Shot();
    // The carrier sends its bombers at a raider by itself once it is through the gate: one
    // that fights, not the hulk beside it.
    ASSERT_TRUE(game.RunUntil([&] { return bay->mode == 1; }, 10.0f)) << "the bombers were not sent";
    TShip* raider = bay->designatedTarget;
    ASSERT_NE(raider, nullptr);
    EXPECT_NE(raider->RaceIndex(), carrier->RaceIndex());
    EXPECT_NE(raider->ObjectTypeOf(), int(TShip::kWreck)) << "sent at the hulk";

    // The first bomber out (the carrier lowers its shield to let them go) before the story
    // ends: the mission turns the camera onto the bay, whose view passes to the bomber. (The
    // mission brings the camera back to the flagship a few seconds later: that rule is held
    // off here, so that the chase's own camera is seen through to its end.)
    g_missionRuleSet->DisableRule("CamBack");
    ASSERT_TRUE(game.RunUntil(
        [&] { return scene->chaseShip != nullptr || g_mainView->state != GVSpace::StateLocation; }, 40.0f));
    ASSERT_NE(scene->chaseShip, nullptr) << "no bomber was chased";
    EXPECT_EQ(scene->watchedWeapon, bay);
    TShip* bomber = scene->chaseShip;
    ASSERT_TRUE(bomber->boatShot != nullptr);
    EXPECT_EQ(bomber->boatShot->weapon, bay);
    EXPECT_EQ(bomber->boatKind, 5);
    EXPECT_EQ(scene->chaseTarget, raider);
    EXPECT_EQ(g_missionRuleSet->GetPool()->GetVarValue("Chase"), 1.0f);

    // A bomber comes out of the bay facing where the bay points and turns toward the raider on
    // its way. The view banks with it, so that once it heads for its target its side shows
    // level and the bomber beside the middle of the picture.
    auto facing = [&] {
        PVector3 nose;
        TransformPoint(&nose, PVector3{0.0f, 0.0f, 1.0f}, bomber->world);
        return VecDot(VecUnit(VecSub(nose, bomber->worldPosition)), VecUnit(VecSub(raider->Centre(), bomber->Centre())));
    };
    ASSERT_TRUE(game.RunUntil([&] { return scene->chaseShip != bomber || facing() > 0.5f; }, 20.0f))
        << "the bomber did not turn toward its target";
    ASSERT_EQ(scene->chaseShip, bomber) << "the chase ended before the bomber turned";

    // It rides behind the bomber: 3 radii back from it (away from the target) and 1.5 radii to
    // its side, looking at the target, and it stays there as the bomber flies on.
    const PVector3 start = bomber->Centre();
    int shotX = 0, shotY = 0;
    for (int step = 0; step < 4; ++step) {
        game.Run(0.5f);
        // The camera of a frame is placed where the bomber was when that frame began: 3 radii
        // back along the line from its target and 1.5 radii out along its own side axis.
        const PVector3 was = bomber->Centre(), aimedAt = raider->Centre();
        PVector3 side;
        TransformPoint(&side, PVector3{1.0f, 0.0f, 0.0f}, bomber->world);
        side = VecUnit(VecSub(side, bomber->worldPosition));
        ASSERT_TRUE(game.Frame());
        ASSERT_EQ(scene->chaseShip, bomber) << "the chase ended at step " << step;
        const float r = bomber->Radius();
        const PVector3 eye =
            VecAdd(VecAdd(was, VecScale(VecUnit(VecSub(was, aimedAt)), 3.0f * r)), VecScale(side, 1.5f * r));
        EXPECT_LT(Apart(scene->cameraPosition, eye), 0.1f * r);
        const PVector3 aim = InView(scene->view, raider->Centre());
        EXPECT_GT(aim.z, 0.0f);
        EXPECT_LT(std::fabs(aim.x / aim.z), 0.01f);
        EXPECT_LT(std::fabs(aim.y / aim.z), 0.01f);
        EXPECT_TRUE(OnScreen(scene, bomber->Centre(), game.app->space->width, game.app->space->height, &shotX, &shotY));
    }
    EXPECT_GT(Apart(bomber->Centre(), start), 100.0f) << "the bomber did not fly";

    // The bomber is in the picture where the view puts it, close and large: the frame there
    // differs from what the orbit camera showed.
    const DFrameImage riding = game.Shot();
    EXPECT_GT(std::fabs(BoxBrightness(riding, shotX, shotY, 6) - BoxBrightness(before, shotX, shotY, 6)), 20.0);
    EXPECT_GT(Difference(before, riding, 0, 0, 1024, 600), 4.0);

    // The commander looks elsewhere: focusing a ship ends the chase.
    scene->FocusCamera(scene->focusShip ? scene->focusShip : carrier, false, 0.5f);
    game.Run(0.2f);
    EXPECT_EQ(scene->watchedWeapon, nullptr);
    EXPECT_EQ(scene->chaseShip, nullptr);
}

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

// On one screen (no triple head in the settings) the three-view key, pressed as on a
// keyboard, opens the three views across the window, each drawn from its own camera: the
// side thirds look to the left and right of the middle one with the backdrop behind them;
// a second press lets the left third frame every known ship and the right one look at the
// target. A third press closes them; the interface keeps its size all along.
TEST(BattleCameraViews, TheThreeViewKeyOpensTheThreeViewsOnOneScreen)
{
    Watchdog watchdog(240);
    GameRun game(480, 360);
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    DSpace* space = game.app->space;
    ASSERT_EQ(space->tripleHead, 0);
    TScene* scene = OpenAshmere(game, false);
    ASSERT_NE(scene, nullptr);
    game.Run(0.5f);
    const int width = space->width, height = space->height, third = width / 3;
    const float scale = space->uiScale;
    const float single = float(width) / float(height);
    ASSERT_FALSE(space->Thirds());

    ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
    ASSERT_TRUE(space->Thirds());
    EXPECT_EQ(scene->fixedViewport, 0);
    EXPECT_NEAR(space->aspect, single / 3.0f, 0.01f);
    EXPECT_EQ(space->uiScale, scale);
    game.Run(0.5f);
    // The side thirds look to the left and right of the middle one, through a lens a third
    // as wide as the window's, and the sky is behind each of them.
    ExpectSideThirdsTurned(scene, single / 3.0f);
    EXPECT_NEAR(scene->projection._22 / scene->projection._11, single / 3.0f, 0.02f);
    auto* system = dynamic_cast<ASystem*>(scene->background);
    ASSERT_NE(system, nullptr);
    EXPECT_NEAR(system->fovProjection._22 / system->fovProjection._11, single / 3.0f, 0.02f);
    const DFrameImage three = game.Shot();
    const double sky[3] = {BoxMean(three, 0, 0, third, height / 2), BoxMean(three, third, 0, 2 * third, height / 2),
                           BoxMean(three, 2 * third, 0, width, height / 2)};
    EXPECT_GT(sky[0], sky[1] * 0.3) << sky[0] << " " << sky[1];
    EXPECT_GT(sky[2], sky[1] * 0.3) << sky[2] << " " << sky[1];

    // Mode 1 with an enemy targeted: each third shows its own camera's picture. The battle
    // stands still meanwhile, so that only the ship taken away changes the picture.
    ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
    EXPECT_TRUE(space->Thirds());
    EXPECT_EQ(scene->fixedViewport, 1);
    TShip* own = scene->focusShip;
    ASSERT_NE(own, nullptr);
    scene->playerTarget = EnemyOf(scene, own);
    ASSERT_NE(scene->playerTarget, nullptr);
    scene->paused = true;
    game.Run(2.0f);
    const PMatrix still[4] = {scene->slotView[0], scene->slotView[1], scene->slotView[2], scene->slotView[3]};
    const DFrameImage all = game.Shot();
    for (int m = 0; m < 4; ++m)
        ASSERT_EQ(std::memcmp(&still[m], &scene->slotView[m], sizeof(PMatrix)), 0) << "the camera " << m << " moved";
    for (int m = 1; m <= 3; ++m) {
        SCOPED_TRACE(m);
        // The ship that third's camera shows largest, where the middle camera would not put
        // it (except in the middle third, whose camera that is).
        TShip* shown = nullptr;
        float at[2] = {}, size = 0.0f;
        for (TShip* s = scene->firstShip; s; s = s->nextShip) {
            float x, y, ox, oy;
            if (!s->entity || !ProjectInThird(scene, m, s->Centre(), width, height, &x, &y))
                continue;
            const float left = float((m - 1) * third) + 4.0f, right = float(m * third) - 4.0f;
            if (x < left || x > right || y < 4.0f || y > float(height) * 0.6f)
                continue;
            const PVector3 v = InView(scene->slotView[m], s->Centre());
            const float r = s->Radius() * scene->projection._22 / v.z * 0.5f * float(height);
            const bool elsewhere = m == 2 || !ProjectThroughSlot(scene, 0, s->Centre(), (m - 1) * third, third, height,
                                                                  &ox, &oy) ||
                                   std::hypot(ox - x, oy - y) > 2.0f * std::max(r, 3.0f);
            if (elsewhere && r > size) {
                shown = s;
                size = r;
                at[0] = x;
                at[1] = y;
            }
        }
        ASSERT_NE(shown, nullptr);
        ASSERT_GT(size, 2.0f);
        const DFrameImage without = ShotWithout(game, scene, shown);
        const int r = int(std::clamp(size, 3.0f, 10.0f));
        EXPECT_GT(LargestDifference(all, without, int(at[0]) - r, int(at[1]) - r, int(at[0]) + r + 1,
                                    int(at[1]) + r + 1),
                  90)
            << "ship at " << at[0] << ", " << at[1] << " size " << size;
    }
    scene->paused = false;

    ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
    EXPECT_FALSE(space->Thirds());
    EXPECT_EQ(scene->fixedViewport, 0);
    EXPECT_NEAR(space->aspect, single, 0.01f);
    game.Run(0.5f);
    EXPECT_NEAR(scene->projection._22 / scene->projection._11, single, 0.02f);
}

// The three views on one screen, as a player finds them: the first press parts the window
// into thirds with a line between each (the side views continue the middle one's picture, so
// without the lines the split would not show); the second lets the left third frame every
// ship the player knows, each of them inside that third, marked and under the mouse there,
// and the right third look at the target. A third press takes the lines away again.
TEST(BattleCameraViews, TheThreeViewsOnOneScreenShowTheirSplitAndEveryKnownShip)
{
    Watchdog watchdog(240);
    GameRun game(600, 450);
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    DSpace* space = game.app->space;
    TScene* scene = OpenAshmere(game, false);
    ASSERT_NE(scene, nullptr);
    game.Run(1.0f);
    const int width = space->width, height = space->height, third = width / 3;
    // The share of the rows of the picture above the bottom panel that the line between the
    // left and the middle third covers.
    auto divided = [&](const DFrameImage& image) {
        int lined = 0, rows = 0;
        for (int y = height / 10; y < height * 3 / 4; ++y, ++rows) {
            const uint32_t p = PixelAt(image, third - 1, y);
            lined += std::abs(Red(p) - 89) < 30 && std::abs(Green(p) - 158) < 30 && std::abs(Blue(p) - 199) < 30;
        }
        return double(lined) / double(rows);
    };
    EXPECT_LT(divided(game.Shot()), 0.5);

    ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
    ASSERT_TRUE(space->Thirds());
    EXPECT_GT(divided(game.Shot()), 0.9) << "the first press shows no split";

    ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
    ASSERT_EQ(scene->fixedViewport, 1);
    scene->paused = true; // the ships stand where the picture shows them
    game.Run(0.5f);
    const int player = g_universe->PlayersRace();
    int known = 0;
    for (TShip* s = scene->firstShip; s; s = s->nextShip) {
        if (!s->entity || !s->Can(CapPickable) || !(s->RaceIndex() == player || s->KnownTo(player)))
            continue;
        SCOPED_TRACE(s->entity->Name());
        ++known;
        ASSERT_TRUE(s->screenBoxValid[1]) << "not in the left third's picture";
        const float x = (s->screenBox[1][0] + s->screenBox[1][2]) * 0.5f;
        const float y = (s->screenBox[1][1] + s->screenBox[1][3]) * 0.5f;
        EXPECT_GE(x, 0.0f);
        EXPECT_LT(x, float(third));
        EXPECT_GE(y, 0.0f);
        EXPECT_LT(y, float(height));
        // The mouse over it in the left third finds a ship there.
        game.Move(int(x), int(y));
        game.Frame();
        EXPECT_NE(scene->hoverShip, nullptr);
    }
    EXPECT_GE(known, 4);
    if (TShip* target = scene->playerTarget) {
        EXPECT_TRUE(target->screenBoxValid[3]);
        EXPECT_GE((target->screenBox[3][0] + target->screenBox[3][2]) * 0.5f, float(2 * third));
    }
    scene->paused = false;

    ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
    ASSERT_FALSE(space->Thirds());
    EXPECT_LT(divided(game.Shot()), 0.5);
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        EXPECT_FALSE(s->screenBoxValid[1] || s->screenBoxValid[2] || s->screenBoxValid[3]);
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
    ExpectSideThirdsTurned(scene, float(width) / 3.0f / float(height));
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

// In the three views a group move aims where the pointer is, in the third under it, through
// that third's own camera. The mission status screen, standing in the battle screen's place,
// shows the battle across the whole window; the three views come back with the battle screen.
TEST(BattleCameraViews, AGroupMoveAimsThroughTheThirdUnderThePointer)
{
    Watchdog watchdog(240);
    GameRun game;
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    DSpace* space = game.app->space;
    ASSERT_EQ(space->tripleHead, 0);
    TScene* scene = OpenAshmere(game, false);
    ASSERT_NE(scene, nullptr);
    game.Run(0.5f);
    const int width = space->width, height = space->height, third = width / 3;
    ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
    ASSERT_TRUE(space->Thirds());
    ASSERT_EQ(scene->fixedViewport, 0);
    TShip* own = nullptr;
    for (TShip* s = scene->firstShip; s && !own; s = s->nextShip)
        if (s->RaceIndex() == g_universe->PlayersRace() && s->Can(CapSelectable) && s->damageStage < 2)
            own = s;
    ASSERT_NE(own, nullptr);

    for (int t = 1; t <= 3; ++t) {
        SCOPED_TRACE(t);
        scene->DeselectAll();
        own->Select(true);
        const int x = (t - 1) * third + third / 3, y = height / 3;
        game.Move(x, y);
        game.Frame();
        game.Post(WM_KEYDOWN, VK_SHIFT, 0);
        game.Frame();
        ASSERT_TRUE(scene->groupMove);
        game.Frame();
        float px = 0.0f, py = 0.0f;
        ASSERT_TRUE(ProjectInThird(scene, t, scene->groupTarget, width, height, &px, &py));
        EXPECT_NEAR(px, float(x), 3.0f);
        EXPECT_NEAR(py, float(y), 3.0f);
        game.Post(WM_KEYUP, VK_SHIFT, 0);
        game.Frame();
        ASSERT_FALSE(scene->groupMove);
    }

    GIPause* status = g_mainView->pauseScreen;
    status->Open(GIPause::PageLog);
    game.Frame();
    ASSERT_TRUE(status->visible);
    EXPECT_FALSE(space->Thirds()) << "the status screen shows the battle across the window";
    const DGuiButton* ok = status->okButton;
    game.Click(int(status->window->X() + ok->def.x + ok->def.w / 2), int(status->window->Y() + ok->def.y + ok->def.h / 2));
    ASSERT_FALSE(status->visible);
    EXPECT_TRUE(space->Thirds()) << "the battle screen brings its three views back";
}

// The three views on one screen under a screen that covers the battle: the battle is drawn
// across the whole window through a lens as wide as the window (not the third's lens
// stretched over it), and closing the screen brings the thirds back with their own lens.
TEST(BattleCameraViews, AScreenOverTheThreeViewsShowsTheBattleUnstretched)
{
    Watchdog watchdog(120);
    GameRun game;
    ASSERT_TRUE(game.Start("Ashmere")) << game.Failure();
    DSpace* space = game.app->space;
    TScene* scene = OpenAshmere(game, false);
    ASSERT_NE(scene, nullptr);
    game.Run(0.5f);
    const float single = float(space->width) / float(space->height);
    ASSERT_TRUE(PressSdlKey(game, SDLK_F8, SDL_SCANCODE_F8));
    ASSERT_TRUE(space->Thirds());

    GIPause* status = g_mainView->pauseScreen;
    struct Cover {
        const char* name;
        void (*open)(GameRun&);
        void (*close)(GameRun&);
    };
    const Cover covers[] = {
        {"the menu", [](GameRun& g) { g.Key(VK_ESCAPE); },
         [](GameRun& g) { ASSERT_TRUE(ChooseFromMenu(g, "Resume")); }},
        {"the mission status", [](GameRun&) { g_mainView->pauseScreen->Open(GIPause::PageLog); },
         [](GameRun& g) {
             const GIPause* s = g_mainView->pauseScreen;
             const DGuiButton* ok = s->okButton;
             g.Click(int(s->window->X() + ok->def.x + ok->def.w / 2), int(s->window->Y() + ok->def.y + ok->def.h / 2));
         }},
    };
    for (const Cover& cover : covers) {
        SCOPED_TRACE(cover.name);
        game.Run(0.5f);
        ASSERT_NEAR(scene->projection._22 / scene->projection._11, single / 3.0f, 0.02f);
        cover.open(game);
        game.Run(0.5f);
        ASSERT_TRUE(g_mainView->startScreen->visible || status->visible);
        EXPECT_FALSE(space->Thirds());
        EXPECT_NEAR(scene->projection._22 / scene->projection._11, single, 0.02f) << "the battle is drawn stretched";
        ASSERT_NO_FATAL_FAILURE(cover.close(game));
        game.Run(0.5f);
        ASSERT_FALSE(g_mainView->startScreen->visible || status->visible);
        EXPECT_TRUE(space->Thirds());
        EXPECT_NEAR(scene->projection._22 / scene->projection._11, single / 3.0f, 0.02f);
    }
}
