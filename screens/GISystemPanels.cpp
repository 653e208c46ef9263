/*
 * Fills the information panels for a system, a planet, its missions, a ship or colony, a crew
 * member and a device type, reading the figures from the strategy tree. Most setters store their
 * subject and run a fill that first shows the whole panel, then hides the parts that do not apply,
 * or hides everything when there is no subject. The free filler functions write ship, device and
 * crew data into whatever list boxes they are given. The mission panel also acts on the game: it
 * can move the player's fleet to a place and send the view down there.
 */
#include "screens/GISystemPanels.h"

#include "screens/ScreenView.h"
#include "screens/SystemSceneView.h"
#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiButton.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiMesh.h"
#include "gui/DGuiMeshView.h"
#include "gui/DGuiStatus.h"
#include "gui/DGuiWindow.h"
#include "screens/GIBriefing.h"
#include "screens/GISystem.h"
#include "strategy/UCelestial.h"
#include "strategy/UColony.h"
#include "strategy/UConduit.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UFleet.h"
#include "strategy/UNpc.h"
#include "strategy/URace.h"
#include "strategy/UResourcePool.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/USystem.h"
#include "strategy/UTreeQueries.h"
#include "strategy/UUniverse.h"
#include "strategy/UWork.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Takes null because the constructors pass on whatever their lookups returned. These lists only
// display figures, so their rows are not meant to be chosen.
void DisableAllRows(DGuiListBox* list)
{
    if (!list)
        return;
    for (int r = 0; r < list->RowCount(); ++r)
        list->DisableRow(r);
}

// Looks only below the given parent, and gives null when the name is missing or belongs to
// something other than a list box.
DGuiListBox* ListIn(DGuiComponent* parent, const char* name)
{
    return dynamic_cast<DGuiListBox*>(FindPanelChild(parent, name));
}

// Searches the owner's whole window, so it also reaches components that are not members of the
// calling panel.
DGuiComponent* WindowComponent(GIInterface* owner, const char* name)
{
    return owner && owner->window ? owner->window->FindComponent(name) : nullptr;
}

void SetFrameTitle(DGuiComponent* frame, const char* key)
{
    if (auto* b = dynamic_cast<DGuiBounder*>(frame))
        b->SetTitle(TextList::Lookup(key));
}

// The player's fleet when it stands in the system the star-system scene shows.
bool PlayersFleetInSceneSystem()
{
    SystemSceneView* scene = GISystem::Scene();
    UFleet* fleet = g_universe ? FindFleetOfRace(g_universe->PlayersRace()) : nullptr;
    // This goes by the system the scene shows, not by the view's CurrentSystem that the panels
    // below read.
    UEntity* system = scene ? scene->ShownSystem() : nullptr;
    return fleet && system && fleet->IsInside(system);
}

} // namespace

// ---- fillers ---------------------------------------------------------------------------------

void FillShipInfo(DGuiListBox* list, UShip* ship)
{
    if (!list || !ship)
        return;
    SetCellKey(list, 0, 0, "GS_inf_name");
    list->SetCellText(1, 0, ship->DisplayName());
    SetCellKey(list, 0, 1, "GS_inf_class");
    // A ship without a class gets an empty cell, so the class of the ship shown before does not
    // stay beside the new name.
    if (ship->shipClass)
        list->SetCellText(1, 1, TextList::Lookup(ship->shipClass->Name));
    else
        list->SetCellText(1, 1, "");
}

