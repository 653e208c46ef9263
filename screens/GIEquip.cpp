/*
 * Refits one ship by moving device types between two kinds of lists and the ship's slots. OnShow
 * picks the ship and the tactical scene, then fills the device lists and the slot list from that
 * ship. List events arrive in OnCommand, which starts a drag, drops it or mounts directly; Mount
 * and Unmount change the ship and its cargo between BeginRefit and EndRefit. The slot list is
 * refilled after such a change, because its rows are copies of the ship's state. The scene pointer
 * is kept from OnShow and compared with the main view's current scene before later use.
 */
#include "screens/GIEquip.h"

#include "_game/ASystem.h"
#include "_game/DPlanet.h"
#include "_game/GVSpace.h"
#include "_game/GameApplication.h"
#include "engine/TextList.h"
#include "engine/DSpace.h"
#include "gui/DGuiBounder.h"
#include "gui/DGuiComponent.h"
#include "gui/DGuiListBox.h"
#include "gui/DGuiWindow.h"
#include "screens/GIDate.h"
#include "screens/GIDragDrop.h"
#include "screens/GISystem.h"
#include "screens/GISystemPanels.h"
#include "strategy/UCelestial.h"
#include "strategy/UDevice.h"
#include "strategy/UDeviceType.h"
#include "strategy/UShip.h"
#include "strategy/UShipClass.h"
#include "strategy/UUniverse.h"
#include "tactics/TScene.h"
#include "tactics/TShip.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {

constexpr float kEquipTurnPerUnit = 0.007853982f;
constexpr float kZoomPerUnit = 0.014285714f;
constexpr float kZoomPerWheel = 0.0025f;

const char* const kListNames[4] = {"equip_weap2", "equip_shield2", "equip_gear2", "equip_spec2"};
const char* const kBorderNames[4] = {"equip_wborder2", "equip_sborder2", "equip_gborder2", "equip_spborder2"};

bool IsNamed(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Mouse movement is divided by this, so a missing or non-positive scale falls back to 1.
float EquipUiScale()
{
    GameApplication* app = g_gameApplication;
    return app && app->space && app->space->uiScale > 0.0f ? app->space->uiScale : 1.0f;
}

const char* TypeName(const UDeviceType* type) { return type ? TextList::Lookup(type->Name) : ""; }

GIDate* EquipDateBar() { return g_mainView ? g_mainView->date : nullptr; }
GIDragDrop* DragScreen() { return g_mainView ? g_mainView->dragScreen : nullptr; }

} // namespace

// ---- the device type lists -------------------------------------------------------------------

GIEquipSlotsPanel::GIEquipSlotsPanel(GIInterface* screen) : GIInfoPanel(screen)
{
    // A border or list that is not found leaves a null entry here; GIEquip::Init checks for that
    // and fails.
    for (int i = 0; i < 4; ++i) {
        auto* border = dynamic_cast<DGuiBounder*>(AddMember(kBorderNames[i]));
        lists[i] = border ? dynamic_cast<DGuiListBox*>(border->FindChild(kListNames[i])) : nullptr;
    }
    for (const char* line : {"equip_line4", "equip_line5", "equip_line6"})
        AddMember(line);
    Move(800.0f, 110.0f);
}

// Two gates: the class must allow this very type, and at least one usable slot must accept its
// group. Occupied slots count too, so a type stays listed when the ship is full; SlotTakes is the
// stricter test for a single slot. The id is checked first because it indexes allowedDevices.
bool GIEquipSlotsPanel::ClassTakes(UShip* s, UDeviceType* type)
{
    if (!s || !s->shipClass || !type || type->id < 1 || type->id >= UShipClass::kDeviceTypes)
        return false;
    if (!s->shipClass->allowedDevices[type->id])
        return false;
    for (int slot = 1; slot < UShip::kSlots; ++slot)
        if (s->shipClass->SlotUsable(slot) && s->shipClass->SlotAllows(slot, type->Group))
            return true;
    return false;
}

void GIEquipSlotsPanel::SetShip(UShip* s)
{
    ship = s;
    Fill();
}

