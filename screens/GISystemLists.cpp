/*
 * Lists a star system's celestial bodies, the player's ships outside a fleet and the ships of the
 * player's fleet, and turns a chosen row into a selection or a camera flight. Each panel's Fill
 * rebuilds a vector of entities alongside the list box, and the index in that vector is the row
 * number on which colouring, marking and row choice all depend. The panels reach one another
 * through the shared GISystem screen, so a choice in one list clears or recolours the others. The
 * planet list drives the scene's selected body, and the two ship lists take their colours from
 * that body.
 */
#include "screens/GISystemLists.h"

#include "screens/ScreenView.h"
#include "screens/SystemSceneView.h"
#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiManager.h"
#include "gui/DGuiWindow.h"
#include "screens/GIGalaxy.h"
#include "screens/GISystem.h"
#include "screens/GISystemPanels.h"
#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/UConduit.h"
#include "strategy/UFleet.h"
#include "strategy/URaceUnit.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>

// The half shade halves red and green (0.25 becomes 0.125) but keeps alpha at 1, so a row gets
// darker, not transparent.
const DColor kRowOrange = {1.0f, 0.25f, 0.0f, 1.0f};
const DColor kRowHalfOrange = {0.5f, 0.125f, 0.0f, 1.0f};
const DColor kRowWhite = {1.0f, 1.0f, 1.0f, 1.0f};