// Walks the ship's children once and places each device by its category: 1 weapons, 2 shields, 3
// gear, 4 special. Weapons spread over two lists of four rows, so the sixth weapon (n = 5) lands
// in weapons2, row 1. The output vectors keep the same order, which makes row r of weapons2 entry
// r + 4 of the weapons vector. Any list or vector may be null.
void FillDeviceLists(UShip* ship, DGuiListBox* weapons1, DGuiListBox* weapons2, DGuiListBox* shields,
                     DGuiListBox* gear, DGuiListBox* special, std::vector<UDevice*>* weapons,
                     std::vector<UDevice*>* shieldList, std::vector<UDevice*>* gearList,
                     std::vector<UDevice*>* specialList)
{
    // The order must follow the category numbers, because the loop below picks the vector with
    // kind - 1.
    std::vector<UDevice*>* outs[4] = {weapons, shieldList, gearList, specialList};
    for (std::vector<UDevice*>* out : outs)
        if (out)
            out->clear();
    // Every list row starts empty and disabled; a device fills and enables its row.
    for (DGuiListBox* list : {weapons1, weapons2, shields, gear, special}) {
        if (!list)
            continue;
        for (int r = 0; r < 4 && r < list->RowCount(); ++r) {
            SetCellKey(list, 0, r, "GS_empty");
            list->DisableRow(r);
        }
    }
    // Leaves only after the reset above, so a null ship gives empty vectors and rows that all read
    // as empty.
    if (!ship)
        return;
    int counts[4] = {};
    for (UEntity* child = ship->FirstChild(); child; child = child->Next()) {
        auto* device = child->kind == KIND_DEVICE ? static_cast<UDevice*>(child) : nullptr;
        if (!device || !device->deviceType)
            continue;
        const int kind = device->deviceType->Category;
        // Guards the array index: only categories 1 to 4 have a counter and a vector.
        if (kind < 1 || kind > 4)
            continue;
        int& n = counts[kind - 1];
        DGuiListBox* list = nullptr;
        int row = n;
        if (kind == 1) {
            // A ninth weapon, or a fifth device of another category, is left out of both the list
            // and the vector, which keeps the two in step.
            if (n >= 8)
                continue;
            list = n < 4 ? weapons1 : weapons2;
            row = n % 4;
        } else {
            if (n >= 4)
                continue;
            list = kind == 2 ? shields : kind == 3 ? gear : special;
        }
        // Counts the device even when its list box is missing, so the places of later devices do
        // not depend on which lists the caller passed.
        ++n;
        if (outs[kind - 1])
            outs[kind - 1]->push_back(device);
        if (list) {
            list->EnableRow(row);
            list->SetCellText(0, row, TextList::Lookup(device->deviceType->Name));
        }
    }
}

void FillNpcInfo(DGuiComponent* border, UNpc* npc)
{
    if (!border || !npc)
        return;
    DGuiListBox* names = ListIn(border, "npc_name");
    struct Bar {
        const char* name;
        const char* title;
        float value;
    };
    // Ties each bar to its title and skill. A skill of 7.5 fills the bar to 0.75 and prints 7,
    // because the cast to int cuts off the fraction.
    const Bar bars[] = {{"npc_cha", "GS_npc_cha", npc->Charisma},
                        {"npc_eng", "GS_npc_eng", npc->Engineering},
                        {"npc_sci", "GS_npc_sci", npc->Science},
                        {"npc_mil", "GS_npc_mil", npc->Military}};
    for (const Bar& b : bars)
        if (auto* bar = dynamic_cast<DGuiStatus*>(FindPanelChild(border, b.name))) {
            bar->SetTitle(TextList::Lookup(b.title));
            // Skills run 0..10 along the bar and are printed as whole numbers.
            bar->SetValueNumber(b.value * 0.1f, static_cast<int>(b.value));
        }
    // Checked only after the bars, so they are filled even where the name list is missing.
    if (!names)
        return;
    SetCellKey(names, 0, 0, "GS_inf_name");
    SetCellKey(names, 0, 1, "GS_npc_age");
    names->SetCellText(1, 0, npc->DisplayName());
    SetCellFormat(names, 1, 1, "%.0f", npc->Age);
}

// ---- system information --------------------------------------------------------------------

GISysInfoPanel::GISysInfoPanel(GIInterface* screen)
{
    // The headings are fixed and written once here: row 0 names the columns and column 0 names the
    // two pools. Fill writes the figures and puts the system's name in the free corner cell. Cell
    // arguments are column first, then row.
    frame = WindowComponent(screen, "sysinfo_frame");
    list = ListIn(frame, "system_list");
    SetCellKey(list, 1, 0, "Stored");
    SetCellKey(list, 2, 0, "Balance");
    SetCellKey(list, 3, 0, "Limit");
    SetCellKey(list, 0, 1, "Resource Pool");
    SetCellKey(list, 0, 2, "Energy Pool");
}

