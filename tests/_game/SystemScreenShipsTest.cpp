// The system screen moving ships on the real game, headless: a chosen ship taking the view into
// its location, crew and ships dragged onto rows, a chance battle's music, a colony ship founding
// a colony, and the mouse turning, rolling and zooming the system camera.

#include "SystemScreen.h"

#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "effects/CMusicPlayer.h"
#include "effects/DEfxBase.h"
#include "engine/DNode.h"
#include "platform/PMath.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "engine/DTexture.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiIcon.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiStatus.h"
#include "screens/GIDate.h"
#include "screens/GIMail.h"
#include "screens/GIInfoPanel.h"
#include "screens/GIProjectPanel.h"
#include "screens/GISystemLists.h"
#include "screens/GISystemPanels.h"
#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"
#include "strategy/UNpc.h"
#include "strategy/UResourcePool.h"
#include "strategy/ULocation.h"
#include "strategy/UShip.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UWork.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"
#include "platform/PKeys.h"
#include "engine/DMath.h"
#include "gui/DGuiManager.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace gamerun;

namespace {

TEST_F(SystemScreen, AChosenShipTakesTheViewIntoItsLocationWhereThePageChanges)
{
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    ASSERT_EQ(screen->shipList->ships.size(), 1u);
    int x = 0, y = 0;
    RowPoint(screen->window->FindComponent("shiplist_frame"), screen->shipList->list, 0, x, y);
    game.Click(x, y);
    EXPECT_EQ(screen->shipPanel->entity, colony);

    // The view flies into Halvar and shows the location page of the screen. Meanwhile the
    // lists take no clicks, and a planet row chosen anyway changes no selection.
    ASystem* scene = g_mainView->systemScene;
    ASSERT_NE(scene, nullptr);
    bool blocked = false, kept = false;
    ASSERT_TRUE(game.RunUntil(
        [&] {
            if (!g_mainView->IsNotInTransition() && !blocked) {
                screen->Tick(0.0f);
                blocked = !screen->planetList->list->clicksEnabled && !screen->shipList->list->clicksEnabled;
                DPlanet* before = scene->selectedPlanet;
                for (int row = 0; row < int(screen->planetList->celestials.size()); ++row)
                    screen->planetList->OnRowSelected(row);
                kept = scene->selectedPlanet == before;
            }
            if (g_mainView->mode == GVSpace::ModeZoom && g_mainView->fastForward == 0)
                game.Post(WM_KEYDOWN, ' ', 0);
            return g_mainView->state == GVSpace::StateLocation;
        },
        15.0f));
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(kept);
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_EQ(g_mainView->location, g_universe->FindByName("Halvar"));
    game.Run(0.2f);
    EXPECT_TRUE(screen->visible);
    EXPECT_EQ(screen->page, 2);
    for (GISystem::PlanetIcon& icon : screen->icons)
        EXPECT_FALSE(icon.container->IsShown()) << icon.planet->name;
    EXPECT_TRUE(screen->planetList->list->clicksEnabled);

    // A double click on a ship of the location only turns the camera to it; with Ctrl it
    // selects it too, and the ship panel shows it.
    TScene* battle = g_mainView->tactical;
    TShip* ship = battle->firstShip;
    while (ship && !(ship->Can(CapSelectable) && ship->ShipEntity()))
        ship = ship->nextShip;
    ASSERT_NE(ship, nullptr);
    game.Move(700, 450); // over the scene, away from the panels
    game.Frame();
    battle->DeselectAll();
    battle->hoverShip = ship;
    EXPECT_TRUE(screen->OnInput(515, 1, 0));
    EXPECT_EQ(battle->selectedCount, 0);
    g_gameApplication->keyModifiers = DApplication::ModCtrl;
    battle->hoverShip = ship;
    EXPECT_TRUE(screen->OnInput(515, 1, 0));
    g_gameApplication->keyModifiers = 0;
    EXPECT_EQ(battle->firstSelected, ship);
    EXPECT_EQ(screen->shipPanel->entity, ship->ShipEntity());

    // The selected ship carries a triangle in GUI colour 2 up and left of the point its origin
    // is drawn at; without the selection it is gone. (Where the ship fills much of the window,
    // as the battle may place it, that point lies well away from the middle of its box.)
    auto triangleDots = [&] {
        game.Frame();
        const DFrameImage shot = game.Shot();
        const PMatrix viewProjection = MatrixMultiply(battle->shakenView, battle->projection);
        PVector4 clip;
        const PVector3 origin = ship->GetPosition();
        PVec3Transform(&clip, &origin, &viewProjection);
        if (clip.w <= 0.0f)
            return -1;
        const int cx = int((clip.x / clip.w + 1.0f) * 512.0f), cy = int((1.0f - clip.y / clip.w) * 384.0f);
        const DColor& c = DGuiManager::colors[2];
        int dots = 0;
        for (int y = cy - 30; y <= cy + 10; ++y)
            for (int x = cx - 30; x <= cx + 10; ++x) {
                const uint32_t p = PixelAt(shot, x, y);
                if (std::abs(Red(p) - int(c.r * 255.0f)) < 6 && std::abs(Green(p) - int(c.g * 255.0f)) < 6 &&
                    std::abs(Blue(p) - int(c.b * 255.0f)) < 6)
                    ++dots;
            }
        return dots;
    };
    game.Run(0.6f); // the camera's turn to the ship ends
    const int marked = triangleDots();
    battle->DeselectAll();
    const int unmarked = triangleDots();
    EXPECT_GT(marked, 100); // a right triangle of side 20 covers 200 pixels
    EXPECT_LT(unmarked, marked / 4);
    ship->Select(true);

    // The location's keys: Caps Lock stops and restarts the scene; Shift held over a
    // selection moves the group until it is let go; the interface switch brings up the
    // battle interface in the screen's place.
    const bool paused = battle->paused;
    game.Post(WM_KEYDOWN, VK_CAPITAL, 0);
    game.Frame();
    EXPECT_NE(battle->paused, paused);
    game.Post(WM_KEYDOWN, VK_CAPITAL, 0);
    game.Frame();
    EXPECT_EQ(battle->paused, paused);
    ASSERT_GT(battle->selectedCount, 0);
    game.Post(WM_KEYDOWN, VK_SHIFT, 0);
    game.Frame();
    EXPECT_TRUE(battle->groupMove);
    game.Post(WM_KEYUP, VK_SHIFT, 0);
    game.Frame();
    EXPECT_FALSE(battle->groupMove);
    game.Post(WM_KEYDOWN, uint32_t(g_universe->shortcuts.keys[2]), 0);
    game.Frame();
    EXPECT_EQ(g_mainView->mode, GVSpace::ModeTactics);
    EXPECT_FALSE(screen->visible);

    // Leaving for the system: the system page and its icons return.
    g_mainView->target = halvan;
    ASSERT_TRUE(game.RunUntil([&] { return g_mainView->state == GVSpace::StateSystem; }, 15.0f));
    game.Run(0.3f);
    EXPECT_TRUE(screen->visible);
    EXPECT_EQ(screen->page, 1);
    size_t shown = 0;
    for (GISystem::PlanetIcon& icon : screen->icons)
        shown += icon.container->IsShown() ? 1 : 0;
    EXPECT_GT(shown, 0u);
}

// A drag with the left button held: press at one point, move in two steps, release at the
// other, each taken by its own frame.
void Drag(GameRun& game, int x0, int y0, int x1, int y1)
{
    game.Move(x0, y0);
    game.Frame();
    game.Post(WM_LBUTTONDOWN, 1, GameRun::Point(x0, y0));
    game.Frame();
    game.Post(WM_MOUSEMOVE, 1, GameRun::Point((x0 + x1) / 2, (y0 + y1) / 2));
    game.Frame();
    game.Post(WM_MOUSEMOVE, 1, GameRun::Point(x1, y1));
    game.Frame();
    game.Post(WM_LBUTTONUP, 0, GameRun::Point(x1, y1));
    game.Frame();
}

TEST_F(SystemScreen, ACrewMemberDraggedOntoAListedShipJoinsItUnlessItHasThree)
{
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    UEntity* yusuf = g_universe->FindByName("Yusuf Aldane");
    UEntity* maren = g_universe->FindByName("Maren Ostrava");
    ASSERT_TRUE(colony && yusuf && maren);
    // The player's fleet comes to Halvar and is listed.
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    fleet->SetParent(Body("Halvar"), 0);
    Reshow();
    ASSERT_TRUE(screen->fleetList->visible);
    ASSERT_FALSE(screen->fleetList->ships.empty());
    // The first listed ship without a crew member (the flagship carries its captain).
    int shipRow = -1;
    for (size_t i = 0; i < screen->fleetList->ships.size() && shipRow < 0; ++i)
        if (!screen->fleetList->ships[i]->GetNpc(0))
            shipRow = int(i);
    ASSERT_GE(shipRow, 0);
    UEntity* ship = screen->fleetList->ships[size_t(shipRow)];
    // Two places of the ship's crew are taken already.
    g_universe->FindByName("Idris Maelwyn")->SetParent(ship, 0);
    g_universe->FindByName("Sabine Orlay")->SetParent(ship, 0);

    screen->ShowEntity(colony);
    game.Run(0.1f);
    DGuiComponent* border = screen->window->FindComponent("ship_npcborder");
    DGuiComponent* button = screen->shipPanel->npcButtons[0];
    ASSERT_TRUE(border && button && button->IsShown());
    const int bx = int(border->def.x + 10.0f + button->def.x + float(button->def.w) / 2.0f);
    const int by = int(border->def.y + 15.0f + button->def.y + float(button->def.h) / 2.0f);
    int rx = 0, ry = 0;
    RowPoint(screen->window->FindComponent("fleetlist_frame"), screen->fleetList->list, shipRow, rx, ry);

    // The first crew member takes the third place.
    ASSERT_EQ(colony->GetNpc(0), yusuf);
    Drag(game, bx, by, rx, ry);
    EXPECT_EQ(yusuf->Parent(), ship);
    EXPECT_EQ(screen->draggedNpc, nullptr);
    EXPECT_EQ(screen->shipPanel->entity, colony);
    EXPECT_EQ(colony->GetNpc(0), maren); // the panel's first button now holds the next one

    // A full ship refuses the next; the drag ends all the same.
    Drag(game, bx, by, rx, ry);
    EXPECT_EQ(maren->Parent(), colony);
    EXPECT_EQ(screen->draggedNpc, nullptr);
    EXPECT_EQ(ship->GetNpc(3), nullptr);
}

// A chance meeting (raiders at a place without a mission) brings the battle music, as a
// mission's battle does; leaving it brings back the view's own.
TEST_F(SystemScreen, AChanceBattleBringsTheBattleMusicAndLeavingItTheViewsOwn)
{
    if (!g_gameApplication->waveIO)
        GTEST_SKIP() << "no sound device";
    CMusicPlayer* music = g_gameApplication->effects->musicPlayer;
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->requestedTrack, GVSpace::kViewTrack);
    UCelestial* halvar = Body("Halvar");
    NewShip(halvar, HostileRace());
    g_mainView->target = halvar;
    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateLocation; }, 15.0f));
    ASSERT_NE(g_mainView->tactical, nullptr);
    EXPECT_TRUE(g_mainView->tactical->randomEncounter);
    EXPECT_EQ(music->requestedTrack, GVSpace::kBattleTrack);

    g_mainView->target = halvan;
    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateSystem; }, 15.0f));
    EXPECT_EQ(music->requestedTrack, GVSpace::kViewTrack);
}

