#pragma once
// The equipment screen ("Equip"): refits one ship of the player at a place where the player
// has a colony. The ship stands in the tactical scene in the mount-slot view; on the right,
// the device types the player may mount on it, by kind; on the left, the ship's usable slots.
// A device type dragged onto a slot is mounted there (a double click lets the ship choose
// the slot); a device dragged out of its slot (or double-clicked) is taken off and goes into
// the ship's cargo, from where the next mount of its type takes it again. The main view shows
// the screen in mode 13 with the date bar, whose back button returns to the system view.

#include "gui/GIInterface.h"
#include "screens/GIInfoPanel.h"

#include <cstdint>
#include <vector>

class DGuiBounder;
class DGuiComponent;
class DGuiListBox;
class GISystem;
class TScene;
class UDeviceType;
class UEntity;
class UShip;

// The four lists of device types the ship may carry: weapons, shields, gear, special.
class GIEquipSlotsPanel : public GIInfoPanel {
public:
    explicit GIEquipSlotsPanel(GIInterface* screen);

    // Stores the ship and fills the lists (hidden without a ship).
    void SetShip(UShip* ship);
    void Fill();
    // The type at the selected row of the first list that has a selection (weapons, shields,
    // gear, special); null when none has one.
    UDeviceType* SelectedType() const;
    // That row's cell.
    DGuiComponent* SelectedCell() const;
    void Deselect();
    // The type at a row of the named list, or null.
    UDeviceType* TypeAt(const char* name, int row) const;
    // Whether a list is one of the four.
    bool IsDeviceList(const char* name) const;
    // May the ship's class carry the type in any of its usable slots.
    static bool ClassTakes(UShip* ship, UDeviceType* type);

    DGuiListBox* lists[4] = {};
    UShip* ship = nullptr;
    std::vector<UDeviceType*> types[4];

private:
    // Which list and row hold the selection; false when none does.
    bool Selection(int& list, int& row) const;
};

// The ship's usable slots, one row each: "slot. device" or "slot. Empty".
class GIEquipSlotList {
public:
    GIEquipSlotList(GIInterface* screen, DGuiBounder* border, DGuiListBox* list);

    void Fill(UShip* ship);
    // The slot a row shows, or -1.
    int SlotOfRow(int row) const;
    // With a type: the rows of slots that take it are enabled, the others disabled; without
    // one every row is enabled.
    void Highlight(UDeviceType* type);
    // The device type mounted in the slot of the selected row (null: none or no selection).
    UDeviceType* TypeAtSelectedRow() const;
    DGuiComponent* SelectedCell() const;
    // Does the slot take the type: usable, free, and open to the type's group.
    static bool SlotTakes(UShip* ship, int slot, UDeviceType* type);

    GIInterface* owner = nullptr;
    UShip* ship = nullptr;
    DGuiBounder* border = nullptr;
    DGuiListBox* list = nullptr;
    int32_t rowOfSlot[30] = {};
};

class GIEquip : public GIInterface {
public:
    ~GIEquip() override;

    const char* GetName() override { return "Equip"; }
    bool OnInput(uint32_t msg, uint32_t wParam, int32_t lParam) override;
    bool OnCommand(int code, const char* name, uint32_t event) override;
    void OnShow() override;
    void OnHide() override;
    // A drag whose release the GUI kept to itself ends once the button is up.
    void Tick(float dt) override;

    // The window, the frames and lists, the device panel and the slot list; false when
    // something the screen needs is missing.
    bool Init();

    // Starts carrying a device type on the cursor (both needed).
    void StartDeviceDrag(UDeviceType* type, DGuiComponent* cell);
    void EndDeviceDrag();
    // Mounts the carried type into the slot; a slot that does not take it refuses.
    void MountDragged(int slot);
    // Mounts a device of the type into the slot (0: the ship chooses), taking it from the
    // cargo when the cargo holds one. The tactical ship is rebuilt around the change. True
    // when it was mounted.
    bool Mount(UDeviceType* type, int slot);
    // Takes the device out of the slot into the cargo; true when there was one.
    bool Unmount(int slot);
    // An entity is going away (a turn pressed on the date bar may take the ship): the screen
    // lets go of it and empties its lists.
    void ForgetObject(UEntity* entity);

    TScene* scene = nullptr;
    UShip* ship = nullptr;
    GISystem* systemScreen = nullptr;
    DGuiComponent* grid = nullptr;
    DGuiListBox* shipName = nullptr;
    DGuiListBox* position = nullptr;
    DGuiBounder* positionFrame = nullptr;
    DGuiBounder* shipFrame = nullptr;
    GIEquipSlotsPanel* devicePanel = nullptr;
    UDeviceType* draggedType = nullptr;
    GIEquipSlotList* slotList = nullptr;

private:
    void BeginRefit();
    void EndRefit();
    int32_t lastMove[5] = {};
};