void GISysInfoPanel::Fill()
{
    ShowIf(frame, true);
    UEntity* system = ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr;
    if (!list || !system)
        return;
    list->SetCellText(0, 0, system->DisplayName());
    auto* pool = static_cast<UResourcePool*>(system->FindFirstOfKind(KIND_RESOURCEPOOL));
    // The search goes down the tree and may return a pool that belongs to something inside the
    // system, so the parent is compared as well.
    if (!pool || pool->Parent() != system) {
        // A system without a pool of its own has no figures: the last system's (or the last
        // game's) must not stand beside its name.
        for (int row = 1; row <= 2; ++row)
            for (int column = 1; column <= 3; ++column)
                list->SetCellText(column, row, "");
        return;
    }
    list->SetCellValue(1, 1, pool->STOCK, 0.0f);
    // The balance is production minus consumption: 12 produced and 15 consumed gives -3, a
    // shrinking stock.
    list->SetCellValue(2, 1, pool->stockProduced - pool->stockConsumed, 0.0f);
    list->SetCellValue(3, 1, pool->stockCapacity, 0.0f);
    list->SetCellValue(1, 2, pool->ENERGY, 0.0f);
    list->SetCellValue(2, 2, pool->energyProduced - pool->energyConsumed, 0.0f);
    list->SetCellValue(3, 2, pool->energyCapacity, 0.0f);
}

// ---- planet --------------------------------------------------------------------------------

GIPlanetPanel::GIPlanetPanel(GIInterface* screen) : GIInfoPanel(screen)
{
    AddMember("planet_shape");
    fleetButt = dynamic_cast<DGuiButton*>(AddMember("planet_fleetButt"));
    frame1 = AddMember("planet_frame1");
    border1 = AddMember("planet_border1");
    line3 = AddMember("planet_line3");
    AddMember("planet_fbuttline");
    AddMember("planet_cbuttline");
    AddMember("planet_line1");
    AddMember("planet_colbutt");
    list1 = ListIn(frame1, "planet_list1");
    list2 = ListIn(border1, "planet_list2");
    // The colony frame is looked up but not added as a member, so the panel's Show and Hide do not
    // reach it, and Fill and Hide have to switch it themselves.
    colFrame = WindowComponent(screen, "planet_colframe");
    colSelect = ListIn(colFrame, "planet_colSelect");
    colProg = dynamic_cast<DGuiStatus*>(FindPanelChild(colFrame, "planet_colProg"));
    DisableAllRows(list1);
    DisableAllRows(list2);
    if (colSelect) {
        const char* rows[] = {"GS_scilab", "GS_indbase", "GS_syard", "GS_prodbase"};
        for (int r = 0; r < 4; ++r)
            SetCellKey(colSelect, 0, r, rows[r]);
        colSelect->def.z = 500.0f;
    }
}

// The colony frame is not a member, so without the extra call it would stay on screen after the
// panel closes.
void GIPlanetPanel::Hide()
{
    GIInfoPanel::Hide();
    ShowIf(colFrame, false);
}

void GIPlanetPanel::SetPlanet(UCelestial* celestial)
{
    planet = celestial;
    Fill();
}

void GIPlanetPanel::Clear()
{
    planet = nullptr;
    Hide();
}

