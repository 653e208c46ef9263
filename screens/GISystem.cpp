/*
 * Runs the screen for one star system: panels and lists laid over the view's scene, with clickable
 * icons kept over the planets. Page 1 shows the whole system and page 2 a single place in it,
 * while a project page can take the place of the panels. Init builds the panels, OnShow fills them
 * and makes the icons, Tick moves the icons and OnHide deletes them. The scene holds the selected
 * body, and the panels are brought into line with it. A request to present an entity is kept by id
 * until the view has reached the entity's system. Panels, lists and drags hold plain pointers into
 * the universe, which ForgetObject and ForgetEntities drop.
 */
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
#include "screens/GISystemShared.h"
#include "script/ScriptObject.h"
#include "strategy/UCelestial.h"
#include "strategy/UDevice.h"
#include "strategy/UFleet.h"
#include "strategy/UInventable.h"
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

// Degrees in one radian, for the scene dump: an orbit position of 1.5708 is written as 90.
constexpr float kDegrees = 57.295776f;

GIDate* DateBar() { return ScreenView::Main() ? ScreenView::Main()->date : nullptr; }

} // namespace

using namespace systemscreen;

// Null when there is no main view yet, or when its system screen is of another type, so callers
// have to test the result.
GISystem* SystemScreen()
{
    ScreenView* view = ScreenView::Main();
    return view ? dynamic_cast<GISystem*>(view->systemScreen) : nullptr;
}

SystemSceneView* GISystem::Scene() { return ScreenView::Main() ? ScreenView::Main()->SystemScene() : nullptr; }

TScene* GISystem::Tactical() { return ScreenView::Main() ? ScreenView::Main()->Tactical() : nullptr; }

// The icons go through DeleteIcons, which takes each one out of the window before deleting it; the
// panels made by Init belong to this screen and are deleted here.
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

// Builds the panels first and checks for the grid and the icon prototype afterwards. When one of
// these is missing it returns false with the panels already made, and they stay with the screen
// until its destructor. Panels that describe a chosen thing start hidden, as nothing is chosen
// yet.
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
    // Puts the grid behind the planet icons, which Tick places at -1000 minus their planet's
    // depth; a higher z lies in front.
    grid->def.z = -1500.0f;
    // The planets' icons are copies of a prototype the screen cannot go without.
    if (!window->manager || !window->manager->NeedPrototype("planeticon"))
        return false;
    // The grid's depth has just changed, so the window's components are put in order again, as
    // Tick does after changing the icons' depths.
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
    // On the way into a place and out of it the view has selected the place's body.
    if (visible)
        FollowSelectedBody(false);
    DGuiComponent* line3 = planetPanel ? planetPanel->line3 : nullptr;
    // The planet shape and the third line go with the planet panel, so coming back to the system
    // page shows them again only if that panel is up. The icons come back in either case; the next
    // Tick hides those whose planets are out of view.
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

// Compares pointers and never looks into the entity. A drag is ended only if it carries this very
// entity, because ship and person drags share one drag screen and another drag must go on.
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

// Selects a body in the scene and brings the panels and the planet list into line; null clears the
// selection. Choosing the body already selected does nothing, so the panels are not filled again
// that way. The argument must be a celestial or null, as the cast below is unchecked. The ship
// panel gives way to a chosen body but stays when the selection is cleared.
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

// Brings the mission panel to the body the scene has selected, for the cases where the view chose
// the body and SelectPlanet was not called. With the same body as before, the panel is filled
// again only if refill is set.
void GISystem::FollowSelectedBody(bool refill)
{
    SystemSceneView* scene = Scene();
    if (!missionPanel || !scene)
        return;
    auto* body = static_cast<UCelestial*>(scene->SelectedBody());
    if (missionPanel->location == body) {
        if (refill)
            missionPanel->Fill();
        return;
    }
    // Left behind, the panel offered the places of the body chosen before, and its Accept
    // sent the fleet to one of them from wherever the view stood.
    missionPanel->SetLocation(body);
    // OpenProjectPage puts the mission panel away, so a change of place made while that page is
    // open must not leave the panel showing over it.
    if (projectPageOpen)
        missionPanel->Hide();
}