// The view flown to a ship: in its location the ship is selected alone and the camera turns
// to it, so that it stands in the middle of the screen.
TEST_F(SystemScreen, FlyingToAShipSelectsItAndTurnsTheCameraToIt)
{
    UCelestial* halvar = Body("Halvar");
    UShip* probe = NewShip(halvar, g_universe->PlayersRace());
    g_mainView->target = probe;
    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateLocation; }, 15.0f));
    TScene* battle = g_mainView->tactical;
    ASSERT_NE(battle, nullptr);
    TShip* ship = battle->FindShip(probe);
    ASSERT_NE(ship, nullptr);
    EXPECT_TRUE(ship->selected);
    EXPECT_EQ(battle->selectedCount, 1);
    EXPECT_EQ(battle->focusShip, ship);
    game.Run(0.5f);
    (void)game.Shot(); // a drawn frame places the ships' screen boxes
    ASSERT_TRUE(ship->screenBoxValid[0]);
    const DSpace* space = game.app->space;
    const float cx = (ship->screenBox[0][0] + ship->screenBox[0][2]) / 2.0f;
    const float cy = (ship->screenBox[0][1] + ship->screenBox[0][3]) / 2.0f;
    EXPECT_NEAR(cx, float(space->width) / 2.0f, float(space->width) * 0.05f);
    EXPECT_NEAR(cy, float(space->height) / 2.0f, float(space->height) * 0.05f);
}