// Rebuilds types and the visible rows together. Row n of list i must stay types[i][n], since
// selections and clicks are turned back into types by that index alone.
void GIEquipSlotsPanel::Fill()
{
    if (!ship) {
        Hide();
        return;
    }
    Show();
    // Cleared before the universe is checked, so without a universe the lists end up empty instead
    // of showing the previous ship's types.
    for (int i = 0; i < 4; ++i) {
        types[i].clear();
        if (lists[i]) {
            lists[i]->ClearTexts();
            lists[i]->SetRowCount(0);
            lists[i]->SelectRow(-1);
        }
    }
    if (!g_universe)
        return;
    for (int index = 0; index < UDeviceType::kCount; ++index) {
        UDeviceType* type = g_universe->GetDeviceType(index);
        if (!type || type->id == 0 || type->Progress < 100.0f || type->Category < 1 || type->Category > 4)
            continue;
        // Another people's device is not the player's shipyards' to fit.
        if (type->Alien)
            continue;
        if (!ClassTakes(ship, type))
            continue;
        // The standard devices every race starts with are known without being inventable:
        // no project ever "starts" for them, yet they are the shipyards' to fit.
        if (!type->bNotReallyInventable && !type->CheckAvailable())
            continue;
        // Categories run from 1 to 4 and the lists from 0 to 3: category 3 goes to types[2], the
        // gear list. The range check above keeps this index valid.
        types[type->Category - 1].push_back(type);
    }
    for (int i = 0; i < 4; ++i) {
        DGuiListBox* list = lists[i];
        if (!list)
            continue;
        list->SetRowCount(int(types[i].size()));
        for (size_t row = 0; row < types[i].size(); ++row) {
            list->SetCellText(0, int(row), TypeName(types[i][row]));
            list->EnableRow(int(row));
        }
    }
}

// The lists are searched in order, so a selection in an earlier list hides one in a later list. An
// empty list is passed over and the row is clamped to the last type, so callers may index types
// with the result unchecked: row 7 in a list of 5 becomes row 4.
bool GIEquipSlotsPanel::Selection(int& which, int& row) const
{
    for (int i = 0; i < 4; ++i) {
        int r = -1;
        if (lists[i] && lists[i]->GetSelectedRow(&r) && r >= 0 && !types[i].empty()) {
            which = i;
            row = std::min(r, int(types[i].size()) - 1);
            return true;
        }
    }
    return false;
}

UDeviceType* GIEquipSlotsPanel::SelectedType() const
{
    int which = 0, row = 0;
    return Selection(which, row) ? types[which][size_t(row)] : nullptr;
}

DGuiComponent* GIEquipSlotsPanel::SelectedCell() const
{
    int which = 0, row = 0;
    return Selection(which, row) ? lists[which]->GetCell(0, row) : nullptr;
}

void GIEquipSlotsPanel::Deselect()
{
    for (DGuiListBox* list : lists)
        if (list)
            list->SelectRow(-1);
}

// Works from the event's list name and row and ignores the selection, so it still answers after
// Deselect.
UDeviceType* GIEquipSlotsPanel::TypeAt(const char* name, int row) const
{
    for (int i = 0; i < 4; ++i)
        if (IsNamed(name, kListNames[i]))
            return row >= 0 && row < int(types[i].size()) ? types[i][size_t(row)] : nullptr;
    return nullptr;
}

bool GIEquipSlotsPanel::IsDeviceList(const char* name) const
{
    for (const char* n : kListNames)
        if (IsNamed(name, n))
            return true;
    return false;
}

// ---- the slot list ----------------------------------------------------------------------------

GIEquipSlotList::GIEquipSlotList(GIInterface* screen, DGuiBounder* frame, DGuiListBox* rows)
    : owner(screen), border(frame), list(rows)
{
    // Zero is a real row, so slots without a row need -1.
    std::fill(std::begin(rowOfSlot), std::end(rowOfSlot), -1);
}

