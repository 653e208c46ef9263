#include "screens/GISystem.h"

#include "screens/ScreenView.h"
#include "screens/SystemSceneView.h"
#include "gui/GuiHost.h"
#include "engine/DApplication.h"
#include "engine/DSpace.h"
#include "engine/DStream.h"
#include "engine/DNode.h"
#include "platform/PMath.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIDragDrop.h"
#include "screens/GIProjectPanel.h"
#include "screens/GISystemLists.h"
#include "screens/GISystemPanels.h"
#include "strategy/UCelestial.h"
#include "strategy/UDevice.h"
#include "strategy/UFleet.h"
#include "strategy/UNpc.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "strategy/UWork.h"
#include "tactics/TScene.h"
#include "tactics/TSceneHud.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kSystemTurnPerUnit = 0.007853982f;
constexpr float kRollPerUnit = 0.015707964f;
constexpr float kDegrees = 57.295776f;

float UiScale()
{
    DApplication* app = GuiHost::HostApplication();
    return app && app->space && app->space->uiScale > 0.0f ? app->space->uiScale : 1.0f;
}

bool Is(const char* name, const char* what) { return strcasecmp(name, what) == 0; }

GIDate* DateBar() { return ScreenView::Main() ? ScreenView::Main()->date : nullptr; }

UCelestial* SelectedCelestial()
{
    SystemSceneView* scene = GISystem::Scene();
    return scene ? scene->SelectedBody() : nullptr;
}

UFleet* PlayersFleet() { return g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr; }

bool Hostile(UEntity* place) { return place && HasHostilesAt(place, nullptr, nullptr); }

// "ship_npcbutt1".."3" as 0..2, else -1.
int NpcButton(const char* name)
{
    if (strncasecmp(name, "ship_npcbutt", 12) != 0 || name[12] < '1' || name[12] > '3' || name[13])
        return -1;
    return name[12] - '1';
}

} // namespace

GISystem* SystemScreen()
{
    ScreenView* view = ScreenView::Main();
    return view ? dynamic_cast<GISystem*>(view->systemScreen) : nullptr;
}

SystemSceneView* GISystem::Scene() { return ScreenView::Main() ? ScreenView::Main()->SystemScene() : nullptr; }

TScene* GISystem::Tactical() { return ScreenView::Main() ? ScreenView::Main()->Tactical() : nullptr; }

GISystem::~GISystem()
{
    DeleteIcons();
    delete missionPanel;
    delete planetPanel;
    delete planetList;
    delete shipList;
    delete fleetList;
    delete shipPanel;
    delete npcPanel;
    delete projectPanel;
    delete deviceInfo;
    delete sysInfo;
}

bool GISystem::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    planetPanel = new GIPlanetPanel(this);
    planetPanel->Hide();
    missionPanel = new GIMissionPanel(this);
    missionPanel->Hide();
    planetList = new GIPlanetListPanel(this);
    shipList = new GIShipListPanel(this);
    shipPanel = new GIShipPanel(this);
    shipPanel->Hide();
    fleetList = new GIFleetListPanel(this);
    fleetList->Hide();
    npcPanel = new GISystemNpcPanel(this);
    npcPanel->Hide();
    projectPanel = new GIProjectPanel(this);
    projectPanel->Hide();
    deviceInfo = new GIEquipInfoPanel(this);
    deviceInfo->Move(330.0f, 310.0f);
    sysInfo = new GISysInfoPanel(this);
    planetShape = window->FindComponent("planet_shape");
    grid = window->FindComponent("grid");
    if (!grid)
        return false;
    grid->def.z = -1500.0f;
    window->SortByZ();
    page = 1;
    projectPageOpen = false;
    starmapEnabled = true;
    return true;
}

// ---- pages and selection -------------------------------------------------------------------

void GISystem::SetPage(int newPage)
{
    page = newPage;
    DGuiComponent* line3 = planetPanel ? planetPanel->line3 : nullptr;
    if (page == 1) {
        if (planetPanel && planetPanel->visible) {
            ShowIf(planetShape, true);
            ShowIf(line3, true);
        }
        for (PlanetIcon& i : icons)
            i.container->Show();
    } else if (page == 2) {
        ShowIf(planetShape, false);
        ShowIf(line3, false);
        for (PlanetIcon& i : icons)
            i.container->Hide();
    }
}

void GISystem::ForgetObject(UEntity* entity)
{
    if (shipPanel && entity && shipPanel->entity == entity)
        shipPanel->entity = nullptr;
    if (draggedShip == entity)
        EndShipDrag();
    if (draggedNpc == entity)
        EndNpcDrag();
    if (npcPanel && npcPanel->npc == entity)
        npcPanel->npc = nullptr;
    if (projectPanel && projectPanel->entity == entity) {
        projectPanel->entity = nullptr;
        projectPanel->focus = nullptr;
    }
}

