// The tactical interface: the group slides on their own, then the combat HUD on the real
// game, headless, in the demo battle at Ashmere: the own-ship list, selection by hotkey, by
// a click in the view and by a rubber band, targeting by a click, the camera's orbit by the
// right button, the list put away and brought back with Enter, and the keys handed to the
// mission script, and a ship that goes while the interface, the camera and its views show it.

#include "_game/ASystem.h"
#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "screens/GIEvaluation.h"
#include "engine/DAnimCurve.h"
#include "engine/DMath.h"
#include "screens/GIStartScrn.h"
#include "screens/GITactics.h"
#include "screens/GITacticsPanel.h"
#include "screens/GITacticsShipPanel.h"
#include "screens/GITacticsStatusPanel.h"
#include "screens/GITacticsTargDevPanel.h"
#include "screens/GITacticsTargetPanel.h"
#include "screens/GITacticsWeaponPanel.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiWindow.h"
#include "TacticsBattle.h"
#include "strategy/UUniverse.h"
#include "support/GameRun.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "tactics/TWeapon.h"
#include "tactics/TWeaponTurret.h"
#include "strategy/UShip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace gamerun;

TEST(PanelGroupSlide, HalvesTheDistanceTenTimesAndStopsShortOfTheEnd)
{
    PanelGroupSlide bottom(nullptr, 840.0f, 615.0f);
    EXPECT_EQ(bottom.value, 840.0f);
    bottom.SlideIn();
    EXPECT_EQ(bottom.pending, -1);
    for (int i = 0; i < 30; ++i)
        bottom.Update(1.0f / 30.0f);
    // The last key: 840 - 225 x 511/512.
    EXPECT_NEAR(bottom.value, 615.44f, 0.01f);
    EXPECT_EQ(bottom.pending, 0);
    EXPECT_FALSE(bottom.atEnd);
    EXPECT_EQ(std::lround(bottom.value), 615);

    bottom.SlideOut();
    EXPECT_EQ(bottom.pending, 1);
    for (int i = 0; i < 30; ++i)
        bottom.Update(1.0f / 30.0f);
    EXPECT_EQ(bottom.value, 840.0f);
    EXPECT_TRUE(bottom.atStart);

    // The same range again keeps the curve as it is.
    DAnimCurve::Key* first = bottom.curve->first;
    bottom.SetRange(840.0f, 615.0f);
    EXPECT_EQ(bottom.curve->first, first);
    bottom.SetRange(-200.0f, -30.0f);
    EXPECT_EQ(bottom.curve->count, 10);
    EXPECT_EQ(bottom.curve->last->value, -200.0f + 170.0f * 511.0f / 512.0f);
}

namespace {
class TacticsScreen : public TacticsBattle {
protected:
    // The first ship of a list whose HUD box is on screen, or null.
    static TShip* InView(TShip* const* list, int count)
    {
        for (int i = 0; i < count; ++i)
            if (list[i] && list[i]->screenBoxValid[0])
                return list[i];
        return nullptr;
    }
    // The centre of a ship's HUD box, in window pixels.
    static int BoxX(const TShip* s) { return int((s->screenBox[0][0] + s->screenBox[0][2]) * 0.5f); }
    static int BoxY(const TShip* s) { return int((s->screenBox[0][1] + s->screenBox[0][3]) * 0.5f); }
};
} // namespace