bool GIEquipSlotList::SlotTakes(UShip* s, int slot, UDeviceType* type)
{
    // Slot 0 holds no device: an AddDevice for it means "any free slot".
    if (!s || !s->shipClass || !type || slot < 1 || slot >= UShip::kSlots || s->slots[slot])
        return false;
    return s->shipClass->SlotUsable(slot) && s->shipClass->SlotAllows(slot, type->Group);
}

// Numbers only the usable slots, so row and slot differ as soon as one is skipped. If just slots
// 1, 3 and 4 are usable, they get rows 0, 1 and 2, and rowOfSlot[3] is 1. The selection is lost
// with the old rows, so anything read from it must be fetched before this call.
void GIEquipSlotList::Fill(UShip* s)
{
    ship = s;
    std::fill(std::begin(rowOfSlot), std::end(rowOfSlot), -1);
    if (!list)
        return;
    list->SelectRow(-1);
    list->ClearTexts();
    list->SetRowCount(0);
    int rows = 0;
    for (int slot = 0; ship && slot < UShip::kSlots; ++slot) {
        if (!ship->IsSlotUsable(slot))
            continue;
        UDevice* device = ship->slots[slot];
        char text[160];
        // A long device name is cut to fit the buffer and still ends in a null.
        std::snprintf(text, sizeof text, "%d. %s", slot,
                      device && device->deviceType ? TypeName(device->deviceType) : TextList::Lookup("EQ_empty"));
        list->SetRowCount(rows + 1);
        list->SetCellText(0, rows, text);
        list->EnableRow(rows);
        rowOfSlot[slot] = rows++;
    }
    if (border)
        border->FitToContent();
}

int GIEquipSlotList::SlotOfRow(int row) const
{
    // Slots without a row hold -1 in rowOfSlot, so a row of -1 would otherwise match the first of
    // them.
    if (row < 0)
        return -1;
    for (int slot = 0; slot < UShip::kSlots; ++slot)
        if (rowOfSlot[slot] == row)
            return slot;
    return -1;
}

// Goes by the slot's group and not by whether it is free: an occupied slot of the right group
// stays enabled, though Mount refuses it. Fill enables every row it writes, so a highlight has to
// be applied again after it.
void GIEquipSlotList::Highlight(UDeviceType* type)
{
    if (!list)
        return;
    for (int slot = 0; slot < UShip::kSlots; ++slot) {
        const int row = rowOfSlot[slot];
        if (row < 0)
            continue;
        const bool on = !type || (ship && ship->shipClass && ship->shipClass->SlotAllows(slot, type->Group));
        DGuiComponent* cell = list->GetCell(0, row);
        if (on) {
            if (cell)
                cell->Enable();
            list->EnableRow(row);
        } else {
            if (cell)
                cell->Disable();
            list->DisableRow(row);
        }
    }
}

UDeviceType* GIEquipSlotList::TypeAtSelectedRow() const
{
    int row = -1;
    if (!list || !ship || !list->GetSelectedRow(&row))
        return nullptr;
    const int slot = SlotOfRow(row);
    UDevice* device = slot >= 0 ? ship->slots[slot] : nullptr;
    return device ? device->deviceType : nullptr;
}

DGuiComponent* GIEquipSlotList::SelectedCell() const
{
    int row = -1;
    return list && list->GetSelectedRow(&row) && row >= 0 ? list->GetCell(0, row) : nullptr;
}

// ---- the screen -------------------------------------------------------------------------------

GIEquip::~GIEquip()
{
    // Both helpers are created by Init and owned by this screen.
    delete devicePanel;
    devicePanel = nullptr;
    delete slotList;
    slotList = nullptr;
}