void GISystem::SelectPlanet(UEntity* celestial)
{
    SystemSceneView* scene = Scene();
    if (!scene)
        return;
    UEntity* current = scene->SelectedBody();
    if (current == celestial)
        return;
    const bool found = scene->SelectBody(celestial);
    ShowIf(planetShape, celestial != nullptr);
    if (celestial && found)
        scene->FlyCameraToSelected(0.5f);
    auto* body = static_cast<UCelestial*>(celestial);
    if (planetPanel)
        planetPanel->SetPlanet(body);
    if (missionPanel)
        missionPanel->SetLocation(body);
    if (planetList)
        planetList->Mark(celestial);
    if (celestial && shipPanel)
        shipPanel->Hide();
}

void GISystem::ShowEntity(UEntity* ship)
{
    SystemSceneView* scene = Scene();
    if (!ship || !scene)
        return;
    if (planetPanel)
        planetPanel->Hide();
    if (shipPanel)
        shipPanel->SetEntity(ship);
    if (fleetList)
        fleetList->Mark(ship);
    if (shipList)
        shipList->Mark(ship);
    scene->SelectBody(ship->FindAncestor(KIND_CELESTIAL));
}

void GISystem::OpenProjectPage()
{
    for (GIInfoPanel* p : std::initializer_list<GIInfoPanel*>{planetPanel, shipPanel, shipList, fleetList, planetList,
                                                              missionPanel})
        if (p)
            p->Hide();
    if (GIDate* date = DateBar()) {
        date->HideListButtons();
        date->HideTurnControls();
    }
    projectPageOpen = true;
    if (projectPanel) {
        ShowIf(projectPanel->infoPanel, false);
        projectPanel->Open(shipPanel ? shipPanel->entity : nullptr);
    }
}

void GISystem::CloseProjectPage()
{
    if (shipPanel)
        shipPanel->Fill();
    if (shipList) {
        shipList->Show();
        shipList->Fill();
    }
    if (projectPanel)
        projectPanel->Hide();
    if (planetList)
        planetList->Fill();
    if (fleetList)
        fleetList->Fill();
    if (sysInfo)
        ShowIf(sysInfo->frame, true);
    if (GIDate* date = DateBar()) {
        date->ShowListButtons();
        date->ShowTurnControls();
    }
    projectPageOpen = false;
}

void GISystem::EnterSelectedPlanet()
{
    UCelestial* body = SelectedCelestial();
    if (!body || !ScreenView::Main() || !g_universe)
        return;
    if (body->FindOwnedExact(KIND_FLEET, g_universe->PlayersRace()) || !Hostile(body))
        ScreenView::Main()->ZoomIn();
}

UEntity* GISystem::PlanetOfIcon(int n) const
{
    if (icons.empty())
        return nullptr;
    return icons[static_cast<size_t>(std::clamp(n, 0, static_cast<int>(icons.size()) - 1))].planet;
}

// ---- dragging ------------------------------------------------------------------------------

void GISystem::StartNpcDrag(UEntity* npc, DGuiComponent* button)
{
    if (!npc)
        return;
    draggedNpc = npc;
    if (ScreenView::Main() && ScreenView::Main()->dragScreen)
        ScreenView::Main()->dragScreen->StartDrag(button);
}

void GISystem::EndNpcDrag()
{
    draggedNpc = nullptr;
    if (ScreenView::Main() && ScreenView::Main()->dragScreen)
        ScreenView::Main()->dragScreen->EndDrag();
}

void GISystem::StartShipDrag(UEntity* ship, DGuiComponent* cell)
{
    auto* copy = cell ? dynamic_cast<DGuiContainer*>(cell->Clone()) : nullptr;
    if (copy && ship) {
        auto* s = static_cast<UShip*>(ship);
        if (auto* name = dynamic_cast<DGuiEditBox*>(copy->GetChild(0)))
            name->SetText(ship->DisplayName());
        if (auto* cls = dynamic_cast<DGuiEditBox*>(copy->GetChild(1)))
            cls->SetText(s->IsKind(KIND_SHIP) && s->shipClass ? s->shipClass->Name : "");
    }
    draggedShip = ship;
    if (ScreenView::Main() && ScreenView::Main()->dragScreen && (copy || cell))
        ScreenView::Main()->dragScreen->StartDrag(copy ? copy : cell);
    delete copy; // the drag screen carries its own clone
}

void GISystem::EndShipDrag()
{
    draggedShip = nullptr;
    if (ScreenView::Main() && ScreenView::Main()->dragScreen)
        ScreenView::Main()->dragScreen->EndDrag();
}