TEST_F(TacticsScreen, ListsTheOwnShipsDownTheLeftEdgeAndItsHotkeySelects)
{
    ASSERT_TRUE(screen->visible);
    ASSERT_GT(screen->ownCount, 0);
    GITacticsShipPanel* first = screen->shipPanels[0];
    ASSERT_TRUE(first->hasShip);
    EXPECT_EQ(first->ship, screen->ownList[0]);
    EXPECT_EQ(first->ship->listPanel, first);
    // Shown: the panel stands at the slide's end, its window drawn.
    EXPECT_EQ(first->window->def.x, -25.0f);
    EXPECT_TRUE(first->window->shown);
    for (int i = screen->ownCount; i < GITactics::kShipPanels; ++i)
        EXPECT_FALSE(screen->shipPanels[i]->window->shown) << i;

    // The number-pad key of the ship's number selects it.
    scene->DeselectAll();
    ASSERT_NE(first->hotkey, 0);
    game.Key(uint32_t(first->hotkey));
    EXPECT_EQ(scene->firstSelected, first->ship);
    EXPECT_EQ(scene->focusShip, first->ship);

    // Enter puts the list away: every panel wholly beyond the left edge, a follower's too, and
    // nothing of them drawn there. The battle is paused so that the picture stands still; the
    // strip down the left edge looks as it does with no interface drawn at all.
    game.Key(19);
    ASSERT_TRUE(scene->paused);
    game.Move(600, 400);
    game.Key(13);
    ASSERT_TRUE(screen->hudHidden);
    ASSERT_TRUE(game.Run(2.0f));
    for (int i = 0; i < screen->ownCount; ++i) {
        DGuiWindow* w = screen->shipPanels[i]->window;
        EXPECT_LE(w->X() + float(w->def.w), 0.0f) << i;
    }
    const int stripBottom = 10 + 45 * screen->ownCount;
    const DFrameImage hidden = game.Shot();
    game.app->hideInterface = true;
    game.Frame();
    const DFrameImage bare = game.Shot();
    game.app->hideInterface = false;
    int differing = 0;
    for (int y = 0; y < stripBottom; ++y)
        for (int x = 0; x < 40; ++x)
            differing += PixelAt(hidden, x, y) != PixelAt(bare, x, y);
    EXPECT_EQ(differing, 0);

    // Enter again: the list comes back to its place.
    game.Key(13);
    ASSERT_FALSE(screen->hudHidden);
    ASSERT_TRUE(game.Run(2.0f));
    EXPECT_EQ(first->window->def.x, -25.0f);
    game.Key(19);
}

TEST_F(TacticsScreen, DraggingWithTheRightButtonOrbitsByTheAnglePerPixel)
{
    const float yaw = scene->camera.orbit.goalPosition.y;
    const float pitch = scene->camera.orbit.goalPosition.x;
    game.Move(500, 300);
    game.Frame();
    game.Post(WM_RBUTTONDOWN, 2, GameRun::Point(500, 300));
    game.Frame();
    game.Move(540, 320); // 40 pixels right, 20 down
    game.Frame();
    game.Post(WM_RBUTTONUP, 0, GameRun::Point(540, 320));
    game.Frame();
    EXPECT_NEAR(scene->camera.orbit.goalPosition.y - yaw, 40.0f * 0.007853982f, 1e-4f);
    EXPECT_NEAR(scene->camera.orbit.goalPosition.x - pitch, 20.0f * 0.007853982f, 1e-4f);
}

TEST_F(TacticsScreen, DraggingWithTheRightButtonTurnsTheViewRoundItsTarget)
{
    // What the player sees: once the half-second move has run, the eye has gone round the
    // look-at point by the dragged angle, at the same distance.
    ASSERT_TRUE(game.Run(2.0f));
    const PVector3 target = scene->camera.target.position;
    const PVector3 before = VecSub(scene->slotEye[0], target);
    game.Move(400, 300);
    game.Frame();
    game.Post(WM_RBUTTONDOWN, 2, GameRun::Point(400, 300));
    game.Frame();
    for (int x = 420; x <= 600; x += 20) { // 200 pixels to the right: 90 degrees
        game.Move(x, 300);
        game.Frame();
    }
    game.Post(WM_RBUTTONUP, 0, GameRun::Point(600, 300));
    ASSERT_TRUE(game.Run(1.0f));
    const PVector3 after = VecSub(scene->slotEye[0], scene->camera.target.position);
    const float cosine = VecDot(VecUnit(before), VecUnit(after));
    EXPECT_NEAR(cosine, 0.0f, 0.2f) << "the eye should have gone a quarter round";
    EXPECT_NEAR(VecLength(after), VecLength(before), 0.05f * VecLength(before));
    // The sky and the system's bodies behind the battle turn with it, seen from the
    // backdrop's own eye: the backdrop's view turns as the battle's drawn view does.
    ASSERT_NE(scene->background, nullptr);
    const PMatrix& sky = scene->background->view;
    const PMatrix& battle = scene->shakenView;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(sky.m[r][c], battle.m[r][c], 1e-4f) << r << "," << c;
    const PVector3 eye = scene->background->cameraPosition;
    PVector3 seen;
    PVec3TransformCoord(&seen, &eye, &sky);
    EXPECT_LT(VecLength(seen), 1.0f) << "the backdrop is seen from its own eye";
}