namespace {

// The index goes straight into the shared GUI colour table; the callers here pass only 1 and 2.
const DColor& ListColour(int index) { return DGuiManager::colors[index]; }

// Searches the frame's children first, then the owner's whole window. The casts make a component
// of another type count as not found, so the result can be null, which is why the panels test
// their list before use.
DGuiListBox* ListInFrame(GIInterface* owner, DGuiComponent* frame, const char* name)
{
    if (auto* list = dynamic_cast<DGuiListBox*>(FindPanelChild(frame, name)))
        return list;
    return owner && owner->window ? dynamic_cast<DGuiListBox*>(owner->window->FindComponent(name)) : nullptr;
}

// A null frame or one that is not a DGuiBounder falls through the cast and is left as it is.
void LayOut(DGuiComponent* frame)
{
    if (auto* b = dynamic_cast<DGuiBounder*>(frame))
        b->LayoutContent();
}

void SetTitle(DGuiComponent* frame, const char* key)
{
    if (auto* b = dynamic_cast<DGuiBounder*>(frame))
        b->SetTitle(TextList::Lookup(key));
}

// The two null arguments drop the race and the count, since rows need only a yes or no. A null
// place counts as free of hostiles, so a ship with no celestial above it keeps an enabled row.
bool HostileAt(UEntity* place) { return place && HasHostilesAt(place, nullptr, nullptr); }

// The celestial body a ship stands at (its nearest one).
UEntity* BodyOf(UEntity* ship) { return ship ? ship->FindAncestor(KIND_CELESTIAL) : nullptr; }

// The colony test has to come first: colonies also pass as KIND_SHIP, and in the ship branch they
// would be named by their ship class and not by their own type.
const char* ClassName(UEntity* e)
{
    if (!e)
        return "";
    if (e->kind == KIND_COLONY)
        return TextList::Lookup(static_cast<UColony*>(e)->GetTypeName());
    auto* ship = e->IsKind(KIND_SHIP) ? static_cast<UShip*>(e) : nullptr;
    return ship && ship->shipClass ? TextList::Lookup(ship->shipClass->Name) : "";
}

// Gives -1 for an entity that is not in the vector, the same value the lists use for "no row", so
// the result can go straight to SelectRow.
int RowOf(const std::vector<UEntity*>& items, const UEntity* e)
{
    auto it = std::find(items.begin(), items.end(), e);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// The entity of a list's selected row, null when no row is selected.
UEntity* SelectedOf(const DGuiListBox* list, const std::vector<UEntity*>& items)
{
    // The row is checked against the vector as well, because the list box may have more rows than
    // there are entities. The answer holds only while the vector still matches the rows, so
    // callers ask before they refill it.
    int row = -1;
    if (!list || !list->GetSelectedRow(&row) || row < 0 || row >= static_cast<int>(items.size()))
        return nullptr;
    return items[static_cast<size_t>(row)];
}

// A list filled anew keeps the mark on the entity it had marked and on nothing else: the rows
// of another system (or of a game just loaded) must not inherit a marked row by its number.
void KeepSelection(DGuiListBox* list, const std::vector<UEntity*>& items, const UEntity* kept)
{
    // The kept entity is only compared by address, so one that has left the list simply ends up as
    // -1.
    if (list)
        list->SelectRow(kept ? RowOf(items, kept) : -1);
}

// Out-of-range rows are pulled to the nearest end: with three items, row 7 gives item 2 and row -1
// gives item 0. A caller therefore gets null only from an empty vector, not from a bad row.
UEntity* At(const std::vector<UEntity*>& items, int row)
{
    if (items.empty())
        return nullptr;
    return items[static_cast<size_t>(std::clamp(row, 0, static_cast<int>(items.size()) - 1))];
}

// The ship and fleet lists colour a row by the planet: rows of ships under it are GUI colour
// 1 when enabled and orange when not, other rows GUI colour 2 and half orange.
void ColourShipRows(DGuiListBox* list, const std::vector<UEntity*>& ships, UEntity* planet, bool whiteWithout)
{
    if (!list)
        return;
    // Stops at the shorter of the two, since the vector and the list box can differ in length.
    for (int r = 0; r < static_cast<int>(ships.size()) && r < list->RowCount(); ++r) {
        const bool enabled = list->IsRowEnabled(r);
        // With no planet, the ship list turns every row white, even disabled ones, while the fleet
        // list passes false and drops to the last branch.
        if (!planet && whiteWithout)
            SetRowFilter(list, r, kRowWhite);
        else if (planet && ships[static_cast<size_t>(r)]->IsInside(planet))
            SetRowFilter(list, r, enabled ? ListColour(1) : kRowOrange);
        else
            SetRowFilter(list, r, enabled ? ListColour(2) : kRowHalfOrange);
    }
}

// A row chosen in the ship or fleet list: on the location page the ship's tactical object is
// selected (or, without one, the view flies out towards it); on the system page the view
// flies into its location.
void ChooseShip(GISystem* screen, UEntity* ship, bool fromFleetList)
{
    if (!screen || !ship || !ScreenView::Main())
        return;
    SystemSceneView* scene = GISystem::Scene();
    if (screen->page == 2) {
        TScene* tactical = GISystem::Tactical();
        // Clears the old tactical selection before the lookup, so it is gone even when the chosen
        // ship has no object in the scene.
        if (tactical)
            tactical->DeselectAll();
        TShip* object = tactical && ship->IsKind(KIND_SHIP) ? tactical->FindShip(static_cast<UShip*>(ship)) : nullptr;
        if (object) {
            object->Select(true);
            tactical->FocusCamera(object, false, 0.5f);
        } else {
            // The target is set before the zoom starts, so the view already has this ship as its
            // goal when it moves; the system page below keeps the same order.
            ScreenView::Main()->SetTarget(ship);
            if (scene)
                scene->SetQuickFlight();
            ScreenView::Main()->ZoomOut();
        }
    } else {
        // On the system page one choice replaces the other: the planet is dropped together with
        // its row, and the other ship list loses its mark. The list the choice came from keeps its
        // row, which is what fromFleetList decides.
        if (screen->planetList)
            screen->planetList->Deselect();
        if (fromFleetList && screen->shipList && screen->shipList->list)
            screen->shipList->list->SelectRow(-1);
        if (!fromFleetList && screen->fleetList && screen->fleetList->list)
            screen->fleetList->list->SelectRow(-1);
    }
    screen->ShowEntity(ship);
    if (screen->page != 2) {
        ScreenView::Main()->SetTarget(ship);
        if (scene)
            scene->SetQuickFlight();
        ScreenView::Main()->ZoomIn();
    }
    // Read after the calls above, which may change the scene's selection, and handed to all three
    // lists so that their colours agree on one planet.
    UEntity* selected = scene ? scene->SelectedBody() : nullptr;
    if (screen->shipList)
        screen->shipList->Colour(selected);
    if (screen->fleetList)
        screen->fleetList->Colour(selected);
    if (screen->planetList)
        screen->planetList->Colour(selected);
}

} // namespace

// ---- planet list ---------------------------------------------------------------------------

GIPlanetListPanel::GIPlanetListPanel(GISystem* s) : GIInfoPanel(s), screen(s)
{
    // The frame has to stay the first member added, because Fill lays out members.front().
    DGuiComponent* frame = AddMember("plist_frame");
    SetTitle(frame, "GS_planets");
    list = ListInFrame(owner, frame, "plist_list");
}

// Hiding also forgets the marked planet.
void GIPlanetListPanel::Hide()
{
    GIInfoPanel::Hide();
    marked = nullptr;
}

void GIPlanetListPanel::SetSystem(UEntity* s)
{
    system = s;
    Fill();
    Colour(nullptr);
}

void GIPlanetListPanel::SetCurrentSystem()
{
    SetSystem(ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr);
}

void GIPlanetListPanel::Fill()
{
    Show();
    if (!system) {
        Hide();
        return;
    }
    EntityList found;
    system->CollectOfKind(KIND_CELESTIAL, &found);
    celestials.assign(found.begin(), found.end());
    // Conduits are gathered from the whole universe and not just this system, so a gate at a body
    // is found wherever its conduit hangs in the tree.
    EntityList conduits;
    if (g_universe)
        g_universe->CollectOfKind(KIND_CONDUIT, &conduits);
    if (!list)
        return;
    list->SetRowCount(static_cast<int>(celestials.size()));
    for (int r = 0; r < static_cast<int>(celestials.size()); ++r) {
        auto* body = static_cast<UCelestial*>(celestials[static_cast<size_t>(r)]);
        list->EnableRow(r);
        auto* cell = dynamic_cast<DGuiContainer*>(list->GetCell(0, r));
        if (cell) {
            bool gate = false;
            // Once one conduit has a gate here, the short circuit skips FindGate for the rest.
            for (UEntity* c : conduits)
                gate = gate || static_cast<UConduit*>(c)->FindGate(body);
            // Each icon is set for both outcomes, because rows are reused and would otherwise keep
            // the icons of the body listed there before.
            ShowIf(cell->FindChild("gate"), gate);
            ShowIf(cell->FindChild("colony"), body->FindFirstOfKind(KIND_COLONY) != nullptr);
            ShowIf(cell->FindChild("mission"), body->hasStoryMission != 0);
        }
        SetRowChildText(list, r, 0, body->DisplayName());
        SetRowChildText(list, r, 1, "");
    }
    // The marked row is the planet the scene has selected, if any.
    SystemSceneView* scene = GISystem::Scene();
    KeepSelection(list, celestials, scene ? scene->SelectedBody() : nullptr);
    LayOut(members.empty() ? nullptr : members.front());
}

// Hostile presence picks orange and the selection picks the strength. With planet A selected and
// hostiles only at B, A gets GUI colour 1, B half orange and the rest GUI colour 2. With nothing
// selected, B is full orange and the rest stay at colour 2.
void GIPlanetListPanel::Colour(UEntity* planet)
{
    marked = planet;
    if (!list)
        return;
    for (int r = 0; r < static_cast<int>(celestials.size()) && r < list->RowCount(); ++r) {
        UEntity* body = celestials[static_cast<size_t>(r)];
        const bool hostile = HostileAt(body);
        if (planet && body == planet)
            SetRowFilter(list, r, hostile ? kRowOrange : ListColour(1));
        else if (planet)
            SetRowFilter(list, r, hostile ? kRowHalfOrange : ListColour(2));
        else
            SetRowFilter(list, r, hostile ? kRowOrange : ListColour(2));
    }
}

// Moves only the list's selected row; the marked field and the row colours change in Colour.
void GIPlanetListPanel::Mark(UEntity* planet)
{
    if (list)
        list->SelectRow(RowOf(celestials, planet));
}

void GIPlanetListPanel::Deselect()
{
    if (list)
        list->SelectRow(-1);
    if (screen)
        screen->SelectPlanet(nullptr);
}

UEntity* GIPlanetListPanel::PlanetAt(int row) const { return At(celestials, row); }

void GIPlanetListPanel::OnRowSelected(int row)
{
    SystemSceneView* scene = GISystem::Scene();
    UEntity* body = PlanetAt(row);
    if (!ScreenView::Main() || !ScreenView::Main()->IsNotInTransition() || !scene || !body || !screen)
        return;
    // Choosing the body the scene already has selected ends here, so the flight and the panel
    // refills do not run a second time.
    if (scene->SelectedBody() == body)
        return;
    // The result matters only for the camera flight further down; the panels and colours follow
    // the chosen body either way. The casts below hold because Fill puts only KIND_CELESTIAL
    // entities into the vector.
    const bool found = scene->SelectBody(body);
    if (screen->missionPanel)
        screen->missionPanel->SetLocation(static_cast<UCelestial*>(body));
    if (screen->planetPanel)
        screen->planetPanel->SetPlanet(static_cast<UCelestial*>(body));
    if (screen->page == 2)
        ScreenView::Main()->SetTarget(body);
    if (found)
        scene->FlyCameraToSelected(0.5f);
    // The planet takes over as the chosen thing, so both ship lists lose their marks and the ship
    // panel closes.
    if (screen->fleetList && screen->fleetList->list)
        screen->fleetList->list->SelectRow(-1);
    if (screen->shipList && screen->shipList->list)
        screen->shipList->list->SelectRow(-1);
    if (screen->shipPanel)
        screen->shipPanel->Hide();
    if (screen->shipList)
        screen->shipList->Colour(body);
    if (screen->fleetList)
        screen->fleetList->Colour(body);
    Colour(body);
}

// ---- ship list -----------------------------------------------------------------------------

GIShipListPanel::GIShipListPanel(GISystem* s) : GIInfoPanel(s), screen(s)
{
    frame = AddMember("shiplist_frame");
    SetTitle(frame, "GS_ships");
    list = ListInFrame(owner, frame, "Shiplist_list");
    if (list)
        list->def.z = 500.0f;
}

// Mode tells Fill which of the two stored places to read. Setting one place leaves the other
// stored but unused.
void GIShipListPanel::SetSystem(UEntity* s)
{
    system = s;
    mode = 0;
    Fill();
}

void GIShipListPanel::SetLocation(UEntity* celestial)
{
    location = celestial;
    mode = 1;
    Fill();
}

void GIShipListPanel::SetCurrentSystem()
{
    SetSystem(ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr);
}

void GIShipListPanel::Fill()
{
    Show();
    UEntity* source = mode == 1 ? location : system;
    // Has to run before the vector is cleared, because the selected row can only be turned back
    // into an entity through the old contents.
    UEntity* kept = SelectedOf(list, ships);
    ships.clear();
    if (!source || !g_universe) {
        Hide();
        return;
    }
    // Old rows are blanked and disabled before the candidates are known, so a return with no ships
    // leaves no stale text behind.
    if (list) {
        list->ClearTexts();
        for (int r = 0; r < list->RowCount(); ++r)
            list->DisableRow(r);
    }
    EntityList candidates;
    if (mode == 1) {
        CollectShipsAt(source, &candidates);
    } else {
        // The order of these calls is the order of the rows: colonies, then colony ships, then
        // plain ships.
        source->CollectOfKind(KIND_COLONY, &candidates);
        source->CollectOfKind(KIND_COLONYSHIP, &candidates);
        source->CollectOfKind(KIND_SHIP, &candidates);
    }
    const int race = g_universe->PlayersRace();
    for (UEntity* e : candidates) {
        // Ships inside a fleet belong to the fleet list. The kind test also guards the casts to
        // UShip below.
        if (!e->IsKind(KIND_SHIP) || e->FindAncestorIsKind(KIND_FLEET))
            continue;
        // Wrecks, captured and static ships are not the player's to command; a colony is a
        // static object by nature and always listed.
        if ((e->kind != KIND_COLONY && (static_cast<UShip*>(e)->Behaviour != 0 || static_cast<UShip*>(e)->IsWreck())) ||
            RaceOf(e) != race)
            continue;
        ships.push_back(e);
    }
    if (ships.empty()) {
        Hide();
        return;
    }
    if (!list)
        return;
    list->SetRowCount(static_cast<int>(ships.size()));
    for (int r = 0; r < static_cast<int>(ships.size()); ++r) {
        UEntity* ship = ships[static_cast<size_t>(r)];
        SetRowChildText(list, r, 0, ship->DisplayName());
        SetRowChildText(list, r, 1, ClassName(ship));
        // The enabled flag set here outlives the colour: ColourShipRows later reads it to choose
        // between the full and the dimmed shades.
        if (HostileAt(BodyOf(ship))) {
            SetRowFilter(list, r, kRowHalfOrange);
            list->DisableRow(r);
        } else {
            SetRowFilter(list, r, ListColour(2));
            list->EnableRow(r);
        }
    }
    KeepSelection(list, ships, kept);
    LayOut(frame);
}

void GIShipListPanel::Colour(UEntity* planet) { ColourShipRows(list, ships, planet, true); }

// Clears only the row; unlike the planet list's Deselect, it does not touch the screen's planet.
void GIShipListPanel::Deselect()
{
    if (list)
        list->SelectRow(-1);
}

// An entity that is not listed, such as a ship inside a fleet, clears the selection.
void GIShipListPanel::Mark(UEntity* entity)
{
    if (list)
        list->SelectRow(RowOf(ships, entity));
}


UEntity* GIShipListPanel::EntityAt(int row) const { return At(ships, row); }

void GIShipListPanel::OnRowSelected(int row) { ChooseShip(screen, EntityAt(row), false); }

// ---- fleet list ----------------------------------------------------------------------------

GIFleetListPanel::GIFleetListPanel(GISystem* s) : GIInfoPanel(s), screen(s)
{
    frame = AddMember("fleetlist_frame");
    SetTitle(frame, "GS_fleet");
    list = ListInFrame(owner, frame, "Fleetlist_list");
}

// The mode numbers run the other way round from the ship list: here 0 means the planet and 1 the
// system.
void GIFleetListPanel::SetPlanet(UEntity* celestial)
{
    planet = celestial;
    mode = 0;
    Fill();
}

void GIFleetListPanel::SetSystem(UEntity* s)
{
    system = s;
    mode = 1;
    Fill();
}

void GIFleetListPanel::Fill()
{
    Show();
    UEntity* source = mode == 1 ? system : planet;
    UFleet* fleet = g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr;
    UEntity* kept = SelectedOf(list, ships);
    ships.clear();
    // The panel shows the player's fleet only while it is somewhere inside the chosen planet or
    // system. The vector is already empty by now, so a hidden panel holds no ships.
    if (!source || !fleet || !fleet->IsInside(source)) {
        Hide();
        return;
    }
    EntityList found;
    fleet->CollectIsKind(KIND_SHIP, &found);
    // A wreck the fleet still holds is lost, not a ship of the fleet; a fleet with none left
    // has no box.
    for (UEntity* e : found)
        if (!static_cast<UShip*>(e)->IsWreck())
            ships.push_back(e);
    if (ships.empty()) {
        Hide();
        return;
    }
    if (!list)
        return;
    list->ClearTexts();
    list->SetRowCount(static_cast<int>(ships.size()));
    for (int r = 0; r < static_cast<int>(ships.size()); ++r) {
        list->EnableRow(r);
        SetRowChildText(list, r, 0, ships[static_cast<size_t>(r)]->DisplayName());
        SetRowChildText(list, r, 1, ClassName(ships[static_cast<size_t>(r)]));
    }
    KeepSelection(list, ships, kept);
    // The box says where the fleet is, or where an order sends it.
    if (auto* b = dynamic_cast<DGuiBounder*>(frame))
        b->SetTitle(GIGalaxy::FleetPlace(fleet, false).c_str());
    // Layout waits until the rows and the title are in place, as both are part of the content it
    // arranges.
    LayOut(frame);
    // Drops colours left from an earlier planet; since every row was just enabled, they all get
    // GUI colour 2.
    Colour(nullptr);
}

void GIFleetListPanel::Colour(UEntity* p) { ColourShipRows(list, ships, p, false); }

void GIFleetListPanel::Deselect()
{
    if (list)
        list->SelectRow(-1);
}

void GIFleetListPanel::Mark(UEntity* entity)
{
    if (list)
        list->SelectRow(RowOf(ships, entity));
}

UEntity* GIFleetListPanel::EntityAt(int row) const { return At(ships, row); }

// The true flag marks the choice as coming from this list, so ChooseShip clears the ship list's
// row and leaves this one.
void GIFleetListPanel::OnRowSelected(int row) { ChooseShip(screen, EntityAt(row), true); }