void GIPlanetPanel::Fill()
{
    // Show brings back every member, including parts an earlier planet had hidden; the steps below
    // then only take away what does not fit this planet.
    Show();
    if (!planet) {
        Hide();
        return;
    }
    SetCellKey(list1, 0, 0, "GS_inf_name");
    if (list1)
        list1->SetCellText(1, 0, planet->DisplayName());
    SetCellKey(list1, 0, 1, "GS_pi_yearsen");
    SetCellFormat(list1, 1, 1, "%.3f", planet->YearsEnergy);
    SetCellKey(list1, 0, 2, "GS_pi_yearstock");
    SetCellFormat(list1, 1, 2, "%.3f", planet->YearsStock);
    SetCellKey(list1, 0, 3, "GS_pi_moralfact");
    SetCellFormat(list1, 1, 3, "%.3f", planet->MoralFactor);
    // The order of the table is the order of the rows, and the loop bound of 6 has to match its
    // length.
    const struct {
        const char* key;
        float value;
    } rows2[] = {{"GS_pi_orbitrad", planet->OrbitRad}, {"GS_pi_yearlen", planet->YearLength},
                 {"GS_pi_radius", planet->Radius},     {"GS_pi_mass", planet->Mass},
                 {"GS_pi_gravity", planet->Gravity},   {"GS_pi_daylen", planet->DayLength}};
    for (int r = 0; r < 6; ++r) {
        SetCellKey(list2, 0, r, rows2[r].key);
        SetCellFormat(list2, 1, r, "%.3f", rows2[r].value);
    }

    // The fleet button brings the player's fleet here.
    auto* system = dynamic_cast<GISystem*>(owner);
    // Starts as shown, and each condition can only take the button away: the fleet is already at
    // this planet, it is not in the system the scene shows, or starmapEnabled is off and the
    // planet has no hostiles. The last two apply only when the owner is a GISystem screen.
    bool fleetShown = true;
    if (planet->HasPlayersFleet())
        fleetShown = false;
    if (system) {
        if (!PlayersFleetInSceneSystem())
            fleetShown = false;
        if (!system->starmapEnabled && !HasHostilesAt(planet, nullptr, nullptr))
            fleetShown = false;
    }
    ShowIf(fleetButt, fleetShown);
    // The connecting line goes with its button; when the button stays, Show has already made the
    // line visible.
    if (!fleetShown)
        ShowIf(WindowComponent(owner, "planet_fbuttline"), false);

    // The colony controls.
    bool haveColonyShip = false;
    // Looks through the whole current system for a colony ship that is not yet busy founding,
    // since one may still be away from this planet.
    if (UEntity* here = ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr) {
        EntityList ships;
        here->CollectOfKind(KIND_COLONYSHIP, &ships);
        for (UEntity* e : ships)
            if (!static_cast<UColonyShip*>(e)->founding)
                haveColonyShip = true;
    }
    DGuiComponent* cbuttLine = WindowComponent(owner, "planet_cbuttline");
    DGuiComponent* colButt = WindowComponent(owner, "planet_colButt");
    if (planet->CanStartColony(haveColonyShip)) {
        // With a colony ship already at the planet, the choice of colony replaces the button and
        // its line.
        if (planet->FindOfKind(KIND_COLONYSHIP)) {
            ShowIf(colFrame, true);
            ShowIf(colSelect, true);
            ShowIf(colProg, false);
            ShowIf(cbuttLine, false);
            ShowIf(colButt, false);
        } else {
            // No colony ship stands at this planet, so the button and its line stay as Show left
            // them and only the frame goes. The return below keeps the later code from hiding
            // them.
            ShowIf(colFrame, false);
        }
        return;
    }
    // From here on no colony can be started, so the button goes and the frame appears only to show
    // a colonization under way.
    ShowIf(cbuttLine, false);
    ShowIf(colButt, false);
    float progress = 0.0f;
    if (planet->GetColonizingProgress(&progress)) {
        ShowIf(colFrame, true);
        ShowIf(colSelect, false);
        if (colProg) {
            colProg->Show();
            colProg->SetTitle("");
            // Progress is counted in percent and the bar takes a fraction: 40 becomes 0.4.
            colProg->SetValues(progress / 100.0f, 0.0f);
        }
    } else {
        ShowIf(colFrame, false);
    }
}

// ---- mission -------------------------------------------------------------------------------