bool GIEquip::Init()
{
    if (!GIInterface::Init() || !window)
        return false;
    positionFrame = dynamic_cast<DGuiBounder*>(window->FindComponent("equip_sposbord"));
    position = positionFrame ? dynamic_cast<DGuiListBox*>(positionFrame->FindChild("equip_spos")) : nullptr;
    shipFrame = dynamic_cast<DGuiBounder*>(window->FindComponent("equip_selshipfrm"));
    shipName = shipFrame ? dynamic_cast<DGuiListBox*>(shipFrame->FindChild("equip_shipname")) : nullptr;
    auto* slotBorder = dynamic_cast<DGuiBounder*>(window->FindComponent("slots_border"));
    auto* slotRows = slotBorder ? dynamic_cast<DGuiListBox*>(slotBorder->FindChild("slots_list")) : nullptr;
    devicePanel = new GIEquipSlotsPanel(this);
    slotList = new GIEquipSlotList(this, slotBorder, slotRows);
    grid = window->FindComponent("Grid");
    if (grid)
        grid->def.z = -1500.0f;
    // Checked only after both helpers exist; when Init fails here or below, the destructor still
    // frees them.
    if (!position || !shipName || !slotRows || !grid)
        return false;
    for (DGuiListBox* list : devicePanel->lists)
        if (!list)
            return false;
    SetCellKey(position, 0, 0, "EQ_planet");
    SetCellKey(position, 0, 1, "EQ_system");
    return true;
}

// Runs on each showing and takes the ship afresh. The system screen's ship panel comes first; if
// its entity is no ship, the first ship selected in the tactical scene is used. With neither, the
// lists are filled for a null ship, which empties the slot list and hides the device panel.
void GIEquip::OnShow()
{
    if (!window || !g_mainView)
        return;
    systemScreen = SystemScreen();
    UEntity* selected = systemScreen && systemScreen->shipPanel ? systemScreen->shipPanel->entity : nullptr;
    ship = dynamic_cast<UShip*>(selected);
    scene = g_mainView->tactical;
    if (!scene)
        return;
    if (!ship && scene->firstSelected)
        ship = scene->firstSelected->ShipEntity();
    // Must follow the fallback above, which reads the selection this call clears.
    scene->DeselectAll();
    TShip* shown = ship ? scene->FindShip(ship) : nullptr;
    if (shown)
        shown->Select(true);
    scene->BeginSlotView();
    scene->FocusCamera(shown, false, 0.5f);

    if (shipName) {
        shipName->ClearTexts();
        FillShipInfo(shipName, ship);
    }
    if (position) {
        ASystem* system = g_mainView->systemScene;
        DPlanet* planet = system ? system->selectedPlanet : nullptr;
        // Column 1 holds the values beside the captions Init wrote into column 0; a missing planet
        // or system writes an empty text over the one from the last showing.
        position->SetCellText(1, 0, planet && planet->celestial ? planet->celestial->DisplayName() : "");
        position->SetCellText(1, 1, g_mainView->system ? g_mainView->system->DisplayName() : "");
    }
    if (devicePanel)
        devicePanel->SetShip(ship);
    if (slotList)
        slotList->Fill(ship);
    if (GIDate* date = EquipDateBar())
        date->HideListButtons();
}

void GIEquip::OnHide()
{
    // Ended first so that no copy stays on the cursor once this screen is gone.
    if (draggedType)
        EndDeviceDrag();
    // If the main view has another scene by now, the kept pointer may be stale and is only
    // compared, not used.
    if (scene && g_mainView && scene == g_mainView->tactical)
        scene->EndSlotView();
    if (GIDate* date = EquipDateBar())
        date->ShowListButtons();
}

void GIEquip::Tick(float)
{
    GameApplication* app = g_gameApplication;
    // Bit 0 is the left button. Ending the drag here mounts nothing.
    if (draggedType && app && !(app->mouseButtons & 1))
        EndDeviceDrag();
}

// ---- dragging and mounting ----------------------------------------------------------------------

void GIEquip::StartDeviceDrag(UDeviceType* type, DGuiComponent* cell)
{
    if (!type || !cell)
        return;
    // The cell is cloned at once, so callers may deselect or refill the list right afterwards.
    if (GIDragDrop* drag = DragScreen())
        drag->StartDrag(cell);
    if (slotList)
        slotList->Highlight(type);
    draggedType = type;
}

// May be called with no drag under way: it then only hides the drag screen and enables the slot
// rows again.
void GIEquip::EndDeviceDrag()
{
    if (GIDragDrop* drag = DragScreen())
        drag->EndDrag();
    if (slotList)
        slotList->Highlight(nullptr);
    draggedType = nullptr;
}