TEST_F(TacticsScreen, AClickOnAnOwnShipInTheViewSelectsItAndARubberBandSelectsTheShipsInside)
{
    TShip* ship = InView(screen->ownList, screen->ownCount);
    ASSERT_NE(ship, nullptr) << "an own ship of the demo is in view";
    scene->DeselectAll();
    game.Frame();
    ASSERT_EQ(scene->firstSelected, nullptr);

    // Hovering the ship's box makes it the hover ship; the press selects it.
    game.Move(BoxX(ship), BoxY(ship));
    game.Frame();
    EXPECT_EQ(scene->hoverShip, ship);
    game.Click(BoxX(ship), BoxY(ship));
    EXPECT_EQ(scene->firstSelected, ship);
    EXPECT_TRUE(ship->selected);

    // A press in empty space keeps the selection; dragging a band over the box from there
    // selects the ship again after it was let go.
    scene->DeselectAll();
    game.Frame();
    const float* box = ship->screenBox[0];
    const int x0 = int(box[0]) - 30, y0 = int(box[1]) - 30;
    const int x1 = int(box[2]) + 30, y1 = int(box[3]) + 30;
    game.Move(x0, y0);
    game.Frame();
    ASSERT_EQ(scene->hoverShip, nullptr) << "the band starts in empty space";
    game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x0, y0));
    game.Frame();
    EXPECT_TRUE(screen->bandActive);
    game.Post(WM_MOUSEMOVE, 1, GameRun::Point(x1, y1));
    game.Frame();
    EXPECT_EQ(screen->band.right, x1);
    EXPECT_TRUE(ship->selected);
    game.Post(WM_LBUTTONUP, 0, GameRun::Point(x1, y1));
    game.Frame();
    EXPECT_FALSE(screen->bandActive);
    EXPECT_EQ(screen->band.left, 10000);
    EXPECT_TRUE(ship->selected);
}