GIMissionPanel::GIMissionPanel(GIInterface* screen) : GIInfoPanel(screen)
{
    DGuiComponent* frame = AddMember("Mission_frame");
    AddMember("Mission_accline");
    AddMember("Mission_briefline");
    AddMember("Mission_locline");
    AddMember("mission_acceptButt");
    AddMember("mission_briefButt");
    AddMember("mission_nextloc");
    text = ListIn(frame, "Mission_text");
}

void GIMissionPanel::SetLocation(UCelestial* celestial)
{
    // The current index is left alone here; Fill clamps it to the new place's entries.
    location = celestial;
    Fill();
}

void GIMissionPanel::Clear()
{
    location = nullptr;
    entries.clear();
    Hide();
}

// Builds one entry for each place worth a mission and describes the current one. The planet itself
// comes first, then its visible locations with hostiles, then a conduit with a story mission. Show
// runs first, so the buttons hidden below reappear on the next fill whenever they apply again.
void GIMissionPanel::Fill()
{
    Show();
    entries.clear();
    if (!location) {
        Hide();
        return;
    }
    int race = -1, count = 0;
    if (HasHostilesAt(location, &race, &count))
        entries.push_back({race, count, location});
    EntityList places;
    CollectVisibleLocations(location, &places);
    for (UEntity* place : places) {
        // Reset for each place, so the race and count of the place before cannot carry over.
        race = -1;
        count = 0;
        if (HasHostilesAt(place, &race, &count))
            entries.push_back({race, count, place});
    }
    // Race -1 marks an entry without a hostile race; the text below then uses the story line.
    if (UConduit* conduit = location->FindConduit(); conduit && conduit->hasStoryMission)
        entries.push_back({-1, 0, conduit});
    if (entries.empty()) {
        Hide();
        return;
    }
    // With a single entry there is nothing to step through, so the button for the next place goes.
    if (entries.size() == 1) {
        ShowIf(WindowComponent(owner, "Mission_locline"), false);
        ShowIf(WindowComponent(owner, "mission_nextloc"), false);
    }
    // The index outlives a change of planet: if it stood at 2 and the new planet has one entry, it
    // becomes 0. The return on an empty list above keeps the upper bound from falling below 0.
    current = std::clamp(current, 0, static_cast<int>(entries.size()) - 1);
    const Entry& e = entries[static_cast<size_t>(current)];
    // "%s ships here." with the race's name; a story mission without a hostile race has a
    // line of its own.
    URace* r = g_universe && e.race >= 0 ? g_universe->RaceRecord(e.race) : nullptr;
    std::string line = TextList::Lookup(r ? "GS_shipshere" : "GS_storyhere");
    // The name is put in by hand and the text is not used as a format string, so a translation
    // without "%s" is simply shown as it is. The 2 is the length of the placeholder.
    if (const size_t at = line.find("%s"); r && at != std::string::npos)
        line.replace(at, 2, TextList::Lookup(r->Name));
    if (text)
        text->SetColumnText(0, line.c_str(), 0);
    // Only a story mission has a briefing: raiders holding a place have none to read.
    const bool briefed = e.place && e.place->hasStoryMission != 0;
    ShowIf(WindowComponent(owner, "Mission_briefline"), briefed);
    ShowIf(WindowComponent(owner, "mission_briefButt"), briefed);
    // Accepting needs the player's fleet in the shown system; Accept makes the same test before it
    // acts.
    if (!PlayersFleetInSceneSystem()) {
        ShowIf(WindowComponent(owner, "Mission_accline"), false);
        ShowIf(WindowComponent(owner, "mission_acceptButt"), false);
    }
}

void GIMissionPanel::Accept()
{
    if (entries.empty() || !ScreenView::Main() || !g_universe)
        return;
    UEntity* place = entries[static_cast<size_t>(std::clamp(current, 0, static_cast<int>(entries.size()) - 1))].place;
    // Only where the panel offers it: without a fleet of the player's in the system (its last
    // ship taken out of it, say) nobody would go, or a fleet of another system would be
    // whisked there; the place's battle would open with none of the player's ships.
    UFleet* fleet = FindFleetOfRace(g_universe->PlayersRace());
    if (!fleet || !PlayersFleetInSceneSystem())
        return;
    // The fleet is moved before the view goes down, so it already stands at the place when the
    // view arrives. A fleet that is there already is not attached again.
    if (fleet->Parent() != place)
        fleet->SetParent(place, 0);
    ScreenView::Main()->GoDownToFleet(place);
}