bool GISystem::DropNpcOnShip(UEntity* ship)
{
    if (!draggedNpc || !ship || ship->GetNpc(2))
        return false;
    UEntity* oldOwner = draggedNpc->Parent();
    EntityCommand before(CMD_COLONY_MORALE);
    if (oldOwner)
        oldOwner->HandleCommand(&before);
    draggedNpc->SetParent(ship, 0);
    EntityCommand after(CMD_COLONY_MORALE);
    ship->HandleCommand(&after);
    if (shipPanel)
        shipPanel->Fill();
    EndNpcDrag();
    return true;
}

// ---- the scene dump ------------------------------------------------------------------------

std::string GISystem::SceneText() const
{
    SystemSceneView* scene = Scene();
    if (!scene)
        return std::string();
    std::string out = "SCENE\n";
    char line[256];
    for (UCelestial* body : scene->Bodies()) {
        const float orbit = body ? body->OrbitalPos : 0.0f;
        const float spin = body ? body->RotPos : 0.0f;
        std::snprintf(line, sizeof line, "\tcelestial \"%s\" %.0f %.0f \"\"\n", body ? body->name : "",
                      static_cast<double>(orbit * kDegrees), static_cast<double>(spin * kDegrees));
        out += line;
    }
    const PVector3& eye = scene->Camera().Eye();
    std::snprintf(line, sizeof line, "\tposition %.0f %.0f %.0f\n", static_cast<double>(eye.x),
                  static_cast<double>(eye.y), static_cast<double>(eye.z));
    out += line;
    out += "END\n";
    return out;
}

bool GISystem::DumpScene(uint32_t missionId)
{
    if (!Scene())
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "universe\\missions\\__%u.txt", missionId);
    DStream stream;
    if (!stream.OpenWrite(path, nullptr, false, false))
        return false;
    const std::string text = SceneText();
    // Printf writes every line end as CRLF, like the universe's other text files.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        stream.Printf("%s\n", text.substr(start, end - start).c_str());
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return stream.Commit();
}

// ---- showing, hiding, ticking --------------------------------------------------------------

void GISystem::DeleteIcons()
{
    for (PlanetIcon& i : icons) {
        if (window)
            window->RemoveComponent(i.container);
        delete i.container;
    }
    icons.clear();
}

void GISystem::OnShow()
{
    if (!window)
        return;
    SystemSceneView* scene = Scene();
    UEntity* system = ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr;
    if (!scene || !system) {
        visible = false;
        window->Hide();
        OnHide();
        return;
    }
    const bool shipWasShown = shipPanel->visible;
    const bool planetWasShown = planetPanel->visible;
    // 1.
    shipPanel->Fill();
    deviceInfo->Hide();
    if (GIDate* date = DateBar())
        ShowIf(date->backButt, true);
    npcPanel->Hide();
    // 2.
    shipList->SetSystem(system);
    planetList->SetSystem(system);
    planetPanel->Fill();
    fleetList->SetSystem(system);
    sysInfo->Fill();
    missionPanel->Fill();
    // 3.
    if (projectPageOpen)
        OpenProjectPage();
    else
        CloseProjectPage();
    // Coming back from the inbox or a list page, the panel put away for the other stays away.
    KeepOneDetailPanel(shipWasShown, planetWasShown);
    // 4. An icon over every planet of the scene.
    DeleteIcons();
    DGuiContainer* prototype = window->manager ? window->manager->FindPrototype("planeticon") : nullptr;
    int n = 0;
    for (UCelestial* body : scene->Bodies()) {
        if (!prototype || n >= 100)
            break;
        if (!body)
            continue;
        auto* copy = dynamic_cast<DGuiContainer*>(prototype->CloneAs(body->DisplayName()));
        if (!copy)
            continue;
        copy->def.text = body->DisplayName();
        copy->def.hasText = true;
        PlanetIcon icon;
        icon.planet = body;
        icon.container = copy;
        icon.fleetBox = copy->FindChild("fleetbox");
        icon.enemyBox = copy->FindChild("enemybox");
        icon.colonyBox = copy->FindChild("colonybox");
        icon.butt = dynamic_cast<DGuiButton*>(copy->FindChild("butt"));
        if (icon.butt)
            std::snprintf(icon.butt->name, sizeof icon.butt->name, "celbutt%d", n);
        // The icon takes the mouse: a click on it is the icon's, not the scene's.
        copy->stop = true;
        window->AddComponent(copy);
        copy->Show();
        icons.push_back(icon);
        ++n;
    }
    // 5.
    if (page == 2) {
        UCelestial* body = SelectedCelestial();
        if (body && Hostile(body)) {
            planetList->marked = body;
            scene->SelectBody(body);
            missionPanel->SetLocation(body);
            planetPanel->SetPlanet(body);
            ScreenView::Main()->SetTarget(body);
            scene->FlyCameraToSelected(0.5f);
        } else {
            if (TScene* tactical = Tactical())
                tactical->DeselectAll();
            for (PlanetIcon& i : icons)
                i.container->Hide();
        }
    }
}

void GISystem::OnHide() { DeleteIcons(); }