// Shows a ship or colony in the ship panel, marks it in both lists and selects the body it is at.
// The body is selected straight in the scene: SelectPlanet would hide the ship panel that has just
// been set.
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

// Also called by OnShow to put the page back when it was open before, so it has to work with the
// page already open.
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
        // The page works on the entity in the ship panel, which must therefore be set first;
        // PresentNow calls ShowEntity before opening the page.
        projectPanel->Open(shipPanel ? shipPanel->entity : nullptr);
    }
}

// Puts the normal panels back and fills them again. OnShow calls this too when no project page was
// open, as its way of setting up the ordinary layout.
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

// Asks for an entity to be shown, with its project page if wanted. A new call replaces a waiting
// request, and one that cannot be met (no system above the entity, or another screen in charge)
// just drops it. If the entity cannot be shown at once, the view is sent to its system and Tick
// tries again until it arrives.
void GISystem::Present(UEntity* entity, bool projects, UInventable* project)
{
    presentId = 0;
    presentProject = nullptr;
    ScreenView* view = ScreenView::Main();
    UEntity* system = entity ? entity->FindAncestor(KIND_SYSTEM) : nullptr;
    if (!view || !system || view->systemScreen != this)
        return;
    presentId = entity->GetId();
    presentProjects = projects;
    presentProject = project;
    if (!PresentNow())
        view->SetTarget(system);
}

// Returns true once the entity has been shown. If the id no longer leads to an entity the request
// is dropped; in the other false cases it stays for the next Tick.
bool GISystem::PresentNow()
{
    ScreenView* view = ScreenView::Main();
    ScriptObject* object = presentId ? ScriptObject::FindById(presentId) : nullptr;
    UEntity* entity = object ? object->GetEntity() : nullptr;
    if (!entity || !view) {
        presentId = 0;
        return false;
    }
    // The view must have come to rest on the system page of the entity's own system: no target
    // left, no transition running. Showing it earlier would set panels and selection while the
    // view is still on its way.
    if (!visible || page != 1 || view->mode != ScreenView::ModeSystem || view->Target() || !view->IsNotInTransition() ||
        !Scene() || view->CurrentSystem() != entity->FindAncestor(KIND_SYSTEM))
        return false;
    // The request is used up here; left in place, Tick would present the same entity again and
    // again.
    presentId = 0;
    UInventable* project = presentProject;
    presentProject = nullptr;
    // Closing comes before ShowEntity, since it fills the ship panel for the entity shown until
    // now.
    if (projectPageOpen)
        CloseProjectPage();
    ShowEntity(entity);
    if (presentProjects && entity->kind == KIND_COLONY) {
        OpenProjectPage();
        // The project the colony offers, or runs, described beside its lists.
        if (projectPanel && project)
            projectPanel->ShowItem(project);
    }
    return true;
}

void GISystem::EnterSelectedPlanet()
{
    UCelestial* body = SelectedCelestial();
    if (!body || !ScreenView::Main() || !g_universe)
        return;
    // The view goes in if the player has a fleet at the body or the body is not hostile. A hostile
    // body without a fleet of the player's is refused.
    if (body->FindOwnedExact(KIND_FLEET, g_universe->PlayersRace()) || !Hostile(body))
        ScreenView::Main()->ZoomIn();
}

// The number is held within the icons there are: with five icons, -1 gives the first planet and 9
// the last. Null comes back only when there are no icons, or from an icon without a planet.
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
    // DropNpcOnShip takes the person from this pointer; the drag screen is handed just the button
    // to carry.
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