TEST_F(TacticsScreen, AClickOnAForeignShipInTheViewMakesItTheTargetAndTellsTheMission)
{
    TShip* own = InView(screen->ownList, screen->ownCount);
    ASSERT_NE(own, nullptr);
    ASSERT_GT(screen->targetCount, 0);
    TShip* target = screen->targetList[0];
    // The target is brought into view beside the own ship (to the camera's right, half the
    // camera's distance away), its box clear of the own ship's.
    const PVector3 toShip = VecSub(own->Centre(), scene->slotEye[0]);
    const PVector3 right = VecUnit(VecCross(PVector3{0.0f, 1.0f, 0.0f}, toShip));
    target->Place(VecAdd(own->Centre(), VecScale(right, 0.5f * VecLength(toShip))), {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(game.RunUntil([&] { return target->screenBoxValid[0] != 0; }, 1.0f));
    game.Frame();
    scene->playerTarget = nullptr;
    MissionEvents events("EnemySelected");

    game.Move(BoxX(target), BoxY(target));
    game.Frame();
    ASSERT_EQ(scene->hoverShip, target);
    TShip* selected = scene->firstSelected;
    game.Click(BoxX(target), BoxY(target));
    EXPECT_EQ(scene->playerTarget, target);
    EXPECT_EQ(scene->firstSelected, selected) << "targeting leaves the selection alone";
    EXPECT_EQ(events.Seen(), 1);
    // The target status box shows the new target.
    ASSERT_TRUE(game.RunUntil([&] { return screen->topLive; }, 2.0f));
    ASSERT_NE(screen->targetStatusPanel, nullptr);
    EXPECT_STRCASEEQ(screen->targetStatusPanel->nameBox->Text(), target->DisplayNameFor(g_universe->PlayersRace()));

    // With the mission's interface events off ("enableGUIEvents" 0) the click still targets
    // the ship but tells the mission nothing; the battle's own events are not touched.
    scene->guiEventsEnabled = false;
    scene->playerTarget = nullptr;
    game.Move(BoxX(target), BoxY(target));
    game.Frame();
    ASSERT_EQ(scene->hoverShip, target);
    game.Click(BoxX(target), BoxY(target));
    EXPECT_EQ(scene->playerTarget, target);
    EXPECT_EQ(events.Seen(), 1);
    EXPECT_TRUE(scene->eventsEnabled);
    scene->guiEventsEnabled = true;
}

TEST_F(TacticsScreen, KeysTheInterfaceLeavesGoToTheMissionScriptByName)
{
    // "J" is no shortcut and no panel's hotkey.
    for (int k : g_universe->shortcuts.keys)
        ASSERT_NE(k, int('J'));
    {
        MissionEvents events("J");
        game.Key('J');
        EXPECT_EQ(events.Seen(), 1);
        // Not while the scene is not live.
        scene->sceneLive = false;
        game.Key('J');
        scene->sceneLive = true;
        EXPECT_EQ(events.Seen(), 1);
    }
    // A panel's hotkey stays with the panel: the first weapon's key "1" of a selected ship.
    game.Key(uint32_t(screen->shipPanels[0]->hotkey));
    game.Run(0.8f);
    ASSERT_NE(scene->firstSelected, nullptr);
    MissionEvents events("1");
    game.Key('1');
    EXPECT_EQ(events.Seen(), 0);
}

namespace {
// Closes the mission's evaluation as soon as it runs (it would wait for the player). It stays
// shown through the view's changes of screens, so it ticks in the modal frames.
class EvaluationCloser : public GIInterface {
public:
    void OnHide() override { Show(); }
    void Tick(float) override
    {
        GIEvaluation* eval = g_mainView ? g_mainView->evaluation : nullptr;
        if (eval && eval->visible && !closed) {
            closed = true;
            g_gameApplication->EndModal(0);
        }
    }
    bool closed = false;
};
} // namespace

// Esc opens the menu while the battle may not be left (the demo mission forbids it at first);
// once the player may leave and no enemy is left to fight, Esc leaves the place.
TEST_F(TacticsScreen, EscLeavesABattleThatIsOverAndOpensTheMenuBefore)
{
    game.Key(27);
    EXPECT_TRUE(g_mainView->startScreen->visible);
    game.Key(27); // resume
    ASSERT_FALSE(g_mainView->startScreen->visible);
    ASSERT_EQ(g_mainView->state, GVSpace::StateLocation);

    scene->quitForbidden = 0;
    const int player = g_universe->PlayersRace();
    for (TShip* ship = scene->firstShip; ship; ship = ship->nextShip)
        if (ship->RaceIndex() >= 0 && ship->RaceIndex() != player)
            ship->damageStage = 2;
    ASSERT_TRUE(game.RunUntil([&] { return scene->battleOver; }, 5.0f));
    EvaluationCloser closer;
    closer.Show();
    struct Hidden {
        EvaluationCloser& c;
        ~Hidden() { c.visible = false; }
    } hidden{closer};
    // Out of the place and back in the system view (through the mission's evaluation).
    game.Post(WM_KEYDOWN, 27, 0);
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem; }, 5.0f));
    EXPECT_FALSE(g_mainView->startScreen->visible);
    EXPECT_EQ(g_mainView->tactical, nullptr);
    EXPECT_TRUE(closer.closed);
}