void GISystem::Tick(float)
{
    GIDate* date = DateBar();
    // 1.
    if (page == 1 && date) {
        if (starmapEnabled)
            ShowIf(date->backButt, true);
        else if (!projectPageOpen)
            ShowIf(date->backButt, false);
    }
    // 2. The lists ignore clicks while the view flies into or out of a location.
    const bool still = !ScreenView::Main() || ScreenView::Main()->IsNotInTransition();
    for (DGuiListBox* list : {planetList ? planetList->list : nullptr, fleetList ? fleetList->list : nullptr,
                              shipList ? shipList->list : nullptr}) {
        if (!list)
            continue;
        if (still)
            list->EnableClicks();
        else
            list->DisableClicks();
    }
    // 3. The icons follow their planets.
    SystemSceneView* scene = Scene();
    if (page != 1 || !scene || !g_universe)
        return;
    const float s = UiScale();
    const int race = g_universe->PlayersRace();
    UFleet* fleet = PlayersFleet();
    bool moved = false;
    for (PlanetIcon& i : icons) {
        const SystemSceneView::BodyOnScreen at = scene->ProjectBody(i.planet);
        if (!at.found)
            continue;
        if (!at.shown) {
            i.container->Hide();
            continue;
        }
        const float x = at.x, y = at.y, depth = at.depth, radius = at.radius;
        i.container->Show();
        if (i.butt)
            i.butt->SetHitRadius(std::max(radius / s, 10.0f));
        i.container->MoveTo(x / s - static_cast<float>(i.container->def.w) / 2.0f,
                            y / s - static_cast<float>(i.container->def.h) / 2.0f);
        // Nearer planets draw over farther ones; all icons stay behind the panels' frames
        // and in front of the grid.
        const float z = -1000.0f - depth;
        if (i.container->def.z != z) {
            i.container->def.z = z;
            moved = true;
        }
        ShowIf(i.fleetBox, fleet && fleet->IsInside(i.planet));
        ShowIf(i.enemyBox, Hostile(i.planet));
        ShowIf(i.colonyBox, i.planet->FindOwnedExact(KIND_COLONY, race) != nullptr);
    }
    if (moved)
        window->SortByZ();
}

void GISystem::RenderOverlay()
{
    SystemSceneView* scene = Scene();
    if (page != 2) {
        if (!scene)
            return;
        scene->RenderOrbits();
        // The next frame's scene starts from the states it finds: give back the world matrix
        // and the first texture stage the orbit lines changed.
        if (DApplication* app = GuiHost::HostApplication(); app && app->space) {
            PMatrix identity;
            PMatrixIdentity(&identity);
            app->space->SetWorld(identity);
            app->space->SetColorOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
            app->space->SetAlphaOp(0, PGFX_TOP_MODULATE, PGFX_TA_TEXTURE, PGFX_TA_DIFFUSE);
            app->space->SetDepth(false, false);
        }
        return;
    }
    // The location page: a triangle at the selected ship. The battle's head-up markers are
    // drawn by the scene itself at the end of its frame; a second pass here would draw the
    // additive brackets twice as bright.
    TScene* tactical = Tactical();
    if (!tactical)
        return;
    DApplication* app = GuiHost::HostApplication();
    TShip* ship = tactical->firstSelected;
    if (!ship || !app || !app->space)
        return;
    PVector3 at;
    if ((app->space->Project(ship->GetPosition(), &at, &app->space->GetViewProjection()) & 7) != 7)
        return;
    app->space->SetDepth(false, false);
    DrawScreenTriangle(app->space, at.x, at.y, 20.0f * UiScale(), DGuiManager::colors[2]);
    app->space->SetDepth(true, true);
}

void GISystem::KeepOneDetailPanel(bool shipWasShown, bool planetWasShown)
{
    if (!shipPanel || !planetPanel || !shipPanel->visible || !planetPanel->visible)
        return;
    if (planetWasShown && !shipWasShown)
        shipPanel->Hide();
    else if (shipWasShown && !planetWasShown)
        planetPanel->Hide();
}

void GISystem::Refresh()
{
    const bool shipWasShown = shipPanel && shipPanel->visible;
    const bool planetWasShown = planetPanel && planetPanel->visible;
    SystemSceneView* scene = Scene();
    if (scene && scene->SelectedBody() && shipList)
        shipList->Fill();
    if (page != 2) {
        if (planetPanel)
            planetPanel->Fill();
        if (planetList)
            planetList->Fill();
    }
    if (shipPanel && shipPanel->entity) {
        const auto listed = [&](const std::vector<UEntity*>& v) {
            return std::find(v.begin(), v.end(), shipPanel->entity) != v.end();
        };
        if ((shipList && listed(shipList->ships)) || (fleetList && listed(fleetList->ships)))
            shipPanel->Fill();
        else
            shipPanel->Clear();
    }
    KeepOneDetailPanel(shipWasShown, planetWasShown);
    if (sysInfo)
        sysInfo->Fill();
    // The project page follows the turn's progress.
    if (projectPageOpen && projectPanel)
        projectPanel->Fill();
}