TEST_F(SystemScreen, OnALocationAShipDraggedOntoAPlanetRowGoesThereUnlessHostilesAreThere)
{
    UCelestial* halvar = Body("Halvar");
    UCelestial* sarn = Body("Sarn");
    ASSERT_GE(HostileRace(), 0);
    UShip* probe = NewShip(halvar, g_universe->PlayersRace());
    UShip* raider = NewShip(sarn, HostileRace());

    // Into Halvar, where the probe is one of the location's ships.
    g_mainView->target = halvar;
    ASSERT_TRUE(FastForwardUntil(game, [&] { return g_mainView->state == GVSpace::StateLocation; }, 15.0f));
    game.Run(0.2f);
    ASSERT_EQ(screen->page, 2);
    TScene* battle = g_mainView->tactical;
    ASSERT_NE(battle->FindShip(probe), nullptr);

    auto rowOf = [](const std::vector<UEntity*>& rows, UEntity* e) {
        return int(std::find(rows.begin(), rows.end(), e) - rows.begin());
    };
    const int sarnRow = rowOf(screen->planetList->celestials, sarn);
    ASSERT_LT(sarnRow, int(screen->planetList->celestials.size()));
    int px = 0, py = 0;
    RowPoint(screen->window->FindComponent("plist_frame"), screen->planetList->list, sarnRow, px, py);
    auto dragProbe = [&] {
        const int shipRow = rowOf(screen->shipList->ships, probe);
        ASSERT_LT(shipRow, int(screen->shipList->ships.size()));
        int sx = 0, sy = 0;
        RowPoint(screen->window->FindComponent("shiplist_frame"), screen->shipList->list, shipRow, sx, sy);
        Drag(game, sx, sy, px, py);
    };

    // Raiders at Sarn: the drop is refused and the drag ends.
    dragProbe();
    EXPECT_EQ(probe->Parent(), halvar);
    EXPECT_EQ(screen->draggedShip, nullptr);
    EXPECT_NE(battle->FindShip(probe), nullptr);
    EXPECT_EQ(g_mainView->state, GVSpace::StateLocation);

    // Without them the probe goes to Sarn and leaves the location's scene.
    raider->Remove();
    dragProbe();
    EXPECT_EQ(probe->Parent(), sarn);
    EXPECT_EQ(screen->draggedShip, nullptr);
    EXPECT_EQ(battle->FindShip(probe), nullptr);
    EXPECT_EQ(g_mainView->state, GVSpace::StateLocation);
}