// Drags a copy of the list cell with the ship's name in its first child and its class in the
// second. If the cell's copy is not a container, the cell itself is handed to the drag screen.
void GISystem::StartShipDrag(UEntity* ship, DGuiComponent* cell)
{
    auto* copy = cell ? dynamic_cast<DGuiContainer*>(cell->Clone()) : nullptr;
    if (copy && ship) {
        auto* s = static_cast<UShip*>(ship);
        if (auto* name = dynamic_cast<DGuiEditBox*>(copy->GetChild(0)))
            name->SetText(ship->DisplayName());
        // The kind is tested before shipClass is read, because the cast above is made for any
        // entity dragged from a list; one that is not a ship gets an empty class text.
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

// Moves the dragged person to the ship and returns true. It returns false and leaves the drag
// running when nothing is dragged, there is no ship, or GetNpc(2) already finds someone aboard.
bool GISystem::DropNpcOnShip(UEntity* ship)
{
    if (!draggedNpc || !ship || ship->GetNpc(2))
        return false;
    UEntity* oldOwner = draggedNpc->Parent();
    EntityCommand before(CMD_COLONY_MORALE);
    // The old owner gets the morale command while the person is still its child, the ship once the
    // person has joined it.
    if (oldOwner)
        oldOwner->HandleCommand(&before);
    draggedNpc->SetParent(ship, 0);
    EntityCommand after(CMD_COLONY_MORALE);
    ship->HandleCommand(&after);
    if (shipPanel)
        shipPanel->Fill();
    // Ending the drag clears draggedNpc, so it has to follow the move.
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
        // A null body still gets its line, with an empty name and zero angles.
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
    // Mission 50 gives the file "universe\missions\__50.txt".
    std::snprintf(path, sizeof path, "universe\\missions\\__%u.txt", missionId);
    DStream stream;
    if (!stream.OpenWrite(path, nullptr, false, false))
        return false;
    const std::string text = SceneText();
    // Printf writes every line end as CRLF, like the universe's other text files.
    size_t start = 0;
    // Cuts the text at its line ends, since Printf adds its own. After "END" the start moves to
    // the text's size and the loop stops, so no blank line follows; a last piece without a line
    // end would be written too.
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
    // Each icon leaves the window before it is deleted, so the window keeps no pointer to it. The
    // planets are not owned and stay. The emptied list makes a second call harmless: OnShow and
    // OnHide both come here.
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
        // Without a scene or a system there is nothing to show, so the showing is undone by hand:
        // flag, window and icons.
        visible = false;
        window->Hide();
        OnHide();
        return;
    }
    // Taken before the panels are filled, because filling can change what is visible and
    // KeepOneDetailPanel needs to know what was up before.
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
    FollowSelectedBody(true);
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
    // Counts icons made, not bodies passed, so a button's number is also its index in icons. With
    // bodies A, null and B the buttons are celbutt0 and celbutt1, and PlanetOfIcon(1) gives B. At
    // most 100 icons are made.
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
    // 5. The location page shows no planet icons (they follow their planets on the system
    // page alone, and would stand where they were made, in the corner).
    if (page == 2) {
        for (PlanetIcon& i : icons)
            i.container->Hide();
        UCelestial* body = SelectedCelestial();
        if (body && Hostile(body)) {
            // List, scene and panels are set one by one because SelectPlanet returns at once when
            // the scene already has this body selected, which would leave the panels as they were.
            planetList->marked = body;
            scene->SelectBody(body);
            missionPanel->SetLocation(body);
            planetPanel->SetPlanet(body);
            // Coming into the place, the view turns to the body (a loaded game's view stands
            // where it was saved).
            if (!ScreenView::Main()->restoringScreens) {
                ScreenView::Main()->SetTarget(body);
                scene->FlyCameraToSelected(0.5f);
            }
        } else if (TScene* tactical = Tactical()) {
            tactical->DeselectAll();
        }
    }
}

// OnShow makes new icons each time, so none are kept while the screen is hidden.
void GISystem::OnHide() { DeleteIcons(); }

void GISystem::Tick(float)
{
    // A presentation waiting for the view to arrive is tried again on each tick until it is shown
    // or dropped.
    if (presentId)
        PresentNow();
    GIDate* date = DateBar();
    // 1.
    if (page == 1 && date) {
        // With the star map disabled the back button is hidden, but an open project page keeps the
        // button as it stands.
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
    // The ship panel and the mission panel share the left column: a ship shown keeps the
    // mission panel away (it came up over the ship's lower half when the view, flying to the
    // ship, chose a body with a mission); choosing the body again brings it back.
    if (shipPanel && shipPanel->visible && missionPanel && missionPanel->visible)
        missionPanel->Hide();
    // 3. The icons follow their planets.
    SystemSceneView* scene = Scene();
    // On the location page the icons are hidden and need no moving, so the work ends here.
    if (page != 1 || !scene || !g_universe)
        return;
    const float s = UiScale();
    const int race = g_universe->PlayersRace();
    UFleet* fleet = PlayersFleet();
    bool moved = false;
    for (PlanetIcon& i : icons) {
        const SystemSceneView::BodyOnScreen at = scene->ProjectBody(i.planet);
        // A body the scene does not find leaves its icon untouched; one that is found but not in
        // view has its icon hidden until it comes back.
        if (!at.found)
            continue;
        if (!at.shown) {
            i.container->Hide();
            continue;
        }
        const float x = at.x, y = at.y, depth = at.depth, radius = at.radius;
        i.container->Show();
        // The clickable circle follows the planet's size on screen but never falls below 10
        // interface units: a radius of 12 pixels at scale 2 would be 6, and is raised to 10.
        if (i.butt)
            i.butt->SetHitRadius(std::max(radius / s, 10.0f));
        // Screen pixels are divided by the interface scale, and half the icon's size is taken off
        // to centre it. At scale 2, a planet at x 800 with an icon 60 wide puts the left edge at
        // 400 - 30 = 370.
        i.container->MoveTo(x / s - static_cast<float>(i.container->def.w) / 2.0f,
                            y / s - static_cast<float>(i.container->def.h) / 2.0f);
        // Nearer planets draw over farther ones; all icons stay behind the panels' frames
        // and in front of the grid.
        const float z = -1000.0f - depth;
        // Depths 100 and 300 give -1100 and -1300, both in front of the grid at -1500. The window
        // is sorted once after the loop, and only if some depth changed, so a still view costs no
        // sorting.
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
    // All three low bits of the result must be set for the triangle to be drawn; a result of 5,
    // for example, leaves it out.
    if ((app->space->Project(ship->GetPosition(), &at, &app->space->GetViewProjection()) & 7) != 7)
        return;
    // Depth is off so that nothing in the scene covers the triangle, and is switched on again
    // afterwards. The triangle's size grows with the interface: 20 at scale 1, 30 at scale 1.5.
    app->space->SetDepth(false, false);
    DrawScreenTriangle(app->space, at.x, at.y, 20.0f * UiScale(), DGuiManager::colors[2]);
    app->space->SetDepth(true, true);
}

// When filling has brought up both detail panels, the one that was not up before is hidden again.
// If both or neither were up before, nothing changes. The flags must be taken before the panels
// are filled.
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
    // The entity is looked up by its pointer in the two lists. If neither holds it any more, the
    // panel is cleared instead of being filled from it.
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

// Does nothing unless this is the view's current system screen. The waiting request is settled
// first, then the old pointers are dropped, and only then is the selection touched or the screen
// hidden.
void GISystem::Reset()
{
    if (!ScreenView::Main() || ScreenView::Main()->systemScreen != this)
        return;
    projectPageOpen = false;
    // The view arrives in a system on its way to a presentation, which waits for it; any
    // other reset (a load) drops it.
    if (presentId) {
        ScriptObject* object = ScriptObject::FindById(presentId);
        UEntity* entity = object ? object->GetEntity() : nullptr;
        UEntity* target = ScreenView::Main()->Target();
        // The request survives only if its entity still exists and the view is heading for that
        // entity's system.
        if (!entity || !target || target != entity->FindAncestor(KIND_SYSTEM)) {
            presentId = 0;
            presentProject = nullptr;
        }
    }
    // After a load the universe is made anew: whatever the panels and lists hold of the old
    // one goes, whether or not there is a system to show (showing fills them again).
    ForgetEntities();
    if (ScreenView::Main()->CurrentSystem() && Scene()) {
        // On the location page the selected body is the place being shown, so the selection is
        // dropped on the system page alone.
        if (page == 1)
            SelectPlanet(nullptr);
    } else {
        Hide();
    }
}

// Drops pointers without deleting what they point to. The lists' fields are emptied directly, as
// filling the lists here would read from the universe that is going away.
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
    // Ended through EndShipDrag, not just set to null, so that the drag screen lets go of the
    // picture as well.
    if (draggedShip)
        EndShipDrag();
    if (draggedNpc)
        EndNpcDrag();
}
