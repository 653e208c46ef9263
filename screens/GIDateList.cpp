#include "screens/GIDateList.h"

#include "engine/TextList.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiContainer.h"
#include "gui/DGuiEditBox.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GISystem.h"
#include "screens/ScreenView.h"
#include "strategy/UColony.h"
#include "strategy/UDeviceType.h"
#include "strategy/UEntity.h"
#include "strategy/UHistoryEvent.h"
#include "strategy/UInventable.h"
#include "strategy/UNpc.h"
#include "strategy/UResourcePool.h"
#include "strategy/URaceUnit.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <utility>

namespace {

std::string Format(const char* format, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, double(value));
    return text;
}

const char* Text(const char* key) { return TextList::Lookup(key); }

// Where an entity of the player is: its celestial body, else its conduit, else its star
// system, with the system added to a body ("Ashmere, Cinderfall").
std::string PlaceOf(UEntity* entity)
{
    UEntity* system = entity->FindAncestor(KIND_SYSTEM);
    UEntity* place = entity->FindAncestor(KIND_CELESTIAL);
    if (!place)
        place = entity->FindAncestor(KIND_CONDUIT);
    std::string text;
    if (place)
        text = place->DisplayName();
    if (system && system != place) {
        if (!text.empty())
            text += ", ";
        text += system->DisplayName();
    }
    return text;
}

// The state of a research or building record.
std::string StateOf(const UInventable& record)
{
    if (record.Progress >= 100.0f)
        return Text("DL_known");
    // Only the player's own work is told (what others research stays their secret); a
    // workshop works for its colony.
    UEntity* owner = record.running ? record.runningPlace : nullptr;
    if (owner && RaceOf(owner) < 0)
        owner = owner->FindAncestor(KIND_COLONY);
    if (owner && RaceOf(owner) == g_universe->PlayersRace()) {
        char text[160];
        std::snprintf(text, sizeof text, "%s %s", Text("DL_inwork"), record.runningPlace->DisplayName());
        return text;
    }
    return Text(record.available ? "DL_open" : "DL_locked");
}

// The colony of the player's where a record can be taken up: the one that has it in work,
// else the first whose project page offers it; null for a record that is known, or that no
// colony of the player's may start.
UEntity* ColonyFor(UInventable& record)
{
    if (record.Progress >= 100.0f)
        return nullptr;
    const int player = g_universe->PlayersRace();
    if (UEntity* place = record.running ? record.runningPlace : nullptr) {
        UEntity* colony = place->kind == KIND_COLONY ? place : place->FindAncestor(KIND_COLONY);
        if (colony && RaceOf(colony) == player)
            return colony;
    }
    EntityList colonies;
    g_universe->CollectOfKind(KIND_COLONY, &colonies);
    for (UEntity* colony : colonies) {
        if (colony->removed || RaceOf(colony) != player)
            continue;
        MakeableListsQuery offer;
        colony->HandleQuery(&offer);
        for (const std::vector<UInventable*>* list : {&offer.theories, &offer.constructions, &offer.designs})
            if (std::find(list->begin(), list->end(), &record) != list->end())
                return colony;
    }
    return nullptr;
}

void AddRecord(std::vector<GIDateList::Row>& rows, std::vector<GIDateList::Lead>* leads, UInventable& record)
{
    if (!record.IsDefined() || record.bNotReallyInventable)
        return;
    rows.push_back({Text(record.Name), Format("%.0f%%", record.Progress), StateOf(record)});
    if (leads)
        leads->push_back({ColonyFor(record), true, &record});
}

// The player's entities of one kind (exactly that kind), in tree order.
void CollectPlayers(int kind, EntityList& out)
{
    EntityList all;
    g_universe->CollectOfKind(kind, &all);
    for (UEntity* e : all)
        if (!e->removed && RaceOf(e) == g_universe->PlayersRace())
            out.Append(e);
}

void SetText(DGuiListBox* list, int column, int row, const std::string& text)
{
    list->SetCellText(column, row, text.c_str());
}

} // namespace

bool GIDateList::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    frame = dynamic_cast<DGuiBounder*>(window->FindComponent("datelist_frame"));
    head = dynamic_cast<DGuiListBox*>(window->FindComponent("datelist_head"));
    rows = dynamic_cast<DGuiListBox*>(window->FindComponent("datelist_rows"));
    if (!frame || !head || !rows)
        return false;
    capacity = std::max(rows->RowCount(), 1);
    return true;
}

GIDateList::Row GIDateList::Heads(int page)
{
    static const char* const heads[6][kColumns] = {
        {"DL_year", "DL_event", "DL_about"},      {"DL_theory", "DL_progress", "DL_state"},
        {"DL_technology", "DL_progress", "DL_state"}, {"DL_craft", "DL_class", "DL_where"},
        {"DL_character", "DL_age", "DL_where"},   {"DL_colony", "DL_type", "DL_where"},
    };
    Row row;
    if (page < 1 || page > 6)
        return row;
    for (int c = 0; c < kColumns; ++c)
        row[size_t(c)] = heads[page - 1][c];
    return row;
}