TEST_F(SystemScreen, AColonyShipIsBroughtToAPlanetAndFoundsAColonyThere)
{
    UCelestial* sarn = Body("Sarn");
    UCelestial* orrin = Body("Orrin");
    UEntity* seedbearer = g_universe->FindByName("Seedbearer");
    ASSERT_TRUE(sarn && orrin && seedbearer);
    GIPlanetPanel* panel = screen->planetPanel;
    DGuiComponent* colButt = screen->window->FindComponent("planet_colButt");
    ASSERT_NE(colButt, nullptr);

    // Sarn can take a colony; the system's colony ship is elsewhere, so the button to
    // bring it shows and the choice of colony does not.
    ClickIcon("Sarn");
    ASSERT_EQ(panel->planet, sarn);
    EXPECT_TRUE(colButt->IsShown());
    EXPECT_FALSE(panel->colFrame->IsShown());
    ClickComponent(colButt);
    EXPECT_EQ(seedbearer->Parent(), sarn);
    EXPECT_FALSE(colButt->IsShown());
    ASSERT_TRUE(panel->colFrame->IsShown());
    ASSERT_TRUE(panel->colSelect->IsShown());

    // The first row founds a colony of the first type: the progress bar takes the list's
    // place, and the press on the choice leaves the planet selected.
    DGuiListBox* choice = panel->colSelect;
    int x = int(panel->colFrame->def.x + choice->def.x + float(choice->def.w) / 2.0f);
    int y = int(panel->colFrame->def.y + choice->def.y + float(choice->list.cellHeight) / 2.0f);
    game.Move(x + 200, y);
    game.Frame();
    game.Click(x, y);
    EXPECT_TRUE(sarn->GetColonizingProgress(nullptr));
    EXPECT_TRUE(static_cast<UColonyShip*>(seedbearer)->founding);
    EXPECT_TRUE(panel->visible);
    ASSERT_NE(g_mainView->systemScene->selectedPlanet, nullptr);
    EXPECT_EQ(g_mainView->systemScene->selectedPlanet->celestial, sarn);
    EXPECT_TRUE(panel->colFrame->IsShown());
    EXPECT_FALSE(panel->colSelect->IsShown());
    EXPECT_TRUE(panel->colProg->IsShown());

    // The founding is news: the inbox may come up over the screen; the player clears it.
    for (GIInterface* g : GIInterface::Registry())
        if (g->visible && std::string(g->GetName()) == "mail")
            g->OnCommand(102, "close", 1000);
    game.Run(0.1f);
    ASSERT_TRUE(screen->visible);

    // With the only colony ship busy, Orrin offers no colony; a second ship brings the button
    // back, and the button takes the free ship, never the founding one.
    const std::vector<UEntity*>& rows = screen->planetList->celestials;
    const int orrinRow = int(std::find(rows.begin(), rows.end(), orrin) - rows.begin());
    ASSERT_LT(orrinRow, int(rows.size()));
    RowPoint(screen->window->FindComponent("plist_frame"), screen->planetList->list, orrinRow, x, y);
    game.Click(x, y);
    ASSERT_EQ(panel->planet, orrin);
    EXPECT_FALSE(colButt->IsShown());
    auto* spare = new UColonyShip();
    spare->Init();
    spare->SetRace(g_universe->PlayersRace());
    spare->SetClass(4);
    spare->SetName("Sower");
    spare->SetParent(Body("Halvar"), 0);
    panel->Fill();
    ASSERT_TRUE(colButt->IsShown());
    ClickComponent(colButt);
    EXPECT_EQ(spare->Parent(), orrin);
    EXPECT_EQ(seedbearer->Parent(), sarn);
    EXPECT_TRUE(sarn->GetColonizingProgress(nullptr));
}