namespace {

TShip* ShipNamed(TScene* scene, const char* name)
{
    for (TShip* s = scene->firstShip; s; s = s->nextShip)
        if (s->entity && s->entity->Name() && std::strcmp(s->entity->Name(), name) == 0)
            return s;
    return nullptr;
}

// Whatever of the screen, its panels and the scene still names the ship or one of its devices
// once it is gone (by address only: nothing is read through them).
std::vector<std::string> StillNamed(GITactics* screen, TScene* scene, const void* ship, const std::set<const void*>& parts)
{
    std::vector<std::string> left;
    auto check = [&](const void* p, const std::string& what) {
        if (p && (p == ship || parts.count(p)))
            left.push_back(what);
    };
    int n = 0;
    for (GITacticsPanel* p = screen->firstPanel; p; p = p->next, ++n) {
        const std::string what = std::string("panel ") + std::to_string(n) + " (" + p->GetName() + ")";
        check(p->ship, what + " ship");
        if (auto* icon = dynamic_cast<GITacticsIconPanel*>(p))
            check(icon->device, what + " device");
        if (auto* row = dynamic_cast<GITacticsTargDevLPanel*>(p))
            check(row->device, what + " device");
    }
    check(screen->statusPanel->commandTargetObject, "status panel's command target");
    for (int i = 0; i < screen->ownCount; ++i)
        check(screen->ownList[i], "own list");
    for (int i = 0; i < screen->targetCount; ++i)
        check(screen->targetList[i], "target list");
    for (const TDevice* d : {screen->lastDevice, screen->lastWeapon, screen->lastShield, screen->lastEngine,
                             screen->lastSupport, screen->lastTargetDevice, screen->lastRepair})
        check(d, "pass cursor");
    check(scene->focusShip, "camera focus");
    check(scene->hoverShip, "hover");
    check(scene->playerTarget, "player target");
    check(scene->targetViewObject, "target view");
    check(scene->watchedWeapon, "weapon view");
    check(scene->turretBarrel, "turret view");
    check(scene->pendingFireDevice, "pick to fire at");
    return left;
}

std::set<const void*> PartsOf(TShip* ship)
{
    std::set<const void*> parts;
    for (TDevice* d = ship->devices.first; d; d = d->nextDevice) {
        parts.insert(d);
        parts.insert(static_cast<ScriptObject*>(d));
        if (d->kind == DeviceWeapon)
            for (TWeaponTurret* t = static_cast<TWeapon*>(d)->firstTurret; t; t = t->nextTurret)
                parts.insert(static_cast<DNode*>(t));
    }
    parts.insert(static_cast<ScriptObject*>(ship));
    return parts;
}

} // namespace