void GIMissionPanel::Brief()
{
    // Shows the view's briefing screen for the current place, when it has one.
    GIBriefing* briefing = ScreenView::Main() ? ScreenView::Main()->briefingScreen : nullptr;
    // While the briefing is on screen, a second request is ignored and its location stays
    // unchanged.
    if (!briefing || entries.empty() || briefing->visible)
        return;
    UEntity* place = entries[static_cast<size_t>(std::clamp(current, 0, static_cast<int>(entries.size()) - 1))].place;
    if (!place || !place->hasStoryMission)
        return;
    // The place is set before Show, so the screen opens with the right location in hand.
    briefing->location = place;
    briefing->Show();
}

// Steps on and wraps round: with three entries, 2 goes back to 0. Fill then gathers the entries
// afresh and clamps the index, in case there are fewer than before.
void GIMissionPanel::NextLocation()
{
    ++current;
    if (current >= static_cast<int>(entries.size()))
        current = 0;
    Fill();
}

// ---- ship ----------------------------------------------------------------------------------

GIShipPanel::GIShipPanel(GIInterface* screen) : GIInfoPanel(screen)
{
    eqButt = dynamic_cast<DGuiButton*>(AddMember("Ship_eqButt"));
    AddMember("Ship_npcname");
    frame = AddMember("ship_frame");
    DGuiComponent* wborder = AddMember("ship_wborder");
    DGuiComponent* sborder = AddMember("ship_sborder");
    DGuiComponent* specborder = AddMember("ship_specborder");
    DGuiComponent* gborder = AddMember("ship_gborder");
    DGuiComponent* npcborder = npcBorder = AddMember("ship_npcborder");
    AddMember("ship_line1");
    eqbLine = AddMember("ship_eqbline");
    colInfoLine = AddMember("ship_cinfoline");
    colInfo = AddMember("ship_colinfo");
    fleetButt = AddMember("ship_fleet");
    projButt = AddMember("ship_projbutt");
    nameList = ListIn(frame, "Ship_name");
    hp = dynamic_cast<DGuiStatus*>(FindPanelChild(frame, "Ship_hp"));
    mesh = dynamic_cast<DGuiMesh*>(FindPanelChild(frame, "ship_mesh"));
    weap1 = ListIn(wborder, "Ship_weap1");
    weap2 = ListIn(wborder, "Ship_weap2");
    shield = ListIn(sborder, "Ship_shield");
    spec = ListIn(specborder, "Ship_spec");
    gear = ListIn(gborder, "Ship_gear");
    // The component names count from 1 while the array counts from 0, so npcButtons[0] is
    // "Ship_npcButt1". Entries not found stay null.
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ship_npcbord%d", i + 1);
        if (DGuiComponent* b = FindPanelChild(npcborder, name))
            b->def.z = 100.0f;
        std::snprintf(name, sizeof name, "Ship_npcButt%d", i + 1);
        npcButtons[i] = FindPanelChild(npcborder, name);
        if (npcButtons[i])
            npcButtons[i]->def.z = 500.0f;
    }
    DGuiComponent* colBord = FindPanelChild(colInfo, "ship_colbord");
    colText = ListIn(colBord, "ship_coltext");
    colProgress = dynamic_cast<DGuiStatus*>(FindPanelChild(colBord, "ship_colprogr"));
    if (hp)
        hp->SetTitle(TextList::Lookup("GS_hull"));
    if (eqButt) {
        eqButt->def.z = 500.0f;
        if (eqButt->title)
            eqButt->title->SetText(TextList::Lookup("GS_equip"));
    }
    for (DGuiListBox* list : {nameList, weap1, weap2, shield, gear, spec, colText})
        DisableAllRows(list);
    Move(10.0f, 100.0f);
    // The model turns close and lit from the side.
    if (mesh && mesh->view) {
        mesh->view->cameraDistance = 2.0f;
        mesh->view->cameraDirection[0] = 1000.0f;
        mesh->view->cameraDirection[1] = 0.0f;
        mesh->view->cameraDirection[2] = 0.0f;
    }
}