// One mouse gesture over the open system scene and what it does to the camera once its
// half-second motion has run out: the angle the view direction turned, the factor of the
// distance to the target, and the angle the camera rolled about its view direction.
struct CameraGesture {
    const char* what;
    bool ctrl, left;
    int dx, dy, wheel;
    float turn, distance, roll;
};

float AngleBetween(const PVector3& a, const PVector3& b)
{
    return std::acos(std::clamp(VecDot(VecUnit(a), VecUnit(b)), -1.0f, 1.0f));
}

TEST_F(SystemScreen, TheRightButtonTurnsAndRollsTheSystemCameraAndTheWheelZoomsIt)
{
    const CameraGesture gestures[] = {
        {"right drag across turns", false, false, 40, 0, 0, 40 * 0.007853982f, 1.0f, 0.0f},
        {"right drag down pitches", false, false, 0, 25, 0, 25 * 0.007853982f, 1.0f, 0.0f},
        {"Ctrl and right drag rolls", true, false, 0, 30, 0, 0.0f, 1.0f, 30 * 0.015707964f},
        {"both buttons zoom", false, true, 0, 35, 0, 0.0f, std::exp(35.0f / 70.0f), 0.0f},
        {"the wheel zooms", false, false, 0, 0, 120, 0.0f, std::exp(-120.0f / 400.0f), 0.0f},
    };
    DCameraController& camera = g_mainView->systemScene->camera;
    const int x = 640, y = 600; // over the scene, away from the panels and icons
    game.Move(x, y);
    game.Run(0.6f); // the arrival's camera motion runs out
    for (const CameraGesture& g : gestures) {
        SCOPED_TRACE(g.what);
        game.Move(x, y);
        game.Frame();
        const PVector3 view = VecSub(camera.Eye(), camera.Target());
        const PVector3 up = {camera.rotation._21, camera.rotation._22, camera.rotation._23};
        if (g.ctrl)
            game.Post(WM_KEYDOWN, VK_CONTROL, 0);
        if (g.wheel) {
            game.Post(WM_MOUSEWHEEL, uint32_t(g.wheel) << 16, GameRun::Point(x, y));
        } else {
            game.Post(WM_RBUTTONDOWN, 2, GameRun::Point(x, y));
            if (g.left)
                game.Post(WM_LBUTTONDOWN, 3, GameRun::Point(x, y));
            game.Frame();
            game.Post(WM_MOUSEMOVE, 2, GameRun::Point(x + g.dx, y + g.dy));
            game.Frame();
            if (g.left)
                game.Post(WM_LBUTTONUP, 2, GameRun::Point(x + g.dx, y + g.dy));
            game.Post(WM_RBUTTONUP, 0, GameRun::Point(x + g.dx, y + g.dy));
        }
        if (g.ctrl)
            game.Post(WM_KEYUP, VK_CONTROL, 0);
        game.Run(0.55f);
        const PVector3 nowView = VecSub(camera.Eye(), camera.Target());
        const PVector3 nowUp = {camera.rotation._21, camera.rotation._22, camera.rotation._23};
        EXPECT_NEAR(AngleBetween(view, nowView), g.turn, 2e-3f);
        EXPECT_NEAR(VecLength(nowView) / VecLength(view), g.distance, 1e-3f);
        if (g.roll != 0.0f) {
            EXPECT_NEAR(AngleBetween(up, nowUp), g.roll, 2e-3f);
        }
    }
}


} // namespace