void GIEquip::BeginRefit()
{
    if (scene && ship && g_mainView && scene == g_mainView->tactical)
        scene->BeginShipRefit(ship);
}

// Ends only a refit that is really open: when BeginRefit did nothing, refitEntity tells this call
// to do nothing too.
void GIEquip::EndRefit()
{
    if (scene && g_mainView && scene == g_mainView->tactical && scene->refitEntity)
        scene->EndShipRefit();
}

// A row without a slot comes in as -1 and is refused by SlotTakes, as is an occupied slot: a mount
// never swaps devices. Nothing is changed before these checks pass.
bool GIEquip::Mount(UDeviceType* type, int slot)
{
    if (!ship || !type)
        return false;
    // A slot named must take the type; slot 0 lets the ship choose among those that do.
    if (slot != 0 && !GIEquipSlotList::SlotTakes(ship, slot, type))
        return false;
    BeginRefit();
    UDevice* device = ship->AddDevice(type->id, slot);
    // Device counts sit in the cargo from index 200 on, so type 7 is counted in cargo[207]. One is
    // taken only after the mount succeeded, and a type the cargo lacks is mounted all the same.
    if (device && ship->cargo && ship->cargo[200 + type->id] > 0)
        ship->AddCargoDevices(type->id, -1);
    EndRefit();
    return device != nullptr;
}

bool GIEquip::Unmount(int slot)
{
    if (!ship || slot < 0 || slot >= UShip::kSlots || !ship->slots[slot])
        return false;
    UDevice* device = ship->slots[slot];
    // Read before RemoveDevice, after which the device is not touched again.
    const int type = device->TypeIndex();
    BeginRefit();
    ship->RemoveDevice(device);
    ship->AddCargoDevices(type, 1);
    EndRefit();
    return true;
}

void GIEquip::ForgetObject(UEntity* entity)
{
    if (!entity || entity != static_cast<UEntity*>(ship))
        return;
    // The drag is ended while the slot list still has its rows; afterwards the panel and the slot
    // list drop their own pointers to the ship too.
    if (draggedType)
        EndDeviceDrag();
    ship = nullptr;
    if (devicePanel)
        devicePanel->SetShip(nullptr);
    if (slotList)
        slotList->Fill(nullptr);
    if (shipName)
        shipName->ClearTexts();
}

// The list is refilled and the drag ended whether or not Mount accepts. A device that was dragged
// out of a slot and is refused here stays in the cargo, where Unmount put it. EndDeviceDrag comes
// last, as it also clears the highlight on the new rows.
void GIEquip::MountDragged(int slot)
{
    if (!ship)
        return;
    Mount(draggedType, slot);
    if (slotList)
        slotList->Fill(ship);
    EndDeviceDrag();
}

// ---- input --------------------------------------------------------------------------------------

bool GIEquip::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    GameApplication* app = g_gameApplication;
    // These are Windows message numbers: 512 is a mouse move, 513 and 515 the left button's press
    // and double click, 514 its release, 522 the wheel.
    switch (msg) {
    case 512: {
        if (!app)
            return true;
        const float s = EquipUiScale();
        const float dx = float(app->mouseX - app->prevMouseX) / s;
        const float dy = float(app->mouseY - app->prevMouseY) / s;
        const int buttons = app->mouseButtons;
        // One move reaches the screen through the window's hover tracking and as input the
        // GUI did not take: the camera turns once per move.
        const int32_t move[5] = {app->mouseX, app->mouseY, app->prevMouseX, app->prevMouseY, buttons};
        const bool repeated = std::equal(move, move + 5, lastMove);
        std::copy(move, move + 5, lastMove);
        if (repeated || !scene || !g_mainView || scene != g_mainView->tactical)
            return true;
        const bool right = (buttons & 2) != 0, left = (buttons & 1) != 0;
        // Both buttons together zoom and the right one alone turns, so the pair has to be tested
        // first. The left button alone leaves the camera still, which keeps it free for dragging.
        if (right && left)
            scene->camera.Orbit(0.5f, {0.0f, 0.0f, dy * kZoomPerUnit});
        else if (right)
            scene->camera.Orbit(0.5f, {dy * kEquipTurnPerUnit, dx * kEquipTurnPerUnit, 0.0f});
        return true;
    }
    case 513:
    case 515:
        return true;
    case 514:
        // A release that gets here was not dropped on a list, so the carried type is let go
        // without mounting.
        EndDeviceDrag();
        return true;
    case 522: {
        // The upper half of wParam is signed: one notch forward is 120 and gives -0.3, one notch
        // back gives 0.3.
        const float wheel = float(int16_t(wParam >> 16));
        if (scene && g_mainView && scene == g_mainView->tactical)
            scene->camera.Orbit(0.5f, {0.0f, 0.0f, -wheel * kZoomPerWheel});
        return true;
    }
    default:
        return false;
    }
}