void GIShipPanel::SetEntity(UEntity* e)
{
    entity = e;
    Fill();
}

// The device vectors are emptied too, so no pointers to the last ship's devices are left behind.
void GIShipPanel::Clear()
{
    entity = nullptr;
    for (std::vector<UDevice*>* devices : {&weapons, &shields, &gearList, &special})
        devices->clear();
    Hide();
}

void GIShipPanel::Fill()
{
    Show();
    // Colonies pass this test as well and go through the same ship part first; their own figures
    // follow at the end. Anything else, or null, hides the panel.
    auto* ship = entity && entity->IsKind(KIND_SHIP) ? static_cast<UShip*>(entity) : nullptr;
    if (!ship) {
        Hide();
        return;
    }
    FillShipInfo(nameList, ship);
    // HPrecent counts the hull's damage in hit points: the bar shows what is left of the
    // class's hull (a new ship stands at 100 %).
    if (hp) {
        // With a class hull of 200 and damage of 50 the bar shows 1 - 50/200 = 0.75. A missing
        // class or a hull of zero falls back to 100, which avoids a division by zero, and the
        // clamp keeps the bar within 0 and 1 when damage exceeds the hull.
        const float most = ship->shipClass && ship->shipClass->HPmax > 0.0f ? ship->shipClass->HPmax : 100.0f;
        hp->SetValues(std::clamp(1.0f - ship->HPrecent / most, 0.0f, 1.0f), 0.0f);
    }
    // The lists and the panel's own device vectors are filled in one pass, so a row can be traced
    // back to its device.
    FillDeviceLists(ship, weap1, weap2, shield, gear, spec, &weapons, &shields, &gearList, &special);
    if (mesh)
        mesh->SetMesh(ship->shipClass ? ship->shipClass->Mesh.c_str() : "");
    FillCrew();

    // The equipment needs a colony of the player in the system.
    bool equip = false;
    // The button is offered only on the system screen; under any other owner equip stays false.
    if (dynamic_cast<GISystem*>(owner)) {
        UEntity* system = ScreenView::Main() ? ScreenView::Main()->CurrentSystem() : nullptr;
        equip = system && g_universe && system->FindOwnedExact(KIND_COLONY, g_universe->PlayersRace());
    }
    ShowIf(eqButt, equip);
    if (!equip)
        ShowIf(eqbLine, false);

    // The project button is for colonies, and the fleet button for every other ship except a
    // flagship.
    const bool colony = ship->kind == KIND_COLONY;
    ShowIf(projButt, colony);
    ShowIf(fleetButt, !colony && ship->kind != KIND_FLAGSHIP);
    if (!colony) {
        ShowIf(colInfo, false);
        ShowIf(colInfoLine, false);
        // The rest reads colony fields through a cast to UColony, so other ships must leave here.
        return;
    }
    auto* c = static_cast<UColony*>(ship);
    SetCellKey(colText, 0, 0, "GS_inf_moral");
    SetCellFormat(colText, 1, 0, "%.3f", c->Moral);
    EntityCommand recompute(CMD_COLONY_MORALE);
    c->HandleCommand(&recompute);
    // The colony answers by writing into the query object, whose energy and stock fill rows 1 and
    // 2.
    ProducerOfferQuery offer;
    c->HandleQuery(&offer);
    SetCellKey(colText, 0, 1, "GS_inf_enprod");
    SetCellFormat(colText, 1, 1, "%.3f", offer.energy);
    SetCellKey(colText, 0, 2, "GS_inf_resprod");
    SetCellFormat(colText, 1, 2, "%.3f", offer.stock);
    // Null when the colony has no project; the usage rows and the bar then get zeros, so figures
    // of the colony shown before do not stay.
    UWork* work = c->FindWork();
    SetCellKey(colText, 0, 3, "GS_inf_enuse");
    SetCellKey(colText, 0, 4, "GS_inf_resuse");
    if (work) {
        SetCellFormat(colText, 1, 3, "%.3f", work->ActEnergy);
        SetCellFormat(colText, 1, 4, "%.3f", work->ActStock);
    } else if (colText) {
        colText->SetCellText(1, 3, "0");
        colText->SetCellText(1, 4, "0");
    }
    if (colProgress) {
        if (work) {
            colProgress->SetTitle(work->DisplayName());
            // Work progress is kept in percent and scaled to fractions, so 30 becomes 0.3. The
            // earlier progress is passed beside the present one.
            colProgress->SetValuesPercent(work->PrevProgress / 100.0f, work->Progress / 100.0f, work->Progress / 100.0f);
        } else {
            colProgress->SetTitle(TextList::Lookup("No project"));
            colProgress->SetValues(0.0f, 0.0f);
        }
    }
}