// The system table: the system's name, and its resource pool's stock and energy with the last
// turn's balance and the limits, two decimals each, under their column and row labels.
TEST_F(SystemScreen, TheSystemTableShowsThePoolsStockAndEnergyWithBalanceAndLimit)
{
    UEntity* system = g_mainView->system;
    ASSERT_NE(system, nullptr);
    auto* pool = static_cast<UResourcePool*>(system->FindFirstOfKind(KIND_RESOURCEPOOL));
    if (!pool || pool->Parent() != system) {
        // A pool of the system's own, as a colony's first turn makes one.
        pool = new UResourcePool();
        ASSERT_TRUE(pool->Init());
        pool->SetParent(system, 0);
    }
    pool->STOCK = 1234.5f;
    pool->stockProduced = 300.0f;
    pool->stockConsumed = 120.25f;
    pool->stockCapacity = 5000.0f;
    pool->ENERGY = 77.25f;
    pool->energyProduced = 10.0f;
    pool->energyConsumed = 12.5f;
    pool->energyCapacity = 900.0f;
    Reshow();
    DGuiListBox* list = screen->sysInfo->list;
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(screen->sysInfo->frame->IsShown());
    struct Case {
        int column, row;
        std::string want;
    };
    const Case cases[] = {
        {0, 0, system->DisplayName()},
        {1, 0, TextList::Lookup("Stored")},
        {2, 0, TextList::Lookup("Balance")},
        {3, 0, TextList::Lookup("Limit")},
        {0, 1, TextList::Lookup("Resource Pool")},
        {0, 2, TextList::Lookup("Energy Pool")},
        {1, 1, "1234.50"},
        {2, 1, "179.75"},
        {3, 1, "5000.00"},
        {1, 2, "77.25"},
        {2, 2, "-2.50"},
        {3, 2, "900.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Upper(Cell(list, c.column, c.row)), Upper(c.want)) << c.column << "," << c.row;
    // The table is drawn: its first row is lit.
    const DFrameImage shot = game.Shot();
    DGuiComponent* frame = screen->sysInfo->frame;
    const int x0 = int(frame->def.x + list->def.x), y0 = int(frame->def.y + list->def.y);
    EXPECT_GT(MaxBrightness(shot, x0, y0, x0 + list->def.w, y0 + list->list.cellHeight), 300);
}

// A crew member's panel comes up while the mouse is over the member's button on the ship
// panel: at (365, 500), with name and age and the four skills as bars filled to a tenth of
// the skill and numbered with its whole part; it goes when the mouse leaves.
TEST_F(SystemScreen, ACrewMembersPanelComesUpUnderTheMouseWithNameAgeAndSkills)
{
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    ASSERT_NE(colony, nullptr);
    auto* npc = dynamic_cast<UNpc*>(colony->GetNpc(0));
    ASSERT_NE(npc, nullptr);
    npc->Charisma = 7.6f;
    npc->Engineering = 3.2f;
    npc->Science = 9.0f;
    npc->Military = 0.4f;
    npc->Age = 41.4f;
    screen->ShowEntity(colony);
    game.Run(0.1f);
    GINpcPanel* panel = screen->npcPanel;
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->visible);
    DGuiComponent* border = screen->window->FindComponent("ship_npcborder");
    DGuiComponent* button = screen->shipPanel->npcButtons[0];
    ASSERT_TRUE(border && button && button->IsShown());
    const int bx = int(border->def.x + 10.0f + button->def.x + float(button->def.w) / 2.0f);
    const int by = int(border->def.y + 15.0f + button->def.y + float(button->def.h) / 2.0f);
    game.Move(bx, by);
    game.Frame();
    ASSERT_TRUE(panel->visible);
    EXPECT_EQ(panel->npc, npc);
    EXPECT_EQ(panel->originX, 365.0f);
    EXPECT_EQ(panel->originY, 500.0f);

    auto* names = dynamic_cast<DGuiListBox*>(FindPanelChild(panel->border, "npc_name"));
    ASSERT_NE(names, nullptr);
    // (The list shows its texts in capitals.)
    EXPECT_EQ(Upper(Cell(names, 0, 0)), Upper(TextList::Lookup("GS_inf_name")));
    EXPECT_EQ(Upper(Cell(names, 1, 0)), Upper(npc->DisplayName()));
    EXPECT_EQ(Upper(Cell(names, 0, 1)), Upper(TextList::Lookup("GS_npc_age")));
    EXPECT_EQ(Cell(names, 1, 1), "41");
    struct Skill {
        const char* bar;
        const char* title;
        float value;
        int number;
    };
    const Skill skills[] = {{"npc_cha", "GS_npc_cha", 0.76f, 7},
                            {"npc_eng", "GS_npc_eng", 0.32f, 3},
                            {"npc_sci", "GS_npc_sci", 0.9f, 9},
                            {"npc_mil", "GS_npc_mil", 0.04f, 0}};
    for (const Skill& s : skills) {
        auto* bar = dynamic_cast<DGuiStatus*>(FindPanelChild(panel->border, s.bar));
        ASSERT_NE(bar, nullptr) << s.bar;
        float value = -1.0f;
        bar->GetValue(&value);
        EXPECT_NEAR(value, s.value, 1e-5f) << s.bar;
        EXPECT_EQ(bar->number, s.number) << s.bar;
        // Skills are printed as the whole number they stand at, not as a percentage.
        ASSERT_NE(bar->numberBox, nullptr) << s.bar;
        EXPECT_EQ(std::string(bar->numberBox->Text()), std::to_string(s.number)) << s.bar;
        char title[64] = {};
        bar->GetTitle(title, sizeof title);
        EXPECT_STREQ(title, TextList::Lookup(s.title)) << s.bar;
    }
    // Drawn where it stands: its name row is lit.
    const DFrameImage shot = game.Shot();
    DGuiComponent* info = screen->window->FindComponent("npc_info");
    ASSERT_NE(info, nullptr);
    EXPECT_GT(MaxBrightness(shot, int(info->def.x), int(info->def.y), int(info->def.x) + info->def.w,
                            int(info->def.y) + info->def.h),
              300);

    game.Move(bx + 300, by);
    game.Frame();
    EXPECT_FALSE(panel->visible);
}

// The crew frame holds one button for each member aboard, carrying the member's name: a ship
// without a crew shows no button (three alike that answered neither the mouse nor a drag) and
// says in the frame's title that nobody is aboard; a member brought over gets a button of
// their own, and the mouse over it shows that member.
TEST_F(SystemScreen, TheCrewButtonsNameTheMembersAboardAndAShipWithoutACrewShowsNone)
{
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    ASSERT_NE(fleet, nullptr);
    fleet->SetParent(Body("Halvar"), 0);
    Reshow();
    UEntity* ship = nullptr;
    for (UEntity* s : screen->fleetList->ships)
        if (!ship && s->IsKind(KIND_SHIP) && !s->GetNpc(0))
            ship = s;
    ASSERT_NE(ship, nullptr) << "a ship of the fleet without a crew";
    auto* border = dynamic_cast<DGuiBounder*>(screen->window->FindComponent("ship_npcborder"));
    ASSERT_TRUE(border && border->title);
    GIShipPanel* panel = screen->shipPanel;
    auto title = [&](int i) {
        auto* button = dynamic_cast<DGuiButton*>(panel->npcButtons[i]);
        return button && button->title ? Upper(button->title->Text()) : std::string("(no title)");
    };
    auto point = [&](int i, int& x, int& y) {
        DGuiComponent* button = panel->npcButtons[i];
        x = int(border->def.x + 10.0f + button->def.x + float(button->def.w) / 2.0f);
        y = int(border->def.y + 15.0f + button->def.y + float(button->def.h) / 2.0f);
    };

    screen->ShowEntity(ship);
    game.Run(0.1f);
    ASSERT_EQ(panel->entity, ship);
    EXPECT_TRUE(border->IsShown());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(panel->npcButtons[i]->IsShown()) << i;
    EXPECT_EQ(Upper(border->title->Text()), Upper(TextList::Lookup("GS_nocrew")));
    EXPECT_NE(Upper(TextList::Lookup("GS_nocrew")), Upper(TextList::Lookup("GS_crew")));

    // Two members come aboard: two buttons with their names, the third place stays empty.
    UEntity* idris = g_universe->FindByName("Idris Maelwyn");
    UEntity* sabine = g_universe->FindByName("Sabine Orlay");
    ASSERT_TRUE(idris && sabine);
    idris->SetParent(ship, 0);
    sabine->SetParent(ship, 0);
    screen->ShowEntity(ship);
    game.Run(0.1f);
    EXPECT_EQ(Upper(border->title->Text()), Upper(TextList::Lookup("GS_crew")));
    const UEntity* aboard[3] = {ship->GetNpc(0), ship->GetNpc(1), nullptr};
    ASSERT_TRUE(aboard[0] && aboard[1]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panel->npcButtons[i]->IsShown(), aboard[i] != nullptr) << i;
        if (aboard[i]) {
            EXPECT_EQ(title(i), Upper(aboard[i]->DisplayName())) << i;
        }
    }
    EXPECT_NE(title(0), title(1));

    // The mouse over the second button shows the member it names.
    int x = 0, y = 0;
    point(1, x, y);
    game.Move(x, y);
    game.Frame();
    ASSERT_TRUE(screen->npcPanel->visible);
    EXPECT_EQ(screen->npcPanel->npc, aboard[1]);
    game.Move(x + 300, y);
    game.Frame();
    EXPECT_FALSE(screen->npcPanel->visible);

    // Over the empty third place nothing comes up.
    point(2, x, y);
    game.Move(x, y);
    game.Frame();
    EXPECT_FALSE(screen->npcPanel->visible);

    // The colony's crew is listed the same way, each button with its own member.
    UEntity* colony = g_universe->FindByName("Halvar Colony");
    ASSERT_NE(colony, nullptr);
    screen->ShowEntity(colony);
    game.Run(0.1f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panel->npcButtons[i]->IsShown(), colony->GetNpc(i) != nullptr) << i;
        if (colony->GetNpc(i)) {
            EXPECT_EQ(title(i), Upper(colony->GetNpc(i)->DisplayName())) << i;
        }
    }
}