std::vector<GIDateList::Row> GIDateList::CollectRows(int page, std::vector<Lead>* leads)
{
    std::vector<Row> list;
    if (leads)
        leads->clear();
    if (!g_universe)
        return list;
    UUniverse& universe = *g_universe;
    // Every row of a page leads nowhere unless it says otherwise.
    auto nowhere = [&] {
        if (leads)
            leads->resize(list.size());
    };
    switch (page) {
    case 1: // the history, newest first
        for (auto it = universe.history.rbegin(); it != universe.history.rend(); ++it) {
            UHistoryEvent* event = it->get();
            UEntity* about = event->AboutEntity();
            list.push_back({Format("%.0f", event->year), Text(event->GetTitle()),
                            about ? std::string(about->DisplayName()) : event->UENAME});
        }
        nowhere();
        break;
    case 2:
        for (size_t i = 0; i < size_t(UUniverse::kTheories); ++i)
            AddRecord(list, leads, universe.theories[i]);
        break;
    case 3:
        for (size_t i = 0; i < size_t(UUniverse::kShipClasses); ++i)
            AddRecord(list, leads, universe.shipClasses[i]);
        for (size_t i = 0; i < size_t(UUniverse::kDeviceTypes); ++i)
            AddRecord(list, leads, universe.deviceTypes[i]);
        break;
    case 4: {
        EntityList ships;
        for (int kind : {KIND_FLAGSHIP, KIND_SHIP, KIND_COLONYSHIP})
            CollectPlayers(kind, ships);
        for (UEntity* e : ships) {
            auto* ship = static_cast<UShip*>(e);
            // A ship lost in battle may drift where it was beaten, a wreck: it is no craft of
            // the player's any more (the system view and the fleet box leave it out too).
            if (ship->IsWreck())
                continue;
            list.push_back({ship->DisplayName(), ship->shipClass ? Text(ship->shipClass->Name) : "", PlaceOf(ship)});
            if (leads)
                leads->push_back({ship, false, nullptr});
        }
        break;
    }
    case 5: {
        EntityList npcs;
        CollectPlayers(KIND_NPC, npcs);
        for (UEntity* e : npcs) {
            UEntity* holder = e->parent;
            std::string where = holder && holder->kind != KIND_UNIVERSE ? holder->DisplayName() : "";
            list.push_back({e->DisplayName(), Format("%.0f", static_cast<UNpc*>(e)->Age), where});
        }
        nowhere();
        break;
    }
    case 6: {
        EntityList colonies;
        CollectPlayers(KIND_COLONY, colonies);
        for (UEntity* e : colonies) {
            auto* colony = static_cast<UColony*>(e);
            list.push_back({colony->DisplayName(), Text(colony->GetTypeName()), PlaceOf(colony)});
            if (leads)
                leads->push_back({colony, true, nullptr});
        }
        break;
    }
    default:
        break;
    }
    return list;
}

void GIDateList::ShowPage(int newPage)
{
    page = newPage;
    if (page < 1 || page > 6) {
        Hide();
        return;
    }
    if (!frame || !head || !rows)
        return;
    static const char* const titles[6] = {"DB_events", "DB_theories", "DB_technologies",
                                         "DB_crafts", "DB_npcs",     "DB_colonies"};
    frame->SetTitle(Text(titles[page - 1]));
    const Row heads = Heads(page);
    head->ClearTexts();
    for (int c = 0; c < kColumns; ++c)
        head->SetCellText(c, 0, Text(heads[size_t(c)].c_str()));

    std::vector<Row> list = CollectRows(page, &leads);
    // "None" and "n more" lead nowhere.
    if (list.empty()) {
        list.push_back({Text("DL_none"), "", ""});
        leads.assign(1, Lead{});
    }
    if (int(list.size()) > capacity) {
        const size_t rest = list.size() - size_t(capacity - 1);
        list.resize(size_t(capacity - 1));
        list.push_back({TextList::WithNumber(Text("DL_more"), static_cast<long long>(rest)), "", ""});
        leads.resize(size_t(capacity - 1));
        leads.push_back(Lead{});
    }
    leads.resize(list.size());
    rows->ClearTexts();
    rows->SetRowCount(int(list.size()));
    for (size_t r = 0; r < list.size(); ++r) {
        for (int c = 0; c < kColumns; ++c)
            SetText(rows, c, int(r), list[r][size_t(c)]);
        // A row that leads somewhere takes a click; the rest are for reading.
        if (leads[r].entity)
            rows->EnableRow(int(r));
        else
            rows->DisableRow(int(r));
    }
    if (!visible)
        Show();
}

bool GIDateList::OnCommand(int code, const char* name, uint32_t event)
{
    if (GIInterface::OnCommand(code, name, event))
        return true;
    if (code != 102 || !name || strcasecmp(name, "datelist_rows") != 0 || (event & 0xFFFF) != 3007)
        return false;
    Follow(static_cast<int>(event >> 16));
    return true;
}

void GIDateList::Follow(int row)
{
    if (row < 0 || row >= static_cast<int>(leads.size()) || !leads[size_t(row)].entity)
        return;
    const Lead lead = leads[size_t(row)];
    ScreenView* view = ScreenView::Main();
    GISystem* system = SystemScreen();
    if (!view || !system)
        return;
    // The page closes and the view it covered comes back, then goes where the row leads.
    if (view->date)
        view->date->SetPage(0);
    system->Present(lead.entity, lead.projects, lead.project);
}