// A ship goes while everything points at it: the own cruiser shown in the status panel and its
// device panels, followed by the camera, ridden by it on its gun and armed to fire at the next
// pick; then the target in the target status box, its device rows and the target view. Each
// time the interface's group was sliding out after a click on another ship, so that its panels
// were not refreshed when the ship went. Nothing may still name the ship or its devices, and
// the wheel, the mouse and the keys over the battle go on as before.
TEST_F(TacticsScreen, AShipThatGoesIsLetGoOfByThePanelsTheCameraAndItsViews)
{
    TShip* cruiser = ShipNamed(scene, "Stillwater");
    TShip* other = ShipNamed(scene, "Dawnward");
    TShip* target = ShipNamed(scene, "Gnash");
    ASSERT_TRUE(cruiser && other && target);
    TShip* nextTarget = nullptr;
    for (TShip* s = scene->firstShip; s && !nextTarget; s = s->nextShip)
        if (s != target && s->RaceIndex() == target->RaceIndex() && s->Can(CapTargetable))
            nextTarget = s;
    ASSERT_NE(nextTarget, nullptr);
    game.Key(19);
    ASSERT_TRUE(scene->paused);

    struct Case {
        const char* what;
        TShip* gone;
        TShip* next;
    };
    for (const Case& c : {Case{"own cruiser", cruiser, other}, Case{"target", target, nextTarget}}) {
        SCOPED_TRACE(c.what);
        const bool own = c.gone->RaceIndex() == PlayerRace();
        if (own) {
            scene->DeselectAll();
            screen->ClickShip(c.gone);
            screen->FocusShip(c.gone);
            ASSERT_TRUE(game.Run(1.5f)); // the bottom group slides in
            ASSERT_EQ(screen->statusPanel->ship, c.gone);
            ASSERT_EQ(scene->focusShip, c.gone);
            GITacticsWeaponLPanel* weaponPanel = nullptr;
            for (GITacticsPanel* p = screen->firstPanel; p && !weaponPanel; p = p->next)
                if (auto* w = dynamic_cast<GITacticsWeaponLPanel*>(p); w && w->device)
                    weaponPanel = w;
            ASSERT_NE(weaponPanel, nullptr);
            ASSERT_EQ(weaponPanel->device->ship, c.gone);
            weaponPanel->ActivateAlt(); // the next pick in the view aims the weapon
            ASSERT_EQ(scene->pendingFireDevice, weaponPanel->device);
            for (TDevice* d = c.gone->devices.first; d && !scene->watchedWeapon; d = d->nextDevice)
                if (d->kind == DeviceWeapon && static_cast<TWeapon*>(d)->firstTurret)
                    scene->watchedWeapon = static_cast<TWeapon*>(d);
            ASSERT_NE(scene->watchedWeapon, nullptr);
            ASSERT_TRUE(game.Frame());
            ASSERT_NE(scene->turretBarrel, nullptr);
        } else {
            screen->ClickShip(c.gone);
            ASSERT_TRUE(game.Run(1.5f)); // the target box slides in
            ASSERT_EQ(screen->targetStatusPanel->ship, c.gone);
            scene->targetViewObject = nullptr;
            game.Key('T');
            ASSERT_EQ(scene->targetViewObject, static_cast<ScriptObject*>(c.gone));
        }
        // A click on another ship slides the group out; its panels still show the first one.
        screen->ClickShip(c.next);
        ASSERT_TRUE(game.Frame());
        ASSERT_EQ(own ? screen->statusPanel->ship : screen->targetStatusPanel->ship, c.gone);

        const void* gone = c.gone;
        const std::set<const void*> parts = PartsOf(c.gone);
        delete c.gone;
        const std::vector<std::string> left = StillNamed(screen, scene, gone, parts);
        EXPECT_TRUE(left.empty()) << left.size() << " still name it, first " << left.front();

        // The battle goes on under the wheel (out and back in), the mouse and the keys.
        game.Move(500, 300);
        for (int i = 0; i < 23; ++i) {
            game.Post(WM_MOUSEWHEEL, uint32_t(uint16_t(-WHEEL_DELTA)) << 16, GameRun::Point(500, 300));
            ASSERT_TRUE(game.Frame());
        }
        game.Post(WM_RBUTTONDOWN, 2, GameRun::Point(500, 300));
        game.Move(560, 340);
        game.Post(WM_RBUTTONUP, 0, GameRun::Point(560, 340));
        for (uint32_t key : {uint32_t('1'), uint32_t('T'), 13u, 13u})
            game.Key(key);
        for (int i = 0; i < 23; ++i) {
            game.Post(WM_MOUSEWHEEL, uint32_t(WHEEL_DELTA) << 16, GameRun::Point(500, 300));
            ASSERT_TRUE(game.Frame());
        }
        ASSERT_TRUE(game.Run(1.0f));
        EXPECT_TRUE(StillNamed(screen, scene, gone, parts).empty());
    }
    game.Key(19);
    ASSERT_FALSE(scene->paused);
    EXPECT_TRUE(game.Run(2.0f));
}