void GISystem::Hook6()
{
    if (ScreenView::Main())
        ScreenView::Main()->ZoomOut();
}

void GISystem::Reset()
{
    if (!ScreenView::Main() || ScreenView::Main()->systemScreen != this)
        return;
    projectPageOpen = false;
    // After a load the universe is made anew: whatever the panels and lists hold of the old
    // one goes, whether or not there is a system to show (showing fills them again).
    ForgetEntities();
    if (ScreenView::Main()->CurrentSystem() && Scene()) {
        if (page == 1)
            SelectPlanet(nullptr);
    } else {
        Hide();
    }
}

void GISystem::ForgetEntities()
{
    if (shipPanel)
        shipPanel->Clear();
    if (missionPanel)
        missionPanel->Clear();
    if (planetPanel)
        planetPanel->Clear();
    if (npcPanel) {
        npcPanel->npc = nullptr;
        npcPanel->Hide();
    }
    if (projectPanel) {
        projectPanel->entity = nullptr;
        projectPanel->focus = nullptr;
    }
    if (planetList) {
        planetList->system = nullptr;
        planetList->celestials.clear();
        planetList->marked = nullptr;
    }
    if (shipList) {
        shipList->system = nullptr;
        shipList->location = nullptr;
        shipList->ships.clear();
    }
    if (fleetList) {
        fleetList->system = nullptr;
        fleetList->planet = nullptr;
        fleetList->ships.clear();
    }
    if (draggedShip)
        EndShipDrag();
    if (draggedNpc)
        EndNpcDrag();
}

// ---- input ---------------------------------------------------------------------------------

bool GISystem::MouseOverControls() const
{
    const DGuiManager* gui = GuiHost::Current() ? GuiHost::Current()->GuiManager() : nullptr;
    if (!window || !gui)
        return false;
    const float x = static_cast<float>(gui->mouseX) - window->def.x;
    const float y = static_cast<float>(gui->mouseY) - window->def.y - window->yOffset;
    for (DGuiComponent* c = window->first; c; c = c->next)
        if (c != grid && c->shown && c->HitTest(x, y))
            return true;
    return false;
}