bool GIEquip::OnCommand(int code, const char* name, uint32_t event)
{
    if (!name || code != 102)
        return false;
    // The lower half of the event is the kind of notification, the upper half its value, for lists
    // a row. A drop on row 2 is 2 * 65536 + 3011 = 134083, which splits into 3011 and 2.
    const uint32_t what = event & 0xFFFF;
    const int value = int(event >> 16);
    const bool deviceList = devicePanel && devicePanel->IsDeviceList(name);
    const bool slots = IsNamed(name, "slots_list");
    switch (what) {
    case 1000:
        return true;
    case 3007:
        if (deviceList && devicePanel) {
            // Type and cell both come from the selection, so they are read before Deselect clears
            // it.
            StartDeviceDrag(devicePanel->SelectedType(), devicePanel->SelectedCell());
            devicePanel->Deselect();
        } else if (slots && slotList && ship) {
            const int slot = slotList->SlotOfRow(value);
            if (slot >= 0 && ship->slots[slot]) {
                // The drag has to start before Unmount and Fill: the type is read from the slot
                // and the cell from the selected row, and those calls clear both.
                StartDeviceDrag(slotList->TypeAtSelectedRow(), slotList->SelectedCell());
                Unmount(slot);
                slotList->Fill(ship);
                // The rows are new: the carried type's slots light up again.
                if (draggedType)
                    slotList->Highlight(draggedType);
            }
        }
        return true;
    case 3009:
        if (slots) {
            if (slotList && scene && g_mainView && scene == g_mainView->tactical)
                scene->FocusMountSlot(slotList->SlotOfRow(value));
            return true;
        }
        return deviceList;
    case 3011:
        if (slots) {
            // A drag is carried once its copy shows, after the mouse has really moved: a
            // click on a slot's row takes the device off and leaves it off.
            GIDragDrop* drag = DragScreen();
            // If the copy has not shown yet, nothing is mounted and the drag is left for the
            // button release or Tick to end.
            if (drag && drag->visible && drag->clone && drag->clone->IsShown() && draggedType && slotList)
                MountDragged(slotList->SlotOfRow(value & 0xFF));
        } else if (deviceList) {
            // Dropping on a device list cancels the drag; a device that came from a slot remains
            // in the cargo.
            EndDeviceDrag();
        }
        return true;
    case 3001:
        if (deviceList && devicePanel) {
            // The first click of the double click took the row's selection away to start a
            // drag: the event's row tells which type it was.
            UDeviceType* type = devicePanel->TypeAt(name, value & 0xFF);
            if (!type)
                type = devicePanel->SelectedType();
            if (type) {
                // The local type outlives this call, which clears draggedType.
                if (draggedType)
                    EndDeviceDrag();
                Mount(type, 0);
                if (slotList)
                    slotList->Fill(ship);
            }
        } else if (slots && slotList) {
            // If the first press already took the device off, the slot is empty and Unmount
            // returns false, so the cargo is not credited twice.
            Unmount(slotList->SlotOfRow(value & 0xFF));
            slotList->Fill(ship);
        }
        return true;
    default:
        return false;
    }
}