// Each crew button stands for the member who holds that place (the mouse over it shows the
// member, a drag takes the member to another ship) and carries the member's name; a place
// nobody holds has no button, and a ship nobody serves on says so in the frame's title.
void GIShipPanel::FillCrew()
{
    // Counts the members before looking at the buttons, so the title is right even when a button
    // is missing from the window.
    int aboard = 0;
    for (int i = 0; i < 3; ++i) {
        UEntity* npc = entity ? entity->GetNpc(i) : nullptr;
        if (npc)
            ++aboard;
        auto* button = dynamic_cast<DGuiButton*>(npcButtons[i]);
        if (!button)
            continue;
        // The name is written only for a place that is held; a hidden button may keep its old
        // text, which is replaced before it is shown again.
        if (npc && button->title)
            button->title->SetText(npc->DisplayName());
        ShowIf(button, npc != nullptr);
    }
    if (auto* border = dynamic_cast<DGuiBounder*>(npcBorder))
        border->SetTitle(TextList::Lookup(aboard ? "GS_crew" : "GS_nocrew"));
}

// ---- NPC -----------------------------------------------------------------------------------

GINpcPanel::GINpcPanel(GIInterface* screen) : GIInfoPanel(screen)
{
    border = FindPanelChild(AddMember("npc_info"), "npc_border");
}

// Null is stored and ends the call there: the panel is neither refilled nor hidden.
void GINpcPanel::SetNpc(UNpc* n)
{
    npc = n;
    if (!npc)
        return;
    Show();
    FillNpcInfo(border, npc);
}

void GISystemNpcPanel::SetNpc(UNpc* n)
{
    // The position is set before the base class shows the panel, so it opens in its place. Null
    // leaves the position alone.
    if (n)
        Move(365.0f, 500.0f);
    GINpcPanel::SetNpc(n);
}

// ---- device information --------------------------------------------------------------------

GIEquipInfoPanel::GIEquipInfoPanel(GIInterface* screen) : GIInfoPanel(screen)
{
    AddMember("equip_dpicborder");
    DGuiComponent* infoBorder = AddMember("equip_dinfoborder");
    info = dynamic_cast<DGuiListBox*>(AddMember("equip_dinfo"));
    picture = dynamic_cast<DGuiMesh*>(AddMember("equip_devpic"));
    AddMember("equip_line11");
    SetFrameTitle(infoBorder, "EQ_devinfotitle");
    // The description list may be a component of the window or a child of the info border, so the
    // border is searched when the first lookup finds no list box.
    if (!info)
        info = ListIn(infoBorder, "equip_dinfo");
}

// A null type hides the panel and leaves the old picture and text in place; the next device
// overwrites them.
void GIEquipInfoPanel::SetDevice(UDeviceType* type)
{
    Show();
    if (!type) {
        Hide();
        return;
    }
    if (picture) {
        picture->SetMesh(type->Mesh.c_str());
        picture->Show();
    }
    if (info)
        info->SetColumnText(0, type->GetDescription(), 0);
}