bool GISystem::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    DApplication* app = GuiHost::HostApplication();
    const float s = UiScale();
    const float dx = app ? static_cast<float>(app->mouseX - app->prevMouseX) / s : 0.0f;
    const float dy = app ? static_cast<float>(app->mouseY - app->prevMouseY) / s : 0.0f;
    const int buttons = app ? app->mouseButtons : 0;
    const uint32_t keys = app ? app->keyModifiers : 0;
    const bool right = (buttons & 2) != 0, left = (buttons & 1) != 0;
    const bool ctrl = (keys & DApplication::ModCtrl) != 0;

    // One mouse move reaches the screen twice: through its window's hover tracking and as
    // input the GUI did not take. The camera turns once per move.
    if (msg == 512 && app) {
        const int32_t move[5] = {app->mouseX, app->mouseY, app->prevMouseX, app->prevMouseY, buttons};
        const bool repeated = std::equal(move, move + 5, lastMove);
        std::copy(move, move + 5, lastMove);
        if (repeated && (dx != 0.0f || dy != 0.0f))
            return true;
    }

    if (page == 2) {
        TScene* tactical = Tactical();
        switch (msg) {
        case 256: {
            const uint32_t key = wParam & 0xFFFF;
            if (key == 16 && keys == DApplication::ModShift && tactical && tactical->selectedCount > 0 &&
                !tactical->groupMove)
                tactical->BeginGroupMove();
            else if (key == 20 && tactical)
                tactical->paused = !tactical->paused;
            else if (g_universe && key != 8 && ScreenView::Main() &&
                     wParam == static_cast<uint32_t>(g_universe->shortcuts.keys[2]))
                ScreenView::Main()->SetReturnMode();
            return true;
        }
        case 257:
            if ((wParam & 0xFFFF) == 16 && tactical)
                tactical->EndGroupMove(true);
            return true;
        case 512:
            if (tactical) {
                tactical->PickShipAt(-1.0f, -1.0f);
                if (right && left)
                    tactical->camera.Orbit(0.5f, {0.0f, 0.0f, dy * 0.014285714f});
                else if (right && ctrl)
                    tactical->camera.Roll(0.5f, dy * kRollPerUnit);
                else if (right)
                    tactical->camera.Orbit(0.5f, {dy * kSystemTurnPerUnit, dx * kSystemTurnPerUnit, 0.0f});
                if (app)
                    tactical->PickShipAt(static_cast<float>(app->mouseX), static_cast<float>(app->mouseY));
            }
            return true;
        case 513:
        case 515: {
            if (projectPageOpen || (tactical && tactical->groupMove) || right || MouseOverControls())
                return true;
            if (!tactical)
                return true;
            if (msg == 515 && !ctrl) {
                // A double click only looks at the hovered ship.
                tactical->FocusCamera(tactical->hoverShip, false, 0.5f);
                return true;
            }
            TShip* hovered = tactical->hoverShip;
            const bool wasFirst = hovered && hovered == tactical->firstSelected;
            tactical->DeselectAll();
            if (hovered && !wasFirst)
                hovered->Select(true);
            UShip* entity = tactical->firstSelected ? tactical->firstSelected->ShipEntity() : nullptr;
            if (entity) {
                if (shipPanel)
                    shipPanel->SetEntity(entity);
                if (shipList)
                    shipList->Mark(entity);
                if (fleetList)
                    fleetList->Mark(entity);
            } else if (shipPanel) {
                shipPanel->Clear();
            }
            return true;
        }
        case 514:
            EndShipDrag();
            EndNpcDrag();
            return false;
        case 522:
            if (!tactical)
                return false;
            tactical->camera.Orbit(0.5f, {0.0f, 0.0f, -static_cast<float>(static_cast<int16_t>(wParam >> 16)) * 0.0025f});
            return true;
        default:
            return false;
        }
    }

    SystemSceneView* scene = Scene();
    switch (msg) {
    case 256:
    case 257:
    case 515:
        return true;
    case 512:
        if (!scene)
            return false;
        scene->PickPlanet(-1.0f, -1.0f);
        if (right && left) {
            const float zoom = scene->Camera().flyMode ? dy / -3.5f : dy / 70.0f;
            scene->Camera().Orbit(0.5f, {0.0f, 0.0f, zoom});
        } else if (right && ctrl) {
            scene->Camera().Roll(0.5f, dy * kRollPerUnit);
        } else if (right) {
            scene->Camera().Orbit(0.5f, {dy * kSystemTurnPerUnit, dx * kSystemTurnPerUnit, 0.0f});
        } else if (app) {
            scene->PickPlanet(static_cast<float>(app->mouseX), static_cast<float>(app->mouseY));
        }
        return true;
    case 513:
        if (projectPageOpen || (ScreenView::Main() && ScreenView::Main()->Target()) || MouseOverControls())
            return true;
        if (right)
            return false;
        if (missionPanel)
            missionPanel->Hide();
        if (planetPanel)
            planetPanel->Hide();
        if (scene)
            scene->SelectBody(nullptr);
        ShowIf(planetShape, false);
        if (planetList && planetList->list)
            planetList->list->SelectRow(-1);
        return true;
    case 514:
        EndShipDrag();
        EndNpcDrag();
        return false;
    case 522: {
        if (!scene)
            return false;
        const float wheel = static_cast<float>(static_cast<int16_t>(wParam >> 16));
        const float zoom = -wheel / (scene->Camera().flyMode ? -20.0f : 400.0f);
        scene->Camera().Orbit(0.5f, {0.0f, 0.0f, zoom});
        return true;
    }
    default:
        return false;
    }
}

// ---- commands ------------------------------------------------------------------------------

void GISystem::ColourLists(UEntity* planet)
{
    if (shipList)
        shipList->Colour(planet);
    if (fleetList)
        fleetList->Colour(planet);
}

void GISystem::ToggleFleet()
{
    UEntity* ship = shipPanel ? shipPanel->entity : nullptr;
    UFleet* fleet = PlayersFleet();
    if (!ship || ship->kind == KIND_FLAGSHIP || ship->kind == KIND_COLONY || !fleet)
        return;
    if (ship->FindAncestorIsKind(KIND_FLEET)) {
        // Out of the fleet: the ship stays where the fleet is.
        if (UEntity* place = fleet->Parent())
            ship->SetParent(place, 0);
        if (fleetList) {
            fleetList->Deselect();
            fleetList->Fill();
        }
        if (shipList) {
            shipList->Fill();
            shipList->Mark(ship);
        }
    } else {
        ship->SetParent(fleet, 0);
        if (shipList)
            shipList->Deselect();
        if (fleetList) {
            fleetList->Fill();
            fleetList->Mark(ship);
        }
        if (shipList)
            shipList->Fill();
    }
    if (shipPanel)
        shipPanel->Fill();
}

bool GISystem::OnButton(const char* name, uint32_t what, int n)
{
    if (strncasecmp(name, "celbutt", 7) == 0) {
        if (!projectPageOpen)
            SelectPlanet(PlanetOfIcon(n));
        return true;
    }
    if (what != 1000)
        return false;
    if (Is(name, "mission_acceptButt")) {
        if (missionPanel)
            missionPanel->Accept();
        return true;
    }
    if (Is(name, "mission_briefButt")) {
        if (missionPanel)
            missionPanel->Brief();
        return true;
    }
    if (Is(name, "mission_locButt")) {
        if (missionPanel)
            missionPanel->NextLocation();
        return true;
    }
    if (const int b = NpcButton(name); b >= 0) {
        UEntity* holder = shipPanel ? shipPanel->entity : nullptr;
        StartNpcDrag(holder ? holder->GetNpc(b) : nullptr, shipPanel ? shipPanel->npcButtons[b] : nullptr);
        return true;
    }
    if (Is(name, "ship_projbutt")) {
        OpenProjectPage();
        return true;
    }
    if (Is(name, "project_nonebutt")) {
        if (projectPanel)
            projectPanel->StopRunning();
        return true;
    }
    if (std::strcmp(name, "ship_fleet") == 0) {
        ToggleFleet();
        return true;
    }
    if (Is(name, "ship_eqButt")) {
        UEntity* system = ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr;
        if (!system || !g_universe || !system->FindOwnedExact(KIND_COLONY, g_universe->PlayersRace()))
            return true;
        if (page == 1) {
            ScreenView::Main()->EquipOnEntry();
            UEntity* ship = shipPanel ? shipPanel->entity : nullptr;
            if (SystemSceneView* scene = Scene(); scene && ship)
                scene->SelectBody(ship->FindAncestor(KIND_CELESTIAL));
            EnterSelectedPlanet();
        } else {
            if (TScene* tactical = Tactical())
                tactical->FocusCamera(tactical->firstSelected, false, 0.5f);
            ScreenView::Main()->SetMode(ScreenView::ModeEquip);
        }
        return true;
    }
    if (Is(name, "planet_fleetButt")) {
        UFleet* fleet = PlayersFleet();
        UCelestial* body = SelectedCelestial();
        if (fleet && body) {
            fleet->SetParent(body, 0);
            if (fleetList)
                fleetList->SetPlanet(body);
            if (planetPanel)
                planetPanel->Fill();
            if (planetList)
                planetList->Fill();
        }
        return true;
    }
    if (Is(name, "planet_colButt")) {
        // The system's first colony ship that is not founding a colony already: taking one
        // away from its founding would leave that project without its ship.
        UEntity* system = ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr;
        UEntity* colonyShip = nullptr;
        if (system) {
            EntityList ships;
            system->CollectOfKind(KIND_COLONYSHIP, &ships);
            for (UEntity* e : ships)
                if (!colonyShip && !static_cast<UColonyShip*>(e)->founding)
                    colonyShip = e;
        }
        UCelestial* body = SelectedCelestial();
        if (colonyShip && body) {
            colonyShip->SetParent(body, 0);
            if (planetPanel)
                planetPanel->Fill();
            if (shipList)
                shipList->Fill();
            if (fleetList)
                fleetList->Fill();
            ColourLists(body);
        }
        return true;
    }
    return false;
}

bool GISystem::OnCommand(int code, const char* name, uint32_t event)
{
    if (!name)
        return false;
    if (GIInterface::OnCommand(code, name, event))
        return true;
    if (code != 102)
        return false;
    const uint32_t what = event & 0xFFFF;
    const int n = static_cast<int>(event >> 16);
    switch (what) {
    case 1000:
    case 1001: {
        int icon = 0;
        if (strncasecmp(name, "celbutt", 7) == 0) {
            const char digits[3] = {name[7], name[7] ? name[8] : '\0', '\0'};
            icon = std::atoi(digits);
        }
        return OnButton(name, what, icon);
    }
    case 1004:
        if (const int b = NpcButton(name); b >= 0) {
            UEntity* holder = shipPanel ? shipPanel->entity : nullptr;
            auto* npc = holder ? dynamic_cast<UNpc*>(holder->GetNpc(b)) : nullptr;
            if (npcPanel && npc)
                npcPanel->SetNpc(npc);
            return true;
        }
        return false;
    case 1005:
        if (const int b = NpcButton(name); b >= 0) {
            UEntity* holder = shipPanel ? shipPanel->entity : nullptr;
            if (npcPanel && holder && npcPanel->npc && npcPanel->npc == holder->GetNpc(b))
                npcPanel->Hide();
            return true;
        }
        return false;
    case 3001:
        return Is(name, "plist_list");
    case 3007: {
        if (Is(name, "shiplist_list")) {
            if (shipList) {
                UEntity* ship = shipList->EntityAt(n);
                shipList->OnRowSelected(n);
                UCelestial* body = SelectedCelestial();
                if (page == 2 && ship && body && ship->IsInside(body) && ScreenView::Main() &&
                    ScreenView::Main()->IsNotInTransition())
                    StartShipDrag(ship, shipList->list ? shipList->list->GetCell(0, n) : nullptr);
            }
            return true;
        }
        if (Is(name, "fleetlist_list")) {
            if (fleetList)
                fleetList->OnRowSelected(n);
            return true;
        }
        for (int i = 0; i < 3; ++i) {
            char listName[32];
            std::snprintf(listName, sizeof listName, "project_plist%d", i + 1);
            if (Is(name, listName)) {
                if (projectPanel)
                    projectPanel->Choose(i, n);
                return true;
            }
        }
        if (Is(name, "planet_colselect")) {
            UCelestial* body = SelectedCelestial();
            if (body && (n == 0 || n == 1) && body->StartColony(n) && planetPanel)
                planetPanel->Fill();
            return true;
        }
        if (Is(name, "plist_list")) {
            if (planetList)
                planetList->OnRowSelected(n);
            return true;
        }
        return false;
    }
    case 3009: {
        const char* deviceLists[5] = {"ship_weap1", "ship_weap2", "ship_shield", "ship_gear", "ship_spec"};
        for (int i = 0; i < 5; ++i) {
            if (!Is(name, deviceLists[i]))
                continue;
            if (!shipPanel)
                return true;
            const std::vector<UDevice*>* from[5] = {&shipPanel->weapons, &shipPanel->weapons, &shipPanel->shields,
                                                    &shipPanel->gearList, &shipPanel->special};
            const size_t at = static_cast<size_t>(i == 1 ? n + 4 : n);
            if (n >= 0 && at < from[i]->size() && deviceInfo) {
                deviceInfo->SetDevice((*from[i])[at]->deviceType);
                if (missionPanel)
                    missionPanel->Hide();
                if (planetPanel)
                    planetPanel->Hide();
            }
            return true;
        }
        for (int i = 0; i < 3; ++i) {
            char listName[32];
            std::snprintf(listName, sizeof listName, "project_plist%d", i + 1);
            if (Is(name, listName)) {
                if (projectPanel)
                    projectPanel->ShowItem(projectPanel->Item(i, n));
                return true;
            }
        }
        return false;
    }
    case 3010:
    case 20001: {
        for (const char* list : {"ship_weap1", "ship_weap2", "ship_shield", "ship_gear", "ship_spec"})
            if (Is(name, list)) {
                if (deviceInfo)
                    deviceInfo->Hide();
                if (missionPanel)
                    missionPanel->Fill();
                if (page == 1 && planetPanel)
                    planetPanel->Fill();
                return true;
            }
        for (const char* list : {"project_plist1", "project_plist2", "project_plist3"})
            if (Is(name, list)) {
                if (projectPanel)
                    ShowIf(projectPanel->infoPanel, false);
                return true;
            }
        return false;
    }
    case 3011: {
        const ScreenView* view = ScreenView::Main();
        const bool dragging = view && view->dragScreen && view->dragScreen->clone;
        if (dragging) {
            const bool shipLists = Is(name, "shiplist_list") || Is(name, "fleetlist_list");
            if (shipLists && draggedNpc) {
                const int row = n & 0xFF;
                UEntity* ship = Is(name, "shiplist_list") ? (shipList ? shipList->EntityAt(row) : nullptr)
                                                          : (fleetList ? fleetList->EntityAt(row) : nullptr);
                DropNpcOnShip(ship);
            } else if (Is(name, "plist_list") && draggedShip) {
                UEntity* body = planetList ? planetList->PlanetAt(n & 0xFF) : nullptr;
                if (body && !Hostile(body)) {
                    draggedShip->SetParent(body, 0);
                    if (shipList) {
                        shipList->Fill();
                        shipList->Deselect();
                    }
                    ColourLists(SelectedCelestial());
                    if (TScene* tactical = Tactical(); tactical && draggedShip->IsKind(KIND_SHIP))
                        tactical->RemoveShip(static_cast<UShip*>(draggedShip));
                    EndShipDrag();
                }
            } else if (Is(name, "fleetlist_list") && draggedShip) {
                UFleet* fleet = PlayersFleet();
                if (fleet) {
                    draggedShip->SetParent(fleet, 0);
                    if (shipList)
                        shipList->Fill();
                    if (fleetList)
                        fleetList->Fill();
                    ColourLists(SelectedCelestial());
                    if (shipList)
                        shipList->Deselect();
                    UCelestial* body = SelectedCelestial();
                    if (fleet->FindAncestor(KIND_CELESTIAL) != body)
                        if (TScene* tactical = Tactical(); tactical && draggedShip->IsKind(KIND_SHIP))
                            tactical->RemoveShip(static_cast<UShip*>(draggedShip));
                }
            }
        }
        EndShipDrag();
        EndNpcDrag();
        return false;
    }
    case 20000:
        if (Is(name, "project_colprog")) {
            UWork* work = projectPanel ? projectPanel->RunningWork() : nullptr;
            if (projectPanel && work)
                projectPanel->ShowItem(work->base);
            return true;
        }
        return false;
    default:
        return false;
    }
}
